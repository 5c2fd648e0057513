// Running a loop's steps: each step's code, chosen for its operation when
// the code is made, reads its operands where they stand and computes in
// place.
#include "evaluator/code.hpp"
#include "evaluator/compiled_reads.hpp"
#include "evaluator/rt_support.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/none.hpp"

namespace zuv::interpreter::compiled {

namespace {

// A step of an operation K: its operands read where they stand (a word's
// slot, a constant, a register) and computed in place.
template <StepCode::Code C, in_place::Kind K>
bool operation_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    Cell* left = r + s.reg;
    const Cell* right;
    if constexpr (C == StepCode::LOAD_OP) {
        *left = *at[s.arg];
        right = at[s.right];
    } else if constexpr (C == StepCode::COMPUTE) {
        right = at[s.arg];
    } else if constexpr (C == StepCode::LOAD_COMBINE) {
        *left = *at[s.arg];
        right = r + s.right;
    } else {
        right = r + s.arg;
    }
    // a picked element is taken only where it is placed as it stands
    if constexpr (K == in_place::PICK) return in_place::compute(K, left, right) && placed_q(type_of(left));
    return in_place::compute(K, left, right);
}

// A call computed in place on one operand (square-root x), as pure_nested
// computes it.
bool apply_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    const Expr& e = *s.expr;
    Cell* x = r + s.reg;
    return e.arg_types.has(type_of(x)) && e.compute(x, &e.operand) && type_of(x) != TYPE_UNSET;
}

// A path's pick of a block by an integer (b/2, b/:i), as pick_value reads
// it, or pick's of a block or paren by an integer where both are words or
// constants.
bool pick_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    const Cell* series = at[s.arg];
    const Cell* by = at[s.right];
    uint32_t t = type_of(series);
    if ((t != TYPE_BLOCK && (t != TYPE_PAREN || s.kind != in_place::PICK)) || type_of(by) != TYPE_INTEGER)
        return false;
    in_place::pick_cell(series, int32_t(by->w2), r + s.reg);
    return placed_q(type_of(r + s.reg));
}

// The field's slot in the object context ctx (its cell c, off the stack)
// at index kept in the step for the next reads: the values' buffer marked
// so that its growth moves the relocation count.
ZUV_IN_LINE Cell* keep_step_field(const StepCode::Step& s, Node ctx, Cell* c, Cell* slot, int32_t index) {
    memory::keep_slots(c->w2);
    s.ctx = ctx;
    s.context = c;
    s.slot = slot;
    s.index = index;
    s.at = memory::relocations;
    return slot;
}

// The slot of the field a path of fields names from o, its head's value,
// as fields_from finds it; the last object's context cell in context and
// the field's index there in index. For a path of one field, the shape of
// that object and the index are kept in the step too (objects of one shape
// hold a field at one index).
[[gnu::noinline]] Cell* find_step_field(const StepCode::Step& s, const Cell* o, Cell** context, int32_t* index) {
    Node ctx;
    Cell* slot = path_fields_slot(*s.expr, o, &ctx);
    if (!slot) return nullptr;
    Cell* c = _context::cell_of(ctx);
    if (_context::on_stack_q(c) || !c->w2) return nullptr;
    *context = c;
    *index = int32_t(slot - memory::internal_cells(memory::buffer_of(c->w2)));
    if (s.expr->items.size() == 2 && _context::shape_of(c)) {
        s.shape = c->w3;
        keep_step_field(s, ctx, c, slot, *index);
    }
    return slot;
}

// The slot of the field the step's path names from o: where o is the
// object kept, the slot kept; where it is another of the shape kept, at the
// index kept (the object kept in place of the other when it is met twice in
// a row: a loop over pairs meets one object for many steps, the other a new
// one at each); else found.
ZUV_IN_LINE Cell* step_field(const StepCode::Step& s, const Cell* o, Cell** context, int32_t* index) {
    if (type_of(o) == TYPE_OBJECT && s.shape) [[likely]] {
        Node ctx = o->w1;
        *index = s.index;
        if (ctx == s.ctx && s.at == memory::relocations) [[likely]] {
            *context = s.context;
            return s.slot;
        }
        Cell* c = _context::cell_of(ctx);
        if (c->w3 == s.shape && c->w2) [[likely]] {
            SeriesBuffer* values = memory::buffer_of(c->w2);
            if (s.index < memory::length_of(values)) [[likely]] {
                *context = c;
                Cell* slot = memory::internal_cells(values) + s.index;
                if (ctx != s.met) {
                    s.met = ctx;
                    return slot;
                }
                return keep_step_field(s, ctx, c, slot, s.index);
            }
        }
    }
    return find_step_field(s, o, context, index);
}

// A field path's read (b/x, o/p/x) from the object its head holds.
bool field_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    Cell* context;
    int32_t index;
    const Cell* slot = step_field(s, at[s.arg], &context, &index);
    if (!slot || !placed_q(type_of(slot))) return false;
    r[s.reg] = *slot;
    return true;
}

