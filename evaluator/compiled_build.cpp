// Compiling a block: its cells decoded into expressions as the walker would
// read them with the values its words hold now.
//
// The decoder follows the walker's grammar: a value by its datatype, the
// arguments of a call by its callee's argument cache, the operators after a
// value. Where a word's value decides the shape (a callable's arity, an
// operator) the value it holds now is taken, and the run checks it again
// (a guard). Nothing here evaluates, binds or raises: a cell the decoder
// cannot read for sure (a callable whose argument cache is not built yet, a
// path whose head it cannot follow) is one node the walker runs, and the
// decoding goes on after it.
#include <algorithm>

#include "evaluator/code.hpp"  // a form made holds its step code
#include "evaluator/compiled_internal.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/interpreter_internal.hpp"
#include "evaluator/rt_support.hpp"
#include "runtime/collector.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/native.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace zuv::interpreter::compiled {

using detail::read_cell;

namespace {

bool callable_q(uint32_t type) {
    return type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_FUNCTION || type == TYPE_ROUTINE;
}

// The value a bound word holds now, as the walker would read it (null: the
// decoder cannot tell).
const Cell* value_now(const Cell& word) {
    if (word.w1 == 0) return nullptr;
    if (int32_t(word.w3) == -1)
        return int32_t(word.w2) == sym::self ? _context::own_value(word.w1) : nullptr;
    return _context::value_slot(word.w1, int32_t(word.w3));
}

// Expressions nest at most this deep in one form (deeper code is walked).
constexpr int32_t MAX_DEPTH = 200;

class Builder {
public:
    Builder(Form& form, Node node, int32_t depth = 0)
        : form_(form), node_(node), tail_(detail::tail_of(node)), depth_(depth) {}

    // The expression at position (an operator's right operand when prefix),
    // or null when it cannot be decoded.
    const Expr* expression(int32_t position, bool prefix) {
        Cell value;
        if (position >= tail_ || !read_cell(node_, position, &value)) return gave_up("no value at the end");
        if (++depth_ > MAX_DEPTH) return gave_up("nested too deep");
        struct Leave {
            int32_t& depth;
            ~Leave() { --depth; }
        } leave{depth_};
        Expr* e = make(position);
        e->prefix = prefix;
        if (!first_value(e, value)) return nullptr;
        bool path_head = (e->kind == K_PATH || e->kind == K_SET_PATH || e->kind == K_REFINED_CALL) && !e->items.empty();
        e->slot.local = local_word_q(path_head ? e->items[0] : e->cell);
        e->field_path = (e->kind == K_PATH || e->kind == K_SET_PATH) && (e->items.size() >= 2 || e->own_field) &&
                        std::all_of(e->items.begin() + 1, e->items.end(),
                                    [](const Cell& c) { return type_of(&c) == TYPE_WORD; });
        if (prefix) e->next = e->value_end;
        else if (!operators(e)) return nullptr;
        if (!prefix) after(e);
        e->pure = pure_q(e);
        e->returns = e->kind == K_CALL && !e->literal && e->args.size() == 1 && e->args[0]->pure && e->ops.empty() &&
                     type_of(&e->callable) == TYPE_NATIVE && e->callable.w1 == natives::slot::return_star;
        flat(e);
        poke(e);
        append(e);
        composition(e);
        bool set = e->kind == K_SET_WORD || e->kind == K_SET_PATH;
        e->quiet = e->pure || e->store || (set && e->ops.empty() && e->args[0]->pure);
        e->in_line_args = (e->kind == K_CALL || e->kind == K_REFINED_CALL) && !e->literal && args_in_line_q(*e);
        e->read_args = e->in_line_args || (e->kind == K_REFINED_CALL && args_read_q(*e));
        e->reduces_held = e->kind == K_CALL && e->in_line_args && e->ops.empty() && !e->reduce_exprs &&
                          type_of(&e->callable) == TYPE_NATIVE && e->callable.w1 == natives::slot::reduce_star &&
                          e->args.size() == 1;
        e->makes_block = e->reduces_held ||
                         (e->kind == K_CALL && e->in_line_args && e->ops.empty() &&
                          type_of(&e->callable) == TYPE_ACTION &&
                          ((Act(e->callable.w1) == Act::make && e->args.size() == 2) ||
                           (Act(e->callable.w1) == Act::copy && e->args.size() == 1)));
        e->made = e->reduces || e->composes || e->makes_block;
        for (const Expr* a : e->args) e->args_frames = std::max(e->args_frames, a->frames);
        for (size_t i = 0; i + 1 < e->args.size() && i < 32; i++)
            if (next_word_q(*e->args[i], *e->args[i + 1])) e->after_read |= 1u << i;
        e->lone_call = e->kind == K_PAREN && lone_call_q(*e);
        e->lone_path_call = e->kind == K_PAREN && lone_path_call_q(*e);
        e->run = runner_of(*e);
        e->read_whole = call_read_whole_q(*e);
        return e;
    }

    // A node the walker runs from position (the builder cannot decode the
    // expression there): its extent is set by the caller.
    Expr* hole(int32_t position) {
        Expr* e = make(position);
        e->kind = K_WALK;
        e->run = runner_of(*e);
        return e;
    }

private:
    Expr* make(int32_t position) {
        Expr* e = form_.exprs.make(size_t(form_.tail - form_.head));
        e->start = position;
        return e;
    }

    // ---- the first value ----

