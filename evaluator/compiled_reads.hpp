// What compiled code reads in line, shared by the expression runners
// (compiled_run.cpp) and a loop's steps' code (code_build.cpp, code_ops.cpp):
// the kinds of value a word gives as it stands, and the small reads and
// stores the steps make themselves. The larger reads are the runners' own,
// called out of line from the steps.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "evaluator/compiled_internal.hpp"
#include "evaluator/interpreter_internal.hpp"
#include "evaluator/natives_control_internal.hpp"
#include "evaluator/natives_eval.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/series.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/memory.hpp"
#include "runtime/symbols.hpp"

namespace zuv::interpreter::compiled {

// A value the walker places as it is when a word gives it.
ZUV_IN_LINE bool placed_q(uint32_t type) {
    switch (type) {
        case TYPE_UNSET: case TYPE_NATIVE: case TYPE_ACTION: case TYPE_FUNCTION: case TYPE_ROUTINE: case TYPE_OP:
            return false;
        default: return true;
    }
}

// A value a word's slot may hold where the steps' code stores into it:
// one no check can have found there (no callable, no operator).
ZUV_IN_LINE bool stored_q(uint32_t type) { return placed_q(type) || type == TYPE_UNSET; }

// The same value: type and payload (the header's flags aside), compared as
// two 64-bit words.
ZUV_IN_LINE bool same_q(const Cell& a, const Cell& b) {
    static_assert(std::endian::native == std::endian::little && TYPE_MASK == 0xFF);
    uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, &a.header, 8);
    std::memcpy(&b0, &b.header, 8);
    std::memcpy(&a1, &a.w2, 8);
    std::memcpy(&b1, &b.w2, 8);
    return (((a0 ^ b0) & 0xFFFFFFFF000000FFull) | (a1 ^ b1)) == 0;
}

// A word of the running function (its call's cells).
ZUV_IN_LINE bool local_q(const Cell& w) {
    return w.w1 == detail::locals.context && uint32_t(w.w3) < detail::locals.count;
}

// The index among its literal blocks of the branch if, unless or either
// (kind) chooses for condition, by the natives' own rule; -1 for none.
ZUV_IN_LINE int32_t branch_index(Kind kind, const Cell* condition) {
    using namespace natives::control;
    uint32_t type = type_of(condition);
    if (type != TYPE_UNSET) [[likely]] {  // the rule itself, where it cannot raise
        bool truth = type != TYPE_NONE && (type != TYPE_LOGIC || condition->w1 != 0);
        return kind == K_EITHER ? (truth ? 0 : 1) : truth == (kind == K_IF) ? 0 : -1;
    }
    return kind == K_EITHER ? either_branch(condition) : if_branch(kind == K_IF, condition);
}

// The position in the block that an integer element names, counted from
// its buffer's head, as the walk's pick finds it: -1 when it lies outside
// the block.
ZUV_IN_LINE int32_t pick_position(const Cell& block, const SeriesBuffer* b, const Cell* by) {
    int32_t index = int32_t(by->w2);
    int64_t p = index == 0 ? -1 : int64_t(int32_t(block.w1)) + index + (index > 0 ? -1 : 0);
    return p < 0 || p >= (memory::used_bytes(b) >> 4) ? -1 : int32_t(p);
}

// Stores value into the cell of series that by (an integer) names, as poke
// and a set-path store it where that can neither fail nor run code: a block,
// the position in range, the block neither watched nor holding compiled
// code. False, nothing stored, where the general store must make it (and
// raise its error).
ZUV_IN_LINE bool store_in_block(const Cell& series, const Cell* by, const Cell& value) {
    if (type_of(&series) != TYPE_BLOCK || type_of(by) != TYPE_INTEGER) return false;
    SeriesBuffer* b = memory::buffer_of(series.w2);
    int32_t p = pick_position(series, b, by);
    if (p < 0 || (b->flags & (SERIES_OWNED | SERIES_CODE))) return false;
    memory::cells_for_write(b)[p] = value;
    return true;
}