// A field path's store (b/x: v), as word::set makes it (the word marked
// changed) where the object has no change handler to run. A field that
// holds no value placed as it stands (a callable, an op) may be a word the
// checks looked at: it is left to the set-path's own run.
bool set_field_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    Cell* context;
    int32_t index;
    Cell* slot = step_field(s, at[s.arg], &context, &index);
    if (!slot || !placed_q(type_of(slot))) return false;
    const Cell* owner = context + 1;  // the object's own value, the marks after it
    if (_context::on_change && type_of(owner) == TYPE_OBJECT && owner->w3 != 0) return false;
    _context::mark_changed(context + 2, index);
    *slot = r[0];
    return true;
}

bool load_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    r[s.reg] = *at[s.arg];
    return true;
}

// poke_value's store, its arguments in registers.
bool poke_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    Cell* series = r + s.reg;
    const Cell* value = series + 2;
    if (!store_in_block(*series, series + 1, *value)) return false;
    *series = *value;
    return true;
}

// all's and any's tests: false where the step goes on at s.right.
bool test_all_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    if (!logic::false_q(r + s.reg)) return true;
    none::make_at(r + s.reg);
    return false;
}

bool test_any_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    return logic::false_q(r + s.reg);
}

// if's, unless's and either's choice by the natives' rule: false where the
// step goes on at s.right (either's second block, or none chosen).
bool branch_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    int32_t k = branch_index(Kind(s.arg), r + s.reg);
    if (k == 0) [[likely]]
        return true;
    if (k < 0) none::make_at(r + s.reg);
    return false;
}

// switch's choice: the way on for the case the key matches (as
// switch_case finds it), or for none, or for a key that is no plain key,
// written where the jump reads it.
bool switch_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    const Cell* key = r + s.reg;
    size_t k = rt_support::plain_key_q(type_of(key)) ? switch_case(*s.expr, *key) : s.expr->cases.size() + 1;
    s.right = s.targets[k];
    return false;
}

bool jump_step(const StepCode::Step&, Cell*, const Cell* const*) { return false; }
bool join_step(const StepCode::Step&, Cell*, const Cell* const*) { return true; }
bool decline_step(const StepCode::Step&, Cell*, const Cell* const*) { return false; }

bool pure_step(const StepCode::Step& s, Cell* r, const Cell* const*) { return read_pure(*s.expr, r + s.reg); }

bool call_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    Cell* v = r + s.reg;
    return read_quiet_call(*s.expr, v, s.arg, s.right) && placed_q(type_of(v));
}

bool quiet_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    return read_quiet(*s.expr, r + s.reg);
}

// The code of an operation step, for the operations whose values are
// numbers or logic values, or picked elements placed as they stand (never a
// callable, an operator or unset, so that a store of one changes no word a
// check looked at); null for the others.
template <StepCode::Code C>
StepCode::Runner operation_runner(in_place::Kind k) {
    using namespace in_place;
    switch (k) {
        case ADD: return operation_step<C, ADD>;
        case SUB: return operation_step<C, SUB>;
        case MUL: return operation_step<C, MUL>;
        case DIV: return operation_step<C, DIV>;
        case REM: return operation_step<C, REM>;
        case AND: return operation_step<C, AND>;
        case OR: return operation_step<C, OR>;
        case XOR: return operation_step<C, XOR>;
        case EQ: return operation_step<C, EQ>;
        case NE: return operation_step<C, NE>;
        case STRICT_EQ: return operation_step<C, STRICT_EQ>;
        case LT: return operation_step<C, LT>;
        case LE: return operation_step<C, LE>;
        case GT: return operation_step<C, GT>;
        case GE: return operation_step<C, GE>;
        case MIN: return operation_step<C, MIN>;
        case MAX: return operation_step<C, MAX>;
        case PICK: return operation_step<C, PICK>;
        case MODULO: return operation_step<C, MODULO>;
        case TO: return operation_step<C, TO>;
        default: return nullptr;
    }
}

}  // namespace

StepCode::Runner runner_of(const StepCode::Step& s) {
    switch (s.code) {
        case StepCode::LOAD: return load_step;
        case StepCode::LOAD_OP: return operation_runner<StepCode::LOAD_OP>(s.kind);
        case StepCode::COMPUTE: return operation_runner<StepCode::COMPUTE>(s.kind);
        case StepCode::COMBINE: return operation_runner<StepCode::COMBINE>(s.kind);
        case StepCode::LOAD_COMBINE: return operation_runner<StepCode::LOAD_COMBINE>(s.kind);
        case StepCode::APPLY: return apply_step;
        case StepCode::PICK: return pick_step;
        case StepCode::FIELD: return field_step;
        case StepCode::SET_FIELD: return set_field_step;
        case StepCode::POKE: return poke_step;
        case StepCode::TEST_ALL: return test_all_step;
        case StepCode::TEST_ANY: return test_any_step;
        case StepCode::BRANCH: return branch_step;
        case StepCode::JUMP: return jump_step;
        case StepCode::JOIN: return join_step;
        case StepCode::SWITCH: return switch_step;
        case StepCode::DECLINE: return decline_step;
        case StepCode::PURE: return pure_step;
        case StepCode::CALL: return call_step;
        default: return quiet_step;
    }
}

bool step_kind_q(in_place::Kind k) { return operation_runner<StepCode::COMPUTE>(k) != nullptr; }

}  // namespace zuv::interpreter::compiled