    bool first_value(Expr* e, const Cell& value) {
        int32_t position = e->start;
        e->value_end = position + 1;
        e->cell = value;
        switch (type_of(&value)) {
            case TYPE_PAREN: paren(e, value); return true;
            case TYPE_WORD: return word(e, value);
            case TYPE_SET_WORD: {
                if (value.w1 == 0) return walked(e);  // the walker raises the error of an unbound word
                const Expr* v = expression(position + 1, false);
                if (!v) return false;
                e->kind = K_SET_WORD;
                e->args.push_back(v);
                e->value_end = v->next;
                return true;
            }
            case TYPE_LIT_WORD:
                cell::set_type(&e->cell, TYPE_WORD);
                e->kind = K_CONST;
                return true;
            case TYPE_GET_WORD:
                e->kind = value.w1 != 0 && int32_t(value.w3) >= 0 ? K_GET_WORD : K_WALK;
                return true;
            case TYPE_ISSUE: {
                // #system [...] is the low-level dialect's, which the walker refuses.
                Cell after;
                e->kind = read_cell(node_, position + 1, &after) && type_of(&after) == TYPE_BLOCK ? K_WALK : K_CONST;
                return true;
            }
            case TYPE_NATIVE: case TYPE_ACTION: case TYPE_FUNCTION: case TYPE_ROUTINE:
                // A callable in the code itself (composed or reduced into
                // it): called as through a word, with no guard, as the cell
                // cannot change while the form stands, and with the name the
                // walker gives its frame.
                e->literal = true;
                if (!call(e, value)) return false;
                e->cell = words::tag_anon;
                return true;
            case TYPE_OP: return walked(e);  // an error
            case TYPE_LIT_PATH:
                cell::set_type(&e->cell, TYPE_PATH);
                e->cell.w3 = 0;
                e->kind = K_CONST;
                return true;
            case TYPE_PATH: return path(e, value);
            case TYPE_SET_PATH: return set_path(e, value);
            case TYPE_GET_PATH: return walked(e);  // a value read, no call: the walker's walk
            default: e->kind = K_CONST; return true;
        }
    }

    // Decodable once the walker has made the callable's argument cache.
    bool wait_for(const Cell& fn) {
        give_up("a callee's cache not built yet");
        if (!form_.waiting) {
            form_.waiting = true;
            form_.waiting_for = fn;
            form_.waiting_at = collector::series_cycles;
        }
        return false;
    }

    // The decoder stops here: why, kept in the form (the first reason met,
    // the innermost) for the report of builds that make one.
    bool give_up(const char* why) {
        if (!form_.gap) form_.gap = why;
        return false;
    }
    std::nullptr_t gave_up(const char* why) {
        give_up(why);
        return nullptr;
    }

    bool walked(Expr* e) {
        e->kind = K_WALK;
        return true;
    }

    bool word(Expr* e, const Cell& w) {
        if (w.w1 == 0) return walked(e);  // unbound: an error
        const Cell* v = value_now(w);
        uint32_t t = v ? type_of(v) : uint32_t(TYPE_UNSET);
        if (t == TYPE_OP) return walked(e);  // an error
        if (!callable_q(t)) {
            e->kind = K_WORD;
            return true;
        }
        return call(e, *v);
    }

    // A call of fn through the word at e->start: its fixed arguments.
    bool call(Expr* e, const Cell& fn) {
        const Callee* c = callee_of(fn);
        if (!c) return type_of(&fn) == TYPE_FUNCTION ? uncached_call(e, fn) : wait_for(fn);
        if (c->shape.count == 0xFF) return give_up("a callee of too many arguments");
        e->kind = K_CALL;
        e->site.fn = fn;
        e->site.callee = c;
        e->shape = c->shape;
        e->fast = e->literal ? in_place::NONE : c->fast;
        e->compute = e->literal ? nullptr : c->compute;
        if (e->literal) {
            // Called as it is: its word's guards and the control natives'
            // decodings look at a word.
        } else if (c->type_test >= 0) {
            // Computed in place by the type it tests; the call itself stays the routine's.
            e->fast = in_place::TYPE_TEST;
            e->compute = in_place::computer_of(e->fast);
            e->operand.w1 = uint32_t(c->type_test);
        } else if (c->typeset_test) {
            // Computed in place by the typeset its word holds now.
            e->fast = in_place::TYPESET_TEST;
            e->compute = in_place::computer_of(e->fast);
            e->operand.w1 = uint32_t(c->typeset_test);
        }
        if (in_place::one_operand_q(e->fast) && c->args.size() == 1) e->arg_types = c->args[0].types;
        e->callable = fn;
        int32_t position = fixed_arguments(e, c);
        if (position < 0) return give_up("an argument");
        e->value_end = position;
        if (type_of(&fn) == TYPE_NATIVE && !e->literal) control(e, fn);
        // if, unless and either: the types their condition admits (the
        // spec of the native their word must still hold)
        if ((e->kind == K_IF || e->kind == K_UNLESS || e->kind == K_EITHER) && !c->args.empty())
            e->arg_types = c->args[0].types;
        return true;
    }

    // A call of a function whose argument cache the walker has not built
    // yet (one made afresh at each run of the code that makes it, such as a
    // helper defined in a function's body): its fixed arguments are read
    // from its spec as the cache will hold them, and the call finds its
    // decoding at the run (the first is the walker's, which builds the cache).
    bool uncached_call(Expr* e, const Cell& fn) { return spec_arguments(e, fn, K_CALL); }

    // The call of fn at e, of kind k, with the fixed arguments its spec gives.
    bool spec_arguments(Expr* e, const Cell& fn, Kind k) {
        Shape shape;
        if (!spec_shape(fn.w2, &shape)) return give_up("a function's spec");
        e->kind = k;
        e->site.fn = fn;
        e->shape = shape;
        e->callable = fn;
        int32_t position = e->start + 1;
        for (int32_t n = 0; n < shape.count; n++) {
            const Expr* arg = argument(uint32_t(shape.kinds >> (2 * n)) & 3, position);
            if (!arg) return give_up("an argument");
            e->args.push_back(arg);
            position = arg->next;
        }
        e->value_end = position;
        return true;
    }