// Appends value at the tail of series (left at its head), as append's
// action appends one value where that can neither fail nor run code: into a
// block neither watched nor code whose buffer has room for it, and not
// spliced (a block-like value goes in whole only with /only), or a string's
// text or a character into a string with room for it. False, nothing
// stored, where the action must append it.
ZUV_IN_LINE bool append_in_room(Cell* series, const Cell& value, bool only) {
    uint32_t type = type_of(series);
    if (type == TYPE_BLOCK) [[likely]] {
        if (!only && series::any_block_q(type_of(&value))) return false;
        SeriesBuffer* t = memory::buffer_of(series->w2);
        if ((t->flags & (SERIES_OWNED | SERIES_CODE)) || int64_t(t->tail) + int64_t(sizeof(Cell)) > t->size)
            return false;
        memory::changing(t);
        *reinterpret_cast<Cell*>(memory::tail_of(t)) = value;
        t->tail += int32_t(sizeof(Cell));
    } else if (type != TYPE_STRING || !string::append_in_room(*series, value)) {
        return false;
    }
    series->w1 = 0;
    return true;
}

// block_made_of's copy of a series (CELLS: of a block or paren) into v.
template <bool QUICK, bool CELLS>
ZUV_IN_LINE bool copy_made_of(const Cell& source, uint32_t type, Cell* v) {
    int32_t total = memory::length_of(memory::buffer_of(source.w2));
    int32_t start = std::clamp(int32_t(source.w1), 0, total);
    Node node;
    if constexpr (!QUICK)
        node = cell::copy_part(source.w2, start, total - start);
    else if constexpr (CELLS)
        node = cell::copy_cells_quick(source.w2, start, total - start);
    else
        node = cell::copy_units_quick(source.w2, start, total - start);
    if (QUICK && !node) return false;
    cell::begin(v)->w2 = node;
    if (!CELLS && type == TYPE_VECTOR) v->w3 = source.w3;  // the element type
    v->header = (source.header & FLAG_NEW_LINE) | type;
    return true;
}

// The series make block! n, make string! n or copy s makes from its
// arguments a (n of them: block! or a text type and an integer, or a block,
// paren or other series whose copy is the plain one of its units from the
// position on: a string, a binary, a vector) into v: false, nothing made,
// where they are not those it makes so (a size past a few thousand).
// QUICK: made only where its allocation takes the short way, which never
// collects; else it may collect.
template <bool QUICK>
ZUV_IN_LINE bool block_made_of(const Cell* a, int32_t n, Cell* v) {
    Node node;
    if (n == 2) {
        // make of a block or of a text type (string's own make) with its room
        constexpr int64_t MOST = 4096;
        if (type_of(a) != TYPE_DATATYPE || type_of(a + 1) != TYPE_INTEGER) return false;
        const uint32_t made_type = uint32_t(a[0].w1);
        int64_t size = integer::get_value(a + 1);
        if (size > MOST) return false;
        if (made_type == TYPE_BLOCK) {
            size = std::max<int64_t>(size, 1);
            node = QUICK ? memory::alloc_cells_quick(size) : memory::alloc_cells(size);
        } else if (size >= 0 && get_slot<Act::make>(made_type) == &string::make) {
            node = QUICK ? memory::alloc_series_quick(size == 0 ? 16 : size, 1) : memory::alloc_codepoints(size, 1);
        } else {
            return false;
        }
        if (QUICK && !node) return false;
        cell::begin(v)->w2 = node;
        v->header = made_type;
        return true;
    }
    // copy of a series: its units from its position on
    uint32_t type = type_of(a);
    if (type == TYPE_BLOCK || type == TYPE_PAREN) return copy_made_of<QUICK, true>(a[0], type, v);
    if (get_slot<Act::copy>(type) != &series::copy) return false;
    return copy_made_of<QUICK, false>(a[0], type, v);
}

// The frames the walker pushes for a made block (Expr::makes_block): the
// call's and those of its arguments' reads, and for reduce the one its
// native pushes where the stack has no room to take the values plainly.
ZUV_IN_LINE int32_t made_block_frames(const Expr& x) { return 1 + x.args_frames + (x.reduces_held ? 1 : 0); }

// The most cells of a block held in a word that reduce's made value takes:
// a longer one is reduced by the call.
constexpr int32_t HELD_REDUCED_MOST = 4096;

