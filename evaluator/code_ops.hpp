// The steps' ops of a loop's code and the one switch that runs them
// (exec): each op reads its operands where they stand (a word's slot, a
// constant, a register) and computes in place. Read in line by the loop
// that runs a body's and a condition's code step after step
// (Repeated::steps).
#pragma once

#include "evaluator/code.hpp"
#include "evaluator/compiled_reads.hpp"
#include "evaluator/rt_support.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/none.hpp"

namespace zuv::interpreter::compiled {

// A step of an operation K: its operands read where they stand (a word's
// slot, a constant, a register) and computed in place.
template <StepCode::Code C, in_place::Kind K>
ZUV_IN_LINE bool operation_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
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
ZUV_IN_LINE bool apply_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    const Expr& e = *s.expr;
    Cell* x = r + s.reg;
    return e.arg_types.has(type_of(x)) && e.compute(x, &e.operand) && type_of(x) != TYPE_UNSET;
}

// A path's pick of a block or text by an integer (b/2, b/:i), as
// pick_value reads it, or pick's of a block, paren or text by an integer
// where both are words or constants.
ZUV_IN_LINE bool pick_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    const Cell* series = at[s.arg];
    const Cell* by = at[s.right];
    uint32_t t = type_of(series);
    if (type_of(by) != TYPE_INTEGER) return false;
    if (t == TYPE_BLOCK || (t == TYPE_PAREN && s.kind == in_place::PICK)) [[likely]] {
        in_place::pick_cell(series, int32_t(by->w2), r + s.reg);
        return placed_q(type_of(r + s.reg));
    }
    return t == TYPE_STRING && in_place::pick_char(series, int32_t(by->w2), r + s.reg);
}