    // The shape of the fixed arguments that the argument cache made from
    // the function spec will hold (the argument words before the first
    // refinement other than /local), read without making the cache: false
    // where the spec is one the cache's maker refuses, or of too many.
    static bool spec_shape(Node spec, Shape* shape) {
        int32_t local_symbol = symbol::resolve(int32_t(refinements::local.w2));
        int32_t return_symbol = symbol::resolve(sym::return_);
        bool in_locals = false;
        Cell item;
        for (int32_t i = 0; read_cell(spec, i, &item); i++) {
            uint32_t t = type_of(&item);
            if (in_locals) {
                if (t != TYPE_SET_WORD && t != TYPE_REFINEMENT) continue;
                in_locals = false;
            }
            if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD) {
                if (shape->count == MAX_ARGUMENTS) return false;
                uint32_t kind = t == TYPE_WORD ? ARG_NORMAL : t == TYPE_GET_WORD ? ARG_GET : ARG_LIT;
                shape->kinds |= uint64_t(kind) << (2 * shape->count++);
            } else if (t == TYPE_SET_WORD) {
                if (symbol::resolve(int32_t(item.w2)) != return_symbol) return false;
            } else if (t == TYPE_REFINEMENT) {
                if (symbol::resolve(int32_t(item.w2)) != local_symbol) return true;
                in_locals = true;
            }
        }
        return true;
    }

    // The fixed arguments of a call of c into e->args: the position after
    // them, or -1 when one cannot be decoded.
    int32_t fixed_arguments(Expr* e, const Callee* c) {
        int32_t position = e->start + 1;
        for (const ArgSpec& a : c->args) {
            const Expr* arg = argument(a.kind, position);
            if (!arg) return -1;
            e->args.push_back(arg);
            position = arg->next;
        }
        return position;
    }

    // One argument by its kind, as fetch_argument fetches it.
    const Expr* argument(uint32_t kind, int32_t position) {
        if (kind == ARG_NORMAL) return expression(position, false);
        Cell v;
        if (position >= tail_ || !read_cell(node_, position, &v))  // a filler or no-arg: the walker's
            return gave_up("an argument missing");
        Expr* e = make(position);
        e->prefix = true;
        e->value_end = e->next = position + 1;
        e->cell = v;
        e->kind = K_CONST;
        e->run = runner_of(*e);
        if (kind == ARG_LIT) {
            switch (type_of(&v)) {
                case TYPE_PAREN: case TYPE_GET_WORD: case TYPE_GET_PATH: return gave_up("a literal argument evaluated");
                default: break;
            }
        }
        e->pure = type_of(&v) != TYPE_UNSET;  // an unset cell is placed by the general run
        return e;
    }

    // A call of a control native whose block arguments are literal blocks
    // runs in place.
    void control(Expr* e, const Cell& fn) {
        for (const Control& c : CONTROLS) {
            if (c.slot != fn.w1) continue;
            for (size_t i = 0; i < e->args.size(); i++) {
                bool literal = e->args[i]->kind == K_CONST && type_of(&e->args[i]->cell) == TYPE_BLOCK &&
                               e->args[i]->ops.empty();
                if ((c.blocks >> i) & 1) {
                    if (!literal) return;
                    e->items.push_back(e->args[i]->cell);
                }
            }
            e->kind = c.kind;
            bool conditions = c.kind == K_ANY || c.kind == K_ALL;
            // try and catch of pure expressions are pure too: nothing in
            // them can fail or throw, so their value is the last one's.
            if (conditions || c.kind == K_TRY || c.kind == K_CATCH)
                e->inner_pure = pure_block(e, e->items[0]) && (conditions || !e->rare->inner.empty());
            // any and all of other expressions: each decoded in the form,
            // run from it (run_any_all)
            if (conditions && (e->inner_pure || block_exprs(e, e->items[0], false)))
                e->rare->inner_end = detail::tail_of(e->items[0].w2);
            if (c.kind == K_SWITCH) switch_cases(e, e->items[0]);
            // case of pure conditions and literal blocks: decoded in the
            // form, for a loop's steps to read its choice in line
            if (c.kind == K_CASE) pure_block(e, e->items[0]);
            return;
        }
        if (fn.w1 == natives::slot::reduce_star && e->args.size() == 1 && e->ops.empty()) {
            const Expr& a = *e->args[0];
            if (a.kind != K_CONST || type_of(&a.cell) != TYPE_BLOCK || !a.ops.empty()) return;
            // All pure: read without frames (run_reduce); else each
            // expression runs from the form under the native's frames,
            // written once (reduce_exprs). The frames: the call's, the
            // native's two, and those of a pure expression's read.
            if (!block_exprs(e, a.cell, false)) return;
            const auto& inner = e->rare->inner;
            e->reduces = std::all_of(inner.begin(), inner.end(), [](const Expr* x) { return x->pure; });
            e->reduce_exprs = true;
            e->rare->inner_end = detail::tail_of(a.cell.w2);
            e->frames = 3;
            for (const Expr* x : e->rare->inner)
                if (x->pure) e->frames = std::max(e->frames, 3 + x->frames);
        }
    }

    // The cases of a switch's literal block, read once: the form goes when
    // the block changes.
    void switch_cases(Expr* e, const Cell& block) {
        Cell item;
        for (int32_t i = std::max(int32_t(block.w1), 0); read_cell(block.w2, i, &item); i++) {
            uint32_t t = type_of(&item);
            if (!rt_support::plain_key_q(t)) continue;
            Expr::Case c{t, t == TYPE_INTEGER ? integer::get_value(&item) : symbol::resolve(int32_t(item.w2)), {}};
            none::make_at(&c.branch);
            for (int32_t k = i + 1; read_cell(block.w2, k, &item); k++)
                if (type_of(&item) == TYPE_BLOCK) {
                    c.branch = item;
                    break;
                }
            e->rare->cases.push_back(c);
        }
        note_dependency(&form_, block.w2);
    }