// reduce of the block a (Expr::reduces_held) into v: a new block of its
// values from its position on where all are plain, as the native takes
// them (natives::take_plain_cells); false, the block made dropped (no one
// saw it), else. QUICK: made only where its allocation takes the short way,
// which never collects; else it may collect (a, read by a pure expression,
// is held where that read it). declines: the site's back-off, so that a
// site whose blocks hold calls does not make and drop a block at each run.
template <bool QUICK>
ZUV_IN_LINE bool held_reduced_of(const Cell& a, Cell* v, Backoff& declines) {
    if (type_of(&a) != TYPE_BLOCK) return false;
    if (declines.fails && declines.resting(0)) [[unlikely]]
        return false;
    const int32_t total = memory::used_bytes(memory::buffer_of(a.w2)) >> 4;
    const int32_t head = std::clamp(int32_t(a.w1), 0, total);
    if (total - head > HELD_REDUCED_MOST) return false;
    const int32_t n = std::max(total - head, 1);
    Node node = QUICK ? memory::alloc_cells_quick(n) : memory::alloc_cells(n);
    if (QUICK && !node) return false;
    Cell made;
    cell::begin(&made)->w2 = node;
    made.header = TYPE_BLOCK;
    if (natives::take_plain_cells(a.w2, head, total, &made) < total) {
        declines.failed(0, false);
        return false;
    }
    if (declines.fails) declines.passed();
    *v = made;
    return true;
}

// A block of the n values at a (reduce's of values read already) into v,
// made where its allocation takes the short way, which never collects:
// false, nothing made, else.
ZUV_IN_LINE bool block_of_values(const Cell* a, int32_t n, Cell* v) {
    Node node = memory::alloc_cells_quick(std::max(n, 1));
    if (!node) return false;
    SeriesBuffer* b = memory::buffer_of(node);
    Cell* cells = reinterpret_cast<Cell*>(memory::tail_of(b));
    for (int32_t k = 0; k < n; k++) {
        cells[k] = a[k];
        cell::clear_new_line_flag(cells + k);
    }
    b->tail += n * int32_t(sizeof(Cell));
    cell::begin(v)->w2 = node;
    v->header = TYPE_BLOCK;
    return true;
}

// The first of a switch's cases that the plain key matches, as the
// native's search finds it (words by canonical spelling), or the count of
// cases where none does.
ZUV_IN_LINE size_t switch_case(const Expr& e, const Cell& key) {
    const uint32_t t = type_of(&key);
    const int32_t wanted = t == TYPE_INTEGER ? integer::get_value(&key) : symbol::resolve(int32_t(key.w2));
    size_t k = 0, n = e.rare->cases.size();
    while (k < n && (e.rare->cases[k].type != t || e.rare->cases[k].key != wanted)) k++;
    return k;
}

// The runners' reads, out of line for the steps' code: a word's slot
// (slot_of), a path's get-word element's (pick_word_slot), the last field
// of a path of fields (fields_from), a pure expression's value
// (pure_value), a quiet one's with its room found (quiet_value) and a
// function's call read in line (quiet_call_value), a made value's.
const Cell* word_slot(const Cell& w, const WordSlot& cache);
const Cell* path_word_slot(const Expr& e, size_t i);
const Cell* path_fields_slot(const Expr& e, const Cell* o, Node* ctx);
bool read_pure(const Expr& e, Cell* out);
bool read_quiet(const Expr& e, Cell* v);
bool read_quiet_call(const Expr& e, Cell* out, int32_t under, int32_t above);
// A made value (Expr::made: a reduce, compose, copy or make block!) read
// into out by a step, made_value's looks at its word's callable, the word
// after it and the room for its frames made once for the steps' run. Its
// block is made only where the allocation takes the short way, which never
// collects (a collection would move the slots the steps keep): false,
// nothing made, else.
bool read_made(const Expr& e, Cell* out);
// Whether the callable the call e meets now is a function whose calls
// read_quiet_call reads (its body judged now where it was not since the
// forms last changed).
bool quiet_call_now_q(const Expr& e);

}  // namespace zuv::interpreter::compiled
