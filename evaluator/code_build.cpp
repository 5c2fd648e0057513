// Making a loop's steps' code from its form's expressions, and finding
// the slots of its operands for a run of the steps.
#include "evaluator/code.hpp"
#include "evaluator/compiled_reads.hpp"
#include "evaluator/stack.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/symbols.hpp"

namespace zuv::interpreter::compiled {

using namespace interpreter::detail;

namespace {

// Makes a form's StepCode from its expressions, as pure_value and
// quiet_value read them; false where one takes another way.
class StepCodeMaker {
public:
    explicit StepCodeMaker(StepCode& c) : c_(c) {}

    // The steps of expression e (inner: the one expression of a block
    // chosen), and the frames the walker pushes for it at most.
    bool expression(const Expr& e, bool inner, int32_t* frames) {
        int32_t target = StepCode::NO_STORE;
        size_t from = c_.steps.size();
        if (!inner) stored_ = false;
        bool set = e.kind == K_SET_WORD || e.kind == K_SET_PATH;
        *frames = quiet_frames_of(e);
        under_ = depth_ + (set ? 1 : 0);
        if (e.pure) {
            if (!value(e, 0)) return false;
            after(e);
        } else if (e.kind == K_SET_PATH && e.pick && e.ops.empty() && e.args[0]->pure) {
            // an indexed store (b/2: v, b/:i: v): poke's step over the
            // block, the index and the value
            const Expr& x = *e.args[0];
            if (!value(x, 0)) return false;
            after(x);
            int32_t head = operand(StepCode::WORD, &e.items[0], &e.slot);
            int32_t index = index_operand(e);
            if (head < 0 || index < 0) return false;
            step(StepCode::POKE_AT, 0, head);
            c_.steps.back().right = uint16_t(index);
        } else if (set && e.ops.empty() && step_value_q(*e.args[0], true)) {
            const Expr& x = *e.args[0];
            // A set-path of its own object's field alone stores as that
            // field's set-word would: not in steps.
            if (e.kind == K_SET_PATH && (!e.field_path || e.items.size() < 2)) return false;
            if (!x.pure) *frames = 1 + operand_frames(x);  // the set-word's or set-path's, then its value's
            if (!value(x, 0)) return false;
            after(x);
            if (e.kind == K_SET_WORD) {
                target = operand(StepCode::TARGET, &e.cell, &e.slot);
                if (target < 0) return false;
            } else {
                int32_t object = operand(StepCode::WORD, &e.items[0], &e.slot);
                if (object < 0) return false;
                step(StepCode::SET_FIELD, 0, object);
                c_.steps.back().expr = &e;
            }
        } else if (e.kind == K_SET_WORD && e.ops.empty() &&
                   (choice_q(*e.args[0]) || case_read_q(*e.args[0]))) {
            // the value a choice's block chosen leaves (k: either c [1] [2]),
            // stored once the choice is made
            const Expr& x = *e.args[0];
            depth_++;  // the set-word's frame stands below the blocks chosen
            bool made = x.kind == K_SWITCH ? switch_(x, frames) : x.kind == K_CASE ? case_(x, frames) : branch(x, frames);
            depth_--;
            if (!made) return false;
            *frames += 1;  // the set-word's, the choice's in it
            target = operand(StepCode::TARGET, &e.cell, &e.slot);
            if (target < 0) return false;
        } else if (e.kind == K_SET_WORD && e.ops.empty() && e.args[0]->made) {
            // a block made (reduce, compose, copy, make block!) and stored
            if (!made(*e.args[0])) return false;
            *frames = 1 + made_frames(*e.args[0]);
            target = operand(StepCode::TARGET, &e.cell, &e.slot);
            if (target < 0) return false;
        } else if (e.store == POKE) {
            // poke's word still holds poke, its arguments pure
            if (e.args.size() != 3) return false;
            check(StepCode::HOLDS, &e.cell, &e.slot, &e.callable);
            for (const Expr* a : e.args) after(*a);
            if (leaf_q(*e.args[0]) && leaf_q(*e.args[1])) {
                // its series and index read where they stand
                int32_t series = leaf(*e.args[0]), index = leaf(*e.args[1]);
                if (series < 0 || index < 0 || !value(*e.args[2], 0)) return false;
                step(StepCode::POKE_AT, 0, series);
                c_.steps.back().right = uint16_t(index);
            } else {
                for (uint8_t k = 0; k < 3; k++)
                    if (!value(*e.args[k], k)) return false;
                step(StepCode::POKE, 0, 0);
            }
        } else if (e.store == APPEND) {
            // append's word (append/only's path's) still holds append, its
            // arguments pure
            check(StepCode::HOLDS, e.kind == K_CALL ? &e.cell : &e.items[0], &e.slot, &e.callable);
            for (uint8_t k = 0; k < 2; k++) {
                if (!value(*e.args[k], k)) return false;
                after(*e.args[k]);
            }
            step(StepCode::APPEND, 0, 0);
            c_.steps.back().right = e.kind == K_CALL ? 0 : 1;
        } else if (e.store) {
            step(StepCode::QUIET, 0, 0);
            c_.steps.back().expr = &e;
        } else if (!set && step_value_q(e, true)) {
            *frames = operand_frames(e);
            if (!value(e, 0)) return false;
            after(e);
        } else if (choice_q(e) && e.kind != K_SWITCH) {
            if (!branch(e, frames)) return false;
        } else if (choice_q(e)) {
            if (!switch_(e, frames)) return false;
        } else if (case_read_q(e)) {
            if (!case_(e, frames)) return false;
        } else {
            return false;
        }
        if (c_.steps.size() == from) return false;
        bool stored = target != StepCode::NO_STORE;
        if (!inner) step(stored ? StepCode::STORE_VALUE : StepCode::VALUE, 0, target);
        else if (stored) step(StepCode::STORE, 0, target);
        return true;
    }

private:
    StepCode& c_;
    int32_t depth_ = 0;  // of the blocks chosen taken in
    bool stored_ = false;  // a condition of the top expression stored its value
    // The frames the walker pushes below the operand being made: the
    // native's of each block chosen around it, a set-word's, an operator's,
    // a paren's, a native's whose argument it is. A call read in line looks
    // for room for them and its own (with, more than they take, their cells).
    int32_t under_ = 0;