    // The expressions of a literal block (of an any, all, try or catch, or reduced),
    // decoded in the form from the block's own series (a change of which
    // drops the form) into e->rare->inner, when each is pure: the call reads them
    // without frames. False, nothing kept, otherwise: the native runs the
    // block by its own form.
    bool pure_block(Expr* e, const Cell& block) { return block_exprs(e, block, true); }

    // pure_block, or with pure false every expression decoded whole (a
    // reduce's, run from the form under the native's frames), none of them
    // waiting for a callee.
    bool block_exprs(Expr* e, const Cell& block, bool pure) {
        Builder inner(form_, block.w2, depth_);
        std::vector<const Expr*> exprs;
        // A callee met there whose cache is not built yet may never be
        // called (the native stops early): the form does not wait for it.
        bool waiting = form_.waiting;
        const char* gap = form_.gap;
        for (int32_t position = std::max(int32_t(block.w1), 0); position < inner.tail_;) {
            const Expr* x = inner.expression(position, false);
            if (!x || (pure ? !x->pure : form_.waiting != waiting)) {
                form_.waiting = waiting;
                form_.gap = gap;
                return false;
            }
            exprs.push_back(x);
            position = x->next;
        }
        e->rare->inner = std::move(exprs);
        note_dependency(&form_, block.w2);
        return true;
    }

    // A paren's expressions are decoded in its form too, from the paren's own
    // series (a change of which drops the form); one it cannot decode whole
    // runs by its own form.
    void paren(Expr* e, const Cell& p) {
        e->kind = K_PAREN;
        Builder inner(form_, p.w2, depth_);
        int32_t tail = inner.tail_;
        std::vector<const Expr*> exprs;
        const char* gap = form_.gap;
        for (int32_t position = std::max(int32_t(p.w1), 0); position < tail;) {
            const Expr* x = inner.expression(position, false);
            if (!x) {
                form_.gap = gap;
                return;
            }
            exprs.push_back(x);
            position = x->next;
        }
        if (exprs.empty()) return;
        e->args = std::move(exprs);
        e->rare->inner_end = tail;
        note_dependency(&form_, p.w2);
    }

    // ---- paths ----

    // A path read for its value: a word at its head, then fields of objects
    // (words) and picks of blocks (integers), as the walk finds them now.
    // A callable met on the way is called (path_call). Where the walk cannot
    // be followed now (a local that holds none yet, a field the object lacks
    // now), the rest of the elements are taken as they stand: the run walks
    // the path in the values it meets then, and leaves any other walk (a
    // call among them, an error) to the walker.
    bool path(Expr* e, const Cell& p) {
        int32_t head = std::max(int32_t(p.w1), 0);
        Cell item;
        if (!read_cell(p.w2, head, &item) || type_of(&item) != TYPE_WORD) return walked(e);  // an error
        const Cell* v = value_now(item);
        if (!v) return give_up("a path's head of no value");
        if (callable_q(type_of(v))) return path_call(e, *v, p, head + 1);
        e->items.push_back(item);
        Cell current = *v;
        bool followed = true;
        for (int32_t i = head + 1; read_cell(p.w2, i, &item); i++) {
            bool found = false;
            if (!followed) {
            } else if (type_of(&item) == TYPE_WORD && type_of(&current) == TYPE_OBJECT) {
                // The field is found by its name in the object met now; the
                // run finds it again in the object it meets (find_field).
                int32_t index = _context::find_word_hinted(current.w1, item, int32_t(item.w3));
                const Cell* field = index >= 0 ? _context::value_slot(current.w1, index) : nullptr;
                if (field) {
                    item.w3 = uint32_t(index);
                    if (callable_q(type_of(field))) return path_call(e, *field, p, i + 1);
                    current = *field;
                    found = true;
                }
            } else if ((type_of(&item) == TYPE_INTEGER || type_of(&item) == TYPE_GET_WORD) &&
                       type_of(&current) == TYPE_BLOCK) {
                // A get-word's index is read at each run (an integer, or the walker walks the path).
                const Cell* by = type_of(&item) == TYPE_GET_WORD ? value_now(item) : &item;
                if (by && type_of(by) == TYPE_INTEGER) {
                    int32_t index = int32_t(by->w2);
                    int32_t at = std::max(int32_t(current.w1), 0) + index - (index > 0 ? 1 : 0);
                    if (index == 0 || !read_cell(current.w2, at, &current)) none::make_at(&current);
                    if (callable_q(type_of(&current))) return path_call(e, current, p, i + 1);
                    found = true;
                }
            }
            if (!found) {
                followed = false;
                if (type_of(&item) == TYPE_WORD) {  // its field found at the first run (field_of)
                    item.w1 = 0;
                    item.w3 = ~0u;
                }
            }
            e->items.push_back(item);
        }
        if (e->items.size() < 2) return walked(e);
        e->kind = K_PATH;
        own_field_head(e);
        if (e->items.size() == 1) {
            // self/x: the field's word, read as a word is (its walk's cells
            // counted as a path's)
            e->kind = K_WORD;
            e->cell = e->items[0];
            e->items.clear();
            note_dependency(&form_, p.w2);
            return true;
        }
        paren_elements(e, p);
        note_dependency(&form_, p.w2);
        return true;
    }