// The field's slot in the object context ctx (its cell c, off the stack)
// at index kept in the step for the next reads: the values' buffer marked
// so that its growth moves the relocation count.
ZUV_IN_LINE const Cell* keep_step_field(const StepCode::Step& s, Node ctx, Cell* c, const Cell* slot, int32_t index) {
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
[[gnu::noinline]] inline const Cell* find_step_field(const StepCode::Step& s, const Cell* o, Cell** context, int32_t* index) {
    Node ctx;
    const Cell* slot = path_fields_slot(*s.expr, o, &ctx);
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
ZUV_IN_LINE const Cell* step_field(const StepCode::Step& s, const Cell* o, Cell** context, int32_t* index) {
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
                const Cell* slot = memory::internal_cells(values) + s.index;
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
ZUV_IN_LINE bool field_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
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
ZUV_IN_LINE bool set_field_step(const StepCode::Step& s, Cell* r, const Cell* const* at) {
    Cell* context;
    int32_t index;
    const Cell* slot = step_field(s, at[s.arg], &context, &index);
    if (!slot || !placed_q(type_of(slot))) return false;
    const Cell* owner = context + 1;  // the object's own value, the marks after it
    if (_context::on_change && type_of(owner) == TYPE_OBJECT && owner->w3 != 0) return false;
    _context::mark_changed(context + 2, index);
    _context::store_known_plain(slot, r[0]);
    return true;
}

// poke_value's store, its arguments in registers.
ZUV_IN_LINE bool poke_step(const StepCode::Step& s, Cell* r, const Cell* const*) {
    Cell* series = r + s.reg;
    const Cell* value = series + 2;
    if (!store_in_block(*series, series + 1, *value)) return false;
    *series = *value;
    return true;
}

// A made value's block into r[reg] (MADE: from the arguments or values in
// the registers above it, or read as read_made reads it), or append's
// store (APPEND). One call out of line for both: the loop of steps keeps
// its registers for the steps that compute.
[[gnu::noinline]] inline bool store_step(const StepCode::Step& s, Cell* r) {
    Cell* out = r + s.reg;
    if (s.code == StepCode::APPEND) return append_in_room(out, out[1], s.right != 0);
    const Expr& e = *s.expr;
    if (s.arg == 0) return read_made(e, out);
    if (e.makes_block) return block_made_of<true>(out + 1, int32_t(s.arg), out);
    return block_of_values(out + 1, int32_t(s.arg), out);
}

// The STORE_HELD steps of s's expression before s undone, last first (a
// slot given back a value that is no plain one moves the era): each was
// made on the way to s.
[[gnu::noinline]] inline void undo_held(const StepCode& c, const StepCode::Step* s, const Cell* const* at) {
    for (const StepCode::Step* k = s; k-- != c.steps.data() && k->read == s->read;)
        if (k->code == StepCode::STORE_HELD) _context::store(at[k->arg], k->was);
}

// Runs code c from its first step to its END, its operands at `at`:
// answers how many of its expressions were read whole (the last one's
// value in v), all of them or those before the first whose step declined.
// chose: set where that one chose a way the code does not take (a DECLINE
// step, an EXPR step, which runs as one, or a call not read in line), which
// says nothing of the next steps. from: the step to begin at.
ZUV_IN_LINE size_t exec(const StepCode& c, const Cell* const* at, Cell* v, bool* chose, size_t from = 0) {
    Cell r[StepCode::REGISTERS];
    const StepCode::Step* const first = c.steps.data();
    const StepCode::Step* s = first + from;
    for (;; s++) {
        switch (s->op) {
            case StepCode::LOAD: r[s->reg] = *at[s->arg]; break;
            case StepCode::APPLY:
                if (!apply_step(*s, r, at)) goto declined;
                break;
            case StepCode::PICK:
                if (!pick_step(*s, r, at)) goto declined;
                break;
            case StepCode::FIELD:
                if (!field_step(*s, r, at)) goto declined;
                break;
            case StepCode::SET_FIELD:
                if (!set_field_step(*s, r, at)) goto declined;
                break;
            case StepCode::POKE:
                if (!poke_step(*s, r, at)) goto declined;
                break;
            // all's and any's tests: all goes on at s->right with none
            // where r[reg] is false or none, any with it where it is neither
            case StepCode::TEST_ALL:
                if (!logic::false_q(r + s->reg)) break;
                none::make_at(r + s->reg);
                s = first + s->right - 1;
                continue;
            case StepCode::TEST_ANY:
                if (logic::false_q(r + s->reg)) break;
                s = first + s->right - 1;
                continue;
            case StepCode::BRANCH: {
                // if's, unless's and either's choice by the natives' rule:
                // either's second block, or none chosen, at s->right
                int32_t k = branch_index(Kind(s->arg), r + s->reg);
                if (k == 0) [[likely]]
                    break;
                if (k < 0) none::make_at(r + s->reg);
                s = first + s->right - 1;
                continue;
            }
            case StepCode::JUMP: s = first + s->right - 1; continue;
            case StepCode::SWITCH: {
                // the way on for the case the key matches (as switch_case
                // finds it), or for none, or for a key that is no plain key
                const Cell* key = r + s->reg;
                size_t k = rt_support::plain_key_q(type_of(key)) ? switch_case(*s->expr, *key)
                                                                  : s->expr->rare->cases.size() + 1;
                s = first + s->targets[k] - 1;
                continue;
            }
            case StepCode::DECLINE: goto chosen;
            case StepCode::PURE:
                if (!read_pure(*s->expr, r + s->reg)) goto declined;
                break;
            case StepCode::QUIET:
                if (!read_quiet(*s->expr, r + s->reg)) goto declined;
                break;
            case StepCode::POKE_AT:
                if (!store_in_block(*at[s->arg], at[s->right], r[s->reg])) goto declined;
                break;
            case StepCode::MADE:
            case StepCode::APPEND:
                if (!store_step(*s, r)) [[unlikely]] {
                    // a block made the general way, the code kept for the next
                    if (s->code == StepCode::MADE) goto chosen;
                    goto declined;
                }
                break;
            case StepCode::CALL:
                if (!read_quiet_call(*s->expr, r + s->reg, s->arg, s->right) || !placed_q(type_of(r + s->reg)))
                    goto chosen;
                break;
            case StepCode::STORE_HELD:
                s->was = *at[s->arg];
                _context::store_known_plain(at[s->arg], r[s->reg]);
                break;
#define ZUV_OPERATION_OPS(K)                                                             \
    case StepCode::op_of(StepCode::LOAD_OP, in_place::K):                                \
        if (!operation_step<StepCode::LOAD_OP, in_place::K>(*s, r, at)) goto declined;   \
        break;                                                                           \
    case StepCode::op_of(StepCode::COMPUTE, in_place::K):                                \
        if (!operation_step<StepCode::COMPUTE, in_place::K>(*s, r, at)) goto declined;   \
        break;                                                                           \
    case StepCode::op_of(StepCode::COMBINE, in_place::K):                                \
        if (!operation_step<StepCode::COMBINE, in_place::K>(*s, r, at)) goto declined;   \
        break;                                                                           \
    case StepCode::op_of(StepCode::LOAD_COMBINE, in_place::K):                           \
        if (!operation_step<StepCode::LOAD_COMBINE, in_place::K>(*s, r, at)) goto declined; \
        break;
            ZUV_STEP_KINDS(ZUV_OPERATION_OPS)
#undef ZUV_OPERATION_OPS
            case StepCode::STORE: _context::store_known_plain(at[s->arg], r[0]); break;
            case StepCode::STORE_VALUE: _context::store_known_plain(at[s->arg], r[0]); [[fallthrough]];
            case StepCode::VALUE: *v = r[0]; break;
            case StepCode::STORE_END: _context::store_known_plain(at[s->arg], r[0]); [[fallthrough]];
            case StepCode::END: *v = r[0]; return c.expressions;
            case StepCode::LOAD_END: *v = *at[s->arg]; return c.expressions;
            // No step has any other op. The bytes above the ops are a case
            // of their own, so that the dispatch's table covers the whole
            // range of an op and needs no bounds test (an unreachable
            // default alone left one in some copies).
            case StepCode::LAST_OP + 1 ... 255: goto declined;
            default: __builtin_unreachable();
        }
    }
chosen:
    if (c.held) [[unlikely]]
        undo_held(c, s, at);
    *chose = true;
    return s->read;
declined:
    if (c.held) [[unlikely]]
        undo_held(c, s, at);
    *chose = false;
    return s->read;
}

}  // namespace zuv::interpreter::compiled
