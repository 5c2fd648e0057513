// A loop's block's code: its expressions as linear steps over a few
// registers, made once per form (code_build.cpp) and run by one switch over
// the steps (exec, code_ops.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "evaluator/compiled_internal.hpp"

namespace zuv::interpreter::compiled {

// A loop's block's expressions as it reads them step after step
// (Repeated::steps), made once per form: each expression's operations in
// order over a few registers, its words and set-words by operand. A run of
// steps finds every operand's slot once (no step calls, collects or
// changes the running function), and checks once the words whose meaning
// its reads take for granted (an operator's word holds its op, a call's
// word its callable, a word looked at after an expression is no operator);
// the steps' own stores never reach those words, so the checks hold for
// every step. Each step still looks at the types of the values it reads.
// An if, unless, either or switch on a pure value takes the steps of its
// chosen block's one expression in line (the block's form as the table
// held it when the code was made: the code is made again once that form
// goes), the other ways jumped over.
struct StepCode {
    enum Code : uint8_t {
        LOAD,      // r[reg] = operand arg
        LOAD_OP,   // r[reg] = operand arg op operand right
        COMPUTE,   // r[reg] = r[reg] op operand arg
        COMBINE,   // r[reg] = r[reg] op r[arg]
        LOAD_COMBINE,  // r[reg] = operand arg op r[right]
        APPLY,     // r[reg] = the one-operand call expr of r[reg]
        // r[reg] = the element of the block operand arg by the integer
        // operand right (kind PICK: of a paren too, as pick takes it)
        PICK,
        // r[reg] = the field the path expr names in the object operand arg
        FIELD,
        // r[0] stored in the field the set-path expr names in the object operand arg
        SET_FIELD,
        // poke of r[reg] at r[reg + 1] with r[reg + 2], which is left in r[reg]
        POKE,
        // poke of the block operand arg at operand right with r[reg] (an
        // indexed set-path's store, b/2: v, b/:i: v)
        POKE_AT,
        // all's and any's test of r[reg]: all goes to step right with none
        // where it is false or none, any with it where it is neither
        TEST_ALL,
        TEST_ANY,
        // the block if, unless or either (kind arg) chooses by r[reg]: the
        // first goes on, the second (either's) at step right; none chosen
        // goes to step right with none in r[reg]
        BRANCH,
        JUMP,      // to step right
        // switch's choice by the plain key r[reg] (expr): to step
        // targets[k] (the code's from arg), k the case it matches (the
        // count of cases where none does, one more where the key is no
        // plain key)
        SWITCH,
        // a block chosen whose expression takes no steps (or a key switch
        // does not read so): this step is made the general way, the code
        // kept for the next
        DECLINE,
        PURE,      // r[reg] = the pure expression expr, read as any pure one
        QUIET,     // r[reg] = the expression expr (an append) read as a quiet one
        // r[reg] = the block the made value expr makes: of arg values in
        // the registers above it (make's and copy's arguments, reduce's
        // values), or (arg 0) read as read_made reads it; where its
        // allocation would not take the short way (which never collects),
        // the step is made the general way as a DECLINE's is, and the code
        // kept for the next
        MADE,
        // append of r[reg + 1] to r[reg] (append_in_room; right 1: with
        // /only), the series left in r[reg]
        APPEND,
        // r[reg] = the function's call expr (through a word or a path) read
        // in line (quiet_call_value, with arg frames and right cells skipped
        // below it), a value placed as it stands; where it is not read so,
        // the step is made the general way as a DECLINE's is (its body
        // stores only into its own cells, so the call may be made again
        // after a read). Any operand may be one: `n: n + f a b`, `(o/f)`.
        CALL,
        // r[reg] stored into operand arg (a set-word's slot) in the midst of
        // an expression: a paren's store (`(i: i + 1) <= n`), an item of all
        // or any (`all [c: pick s i c > 0]`), a choice's condition. The
        // slot's value before it is kept in the step: where a later step of
        // the same expression declines, the values go back, last first, so
        // that the general way that makes the expression again stores once.
        // Every way through the expression to a step after it passes it (no
        // jump goes over it), so a decline past it undoes it.
        STORE_HELD,
        // A top expression the steps do not compute (a call of any callee,
        // a nested loop, a store that may run code): exec stops before it
        // as at a DECLINE step (its op), and the loop makes it by its runner
        // in its own frame, as a step made the general way makes it, then
        // goes on from the next step (Repeated::steps).
        EXPR,
        // An expression's end: r[0] stored into operand arg (a set-word's
        // slot: the expression of a block chosen); a top expression's value
        // r[0] read whole, stored so first or not; the same for the last,
        // which ends the code. LOAD_END: the last value is operand arg,
        // copied as LOAD copies it (a LOAD into r[0] and the END after it,
        // made one step where no way on goes to that END).
        STORE,
        STORE_VALUE,
        VALUE,
        STORE_END,
        LOAD_END,
        END,
    };
    static constexpr uint16_t NO_STORE = 0xFFFF;
    // What exec dispatches on: the step's code, and an operation's kind with
    // it (one op for each of the four operation codes and each kind), so
    // that one switch chooses both.
    static constexpr uint8_t OPERATIONS = END + 1;
    static constexpr uint8_t op_of(Code c, in_place::Kind k) {
        return c >= LOAD_OP && c <= LOAD_COMBINE ? uint8_t(OPERATIONS + 4 * k + (c - LOAD_OP)) : uint8_t(c);
    }
    static_assert(LOAD_COMBINE - LOAD_OP == 3 && OPERATIONS + 4 * in_place::FIND + 3 < 255);
    static constexpr uint8_t LAST_OP = OPERATIONS + 4 * in_place::FIND + 3;
    struct Step {
        uint8_t op = LOAD;
        Code code = LOAD;
        in_place::Kind kind = in_place::NONE;  // what the operation computes
        uint8_t reg = 0;
        uint16_t arg = 0;
        uint16_t right = 0;  // the way on of a jump
        uint16_t read = 0;   // the top expressions before its own, read whole where it declines
        const Expr* expr = nullptr;
        const uint16_t* targets = nullptr;  // SWITCH's
        // FIELD and SET_FIELD of one field: the shape of the object the
        // field was last found in (0: none yet) and its index there; that
        // object's context, its cell and the field's slot, good while
        // memory::relocations stands at at; and the object of that shape
        // met last (kept when met twice in a row)
        mutable uint32_t shape = 0;
        mutable int32_t index = 0;
        mutable Node ctx = 0;
        mutable Node met = 0;
        mutable Cell* context = nullptr;
        mutable const Cell* slot = nullptr;
        mutable uint64_t at = ~uint64_t(0);
        // STORE_HELD: its slot's value before its last store
        mutable Cell was{};
    };
    // INDEX: the get-word element of a path (b/:i)
    enum OperandKind : uint8_t { CONSTANT, WORD, TARGET, INDEX };
    struct Operand {
        OperandKind kind;
        const void* cell;   // the constant, the word or set-word, or (INDEX) the path's Expr
        WordSlot* slot;     // the word's
    };
    enum CheckKind : uint8_t { HOLDS, NO_OPERATOR };
    struct Check {
        CheckKind kind;
        const Cell* word;
        WordSlot* slot;
        const Cell* held;   // HOLDS: the value the word must hold
    };
    // A block chosen whose steps are the code's: its form, known by its
    // number (Form::number) while the table holds it for the block.
    struct Branch {
        Cell block;
        const Form* form;
        uint64_t number;
    };
    static constexpr size_t MAX_OPERANDS = 64;
    static constexpr uint8_t REGISTERS = 8;
    std::vector<Step> steps;
    std::vector<Operand> operands;
    std::vector<Check> checks;
    std::vector<Branch> branches;
    std::vector<uint16_t> targets;  // SWITCH's ways on
    // The operands whose values a run looks at once before its steps: the
    // words a LOAD copies as they stand (each must hold a value placed as
    // it stands) and the set-words' slots (none may hold a callable or an
    // operator). Every other operand is read by an operation that looks at
    // its type itself.
    std::vector<uint16_t> looked;
    // The slots of the operands, then of the checks' words, found by a run
    // and kept for the next: good while memory::relocations stands at
    // slots_at and the running function is the one they were found for.
    // Those of its own cells (local_slots) are moved by a run whose call's
    // cells lie elsewhere (the function called again at another depth),
    // not found again.
    mutable std::vector<const Cell*> slots;
    mutable std::vector<uint16_t> local_slots;
    mutable uint64_t slots_at = ~uint64_t(0);
    mutable Cell* slots_base = nullptr;
    mutable Node slots_context = 0;  // the function's and its count of cells
    mutable uint32_t slots_count = 0;
    int32_t frames = 0;  // the frames the walker pushes for any expression, at most
    Node node = 0;       // the block the form was bound to when the code was made
    size_t expressions = 0;
    // With EXPR steps: code of any kind runs between its steps. A run of
    // it inside (the loop's own function called again) may find or move its
    // slots for its own frame: finds counts the finds and the moves.
    bool runs_code = false;
    bool held = false;  // with STORE_HELD steps
    mutable uint32_t finds = 0;
    std::vector<uint16_t> starts;  // with EXPR steps: each top expression's first step
    // The EXPR step expression i begins with, or null.
    const Step* expr_step(size_t i) const {
        const Step& s = steps[starts[i]];
        return s.code == EXPR ? &s : nullptr;
    }
};

// The making (code_build.cpp).
// The form the table holds for a run of the whole block (its own node's,
// not waiting for a callee), or null. Only looks: a block with no form
// gets one by the general path's rule.
ZUV_IN_LINE Form* table_form(const Cell& block) {
    Node node = block.w2;
    Form* f = form_at(node);
    if (f <= SEEN || f->node != node || f->head != std::max(int32_t(block.w1), 0) ||
        f->tail != memory::used_bytes(memory::buffer_of(node)) >> 4 || f->waiting || f->dead)
        return nullptr;
    return f;
}
void renew_step_code(const Form& f);
void resolve_steps(const StepCode*& body, const Cell* const*& body_at, const StepCode*& condition,
                   const Cell* const*& condition_at, const Cell* word);
// Whether c's slots, found for the running function (a run of c inside,
// the function called again, found or moved them for its own call's
// cells), are good for the running call again: moved back to its cells.
bool step_slots_back(const StepCode& c);

// The kinds of operation a step computes: those whose values are numbers or
// logic values, or picked elements placed as they stand (never a callable,
// an operator or unset, so that a store of one changes no word a check
// looked at).
#define ZUV_STEP_KINDS(X)                                                                                      \
    X(ADD) X(SUB) X(MUL) X(DIV) X(REM) X(AND) X(OR) X(XOR) X(EQ) X(NE) X(STRICT_EQ) X(LT) X(LE) X(GT) X(GE) \
    X(MIN) X(MAX) X(PICK) X(MODULO) X(MOD) X(TO)

inline bool step_kind_q(in_place::Kind k) {
    switch (k) {
#define ZUV_STEP_KIND_CASE(K) case in_place::K:
        ZUV_STEP_KINDS(ZUV_STEP_KIND_CASE)
#undef ZUV_STEP_KIND_CASE
        return true;
        default: return false;
    }
}

// A call of a function, through a word or a path, that quiet_call_value
// may read in line (its arguments read so, no operator after it): an
// operand a step computes into a register.
inline bool quiet_call_q(const Expr& x) {
    bool args = x.kind == K_CALL ? x.in_line_args : x.kind == K_REFINED_CALL && x.read_args;
    return args && !x.pure && !x.literal && x.ops.empty() && type_of(&x.callable) == TYPE_FUNCTION;
}

// A value whose steps compute it: a pure one, or one whose operands
// (an operator's, a paren's, an argument of a native computed in place)
// are such values or calls of functions read in line. held: stores of
// such values may stand among them (in a paren, as an item of all or
// any), each made by a STORE_HELD step.
inline bool step_value_q(const Expr& x, bool held = false) {
    if (x.pure || quiet_call_q(x)) return true;
    switch (x.kind) {
        case K_CONST: case K_WORD: break;
        case K_PAREN:
            if (x.args.size() != 1 || !step_value_q(*x.args[0], held)) return false;
            break;
        case K_SET_WORD:
            if (!held || !x.ops.empty() || !step_value_q(*x.args[0], held)) return false;
            break;
        case K_ALL: case K_ANY:
            if (!held || x.rare->inner.empty()) return false;
            for (const Expr* a : x.rare->inner)
                if (!step_value_q(*a, held)) return false;
            break;
        case K_CALL: {
            size_t operands = in_place::one_operand_q(x.fast) ? 1 : 2;
            if (x.literal || x.args.size() != operands || (operands == 2 && !step_kind_q(x.fast)) ||
                x.fast == in_place::NONE)
                return false;
            for (const Expr* a : x.args)
                if (!step_value_q(*a, held)) return false;
            break;
        }
        default: return false;
    }
    for (const Op& op : x.ops)
        if (!step_kind_q(op.fast) || !step_value_q(*op.right, held)) return false;
    return true;
}

ZUV_IN_LINE const StepCode* step_code_of(const Form* f) {
    if (f->step_code_at != forms_made || (f->step_code && f->step_code->node != f->node)) [[unlikely]]
        renew_step_code(*f);
    return f->step_code.get();
}

}  // namespace zuv::interpreter::compiled