    // A path that begins with self and a word (self/x, self/p/x) selects
    // the word's field in the object whose context self is bound to, which
    // is that context's own value: the two elements are one word bound to
    // the context at the field's index, read and stored as any word of an
    // object is (its slot kept, and made the running copy's as a method's
    // other words are). Fields are never removed nor reordered, so the index
    // holds while the object lives; another object's context is matched by
    // the word at that index (a family's copy joining its form). A path with
    // paren elements keeps its items as they stand (the parens are decoded
    // by position).
    static void own_field_head(Expr* e) {
        const Cell& head = e->items[0];
        const Cell& name = e->items[1];
        if (type_of(&head) != TYPE_WORD || head.w1 == 0 || int32_t(head.w3) != -1 ||
            int32_t(head.w2) != sym::self || type_of(&name) != TYPE_WORD)
            return;
        for (const Cell& item : e->items)
            if (type_of(&item) == TYPE_PAREN) return;
        Node ctx = head.w1;
        const Cell* c = _context::cell_of(ctx);
        const Cell* own = _context::own_value(ctx);
        if (_context::kind_of(c) != _context::KIND_OBJECT || _context::on_stack_q(c) || type_of(own) != TYPE_OBJECT ||
            own->w1 != ctx)
            return;
        int32_t index = _context::find_word_hinted(ctx, name, int32_t(name.w3));
        if (index < 0 || !_context::value_slot(ctx, index)) return;
        Cell word = name;
        word.w1 = ctx;
        word.w3 = uint32_t(index);
        e->items.erase(e->items.begin());
        e->items[0] = word;
        e->own_field = true;
    }

    // The paren elements of path p (its items in e) decoded from the path's
    // series: each one pure expression is read at the run in line, any other
    // leaves the walk to the walker.
    void paren_elements(Expr* e, const Cell& p) {
        int32_t head = std::max(int32_t(p.w1), 0);
        for (size_t i = 1; i < e->items.size(); i++) {
            if (type_of(&e->items[i]) != TYPE_PAREN) continue;
            const char* gap = form_.gap;
            bool waiting = form_.waiting;
            Builder inner(form_, p.w2, depth_);
            const Expr* x = inner.expression(head + int32_t(i), true);
            form_.gap = gap;
            form_.waiting = waiting;
            if (!x || !x->pure) continue;
            e->rare->elements.resize(e->items.size());
            e->rare->elements[i] = x;
        }
    }

    // A call of fn met on the walk of path p, the elements from index
    // refinements: the walker makes the call (the path, its refinements and
    // its method's object are its to apply); the form decodes the arguments
    // only to know where the call ends, so that the rest of the block stays
    // compiled. Should the walker stop elsewhere, it takes the rest of the
    // block, as after any guard that fails. A refinement the callable lacks
    // is an error the walker raises: it ends the compiled part.
    bool path_call(Expr* e, const Cell& fn, const Cell& p, int32_t index) {
        // A function at the path's head, or a method: an object's field
        // after the head word and fields of objects.
        int32_t head = std::max(int32_t(p.w1), 0);
        bool method = index >= head + 2;
        for (size_t k = 1; k < e->items.size(); k++) method = method && type_of(&e->items[k]) == TYPE_WORD;
        const Callee* c = callee_of(fn);
        if (!c && type_of(&fn) == TYPE_FUNCTION && (index == head + 1 || method))
            return uncached_path_call(e, fn, p, index, method);
        if (!c) return wait_for(fn);
        const char* gap = form_.gap;
        if ((index == head + 1 || method) && refined_call(e, fn, c, p, index, method)) return true;
        form_.gap = gap;
        e->args.clear();
        e->rare->flags.clear();
        e->rare->refined.clear();
        int32_t position = e->start + 1;
        for (const ArgSpec& a : c->args) {
            const Expr* arg = argument(a.kind, position);
            if (!arg) return false;
            position = arg->next;
        }
        Cell item, entry;
        for (int32_t i = index; read_cell(p.w2, i, &item); i++) {
            if (type_of(&item) != TYPE_WORD && type_of(&item) != TYPE_GET_WORD) return give_up("a path call's step");
            int32_t wanted = symbol::resolve(int32_t(item.w2));
            int32_t found = -1;
            for (int32_t k = 0; found < 0 && read_cell(c->cache, k, &entry); k++)
                if (type_of(&entry) == TYPE_REFINEMENT && symbol::resolve(int32_t(entry.w2)) == wanted) found = k;
            if (found < 0) return give_up("a refinement the callee lacks");
            for (int32_t k = found + 1; read_cell(c->cache, k, &entry) && type_of(&entry) == TYPE_TYPESET; k++) {
                uint32_t kind = (entry.header & ARG_KIND_MASK) >> ARG_KIND_SHIFT;
                if (kind == ARG_RETURN) continue;
                const Expr* arg = argument(kind, position);
                if (!arg) return false;
                position = arg->next;
            }
        }
        e->kind = K_PATH_CALL;
        e->value_end = position;
        note_dependency(&form_, p.w2);
        return true;
    }

    // A path call, with no refinement, of a function whose argument cache
    // the walker has not built yet (the method of an object made afresh, or
    // of whichever object a loop's word holds at each run): its fixed
    // arguments are read from its spec (spec_arguments), and the
    // site finds the decoding of each function it meets when it runs. Any
    // refinement is placed by the cache: the form waits for it.
    bool uncached_path_call(Expr* e, const Cell& fn, const Cell& p, int32_t index, bool method) {
        Cell item;
        if (read_cell(p.w2, index, &item)) return wait_for(fn);
        if (method && !interpreted_body(fn)) return wait_for(fn);
        if (!spec_arguments(e, fn, K_REFINED_CALL)) return false;
        if (e->items.empty()) e->items.push_back(item_at(p, std::max(int32_t(p.w1), 0)));
        if (method) e->items.push_back(item_at(p, index - 1));
        note_dependency(&form_, p.w2);
        return true;
    }