    // The frames the walker pushes for the value x at most, a call read in
    // line among its operands counting none (its read looks for its own).
    static int32_t operand_frames(const Expr& x) {
        if (x.pure || quiet_call_q(x)) return x.pure ? x.frames : 0;
        int32_t frames = 0;
        if (x.kind == K_PAREN || x.kind == K_SET_WORD) frames = 1 + operand_frames(*x.args[0]);
        if (x.kind == K_ALL || x.kind == K_ANY)  // the native's and its block's, then an item's
            for (const Expr* a : x.rare->inner) frames = std::max(frames, 2 + operand_frames(*a));
        if (x.kind == K_CALL)
            for (const Expr* a : x.args)
                frames = std::max(frames, 1 + std::max(operand_frames(*a), in_place::body_frames(x.fast)));
        for (const Op& op : x.ops)
            frames = std::max(frames, 1 + std::max(operand_frames(*op.right), in_place::body_frames(op.fast)));
        return frames;
    }
    // The value of x into register reg with under_ raised by one frame (an
    // operator's, a paren's or a native's) while it is made.
    bool value_above(const Expr& x, uint8_t reg) {
        under_++;
        bool made = value(x, reg);
        under_--;
        return made;
    }

    void step(StepCode::Code code, uint8_t reg, int32_t arg, in_place::Kind kind = in_place::NONE) {
        StepCode::Step s;
        s.code = code;
        s.kind = kind;
        s.reg = reg;
        s.arg = uint16_t(arg);
        c_.steps.push_back(s);
    }
    // An operand, one for each constant, word (by its binding) and set-word,
    // so that a run finds each slot once. The code goes when a word is bound
    // anew, or when the form is bound to another copy of its block.
    int32_t operand(StepCode::OperandKind kind, const void* cell, WordSlot* slot) {
        for (size_t k = 0; k < c_.operands.size(); k++) {
            const StepCode::Operand& o = c_.operands[k];
            if (o.kind == kind && (o.cell == cell || (kind != StepCode::INDEX && same_cell_q(o.cell, cell))))
                return int32_t(k);
        }
        if (c_.operands.size() >= StepCode::MAX_OPERANDS) return -1;
        c_.operands.push_back({kind, cell, slot});
        return int32_t(c_.operands.size() - 1);
    }
    static bool same_cell_q(const void* a, const void* b) {
        return same_q(*static_cast<const Cell*>(a), *static_cast<const Cell*>(b));
    }
    // A check, once for each word and what it must hold.
    void check(StepCode::CheckKind kind, const Cell* word, WordSlot* slot, const Cell* held) {
        for (const StepCode::Check& c : c_.checks)
            if (c.kind == kind && same_cell_q(c.word, word) && (!held || same_cell_q(c.held, held))) return;
        c_.checks.push_back({kind, word, slot, held});
    }
    // operator_now_after_q(x), looked at once.
    void after(const Expr& x) {
        if (x.check_after) check(StepCode::NO_OPERATOR, &x.after, &x.after_slot, nullptr);
    }
    static const Cell* none_cell() {
        static const Cell none = [] {
            Cell c{};
            none::make_at(&c);
            return c;
        }();
        return &none;
    }
    static bool leaf_q(const Expr& e) { return (e.kind == K_CONST || e.kind == K_WORD) && e.ops.empty(); }
    int32_t leaf(const Expr& e) {
        return operand(e.kind == K_CONST ? StepCode::CONSTANT : StepCode::WORD, &e.cell, &e.slot);
    }
    // The index of an indexed path or set-path (b/2, b/:i): its integer, or
    // its get-word's value.
    int32_t index_operand(const Expr& e) {
        const Cell& by = e.items[1];
        return type_of(&by) == TYPE_INTEGER ? operand(StepCode::CONSTANT, &by, nullptr)
                                            : operand(StepCode::INDEX, &e, nullptr);
    }