    // A function, native or action called through its word or as a method
    // (o/f), with refinements (f/a/b, o/f/:a): called in place as a call
    // through a word is. A function's refinements set their logic cells and
    // their arguments go to their cells; a native's or action's arguments
    // follow the fixed ones in the path's order, each refinement's word
    // saying where its own begin. Each element must name a refinement of
    // the callable, once, by a word or a bound get-word; any other such path
    // is the walker's call.
    bool refined_call(Expr* e, const Cell& fn, const Callee* c, const Cell& p, int32_t index, bool method) {
        if (c->shape.count == 0xFF) return false;
        bool builtin = c->type != TYPE_FUNCTION;
        if (builtin ? !builtin_entry_q(fn, c) : method && !interpreted_body(fn)) return false;
        int32_t position = fixed_arguments(e, c);
        if (position < 0) return false;
        Cell item, entry;
        for (int32_t i = index; read_cell(p.w2, i, &item); i++) {
            // A get-word names a refinement used when its word's value is
            // neither false nor none (read as the walker reads it, just
            // before the refinement's arguments).
            bool named = type_of(&item) == TYPE_WORD;
            if (!named && (type_of(&item) != TYPE_GET_WORD || item.w1 == 0)) return false;
            int32_t wanted = symbol::resolve(int32_t(item.w2));
            // The refinement's cell: its place among the spec's arguments and
            // refinements (a function's), or its word's number (a builtin's).
            int32_t found = -1, offset = 0;
            for (int32_t k = 0; found < 0 && read_cell(c->cache, k, &entry); k++) {
                uint32_t t = type_of(&entry);
                if (t == TYPE_REFINEMENT && symbol::resolve(int32_t(entry.w2)) == wanted) found = k;
                else if (t == TYPE_REFINEMENT ||
                         (t == TYPE_TYPESET && ((entry.header & ARG_KIND_MASK) >> ARG_KIND_SHIFT) != ARG_RETURN))
                    offset++;
            }
            if (found < 0) return false;
            if (builtin) {
                offset = int32_t(entry.w3) - 1;
                if (offset < 0 || offset >= natives::MAX_REFINEMENTS) return false;
            }
            if (std::find(e->rare->flags.begin(), e->rare->flags.end(), offset) != e->rare->flags.end()) return false;
            e->rare->flags.push_back(offset);
            e->rare->flag_args.push_back(int32_t(e->args.size()));
            e->rare->flag_words.push_back(named ? Cell{} : item);
            e->rare->flag_slots.push_back(WordSlot{.local = !named && local_word_q(item)});
            int32_t n = 0;
            for (int32_t k = found + 1; read_cell(c->cache, k, &entry) && type_of(&entry) == TYPE_TYPESET; k++) {
                auto a = std::find_if(c->refined_args.begin(), c->refined_args.end(),
                                      [k](const ArgSpec& s) { return s.entry == k; });
                if (a == c->refined_args.end()) continue;  // a return: never fetched
                const Expr* arg = argument(a->kind, position);
                if (!arg) return false;
                e->args.push_back(arg);
                e->rare->refined.push_back({*a, offset + 1 + n++});
                position = arg->next;
            }
        }
        e->kind = K_REFINED_CALL;
        if (!e->rare->flags.empty())
            for (int32_t k = 0; read_cell(c->cache, k, &entry); k++) e->rare->layout.push_back(entry);
        if (!builtin && !e->rare->flags.empty()) {
            size_t fixed = c->args.size();
            e->rare->rest = c->rest_cells;
            for (size_t k = 0; k < e->rare->flags.size(); k++) {
                if (type_of(&e->rare->flag_words[k]) == TYPE_GET_WORD) e->rare->flag_gets = true;
                else logic::make_at(&e->rare->rest[size_t(e->rare->flags[k]) - fixed], true);
            }
            // A constant gives the same cell at every call: it is written in
            // the template. A bound word after it is looked at by each call,
            // but where it is the next argument's, whose read as a word fails
            // where that word became an operator. Only plain datatypes: a
            // series or a bound word may differ between the copies of a
            // block that share its form.
            for (size_t k = 0; k < e->rare->refined.size(); k++) {
                const Expr& a = *e->args[fixed + k];
                const auto& [spec, at] = e->rare->refined[k];
                uint32_t t = type_of(&a.cell);
                bool plain = t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_CHAR || t == TYPE_LOGIC ||
                             t == TYPE_NONE;
                if (a.kind != K_CONST || !a.ops.empty() || !plain || !spec.types.has(t)) {
                    e->rare->refined_read.push_back(uint16_t(k));
                    continue;
                }
                e->rare->rest[size_t(at) - fixed] = a.cell;
                if (a.check_after && !(k + 1 < e->rare->refined.size() && next_word_q(a, *e->args[fixed + k + 1])))
                    e->rare->refined_after.push_back(uint16_t(k));
            }
        }
        if (e->items.empty()) e->items.push_back(item_at(p, std::max(int32_t(p.w1), 0)));
        if (method) e->items.push_back(item_at(p, index - 1));
        e->site.fn = fn;
        e->site.callee = c;
        e->shape = c->shape;
        e->callable = fn;
        e->value_end = position;
        note_dependency(&form_, p.w2);
        return true;
    }

    // True where the word after argument a (which may have become an
    // operator) is the word argument b, the next, starts with.
    static bool next_word_q(const Expr& a, const Expr& b) {
        return a.check_after && b.kind == K_WORD && b.start == a.next && a.after.w1 == b.cell.w1 &&
               a.after.w2 == b.cell.w2 && a.after.w3 == b.cell.w3;
    }

    static Cell item_at(const Cell& p, int32_t i) {
        Cell item{};
        read_cell(p.w2, i, &item);
        return item;
    }

    // A set-path, its value the expression after it: the run stores where
    // the walk would write plainly, and leaves any other store to the walker.
    bool set_path(Expr* e, const Cell& p) {
        const Expr* v = expression(e->start + 1, false);
        if (!v) return false;
        e->kind = K_SET_PATH;
        e->args.push_back(v);
        e->value_end = v->next;
        Cell item;
        for (int32_t i = std::max(int32_t(p.w1), 0); read_cell(p.w2, i, &item); i++) e->items.push_back(item);
        // The walker's set-path frame over its value's, and the walk's cells
        // (its value, the four the walk keeps, two a element) counted as
        // frames' worth: a store skipping them looks for that room.
        e->frames = 1 + v->frames + int32_t(e->items.size()) + 1;
        if (e->items.size() >= 2) own_field_head(e);
        paren_elements(e, p);
        note_dependency(&form_, p.w2);
        return true;
    }

    // ---- operators ----

    bool operators(Expr* e) {
        int32_t position = e->value_end;
        Cell w;
        while (position < tail_ && read_cell(node_, position, &w) && type_of(&w) == TYPE_WORD && w.w1 != 0) {
            const Cell* v = value_now(w);
            if (!v || type_of(v) != TYPE_OP) break;
            Op op;
            op.word = w;
            op.op = *v;
            op.fn = zuv::op::unwrap(v);
            op.at = position;
            const Callee* c = callee_of(op.fn);
            if (!c) return wait_for(op.fn);
            if (!(c->shape == OPERATOR_SHAPE)) return give_up("an operator of another shape");
            op.site.fn = op.fn;
            op.site.callee = c;
            op.fast = c->fast;
            op.compute = c->compute;
            op.right = expression(position + 1, true);
            if (!op.right) return false;
            op.inner_right = op.right->kind == K_PAREN && op.right->args.size() == 1 ? op.right->args[0] : op.right;
            position = op.right->next;
            e->ops.push_back(op);
        }
        e->next = position;
        return true;
    }

    // A bound word right after the expression may name an operator when it
    // runs: the run looks.
    void after(Expr* e) {
        Cell w;
        e->check_after = read_cell(node_, e->next, &w) && type_of(&w) == TYPE_WORD && w.w1 != 0;
        if (e->check_after) {
            e->after = w;
            e->after_slot.local = local_word_q(w);
        }
    }

    // A word bound to a function's context: read from the running call's
    // cells (compiled_run.cpp's slot_of looks there first).
    static bool local_word_q(const Cell& w) {
        uint32_t t = type_of(&w);
        if ((t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_GET_WORD) || w.w1 == 0 || int32_t(w.w3) < 0)
            return false;
        return _context::kind_of(_context::cell_of(w.w1)) == _context::KIND_FUNCTION;
    }

    static bool leaf_q(const Expr* e) { return e->kind == K_WORD || e->kind == K_CONST; }
    // A path or set-path of a word and an integer or a get-word (b/2, b/:i).
    static bool indexed_q(const Expr* e) {
        if (e->items.size() != 2) return false;
        uint32_t by = type_of(&e->items[1]);
        return type_of(&e->items[0]) == TYPE_WORD && (by == TYPE_INTEGER || by == TYPE_GET_WORD);
    }
    static void flat(Expr* e) {
        if (e->kind == K_SET_PATH) e->pick = indexed_q(e);
        e->flat = e->pure && leaf_q(e) &&
                  std::all_of(e->ops.begin(), e->ops.end(), [](const Op& op) { return leaf_q(op.right); });
        e->flat_paren = e->pure && e->kind == K_PAREN && e->args.size() == 1 && e->args[0]->flat;
        if (!e->pure) return;
        e->leaf_call = e->kind == K_CALL && e->fast != in_place::PICK && !e->args.empty() && e->args.size() <= 2 &&
                       std::all_of(e->args.begin(), e->args.end(),
                                   [](const Expr* a) { return leaf_q(a) && a->ops.empty(); });
        e->simple_nested = e->kind == K_CALL && e->fast != in_place::NONE && e->args.size() == 1 && e->ops.empty() &&
                           (e->args[0]->pick || e->args[0]->leaf_call) && e->args[0]->ops.empty();
        if (e->kind == K_PATH) {
            e->pick = indexed_q(e);
        } else {
            e->pick = e->kind == K_CALL && e->fast == in_place::PICK && e->args.size() == 2 && e->args[0]->flat &&
                      e->args[1]->flat;
        }
    }

    // poke or put of pure arguments through its word: the walker pushes the
    // call's frame and those of its arguments' reads.
    static void poke(Expr* e) {
        if (!(e->kind == K_CALL && !e->literal && type_of(&e->callable) == TYPE_ACTION &&
              (Act(e->callable.w1) == Act::poke || Act(e->callable.w1) == Act::put) && e->args.size() == 3 &&
              e->ops.empty() && std::all_of(e->args.begin(), e->args.end(), [](const Expr* a) { return a->pure; })))
            return;
        e->store = Act(e->callable.w1) == Act::poke ? POKE : PUT;
        e->frames = 0;
        for (const Expr* a : e->args) e->frames = std::max(e->frames, 1 + a->frames);
    }

    // A call through its word (K_CALL), or through a path of its word and
    // /only alone (K_REFINED_CALL, not a method): the two spellings that
    // append and compose take in line.
    static bool plain_or_only_q(const Expr* e) {
        if (e->kind == K_CALL) return !e->literal;
        Cell only;
        return e->kind == K_REFINED_CALL && e->items.size() == 1 && e->rare->flags.size() == 1 &&
               type_of(&e->rare->flag_words[0]) != TYPE_GET_WORD &&
               read_cell(e->cell.w2, std::max(int32_t(e->cell.w1), 0) + 1, &only) && type_of(&only) == TYPE_WORD &&
               symbol::resolve(int32_t(only.w2)) == symbol::resolve(sym::only);
    }

    // append of pure arguments through its word, or append/only through a
    // path of its word and the refinement's: frames as poke's.
    static void append(Expr* e) {
        if (type_of(&e->callable) != TYPE_ACTION || Act(e->callable.w1) != Act::append || e->args.size() != 2 ||
            !e->ops.empty() || !std::all_of(e->args.begin(), e->args.end(), [](const Expr* a) { return a->pure; }) ||
            !plain_or_only_q(e))
            return;
        e->store = APPEND;
        e->frames = 0;
        for (const Expr* a : e->args) e->frames = std::max(e->frames, 1 + a->frames);
    }