    // The frames the walker pushes for the made value x: the call's and
    // those of its arguments' reads (make, copy), or its own count.
    static int32_t made_frames(const Expr& x) { return x.makes_block ? made_block_frames(x) : x.frames; }
    // The made value x (Expr::made) into r[0], its word still holding the
    // native or action, no word after it become an operator: a MADE step
    // over its arguments or reduce's values in the registers above, or
    // (a compose, or more values than registers) over none.
    bool made(const Expr& x) {
        const Cell& w = x.kind == K_REFINED_CALL ? x.items[0] : x.cell;  // compose/only's path
        check(StepCode::HOLDS, &w, &x.slot, &x.callable);
        after(x);
        // reduce of a held block reads its argument as read_made reads it
        const std::vector<const Expr*>* values = x.reduces_held  ? nullptr
                                                 : x.makes_block ? &x.args
                                                 : x.reduces     ? &x.rare->inner
                                                                 : nullptr;
        size_t n = values ? values->size() : 0;
        if (n >= StepCode::REGISTERS) n = 0;
        for (size_t k = 0; k < n; k++) {
            const Expr& v = *(*values)[k];
            // make's and copy's word after an argument that starts the next
            // is read as that argument: no operator there either way
            if (!value(v, uint8_t(k + 1))) return false;
            after(v);
        }
        step(StepCode::MADE, 0, int32_t(n));
        c_.steps.back().expr = &x;
        return true;
    }
    // The value a control native e chooses by (its first argument) into
    // r[0], the native's word still holding it, no word after either
    // become an operator.
    bool chooser(const Expr& e) {
        const Expr& x = *e.args[0];
        if (x.pure) {
            if (!value(x, 0)) return false;
            after(x);
        } else {
            size_t steps = c_.steps.size(), operands = c_.operands.size(), checks = c_.checks.size();
            if (!condition_store(x)) {
                // a value with stores in it (`if all [c: pick s i c > 0]`)
                c_.steps.resize(steps);
                c_.operands.resize(operands);
                c_.checks.resize(checks);
                if (!step_value_q(x, true) || !value_above(x, 0)) return false;
                after(x);
            }
        }
        after(e);
        check(StepCode::HOLDS, &e.cell, &e.slot, &e.callable);
        return true;
    }
    // A choice's set-word condition (`x: select m k`): its value into r[0]
    // and stored there. A step that declines after the store makes the
    // whole expression again the general way, which stores once more: taken
    // only where that stores the same value, as the one store of the
    // expression before its last, of a value that reads no word of the
    // target's spelling.
    bool condition_store(const Expr& x) {
        if (x.kind != K_SET_WORD || stored_ || !step_value_q(*x.args[0])) return false;
        const Expr& v = *x.args[0];
        if (mentions_q(v, symbol::resolve(int32_t(x.cell.w2)))) return false;
        if (!value_above(v, 0)) return false;
        after(v);
        int32_t target = operand(StepCode::TARGET, &x.cell, &x.slot);
        if (target < 0) return false;
        step(StepCode::STORE, 0, target);
        stored_ = true;
        return true;
    }
    // The frames the walker pushes for a choice's condition at most.
    static int32_t condition_frames(const Expr& c) {
        return c.pure || chooser_q(c) ? quiet_frames_of(c) : operand_frames(c);
    }
    // An if, unless, either or switch whose choice the steps read: on a
    // condition a choice reads in line, or on one that stores on its way.
    static bool choice_q(const Expr& e) {
        if (branch_read_q(e) || switch_read_q(e)) return true;
        bool choice = e.kind == K_IF || e.kind == K_UNLESS || e.kind == K_EITHER || e.kind == K_SWITCH;
        return choice && e.ops.empty() && step_value_q(*e.args[0], true);
    }
    // True where a word of the canonical spelling symbol stands anywhere in e.
    static bool mentions_q(const Expr& e, int32_t symbol) {
        auto named = [symbol](const Cell& c) {
            return word::any_word_q(type_of(&c)) && symbol::resolve(int32_t(c.w2)) == symbol;
        };
        if (named(e.cell) || named(e.after)) return true;
        for (const Cell& c : e.items)
            if (named(c)) return true;
        for (const Expr* a : e.args)
            if (mentions_q(*a, symbol)) return true;
        for (const Expr* a : e.rare->inner)
            if (mentions_q(*a, symbol)) return true;
        for (const Op& op : e.ops)
            if (mentions_q(*op.right, symbol)) return true;
        return false;
    }
    // if, unless or either (e): its condition into r[0], then the steps of
    // the block it chooses (the other jumped over), its value left in r[0].
    // A block with no form yet, or whose one expression takes no steps,
    // leaves the step to the general run where it is chosen.
    bool branch(const Expr& e, int32_t* frames) {
        const Expr& c = *e.args[0];
        if (!chooser(e)) return false;
        size_t choice = c_.steps.size();
        step(StepCode::BRANCH, 0, int32_t(e.kind));
        size_t blocks = e.kind == K_EITHER ? 2 : 1;
        size_t jump = 0;
        int32_t most = condition_frames(c);
        for (size_t k = 0; k < blocks; k++) {
            if (k == 1) {
                jump = c_.steps.size();
                step(StepCode::JUMP, 0, 0);
                c_.steps[choice].right = uint16_t(c_.steps.size());
            }
            int32_t inner = 0;
            chosen(e.items[k], &inner);
            most = std::max(most, inner);
        }
        // the ways on go to the step after the choice: every code ends
        // with a step after its expressions
        if (blocks == 1) c_.steps[choice].right = uint16_t(c_.steps.size());
        else c_.steps[jump].right = uint16_t(c_.steps.size());
        *frames = 1 + most;  // the native's frame, the block chosen run in it
        return true;
    }
    // switch (e): its key into r[0], then the steps of the blocks its cases
    // choose (each once, in the block's order, where cases share one), the
    // way on from the key found in the code's targets; none where no case
    // or no block matches, a DECLINE step where the key is no plain key.
    bool switch_(const Expr& e, int32_t* frames) {
        const Expr& x = *e.args[0];
        if (!chooser(e)) return false;
        size_t n = e.rare->cases.size();
        size_t table = c_.targets.size();
        c_.targets.resize(table + n + 2);
        step(StepCode::SWITCH, 0, int32_t(table));
        c_.steps.back().expr = &e;
        std::vector<size_t> jumps;
        int32_t most = condition_frames(x);
        std::vector<bool> none(n, true);
        for (size_t k = 0; k < n; k++) {
            const Cell& block = e.rare->cases[k].branch;
            if (type_of(&block) != TYPE_BLOCK) continue;
            none[k] = false;
            size_t j = 0;
            const auto& cases = e.rare->cases;
            while (j < k && (none[j] || cases[j].branch.w2 != block.w2 || cases[j].branch.w1 != block.w1)) j++;
            if (j < k) {
                c_.targets[table + k] = c_.targets[table + j];
                continue;
            }
            c_.targets[table + k] = uint16_t(c_.steps.size());
            int32_t inner = 0;
            chosen(block, &inner);
            most = std::max(most, inner);
            jumps.push_back(c_.steps.size());
            step(StepCode::JUMP, 0, 0);
        }
        int32_t nothing = operand(StepCode::CONSTANT, none_cell(), nullptr);
        if (nothing < 0) return false;
        c_.targets[table + n] = uint16_t(c_.steps.size());
        for (size_t k = 0; k < n; k++)
            if (none[k]) c_.targets[table + k] = c_.targets[table + n];
        step(StepCode::LOAD, 0, nothing);
        jumps.push_back(c_.steps.size());
        step(StepCode::JUMP, 0, 0);
        c_.targets[table + n + 1] = uint16_t(c_.steps.size());
        step(StepCode::DECLINE, 0, 0);
        for (size_t j : jumps) c_.steps[j].right = uint16_t(c_.steps.size());
        *frames = 1 + most;  // the native's frame, the block chosen run in it
        return true;
    }
    // case (e): each condition into r[0] in turn, the steps of the block it
    // chooses after it (the way on from there at the end), a false one's
    // way on at the next condition; none chosen leaves the none the last
    // test put in r[0].
    bool case_(const Expr& e, int32_t* frames) {
        after(e);
        check(StepCode::HOLDS, &e.cell, &e.slot, &e.callable);
        std::vector<size_t> jumps;
        int32_t most = 0;
        for (size_t k = 0; k < e.rare->inner.size(); k += 2) {
            const Expr& c = *e.rare->inner[k];
            const Expr& b = *e.rare->inner[k + 1];
            if (!value(c, 0)) return false;
            after(c);
            after(b);
            most = std::max(most, c.frames);
            size_t choice = c_.steps.size();
            step(StepCode::BRANCH, 0, int32_t(K_IF));
            int32_t inner = 0;
            chosen(b.cell, &inner);
            most = std::max(most, inner);
            jumps.push_back(c_.steps.size());
            step(StepCode::JUMP, 0, 0);
            c_.steps[choice].right = uint16_t(c_.steps.size());
        }
        for (size_t j : jumps) c_.steps[j].right = uint16_t(c_.steps.size());
        *frames = 1 + most;  // the native's frame, conditions and the block chosen run in it
        return true;
    }
    // The steps of a block chosen: those of its one expression, or a
    // DECLINE step.
    void chosen(const Cell& block, int32_t* frames) {
        const Form* f = table_form(block);
        bool empty = std::max(int32_t(block.w1), 0) >= tail_of(block.w2);
        if (!empty) c_.branches.push_back({block, f, f ? f->number : 0});
        size_t steps = c_.steps.size(), operands = c_.operands.size(), checks = c_.checks.size();
        if (f && f->top.size() == 1 && f->steps && depth_ < 4) {
            int32_t under = under_;
            depth_++;
            bool made = expression(*f->top[0], true, frames);
            depth_--;
            under_ = under;
            if (made) {
                f->in_steps = true;
                return;
            }
        }
        c_.steps.resize(steps);
        c_.operands.resize(operands);
        c_.checks.resize(checks);
        step(StepCode::DECLINE, 0, 0);
    }