    // compose (or compose/only) of a literal block whose parens each hold
    // one pure expression: the block's values in e->rare->inner, a constant
    // expression for each value taken as it stands and the paren's own for
    // each paren (an empty one dropped), decoded from the block's series (a
    // change of which drops the form). frames: the call's, a paren's and
    // its expression's.
    void composition(Expr* e) {
        if (type_of(&e->callable) != TYPE_NATIVE || e->callable.w1 != natives::slot::compose_star ||
            e->args.size() != 1 || !e->ops.empty() || !plain_or_only_q(e))
            return;
        const Expr& a = *e->args[0];
        if (a.kind != K_CONST || type_of(&a.cell) != TYPE_BLOCK || !a.ops.empty()) return;
        const Cell& block = a.cell;
        Builder inner(form_, block.w2, depth_);
        std::vector<const Expr*> values;
        int32_t frames = 1;
        Cell item;
        const bool waiting = form_.waiting;
        const char* gap = form_.gap;
        for (int32_t position = std::max(int32_t(block.w1), 0); read_cell(block.w2, position, &item); position++) {
            if (type_of(&item) != TYPE_PAREN) {
                Expr* c = inner.make(position);
                c->kind = K_CONST;
                c->cell = item;
                c->next = c->value_end = position + 1;
                values.push_back(c);
                continue;
            }
            if (detail::tail_of(item.w2) <= std::max(int32_t(item.w1), 0)) continue;  // dropped
            const Expr* x = inner.expression(position, true);
            if (!x || x->kind != K_PAREN || !x->pure) {
                form_.waiting = waiting;
                form_.gap = gap;
                return;
            }
            frames = std::max(frames, 1 + x->frames);
            values.push_back(x);
        }
        e->rare->inner = std::move(values);
        e->composes = true;
        e->frames = frames;
        note_dependency(&form_, block.w2);
    }

    static bool pure_q(Expr* e) {
        // A call computed in place of pure arguments (two, or one).
        size_t operands = in_place::one_operand_q(e->fast) ? 1 : 2;
        bool call = e->kind == K_CALL && e->fast != in_place::NONE && e->args.size() == operands &&
                    std::all_of(e->args.begin(), e->args.end(), [](const Expr* a) { return a->pure; });
        bool value = (e->kind == K_CONST && type_of(&e->cell) != TYPE_UNSET) || e->kind == K_WORD ||
                     e->kind == K_GET_WORD ||
                     e->kind == K_PATH || call || e->inner_pure ||
                     (e->kind == K_PAREN && e->args.size() == 1 && e->args[0]->pure);
        if (!value) return false;
        // The walker pushes one frame for a paren (its block's), one for a
        // call and for an operator called, and for any and all one more for
        // each expression of their block; a path walk's cells on the data
        // stack are counted as two frames' worth.
        int32_t frames = e->kind == K_PAREN ? 1 + e->args[0]->frames : e->kind == K_PATH || e->own_field ? 2 : 0;
        if (call)
            frames = 1 + std::max({e->args[0]->frames, e->args.back()->frames, in_place::body_frames(e->fast)});
        if (e->inner_pure) {
            // the call's and the block's, and try's or catch's receiver
            int32_t under = e->kind == K_TRY || e->kind == K_CATCH ? 3 : 2;
            frames = under;
            for (const Expr* x : e->rare->inner) frames = std::max(frames, under + x->frames);
        }
        for (const Op& op : e->ops) {
            if (op.fast == in_place::NONE || !op.right->pure) return false;
            frames = std::max(frames, 1 + std::max(op.right->frames, in_place::body_frames(op.fast)));
        }
        e->frames = frames;
        return true;
    }

    Form& form_;
    Node node_;
    int32_t tail_;
    int32_t depth_;
};

}  // namespace

std::unique_ptr<Form> build(Node node, int32_t head) {
    auto form = std::make_unique<Form>();
    Form& f = *form;
    f.number = ++forms_numbered;
    f.node = node;
    f.head = head;
    f.tail = detail::tail_of(node);
    f.cells.assign(memory::cells_head(memory::buffer_of(node)) + head,
                   memory::cells_head(memory::buffer_of(node)) + f.tail);
    f.at.assign(size_t(f.tail - head), nullptr);
    Builder b(f, node);
    // Where an expression cannot be decoded, the form holds one node the
    // walker runs from there (a hole), and its decoding goes on from the
    // next cell that starts an expression (a few tried): should the walker
    // stop at any expression of the form, the run goes on with it.
    constexpr int32_t MAX_TRIES = 16;
    Expr* hole = nullptr;
    for (int32_t position = head; position < f.tail;) {
        f.gap = nullptr;
        const Expr* e = hole && hole->next - hole->start >= MAX_TRIES ? nullptr : b.expression(position, false);
        if (!e) {
            if (!hole) {
                if (f.walk_from < 0) f.walk_from = position;
                f.gaps.push_back({position, f.gap});
                hole = b.hole(position);
                f.top.push_back(hole);
                f.at[size_t(position - head)] = hole;
            }
            hole->value_end = hole->next = ++position;
            continue;
        }
        hole = nullptr;
        f.top.push_back(e);
        f.at[size_t(position - head)] = e;
        position = e->next;
    }
    f.quiet = f.walk_from < 0 && !f.top.empty() &&
              std::all_of(f.top.begin(), f.top.end(), [](const Expr* e) { return e->quiet; });
    f.count = f.top.size();
    f.steps = f.walk_from < 0 && !f.top.empty();
    if (f.steps && f.top.size() == 1) f.one = f.top[0];
    // A set-word's frame holds its value's.
    for (const Expr* e : f.top)
        if (e->quiet) f.quiet_frames = std::max(f.quiet_frames, quiet_frames_of(*e));
    f.body_reads = body_reads_q(f);
    if (!f.top.empty()) {
        const Expr& last = *f.top.back();
        f.choice = branch_read_q(last) && !last.check_after && !last.args.back()->check_after;
    }
    if (f.body_reads) find_body_room(f);
    return form;
}

}  // namespace zuv::interpreter::compiled