    // The value of the pure expression e into register reg, with those
    // above it for its operands: its operations in steps, or one step that
    // reads it as any pure expression.
    bool value(const Expr& e, uint8_t reg) {
        if (reg >= StepCode::REGISTERS) return false;
        if (!e.pure) return operations(e, reg);
        size_t steps = c_.steps.size(), operands = c_.operands.size(), checks = c_.checks.size();
        if (operations(e, reg)) return true;
        c_.steps.resize(steps);
        c_.operands.resize(operands);
        c_.checks.resize(checks);
        step(StepCode::PURE, reg, 0);
        c_.steps.back().expr = &e;
        return true;
    }
    // r[reg] op'd (kind k) with the word or constant right, read where it
    // stands: the operations decline any value a word would not give as it
    // stands. first: r[reg] was just loaded by the last step, which then
    // becomes one step with the operation where it is a plain LOAD.
    bool combine_leaf(in_place::Kind k, uint8_t reg, const Expr& right, bool first) {
        int32_t operand = leaf(right);
        if (operand < 0) return false;
        StepCode::Step& last = c_.steps.back();
        if (first && last.code == StepCode::LOAD && last.reg == reg) {
            last.code = StepCode::LOAD_OP;
            last.kind = k;
            last.right = uint16_t(operand);
        } else {
            step(StepCode::COMPUTE, reg, operand, k);
        }
        return true;
    }
    bool operations(const Expr& e, uint8_t reg) {
        if (reg >= StepCode::REGISTERS) return false;
        if (quiet_call_q(e)) {
            // read in line, its frames and cells skipped above those below it,
            // where its callee reads so now: one that does not (its body
            // stores into other cells than its own) would send every step to
            // the general way
            if (!quiet_call_now_q(e)) return false;
            step(StepCode::CALL, reg, under_);
            c_.steps.back().right = uint16_t(4 * under_ + 1);
            c_.steps.back().expr = &e;
            return true;
        }
        size_t first_op = 0;
        switch (e.kind) {
            case K_CONST: case K_WORD: case K_GET_WORD: {
                if (!e.ops.empty() && e.kind != K_GET_WORD && !leaf_q(*e.ops[0].right)) {
                    // a word or constant and an operator on a computed
                    // value: that value first (nothing in either can fail
                    // but by declining), then one step
                    if (e.kind == K_CONST && !placed_q(type_of(&e.cell))) return false;
                    const Op& op = e.ops[0];
                    if (!step_kind_q(op.fast) || !value_above(*op.right, reg + 1)) return false;
                    check(StepCode::HOLDS, &op.word, &op.slot, &op.op);
                    int32_t k = leaf(e);
                    if (k < 0) return false;
                    step(StepCode::LOAD_COMBINE, reg, k, op.fast);
                    c_.steps.back().right = uint16_t(reg + 1);
                    first_op = 1;
                    break;
                }
                // a word's value is looked at when the steps begin (and
                // the values their stores make are all placed as they stand)
                if (e.kind == K_CONST && !placed_q(type_of(&e.cell))) return false;
                int32_t k = leaf(e);
                if (k < 0) return false;
                step(StepCode::LOAD, reg, k);
                break;
            }
            case K_PAREN:
                if (e.args.size() != 1 || !value_above(*e.args[0], reg)) return false;
                break;
            case K_SET_WORD: {
                // a store in the midst of a value (a paren's, an item of all
                // or any), undone where the expression declines after it
                if (!e.ops.empty() || !value_above(*e.args[0], reg)) return false;
                after(*e.args[0]);
                int32_t target = operand(StepCode::TARGET, &e.cell, &e.slot);
                if (target < 0) return false;
                step(StepCode::STORE_HELD, reg, target);
                break;
            }
            case K_ALL: case K_ANY: {
                // of pure expressions, as conditions_value reads them, or of
                // expressions that store on their way
                if (!(e.pure && e.inner_pure) && !step_value_q(e, true)) return false;
                check(StepCode::HOLDS, &e.cell, &e.slot, &e.callable);
                if (e.ops.empty()) after(e);
                bool any = e.kind == K_ANY;
                std::vector<size_t> tests;
                for (const Expr* x : e.rare->inner) {
                    if (!value(*x, reg)) return false;
                    after(*x);
                    tests.push_back(c_.steps.size());
                    step(any ? StepCode::TEST_ANY : StepCode::TEST_ALL, reg, 0);
                }
                if (any || e.rare->inner.empty()) {
                    int32_t k = operand(StepCode::CONSTANT, none_cell(), nullptr);
                    if (k < 0) return false;
                    step(StepCode::LOAD, reg, k);
                }
                for (size_t t : tests) c_.steps[t].right = uint16_t(c_.steps.size());
                break;
            }
            case K_PATH: {
                int32_t head = operand(StepCode::WORD, &e.items[0], &e.slot);
                if (head < 0) return false;
                if (e.field_path) {
                    // an object's fields (b/x, o/p/x)
                    step(StepCode::FIELD, reg, head);
                    c_.steps.back().expr = &e;
                    break;
                }
                // a word and an integer or a get-word (b/2, b/:i)
                if (!e.pick || e.items.size() != 2) return false;
                int32_t index = index_operand(e);
                if (index < 0) return false;
                step(StepCode::PICK, reg, head);
                c_.steps.back().right = uint16_t(index);
                break;
            }
            case K_CALL:
                // a native or action computed in place on one or two arguments
                if (e.literal || (!e.pure && !step_value_q(e, true))) return false;
                if (e.args.size() == 1) {
                    if (!value_above(*e.args[0], reg)) return false;
                    check(StepCode::HOLDS, &e.cell, &e.slot, &e.callable);
                    after(*e.args[0]);
                    step(StepCode::APPLY, reg, 0);
                    c_.steps.back().expr = &e;
                    break;
                }
                if (e.args.size() != 2 || !step_kind_q(e.fast)) return false;
                check(StepCode::HOLDS, &e.cell, &e.slot, &e.callable);
                if (e.fast == in_place::PICK && leaf_q(*e.args[0]) && leaf_q(*e.args[1])) {
                    int32_t series = leaf(*e.args[0]), index = leaf(*e.args[1]);
                    if (series < 0 || index < 0) return false;
                    after(*e.args[0]);
                    after(*e.args[1]);
                    step(StepCode::PICK, reg, series, in_place::PICK);
                    c_.steps.back().right = uint16_t(index);
                    break;
                }
                if (!value_above(*e.args[0], reg)) return false;
                after(*e.args[0]);
                after(*e.args[1]);
                // a second argument that is a word or constant is read
                // where it stands, as an operator's right operand is
                if (!leaf_q(*e.args[1])) {
                    if (!value_above(*e.args[1], reg + 1)) return false;
                    step(StepCode::COMBINE, reg, reg + 1, e.fast);
                    break;
                }
                if (!combine_leaf(e.fast, reg, *e.args[1], true)) return false;
                break;
            default: return false;
        }
        for (size_t i = first_op; i < e.ops.size(); i++) {
            const Op& op = e.ops[i];
            if (!step_kind_q(op.fast)) return false;
            check(StepCode::HOLDS, &op.word, &op.slot, &op.op);
            const Expr& right = *op.right;
            if (leaf_q(right)) {
                if (!combine_leaf(op.fast, reg, right, i == 0 && e.kind != K_ALL && e.kind != K_ANY)) return false;
            } else {
                if (!value_above(right, reg + 1)) return false;
                step(StepCode::COMBINE, reg, reg + 1, op.fast);
            }
        }
        return true;
    }
};

// Whether a test, a choice or a jump of code c goes on at step k.
bool way_on_q(const StepCode& c, size_t k) {
    for (const StepCode::Step& s : c.steps) {
        StepCode::Code code = s.code;
        bool jumps = code == StepCode::TEST_ALL || code == StepCode::TEST_ANY || code == StepCode::BRANCH ||
                     code == StepCode::JUMP;
        if (jumps && s.right == k) return true;
    }
    for (uint16_t target : c.targets)
        if (target == k) return true;
    return false;
}

// Whether the steps of one top expression from step `from` on may undo
// their STORE_HELD steps: no jump before one goes over it (every way to a
// step after it passes it), and after the first only steps that compute,
// choose or end (nothing that makes a value that may collect, nor one that
// stores where no undo reaches).
bool held_undoable_q(const StepCode& c, size_t from) {
    bool held = false;
    for (size_t k = from; k < c.steps.size(); k++) {
        switch (c.steps[k].code) {
            case StepCode::STORE_HELD:
                for (size_t j = from; j < k; j++) {
                    const StepCode::Step& s = c.steps[j];
                    bool jumps = s.code == StepCode::TEST_ALL || s.code == StepCode::TEST_ANY ||
                                 s.code == StepCode::BRANCH || s.code == StepCode::JUMP;
                    if (s.code == StepCode::SWITCH || (jumps && s.right > k)) return false;
                }
                held = true;
                break;
            case StepCode::LOAD: case StepCode::LOAD_OP: case StepCode::COMPUTE: case StepCode::COMBINE:
            case StepCode::LOAD_COMBINE: case StepCode::APPLY: case StepCode::PICK: case StepCode::FIELD:
            case StepCode::TEST_ALL: case StepCode::TEST_ANY: case StepCode::BRANCH: case StepCode::JUMP:
            case StepCode::SWITCH: case StepCode::DECLINE: case StepCode::STORE: case StepCode::STORE_VALUE:
            case StepCode::VALUE: case StepCode::STORE_END: case StepCode::LOAD_END: case StepCode::END:
                break;
            default:
                if (held) return false;
        }
    }
    return true;
}

[[gnu::noinline]] void make_step_code(const Form& f) {
    auto c = std::make_unique<StepCode>();
    StepCodeMaker maker(*c);
    size_t made = 0;  // expressions made by their runners
    for (const Expr* e : f.top) {
        int32_t frames = 0;
        size_t from = c->steps.size();
        size_t operands = c->operands.size(), checks = c->checks.size(), branches = c->branches.size(),
               targets = c->targets.size();
        c->starts.push_back(uint16_t(from));
        if (!maker.expression(*e, false, &frames) || !held_undoable_q(*c, from)) {
            // An expression the steps do not compute is made by its runner
            // between them, where the form is not quiet (a quiet one is
            // read whole by the loop with no code).
            if (f.quiet) return;
            c->steps.resize(from);
            c->operands.resize(operands);
            c->checks.resize(checks);
            c->branches.resize(branches);
            c->targets.resize(targets);
            StepCode::Step run;
            run.code = StepCode::EXPR;
            run.expr = e;
            c->steps.push_back(run);
            c->runs_code = true;
            made++;
            frames = 0;  // its runner pushes its own
        }
        c->frames = std::max(c->frames, frames);
        for (size_t k = from; k < c->steps.size(); k++) c->steps[k].read = uint16_t(c->expressions);
        c->expressions++;
    }
    // the last expression's end is the code's; a quiet form's code that
    // reads no operand nor checks a word is its expressions' reads and no
    // more (an append alone): the steps read them as they stand
    // (nor one whose every expression its runner makes: the block's run
    // makes them so)
    if (c->steps.empty() || (f.quiet && c->operands.empty() && c->checks.empty()) || made == c->expressions) return;
    // (an EXPR step last ends the code by itself: the loop finds no step after it)
    StepCode::Step& end = c->steps.back();
    if (end.code != StepCode::EXPR) {
        end.code = end.code == StepCode::STORE_VALUE ? StepCode::STORE_END : StepCode::END;
        size_t last = c->steps.size() - 1;
        if (end.code == StepCode::END && last > 0 && c->steps[last - 1].code == StepCode::LOAD &&
            c->steps[last - 1].reg == 0 && !way_on_q(*c, last)) {
            c->steps[last - 1].code = StepCode::LOAD_END;
            c->steps.pop_back();
        }
    }
    for (StepCode::Step& s : c->steps) {
        c->held = c->held || s.code == StepCode::STORE_HELD;
        s.op = s.code == StepCode::EXPR ? uint8_t(StepCode::DECLINE) : StepCode::op_of(s.code, s.kind);
        if (s.code == StepCode::SWITCH) s.targets = c->targets.data() + s.arg;
    }
    // The words a LOAD copies as they stand, and the set-words' slots, are
    // the operands whose values a run looks at before its steps.
    std::vector<bool> looked(c->operands.size());
    for (const StepCode::Step& s : c->steps)
        if ((s.code == StepCode::LOAD || s.code == StepCode::LOAD_END) && c->operands[s.arg].kind == StepCode::WORD)
            looked[s.arg] = true;
    for (size_t k = 0; k < c->operands.size(); k++)
        if (looked[k] || c->operands[k].kind == StepCode::TARGET) c->looked.push_back(uint16_t(k));
    c->node = f.node;
    f.step_code = std::move(c);
}

}  // namespace

// The form's step code made, or made again where a block it chooses has
// another form in the table now (or has one where it had none).
void renew_step_code(const Form& f) {
    bool current = f.step_code_at != ~uint64_t(0) && (!f.step_code || f.step_code->node == f.node);
    if (current && f.step_code) {
        for (const StepCode::Branch& b : f.step_code->branches) {
            const Form* now = table_form(b.block);
            if (now != b.form || (now && now->number != b.number)) {
                current = false;
                break;
            }
        }
    }
    if (!current) {
        f.step_code.reset();
        make_step_code(f);
    }
    f.step_code_at = forms_made;
}

namespace {

// The slot a set-word stores into as store_plain stores, where that is a
// plain write (a local, a word of a context off the stack that is no
// object); else null.
const Cell* plain_target(const Cell& w, WordSlot& cache) {
    if (cache.local && local_q(w)) return locals.base + w.w3;
    if (cache.at != memory::relocations) {
        if (local_q(w)) return locals.base + w.w3;
        if (!keep_word_slot(w, cache) || cache.at != memory::relocations) return nullptr;
    }
    return cache.plain ? cache.slot : nullptr;
}

// The operands of c found for the steps of one run, and its checks made:
// false where one fails (the steps then read the expressions as any other).
// word: the loop's word, whose value is looked at as each step sets it.
// The steps store only numbers, logic values and values placed as they
// stand, so no word a check found no operator becomes one; and no store
// reaches a word a check found holding a callable, since each set-word's
// slot holds no callable or operator now: it is none of those words.
//
// The slots found are kept in c for the next runs while they stand: those
// of the running function's cells while its cells are where they were,
// the others (off the stack) while no kept buffer has moved.
[[gnu::noinline]] bool find_step_slots(const StepCode& c) {
    size_t n = c.operands.size();
    c.slots_at = ~uint64_t(0);
    c.finds++;
    // one more: a code of no operand nor check still answers an array
    c.slots.resize(n + c.checks.size() + 1);
    c.local_slots.clear();
    bool keep = true;
    size_t k = 0;
    auto kept = [&](const Cell* slot) {
        bool local = slot >= locals.base && slot < locals.base + locals.count;
        if (local) c.local_slots.push_back(uint16_t(k));
        keep = keep && (local || slot < stack::bottom || slot >= stack::end);
        return slot;
    };
    for (; k < n; k++) {
        const StepCode::Operand& o = c.operands[k];
        const Cell* cell = static_cast<const Cell*>(o.cell);
        const Cell* slot;
        if (o.kind == StepCode::CONSTANT) slot = cell;
        else if (o.kind == StepCode::WORD) slot = kept(word_slot(*cell, *o.slot));
        else if (o.kind == StepCode::TARGET) slot = kept(plain_target(*cell, *o.slot));
        else slot = kept(path_word_slot(*static_cast<const Expr*>(o.cell), 1));
        if (!slot) return false;
        c.slots[k] = slot;
    }
    for (; k < n + c.checks.size(); k++) {
        const StepCode::Check& check = c.checks[k - n];
        c.slots[k] = kept(word_slot(*check.word, *check.slot));
    }
    c.slots_at = keep ? memory::relocations : ~uint64_t(0);
    c.slots_base = locals.base;
    c.slots_context = locals.context;
    c.slots_count = locals.count;
    return true;
}

// Whether c's slots stand for the running function wherever its call's
// cells lie: no kept buffer moved, and its context and count of cells are
// those the slots were found for.
ZUV_IN_LINE bool same_function_q(const StepCode& c) {
    return c.slots_at == memory::relocations && c.slots_context == locals.context && c.slots_count == locals.count;
}

// The function's own cells that c's slots name are at the same index from
// the running call's cells: each moves by the distance between the two
// calls' cells.
[[gnu::noinline]] void move_step_slots(const StepCode& c) {
    ptrdiff_t by = locals.base - c.slots_base;
    for (uint16_t k : c.local_slots) c.slots[k] += by;
    c.slots_base = locals.base;
    c.finds++;
}

// The operands' slots of c for the steps of one run (kept in c), where its
// operands and checks hold; else null. Only the values the steps take as
// they stand are looked at: every other operand is read by an operation
// that looks at its type itself.
const Cell* const* resolve_operands(const StepCode& c, const Cell* word) {
    if (!same_function_q(c)) [[unlikely]] {
        if (!find_step_slots(c)) return nullptr;
    } else if (c.slots_base != locals.base) [[unlikely]] {
        move_step_slots(c);
    }
    const Cell* const* slots = c.slots.data();
    for (uint16_t k : c.looked) {
        const Cell* slot = slots[k];
        uint32_t t = type_of(slot);
        if (c.operands[k].kind == StepCode::WORD ? slot != word && !placed_q(t) : !stored_q(t)) return nullptr;
        if (t == TYPE_UNSET) ++era;  // a target's first store defines its word (no guard sees it later)
    }
    size_t n = c.operands.size();
    for (size_t k = 0; k < c.checks.size(); k++) {
        const StepCode::Check& check = c.checks[k];
        const Cell* slot = slots[n + k];
        if (check.kind == StepCode::HOLDS ? !slot || !same_q(*slot, *check.held) : slot && type_of(slot) == TYPE_OP)
            return nullptr;
    }
    return slots;
}

}  // namespace

bool step_slots_back(const StepCode& c) {
    if (!same_function_q(c)) return false;
    if (c.slots_base != locals.base) move_step_slots(c);
    return true;
}

// The body's and the condition's code found for the steps of one run (each
// null where it does not read so): their operands' slots into body_at and
// condition_at. The loop's word, set by each step, must hold no callable
// or operator now, as a set-word's slot must.
[[gnu::noinline]] void resolve_steps(const StepCode*& body, const Cell* const*& body_at, const StepCode*& condition,
                                     const Cell* const*& condition_at, const Cell* word) {
    if (word && !stored_q(type_of(word))) {
        body = condition = nullptr;
        return;
    }
    if (body && !(body_at = resolve_operands(*body, word))) body = nullptr;
    if (condition && !(condition_at = resolve_operands(*condition, word))) condition = nullptr;
}

}  // namespace zuv::interpreter::compiled
