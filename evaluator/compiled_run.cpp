// Running compiled blocks: each expression by its kind, with the walker's
// frames and cells, its guards looked at as they run.
//
// Every function here that runs an expression answers the position after
// it, as the walker's eval_expression does. A guard that fails hands the
// expression (or the argument, or the operator) to the walker from its
// source position; its caller goes on in compiled code only when the walker
// stopped where the form expected and the form still stands (not dead),
// else the walker takes the rest of what the caller was doing: the rest of
// a call's arguments, the rest of the operators, the rest of the block.
//
// What no one can see is not done: a pure expression (constants, words and
// parens of them, with operators computed in place) is read without the
// frames and cells the walker would push for it, as nothing in it can fail
// or run code while its guards hold; when one fails, the expression runs as
// any other, from its start.
#include <bit>
#include <cassert>
#include <cstring>

#include "evaluator/code.hpp"
#include "evaluator/code_ops.hpp"
#include "evaluator/compiled_internal.hpp"
#include "evaluator/compiled_reads.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/interpreter_internal.hpp"
#include "evaluator/natives_control_internal.hpp"
#include "evaluator/natives_eval.hpp"
#include "evaluator/rt_support.hpp"
#include "evaluator/stack.hpp"
#include "runtime/collector.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/function.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/map.hpp"
#include "runtime/datatypes/native.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/pair.hpp"
#include "runtime/datatypes/series.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/unset.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/fire.hpp"
#include "runtime/process.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace zuv::interpreter::compiled {

// What the expressions of a run read: its form, its block value (kept alive
// by the caller) and the end the walker bounds its steps by.
struct Run {
    Form* form;
    const Cell* code;
    int32_t end;
};

using namespace interpreter::detail;

namespace {

// ---- values ----

ZUV_IN_LINE bool callable_q(uint32_t type) {
    return type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_FUNCTION || type == TYPE_ROUTINE;
}

ZUV_IN_LINE void place(const Cell* value, bool sub) {
    if (sub) stack::push(value);
    else stack::set_last(value);
}

// ---- word slots ----

// The slot of a word as value_slot finds it, kept in the cache when its
// context's values lie off the stack; a self word's, the context's own
// value, is kept too (never a plain store: no set-word is bound so). What
// was seen of the slot kept before goes with it.
[[gnu::noinline]] const Cell* find_slot(const Cell& w, const WordSlot& cache) {
    auto& kept = const_cast<WordSlot&>(cache);
    kept.named_at = ~uint64_t(0);
#ifndef __OPTIMIZE__
    kept.meaning_era = ~uint64_t(0);
#endif
    Node ctx = cache.bound ? *cache.bound : Node(w.w1);  // a shared form's word: the running copy's
    if (int32_t(w.w3) < 0) {
        if (int32_t(w.w2) != sym::self) return nullptr;
        memory::keep_slots(ctx);
        kept.slot = _context::own_value(ctx);
        kept.at = memory::relocations;
        kept.plain = false;
        kept.owner = nullptr;
        return kept.slot;
    }
    const Cell* c = _context::cell_of(ctx);
    const Cell* slot = _context::value_slot(ctx, int32_t(w.w3));
    if (slot && !_context::on_stack_q(c)) {
        memory::keep_slots(c->w2);
        kept.slot = slot;
        kept.at = memory::relocations;
        kept.plain = _context::kind_of(c) != _context::KIND_OBJECT;
        kept.owner = kept.plain ? nullptr : _context::own_value(ctx);
    }
    return slot;
}

// The slot a compiled word (bound) reads, or null: kept, a word of the
// running function (its call's cells), or looked up.
ZUV_IN_LINE const Cell* slot_of(const Cell& w, const WordSlot& cache) {
    if (cache.local) {
        if (local_q(w)) [[likely]]
            return locals.base + w.w3;
    } else if (cache.at == memory::relocations) [[likely]] {
        audit_meaning(cache);
        return cache.slot;
    } else if (local_q(w)) {
        return locals.base + w.w3;
    }
    return find_slot(w, cache);
}

// True where s, the slot slot_of answered for a word, is the one cache
// keeps: the era covers it (a local's, or a word's of a context on the
// stack, is not covered).
ZUV_IN_LINE bool era_kept_q(const WordSlot& cache, const Cell* s) {
    return !cache.local && cache.at == memory::relocations && s == cache.slot;
}

// Checked builds look, where a reader trusts the era, at what the guards it
// skips would find, and abort where they disagree.
#ifndef __OPTIMIZE__
[[noreturn, gnu::noinline]] void era_broken() {
    std::fprintf(stderr, "*** a guard kept while the era stood no longer holds\n");
    std::abort();
}
#define ZUV_AUDIT_ERA(holds) ((holds) ? void() : era_broken())
#else
#define ZUV_AUDIT_ERA(holds) void()
#endif

// True while the bound word w holds meaning, the callable or op its code
// was compiled for: one compare of the era where it stands where the word's
// kept slot was last seen to hold it (a store of another callable there
// moves the era).
ZUV_IN_LINE bool names_q(const Cell& w, const WordSlot& cache, const Cell& meaning) {
    if (cache.named_at == era) [[likely]] {
        ZUV_AUDIT_ERA(same_q(*slot_of(w, cache), meaning));
        return true;
    }
    const Cell* s = slot_of(w, cache);
    if (!s || !same_q(*s, meaning)) return false;
    if (era_kept_q(cache, s)) cache.named_at = era;
    return true;
}

// The store of v in an object's field slot kept by cache (current) as
// word::set makes it (w's word marked changed), when the object has no
// change handler to run; false, nothing done, else. The own value (and the
// marks cell after it) is the cache's: no chain of look-ups between the
// value computed and its store.
ZUV_IN_LINE bool store_field(const Cell& w, const WordSlot& cache, const Cell& v) {
    const Cell* object = cache.owner;
    if (!object) return false;  // a context's own value: word::set says what happens
    if (_context::on_change && type_of(object) == TYPE_OBJECT && object->w3 != 0) return false;
    _context::mark_changed(const_cast<Cell*>(object) + 1, int32_t(w.w3));
    _context::store(cache.slot, v);
    return true;
}

// Stores v through the set-word as word::set does, when that runs no code (a
// word of the running function, of a context off the stack, of an object
// without a change handler); false, nothing done, else.
ZUV_IN_LINE bool store_plain(const Cell& w, const WordSlot& cache, const Cell& v) {
    if (cache.local && local_q(w)) [[likely]] {
        locals.base[w.w3] = v;
        return true;
    }
    if (cache.at == memory::relocations) [[likely]] {
        if (!cache.plain) return store_field(w, cache, v);
        _context::store(cache.slot, v);
        return true;
    }
    if (local_q(w)) {
        locals.base[w.w3] = v;
        return true;
    }
    if (!find_slot(w, cache) || cache.at != memory::relocations) return false;
    if (!cache.plain) return store_field(w, cache, v);
    _context::store(cache.slot, v);
    return true;
}

// ---- the walker ----

// The walker evaluates the expression, from its first cell.
[[gnu::noinline]] int32_t walk(const Run& r, const Expr& e, bool sub) {
    ZUV_NOTE_WALKED(r.code, e.start, e.kind == K_WALK ? "an expression left to the walker" : "a word's guard");
    return eval_expression(r.code, e.start, r.end, e.prefix, sub, false);
}

// The walker takes the rest of the block from position (after a reset of
// the frame, as between two expressions).
void walk_rest(const Cell* code, int32_t end, int32_t position) {
    ZUV_NOTE_WALKED(code, position, nullptr);
    for (;;) {
        current_position->w1 = uint32_t(position);
        position = eval_expression(code, position, end, false, false, false);
        if (stack::pending()) return;
        if (position >= limit_of(code->w2, end)) return;
        stack::reset();
    }
}

inline int32_t run_expr(const Run& r, const Expr& e, bool sub) { return e.run(r, e, sub); }

// The expression whose in-line read has just declined, noted where the read
// declined for the runner that takes it over: a second read in the same run
// would decline on the same values, so that runner goes straight to the
// general run. Only a hint: a note no runner takes costs one skipped read,
// never a wrong value, and a block's run drops it after each expression.
const Expr* declined_read = nullptr;

// True, the note taken, where e's read declined above this runner.
ZUV_IN_LINE bool read_declined_q(const Expr& e) {
    if (declined_read != &e) [[likely]]
        return false;
    declined_read = nullptr;
    return true;
}

// ---- callees ----

// The callee of a call's word as last met, or as it is now when another
// callable of the same shape took its place; null when the walker must make
// the call.
[[gnu::noinline]] const Callee* new_site_callee(Site& site, const Shape& shape, const Cell& fn);
ZUV_IN_LINE bool site_holds_q(const Site& site, const Cell& fn) {
    return same_q(fn, site.fn) && site.cycles == collector::series_cycles && site.forgotten == callees_forgotten;
}
ZUV_IN_LINE const Callee* site_callee(Site& site, const Shape& shape, const Cell& fn) {
    if (site_holds_q(site, fn)) [[likely]]
        return site.callee;
    return new_site_callee(site, shape, fn);
}
// site_callee's look-up, where the site's callable is another by now or its
// decoding may have gone.
const Callee* new_site_callee(Site& site, const Shape& shape, const Cell& fn) {
    const Callee* c = callee_of(fn);
    if (!c || !(c->shape == shape)) return nullptr;
    site.fn = fn;
    site.callee = c;
    site.cycles = collector::series_cycles;
    site.forgotten = callees_forgotten;
    site.era = ~uint64_t(0);
    return c;
}

// The callable of the call e's word into fn and its decoding as
// site_callee finds it; null where the walker must make the call (no
// callable, no decoding of the call's shape). While the era stands where
// the site last found them in the word's kept slot, the word's slot holds
// that callable: nothing is looked at but the era.
ZUV_IN_LINE const Callee* word_callee(const Expr& e, Cell* fn) {
    if (e.site.era == era && e.site.slot == e.slot.slot) [[likely]] {
        *fn = *e.site.slot;
        ZUV_AUDIT_ERA(slot_of(e.cell, e.slot) == e.slot.slot && site_holds_q(e.site, *fn));
        return e.site.callee;
    }
    const Cell* s = slot_of(e.cell, e.slot);
    if (!s || !callable_q(type_of(s))) return nullptr;
    *fn = *s;
    const Callee* c = site_callee(e.site, e.shape, *fn);
    if (c && era_kept_q(e.slot, s)) {
        e.site.era = era;
        e.site.slot = s;
    }
    return c;
}

// The decoding of an operator's function (the one compiled, op.fn): while
// the era stands where it was last found, nothing is compared.
ZUV_IN_LINE const Callee* op_callee(const Op& op) {
    if (op.site.era == era) [[likely]] {
        ZUV_AUDIT_ERA(site_holds_q(op.site, op.fn));
        return op.site.callee;
    }
    const Callee* c = site_callee(op.site, OPERATOR_SHAPE, op.fn);
    if (c) op.site.era = era;
    return c;
}

// Pushes the cells [from, to) of a function's decoding (its refinements'
// and locals' cells): one copy where they fit, else one push at a time, so
// that an overflow comes at the push where the walker meets it.
ZUV_IN_LINE void push_rest(const Callee* c, size_t from, size_t to) {
    int32_t n = int32_t(to - from);
    if (n <= 0) return;
    if (stack::room_q(0, n)) [[likely]] {
        std::memcpy(static_cast<void*>(stack::top), c->rest_cells.data() + from, size_t(n) * sizeof(Cell));
        stack::top += n;
        return;
    }
    for (size_t k = from; k < to; k++) stack::push(&c->rest_cells[k]);
}

// Every refinement word of a call that names none.
struct NoRefinements {
    int32_t words[natives::MAX_REFINEMENTS];
    NoRefinements() {
        for (int32_t& w : words) w = -1;
    }
};
const NoRefinements no_refinements;
const int32_t* const NO_REFINEMENTS = no_refinements.words;

// ---- object fields ----

// What the word elements of a path kept is forgotten when a buffer has
// moved (a collection may also have freed a kept context and given its node
// to another); the shapes stay, and the indices in the elements.
[[gnu::noinline]] void forget_fields(const Expr& e) {
    e.fields.resize(e.items.size());
    for (Field& f : e.fields) f = Field{.shape = f.shape};
    e.fields_at = memory::relocations;
}

// The two objects the paths' field elements last met by their shapes, not
// the ones the elements kept (the running method's object, most often, which
// each of the method's paths meets in turn, or the two objects a loop over
// pairs reads in turn, b/x - c/x): their contexts' cells and values, good
// while no kept buffer has moved. The first read of a call finds them, the
// others compare a node or two.
struct ShapedObject {
    Node ctx = 0;
    const Cell* context = nullptr;
    const Cell* values = nullptr;
    int32_t length = 0;
    uint64_t at = ~uint64_t(0);
};
ShapedObject shaped[2];

[[gnu::noinline]] const Cell* shaped_field(const Expr& e, Node ctx, size_t i) {
    const Cell* c = _context::cell_of(ctx);
    uint32_t shape = e.fields[i].shape;
    if (c->w3 != shape || shape == 0 || c->w2 == 0) return nullptr;
    // The values' buffer is marked so that its growth moves the relocation
    // count, as a kept field's is.
    SeriesBuffer* values = memory::buffer_of(c->w2);
    values->flags |= SERIES_SLOTS_KEPT;
    // The object met before stays the second; one met again after a move
    // takes the first place anew.
    if (shaped[0].ctx != ctx) shaped[1] = shaped[0];
    shaped[0] = {ctx, c, memory::internal_cells(values), memory::length_of(values), memory::relocations};
    int32_t index = int32_t(e.items[i].w3);
    return index < shaped[0].length ? shaped[0].values + index : nullptr;
}

// The value slot of field i in the object context ctx where the element
// kept it: the context last met, or one of the shape last met (copies of
// one prototype, objects of the same words in the same order), at the
// index kept; else null. The keep must be current (fields_at).
ZUV_IN_LINE const Cell* kept_field(const Expr& e, Node ctx, size_t i) {
    const Field& f = e.fields[i];
    if (f.ctx == ctx) [[likely]]
        return f.value;
    const ShapedObject* o = &shaped[0];
    if (o->ctx != ctx && (++o)->ctx != ctx) return shaped_field(e, ctx, i);
    if (o->at != memory::relocations) return shaped_field(e, ctx, i);
    if (o->context->w3 != f.shape || f.shape == 0) return nullptr;
    int32_t index = int32_t(e.items[i].w3);
    return index < o->length ? o->values + index : nullptr;
}

// The value slot of field i in the object ctx, or null, found by its word
// (at the index kept first) and kept for the next run, unless the element
// keeps another object already: then ctx lends its shape to the element
// (objects made alike, not from one prototype, meet it in turn).
[[gnu::noinline]] const Cell* find_field(const Expr& e, Node ctx, size_t i) {
    if (e.fields_at != memory::relocations) forget_fields(e);
    if (const Cell* slot = kept_field(e, ctx, i)) return slot;
    Field& f = e.fields[i];
    Cell& item = e.items[i];
    const Cell* c = _context::cell_of(ctx);
    int32_t index = int32_t(item.w3);
    SeriesBuffer* words = memory::buffer_of(hash::table_of(c->w1)->block);
    if (index < 0 || index >= memory::length_of(words) || memory::internal_cells(words)[index].w2 != item.w2) {
        index = _context::find_word_hinted(ctx, item, index);
        if (index < 0) return nullptr;
        item.w3 = uint32_t(index);
    }
    const Cell* slot = _context::value_slot(ctx, index);
    if (!slot || _context::on_stack_q(c)) return slot;
    f.shape = _context::shape_of(c);
    if (f.ctx == 0) {
        // The values' buffer is marked so that its growth (the object
        // gaining a word) moves the relocation count.
        memory::keep_slots(c->w2);
        f.ctx = ctx;
        f.context = _context::cell_of(ctx);
        f.value = slot;
        f.index = index;
    }
    return slot;
}

// The value slot of the path's word element i in the object ctx, or null.
ZUV_IN_LINE const Cell* field_slot(const Expr& e, Node ctx, size_t i) {
    if (e.fields_at == memory::relocations) [[likely]] {
        if (const Cell* slot = kept_field(e, ctx, i)) return slot;
    }
    return find_field(e, ctx, i);
}

// The slot of the last field of a path of fields (field_path) where every
// element's keep finds it, its object's context in ctx; else null.
ZUV_IN_LINE const Cell* kept_path_slot(const Expr& e, Node* ctx) {
    const Cell* s = slot_of(e.items[0], e.slot);
    if (!s || e.fields_at != memory::relocations) return nullptr;
    const Cell* slot;
    size_t i = 1, n = e.fields.size();  // two or more, as the elements
    do {
        if (type_of(s) != TYPE_OBJECT) return nullptr;
        *ctx = s->w1;
        s = slot = kept_field(e, *ctx, i);
        if (!slot) return nullptr;
    } while (++i < n);
    return slot;
}

// The value of a path of fields read where its fields are kept, as a word
// is read: false where path_value must walk it.
ZUV_IN_LINE bool kept_path_value(const Expr& e, Cell* out) {
    Node ctx;
    const Cell* s = kept_path_slot(e, &ctx);
    if (!s || !placed_q(type_of(s))) return false;
    *out = *s;
    return true;
}

// Stores value in the object field a set-path of words names (o/x:, or
// o/p/x: through objects held in fields), when that is a plain write (no
// change handler runs): the field's word marked changed, as word::set marks
// it; false where the walker's path walk must store it. Where each
// element's field is kept, the store is made in line. GROW: a store that
// may allocate (nothing read before is held in C++ alone), which gives a
// map a pair for a plain key it lacks as the walk's set does.
template <bool GROW = false>
bool store_found(const Expr& e, const Cell& value);
bool store_picked(const Expr& e, const Cell& value);
template <bool GROW = false>
ZUV_IN_LINE bool store_field(const Expr& e, const Cell& value) {
    // A field of the path's own object alone: stored as its word would be.
    if (e.items.size() == 1) return store_plain(e.items[0], e.slot, value);
    if (e.pick && store_picked(e, value)) [[likely]]
        return true;
    Node ctx = 0;
    const Cell* slot = e.field_path ? kept_path_slot(e, &ctx) : nullptr;
    if (!slot) [[unlikely]]
        return store_found<GROW>(e, value);
    const Field& f = e.fields.back();
    bool kept = f.ctx == ctx;
    const Cell* owner = kept ? f.context + 1 : _context::own_value(ctx);
    if (_context::on_change && type_of(owner) == TYPE_OBJECT && owner->w3 != 0) return false;
    _context::mark_changed(const_cast<Cell*>(owner) + 1, kept ? f.index : int32_t(e.items.back().w3));
    _context::store(slot, value);
    return true;
}

// The slot of the last field of a path of fields from o, its head's value,
// each element's field found as field_slot finds it (and kept), its
// object's context in ctx; null where an element meets no object or the
// object lacks the field.
ZUV_IN_LINE const Cell* fields_from(const Expr& e, const Cell* o, Node* ctx) {
    const Cell* slot = nullptr;
    for (size_t i = 1, n = e.items.size(); i < n; i++) {
        if (type_of(o) != TYPE_OBJECT) return nullptr;
        *ctx = o->w1;
        o = slot = field_slot(e, *ctx, i);
        if (!slot) return nullptr;
    }
    return slot;
}

// ---- pure expressions ----

// The word after an expression took no part in it when compiled; now
// naming an operator, it takes the expression's value.
// While the era stands where the kept slot of that word was last seen to
// hold no op, it still holds none.
ZUV_IN_LINE bool operator_after_q(const Expr& e) {
    if (e.after_slot.named_at == era) [[likely]] {
        ZUV_AUDIT_ERA(type_of(slot_of(e.after, e.after_slot)) != TYPE_OP);
        return false;
    }
    const Cell* s = slot_of(e.after, e.after_slot);
    if (s && type_of(s) == TYPE_OP) return true;
    if (era_kept_q(e.after_slot, s)) e.after_slot.named_at = era;
    return false;
}

// The same, for an expression compiled with a bound word after it: a set
// value read in place is the value alone only while that word is no
// operator; one now takes the value as its left operand, before the store.
ZUV_IN_LINE bool operator_now_after_q(const Expr& e) { return e.check_after && operator_after_q(e); }

bool pure_nested(const Expr& e, Cell* out);
bool path_value(const Expr& e, Cell* out);
ZUV_IN_LINE bool path_prefix_value(const Expr& e, size_t n, Cell* out);

// A constant or a word, where it stands (a word's slot, read, not copied);
// null when it is not plain. A pure constant is never unset (the form
// leaves an unset cell to the general run).
ZUV_IN_LINE const Cell* leaf_of(const Expr& e) {
    if (e.kind == K_CONST) return &e.cell;
    const Cell* s = slot_of(e.cell, e.slot);
    return s && placed_q(type_of(s)) ? s : nullptr;
}

// The value of a flat expression into out: a word or constant with
// operators on words and constants. Its operands are leaves, so it has a loop
// of its own rather than apply_operators (which reads parens through it: the
// inlined helpers must not call one another in a cycle).
ZUV_IN_LINE bool flat_value(const Expr& e, Cell* out) {
    const Cell* first = leaf_of(e);
    if (!first) return false;
    *out = *first;
    for (const Op& op : e.ops) {
        if (!names_q(op.word, op.slot, op.op)) return false;
        const Cell* right = leaf_of(*op.right);
        if (!right || !op.compute(out, right)) return false;
    }
    return true;
}

// A flat expression's value: where it stands when it is a leaf alone (a
// constant's cell, a word's slot, read, not copied), else computed into
// scratch; null when it is not plain.
ZUV_IN_LINE const Cell* flat_operand(const Expr& e, Cell* scratch) {
    if (e.ops.empty()) return leaf_of(e);
    return flat_value(e, scratch) ? scratch : nullptr;
}

// The value slot of the path's get-word element i (b/:i), or null when it is
// not bound: a word of the running function reads the call's cells, any
// other keeps the slot it found (in the element's Field), as a field element
// keeps its own.
[[gnu::noinline]] const Cell* find_pick_word_slot(const Expr& e, size_t i) {
    const Cell& item = e.items[i];
    if (!item.w1 || int32_t(item.w3) < 0) return nullptr;
    const Cell* slot = _context::value_slot(item.w1, int32_t(item.w3));
    const Cell* c = _context::cell_of(item.w1);
    if (slot && !_context::on_stack_q(c)) {
        memory::keep_slots(c->w2);
        if (e.fields_at != memory::relocations) forget_fields(e);
        e.fields[i].value = slot;
    }
    return slot;
}
ZUV_IN_LINE const Cell* pick_word_slot(const Expr& e, size_t i) {
    const Cell& item = e.items[i];
    if (local_q(item)) return locals.base + item.w3;
    if (e.fields_at == memory::relocations) [[likely]] {
        if (const Cell* slot = e.fields[i].value) return slot;
    }
    return find_pick_word_slot(e, i);
}

// An indexed read (Expr::pick) of a block by an integer into out, as the
// path's walk or pick's action gives it (none outside the block), or pick's
// of a text (a character); false where pure_nested must read it (another
// series or index, a callable the walk would call, an unset element, a
// guard that failed).
ZUV_IN_LINE bool pick_value(const Expr& e, Cell* out) {
    Cell index;
    const Cell* by;
    if (e.kind == K_PATH) {
        const Cell* series = slot_of(e.items[0], e.slot);
        if (!series || type_of(series) != TYPE_BLOCK) return false;
        const Cell& item = e.items[1];
        by = type_of(&item) == TYPE_INTEGER ? &item : pick_word_slot(e, 1);
        if (!by || type_of(by) != TYPE_INTEGER) return false;
        in_place::pick_cell(series, int32_t(by->w2), out);
        return !callable_q(type_of(out)) && type_of(out) != TYPE_UNSET;
    }
    // pick of flat arguments, its word still holding pick
    if (!names_q(e.cell, e.slot, e.callable)) return false;
    const Expr& a = *e.args[0];
    const Expr& b = *e.args[1];
    // The word after a that starts b is not looked at: b's read fails
    // where it became an operator.
    // The block is read where it stands; the index, often computed
    // (pick row x + 1), into a cell of its own.
    Cell series;
    const Cell* from = flat_operand(a, &series);
    if (!from || (!(e.after_read & 1) && operator_now_after_q(a))) return false;
    if (!flat_value(b, &index) || operator_now_after_q(b)) return false;
    if (type_of(&index) != TYPE_INTEGER) return false;
    if (type_of(from) == TYPE_BLOCK || type_of(from) == TYPE_PAREN) [[likely]] {
        in_place::pick_cell(from, int32_t(index.w2), out);
        return type_of(out) != TYPE_UNSET;
    }
    return type_of(from) == TYPE_STRING && in_place::pick_char(from, int32_t(index.w2), out);
}

// An operator's right operand (a pure expression with no operator after
// it), where it stands: a constant's cell, a word's slot (read, not
// copied), else the value put in scratch; null when it is not plain.
ZUV_IN_LINE const Cell* operand_of(const Expr& e, Cell* scratch) {
    if (e.kind == K_CONST || e.kind == K_WORD) return leaf_of(e);
    if (e.flat_paren) return flat_value(*e.args[0], scratch) ? scratch : nullptr;
    if (e.pick && pick_value(e, scratch)) return scratch;
    if (e.field_path && e.ops.empty() && kept_path_value(e, scratch)) return scratch;
    return pure_nested(e, scratch) ? scratch : nullptr;
}

// Room for the frames the walker would push for the pure expression e, with
// `under` frames of its caller's below them: a pure read is made only where
// they fit, so that the stack overflows at the same depth in both tiers.
ZUV_IN_LINE bool room_for_pure(const Expr& e, int32_t under, int32_t above = 0) {
    return stack::room_q(under + e.frames, above + 2 + 2 * e.frames) && stack_room_q();
}

// Room for the frames a library function's body would push, where its call
// is computed in place instead (none needed for a native or action).
ZUV_IN_LINE bool room_for_body(in_place::Kind k, int32_t under) {
    int32_t frames = in_place::body_frames(k);
    return frames == 0 || stack::room_q(under + frames, 2 + 2 * frames);
}

// The operators of a pure expression applied in place to its value in out,
// each while its word holds the op compiled and both operands are plain.
ZUV_IN_LINE bool apply_operators(const Expr& e, Cell* out) {
    for (const Op& op : e.ops) {
        if (!names_q(op.word, op.slot, op.op)) return false;
        Cell scratch;
        const Cell* right = operand_of(*op.right, &scratch);
        if (!right || !op.compute(out, right)) return false;
    }
    return true;
}

// A call's argument computed in place: a leaf where it stands, or a pure
// expression's value put in scratch; null when it is not plain.
ZUV_IN_LINE bool pure_value(const Expr& e, Cell* out);
template <bool leaves>
ZUV_IN_LINE const Cell* argument_value(const Expr& a, Cell* scratch) {
    if constexpr (leaves) {
        return leaf_of(a);
    } else {
        // An indexed read with no operator after it (none? b/1), read as
        // such with no look at the other kinds of pure expression.
        if (a.pick && a.ops.empty() && pick_value(a, scratch)) return scratch;
        return pure_value(a, scratch) ? scratch : nullptr;
    }
}

// The value of a call computed in place into out: its word still holds the
// callable compiled, no word after an argument has become an operator that
// would take it, and the arguments are plain. leaves: its arguments are
// constants and words alone (Expr::leaf_call), read where they stand.
template <bool leaves>
ZUV_IN_LINE bool call_value(const Expr& e, Cell* out) {
    if (!names_q(e.cell, e.slot, e.callable)) return false;
    const Expr& a = *e.args[0];
    const Cell* first = argument_value<leaves>(a, out);
    if (!first || operator_now_after_q(a)) return false;
    if constexpr (leaves) *out = *first;
    if (e.args.size() == 1) return e.arg_types.has(type_of(out)) && e.compute(out, &e.operand);
    const Expr& b = *e.args[1];
    Cell scratch;
    const Cell* right = argument_value<leaves>(b, &scratch);
    return right && !operator_now_after_q(b) && e.compute(out, right);
}

// The value of a pure expression into out: false when a guard fails or an
// operand is not plain, and the expression must run as any other. A word,
// a get-word or a constant first is read here, in the caller; anything
// else by pure_nested. A value computed is never unset, nor is a word's
// read here (a get-word of a callable or of nothing runs as any other).
ZUV_IN_LINE bool pure_value(const Expr& e, Cell* out) {
    if (e.flat) return flat_value(e, out);  // the same reads, with a loop of leaves alone
    // The first value, then the operators applied once: one copy of their
    // loop in line, whichever way the first value was read.
    if (e.kind == K_WORD || e.kind == K_GET_WORD) {
        const Cell* s = slot_of(e.cell, e.slot);
        if (!s || !placed_q(type_of(s))) return false;
        *out = *s;
    } else if (e.kind == K_CONST) {
        *out = e.cell;
    } else if (e.flat_paren) {
        if (!flat_value(*e.args[0], out)) return false;
    } else if (!(e.field_path && kept_path_value(e, out)) && !(e.pick && pick_value(e, out))) {
        if (!e.leaf_call) return pure_nested(e, out);
        if (!call_value<true>(e, out) || type_of(out) == TYPE_UNSET) return false;
    }
    return apply_operators(e, out);
}

// pure_value out of line, for the expressions that are not flat.
[[gnu::noinline]] bool pure_value_apart(const Expr& e, Cell* out) { return pure_value(e, out); }
// pure_value, where lean with only a flat expression's reads in line. The
// reads of the other kinds (paths, picks, calls, operands in parens) hold
// many values at once: in line in the C++ frames of calls and of the levels
// of a body's run, which stay on the stack through each level of a
// recursion, they made each of those frames ~100 bytes larger.
template <bool lean>
ZUV_IN_LINE bool pure_read(const Expr& e, Cell* out) {
    if constexpr (lean) {
        if (e.flat) return flat_value(e, out);
        // A call of leaves with nothing after it holds as few values as a
        // flat expression (lesser? n 2).
        if (e.leaf_call && e.ops.empty()) return call_value<true>(e, out) && type_of(out) != TYPE_UNSET;
        // The kinds pure_value hands to pure_nested at once, without its
        // look at the others.
        if ((e.kind == K_CALL && !e.leaf_call && !e.pick) || e.kind == K_ANY || e.kind == K_ALL)
            return pure_nested(e, out);
        return pure_value_apart(e, out);
    } else {
        return pure_value(e, out);
    }
}

// The value of an any or all whose expressions are pure, as the native
// gives it: the first value that is not false or none, or none (any); none
// at the first that is, or the last value (all). False when a guard fails.
// Read in line by pure_nested, its one caller: the items' reads are calls
// of their own already, and a second call per any or all costs its entry.
ZUV_IN_LINE bool conditions_value(const Expr& e, Cell* out) {
    // A word after the block that became an operator takes the block as its
    // left operand: the call is made as any other.
    if (!names_q(e.cell, e.slot, e.callable) || (e.ops.empty() && operator_now_after_q(e))) return false;
    bool any = e.kind == K_ANY;
    for (const Expr* x : e.rare->inner) {
        if (!pure_value(*x, out) || operator_now_after_q(*x)) return false;
        if (logic::false_q(out) == any) continue;
        if (!any) none::make_at(out);
        return true;
    }
    if (any || e.rare->inner.empty()) none::make_at(out);
    return true;
}

// The value of a try or catch whose expressions are pure: the last one's,
// as nothing in them can fail or throw. False when a guard fails.
ZUV_IN_LINE bool caught_value(const Expr& e, Cell* out) {
    if (!names_q(e.cell, e.slot, e.callable) || (e.ops.empty() && operator_now_after_q(e))) return false;
    for (const Expr* x : e.rare->inner)
        if (!pure_value(*x, out) || operator_now_after_q(*x)) return false;
    return true;
}

// pure_value for a call, a path or a paren first (pure_nested).
[[gnu::noinline]] bool nested_value(const Expr& e, Cell* out) {
    switch (e.kind) {
        case K_CALL:
            if (!call_value<false>(e, out)) return false;
            break;
        case K_PATH:
            if (!path_prefix_value(e, e.items.size(), out)) return false;
            break;
        case K_ANY: case K_ALL:  // of pure expressions
            if (!conditions_value(e, out)) return false;
            break;
        case K_TRY: case K_CATCH:  // of pure expressions
            if (!caught_value(e, out)) return false;
            break;
        case K_PAREN:  // of one pure expression
            if (!pure_value(*e.args[0], out)) return false;
            break;
        default: return pure_value(e, out);
    }
    return apply_operators(e, out) && type_of(out) != TYPE_UNSET;
}

// A simple_nested call's value (none? b/1, not empty? s): its argument's
// read, then the call's computation on it. Where an indexed read is not a
// block's cell by an integer, the general read takes the argument as any
// pure expression.
[[gnu::noinline]] bool simple_nested_value(const Expr& e, Cell* out) {
    const Expr& a = *e.args[0];
    if (!names_q(e.cell, e.slot, e.callable)) return false;
    if (a.pick) {
        if (!pick_value(a, out)) [[unlikely]]
            return nested_value(e, out);
    } else if (!call_value<true>(a, out) || type_of(out) == TYPE_UNSET) {
        return false;
    }
    return !operator_now_after_q(a) && e.arg_types.has(type_of(out)) && e.compute(out, &e.operand) &&
           type_of(out) != TYPE_UNSET;
}

// pure_value for a call, a path or a paren first: a dispatch with no
// set-up of its own, so that the common tests of one read pay for no more
// than their own.
[[gnu::noinline]] bool pure_nested(const Expr& e, Cell* out) {
    if (e.simple_nested) return simple_nested_value(e, out);
    return nested_value(e, out);
}

int32_t run_pure(const Run& r, const Expr& e, bool sub);
int32_t run_paren_alone(const Run& r, const Expr& e, bool sub);
int32_t run_word(const Run& r, const Expr& e, bool sub);
int32_t run_const(const Run&, const Expr& e, bool sub);
int32_t run_call_alone(const Run& r, const Expr& e, bool sub);
int32_t run_any_all(const Run& r, const Expr& e, bool sub);
void any_all_exprs(const Run& outer, const Expr& e, size_t from);
int32_t run_set_word_whole(const Run& r, const Expr& e, bool sub);
int32_t run_call_in_line(const Run& r, const Expr& e, bool sub);
int32_t run_function_call(const Run& r, const Expr& e, bool sub);
int32_t run_general(const Run& r, const Expr& e, bool sub);
int32_t run_declined(const Run& r, const Expr& e, bool sub);
int32_t run_reduce(const Run& r, const Expr& e, bool sub);
int32_t run_compose(const Run& r, const Expr& e, bool sub);

// ---- function bodies ----

template <bool lean = false>
ZUV_IN_LINE bool quiet_value(const Expr& e, Cell* v, int32_t under = 0, bool roomy = false);

// True where x may be `return value` with a pure value (a call of one pure
// argument), which returned_value reads.
ZUV_IN_LINE bool returns_pure_q(const Expr& x) { return x.kind == K_CALL && x.args.size() == 1 && x.args[0]->pure; }

// True where x is `return value` with a pure value, its word naming return
// now: one compare of the era while the word holds the return it was
// compiled for. A word that comes to name return only later is called as
// any callable is, which returns all the same.
ZUV_IN_LINE bool returns_now_q(const Expr& x) { return x.returns && names_q(x.cell, x.slot, x.callable); }

// The value x returns, where x is `return value` with a pure value and its
// word still names return: read into v, with room for the frames the walker
// pushes for it above `under` frames of its callers. False where the call
// must be made as any other.
template <bool lean = false>
ZUV_IN_LINE bool returned_value(const Expr& x, Cell* v, int32_t under, bool roomy = false) {
    if (!returns_now_q(x)) return false;
    const Expr& a = *x.args[0];
    return (roomy || (stack::room_q(under + 1 + a.frames, 8 + 2 * a.frames) && stack_room_q())) &&
           pure_read<lean>(a, v) && !operator_now_after_q(a);
}

int32_t run_branch_quiet(const Run& r, const Expr& e, bool sub);
// The frames a branch's one expression read in line by a body's run may
// look for, at most, within the room the run found for the body.
constexpr int32_t BRANCH_READ_FRAMES = 4;
// What reading if, unless or either in line came to.
enum class BranchRead { NONE, CHOSEN, READ, RETURNED };
template <bool lean = false>
ZUV_IN_LINE BranchRead read_branch(const Expr& e, int32_t under, Cell* v, Cell* condition, const Cell** branch,
                                   Form** form, bool roomy = false, Node own = 0, bool framed = true,
                                   bool made = true, bool nest = false);
template <bool QUICK = false>
bool made_value(const Expr& e, Cell* v, int32_t under);
BranchRead read_case(const Expr& e, int32_t under, Cell* v, Node own);
int32_t run_caught_quiet(const Run& r, const Expr& e, bool sub);

// An if, unless or either whose pure condition was read and whose branch
// it chose (null: none), with the branch's form as found (null: none yet).
struct Chosen {
    Cell condition;
    const Cell* branch;
    Form* form;
};
template <bool body = false>
[[gnu::noinline]] void run_levels(Form* f, const Cell* code, size_t from, const Chosen* chosen, bool roomy,
                                  const Cell* value = nullptr);

template <bool calls = false, bool lean = false>
ZUV_IN_LINE bool run_held_form(Form* f, const Cell* code, int32_t end, size_t from, size_t until = SIZE_MAX,
                               bool deep = true, const Chosen* head = nullptr);
// The form's expressions run under a hold of the form, in the caller: a
// block's run makes no call of its own for it.
ZUV_IN_LINE void run_form(Form* f, const Cell* code, int32_t end, size_t from = 0, const Chosen* head = nullptr) {
    Busy busy(f);
    run_held_form(f, code, end, from, SIZE_MAX, true, head);
}

// The value of a quiet expression into v (a set-word's or set-path's stored), where its
// guards hold, the stack has room for the frames it skips and the word after
// it is no operator now; false, nothing done, where it must run as any other.
// under: frames its caller would push below it.
// roomy: the room was found for it already.
bool poke_value(const Expr& e, Cell* v);
bool append_value(const Expr& e, Cell* v);
template <bool lean>
ZUV_IN_LINE bool quiet_value(const Expr& e, Cell* v, int32_t under, bool roomy) {
    if (e.pure) {
        if ((roomy || room_for_pure(e, under)) && pure_read<lean>(e, v) && !operator_now_after_q(e)) [[likely]]
            return true;
        declined_read = &e;
        return false;
    }
    if (e.store) {
        // A store that declines run after run (append to a string, a block
        // kept full) backs off, so its calls are not read twice each run.
        if (e.backoff.resting(0)) [[unlikely]]
            return false;
        bool stored =
            (roomy || room_for_pure(e, under)) && (e.store == APPEND ? append_value(e, v) : poke_value(e, v));
        if (stored) [[likely]]
            e.backoff.passed();
        else
            e.backoff.failed(0, false);
        return stored;
    }
    const Expr& x = *e.args[0];
    // A set-path's frames count its walk's cells too (Expr::frames); a
    // set-word's frame holds its value's.
    bool room = roomy || (e.kind == K_SET_PATH ? room_for_pure(e, under) : room_for_pure(x, under + 1));
    if (!room || !pure_read<lean>(x, v) || operator_now_after_q(x)) [[unlikely]] {
        declined_read = &e;  // the value's read, not its store
        return false;
    }
    return e.kind == K_SET_WORD ? store_plain(e.cell, e.slot, *v) : store_field(e, *v);
}

// A set-word storing a made value (Expr::made): `b: make block! 4`.
ZUV_IN_LINE bool made_store_q(const Expr& x) { return x.kind == K_SET_WORD && x.args[0]->made; }

// The expressions of a quiet form read in line into the result slot (the
// frame's cells emptied first): answers the index of the first that must
// run as any other (a guard failed, or no room for the frames it skips), or
// the count of expressions when all were read.
// The room for the frames of them all is looked for once (roomy: found
// already, by a run from the same place).
// head_only: f may hold other expressions too; the quiet ones at its head
// are read so, up to the first other one. Where that one is the last and a
// set-word storing a made value (a spec's `items: make block! 4`), it is
// made and stored as run_set_word stores it, where its block's allocation
// takes the short way, which never collects (the form is not held here).
template <bool head_only = false>
ZUV_IN_LINE size_t run_quiet(const Form* f, bool roomy = false) {
    stack::reset();
    if (!roomy && (!stack::room_q(f->quiet_frames, 2 + 2 * f->quiet_frames) || !stack_room_q())) [[unlikely]]
        return 0;
    // Only the last value read lands in the result slot: no one sees the
    // others (nor, should a guard fail, any but the one before it).
    size_t i = 0, n = f->count;
    Cell v;
    for (; i < n; i++) {
        const Expr& x = *f->top[i];
        if (head_only && !x.quiet) {
            Cell made;
            if (i + 1 == n && made_store_q(x) && made_value<true>(*x.args[0], &made, 1) &&
                store_plain(x.cell, x.slot, made)) {
                v = made;
                i++;
            }
            break;
        }
        if (!quiet_value(x, &v, 0, true)) [[unlikely]]
            break;
    }
    if (i > 0) stack::set_last(&v);
    return i;
}

// Polls a pending interrupt (Ctrl+C, a signal): true when what the poll ran
// left a code pending, and the caller must stop.
ZUV_IN_LINE bool interrupted() {
    if (!runtime::interrupt_pending) [[likely]] return false;
    runtime::poll_interrupt();
    return stack::pending() != 0;
}

// A block's run from expression from of its form (its frame current, its
// position saved), or by the walker from its head where it has none; an
// empty block gives unset. False when a code is pending.
// chosen: the choice of expression from, read already (run_held_form).
ZUV_IN_LINE bool run_rest(Form* f, Cell* code, int32_t head, int32_t end, size_t from,
                          const Chosen* chosen = nullptr) {
    if (head >= end) {
        unset::make_at(stack::arguments);
        return true;
    }
    *current_position = *code;
    if (f && !f->top.empty()) run_form(f, code, end, from, chosen);
    else walk_rest(code, end, head);
    return !stack::pending();
}

// eval_block_here's steps for such a block (a branch, in the current
// frame). A quiet form's expressions are read in line into its result slot:
// nothing in them can fail or run code, so the block's position and hold are
// never seen. One whose guard fails runs on from that expression as any
// other, the values read before it left where the walker leaves them.
// known: the block's form, when the caller found it already.
// position_kept: the caller puts the position back as it was when the branch
// is done, and writes it again before it reads it.
template <bool position_kept = false>
ZUV_IN_LINE void run_branch_steps(const Cell& block, Form* known = nullptr) {
    if (interrupted()) [[unlikely]] return;
    Node node = block.w2;
    int32_t head = std::max(int32_t(block.w1), 0);
    // A form found for the block is the table's, its tail the block's.
    int32_t end = known ? known->tail : tail_of(node);
    Form* f = known ? known : head < end ? find_form(node, head, end) : nullptr;
    size_t from = 0;
    if (f && f->quiet) {
        from = run_quiet(f);
        if (from == f->count) {
            stack::keep();
            return;
        }
    }
    Cell code = block;
    // The native's frame keeps the block alive: the code holding the
    // literal may change while the literal runs.
    stack::run_code_here(node);
    std::conditional_t<position_kept, int, SavedPosition> saved_position{};
    (void)saved_position;
    if (from == 0) stack::reset();
    if (!run_rest(f, &code, head, end, from)) return;
    stack::keep();
}

void run_on(Form* f, const Cell* code, int32_t end, int32_t position);

bool run_level_part(Form* f, const Cell* code, size_t from, size_t until, const Chosen* head = nullptr);

// The block that if, unless or either chose, run in the native's frame its
// caller wrote (the first cell the result), f its form as the caller found
// it: a quiet form as run_branch_steps reads it, one that ends in a choice
// by run_levels, so that the blocks its last if or either chooses run on in
// the same C++ frame, any other by its expressions' run alone (no frame of
// run_levels' on the C++ stack while they run). The caller looked for an
// interrupt just before.
ZUV_IN_LINE void run_chosen_block(const Cell& block, Form* f) {
    if (!f || f->quiet || f->top.empty()) {
        run_branch_steps(block, f);
        return;
    }
    Busy busy(f);
    Cell code = block;
    // The native's frame keeps the block alive: the code holding the
    // literal may change while the literal runs.
    stack::run_code_here(code.w2);
    SavedPosition saved_position;
    stack::reset();
    if (f->choice) {
        run_levels(f, &code, 0, nullptr, false);
    } else {
        check_depth();
        *current_position = code;
        run_level_part(f, &code, 0, SIZE_MAX);
    }
    if (stack::pending()) return;
    stack::keep();
}

// eval_block's steps for such a block in a frame of its own: its form's
// run reads each quiet expression in line as it comes to it.
ZUV_IN_LINE void run_block_steps(const Cell& block, bool chain) {
    if (interrupted()) [[unlikely]] return;
    Node node = block.w2;
    int32_t head = std::max(int32_t(block.w1), 0);
    int32_t end = tail_of(node);
    Form* f = head < end ? find_form(node, head, end) : nullptr;
    Cell code = block;
    SavedPosition saved_position;
    // The block's frame keeps it alive: the code holding the literal may
    // change while the literal runs.
    stack::mark_eval_code(&words::tag_body, node);
    if (!run_rest(f, &code, head, end, 0)) return;
    if (chain) stack::unwind_last_return();
    else stack::unwind_last();
}

// A body's expressions read in line with no frame of its own, the room for
// them found already (Form::body_frames): its quiet ones, an if, unless or
// either on a pure condition whose branch reads so or returns, a call of a
// function whose body reads in line too (alone or a set-word's value), and
// a last `return` of a pure value. Answers the count of expressions where the body
// is done, else the index of the first to run with the body's frame, the
// value read before it in v; where that one is the last, an if, unless or
// either that chose a block to run, its choice in chosen.
// framed: the call's frame is written, and a body done leaves its value
// where the body's run leaves it (or its return pending for this call).
// Else no frame of the call's is written yet (a return, with no frame to
// unroll to, is read as a value): a body done leaves its value in v, and
// nothing in the read has seen that no frame was written.
template <bool read_here = false>
ZUV_IN_LINE bool quiet_call_value(const Expr& e, Cell* out, int32_t under, int32_t above);
// A body's expression that is a call read whole in line (call_read_whole_q)
// with arguments quiet_call_value reads, or a set-word whose value is one.
ZUV_IN_LINE bool body_call_q(const Expr& x) {
    auto reads = [](const Expr& c) {
        return c.read_whole && (c.run == run_function_call ? c.in_line_args : c.read_args);
    };
    return reads(x) || (x.kind == K_SET_WORD && x.ops.empty() && !x.store && reads(*x.args[0]));
}
// The value of such an expression x of a body read in line into v (and
// stored by its set-word), with room for the frames skipped below it
// (under: the body's, and the call's where not written yet; the set-word's
// besides) and the set-word's cell: false, nothing seen, where it must run
// as any other. Out of line: the body's read, in line in the call's
// runners, keeps its registers for its own.
[[gnu::noinline]] bool body_call_value(const Expr& x, Cell* v, int32_t under) {
    if (x.kind != K_SET_WORD) return quiet_call_value(x, v, under, 0);
    return quiet_call_value(*x.args[0], v, under + 1, 1) && store_plain(x.cell, x.slot, *v);
}
bool branch_made_q(const Form* f);
// While a body's head is read, a call read in line there reads no other
// copy's body (whose form may be this one, bound to it for that read),
// while the blocks of its branches, other families, are taken as a run
// takes them. No read in line is under way around it: the calls whose body
// it reads are made, never read.
template <bool framed>
ZUV_IN_LINE size_t read_body_in_line(const Form* f, Cell* v, Chosen* chosen, bool* choice) {
    ReadingAhead reading;
    size_t i = 0, n = f->count;
    Cell value;
    for (;; i++) {
        const Expr& x = *f->top[i];
        BranchRead read = BranchRead::NONE;
        if (x.quiet) {
            if (!quiet_value<true>(x, &value, 1, true)) return i;
            read = BranchRead::READ;
        } else if (x.run == run_branch_quiet) {
            read = read_branch<true>(x, 1, &value, &chosen->condition, &chosen->branch, &chosen->form, true, 0, framed,
                               i + 1 == n);
        } else if (body_call_q(x)) {
            // Below it, the call's frame where not written yet.
            if (!body_call_value(x, &value, framed ? 1 : 2)) return i;
            read = BranchRead::READ;
        } else if (i + 1 == n && returns_pure_q(x) && returned_value<true>(x, &value, 1, true)) {
            if constexpr (framed) {
                copy_cell(&value, stack::arguments);
                stack::keep();
            } else {
                *v = value;
            }
            return n;
        }
        if (read == BranchRead::RETURNED) {
            // Framed, the code is pending for this call; else the value is
            // the call's.
            if constexpr (!framed) *v = value;
            return n;
        }
        // The choice is handed on to the run from i, which then makes the
        // call with no second read of the condition, but where the branch
        // chosen is a block made, which that run could still read in line.
        // A choice nested in the branch is read by the branch's run.
        if (read == BranchRead::CHOSEN) *choice = (i + 1 == n && !x.check_after) || !branch_made_q(chosen->form);
        if (read != BranchRead::READ) return i;
        if (i + 1 == n) break;
        *v = value;
    }
    if constexpr (framed) {
        // The body's run leaves its last value so.
        *stack::top = value;
        stack::push_kept();
        *stack::arguments = value;
    } else {
        *v = value;
    }
    return n;
}

// A body's head read in line before its call's frame was written, the
// body not done by it: as read_body_in_line answers.
struct BodyRead {
    size_t from;
    Cell value;
    Chosen chosen;
    bool choice;
};

// A body's head read in line into ahead (read_body_in_line) before the
// frames it would see are written, known its form, found with the room for
// its reads: false, nothing read, where its form is not known so or an
// interrupt waits (the body's run polls it).
ZUV_IN_LINE bool read_ahead(Form* known, BodyRead* ahead) {
    if (!known || !known->body_reads || runtime::interrupt_pending) return false;
    verify(known);
    ahead->choice = false;
    ahead->from = read_body_in_line<false>(known, &ahead->value, &ahead->chosen, &ahead->choice);
    return true;
}

// The value v of a call of the callable copied at copy, placed as the end
// of its call leaves it (end_call): in the copy's cell, the top above it,
// and (sub false) in the caller's result slot.
ZUV_IN_LINE void place_call_value(Cell* copy, const Cell& v, bool sub) {
    *copy = v;
    stack::top = copy + 1;
    if (!sub) *stack::arguments = v;
}

// The rest of a body's run from expression `from` of its form f (null:
// none; end the block's tail), after its head's read in line: by run_levels
// where the body ends in a choice, else with the body's frame (before: the
// value read before from).
[[gnu::noinline]] void run_body_plain(const Cell& body, Form* f, int32_t end, size_t from, const Cell* before,
                                      const Chosen* head);
ZUV_IN_LINE void run_body_rest(const Cell& body, Form* f, int32_t end, size_t from, const Chosen* picked, bool roomy,
                               const Cell* before) {
    if (f && f->choice) {
        run_levels<true>(f, &body, from, picked, roomy, before);
        return;
    }
    run_body_plain(body, f, end, from, before, picked);
}
// run_body_rest for a body that does not end in a choice, in a frame of its
// own. Out of line: the calls' C++ frames stay on the stack while their
// bodies run (one per level of a recursion), and the run's reads in line
// made each of them larger by ~64 bytes, and their code longer.
// chosen: the choice of expression `from`, read already (run_chosen_head).
[[gnu::noinline]] void run_body_plain(const Cell& body, Form* f, int32_t end, size_t from, const Cell* before,
                                      const Chosen* chosen) {
    int32_t head = std::max(int32_t(body.w1), 0);
    Cell code = body;
    SavedPosition saved_position;
    stack::mark_eval(&words::tag_body);
    if (before) stack::set_last(before);  // the value of the last expression read
    if (!run_rest(f, &code, head, end, from, chosen)) return;
    stack::unwind_last_return();
}

// run_body_steps where its head was not read ahead: the body's form found
// (known: by the caller, with the room its reads look for), its head read in
// line with the frame written. Out of line: the calls made in place read the
// head ahead, and their runners stay small.
[[gnu::noinline]] void run_body_fresh(const Cell& body, const Callee* owner, Form* known) {
    if (interrupted()) [[unlikely]] return;
    Node node = body.w2;
    int32_t head = std::max(int32_t(body.w1), 0);
    Form* f;
    int32_t end;
    if (known) {
        f = known;
        verify(f);
        end = f->tail;
    } else if (owner && owner->body_at == forms_made && owner->body_form->node == node) {
        f = owner->body_form;  // still the table's, and the block unchanged
        verify(f);
        end = f->tail;
    } else {
        end = tail_of(node);
        f = head < end ? find_form(node, head, end) : nullptr;
        if (owner && f && !f->waiting) {
            owner->body_form = f;
            owner->body_at = forms_made;
        }
    }
    size_t from = 0;
    Cell value;
    Chosen chosen;
    bool choice = false;
    bool roomy = f && f->body_reads && (known || (stack::room_q(f->body_frames, f->body_cells) && stack_room_q()));
    if (roomy) {
        from = read_body_in_line<true>(f, &value, &chosen, &choice);
        if (from == f->count) return;
    }
    run_body_rest(body, f, end, from, choice ? &chosen : nullptr, roomy, from > 0 ? &value : nullptr);
}

// The body of the function call whose frame is current, run as eval_block
// runs it in a frame of its own, its value in the call's first cell. The
// callable's copy below the call's frame keeps the body alive, so the run
// holds nothing. What reads in line at its head (read_body_in_line) is read
// with no frame pushed: a quiet body (`[x * x]`) or one that returns
// (`either n < 2 [n] [...]` choosing `[n]`) is done so; the rest runs with
// the body's frame by run_levels, a last if or either's choice read here
// taken as it stands.
// owner: the decoding that keeps the body, which keeps its form too.
// known: the body's form, found by the caller (the table's, the block
// unchanged), which also found the room its reads look for (Form::body_frames
// and body_cells), or null.
// ahead: the head read so already (known's), before the frame was written.
ZUV_IN_LINE void run_body_steps(const Cell& body, const Callee* owner, Form* known, const BodyRead* ahead) {
    if (!ahead) {
        run_body_fresh(body, owner, known);
        return;
    }
    run_body_rest(body, known, known->tail, ahead->from, ahead->choice ? &ahead->chosen : nullptr, true,
                  ahead->from > 0 ? &ahead->value : nullptr);
}

// run_body's steps, the state of a running body set already (CallState).
// False when a code is pending for a receiver further out, to which the
// stacks already belong; true when the call is done (its own return or
// exit received), its result in its first cell.
ZUV_IN_LINE bool run_body_set(const Cell& body, const Callee* owner, const stack::Frame* frame, Form* known,
                              const BodyRead* ahead = nullptr) {
    if (type_of(&body) == TYPE_BLOCK) {
        try {
            run_body_steps(body, owner, known, ahead);
        } catch (const ReturnThrow&) {
            // return and exit from C++ code that could not pass them on: the
            // stacks are already unrolled to this call (and the body's run
            // put the position back as it left).
        }
    } else {
        unset::make_at(stack::arguments);
    }
    uint32_t code = stack::pending();
    if (code == 0) [[likely]]
        return true;
    if ((code != THROW_RETURN && code != THROW_EXIT) || stack::frames_top - 1 != frame) return false;
    stack::clear_pending();
    stack::keep();  // the result cell, received at this call's base, stays live
    return true;
}

// The body of a function call run in place, untraced, from the decoding's
// kept body (kept; owner: the decoding when it keeps it), as exec_body runs
// it: the call's frame current and flagged as the target of return and
// exit, its cells in place, the state of a running body set for the run and
// put back after it. Every caller keeps the callable alive while the call
// runs (its copy below the frame, or a hold), and with it the body, which
// the run holds no more. Answers as run_body_set.
ZUV_IN_LINE bool run_body(const Cell& fn, const Cell* kept, const Callee* owner, const stack::Frame* frame,
                          Form* roomy = nullptr) {
    Cell body = *kept;
    CallState state(fn.w1);
    return run_body_set(body, owner, frame, roomy);
}

// The body of the function fn (decoding c) when it runs from it, else null:
// the decoding keeps the body of the function last called with it; the
// others sharing its cache (the methods of copies of one object) read
// theirs from their more block (valid until the next allocation).
ZUV_IN_LINE const Cell* body_of(const Cell& fn, const Callee* c) {
    if (fn.w3 == c->more) return c->interpreted ? &c->body : nullptr;
    return c->more ? interpreted_body(fn) : keep_body(fn, c);
}

// exec_function for a call of a function made by compiled code (its frame
// current, its cells in place): exec_body's steps for a body run untraced,
// the body run in place. A function with compiled code of its own, or one
// with the trace attribute while a trace runs, takes exec_function.
void run_function(const Cell& fn, const Callee* c, const Cell& name) {
    const Cell* kept = body_of(fn, c);
    if (!kept || ((fn.header & function::FLAG_TRACE) && trace_run_q)) [[unlikely]] {
        exec_function(&fn, function_context(fn, name, nullptr), &name, 0);
        return;
    }
    stack::Frame* frame = stack::frames_top - 1;
    frame->header |= stack::FRAME_BODY;  // the target of return and exit
    if (run_body(fn, kept, kept == &c->body ? c : nullptr, frame)) frame->header &= ~stack::FRAME_BODY;
}

// ---- calls ----

// A routine that tests a datatype or a typeset, its argument in place (its
// frame current): the result computed as the routine gives it; false when
// the routine must run.
[[gnu::noinline]] bool routine_test(const Callee* c) {
    Cell operand{};
    if (c->type_test >= 0) {
        operand.w1 = uint32_t(c->type_test);
        return in_place::compute(in_place::TYPE_TEST, stack::arguments, &operand);
    }
    if (c->typeset_test == 0) return false;
    operand.w1 = uint32_t(c->typeset_test);
    return in_place::compute(in_place::TYPESET_TEST, stack::arguments, &operand);
}

// Runs the routine of a call of fn whose arguments are in place (its frame
// current) by its decoding, as run_routine runs it.
ZUV_IN_LINE void run_decoded_routine(const Cell& fn, const Callee* c) {
    if (routine_test(c)) return;
    if (fn.w3 != c->routine_more) [[unlikely]]
        return run_routine(fn);
    RoutineEntry entry = c->routine;  // the decoding may go while it runs
    stack::call_entry([&] { exec_routine_entry(fn, entry); });
}

// Runs the entry or body of a call of fn whose arguments are in place (its
// frame current), as the walker runs it.
[[gnu::always_inline]] inline void run_callee(const Cell& fn, const Callee* c, const Cell& name) {
    switch (c->type) {
        case TYPE_NATIVE:
            if (c->native) stack::call_caught(c->native, NO_REFINEMENTS);
            else run_plain_entry(fn);
            break;
        case TYPE_ACTION:
            if (c->action) stack::call_caught(c->action);
            else run_plain_entry(fn);
            break;
        case TYPE_FUNCTION:
            push_rest(c, 0, c->rest_cells.size());
            run_function(fn, c, name);
            break;
        default:
            run_decoded_routine(fn, c);
            break;
    }
}

// if, unless or either whose blocks stand alone: no word after the last
// (the others are followed by a block) that may have become an operator
// taking it.
inline bool branch_kind_q(const Expr& e) {
    return (e.kind == K_IF || e.kind == K_UNLESS || e.kind == K_EITHER) && !e.args.back()->check_after;
}

template <bool refined, bool calls = false>
bool read_call(const Expr& e, const Cell& fn, const Callee* c, Cell* out, int32_t under, int32_t above,
               bool again);
template <bool refined, bool calls = false>
ZUV_IN_LINE bool read_call_in(const Expr& e, const Cell& fn, const Callee* c, Cell* out, int32_t under,
                              int32_t above, bool again);
ZUV_IN_LINE bool quiet_callee_q(const Cell& fn, const Callee* c);

// The value of e into out where it is a call through a word or a path, with
// no operator after it (a word after it is looked at), of a function whose
// calls read in line with arguments that do (read_call); under and above: the frames
// and cells the caller skipped below it. The caller may still make the call
// (its value is not one it can use in line): the body stores only into its
// own cells. False, nothing seen, where it must run; a body that refused
// the call part way leaves the site to skip its next read, so that the
// call's own runner, which the caller meets next, makes it in place.
bool refined_value(const Expr& e, Cell* out, int32_t under, int32_t above);
ZUV_IN_LINE const CallPlan* word_plan(const Expr& e, Cell* fn);
ZUV_IN_LINE bool plan_holds_q(const CallPlan& p, const Cell& fn);
// read_here: a planned call's read is made in this C++ frame (read_call_in),
// for the callers that read calls one after another.
template <bool read_here>
ZUV_IN_LINE bool quiet_call_value(const Expr& e, Cell* out, int32_t under, int32_t above) {
    const bool planned = e.run == run_function_call;
    if (planned ? !e.ops.empty() || !e.in_line_args : e.kind != K_REFINED_CALL || !e.read_args) return false;
    // Through a word whose plan holds (the era stands where it was made or
    // last held, word_plan's short way): the plan says whether its callee
    // reads in line, with no look at the callee.
    if (planned && e.plan.era == era && e.plan.slot == e.slot.slot) [[likely]] {
        if (!e.plan.read || operator_now_after_q(e)) return false;
        Cell fn = *e.plan.slot;
        ZUV_AUDIT_ERA(plan_holds_q(e.plan, fn));
        if (e.plan.callee->more != fn.w3) return false;
        if constexpr (read_here) return read_call_in<false>(e, fn, e.plan.callee, out, under, above, true);
        else return read_call<false>(e, fn, e.plan.callee, out, under, above, true);
    }
    // The callee last met here reads no call in line (a native or action
    // never does, nor a function whose body was found not to, or whose
    // body's last expression stores into cells other than the call's own,
    // which a read that its caller may make again must not): the call is
    // made (and meets the callable of the word or path, should it be another
    // by now).
    const Callee* last = e.site.callee;
    if (last && e.site.forgotten == callees_forgotten &&
        (last->type != TYPE_FUNCTION || (last->quiet_at == forms_made && (!last->quiet_form || !last->quiet_redo))))
        return false;
    // A word after the call that became an operator takes the call's value.
    if (operator_now_after_q(e)) return false;
    if (!planned) return refined_value(e, out, under, above);
    // Through a word: the call's plan says whether its callee reads in line
    // (it is made again when the callee or the forms change).
    Cell fn;
    const CallPlan* p = word_plan(e, &fn);
    return p && p->read && p->callee->more == fn.w3 && read_call<false>(e, fn, p->callee, out, under, above, true);
}

// A call's argument read into the cell `to` where it is a word's value, a
// pure expression or a constant (the caller found room for the frames a
// pure read skips): false where it must run. after_read: the word after it
// starts the next argument, whose read fails where that word became an
// operator, so it is not looked at here.
// lean: read as pure_read reads it.
template <bool lean = false>
ZUV_IN_LINE bool builtin_argument(const Expr& a, Cell* to, bool after_read) {
    if (a.run == run_word || a.run == run_const) {
        const Cell* s = leaf_of(a);
        if (!s) return false;
        *to = *s;
        return true;
    }
    return a.run == run_pure && pure_read<lean>(a, to) && (after_read || !operator_now_after_q(a));
}

// An argument read into the cell `to` as builtin_argument reads it, with
// room for the frames of a pure read above `under` frames and `above` cells
// the walker would have pushed above the top; false where it must run.
// after_read as for builtin_argument.
ZUV_IN_LINE bool argument_in_line(const Expr& a, Cell* to, int32_t under, int32_t above = 0,
                                  bool after_read = false) {
    return (a.run != run_pure || room_for_pure(a, under, above)) && builtin_argument(a, to, after_read);
}

// A call's argument pushed as its runner would push it, where
// argument_in_line reads it (the most common arguments, which can neither
// fail nor run code): false, nothing pushed, where it must run.
ZUV_IN_LINE bool pushed_in_line(const Expr& a) {
    if (!argument_in_line(a, stack::top, 0)) return false;
    stack::push_kept();
    return true;
}

// An argument of a call read whole in line (read_call) whose arguments
// are not all in line (in_line_args), read into `to`: as argument_in_line
// reads it, or, where it is a call that reads in line itself
// (call_read_whole_q), by that call's own read, with its frames above
// `under` and its cells above `above` (the cells its caller wrote, which it
// must leave alone). It reads with `again` (its body stores only into its
// own cells), so that the outer call may still be made after it.
ZUV_IN_LINE bool read_argument(const Expr& a, Cell* to, int32_t under, int32_t above, bool after_read) {
    if (a.run == run_word || a.run == run_const || a.run == run_pure) [[likely]]
        return argument_in_line(a, to, under, 0, after_read);
    return quiet_call_value(a, to, under, above);
}

// The fixed arguments of such a call read into the cells from base on
// (read_argument), each of a type its spec admits; false where one is not.
[[gnu::noinline]] bool arguments_with_calls(const Expr& e, const Callee* c, Cell* base, int32_t under,
                                            int32_t above) {
    for (size_t i = 0, fixed = e.shape.count; i < fixed; i++) {
        if (!read_argument(*e.args[i], base + i, under, above, i + 1 < fixed) ||
            !c->args[i].types.has(type_of(base + i)))
            return false;
    }
    return true;
}

// Whether the literal blocks of if, unless or either (x) may be read as a
// whole call's read reads them (read_branch with own): each block's form,
// where it has one yet, is one expression that is pure, stores into a cell
// of the context own, or returns a pure value. A block with no form yet is
// judged when the forms change, which its form's making does.
bool branches_read_q(const Expr& x, Node own, bool nest = true) {
    const Expr& c = *x.args[0];
    if (!c.pure && (c.kind != K_SET_WORD || c.cell.w1 != own)) return false;
    for (const Cell& block : x.items) {
        if (type_of(&block) != TYPE_BLOCK) return false;
        const Form* f = form_at(block.w2);
        if (f <= SEEN) continue;
        if (f->walk_from >= 0 || f->count != 1) return false;
        const Expr& b = *f->top[0];
        // A branch that is one choice itself is read one level deep (nested_choice).
        if (nest && nested_choice_q(b)) {
            if (!branches_read_q(b, own, false)) return false;
            continue;
        }
        if (f->quiet ? !b.pure && (b.kind != K_SET_WORD || b.cell.w1 != own) : !returns_now_q(b)) return false;
    }
    return true;
}

// Whether a case of pure conditions (case_read_q) reads in line in a whole
// call's read (read_case): each block, where it has a form yet, empty or
// one expression that is pure, stores into a cell of the context own, or
// returns a pure value.
bool cases_read_q(const Expr& x, Node own) {
    const auto& inner = x.rare->inner;
    for (size_t k = 0; k < inner.size(); k += 2) {
        if (!inner[k]->pure) return false;
        const Form* f = form_at(inner[k + 1]->cell.w2);
        if (f <= SEEN || f->top.empty()) continue;
        if (f->walk_from >= 0 || f->count != 1) return false;
        const Expr& b = *f->top[0];
        if (f->quiet ? !b.pure && (b.kind != K_SET_WORD || b.cell.w1 != own) : !returns_now_q(b)) return false;
    }
    return true;
}

// The form of a function's body (c's) when its calls may be read in line
// (read_call), else null: every expression quiet or an if, unless or
// either on a pure condition, the quiet ones before the last storing only
// into the function's own cells, so that a call read part way (a guard
// failed) may be made again from its start with nothing done twice (the
// branches are held to that as they are read). Decided again only when a
// form was made or went since.
[[gnu::noinline]] const Form* find_quiet_body(const Cell& fn, const Callee* c) {
    c->quiet_at = forms_made;
    c->quiet_form = nullptr;
    c->quiet_own = nullptr;
    // The body judged is fn's own, which c keeps or one that shares c.
    const Cell* read = fn.w3 == c->more ? &c->body : interpreted_body(fn);
    if (!read || type_of(read) != TYPE_BLOCK) return nullptr;
    const Cell body = *read;
    Node node = body.w2;
    int32_t head = std::max(int32_t(body.w1), 0), end = tail_of(node);
    // The form of a body copied with others (closures made by one maker,
    // the methods of one prototype's objects) may be bound to another copy:
    // it is taken for this one, as the body's run would take it.
    Form* f = fitting_form(node, head, end);
    if (!f && head < end) {
        if (reads_in_line) {
            c->quiet_at = ~uint64_t(0);  // judged at a call out of such a read
            return nullptr;
        }
        f = made_form_for(node, head, end);
    }
    if (!f) return nullptr;
    Form::Judgment& j = f->judgment;
    j = {c, forms_made, false, false, nullptr};
    if (f->walk_from >= 0 || f->top.empty()) return nullptr;
    f->judged = true;
    const Cell* own = nullptr;
    auto own_q = [&fn, &own](const Expr& x) {
        if (x.quiet && x.kind == K_SET_WORD && x.cell.w1 == fn.w1) {
            own = &x.cell;
            return true;
        }
        return x.pure || (x.run == run_branch_quiet && branches_read_q(x, fn.w1)) ||
               (case_read_q(x) && cases_read_q(x, fn.w1));
    };
    for (size_t i = 0; i + 1 < f->count; i++)
        if (!own_q(*f->top[i])) return nullptr;
    const Expr& last = *f->top.back();
    if (!last.quiet && !own_q(last)) return nullptr;
    j.reads = true;
    j.redo = own_q(last);
    j.own = own;
    c->quiet_form = f;
    c->quiet_redo = j.redo;
    c->quiet_own = own;
    return f;
}

// The quiet form of decoding c for a read of the body of fn, which shares
// c but is not the function c judged or whose body f (c's judged form) is
// bound to now: f taken for fn's body where it is the form shared by the
// copies (as the body's run would take it), else fn's body judged anew (its
// form its own, or the family's where f is a copy's own). Null where fn's
// body does not read so, its form is held by a run of another copy, a read
// in line is under way (which may read a form the binding would take), or
// f's set-words are not bound to fn's own context as the judged copy's.
[[gnu::noinline]] const Form* take_quiet_body(const Cell& fn, const Callee* c, const Form* f) {
    const Cell* body = fn.w3 == c->more ? &c->body : interpreted_body(fn);
    if (!body || type_of(body) != TYPE_BLOCK) return nullptr;
    Node node = body->w2;
    if (f->node != node) {
        if (reads_in_line) return nullptr;  // it may be reading a form the binding takes
        int32_t head = std::max(int32_t(body->w1), 0);
        Form* taken = made_form_for(node, head, tail_of(node));
        if (taken != f) {
            // Another family's form, judged for c since the forms last
            // changed, is taken as judged.
            if (!taken || taken->judgment.by != c || taken->judgment.at != forms_made) {
                f = find_quiet_body(fn, c);
                return f && f->node == node ? f : nullptr;
            }
            const Form::Judgment& j = taken->judgment;
            c->quiet_form = j.reads ? taken : nullptr;
            c->quiet_redo = j.redo;
            c->quiet_own = j.own;
            if (!j.reads) return nullptr;
            f = taken;
        }
    }
    return !c->quiet_own || c->quiet_own->w1 == fn.w1 ? f : nullptr;
}
// The quiet form f of c bound to the body of fn for its read, or null: a
// form shared by the copies of a function may be bound to another's body.
ZUV_IN_LINE const Form* quiet_body_for(const Cell& fn, const Callee* c, const Form* f) {
    return fn.w3 == c->more && f->node == c->body.w2 ? f : take_quiet_body(fn, c, f);
}

// The form of the body of fn (decoding c) where its calls read in line now
// (no interrupt waiting, no trace of it, room for the frames and cells
// skipped: the call's and its body's frames and the expressions', the
// callable's copy and `cells` cells of the call above `under` frames and
// `above` cells of its callers); else null. args_frames: the most frames
// the pure read of an argument skips, which the same look covers.
ZUV_IN_LINE const Form* in_line_body(const Cell& fn, const Callee* c, bool again, int32_t under, int32_t above,
                                     size_t cells, int32_t args_frames = 0) {
    const Form* f = c->quiet_at == forms_made ? c->quiet_form : find_quiet_body(fn, c);
    if (!f || runtime::interrupt_pending || ((fn.header & function::FLAG_TRACE) && trace_run_q)) return nullptr;
    f = quiet_body_for(fn, c, f);
    if (!f || (again && !c->quiet_redo)) return nullptr;
    verify(f);
    // One cell more than the call's own: the room then covers a method's walk
    // down its path too, which keeps PATH_WALK_CELLS before the call.
    static_assert(PATH_WALK_CELLS <= 1 + 2 + 1);
    int32_t frames = std::max(f->quiet_frames, args_frames);
    if (!stack::room_q(under + 2 + frames, above + int32_t(1 + cells) + 2 + 2 * frames + 1) || !stack_room_q())
        return nullptr;
    return f;
}

// The body f of fn read in line into out, the call's cells (count of them)
// written from base on, above the top: they are the running function's
// while it reads, and the top stands above them, where the walker's would
// (the branches' reads look for room from it). An if, unless or either is
// read with its branch (read_branch), which ends the read where it returns.
// False where a guard failed part way.
ZUV_IN_LINE bool body_in_line(const Cell& fn, const Form* f, Cell* base, size_t count, Cell* out, int32_t under) {
    // The reads find the call's cells through locals alone: the context's
    // values word, which the walker and the look-ups of other contexts'
    // words read, is left as it is.
    Node context = fn.w1;
    Locals saved = locals;
    Cell* top = stack::top;
    locals = {context, base, uint32_t(count)};
    stack::top = base + count;
    ReadingInLine reading;
    size_t i = 0, n = f->count;
    for (; i < n; i++) {
        const Expr& x = *f->top[i];
        if (x.quiet) {
            if (!quiet_value(x, out, under + 2, true)) break;
            continue;
        }
        Cell condition;
        const Cell* branch;
        Form* form;
        BranchRead read =
            x.kind == K_CASE
                ? read_case(x, under + 2, out, context)
                : read_branch(x, under + 2, out, &condition, &branch, &form, false, context, true, false, true);
        if (read == BranchRead::RETURNED) i = n - 1;
        else if (read != BranchRead::READ) break;
    }
    stack::top = top;
    locals = saved;
    return i == n;
}

// The cells after the fixed arguments of a call of a function (decoding c)
// through e: those its refinements named by words set where it names any.
ZUV_IN_LINE const Cell* rest_cells_of(const Expr& e, const Callee* c) {
    return e.rare->rest.empty() ? c->rest_cells.data() : e.rare->rest.data();
}

// Whether the refinement named k-th by the get-word of e is used: its
// word's value is neither none nor false, read through the slot the word
// keeps as any compiled word's (looked up where it keeps none).
ZUV_IN_LINE bool flag_on_q(const Expr& e, size_t k) {
    const Cell& by = e.rare->flag_words[k];
    const Cell* v = by.w1 ? slot_of(by, e.rare->flag_slots[k]) : nullptr;
    return !logic::false_q(v ? v : word::value_cell(&by));
}

// The cells of a call of a function through e with refinements named,
// after its fixed arguments and the template of its refinements' and
// locals' cells (e.rest) from base on: each refinement named by a get-word
// set as its word's value says, the refinements' arguments the template
// lacks read in line into the cells after them (read_argument), with room
// for their reads above `under` frames and `above` cells. False where an
// argument must run, its type is refused (the general call raises the
// error) or a word after a constant of the template became an operator:
// nothing read ran code.
bool refined_cells(const Expr& e, Cell* base, int32_t under, int32_t above = 0) {
    if (const Expr::Rare& rare = *e.rare; rare.flag_gets) {
        for (size_t k = 0; k < rare.flags.size(); k++)
            if (type_of(&rare.flag_words[k]) == TYPE_GET_WORD) logic::make_at(base + rare.flags[k], flag_on_q(e, k));
    }
    const Expr* const* args = e.args.data() + e.shape.count;
    for (uint16_t k : e.rare->refined_after)
        if (operator_after_q(*args[k])) return false;
    for (uint16_t k : e.rare->refined_read) {
        const auto& [spec, at] = e.rare->refined[k];
        bool read = e.in_line_args ? argument_in_line(*args[k], base + at, under)
                                   : read_argument(*args[k], base + at, under, above, false);
        if (!read || !spec.types.has(type_of(base + at))) return false;
    }
    return true;
}

// What decides whether a call of c through e, its arguments read into the
// cells from base on, reads its body in line: the callee, the forms made
// and the arguments' datatypes, hashed into the key of the site's back-off.
[[gnu::noinline]] uint64_t refusal_key(const Expr& e, const Callee* c, const Cell* base) {
    uint64_t t = uint64_t(reinterpret_cast<uintptr_t>(c)) * 0x9E3779B97F4A7C15ull ^ forms_made * 0xC2B2AE3D27D4EB4Full;
    size_t fixed = e.shape.count;
    for (size_t i = 0; i < fixed; i++) t = std::rotl(t, 8) ^ type_of(base + i);
    for (size_t i = fixed, n = e.args.size(); i < n; i++)
        t = std::rotl(t, 8) ^ type_of(base + e.rare->refined[i - fixed].second);
    return t;
}

// The value of a call of the function fn (decoding c) through e into out,
// read in line where nothing in it can fail, collect or run code: its
// arguments are words' values, pure expressions or constants of the types
// its spec admits, and its body reads in line (find_quiet_body). The call's
// cells (its fixed arguments, then its refinements' and locals' cells, each
// named refinement's set and its arguments after it) are written where the
// walker puts them, above the top, and the body reads them as the running
// function's; the callable's copy, the call's frame, the body's frame and
// the call state are left out, with room for them all above the frames and
// cells that the caller skipped below the call (under, above: the walker's
// would stand there). again: the caller may make the call after all, so
// that the body must store nothing but into its own cells. False, nothing
// seen, where the call must be made (call_in_place reads its arguments
// again: nothing the body stored is read). refined: a call through a path,
// whose refinements are read too; calls: one whose arguments may be calls
// read in line themselves (Expr::read_args).
template <bool refined, bool calls>
ZUV_IN_LINE bool read_call_in(const Expr& e, const Cell& fn, const Callee* c, Cell* out, int32_t under,
                              int32_t above, bool again) {
    size_t fixed = e.shape.count, cells = fixed + c->rest_cells.size();
    // Through a word, one look for room covers the body's reads and the
    // arguments'; a path's call looks for each argument's.
    constexpr bool covered = !refined && !calls;
    const Form* f = in_line_body(fn, c, again, under, above, cells, covered ? e.args_frames : 0);
    if (!f) return false;
    Cell* base = stack::top + above + 1;
    if constexpr (calls) {
        // A call among the arguments writes its cells above all of this one's.
        if (!arguments_with_calls(e, c, base, under + 1, above + 1 + int32_t(cells))) return false;
    } else {
        for (size_t i = 0; i < fixed; i++) {
            // A word after an argument starts the next, whose read fails where
            // it became an operator; the call's cells are seen only once all read.
            if (!(covered ? builtin_argument(*e.args[i], base + i, i + 1 < fixed)
                          : argument_in_line(*e.args[i], base + i, under + 1, 0, i + 1 < fixed)) ||
                !c->args[i].types.has(type_of(base + i)))
                return false;
        }
    }
    if (cells > fixed)
        std::memcpy(static_cast<void*>(base + fixed), refined ? rest_cells_of(e, c) : c->rest_cells.data(),
                    (cells - fixed) * sizeof(Cell));
    if (refined && (e.rare->flag_gets || !e.rare->refined_read.empty() || !e.rare->refined_after.empty()) &&
        !refined_cells(e, base, under + 1, above + 1 + int32_t(cells)))
        return false;
    // A call read among the arguments may have bound f to its own copy.
    if (calls && quiet_body_for(fn, c, f) != f) return false;
    // A body that refused the calls of this site skips the reads (their
    // callers make the calls in place) as the site's back-off says.
    bool noted = e.backoff.fails != 0;
    if (noted && e.backoff.resting(refusal_key(e, c, base))) [[unlikely]]
        return false;
    if (body_in_line(fn, f, base, cells, out, under)) [[likely]] {
        if (e.backoff.fails) e.backoff.passed();
        return true;
    }
    e.backoff.failed(refusal_key(e, c, base), again);
    return false;
}
// read_call_in out of line: the read's own C++ frame, for the callers that
// keep theirs small.
template <bool refined, bool calls>
[[gnu::noinline]] bool read_call(const Expr& e, const Cell& fn, const Callee* c, Cell* out, int32_t under,
                                 int32_t above, bool again) {
    return read_call_in<refined, calls>(e, fn, c, out, under, above, again);
}

// Whether a call of fn (decoding c) may be read in line (read_call): a
// function run from its body, that body found to read in line or not looked
// at since the forms last changed.
ZUV_IN_LINE bool quiet_callee_q(const Cell& fn, const Callee* c) {
    return (c->quiet_form || c->quiet_at != forms_made) && c->type == TYPE_FUNCTION && c->interpreted &&
           (fn.w3 == c->more || (c->more && !reads_in_line));  // another copy's body is not taken under a read (take_quiet_body)
}

// The plan of a call of fn (decoding c) through e into p, where fn runs
// from its body; false, p untouched, where it does not.
ZUV_IN_LINE bool make_plan(const Expr& e, const Cell& fn, const Callee* c, CallPlan* p) {
    const Cell* kept = c->type == TYPE_FUNCTION ? body_of(fn, c) : nullptr;
    if (!kept) return false;
    p->era = ~uint64_t(0);
    p->fn = fn;
    p->callee = c;
    p->body = *kept;
    p->owner = kept == &c->body ? c : nullptr;
    p->made = forms_made;
    p->cycles = collector::series_cycles;
    p->forgotten = callees_forgotten;
    int32_t frames = 1 + e.args_frames;
    p->rest = int32_t(c->rest_cells.size());
    int32_t cells = 1 + e.shape.count + p->rest + 2 + 2 * e.args_frames;
    // A method's walk down its path (whose cells go before the call's) overflows first.
    if (e.items.size() > 1) cells = std::max(cells, PATH_WALK_CELLS);
    Node node = p->body.w2;
    Form* f = type_of(&p->body) == TYPE_BLOCK ? form_at(node) : nullptr;
    if (f > SEEN && f->node == node && f->head == std::max(int32_t(p->body.w1), 0) && f->tail == tail_of(node) &&
        !f->waiting) {
        p->body_form = f;
        frames += f->body_frames;
        cells += f->body_cells;
    } else {
        p->body_form = nullptr;
    }
    p->frame_bytes = uintptr_t(frames) * sizeof(stack::Frame);
    p->cell_bytes = uintptr_t(cells) * sizeof(Cell);
    p->read = p->owner && e.kind == K_CALL && e.in_line_args &&
              (c->quiet_at == forms_made ? c->quiet_form != nullptr : find_quiet_body(fn, c) != nullptr);
    return true;
}

// Whether the plan p still serves a call of fn. A function's body is set
// when it is made: the same function (its more block the same node, no
// collection since) has the body the plan copied.
ZUV_IN_LINE bool plan_holds_q(const CallPlan& p, const Cell& fn) {
    return same_q(fn, p.fn) && p.made == forms_made && p.cycles == collector::series_cycles &&
           p.forgotten == callees_forgotten;
}

// The plan for a call of fn through e (c: its decoding, or null for the
// callee of e's word), made anew into e's where the one it keeps is for
// another; null where the call must be made as any other (no decoding of
// the same shape, a function that does not run from its body).
// What of a plan its site decides (make_plan reads of e), as a key: equal
// for two sites, a plan made at one serves the other.
ZUV_IN_LINE uint32_t plan_site_of(const Expr& e) {
    return uint32_t(e.args_frames) << 2 | uint32_t(e.items.size() > 1) << 1 |
           uint32_t(e.kind == K_CALL && e.in_line_args);
}
[[gnu::noinline]] const CallPlan* new_plan(const Expr& e, const Cell& fn, const Callee* c) {
    if (!c) c = site_callee(e.site, e.shape, fn);
    if (!c) return nullptr;
    // The callee keeps the plan last made for it: a site meeting several
    // functions in turn finds each one's there.
    uint32_t site = plan_site_of(e);
    Node met = e.plan.met;
    if (c->plan_site == site && plan_holds_q(c->plan, fn)) {
        e.plan = c->plan;
    } else {
        if (!make_plan(e, fn, c, &e.plan)) return nullptr;
        c->plan = e.plan;
        c->plan_site = site;
    }
    e.plan.met = met;
    return &e.plan;
}
ZUV_IN_LINE const CallPlan* call_plan(const Expr& e, const Cell& fn, const Callee* c = nullptr) {
    if (plan_holds_q(e.plan, fn) && (!c || e.plan.callee == c)) [[likely]]
        return &e.plan;
    return new_plan(e, fn, c);
}

// The plan of a method's call through the path of e (call_plan), made for
// a function other than its last one only when the site meets it at two
// calls in a row: a site meeting many in turn (the methods of objects made
// by one constructor, each with a decoding of its own) calls them without,
// as it calls the copies of one prototype, rather than make one at each
// call. A function is told from the one met before by its more block
// (only a hint: a plan is checked as any other).
ZUV_IN_LINE const CallPlan* method_plan(const Expr& e, const Cell& fn, const Callee* c) {
    if (plan_holds_q(e.plan, fn) && e.plan.callee == c) [[likely]]
        return &e.plan;
    if (e.plan.callee && fn.w3 != e.plan.met) {
        e.plan.met = fn.w3;
        return nullptr;
    }
    return new_plan(e, fn, c);
}

// The plan of a call through e's word (call_plan), the function the word
// holds put in fn; null where it holds none or the call must be made as
// any other. While the era stands where the plan was made or last held,
// the word's kept slot holds the plan's function: nothing is looked at but
// the era.
ZUV_IN_LINE const CallPlan* word_plan(const Expr& e, Cell* fn) {
    if (e.plan.era == era && e.plan.slot == e.slot.slot) [[likely]] {
        *fn = *e.plan.slot;
        ZUV_AUDIT_ERA(slot_of(e.cell, e.slot) == e.slot.slot && plan_holds_q(e.plan, *fn));
        return &e.plan;
    }
    const Cell* s = slot_of(e.cell, e.slot);
    if (!s || type_of(s) != TYPE_FUNCTION) return nullptr;
    *fn = *s;
    const CallPlan* p = call_plan(e, *fn);
    if (p && era_kept_q(e.slot, s)) {
        e.plan.era = era;
        e.plan.slot = s;
    }
    return p;
}

// A call of the function fn run from its body through the word or the path
// of e (its frame named by name: the word, or the method's field), made in
// place by its plan p: one look for room covers all the plan says, and the
// body then runs straight from the plan's body, as exec_body runs it. The
// result ends in the callable's copy's cell, where the caller reads it.
// Answers e's value_end, or NOT_MADE, nothing seen, where the call must be
// made as any other: a trace would see it, or the stacks lack room for
// what the walker pushes (which must overflow where the walker does).
//
// Every argument is a word's value, a pure expression or a constant
// (in_line_args): the arguments are read straight into the cells the call's
// frame owns, above the callable's copy, and checked against the spec; only
// then is the frame written, flagged as the running body already. Where an
// argument's guard fails or its type is refused, the call is NOT_MADE (the
// general call raises the error); the decoding needs no pin, as nothing
// runs before the body.
// paren: the call is a paren's one expression, whose frame (with no cell of
// its own: its first is the callable's copy) is written below the call's in
// the same go; the call then ends into the paren's first cell, the paren's
// frame left for the caller to unwind (its arguments all read in line).
constexpr int32_t NOT_MADE = -1;
// p: null for a method of one of many copies of an object (its decoding
// keeps another copy's body), whose call finds its body and room itself.
// paren_code: the paren's own cell, kept alive by the paren's frame (a body
// done by its read in line runs no code, and writes no frame).
template <bool paren>
[[gnu::noinline]] int32_t call_in_place(const Expr& e, bool sub, const Cell& fn, const Callee* c, const CallPlan* p,
                                        const Cell& name, const Cell* paren_code = nullptr,
                                        const Form* outer = nullptr) {
    if ((fn.header & function::FLAG_TRACE) && trace_run_q) [[unlikely]]
        return NOT_MADE;
    size_t n = e.shape.count, rest;  // the fixed arguments, then the rest
    const Cell* kept;
    const Callee* owner = nullptr;
    Form* known = nullptr;
    uintptr_t frame_bytes, cell_bytes;
    if (p) [[likely]] {
        kept = &p->body;
        owner = p->owner;
        if (p->body_form && p->body_form->node == p->body.w2) known = p->body_form;
        frame_bytes = p->frame_bytes;
        cell_bytes = p->cell_bytes;
        rest = size_t(p->rest);
    } else {
        rest = c->rest_cells.size();
        kept = body_of(fn, c);
        if (!kept) return NOT_MADE;
        int32_t frames = 1 + e.args_frames;
        int32_t cells = std::max(int32_t(1 + n + rest) + 2 + 2 * e.args_frames, PATH_WALK_CELLS);
        // The body's form made already (a family's shared form taken by
        // this copy) is found before the arguments are read, as a plan knows
        // it: the look for room covers its reads, and its head may be read
        // ahead. Else the body's run looks for it, and makes it by the rule.
        if (type_of(kept) == TYPE_BLOCK) {
            Node node = kept->w2;
            int32_t head = std::max(int32_t(kept->w1), 0), end = tail_of(node);
            Form* f = head < end ? fitting_form(node, head, end) : nullptr;
            if (!f && head < end) f = made_form_for(node, head, end);
            if (f) {
                known = f;
                frames += f->body_frames;
                cells += f->body_cells;
            }
        }
        frame_bytes = uintptr_t(frames) * sizeof(stack::Frame);
        cell_bytes = uintptr_t(cells) * sizeof(Cell);
    }
    // In a paren, the look covers its frame and the body's too, so that a
    // body's run that must push its frame meets no overflow before it writes
    // its own position.
    if (!stack::room_bytes_q(frame_bytes + (paren ? 2 * sizeof(stack::Frame) : 0),
                             cell_bytes + (paren ? 4 * sizeof(Cell) : 0)) ||
        !stack_room_q()) [[unlikely]]
        return NOT_MADE;
    Cell* copy = stack::top;
    Cell* base = copy + 1;
    for (size_t i = 0; i < n; i++) {
        // As read_call reads them: the word after one argument is looked at
        // by the next one's read.
        if (!builtin_argument<true>(*e.args[i], base + i, i + 1 < n) || !c->args[i].types.has(type_of(base + i)))
            [[unlikely]]
            return NOT_MADE;
    }
    *copy = fn;  // stays below the frame while the call runs
    if (rest) std::memcpy(static_cast<void*>(base + n), rest_cells_of(e, c), rest * sizeof(Cell));
    if (e.kind == K_REFINED_CALL && !e.rare->flags.empty() && !refined_cells(e, base, 1)) [[unlikely]]
        return NOT_MADE;
    stack::top = base + n + rest;
    CallState state(fn.w1, base, stack::top, CallState::Deferred{});
    // The body's head read in line before any frame is written: nothing in
    // such a read can fail or run code, so no one sees the frames, and a
    // body done by it (`[x * x]`, the branch `[n]` of `either n < 2 [n]
    // [...]`) writes none (nor the paren's), nor the context's values word.
    BodyRead ahead;
    bool read = read_ahead(known, &ahead);
    if (read && ahead.from == known->count) {
        place_call_value(copy, ahead.value, sub);
        return e.value_end;
    }
    // The body is copied before anything runs (a call at this site may make
    // the plan anew): a read in line runs nothing.
    Cell body = *kept;
    state.enter();
    stack::Frame* frame = stack::frames_top;
    Cell* args = stack::arguments;
    [[maybe_unused]] bool paren_sub = sub;
    if constexpr (paren) {
        stack::fill_frame(frame, stack::bottom,
                          stack::frame_header(&words::tag_body, stack::FRAME_EVAL | stack::FRAME_INTERPRETED), args,
                          words::tag_body.w1, 0, paren_code->w2);
        frame++;
        args = copy;
        sub = false;  // the call's value goes into the paren's first cell
    }
    stack::fill_frame(frame, stack::bottom,
                      stack::frame_header(&name, stack::FRAME_FUNC | stack::FRAME_INTERPRETED | stack::FRAME_BODY),
                      args, name.w1);
    stack::frames_top = frame + 1;
    stack::arguments = base;
    if (!run_body_set(body, owner, frame, known, read ? &ahead : nullptr)) return e.value_end;
    if constexpr (paren) {
        if (!outer->dead) [[likely]] {
            // Where the outer form stands (else the walker goes on after the
            // call in the paren's frame), the paren ends with its call: both
            // frames go together, the value copied once to where the paren's
            // end leaves it.
            Cell result = copy[1];
            stack::frames_top = frame - 1;
            stack::arguments = stack::bottom + frame[-1].saved_args;
            if (!paren_sub) *stack::arguments = result;
            *copy = result;
            stack::top = copy + 1;
            return e.value_end;
        }
    }
    end_call(copy, sub);
    return e.value_end;
}

// run_args's call where an argument ended elsewhere than the form expects
// (or killed the form): the walker fetches the rest from position, from the
// cache's entry `entry` on, and the call is made from there.
[[gnu::noinline]] int32_t call_from_walk(const Run& r, const Expr& e, const Cell& fn, const Callee* c, Cell* copy,
                                         bool sub, int32_t entry, int32_t position) {
    position = fetch_arguments_from(&fn, entry, position, r.end, r.code, nullptr, &e.cell, APPLY_NONE, false);
    if (stack::pending()) return position;
    if (c->type == TYPE_FUNCTION) run_function(fn, c, e.cell);
    else if (c->type == TYPE_ROUTINE) run_routine(fn);
    if (stack::pending()) return position;
    end_call(copy, sub);
    return position;
}

// The fixed arguments 0..n of a call through e (fn, decoding c, its copy
// at copy, the frame written) run into their cells in turn, each read in
// line or run (r: the run it is read from) and checked against the spec:
// ARGS_RUN when all were. Else the call is over and the position it ended
// at is answered: a type refused (raised), or an argument that ended
// elsewhere than the form expects or killed the form, the walker then
// fetching the rest (a function's refinements' and locals' cells with
// them) and the call made from there (a native's entry run). roomy: the
// caller found room for the frames the arguments' pure reads skip.
// calls: an argument that is a call of a function through a word is made
// right here, with no dispatch through its runner (a call's arguments that
// are calls themselves, in the C++ frame of the call they are read for).
constexpr int32_t ARGS_RUN = -1;
ZUV_IN_LINE int32_t function_call(const Run& r, const Expr& e, bool sub);
template <bool calls = false>
ZUV_IN_LINE int32_t run_args(const Run& r, const Expr& e, const Cell& fn, const Callee* c, Cell* copy, bool sub,
                             size_t n, bool roomy = false) {
    for (size_t i = 0; i < n; i++) {
        const Expr& a = *e.args[i];
        if (roomy ? builtin_argument<true>(a, stack::top, false) && stack::push_kept() : pushed_in_line(a)) {
            // Nothing ran: the argument ends where the form expects and the
            // form stands, so only its type is checked.
            uint32_t t = type_of(stack::top - 1);
            if (!c->args[i].types.has(t)) [[unlikely]]
                return raise_expect_arg(fn, e.cell, c->cache, c->args[i].entry, t), a.next;
            continue;
        }
        // A pure argument's read declined just now: its runner need not read it again.
        if constexpr (calls)
            if (a.run == run_pure) declined_read = &a;
        int32_t position = calls && a.run == run_function_call ? function_call(r, a, true) : run_expr(r, a, true);
        if (stack::pending()) return position;
        uint32_t t = type_of(stack::top - 1);
        if (!c->args[i].types.has(t)) [[unlikely]]
            return raise_expect_arg(fn, e.cell, c->cache, c->args[i].entry, t), position;
        if (position != a.next || r.form->dead) [[unlikely]]
            return call_from_walk(r, e, fn, c, copy, sub, c->args[i].entry + 1, position);
    }
    return ARGS_RUN;
}

// call_with_frame's call where an argument started a trace that sees it.
[[gnu::noinline]] int32_t call_traced(const Expr& e, bool sub, const Cell& fn, const Callee* c, Cell* copy) {
    run_function(fn, c, e.cell);
    if (stack::pending()) return e.value_end;
    end_call(copy, sub);
    return e.value_end;
}

// A call of the function fn through the word of e by its plan p, with
// arguments that may run code (a call, a paren, a path), which must see the
// call's frame as the walker pushes it: the callable's copy and the frame
// are written first, each argument read in line or run into its cell in
// turn (r: the run it is read from), the decoding pinned meanwhile, the
// walker fetching the rest where one ends elsewhere than the form expects;
// then the refinements' and locals' cells and the body, as call_in_place
// runs it. Answers the position after the arguments, or NOT_MADE, nothing
// seen, as call_in_place does.
[[gnu::noinline]] int32_t call_with_frame(const Run& r, const Expr& e, bool sub, const Cell& fn, const CallPlan& p) {
    if ((fn.header & function::FLAG_TRACE) && trace_run_q) [[unlikely]]
        return NOT_MADE;
    if (!stack::room_bytes_q(p.frame_bytes, p.cell_bytes) || !stack_room_q()) [[unlikely]]
        return NOT_MADE;
    // The plan is the site's, which a call the arguments make at this site
    // may make anew: what the call needs is read now.
    const Callee* c = p.callee;
    Pin pin(c);  // the arguments may run code that collects
    const Callee* owner = p.owner;
    Cell body = p.body;
    uint64_t made = p.made;
    Form* known = p.body_form && p.body_form->node == body.w2 ? p.body_form : nullptr;
    Cell* copy = stack::top;
    Cell* base = copy + 1;
    *copy = fn;  // stays below the frame while the call runs
    stack::Frame* frame = stack::frames_top;
    stack::fill_frame(frame, stack::bottom, stack::frame_header(&e.cell, stack::FRAME_FUNC | stack::FRAME_INTERPRETED),
                      stack::arguments, e.cell.w1);
    stack::frames_top = frame + 1;
    stack::arguments = base;
    stack::top = base;
    if (int32_t ended = run_args<true>(r, e, fn, c, copy, sub, e.args.size(), true); ended != ARGS_RUN)
        return ended;
    // What the arguments ran may have made or dropped forms: the body's is
    // looked for again then (the room found stands, the top being back).
    if (made != forms_made) known = nullptr;
    size_t rest = c->rest_cells.size();
    if (rest) std::memcpy(static_cast<void*>(stack::top), c->rest_cells.data(), rest * sizeof(Cell));
    stack::top += rest;
    if ((fn.header & function::FLAG_TRACE) && trace_run_q) [[unlikely]]
        return call_traced(e, sub, fn, c, copy);  // an argument started a trace that sees the call
    frame->header |= stack::FRAME_BODY;  // the arguments read, nothing but the body returns to it
    CallState state(fn.w1, stack::arguments, stack::top, CallState::Deferred{});
    // A body done by its head's read in line has its frame dropped as the
    // call's end drops it (the context's values word never set).
    BodyRead ahead;
    bool read = read_ahead(known, &ahead);
    if (read && ahead.from == known->count) {
        stack::frames_top = frame;
        stack::arguments = stack::bottom + frame->saved_args;
        place_call_value(copy, ahead.value, sub);
        return e.value_end;
    }
    state.enter();
    if (run_body_set(body, owner, frame, known, read ? &ahead : nullptr)) end_call(copy, sub);
    return e.value_end;
}

// A call through the word of e: the callable copied, its frame, its fixed
// arguments compiled, then the entry, the body, a control run in place or
// the operation computed in place.
[[gnu::always_inline]] inline int32_t run_call(const Run& r, const Expr& e, bool sub) {
    Cell fn;
    const Callee* c = e.literal ? site_callee(e.site, e.shape, fn = e.callable) : word_callee(e, &fn);
    if (!c) [[unlikely]]
        return walk(r, e, sub);
    Pin pin(c);  // the arguments may run code that collects

    Cell* copy = stack::push(&fn);  // stays below the frame while the call runs
    if (c->type == TYPE_FUNCTION) stack::mark_eval_func(&e.cell);
    else stack::mark_eval_native(&e.cell);
    int32_t position = e.start + 1;
    size_t n = e.args.size();
    bool control = e.kind != K_CALL && type_of(&fn) == TYPE_NATIVE && fn.w1 == control_slot(e.kind);
    // if, unless and either choose their branch among the literal blocks of
    // the form: the branch runs after a reset of the frame, which drops the
    // blocks' cells unread, so they are not pushed (with room for them, as
    // an overflow must come where the walker meets it).
    bool chosen = control && branch_kind_q(e) && stack::room_q(0, int32_t(n));
    if (chosen) n = 1;
    if (int32_t ended = run_args(r, e, fn, c, copy, sub, n); ended != ARGS_RUN) return ended;
    if (n) position = e.args[n - 1]->next;
    if (chosen) {
        position = e.args.back()->next;
        stack::call_entry([&e] { run_branch_of(e.kind, e.items.data()); });
    } else if (control) {
        if ((e.kind == K_ANY || e.kind == K_ALL) && !e.rare->inner.empty())
            stack::call_entry([&r, &e] { any_all_exprs(r, e, 0); });
        else
            stack::call_entry([&e] { run_control(e.kind); });
    } else if (c->fast != in_place::NONE && room_for_body(c->fast, 0) &&
               c->compute(stack::arguments, stack::arguments + 1)) {
        // computed in place
    } else if (const char* id = c->fast != in_place::NONE
                                    ? in_place::error_of(c->fast, stack::arguments, stack::arguments + 1)
                                    : nullptr) {
        raise(ErrorCategory::math, id);  // what the entry raises, without its throw
    } else {
        run_callee(fn, c, e.cell);
    }
    if (stack::pending()) return position;
    end_call(copy, sub);
    return position;
}

// The decoding for a call of fn through the path of e: the one compiled
// while fn reads it (the same function, or another with the same argument
// cache, as the methods of objects made from one prototype share theirs),
// else fn's own when it takes the cells compiled (its fixed arguments of the
// same shape, its refinements where the compiled ones are); null when the
// walker must make the call.
[[gnu::noinline]] const Callee* other_path_callee(const Expr& e, const Cell& fn) {
    const Callee* c = callee_of(fn);
    if (!c || c->type != type_of(&e.callable) || !(c->shape == e.shape)) return nullptr;
    if (c->type != TYPE_FUNCTION && !builtin_entry_q(fn, c)) return nullptr;
    if (!e.rare->flags.empty()) {
        // The refinements' cells were placed by the compiled cache's layout:
        // the same entries, a refinement's binding aside (functions made
        // apart from one spec have theirs each).
        Cell entry;
        int32_t n = 0;
        for (; detail::read_cell(c->cache, n, &entry); n++) {
            if (size_t(n) >= e.rare->layout.size()) return nullptr;
            Cell was = e.rare->layout[size_t(n)];
            if (type_of(&entry) == TYPE_REFINEMENT) was.w1 = entry.w1;
            if (std::memcmp(&entry, &was, sizeof(Cell)) != 0) return nullptr;
        }
        if (size_t(n) != e.rare->layout.size()) return nullptr;
    }
    // A method with compiled code of its own is the walker's call (it runs
    // in the object's context). A decoding that keeps fn's body knows.
    if (c->type == TYPE_FUNCTION && e.items.size() >= 2 &&
        !(fn.w3 == c->more ? c->interpreted : interpreted_body(fn) != nullptr))
        return nullptr;
    e.site.fn = fn;
    e.site.callee = c;
    e.site.cycles = collector::series_cycles;
    e.site.forgotten = callees_forgotten;
    e.site.era = ~uint64_t(0);
    return c;
}

// True when the argument caches a and b hold the same cells (a
// refinement's binding aside): the functions of either decode alike, as
// those made again for objects by one constructor, each from its own copy
// of one spec, do.
[[gnu::noinline]] bool same_cache_q(Node a, Node b) {
    const SeriesBuffer* x = memory::buffer_of(a);
    const SeriesBuffer* y = memory::buffer_of(b);
    int32_t bytes = memory::used_bytes(x);
    if (bytes != memory::used_bytes(y)) return false;
    const Cell* p = memory::cells_head(x);
    const Cell* q = memory::cells_head(y);
    for (int32_t i = 0, n = bytes >> 4; i < n; i++)
        if (p[i].header != q[i].header || p[i].w2 != q[i].w2 || p[i].w3 != q[i].w3 ||
            (p[i].w1 != q[i].w1 && type_of(&p[i]) != TYPE_REFINEMENT))
            return false;
    return true;
}

inline const Callee* path_callee(const Expr& e, const Cell& fn) {
    Site& site = e.site;
    if (site.cycles == collector::series_cycles && site.forgotten == callees_forgotten) [[likely]] {
        if (same_q(fn, site.fn)) return site.callee;
        const Cell* cache = fn.w3 ? function::more_cell(&fn, function::MORE_ARG_CACHE) : nullptr;
        // A function's decoding serves another function whose cache says
        // the same: its body is read from its own more block.
        if (cache && type_of(cache) == TYPE_BLOCK &&
            (cache->w2 == site.callee->cache ||
             (type_of(&fn) == TYPE_FUNCTION && site.callee->type == TYPE_FUNCTION &&
              same_cache_q(cache->w2, site.callee->cache)))) {
            site.fn = fn;
            site.era = ~uint64_t(0);
            return site.callee;
        }
    }
    return other_path_callee(e, fn);
}

// The entry of a native or action called with refinement words.
void run_builtin_entry(const Cell& fn, const Callee* c, const int32_t* words) {
    stack::call_entry([&] {
        if (c->type != TYPE_NATIVE) actions::invoke(int32_t(fn.w1), words);
        else if (!run_refined_control(fn, words)) c->native(words);
    });
}

// The word naming a refined call's frame: the path's last element, a
// method's bound to the object it was found in, as the walker's selection
// binds it (a backtrace lists the frame by it). The field's index is the
// one its slot was found at (field_slot): the element's kept index where it
// kept that object, else the word's own (by shape or found anew).
void call_name(const Expr& e, const Cell& owner, Cell* name) {
    *name = e.items.back();
    if (type_of(&owner) == TYPE_OBJECT && type_of(name) == TYPE_WORD) {
        const Field& f = e.fields[e.items.size() - 1];
        name->w1 = owner.w1;
        if (f.ctx == owner.w1) name->w3 = uint32_t(f.index);
    }
}

// A function, native or action called through its word or as a method
// (o/f), with refinements: its frame named by the word (the method's
// field), its fixed arguments, then, for a function, the cells of its
// refinements (each used one's logic cell true, its arguments in the cells
// after it), its locals and its body, and for a native or action the
// arguments of the refinements used, in the path's order, and its entry, as
// the walker's path call makes them; a method's object held while it runs.
// Should an argument end elsewhere than compiled, the walker fetches the
// rest, each by its kind, into the same cells. Another value of the word or
// the field, and the walker makes the whole call.
template <bool FUNCTION>
[[gnu::noinline]] int32_t make_refined_call(const Run& r, const Expr& e, bool sub, const Cell& fn, const Callee* c,
                                            const Cell& owner) {
    Hold hold_owner(owner);  // the method's object stays alive while it runs
    Cell name;
    call_name(e, owner, &name);
    if constexpr (FUNCTION) {
        // A method of one of many copies of an object goes without a plan:
        // another copy's call would make it anew each time.
        if (e.in_line_args) {
            const CallPlan* p = c->more == fn.w3 ? method_plan(e, fn, c) : nullptr;
            if (call_in_place<false>(e, sub, fn, c, p, name) != NOT_MADE) [[likely]]
                return e.args.empty() ? e.start + 1 : e.args.back()->next;
        }
    }
    // The walker makes a method's call where its walk down the path would
    // overflow, so that the overflow comes at the same push.
    if (e.items.size() > 1 && !stack::room_q(0, PATH_WALK_CELLS)) [[unlikely]]
        return eval_expression(r.code, e.start, r.end, true, sub, false);
    Pin pin(c);  // the arguments may run code that collects
    Cell* copy = stack::push(&fn);  // stays below the frame while the call runs
    if (FUNCTION) stack::mark_eval_func(&name);
    else stack::mark_eval_native(&name);
    int32_t position = e.start + 1;
    bool compiled = true;  // the arguments end where the form expects them
    size_t fixed = c->args.size();
    size_t locals_from = c->rest_cells.size() - size_t(c->local_cells);
    int32_t words[natives::MAX_REFINEMENTS];  // a builtin's refinement words
    size_t named = 0;
    int32_t dropped = -1;  // a builtin's: the first cell of the arguments of a refinement named off
    if (!FUNCTION) std::memcpy(words, NO_REFINEMENTS, sizeof words);
    for (size_t i = 0, n = e.args.size(); i <= n; i++) {
        // The cells of a function's refinements, all off, then each named
        // one set where its arguments begin.
        if (FUNCTION && i == fixed)
            push_rest(c, 0, locals_from);
        for (; named < e.rare->flags.size() && size_t(e.rare->flag_args[named]) == i; named++) {
            bool on = type_of(&e.rare->flag_words[named]) != TYPE_GET_WORD || flag_on_q(e, named);
            if (FUNCTION) {
                logic::make_at(stack::arguments + e.rare->flags[named], on);
                continue;
            }
            if (dropped >= 0) stack::top = stack::arguments + dropped;
            int32_t first = int32_t(stack::top - stack::arguments);
            dropped = -1;
            if (on) words[e.rare->flags[named]] = first;
            else dropped = first;
        }
        if (i == n) {
            if (dropped >= 0) stack::top = stack::arguments + dropped;
            break;
        }
        const ArgSpec& spec = i < fixed ? c->args[i] : e.rare->refined[i - fixed].first;
        const Expr& a = *e.args[i];
        if (compiled) {
            if (pushed_in_line(a)) {
                position = a.next;
            } else {
                position = run_expr(r, a, true);
                if (stack::pending()) return position;
            }
            uint32_t t = type_of(stack::top - 1);
            if (!spec.types.has(t)) [[unlikely]]
                return raise_expect_arg(fn, name, c->cache, spec.entry, t), position;
            compiled = position == a.next && !r.form->dead;
        } else {
            position = fetch_entry_argument(fn, name, r.code, r.end, c->cache, spec.entry, position);
            if (stack::pending()) return position;
        }
        if (FUNCTION && i >= fixed) {
            copy_cell(stack::top - 1, stack::arguments + e.rare->refined[i - fixed].second);
            stack::pop(1);
        }
    }
    if (FUNCTION) {
        push_rest(c, locals_from, c->rest_cells.size());
        run_function(fn, c, name);
    } else {
        run_builtin_entry(fn, c, words);
    }
    if (stack::pending()) return position;
    end_call(copy, sub);
    return position;
}

// A native or action called through its word with refinements named by
// words, every argument read in line (in_line_args): made as
// run_call_in_line makes a call with none, its arguments read above the top
// and checked against their specs before the callable's copy and the frame
// go below them, each refinement's word saying where its arguments begin
// (they follow the fixed ones in the path's order). NOT_MADE, nothing read
// having run code or changed anything, where a refinement is named by a
// get-word, the callable was found in an object, there is no room or an
// argument is refused: make_refined_call makes it the general way. A site
// whose arguments do not read so run after run (a function's get-word)
// backs off, so that they are not read twice each run (a store's site
// keeps its back-off for its store). The caller asks resting_in_line first.
constexpr uint64_t IN_LINE_ARGUMENTS = 1;  // the back-off's key
ZUV_IN_LINE bool resting_in_line(const Expr& e) {
    return e.backoff.fails && e.store == NO_STORE && e.backoff.resting(IN_LINE_ARGUMENTS);
}
[[gnu::noinline]] int32_t refined_builtin_in_line(const Expr& e, bool sub, const Cell& fn, const Callee* c) {
    const Expr::Rare& rare = *e.rare;
    size_t n = e.args.size();
    size_t fixed = c->args.size();
    int32_t frames = e.args_frames;
    if (e.items.size() != 1 || n > 32 || !stack::room_q(1 + frames, int32_t(n) + 2 + 2 * frames) ||
        !stack_room_q()) [[unlikely]]
        return NOT_MADE;
    int32_t words[natives::MAX_REFINEMENTS];
    std::memcpy(words, NO_REFINEMENTS, sizeof words);
    for (size_t k = 0; k < rare.flags.size(); k++) {
        if (type_of(&rare.flag_words[k]) == TYPE_GET_WORD) {
            if (e.store == NO_STORE) e.backoff.failed(IN_LINE_ARGUMENTS, false);
            return NOT_MADE;
        }
        words[rare.flags[k]] = rare.flag_args[k];
    }
    Cell* copy = stack::top;
    Cell* args = copy + 1;
    for (size_t i = 0; i < n; i++) {
        const ArgSpec& spec = i < fixed ? c->args[i] : rare.refined[i - fixed].first;
        if (!builtin_argument(*e.args[i], args + i, (e.after_read >> i) & 1) || !spec.types.has(type_of(args + i)))
            [[unlikely]] {
            if (e.store == NO_STORE) e.backoff.failed(IN_LINE_ARGUMENTS, false);
            return NOT_MADE;
        }
    }
    if (e.backoff.fails && e.store == NO_STORE) [[unlikely]]
        e.backoff.passed();
    const Cell& name = e.items.back();
    *copy = fn;  // stays below the frame while the call runs
    stack::top = args;
    stack::put_frame_words(stack::frame_header(&name, stack::FRAME_NATIVE | stack::FRAME_INTERPRETED), name.w1, 0,
                           0);
    stack::top = args + n;
    int32_t next = n ? e.args.back()->next : e.start + 1;
    run_builtin_entry(fn, c, words);
    if (stack::pending()) return next;
    end_call(copy, sub);
    return next;
}

// A call through a path: a function's read in line where its arguments and
// body read so, nothing in it able to run code or collect (the object needs
// no hold and the call no name); else made (make_refined_call). The read is
// in its caller's C++ frame, as a call through a word reads it.
template <bool FUNCTION>
ZUV_IN_LINE int32_t refined_call_of(const Run& r, const Expr& e, bool sub, const Cell& fn, const Callee* c,
                                    const Cell& owner) {
    if constexpr (FUNCTION) {
        Cell v;
        if (e.in_line_args ? quiet_callee_q(fn, c) && read_call<true>(e, fn, c, &v, 0, 0, false)
                           : e.read_args && quiet_callee_q(fn, c) && read_call<true, true>(e, fn, c, &v, 0, 0, false))
            [[likely]] {
            // Where the call's unwinding leaves the value and the top.
            Cell* first = stack::top;
            copy_cell(&v, first);
            stack::top = first + 1;
            if (!sub) stack::set_last(&v);
            return e.args.empty() ? e.start + 1 : e.args.back()->next;
        }
    }
    if constexpr (!FUNCTION) {
        if (e.in_line_args && !resting_in_line(e)) {
            int32_t next = refined_builtin_in_line(e, sub, fn, c);
            if (next != NOT_MADE) [[likely]]
                return next;
        }
    }
    return make_refined_call<FUNCTION>(r, e, sub, fn, c, owner);
}

// The callable a refined call's path names now into fn, and its decoding
// for the call compiled (null where the walker must make it); owner: the
// method's object, else none.
ZUV_IN_LINE const Callee* refined_callee(const Expr& e, Cell* fn, Cell* owner) {
    const Cell* s = slot_of(e.items[0], e.slot);
    none::make_at(owner);
    // A method: the field of that name in the object the head word (and
    // the fields after it) hold now, whichever object that is.
    for (size_t i = 1, n = e.items.size(); i < n && s; i++) {
        if (type_of(s) != TYPE_OBJECT) {
            s = nullptr;
            break;
        }
        *owner = *s;
        s = field_slot(e, owner->w1, i);
    }
    const Callee* c = s && callable_q(type_of(s)) ? path_callee(e, *s) : nullptr;
    if (!c) return nullptr;
    *fn = *s;
    return c;
}

[[gnu::noinline]] int32_t run_refined_call(const Run& r, const Expr& e, bool sub) {
    Cell fn, owner;
    const Callee* c = refined_callee(e, &fn, &owner);
    if (!c) [[unlikely]] {
        ZUV_NOTE_WALKED(r.code, e.start, "a refined call's guard");
        return eval_expression(r.code, e.start, r.end, true, sub, false);
    }
    if (c->type == TYPE_FUNCTION) return refined_call_of<true>(r, e, sub, fn, c, owner);
    return refined_call_of<false>(r, e, sub, fn, c, owner);
}

// quiet_call_value for a call with refinements, with no operator after it.
[[gnu::noinline]] bool refined_value(const Expr& e, Cell* out, int32_t under, int32_t above) {
    if (!e.ops.empty()) return false;
    Cell fn, owner;
    const Callee* c = refined_callee(e, &fn, &owner);
    if (!c || !quiet_callee_q(fn, c)) return false;
    return e.in_line_args ? read_call<true>(e, fn, c, out, under, above, true)
                          : read_call<true, true>(e, fn, c, out, under, above, true);
}

// ---- words, parens and paths ----

// A set-word, as eval_set_word: its frame named by the set-word holding the
// word and the value, the value stored, the frame's first cell the result.
// A pure value is stored without the frame when the store is a plain write.
[[gnu::noinline]] int32_t run_set_word(const Run& r, const Expr& e, bool sub) {
    const Expr& value_expr = *e.args[0];
    if (value_expr.pure) {
        Cell v;
        if (read_declined_q(e) || !room_for_pure(value_expr, 1) || !pure_value(value_expr, &v) ||
            operator_now_after_q(value_expr)) {
            declined_read = &value_expr;  // its runner goes straight to the general run
        } else if (store_plain(e.cell, e.slot, v)) {
            Cell* first = stack::top;
            place(&v, sub);
            stack::top = first + 1;  // where the walker leaves it
            return value_expr.next;
        }
    } else if (value_expr.made) {
        // A block made of pure values, stored as soon as it is made.
        Cell v;
        if (made_value(value_expr, &v, 1) && store_plain(e.cell, e.slot, v)) {
            Cell* first = stack::top;
            place(&v, sub);
            stack::top = first + 1;
            return value_expr.next;
        }
    } else if (value_expr.read_args) {
        // A call that reads in line, read without the set-word's frame too.
        Cell v;
        if (quiet_call_value(value_expr, &v, 1, 1) && store_plain(e.cell, e.slot, v)) {
            Cell* first = stack::top;
            place(&v, sub);
            stack::top = first + 1;
            return value_expr.next;
        }
    }
    stack::mark_eval_native(&e.cell);
    Cell* word = stack::push(&e.cell);
    if (e.slot.bound) word->w1 = *e.slot.bound;  // a shared form's: the running copy's
    int32_t next = run_expr(r, value_expr, true);
    if (stack::pending()) return next;
    Cell* value = word + 1;
    if (type_of(value) == TYPE_UNSET) {
        raise(ErrorCategory::script, "need-value", word);
        return next;
    }
    if (!store_plain(e.cell, e.slot, *value)) word::set(word, value);
    stack::set_last(word + 1);
    if (sub) stack::unwind_last();
    else stack::unwind_last_return();
    return next;
}

// The expressions of a paren decoded in the form, as eval_block runs them
// under the paren's frame: its value then pushed (sub) or copied into the
// caller's result slot.
ZUV_IN_LINE bool paren_call(const Run& outer, const Expr& e, bool sub);
bool paren_path_call(const Run& outer, const Expr& e, bool sub);
// A paren of one quiet expression that is not pure (a store of a pure
// value, `(i: i + 1)`) read in line: nothing in it can fail or run code, so
// its frame is for no one to see, and the read is whole or declines with
// nothing stored. Its value is left where the paren's frame leaves it.
[[gnu::noinline]] bool quiet_paren(const Expr& e, bool sub) {
    Cell v;
    if (!quiet_value(*e.args[0], &v, 1)) return false;
    Cell* first = stack::top;
    *first = v;
    stack::top = first + 1;
    if (!sub) stack::set_last(&v);
    return true;
}

ZUV_IN_LINE void run_paren_exprs(const Run& outer, const Expr& e, bool sub) {
    if (e.lone_call) {
        if (paren_call(outer, e, sub)) [[likely]]
            return;
    } else if (e.args.size() == 1 && e.args[0]->quiet && quiet_paren(e, sub)) {
        return;
    }
    if (e.lone_path_call && paren_path_call(outer, e, sub)) return;
    check_depth();
    if (interrupted()) [[unlikely]] return;
    Cell code = e.cell;
    SavedPosition saved_position;
    stack::mark_eval_code(&words::tag_body, code.w2);  // the frame keeps the paren's code alive
    *current_position = code;
    Run r{outer.form, &code, e.rare->inner_end};
    int32_t position = std::max(int32_t(code.w1), 0);
    for (const Expr* x : e.args) {
        current_position->w1 = uint32_t(position);
        position = run_expr(r, *x, false);
        if (stack::pending()) return;
        if (position >= (r.form->dead ? limit_of(code.w2, r.end) : r.end)) break;
        stack::reset();
        if (position != x->next || r.form->dead) [[unlikely]] {
            walk_rest(&code, r.end, position);
            if (stack::pending()) return;
            break;
        }
    }
    if (sub) stack::unwind_last();
    else stack::unwind_last_return();
}

// The rest of a paren whose one call paren_call made, where the form died
// while the call ran: the walker's look for an operator after the call and
// its run of whatever the paren holds now, as run_paren_exprs goes on.
[[gnu::noinline]] void paren_after_call(const Run& outer, const Expr& e, bool sub, Cell* first) {
    const Expr& x = *e.args[0];
    // The form went: the paren's frame, still current, alone keeps its code.
    Cell code = e.cell;
    SavedPosition saved_position;
    *current_position = code;
    current_position->w1 = uint32_t(std::max(int32_t(code.w1), 0));
    Run r{outer.form, &code, e.rare->inner_end};
    int32_t position = x.prefix ? x.next : eval_infix(r.code, x.value_end, r.end, false, first);
    if (stack::pending()) return;
    if (position < limit_of(code.w2, r.end)) {
        stack::reset();
        walk_rest(&code, r.end, position);
        if (stack::pending()) return;
    }
    if (sub) stack::unwind_last();
    else stack::unwind_last_return();
}

// A paren (e) of one call (x) of a function (fn, decoding c, its plan p,
// its frame named by name), with nothing after the call, made by
// call_in_place with the paren's frame written in the same go: nothing runs
// in the paren but the call, whose body sets the position it runs at and
// puts it back, so the paren's own position is not written. Held as
// run_paren_exprs holds it, should the form die while the call runs (from
// where its frames are written: a body read in line runs no code). False,
// nothing done, where the paren must run as any other (a call that must be
// made the general way).
ZUV_IN_LINE bool paren_made(const Run& outer, const Expr& e, const Expr& x, bool sub, const Cell& fn,
                            const Callee* c, const CallPlan* p, const Cell& name) {
    Cell* first = stack::top;
    stack::Frame* frames = stack::frames_top;
    if (call_in_place<true>(x, sub, fn, c, p, name, &e.cell, outer.form) == NOT_MADE) [[unlikely]]
        return false;
    if (stack::pending()) return true;
    // Its body read in line (no frame written), or the paren's frame ended
    // with the call's.
    if (stack::frames_top == frames) return true;
    if (outer.form->dead) [[unlikely]] {
        paren_after_call(outer, e, sub, first);
        return true;
    }
    if (sub) stack::unwind_last();
    else stack::unwind_last_return();
    return true;
}

// paren_made for a call through a path (with refinements, or a method;
// lone_path_call_q): the callable the path names now, the method's object
// held while it runs.
[[gnu::noinline]] bool paren_path_call(const Run& outer, const Expr& e, bool sub) {
    const Expr& x = *e.args[0];
    if (runtime::interrupt_pending) return false;
    Cell fn, owner, name;
    const Callee* c = refined_callee(x, &fn, &owner);
    if (!c || c->type != TYPE_FUNCTION || quiet_callee_q(fn, c)) return false;
    Hold hold_owner(owner);
    // As make_refined_call: a method of one of many copies goes without a plan.
    const CallPlan* p = c->more == fn.w3 ? method_plan(x, fn, c) : nullptr;
    call_name(x, owner, &name);
    return paren_made(outer, e, x, sub, fn, c, p, name);
}

// A paren of one call of a function through its word, with nothing after
// the call (lone_call_q), made with the paren's frame written in the same
// go (paren_made). False, nothing done, where the paren must run as any
// other (another callable by now, a call read in line or made the general
// way, an interrupt waiting, no room).
ZUV_IN_LINE bool paren_call(const Run& outer, const Expr& e, bool sub) {
    const Expr& x = *e.args[0];
    if (runtime::interrupt_pending) return false;
    Cell fn;
    const CallPlan* p = word_plan(x, &fn);
    if (!p || p->read) return false;
    return paren_made(outer, e, x, sub, fn, p->callee, p, x.cell);
}

ZUV_IN_LINE int32_t run_paren(const Run& r, const Expr& e, bool sub) {
    if (e.args.empty()) run_block_value(e.cell, !sub);
    else run_paren_exprs(r, e, sub);
    return e.value_end;
}

// A paren with nothing after it that may be an operator: its expressions
// run here, without the general runner's steps for operators.
ZUV_IN_LINE int32_t paren_alone(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;
    int32_t next = run_paren(r, e, sub);
    if (stack::pending()) return next;
    if (r.form->dead && !e.prefix) [[unlikely]]
        return eval_infix(r.code, next, r.end, sub, first);
    return next;
}

int32_t run_paren_alone(const Run& r, const Expr& e, bool sub) { return paren_alone(r, e, sub); }

// ---- operators ----

// The value of an operator's right operand x into out, read in line where
// nothing in it can fail or run code: a pure expression, a call of a
// function whose calls read in line (quiet_call_value), or a paren of one
// expression whose first value reads so and whose operators compute in
// place on operands that read so (`((a i j) * v/:j)`, `(x * (a i j))`).
// under, above: the frames and cells the walker would have pushed below x
// (a paren's frame and result cell, an operator's frame and left operand
// add to them inside). False where it must run: nothing was seen, as the
// bodies read store only into their own cells.
[[gnu::noinline]] bool operand_in_line(const Expr& x, Cell* out, int32_t under, int32_t above) {
    if (x.pure) return room_for_pure(x, under, above) && pure_value(x, out);
    if (x.kind == K_PAREN) {
        if (x.args.size() != 1) return false;
        const Expr& y = *x.args[0];
        if (!operand_in_line(y, out, under + 1, above + 1) || operator_now_after_q(y)) return false;
    } else if (!x.read_args || !x.ops.empty() || !quiet_call_value(x, out, under, above)) {
        return false;
    }
    for (const Op& op : x.ops) {
        if (!names_q(op.word, op.slot, op.op) || op.fast == in_place::NONE || !room_for_body(op.fast, under + 1)) return false;
        Cell right;
        if (!operand_in_line(*op.right, &right, under + 1, above + 2) || !op.compute(out, &right)) return false;
    }
    return true;
}

// True where the operator's right operand is a call of a function through
// its word, alone or the one expression of a paren, whose plan holds (its
// short way) and says the callee does not read in line: no read in line is
// tried.
ZUV_IN_LINE bool refused_read_q(const Op& op) {
    const Expr& y = *op.inner_right;
    return y.run == run_function_call && y.plan.era == era && y.plan.slot == y.slot.slot && !y.plan.read;
}

// The operator after the value in first_cell (the stack's top cell): in
// place when both operands are plain and its op is the one compiled, else
// called as the walker calls it. Answers the position after its right
// operand.
[[gnu::noinline]] int32_t run_op(const Run& r, const Op& op, bool sub, Cell* first_cell) {
    if (!names_q(op.word, op.slot, op.op)) [[unlikely]]
        return eval_infix(r.code, op.at, r.end, sub, first_cell);  // the walker, from the operator on
    const Cell& fn = op.fn;
    // The right operand read in line where the compute declined (a division
    // by zero, an overflow): the call is made with it, not read again.
    Cell read_right{};  // written before any read (right_read); zeroed so the compiler can tell
    bool right_read = false;
    if (op.fast != in_place::NONE && op.right->pure && room_for_pure(*op.right, 1) && room_for_body(op.fast, 1)) {
        // The right operand is read without a frame: reading it can neither
        // fail nor run code. When the operands are not plain the call is made.
        Cell scratch;
        const Cell* right = operand_of(*op.right, &scratch);
        if (right && op.compute(first_cell, right)) {
            stack::top = first_cell + 1;  // where the entry's result would stand
            return op.right->next;
        }
        if (right && type_of(right) != TYPE_UNSET && !op.right->check_after) {
            read_right = *right;
            right_read = true;
        }
    }
    if (!right_read && op.fast != in_place::NONE && !refused_read_q(op) && room_for_body(op.fast, 1)) {
        // A call on the right that reads in line, alone or in a paren, read
        // without the operator's frame (and the paren's) too.
        const Expr& x = *op.right;
        bool paren = x.kind == K_PAREN && x.args.size() == 1 && x.args[0]->read_args;
        Cell right;
        if ((paren || x.read_args) && quiet_call_value(paren ? *x.args[0] : x, &right, paren ? 2 : 1, 0) &&
            op.compute(first_cell, &right)) {
            stack::top = first_cell + 1;
            return x.next;
        }
        // A paren that holds more than one call, or operators after one.
        if (x.kind == K_PAREN && !paren && operand_in_line(x, &right, 1, 0) && op.compute(first_cell, &right)) {
            stack::top = first_cell + 1;
            return x.next;
        }
    }
    const Callee* c = op_callee(op);
    if (!c) [[unlikely]]
        return eval_infix(r.code, op.at, r.end, sub, first_cell);
    Pin pin(c);  // the right operand may run code that collects

    // The call, as eval_code and run_call make it for an operator.
    stack::top = first_cell;
    Hold hold(fn);
    if (c->type == TYPE_FUNCTION) stack::mark_eval_func(&op.word);
    else stack::mark_eval_native(&op.word);
    stack::push_kept();  // the left operand is already the frame's first cell
    uint32_t t = type_of(stack::arguments);
    if (!c->args[0].types.has(t)) [[unlikely]]
        return raise_expect_arg(fn, op.word, c->cache, c->args[0].entry, t), op.at + 1;
    // A paren on the right (`a + (f b)`) runs here, one C++ layer fewer; a
    // paren of one call made with its frame in the same go (paren_call).
    const Expr& x = *op.right;
    int32_t position;
    if (right_read) {
        stack::push(&read_right);
        position = x.next;
    } else if (x.run != run_paren_alone) {
        position = run_expr(r, x, true);
    } else if (x.lone_call && paren_call(r, x, true)) {
        position = x.value_end;
        if (!stack::pending() && r.form->dead && !x.prefix) [[unlikely]]
            position = eval_infix(r.code, position, r.end, true, first_cell + 1);
    } else {
        position = paren_alone(r, x, true);
    }
    if (stack::pending()) return position;
    t = type_of(stack::top - 1);
    if (!c->args[1].types.has(t)) [[unlikely]]
        return raise_expect_arg(fn, op.word, c->cache, c->args[1].entry, t), position;
    if (position != op.right->next || r.form->dead) [[unlikely]] {
        position = fetch_arguments_from(&fn, c->args[1].entry + 1, position, r.end, r.code, nullptr, &op.word,
                                        APPLY_NONE, true);
        if (stack::pending()) return position;
        if (c->type == TYPE_FUNCTION) run_function(fn, c, op.word);
        else if (c->type == TYPE_ROUTINE) run_routine(fn);
    } else if (op.fast != in_place::NONE && room_for_body(op.fast, 0) &&
               op.compute(stack::arguments, stack::arguments + 1)) {
        // computed in place
    } else if (const char* id = op.fast != in_place::NONE
                                    ? in_place::error_of(op.fast, stack::arguments, stack::arguments + 1)
                                    : nullptr) {
        raise(ErrorCategory::math, id);  // what the entry raises, without its throw
        return position;
    } else {
        run_callee(fn, c, op.word);
    }
    if (stack::pending()) return position;
    if (sub) stack::unwind_last();
    else stack::unwind_last_return();
    return position;
}

// The value of a path's paren element i (one pure expression), read where
// the frames the walker pushes for it fit above those of the path's walk;
// null where the walker must walk the path.
[[gnu::noinline]] const Cell* paren_element(const Expr& e, size_t i, Cell* out) {
    const Expr* x = e.rare->elements.empty() ? nullptr : e.rare->elements[i];
    if (!x) return nullptr;
    int32_t frames = int32_t(e.items.size()) + 2 + x->frames;
    if (!stack::room_q(frames, 2 + 2 * frames) || !stack_room_q() || !pure_value(*x, out)) return nullptr;
    return out;
}

// What a path's element i applies to the value before it: the element
// itself, a get-word's value or a paren's; null where the walker must
// apply it (an unbound get-word, a paren that is not one pure expression).
ZUV_IN_LINE const Cell* element_of(const Expr& e, size_t i, Cell* scratch) {
    const Cell& item = e.items[i];
    switch (type_of(&item)) {
        case TYPE_GET_WORD: return pick_word_slot(e, i);
        case TYPE_PAREN: return paren_element(e, i, scratch);
        default: return &item;
    }
}

// An indexed set-path (Expr::pick: b/2: v, b/:i: v) stored as pick_value
// reads its path; false where store_found must store it. Out of line, as
// store_found is: store_field is read in line by every quiet store.
[[gnu::noinline]] bool store_picked(const Expr& e, const Cell& value) {
    const Cell* series = slot_of(e.items[0], e.slot);
    if (!series) return false;
    const Cell& item = e.items[1];
    const Cell* by = type_of(&item) == TYPE_INTEGER ? &item : pick_word_slot(e, 1);
    return by && store_in_block(*series, by, value);
}

// A step of a path's walk other than an object's field or a block's
// integer pick, read as the walk's selection reads it where that can
// neither fail nor run code: a block's value after a word (b/name), a
// string's character (s/:i), a map's value by its key (m/:k), a pair's
// coordinate (p/x, p/2). False for any other step and for a callable found
// (the walker calls it).
[[gnu::noinline]] bool other_step(Cell* current, const Cell* by) {
    Cell parent = *current, element = *by;
    const Cell* selected;
    switch (type_of(current)) {
        case TYPE_BLOCK:
            if (type_of(by) != TYPE_WORD) return false;
            selected = block::select_word(&parent, &element, false);
            break;
        case TYPE_STRING:
            if (type_of(by) != TYPE_INTEGER) return false;
            selected = series::pick(&parent, int32_t(by->w2), nullptr);
            break;
        case TYPE_MAP:
            if (!map::plain_key_q(type_of(by))) return false;
            selected = map::eval_path(&parent, &element, nullptr, nullptr, nullptr, nullptr, 0, false, false, false,
                                      false);
            break;
        case TYPE_PAIR: {
            int32_t field = pair::field_of(by);
            if (field == 0) return false;
            integer::make_at(cell::begin(current), field == 1 ? pair::x_of(&parent) : pair::y_of(&parent));
            return true;
        }
        default: return false;
    }
    if (callable_q(type_of(selected))) return false;
    *current = *selected;
    return true;
}

// One step of a path's walk, element i applied to the value in current,
// where the walk is sure to find a value it places: an object's field by a
// word, a block's position by an integer (the element, a get-word's value
// or a paren's), and other_step's. False where the walker's walk must run
// (a value it would call or refuse, an error).
ZUV_IN_LINE bool path_step(const Expr& e, size_t i, Cell* current) {
    const Cell& item = e.items[i];
    if (type_of(current) == TYPE_OBJECT && type_of(&item) == TYPE_WORD) {
        const Cell* field = field_slot(e, current->w1, i);
        if (!field || !placed_q(type_of(field))) return false;
        *current = *field;
        return true;
    }
    Cell scratch;
    const Cell* by = element_of(e, i, &scratch);
    if (!by) return false;
    if (type_of(current) == TYPE_BLOCK && type_of(by) == TYPE_INTEGER) {
        const SeriesBuffer* b = memory::buffer_of(current->w2);
        int32_t p = pick_position(*current, b, by);
        if (p < 0) {
            none::make_at(current);
            return true;
        }
        *current = memory::cells_head(b)[p];
        return !callable_q(type_of(current));
    }
    return other_step(current, by);
}

// The value of a path's first n elements where the walk is sure to find
// it, step by step (path_step). False where the walker's path walk must
// run from its head.
ZUV_IN_LINE bool path_prefix_value(const Expr& e, size_t n, Cell* out) {
    const Cell* s = slot_of(e.items[0], e.slot);
    if (!s || !placed_q(type_of(s))) return false;
    *out = *s;
    for (size_t i = 1; i < n; i++)
        if (!path_step(e, i, out)) return false;
    return true;
}

// A path's value where the walk is sure to find it.
bool path_value(const Expr& e, Cell* out) {
    return (e.field_path && kept_path_value(e, out)) || path_prefix_value(e, e.items.size(), out);
}

// The path or set-path e as the block run holds it, for the walker's walk:
// the form of a family's copies keeps the path of the copy it was made from,
// whose elements are bound to that copy's object, and the walk takes the
// running copy's own.
ZUV_IN_LINE Cell path_cell(const Run& r, const Expr& e) {
    Cell path = e.cell;
    detail::read_cell(r.code->w2, e.start, &path);
    return path;
}

// A path read for its value: path_value, else the walker's path walk.
[[gnu::noinline]] int32_t run_path(const Run& r, const Expr& e, bool sub) {
    Cell value;
    // Read without the walk only where the walk's cells would fit: near the
    // limit the walker walks, and overflows where it always does.
    if (stack::room_q(0, PATH_WALK_CELLS) && path_value(e, &value)) {
        place(&value, sub);
        return e.value_end;
    }
    ZUV_NOTE_WALKED(r.code, e.start, "a path walked");
    Cell path = path_cell(r, e);
    return eval_path(&path, e.value_end, r.end, r.code, false, false, sub);
}

// store_field's walk, where the fields are not all kept: the value stored
// where the set walk would write it plainly, the holder found by the path's
// elements before the last (path_prefix_value): an object's field by a
// word (no change handler to run; the field's word marked changed, as
// word::set marks it), a block's position by an integer (in range, in a
// block that is not watched for reactivity and holds no compiled code), a
// map's value for a key it holds a pair for. False, nothing done, where the
// walker must store it (and raise its error).
// A set-path's store into a block after a word (b/name: v), as the walk's
// set stores it where that can neither fail nor run code: into the cell
// after the first word of the key's spelling from the block's position on
// (any kind of word but an issue, by canonical symbol), in a block neither
// watched nor code. False, nothing stored, where the walk must store it
// (no such word, or it is the last cell).
ZUV_IN_LINE bool store_after_word(const Cell& block, const Cell& key, const Cell& value) {
    SeriesBuffer* b = memory::buffer_of(block.w2);
    if (b->flags & (SERIES_OWNED | SERIES_CODE)) return false;
    const Cell* cells = memory::cells_head(b);
    const int32_t total = memory::used_bytes(b) >> 4;
    const int32_t symbol = symbol::resolve(int32_t(key.w2));
    for (int32_t i = std::clamp(int32_t(block.w1), 0, total); i < total; i++) {
        const uint32_t t = type_of(cells + i);
        if (!word::any_word_q(t) || t == TYPE_ISSUE || symbol::resolve(int32_t(cells[i].w2)) != symbol) continue;
        if (i + 1 >= total) return false;
        memory::cells_for_write(b)[i + 1] = value;
        return true;
    }
    return false;
}

template <bool GROW>
[[gnu::noinline]] bool store_found(const Expr& e, const Cell& value) {
    size_t i = e.items.size() - 1;
    Cell holder;
    if (i < 1 || !path_prefix_value(e, i, &holder)) return false;
    const Cell& item = e.items[i];
    if (type_of(&holder) == TYPE_OBJECT) {
        if (type_of(&item) != TYPE_WORD) return false;
        Node ctx = holder.w1;
        const Cell* slot = field_slot(e, ctx, i);
        if (!slot) return false;
        const Cell* owner = _context::own_value(ctx);
        if (_context::on_change && type_of(owner) == TYPE_OBJECT && owner->w3 != 0) return false;
        _context::mark_changed(ctx, int32_t(item.w3));
        _context::store(slot, value);
        return true;
    }
    Cell scratch;
    const Cell* by = element_of(e, i, &scratch);
    if (!by) return false;
    switch (type_of(&holder)) {
        case TYPE_BLOCK:
            return type_of(by) == TYPE_WORD ? store_after_word(holder, *by, value) : store_in_block(holder, by, value);
        case TYPE_MAP:
            if (!map::plain_key_q(type_of(by))) return false;
            if constexpr (GROW) {
                map::put_plain(holder, *by, value);
                return true;
            }
            return map::set_existing(&holder, by, value);
        default: return false;
    }
}

// A poke of pure arguments (Expr::poke), its word still holding poke, stored
// in line as the series slot stores it where that can neither fail nor run
// code: v, poke's value, into a block's cell by an integer in range, in a
// block that is not watched and holds no compiled code; or put's (Expr::put)
// into the pair of a plain key a map holds, as a path set stores it. False,
// nothing stored, where the call must be made (and raise its error).
[[gnu::noinline]] bool poke_value(const Expr& e, Cell* v) {
    if (!names_q(e.cell, e.slot, e.callable)) return false;
    const Expr& a = *e.args[0];
    const Expr& b = *e.args[1];
    const Expr& c = *e.args[2];
    Cell series, index;
    // The word after an argument that starts the next is not looked at: its
    // read fails where it became an operator.
    if (!pure_value(a, &series) || (!(e.after_read & 1) && operator_now_after_q(a)) ||
        !pure_value(b, &index) || (!(e.after_read & 2) && operator_now_after_q(b)) || !pure_value(c, v) ||
        operator_now_after_q(c))
        return false;
    if (e.store == PUT)
        return type_of(&series) == TYPE_MAP && map::plain_key_q(type_of(&index)) &&
               map::set_existing(&series, &index, *v);
    return store_in_block(series, &index, *v);
}

// An append of pure arguments (Expr::append), its word still holding
// append, stored in line as the slot appends one value where that can
// neither fail nor run code: the value at the tail of a block that is
// neither watched nor code, whose buffer has room for it, and not spliced
// (a block-like value goes in whole only with /only); a string's text or a
// character at the tail of a string with room for it. v: append's value,
// the series at its head. False, nothing stored, where the call must be made.
[[gnu::noinline]] bool append_value(const Expr& e, Cell* v) {
    if (!names_q(e.kind == K_CALL ? e.cell : e.items[0], e.slot, e.callable)) return false;
    const Expr& a = *e.args[0];
    const Expr& b = *e.args[1];
    Cell series, value;
    if (!pure_value(a, &series) || (!(e.after_read & 1) && operator_now_after_q(a)) || !pure_value(b, &value) ||
        operator_now_after_q(b) || !append_in_room(&series, value, e.kind != K_CALL))
        return false;
    *v = series;
    return true;
}

// A set-path, as eval_set_path: the value under a frame named set-path, then
// stored in an object's field directly when that runs no change handler,
// else by the walker's path walk in set mode. A pure value stored so needs
// no frame: the stack is left as the frame's unwinding leaves it.
[[gnu::noinline]] int32_t run_set_path(const Run& r, const Expr& e, bool sub) {
    const Expr& value_expr = *e.args[0];
    if (value_expr.pure) {
        Cell v;
        if (room_for_pure(e, 0) && pure_value(value_expr, &v) && !operator_now_after_q(value_expr) &&
            store_field<true>(e, v)) {
            if (!sub) stack::set_last(&v);
            stack::push(&v);
            return value_expr.next;
        }
    }
    // The path as it stands before its value runs (which may change the block).
    Cell path = path_cell(r, e);
    stack::mark_eval_native(&words::set_path);
    int32_t next = run_expr(r, value_expr, true);
    if (stack::pending()) return next;
    // Near the limit the walker's walk runs, to overflow where it does.
    if (!stack::room_q(0, 2 * e.frames) || !store_field<true>(e, *stack::arguments)) {
        ZUV_NOTE_WALKED(r.code, e.start, "a set-path walked");
        eval_path(&path, next, r.end, r.code, true, false, true);
        if (stack::pending()) return next;
    }
    if (sub) stack::unwind_last();
    else stack::unwind_last_return();
    return next;
}

// ---- expressions ----

ZUV_IN_LINE int32_t run_value(const Run& r, const Expr& e, bool sub) {
    switch (e.kind) {
        case K_CONST:
            place(&e.cell, sub);
            return e.value_end;
        case K_WORD: {
            const Cell* s = slot_of(e.cell, e.slot);
            if (!s || !placed_q(type_of(s))) [[unlikely]]
                return walk(r, e, sub);
            place(s, sub);
            return e.value_end;
        }
        case K_GET_WORD: {
            const Cell* s = slot_of(e.cell, e.slot);
            if (!s) return walk(r, e, sub);
            place(s, sub);
            return e.value_end;
        }
        case K_SET_WORD: return run_set_word(r, e, sub);
        case K_PAREN: return run_paren(r, e, sub);
        case K_PATH: return run_path(r, e, sub);
        case K_SET_PATH: return run_set_path(r, e, sub);
        case K_WALK: return walk(r, e, sub);
        case K_PATH_CALL:  // the call alone: the operators after it are the form's
            ZUV_NOTE_WALKED(r.code, e.start, "a path call");
            return eval_expression(r.code, e.start, r.end, true, sub, false);
        case K_REFINED_CALL: return run_refined_call(r, e, sub);
        default: return run_call(r, e, sub);
    }
}

// The operators of e after its value (in the cell first), then the look at
// the word after it.
ZUV_IN_LINE int32_t operators_after(const Run& r, const Expr& e, bool sub, Cell* first) {
    for (const Op& op : e.ops) {
        int32_t next = run_op(r, op, sub, first);
        if (stack::pending()) return next;
        if (next != op.right->next || r.form->dead) [[unlikely]]
            return eval_infix(r.code, next, r.end, sub, first);
    }
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, first);
    return e.next;
}

// An expression whose runner is none of the short ones: its value by kind,
// then its operators; then the look at the word after it.
int32_t run_general(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;  // where the value lands; an operator's first argument
    int32_t next = run_value(r, e, sub);
    if (stack::pending()) return next;
    if (next != e.value_end || r.form->dead) [[unlikely]]
        return e.prefix ? next : eval_infix(r.code, next, r.end, sub, first);
    return operators_after(r, e, sub, first);
}

// A call through a path (a method, o/f x, or a callable at the path's head
// with refinements): run_general's steps for it, the callee found here.
int32_t run_path_call(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;  // where the value lands; an operator's first argument
    Cell fn, owner;
    const Callee* c = refined_callee(e, &fn, &owner);
    if (!c) [[unlikely]]
        return run_general(r, e, sub);
    int32_t next = c->type == TYPE_FUNCTION ? refined_call_of<true>(r, e, sub, fn, c, owner)
                                            : refined_call_of<false>(r, e, sub, fn, c, owner);
    if (stack::pending()) return next;
    if (next != e.value_end || r.form->dead) [[unlikely]]
        return e.prefix ? next : eval_infix(r.code, next, r.end, sub, first);
    return operators_after(r, e, sub, first);
}

// A pure expression: read without frames when there is room for those the
// walker would push, else (or when a guard fails) as any other.
int32_t run_pure(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;
    Cell v;
    if (read_declined_q(e) || !room_for_pure(e, 0) || !pure_value(e, &v)) [[unlikely]]
        return e.kind == K_CALL ? run_declined(r, e, sub) : run_general(r, e, sub);
    place(&v, sub);
    // Where the walker's last frame leaves the top: after the value.
    if (!sub && (!e.ops.empty() || e.kind == K_PAREN || e.kind == K_CALL)) stack::top = first + 1;
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, first);
    return e.next;
}

// A reduce or compose made in line: its word w still holds the native, and
// there is room for the frames and cells the call would push.
ZUV_IN_LINE bool makes_in_line_q(const Expr& e, const Cell& w) {
    return names_q(w, e.slot, e.callable) && !runtime::interrupt_pending && stack::room_q(e.frames, 3 + 2 * e.frames) &&
           stack_room_q();
}

// The block a reduce or compose made in line (out, pushed at first) as the
// call's value, where the call's frame leaves it; then the look at the word
// after the call.
ZUV_IN_LINE int32_t place_made(const Run& r, const Expr& e, bool sub, Cell* first, const Cell* out) {
    Cell made = *out;
    stack::top = first;
    place(&made, sub);
    if (!sub) stack::top = first + 1;
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, first);
    return e.next;
}

// The block for a made value of n cells: pushed at the top, so that it is
// reachable at once (its making may collect); QUICK, made in *local where
// its allocation takes the short way, which never collects (null, nothing
// made, where it does not).
template <bool QUICK>
ZUV_IN_LINE Cell* made_block(int32_t n, Cell* local) {
    if constexpr (!QUICK) {
        // The allocator's short way first: the general one is a few calls away.
        Cell* c = cell::begin(stack::push_raw());
        if (Node node = memory::alloc_cells_quick(std::max(n, 1))) [[likely]] {
            c->w2 = node;
            c->header = TYPE_BLOCK;
            return c;
        }
        return block::make_at(c, n);  // may collect: nothing is held across it
    } else {
        Node node = memory::alloc_cells_quick(std::max(n, 1));
        if (!node) return nullptr;
        cell::begin(local)->w2 = node;
        local->header = TYPE_BLOCK;
        return local;
    }
}

// What reduce_exprs is given through the entries' catch.
struct ReduceCall {
    const Run* run;
    const Expr* e;
};

// reduce of a literal block whose expressions the form decoded
// (Expr::reduce_exprs), made as reduce_star makes it once its call's frame
// is written: the block for the result (a value for each expression), the
// code pushed with the frame of the native's evaluation, then each
// expression run from the form (a pure one read in line) and its value put
// at the result's tail. The frame the native's reader writes for each
// expression is written once for them all: a run leaves it as it found it.
// Where an expression stops other than the form expected, the form goes or
// an interrupt waits, the two frames go and the native's reader goes on
// from that position, its steps bounded by the tail the reduce began with.
// The caller looked for room for every frame and cell written here.
void reduce_exprs(const ReduceCall* call) {
    const Expr& e = *call->e;
    Cell* out = made_block<false>(int32_t(e.rare->inner.size()), nullptr);  // may collect: nothing is held across it
    Cell* code = stack::push(stack::arguments);                  // keeps the code alive
    stack::put_frame_words(stack::frame_header(&words::tag_body, stack::FRAME_NATIVE), words::tag_body.w1, 0, 0);
    stack::put_frame_words(stack::frame_header(&words::tag_body, stack::FRAME_NATIVE | stack::FRAME_INTERPRETED),
                           words::tag_body.w1, 0, 0);
    Form* f = call->run->form;
    Run r{f, code, e.rare->inner_end};
    int32_t position = std::max(int32_t(code->w1), 0);
    for (const Expr* x : e.rare->inner) {
        if (f->dead || runtime::interrupt_pending) [[unlikely]]
            break;
        Cell v;
        if (x->pure && pure_value(*x, &v) && !operator_now_after_q(*x)) {
            position = x->next;
        } else {
            check_depth();
            position = run_expr(r, *x, false);
            if (stack::pending()) return;
            v = *stack::arguments;
        }
        // Each expression gives one value: out, which no one else sees, has
        // room for them all.
        SeriesBuffer* t = memory::buffer_of(out->w2);
        assert(int64_t(t->tail) + int64_t(sizeof(Cell)) <= t->size);
        Cell* c = reinterpret_cast<Cell*>(memory::tail_of(t));
        *c = v;
        cell::clear_new_line_flag(c);
        t->tail += int32_t(sizeof(Cell));
        stack::reset();  // the next expression starts on an empty frame
        if (position != x->next) [[unlikely]]
            break;
    }
    stack::unwind();
    stack::unwind();
    stack::top = code;
    if (position < limit_of(code->w2, e.rare->inner_end)) [[unlikely]] {
        Cell block = *code;
        natives::Target target{out, true, false};
        if (!natives::reduce_into(&block, target, false, position, e.rare->inner_end)) return;
    }
    stack::set_last(out);
}

// The call of a reduce whose block the form decoded (Expr::reduce_exprs),
// its word still naming the native: the callable's copy, the call's frame
// and its block written as run_call_in_line writes them, then reduce_exprs,
// and the look at the word after the call. makes_in_line_q looked for room
// for them all.
[[gnu::noinline]] int32_t reduce_call(const Run& r, const Expr& e, bool sub) {
    Cell* copy = stack::top;
    // A word after the block that became an operator takes it as its left
    // operand: the call is made as any other.
    if (!e.in_line_args || !builtin_argument(*e.args[0], copy + 1, false)) [[unlikely]]
        return e.in_line_args ? run_call_in_line(r, e, sub) : run_general(r, e, sub);
    copy[0] = e.callable;  // stays below the frame while the call runs
    stack::top = copy + 1;
    stack::put_frame_words(stack::frame_header(&e.cell, stack::FRAME_NATIVE | stack::FRAME_INTERPRETED), e.cell.w1,
                           0, 0);
    stack::top = copy + 2;
    ReduceCall call{&r, &e};
    stack::call_caught(reduce_exprs, &call);
    if (stack::pending()) return e.next;
    end_call(copy, sub);
    // No operator follows the block (e.next is the position after it): a
    // form that died while the call ran, or a word after it that became an
    // operator, has the walker look for one.
    if ((r.form->dead && !e.prefix) || (e.check_after && operator_after_q(e))) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, copy);
    return e.next;
}

// reduce of a literal block of pure expressions (Expr::reduces), its word
// still holding reduce: the block made for the result, then each value read
// in line straight to its tail, as the native's own reads would give them
// (nothing in them can fail or run code), with room for the frames the
// walker pushes (makes_in_line_q looked). A guard that fails drops the
// block made (no one saw it) and the call is made by reduce_call, as one
// whose expressions are not all pure (Expr::reduce_exprs) is at once.
template <bool QUICK>
ZUV_IN_LINE Cell* composed_block(const Expr& e, Cell* local = nullptr);

// The block of reduce_in_line made and filled, pushed at the top (QUICK:
// in *local): null, the top as it was, where a guard failed.
template <bool QUICK = false>
ZUV_IN_LINE Cell* reduced_block(const Expr& e, Cell* local = nullptr) {
    Cell* first = stack::top;
    const Expr* const* x = e.rare->inner.data();
    const size_t n = e.rare->inner.size();
    Cell* out = made_block<QUICK>(int32_t(n), local);
    if (QUICK && !out) return nullptr;
    SeriesBuffer* t = memory::buffer_of(out->w2);
    Cell* cells = reinterpret_cast<Cell*>(memory::tail_of(t));
    for (size_t i = 0; i < n; i++) {
        if (!pure_value(*x[i], cells + i) || operator_now_after_q(*x[i])) [[unlikely]] {
            stack::top = first;
            return nullptr;
        }
        cell::clear_new_line_flag(cells + i);
    }
    t->tail += int32_t(n * sizeof(Cell));
    return out;
}

[[gnu::noinline]] int32_t reduce_in_line(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;
    const Cell* out = reduced_block(e);
    if (!out) [[unlikely]]
        return reduce_call(r, e, sub);
    return place_made(r, e, sub, first, out);
}

// A reduce of a literal block of pure values (Expr::reduces) read into v
// as a value, with no frame written: its own and those of `under` callers
// (a set-word's, a branch's native) skipped with room for them, as nothing
// in the reads can fail or run code. The block's making may collect, so the
// caller keeps v at once (stores it, or leaves it as its own value) and
// holds nothing across the read. False, nothing seen, where the word no
// longer holds reduce, a guard fails, an interrupt waits or there is no
// room: the call is then made as any other. QUICK: made only where its
// allocation takes the short way, which never collects (false else).
template <bool compose, bool QUICK = false>
[[gnu::noinline]] bool made_value_of(const Expr& e, Cell* v, int32_t under) {
    const Cell& w = e.kind == K_REFINED_CALL ? e.items[0] : e.cell;  // compose/only's path
    if (!names_q(w, e.slot, e.callable) || runtime::interrupt_pending ||
        !stack::room_q(under + e.frames, 3 + 2 * e.frames) || !stack_room_q() || operator_now_after_q(e))
        return false;
    Cell* first = stack::top;
    Cell local;
    const Cell* out = compose ? composed_block<QUICK>(e, &local) : reduced_block<QUICK>(e, &local);
    if (!out) return false;
    *v = *out;
    stack::top = first;
    return true;
}
// The block make block! n or copy b makes (Expr::makes_block) into v, its
// arguments read in line: false, nothing made, where they are not those it
// takes so (QUICK: or where its allocation would not take the short way,
// which never collects).
template <bool QUICK>
ZUV_IN_LINE bool block_made(const Expr& e, Cell* v) {
    const int32_t n = int32_t(e.args.size());
    Cell a[2];
    for (int32_t i = 0; i < n; i++)
        if (!builtin_argument(*e.args[size_t(i)], a + i, (e.after_read >> i) & 1)) return false;
    // may collect (not QUICK): a[0] is held elsewhere
    if (e.reduces_held) return held_reduced_of<QUICK>(a[0], v, e.declines);
    return block_made_of<QUICK>(a, n, v);  // may collect (not QUICK): nothing is held across it
}

// The block make block! n or copy b makes (Expr::makes_block), read into v
// as made_value reads a reduce's: false, nothing made, where the word no
// longer holds the action or the arguments are not those it takes so
// (QUICK: or where its allocation would not take the short way).
template <bool QUICK = false>
[[gnu::noinline]] bool made_block_value(const Expr& e, Cell* v, int32_t under) {
    int32_t frames = made_block_frames(e), n = int32_t(e.args.size());
    if (!names_q(e.cell, e.slot, e.callable) || runtime::interrupt_pending ||
        !stack::room_q(under + frames, n + 2 + 2 * frames) || !stack_room_q() || operator_now_after_q(e))
        return false;
    return block_made<QUICK>(e, v);
}

template <bool QUICK>
bool made_value(const Expr& e, Cell* v, int32_t under) {
    if (e.makes_block) return made_block_value<QUICK>(e, v, under);
    return e.composes ? made_value_of<true, QUICK>(e, v, under) : made_value_of<false, QUICK>(e, v, under);
}

// read_made (below).
ZUV_IN_LINE bool quick_made_value(const Expr& e, Cell* out) {
    if (e.makes_block) return block_made<true>(e, out);
    const Cell* made = e.composes ? composed_block<true>(e, out) : reduced_block<true>(e, out);
    return made != nullptr;
}

// A reduce of a literal block decoded in the form: made in line, or with
// the native's frames written once (reduce_call); no room, or another
// callable by now, and the call is made as any other.
int32_t run_reduce(const Run& r, const Expr& e, bool sub) {
    if (!makes_in_line_q(e, e.cell)) [[unlikely]]
        return e.in_line_args ? run_call_in_line(r, e, sub) : run_general(r, e, sub);
    return e.reduces ? reduce_in_line(r, e, sub) : reduce_call(r, e, sub);
}

// The cells compose's values take in the block it makes: one for each
// value but a block's spliced, whose cells from its position on; -1 where a
// guard fails.
ZUV_IN_LINE int64_t composed_count(const Expr& e, bool only) {
    int64_t k = 0;
    for (const Expr* x : e.rare->inner) {
        Cell v;
        if (x->kind != K_CONST && !pure_value(*x, &v)) return -1;
        if (x->kind == K_CONST || only || type_of(&v) != TYPE_BLOCK) {
            k++;
        } else {
            const int32_t total = memory::used_bytes(memory::buffer_of(v.w2)) >> 4;
            k += total - std::clamp(int32_t(v.w1), 0, total);
        }
    }
    return k;
}

// The most cells a block made in line by compose holds: a longer one is
// made by the call.
constexpr int64_t COMPOSED_MOST = 256;

// What filling the block compose makes came to.
enum class Composed { MADE, DECLINED, SHORT };

// compose's values written to the tail of the block out made for them: each
// value taken as it stands and each paren's value read in line (a block's
// cells spliced from its head, but with /only). SHORT where they do not fit.
ZUV_IN_LINE Composed fill_composed(const Expr& e, bool only, Cell* out) {
    SeriesBuffer* t = memory::buffer_of(out->w2);
    Cell* cells = reinterpret_cast<Cell*>(memory::tail_of(t));
    const int64_t room = (int64_t(t->size) - t->tail) >> 4;
    int64_t k = 0;
    for (const Expr* x : e.rare->inner) {
        if (x->kind == K_CONST) {
            if (k >= room) return Composed::SHORT;
            cells[k++] = x->cell;
            continue;
        }
        Cell v;
        if (!pure_value(*x, &v)) return Composed::DECLINED;
        if (type_of(&v) != TYPE_BLOCK || only) {
            if (k >= room) return Composed::SHORT;
            cells[k++] = v;
        } else {
            const SeriesBuffer* b = memory::buffer_of(v.w2);
            const int32_t total = memory::used_bytes(b) >> 4;
            const int32_t head = std::clamp(int32_t(v.w1), 0, total);
            if (k + (total - head) > room) return Composed::SHORT;
            std::memcpy(static_cast<void*>(cells + k), memory::cells_head(b) + head,
                        size_t(total - head) * sizeof(Cell));
            k += total - head;
        }
    }
    t->tail += int32_t(k * int64_t(sizeof(Cell)));
    return Composed::MADE;
}

// composed_block where the values did not fit the block made: the cells
// they need counted (the reads are pure: reading them again gives the same),
// kept for the next runs, and the block made again with room for them.
template <bool QUICK>
[[gnu::noinline]] Cell* composed_again(const Expr& e, bool only, Cell* local) {
    Cell* first = stack::top;
    const int64_t size = composed_count(e, only);
    if (size < 0 || size > COMPOSED_MOST) return nullptr;
    e.rare->composed_cells = int32_t(size);
    Cell* out = made_block<QUICK>(int32_t(size), local);
    if (QUICK && !out) return nullptr;
    if (fill_composed(e, only, out) == Composed::MADE) return out;
    stack::top = first;
    return nullptr;
}

// The block of run_compose made and filled, pushed at the top (QUICK: in
// *local): null, the top as it was, where a guard failed or the values did
// not fit. It is made with room for a value each, or for as many cells as
// the last one needed where its blocks spliced more.
template <bool QUICK>
ZUV_IN_LINE Cell* composed_block(const Expr& e, Cell* local) {
    const bool only = e.kind == K_REFINED_CALL;
    Cell* first = stack::top;
    const int32_t size = std::max(int32_t(e.rare->inner.size()), e.rare->composed_cells);
    Cell* out = made_block<QUICK>(size, local);
    if (QUICK && !out) return nullptr;
    const Composed made = fill_composed(e, only, out);
    if (made == Composed::MADE) [[likely]]
        return out;
    stack::top = first;  // the block made is dropped: no one saw it
    return made == Composed::SHORT ? composed_again<QUICK>(e, only, local) : nullptr;
}

// compose of a literal block of plain values and parens of one pure
// expression (Expr::composes), its word still holding compose: the block
// made for the result, each value taken as it stands and each paren's value
// read in line (a block's cells spliced from its head, but with /only) to
// its tail, as compose_into would put them. Where a guard fails or the values
// do not fit in the block made, it is dropped (no one saw it) and the call
// is made as any other.
int32_t run_compose(const Run& r, const Expr& e, bool sub) {
    const bool only = e.kind == K_REFINED_CALL;
    Cell* first = stack::top;
    if (makes_in_line_q(e, only ? e.items[0] : e.cell)) [[likely]] {
        if (const Cell* out = composed_block<false>(e)) [[likely]]
            return place_made(r, e, sub, first, out);
    }
    return !only && e.in_line_args ? run_call_in_line(r, e, sub) : run_general(r, e, sub);
}

// A set-word (its operators are its value's): run_general's steps for it,
// with no operators of its own to run.
int32_t run_set_word_whole(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;
    int32_t next = run_set_word(r, e, sub);
    if (stack::pending()) return next;
    if (next != e.value_end || r.form->dead) [[unlikely]]
        return e.prefix ? next : eval_infix(r.code, next, r.end, sub, first);
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, first);
    return e.next;
}

// A call through a word with nothing after it that may be an operator.
int32_t run_call_alone(const Run& r, const Expr& e, bool sub) {
    Cell* first = stack::top;
    int32_t next = run_call(r, e, sub);
    if (stack::pending()) return next;
    if ((next != e.value_end || r.form->dead) && !e.prefix) [[unlikely]]
        return eval_infix(r.code, next, r.end, sub, first);
    return next;
}

// function_call's way for a call whose arguments' reads in line declined
// lately (an argument computed in place met values it does not compute):
// while the back-off rests, the call is made with its frame at once, the
// arguments run into it; else it is read or made in place as any other,
// and the back-off learns whether the reads declined again.
[[gnu::noinline]] int32_t declined_call(const Run& r, const Expr& e, bool sub, const Cell& fn, const CallPlan& p) {
    if (!e.declines.resting(0)) {
        Cell* first = stack::top;
        Cell v;
        if (p.read && p.callee->more == fn.w3 && read_call<false>(e, fn, p.callee, &v, 0, 0, false)) {
            e.declines.passed();
            copy_cell(&v, first);
            stack::top = first + 1;
            if (!sub) stack::set_last(&v);
            return e.value_end;
        }
        int32_t next = call_in_place<false>(e, sub, fn, p.callee, &p, e.cell);
        if (next != NOT_MADE) {
            e.declines.passed();
            return next;
        }
        e.declines.failed(0, false);
    }
    return call_with_frame(r, e, sub, fn, p);
}

// A call through a word whose word named a function when the form was
// made, with any arguments: read in line (read_call) where its arguments
// and body read so, else made in place (call_in_place), then its operators
// and the look at the word after it, as run_general makes them. Any other
// callable by now, or a call that must be made as any other, and
// run_general or run_call_alone makes it the general way.
ZUV_IN_LINE int32_t function_call(const Run& r, const Expr& e, bool sub) {
    Cell fn;
    if (const CallPlan* p = word_plan(e, &fn)) [[likely]] {
        Cell* first = stack::top;
        int32_t next = NOT_MADE;
        Cell v;
        if (e.declines.fails) [[unlikely]] {
            next = declined_call(r, e, sub, fn, *p);
            if (next != NOT_MADE && stack::pending()) return next;
        } else if (p->read && p->callee->more == fn.w3 && read_call<false>(e, fn, p->callee, &v, 0, 0, false)) {
            // Where the call's unwinding leaves the value and the top.
            copy_cell(&v, first);
            stack::top = first + 1;
            if (!sub) stack::set_last(&v);
            next = e.value_end;
        } else {
            // Not read (or its body refused it part way): made here, its
            // arguments read again, nothing the body stored seen.
            next = e.in_line_args ? call_in_place<false>(e, sub, fn, p->callee, p, e.cell)
                                  : call_with_frame(r, e, sub, fn, *p);
            if (next == NOT_MADE && e.in_line_args) [[unlikely]] {
                // An argument whose read in line declined: run into the
                // frame written once, as an argument that may run code is.
                e.declines.failed(0, false);
                next = call_with_frame(r, e, sub, fn, *p);
            }
            if (next != NOT_MADE && stack::pending()) return next;
        }
        if (next != NOT_MADE) [[likely]] {
            if ((next != e.value_end || r.form->dead) && !e.prefix) [[unlikely]]
                return eval_infix(r.code, next, r.end, sub, first);
            if (!e.ops.empty() || e.check_after) [[unlikely]]
                return operators_after(r, e, sub, first);
            return e.prefix ? next : e.next;
        }
    }
    return e.check_after || !e.ops.empty() ? run_general(r, e, sub) : run_call_alone(r, e, sub);
}
int32_t run_function_call(const Run& r, const Expr& e, bool sub) { return function_call(r, e, sub); }

// A call through a word with no operator after it, made as any other:
// run_general looks at the word after it, which may be one by now. Out of
// line: the callers' fast paths stay small.
[[gnu::noinline]] int32_t call_as_any(const Run& r, const Expr& e, bool sub) {
    return e.check_after ? run_general(r, e, sub) : run_call_alone(r, e, sub);
}

// A call through a word with no operator after it and every argument read
// in line (args_in_line_q). A native or action whose entry runs with no
// refinement, or a routine, is called with its cells written straight into
// place: its arguments are read first, above the top, and only when all of
// them are there with the types its spec admits are the callable's copy and the
// call's frame put below them, as run_call pushes them. The room looked for
// first covers every push of run_call and every frame the arguments' pure
// reads skip, so that an overflow comes where run_call meets it. Any other
// callee, no such room, a guard that fails or an argument the spec refuses,
// and the call is made as any other (and raises the error): nothing read
// here ran code or changed anything. A word after the call that has become
// an operator since the form was made takes the call's value as its left
// operand, as after any call (`append b x print b`).
//
// declined: e is a call computed in place (a pure expression) whose read
// declined on these values; the entry is called as the general call calls
// it once its computation declines, an error the computation names aside.
template <bool declined>
ZUV_IN_LINE int32_t builtin_in_line(const Run& r, const Expr& e, bool sub) {
    Cell fn;
    const Callee* c = word_callee(e, &fn);
    uint32_t type = c ? type_of(&fn) : uint32_t(TYPE_UNSET);
    if (type != TYPE_NATIVE && type != TYPE_ACTION && type != TYPE_ROUTINE) return call_as_any(r, e, sub);
    size_t n = e.args.size();
    int32_t frames = e.args_frames;
    if (!c || (!declined && c->fast != in_place::NONE) || !stack::room_q(1 + frames, int32_t(n) + 2 + 2 * frames) ||
        !stack_room_q()) [[unlikely]]
        return call_as_any(r, e, sub);
    Cell* copy = stack::top;
    Cell* args = copy + 1;
    for (size_t i = 0; i < n; i++) {
        if (!builtin_argument(*e.args[i], args + i, (e.after_read >> i) & 1) || !c->args[i].types.has(type_of(args + i))) [[unlikely]]
            return call_as_any(r, e, sub);
    }
    // An error the computation names is raised as the general call raises it.
    if (declined && c->fast != in_place::NONE && in_place::error_of(c->fast, args, args + 1)) [[unlikely]]
        return call_as_any(r, e, sub);
    // Looked at once the arguments are read, so that nothing of it stays in
    // a register across their reads: a decoding holds the entry of its own
    // type only.
    natives::Entry native = c->native;
    void (*action)() = c->action;
    if (!native && !action && type != TYPE_ROUTINE) [[unlikely]]
        return call_as_any(r, e, sub);
    *copy = fn;  // stays below the frame while the call runs
    stack::top = args;
    stack::put_frame_words(stack::frame_header(&e.cell, stack::FRAME_NATIVE | stack::FRAME_INTERPRETED), e.cell.w1,
                           0, 0);
    stack::top = args + n;
    if (native) stack::call_caught(native, NO_REFINEMENTS);
    else if (action) stack::call_caught(action);
    else run_decoded_routine(fn, c);
    int32_t next = n ? e.args.back()->next : e.start + 1;
    if (stack::pending()) return next;
    end_call(copy, sub);
    if ((next != e.value_end || r.form->dead) && !e.prefix) [[unlikely]]
        return eval_infix(r.code, next, r.end, sub, copy);
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, copy);
    return next;
}
int32_t run_call_in_line(const Run& r, const Expr& e, bool sub) { return builtin_in_line<false>(r, e, sub); }

// A pure call whose read declined: made at once by its entry where it is a
// native or action with its arguments in line, else as any other call.
[[gnu::noinline]] int32_t run_declined(const Run& r, const Expr& e, bool sub) {
    if (e.kind == K_CALL && e.in_line_args && e.ops.empty()) return builtin_in_line<true>(r, e, sub);
    return run_general(r, e, sub);
}

// if, unless or either (e, its word naming the native, nothing after it
// that may be an operator) whose pure condition was read as condition and
// whose branch (null: none) is chosen: the call made as run_call makes it,
// its frame and condition pushed, the blocks left out (with room for them),
// without reading the condition again. Another type than the native takes,
// or no room, and the call is made as any other. form: the branch's form
// when the caller found it (nothing collects until the branch runs).
ZUV_IN_LINE int32_t run_chosen_call(const Run& r, const Expr& e, bool sub, const Cell& condition,
                                    const Cell* branch, Form* form) {
    const Cell& fn = e.callable;
    const Callee* c = site_callee(e.site, e.shape, fn);
    // A word after the last block that has become an operator would take
    // the block as its left operand.
    if (!c || !c->args[0].types.has(type_of(&condition)) || operator_now_after_q(*e.args.back()) ||
        !stack::room_q(1, int32_t(e.args.size()) + 1)) [[unlikely]]
        return run_call_alone(r, e, sub);
    Cell* copy = stack::push(&fn);  // stays below the frame while the call runs
    stack::mark_eval_native(&e.cell);
    stack::push(&condition);
    // The branch runs here, with no catch of its own: compiled code passes
    // its exits on as pending, and an error thrown below (a native's own
    // catch aside) finds the stacks unrolled to its receiver, which accepts
    // it as the throw it is.
    if (branch) {
        Cell block = *branch;  // the form's copy may go while the branch runs
        run_chosen_block(block, form);
    } else {
        none::make_at(stack::arguments);
    }
    if (stack::pending()) return e.value_end;
    end_call(copy, sub);
    return e.value_end;
}

// A constant alone, and a word alone (nothing after it can be an
// operator): placed without more ado.
int32_t run_const(const Run&, const Expr& e, bool sub) {
    place(&e.cell, sub);
    return e.next;
}

int32_t run_word(const Run& r, const Expr& e, bool sub) {
    const Cell* s = slot_of(e.cell, e.slot);
    if (!s || !placed_q(type_of(s))) [[unlikely]]
        return walk(r, e, sub);
    place(s, sub);
    return e.next;
}

// The run of the form is at position, where an expression stopped other
// than the form expected (the walker ran it, or a callee of another arity):
// from the form's expression that starts there, else the walker runs the
// block until it stops where one starts. Answers that expression's index,
// or the count of them when the walker ran to the end, left a code pending
// or the form went.
[[gnu::noinline]] size_t walk_to_form(Form* f, const Cell* code, int32_t end, int32_t position) {
    size_t n = f->count;
    for (bool walked = false;; walked = true) {
        if (f->dead) {
            walk_rest(code, end, position);
            return n;
        }
        if (position < f->tail && f->at[size_t(position - f->head)]) {
            auto found = std::lower_bound(f->top.begin(), f->top.end(), position,
                                          [](const Expr* e, int32_t at) { return e->start < at; });
            return size_t(found - f->top.begin());
        }
        if (!walked) ZUV_NOTE_WALKED(code, position, nullptr);
        current_position->w1 = uint32_t(position);
        position = eval_expression(code, position, end, false, false, false);
        if (stack::pending() || position >= limit_of(code->w2, end)) return n;
        stack::reset();
    }
}

// The form's expressions, as eval_block's loop runs a block's (its eval
// frame pushed, current_position on the block), the form held by the caller.
// A quiet expression is read in line: its value lands in the result slot as
// the walker's would, with nothing else to see. Where an expression stops
// other than the form expected, the run goes on from the form's expression
// the walker comes to (run_on).
// from: the index of the top expression to start at; until: the index of
// the expression to stop before, if any. True where the run stopped there,
// every expression before it having ended where the form expected.
// deep: the C++ stack's depth is looked at (not where the caller did).
// calls: an expression that is a call of a function through a word is made
// right here, with no dispatch through its runner.
int32_t run_chosen_head(const Run& r, const Expr& e, const Chosen& c);
// head: the choice of expression from, read in line already (its condition
// and the branch chosen): its call is made with no second read.
template <bool calls, bool lean>
ZUV_IN_LINE bool run_held_form(Form* f, const Cell* code, int32_t end, size_t from, size_t until, bool deep,
                               const Chosen* head) {
    if (deep) check_depth();
    Run r{f, code, end};
    int32_t position = from == 0 ? f->head : f->top[from]->start;
    for (size_t i = from, n = std::min(until, f->count); i < n; i++) {
        const Expr* e = f->top[i];
        if (e->quiet && declined_read != e) {
            Cell v;
            if (quiet_value<lean>(*e, &v)) [[likely]] {
                stack::set_last(&v);
                position = e->next;
                if (position >= f->tail) return false;
                continue;
            }
        }
        current_position->w1 = uint32_t(position);
        if (runtime::interrupt_pending) [[unlikely]] {
            runtime::poll_interrupt();  // Ctrl+C at the prompt halts the command here
            if (stack::pending()) return false;
            head = nullptr;  // what the poll ran may have changed the branch
        }
        if (head && i == from) [[unlikely]]
            position = run_chosen_head(r, *e, *head);
        else
            position = calls && e->run == run_function_call ? function_call(r, *e, false) : run_expr(r, *e, false);
        declined_read = nullptr;
        if (stack::pending()) return false;
        if (position >= (f->dead ? limit_of(code->w2, end) : f->tail)) return false;
        stack::reset();  // only the last expression's value survives
        if (position != e->next || f->dead) [[unlikely]] {
            run_on(f, code, end, position);
            return false;
        }
    }
    return until < f->count;
}

// run_held_form's run from position, after an expression that stopped
// elsewhere than the form expected: the form's expression the walker comes
// to (walk_to_form) and those after it, and so on for each that stops so.
[[gnu::noinline]] void run_on(Form* f, const Cell* code, int32_t end, int32_t position) {
    Run r{f, code, end};
    size_t n = f->count;
    for (size_t i = walk_to_form(f, code, end, position); i < n;) {
        const Expr* e = f->top[i++];
        current_position->w1 = uint32_t(e->start);
        if (runtime::interrupt_pending) [[unlikely]] {
            runtime::poll_interrupt();
            if (stack::pending()) return;
        }
        position = run_expr(r, *e, false);
        if (stack::pending()) return;
        if (position >= (f->dead ? limit_of(code->w2, end) : f->tail)) return;
        stack::reset();
        if (position != e->next || f->dead) i = walk_to_form(f, code, end, position);
    }
}

// A chosen block's expressions run in the native's frame (the block and
// its form held by the caller, the position saved).
ZUV_IN_LINE void run_form_here(Form* f, const Cell* code) {
    *current_position = *code;
    run_held_form<true, true>(f, code, f->tail, 0, SIZE_MAX, false);
}

// The rest of a level's block from position, where the choice that ended
// it stopped before the block's tail (another arity by now, or the form
// went): false when a code is pending.
ZUV_IN_LINE bool run_level_rest(Form* f, const Cell* code, int32_t position) {
    if (position >= (f->dead ? limit_of(code->w2, f->tail) : f->tail)) [[likely]]
        return true;
    stack::reset();
    *current_position = *code;
    run_on(f, code, f->tail, position);
    return !stack::pending();
}

// run_held_form from a level (run_levels) for the expressions before its
// last, and run_branch_steps for a chosen block that is not a level's: out
// of line, so that the level's frame, which stays on the C++ stack while a
// recursion runs through it, holds none of their reads.
[[gnu::noinline]] bool run_level_part(Form* f, const Cell* code, size_t from, size_t until, const Chosen* head) {
    return run_held_form<false, true>(f, code, f->tail, from, until, false, head);
}
[[gnu::noinline]] void run_level_branch(const Cell& block, Form* next) { run_branch_steps<true>(block, next); }

// The expressions of form f of the block at code, from index `from` on, run
// in the frame current (its first cell the result; the caller saved the
// position and holds the block and its form). A last expression that is if,
// unless or either on a pure condition with nothing after it makes its call
// as run_chosen_call makes it, the blocks left out, and the block it chooses
// runs right here in the native's frame: its expressions in this C++ frame,
// or, where it ends in such a choice too, as the next level. A recursion
// through branches (`either n < 2 [n] [(f n - 1) + 1]`, an either in an
// either) costs one C++ frame per level, with no runner of the choosing
// expression's own. chosen: the last choice, read by the caller already
// (which found the room for the native's frame and cells). roomy: the
// caller found room on the C++ stack.
template <bool body>
void run_levels(Form* f, const Cell* code, size_t from, const Chosen* chosen, bool roomy, const Cell* value) {
    if (!roomy) check_depth();
    std::conditional_t<body, SavedPosition, int> saved_position{};
    (void)saved_position;
    std::conditional_t<body, Busy, Form*> busy{f};
    (void)busy;
    if constexpr (body) {
        // Where the room was found, it covers the body's frame and those of
        // a last choice's native.
        if (roomy)
            stack::put_frame_words(
                stack::frame_header(&words::tag_body, stack::FRAME_EVAL | stack::FRAME_INTERPRETED),
                words::tag_body.w1, 0, 0);
        else
            stack::mark_eval(&words::tag_body);
        if (value) stack::set_last(value);
    }
    *current_position = *code;
    size_t last = f->count - 1;
    // A choice given for an expression before the last is that one's: the
    // last one's is read below.
    if (from < last || !f->choice) {
        if (!run_level_part(f, code, from, f->choice ? last : SIZE_MAX, chosen)) {
            if (body && !stack::pending()) stack::unwind_last_return();
            return;
        }
        chosen = nullptr;
    }
    const Expr& e = *f->top[last];
    current_position->w1 = uint32_t(e.start);
    // A choice the caller read comes with the room for the native's frame
    // and cells (Form::body_frames).
    bool covered = chosen != nullptr;
    if (runtime::interrupt_pending) [[unlikely]] {
        runtime::poll_interrupt();
        if (stack::pending()) return;
        chosen = nullptr;  // what the poll ran may have changed the branch
    }
    Chosen read;
    Cell v;
    BranchRead how = BranchRead::CHOSEN;
    if (!chosen) {
        // In a chosen block, one look covers the choice's reads (its
        // condition, its native's frame and cells, its branch's value or
        // return), as a body's run finds it for its own: the block's room,
        // counted as a body's, has a frame to spare here. A body's own level
        // reads its choice here only where its run did not: as any call.
        if constexpr (!body)
            covered = f->body_reads && stack::room_q(f->body_frames, f->body_cells) && stack_room_q();
        how = read_branch<true>(e, 0, &v, &read.condition, &read.branch, &read.form, covered, 0);
        chosen = &read;
    }
    if (how == BranchRead::RETURNED) return;  // the code is pending
    int32_t position = e.value_end;
    if (how == BranchRead::READ) {
        stack::set_last_only(&v);
    } else if (how == BranchRead::NONE || !e.arg_types.has(type_of(&chosen->condition)) ||
               (!covered && !stack::room_q(1, int32_t(e.args.size()) + 1))) [[unlikely]] {
        Run r{f, code, f->tail};
        position = run_call_alone(r, e, false);
        if (stack::pending()) return;
    } else {
        // The call as run_chosen_call makes it, the blocks left out. The room
        // for them and for its frame was found, so nothing here overflows.
        *stack::top = e.callable;  // stays below the frame while the branch runs
        stack::top++;
        // The frame keeps the branch's block alive: the code holding the
        // literal may change while the literal runs.
        stack::put_frame_words(stack::frame_header(&e.cell, stack::FRAME_NATIVE | stack::FRAME_INTERPRETED),
                               e.cell.w1, 0, chosen->branch ? chosen->branch->w2 : 0);
        if (chosen->branch) {
            Form* next = chosen->form;
            Cell block = *chosen->branch;  // the form's copy may go while the branch runs
            if (next && !next->quiet && !next->top.empty()) {
                Busy busy(next);
                // The block runs from the frame's reset, which drops the
                // condition unread: it is not written (the top is the
                // frame's first cell already).
                // A block that ends in a choice is the next level; any other
                // runs right here.
                if (next->choice) run_levels(next, &block, 0, nullptr, true);
                else run_form_here(next, &block);
                if (stack::pending()) return;
                // The call's end below keeps the block's value alone.
            } else {
                *stack::top = chosen->condition;
                stack::top++;
                run_level_branch(block, next);
                if (stack::pending()) return;
            }
        } else {
            none::make_at(stack::arguments);
            stack::top++;
        }
        // The call's end leaves its value in this level's result slot. The
        // callable's copy below its frame is not given the value, nor the
        // top moved above it, as a call's end does: nothing reads them, as
        // the rest of the level starts from its result slot alone and the
        // level's end (or its caller) keeps that one cell.
        if constexpr (body) {
            // The choice ends the body: its frame and the native's go
            // together, the value copied once, into the call's result slot
            // (the body's first cell, under the top as the body's end
            // leaves it, is read by no one).
            if (position >= (f->dead ? limit_of(code->w2, f->tail) : f->tail)) [[likely]] {
                Cell result = *stack::arguments;
                stack::Frame* native = stack::frames_top - 1;
                stack::frames_top = native - 1;
                stack::top = stack::bottom + native->saved_args + 1;
                stack::arguments = stack::bottom + native[-1].saved_args;
                *stack::arguments = result;
                return;
            }
        }
        stack::unwind_last_return();
    }
    if (run_level_rest(f, code, position) && body) stack::unwind_last_return();
}

// The literal block that if, unless or either (e) chooses for the condition
// c, by the natives' own rule; null when if or unless chooses none.
ZUV_IN_LINE const Cell* chosen_branch(const Expr& e, const Cell& c) {
    int32_t k = branch_index(e.kind, &c);
    return k < 0 ? nullptr : &e.items[size_t(k)];
}

// A branch's one expression `return value` with a pure value, made in line
// where the word still names return: the stacks unrolled to the running
// body as return unrolls them, the frames of the branch's native and of
// return skipped (with room for them, above `under` frames of the callers),
// as nothing in them can fail or run code. False, nothing done, where the
// call must be made as any other (the error of a return with no body to
// receive it among them).
ZUV_IN_LINE bool return_in_line(const Expr& x, int32_t under, bool roomy = false) {
    Cell v;
    return returned_value(x, &v, under, roomy) && stack::return_in_place(v);
}

// The value of x, the one expression of a branch chosen, where it is a call
// read whole in line (Expr::read_whole), with the frames and cells of the
// branch's native and the block's frame skipped above `under` frames.
// Out of line: the branches' reads are in line in many runners.
[[gnu::noinline]] bool branch_call_value(const Expr& x, Cell* v, int32_t under) {
    return quiet_call_value(x, v, under + 2, 4);
}

// A call through a word whose plan holds and says its callee's body does
// not read in line (quiet_call_value's first answer), looked at before the
// read is called.
ZUV_IN_LINE bool read_refused_q(const Expr& x) {
    return x.run == run_function_call && x.plan.era == era && x.plan.slot == x.slot.slot && !x.plan.read;
}

// How a read of a chosen branch in line takes it, by its form f: a block
// of other than one expression runs (RUNS); its one expression is read
// (QUIET, with ROOMY where the room a body's run found covers its frames;
// WHOLE, a call read whole in line; MADE, a block made), or may return a
// pure value (RETURNS); any other runs. The form and its expressions keep
// what this reads from them for as long as they live.
// NESTED, a choice itself, runs but where a read nests (read_branch's nest):
// it stands next to RUNS, so that one test tells both from the others.
enum BranchWay : uint8_t { RUNS, NESTED, QUIET, QUIET_ROOMY, WHOLE, MADE, RETURNS };
BranchWay branch_way(const Form* f) {
    if (!f || !f->one) return RUNS;
    const Expr& x = *f->one;
    if (f->quiet) {
        int32_t frames = x.pure || x.store ? x.frames : 1 + x.args[0]->frames;
        return frames <= BRANCH_READ_FRAMES ? QUIET_ROOMY : QUIET;
    }
    if (x.read_whole) return WHOLE;
    if (x.made) return MADE;
    if (nested_choice_q(x)) return NESTED;
    return x.returns ? RETURNS : RUNS;
}

// True where a branch of form f, chosen, is a block made, which a choice's
// own run may still read in line (a body's read leaves it to that run).
bool branch_made_q(const Form* f) { return branch_way(f) == MADE; }

// The form of literal block k of if, unless or either (e) for a run, or null,
// and how a read takes it (way): kept in e while no form was made or dropped
// since, as a form found stays alive and unchanged while that count stands,
// and while it is its node's (a family's form goes from copy to copy); a
// block with no form is looked up each time: it gets one on its second run.
[[gnu::noinline]] Form* find_branch_form(const Expr& e, size_t k, BranchWay* way) {
    const Cell& block = e.items[k];
    Node node = block.w2;
    int32_t head = std::max(int32_t(block.w1), 0);
    int32_t end = tail_of(node);
    Form* f = head < end ? find_form(node, head, end) : nullptr;
    if (e.branches_at != forms_made) {
        e.branch_forms[0] = e.branch_forms[1] = nullptr;
        e.branches_at = forms_made;
    }
    *way = branch_way(f);
    if (f && !f->waiting && k < 2) {
        e.branch_forms[k] = f;
        e.branch_ways[k] = *way;
    }
    return f;
}
ZUV_IN_LINE Form* branch_form(const Expr& e, size_t k, BranchWay* way) {
    if (k < 2 && e.branches_at == forms_made && e.branch_forms[k] && e.branch_forms[k]->node == e.items[k].w2)
        [[likely]] {
        verify(e.branch_forms[k]);
        *way = BranchWay(e.branch_ways[k]);
        return e.branch_forms[k];
    }
    return find_branch_form(e, k, way);
}
ZUV_IN_LINE Form* branch_form(const Expr& e, size_t k) {
    BranchWay way;
    return branch_form(e, k, &way);
}

// A case of pure conditions each followed by a literal block (case_read_q),
// read in line in a whole call's read, the frames of `under` callers skipped
// below its own: where the word still names case, the conditions are read
// in turn, and the block of the first true one read as read_branch reads a
// branch of one quiet expression (READ) or of a return of a pure value
// (RETURNED, its value in v), stores made only into cells of the context
// own; none true gives none, an empty block unset. NONE, nothing stored,
// where a guard failed, a condition is unset (the native's error) or the
// block chosen reads otherwise.
[[gnu::noinline]] BranchRead read_case(const Expr& e, int32_t under, Cell* v, Node own) {
    if (!names_q(e.cell, e.slot, e.callable) || operator_now_after_q(e)) return BranchRead::NONE;
    const auto& inner = e.rare->inner;
    for (size_t k = 0; k < inner.size(); k += 2) {
        const Expr& c = *inner[k];
        Cell condition;
        // The native's frame and the one its conditions are read in.
        if (!c.pure || !room_for_pure(c, under + 2) || !pure_value(c, &condition)) return BranchRead::NONE;
        uint32_t type = type_of(&condition);
        if (type == TYPE_UNSET) return BranchRead::NONE;
        if (type == TYPE_NONE || (type == TYPE_LOGIC && condition.w1 == 0)) continue;
        const Cell& block = inner[k + 1]->cell;
        Node node = block.w2;
        int32_t head = std::max(int32_t(block.w1), 0);
        int32_t end = tail_of(node);
        if (head >= end) {
            unset::make_at(v);
            return BranchRead::READ;
        }
        const Form* f = find_form(node, head, end);
        BranchWay way = branch_way(f);
        if (way == QUIET || way == QUIET_ROOMY) {
            const Expr& x = *f->one;
            if (own && !x.pure && (x.kind != K_SET_WORD || x.cell.w1 != own)) return BranchRead::NONE;
            return quiet_value(x, v, under + 3) ? BranchRead::READ : BranchRead::NONE;
        }
        if (way == RETURNS) return returned_value(*f->one, v, under + 3) ? BranchRead::RETURNED : BranchRead::NONE;
        return BranchRead::NONE;
    }
    none::make_at(v);
    return BranchRead::READ;
}

// The one expression x of a branch chosen, a choice itself on a pure
// condition, read in line as read_branch reads it, with the frames of the
// outer choice's native and of the branch's block skipped above `under`
// frames, the room for its reads looked for. One level deep: where x's own
// branch is such a choice too, the read stops at it (CHOSEN), as it does
// where x chose a block to run, which then runs as any chosen block, x read
// again. Out of line: few bodies nest their choices so.
[[gnu::noinline]] BranchRead nested_choice(const Expr& x, int32_t under, Cell* v, Node own, bool framed,
                                           bool made) {
    Cell condition;
    const Cell* branch;
    Form* form;
    BranchRead read = read_branch(x, under + 2, v, &condition, &branch, &form, false, own, framed, made);
    return read == BranchRead::NONE ? BranchRead::CHOSEN : read;
}

// if, unless or either (e) with a pure condition, read in line with the
// frames of `under` callers skipped below its own: where the word still
// names the native, the condition is read and the branch chosen (CHOSEN,
// the condition and the branch, null for none, given back); where the
// branch chosen is a block of one quiet expression or of one call read
// whole in line (or none is chosen) its value is read into v (READ), as
// nothing in the native's frame and the branch's can fail or run code;
// where that expression returns a pure
// value, the call returns (RETURNED, the code pending). NONE: a guard
// failed, nothing read. roomy: the room for the condition's read was
// found already. own: where a call is read whole in line (no frame of its
// own to return to), the context of its function: the branch may store
// only into that context's cells, and a pure value it returns is read into
// v (RETURNED, nothing unrolled) for the caller to end the read with.
// framed: a return in line has its call's frame to unroll to; else (no
// frame written yet) its pure value is read into v as for own.
// The condition c of a choice read in line into out, above `under` frames
// of its callers (roomy: the room for it found already): a pure one's
// value, or a set-word's or set-path's stored as its own read stores it,
// into a cell of the context own alone where own is given. Every guard of
// the choice is looked at before, as nothing may decline once it stored.
// A stored condition is out of line: the pure one's read stays small where
// it is in line.
[[gnu::noinline]] bool stored_condition(const Expr& c, Cell* out, int32_t under, bool roomy, Node own) {
    if (own && (c.kind != K_SET_WORD || c.cell.w1 != own)) return false;
    return quiet_value(c, out, under + 1, roomy);
}
template <bool lean>
ZUV_IN_LINE bool condition_value(const Expr& c, Cell* out, int32_t under, bool roomy, Node own) {
    if (c.pure) [[likely]]
        return (roomy || room_for_pure(c, under + 1)) && pure_read<lean>(c, out) && !operator_now_after_q(c);
    return stored_condition(c, out, under, roomy, own);
}

template <bool lean>
ZUV_IN_LINE BranchRead read_branch(const Expr& e, int32_t under, Cell* v, Cell* condition, const Cell** branch,
                                   Form** form, bool roomy, Node own, bool framed, bool made, bool nest) {
    const Expr& c = *e.args[0];
    if (!names_q(e.cell, e.slot, e.callable) || operator_now_after_q(e) ||
        !condition_value<lean>(c, condition, under, roomy, own))
        return BranchRead::NONE;
    *branch = chosen_branch(e, *condition);
    if (!*branch) {
        none::make_at(v);
        return BranchRead::READ;
    }
    BranchWay way;
    Form* f = branch_form(e, size_t(*branch - e.items.data()), &way);
    *form = f;
    if (way <= (nest ? RUNS : NESTED)) return BranchRead::CHOSEN;
    const Expr& x = *f->one;
    if (way == NESTED) return nested_choice(x, under, v, own, framed, made);
    // The room a body's run found covers a branch's read of a few frames
    // (find_body_room): such a read looks for none of its own.
    if (way <= QUIET_ROOMY) {
        if (own && !x.pure && (x.kind != K_SET_WORD || x.cell.w1 != own)) return BranchRead::CHOSEN;
        return quiet_value<lean>(x, v, under + 1, roomy && way == QUIET_ROOMY) ? BranchRead::READ
                                                                                : BranchRead::CHOSEN;
    }
    // A call that reads in line (its body stores only into its own cells),
    // read with the native's frame and cells and the branch's frame skipped.
    if (way == WHOLE)
        return !read_refused_q(x) && branch_call_value(x, v, under) ? BranchRead::READ : BranchRead::CHOSEN;
    // A block made (reduce [x none]), where the value read is the last
    // thing the reader does before it keeps it: the making may collect, so
    // nothing read before may be held in C++ alone.
    if (way == MADE && made && !own) return made_value(x, v, under + 1) ? BranchRead::READ : BranchRead::CHOSEN;
    bool covered = roomy && returns_pure_q(x) && x.args[0]->frames <= BRANCH_READ_FRAMES;
    if (own || !framed)
        return returned_value<lean>(x, v, under + 1, covered) ? BranchRead::RETURNED : BranchRead::CHOSEN;
    return return_in_line(x, under + 1, covered) ? BranchRead::RETURNED : BranchRead::CHOSEN;
}

// run_chosen_call for if, unless or either with a word after it, looked
// at once the call is made, as after any call: one that has become an
// operator takes the call's value as its left operand. Out of line: the
// choice's runner stays small.
[[gnu::noinline]] int32_t run_chosen_then_after(const Run& r, const Expr& e, bool sub, const Cell& condition,
                                                const Cell* branch, Form* form) {
    Cell* first = stack::top;
    int32_t next = run_chosen_call(r, e, sub, condition, branch, form);
    if (stack::pending()) return next;
    if (next != e.value_end || r.form->dead) [[unlikely]]
        return e.prefix ? next : eval_infix(r.code, next, r.end, sub, first);
    if (operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, first);
    return e.next;
}

// if, unless or either (e) whose condition a body's read in line read and
// whose branch it chose (c), where that read stopped at it: the call made
// as run_branch_quiet makes it after its own read. Out of line: few bodies
// stop at such a choice before their last expression.
[[gnu::noinline]] int32_t run_chosen_head(const Run& r, const Expr& e, const Chosen& c) {
    if (!e.check_after) return run_chosen_call(r, e, false, c.condition, c.branch, c.form);
    return run_chosen_then_after(r, e, false, c.condition, c.branch, c.form);
}

// if, unless and either with a pure condition: read in line as a whole
// where it can be (read_branch). Else the call is made with the condition
// read (run_chosen_call), the word after it looked at afterwards.
int32_t run_branch_quiet(const Run& r, const Expr& e, bool sub) {
    Cell v, condition;
    const Cell* branch = nullptr;
    Form* form = nullptr;
    switch (read_branch(e, 0, &v, &condition, &branch, &form, false, 0, true, true, true)) {
        case BranchRead::READ:
            if (!sub) stack::set_last(&v);
            stack::push(&v);  // where the call's frame leaves the top
            return e.next;
        case BranchRead::RETURNED: return e.next;  // the code is pending
        case BranchRead::CHOSEN:
            if (!e.check_after) return run_chosen_call(r, e, sub, condition, branch, form);
            return run_chosen_then_after(r, e, sub, condition, branch, form);
        case BranchRead::NONE: break;
    }
    return e.check_after ? run_general(r, e, sub) : run_call_alone(r, e, sub);
}

// try and catch of a literal block whose one expression is quiet, or a call
// of a function whose calls read in line: where the word still names the
// native, that expression's value is read in line as the call's, the
// native's frame, its receiver's and the block's skipped, as nothing in
// them can fail, throw or run code. Where the read declines (a guard
// failed, or the value is one the expression's own natives raise on, such
// as a division by zero) nothing was stored, and the call is made as any
// other. A block whose form does not read so is judged once while no form
// was made or dropped (its cached form left null); an expression whose read
// declines run after run backs off (Backoff).
int32_t run_caught_quiet(const Run& r, const Expr& e, bool sub) {
    Cell v;
    bool judged_not = e.branches_at == forms_made && !e.branch_forms[0];
    if (read_declined_q(e)) {
        // e's read declined above, so does that of its block's one expression.
        Form* f = judged_not ? nullptr : branch_form(e, 0);
        if (f && f->count == 1) declined_read = f->top[0];
        return e.check_after ? run_general(r, e, sub) : run_call_alone(r, e, sub);
    }
    bool resting = e.backoff.resting(forms_made);
    if (!judged_not && !resting && names_q(e.cell, e.slot, e.callable) && !operator_now_after_q(e)) [[likely]] {
        Form* f = branch_form(e, 0);
        if (f && f->count == 1 && f->walk_from < 0) {
            // The walker's frames below the expression: the native's, its
            // receiver's and the block's; its cells: the native's copy and
            // its block.
            constexpr int32_t under = 3, above = 2;
            const Expr& x = *f->top[0];
            if (x.quiet ? quiet_value(x, &v, under) : quiet_call_value(x, &v, under, above)) {
                e.backoff.passed();
                if (!sub) stack::set_last(&v);
                stack::push(&v);  // where the call's frame leaves the top
                return e.next;
            }
            e.backoff.failed(forms_made, false);
        } else {
            e.branch_forms[0] = nullptr;
        }
    }
    return e.check_after ? run_general(r, e, sub) : run_call_alone(r, e, sub);
}

// The native's loop for any or all, its frame written, with no look for
// the block's form: each expression of the block decoded in the form (inner)
// run from it, a quiet one read in line as run_one_value reads it, any other
// under the frame eval_one writes for it. Where one stops other than the
// form expected, the form dies or an interrupt waits, the native's loop goes
// on from that position, bounded by the end the call began with.
void any_all_exprs(const Run& outer, const Expr& e, size_t from) {
    bool any = e.kind == K_ANY;
    Cell* kept = stack::push(stack::arguments);  // the block stays alive once the result slot is overwritten
    int32_t end = e.rare->inner_end;
    Form* f = outer.form;
    Run r{f, kept, end};
    const auto& inner = e.rare->inner;
    int32_t position = inner[from]->start;
    for (size_t i = from; i < inner.size(); i++) {
        const Expr* x = inner[i];
        if (f->dead || runtime::interrupt_pending) [[unlikely]]
            break;
        stack::top = kept + 1;
        Cell v;
        if (x->quiet && quiet_value(*x, &v, 1)) {
            stack::set_last(&v);
            stack::push(&v);  // where the frame's unwinding leaves the top
            position = x->next;
        } else {
            stack::mark_eval_native(&words::tag_body);
            check_depth();
            position = run_expr(r, *x, false);
            if (stack::pending()) return;
            stack::unwind_last_return();
        }
        if (logic::false_q(stack::arguments) != any) {
            if (!any) none::make_at(stack::arguments);
            return;
        }
        if (position != x->next) [[unlikely]]
            break;
    }
    if (position < end) any_all_on(kept, position, end, any);
    else if (any) none::make_at(stack::arguments);
}

// any or all made as run_call makes it (the callable's copy, the call's
// frame, its block), the form's expressions run from index from on: those
// before were read in line.
[[gnu::noinline]] int32_t any_all_call(const Run& r, const Expr& e, bool sub, const Cell& block, size_t from) {
    Cell* copy = stack::push(&e.callable);  // stays below the frame while the call runs
    stack::mark_eval_native(&e.cell);
    stack::push(&block);
    stack::call_entry([&r, &e, from] { any_all_exprs(r, e, from); });
    if (stack::pending()) return e.value_end;
    end_call(copy, sub);
    if (r.form->dead && !e.prefix) [[unlikely]]
        return eval_infix(r.code, e.value_end, r.end, sub, copy);
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, copy);
    return e.next;
}

// any or all of a literal block the form decoded, its word still naming
// the native: its quiet expressions and calls read in line, from the first
// one after another, with no frame (nothing in them can fail or run code,
// and each is read whole or not at all, so no store is made twice); at the
// first that is neither or whose read declines, the call is made with its
// frame and the native's loop goes on from that expression.
int32_t run_any_all(const Run& r, const Expr& e, bool sub) {
    Cell block;
    if (!names_q(e.cell, e.slot, e.callable) || !builtin_argument(*e.args[0], &block, false)) [[unlikely]]
        return run_call_alone(r, e, sub);
    bool any = e.kind == K_ANY;
    const auto& inner = e.rare->inner;
    Cell v;
    for (size_t i = 0;; i++) {
        if (i == inner.size()) {
            if (any) none::make_at(&v);  // all gives its last value
            break;
        }
        const Expr& x = *inner[i];
        // under: the call's frame and the one its loop writes for x. A call
        // read in line (alone or a set-word's value) stores only into its
        // own cells: where its set-word's store declines, it is made again
        // with no one the wiser.
        bool read = x.quiet ? quiet_value(x, &v, 2) : body_call_q(x) && body_call_value(x, &v, 2);
        if (!read) return any_all_call(r, e, sub, block, i);
        if (logic::false_q(&v) != any) {
            if (!any) none::make_at(&v);  // any gives the value that passed
            break;
        }
    }
    Cell* first = stack::top;
    place(&v, sub);
    stack::top = first + 1;
    if (e.check_after && operator_after_q(e)) [[unlikely]]
        return eval_infix(r.code, e.next, r.end, sub, first);
    return e.next;
}

}  // namespace

bool body_reads_q(const Form& f) {
    if (f.top.empty()) return false;
    const Expr& first = *f.top[0];
    return first.quiet || first.run == run_branch_quiet || body_call_q(first) ||
           (f.count == 1 && returns_pure_q(first));
}

void find_body_room(Form& f) {
    // Each the room a read of read_body_in_line looks for, counted from the
    // top the call leaves (stack::room_q's frames and cells).
    int32_t frames = 1 + f.quiet_frames, cells = 2 + 2 * f.quiet_frames;
    auto need = [&](int32_t fr, int32_t ce) {
        frames = std::max(frames, fr);
        cells = std::max(cells, ce);
    };
    for (const Expr* x : f.top) {
        if (x->run != run_branch_quiet) continue;
        int32_t c = quiet_frames_of(*x->args[0]);
        need(2 + c, 2 + 2 * c);  // its condition, read under the body's frame and its own
        // its branch's value or return, read under the native's frame too
        need(3 + BRANCH_READ_FRAMES, 8 + 2 * BRANCH_READ_FRAMES);
    }
    const Expr& last = *f.top.back();
    if (returns_pure_q(last)) need(2 + last.args[0]->frames, 8 + 2 * last.args[0]->frames);  // returned_value's
    if (f.choice) need(2, int32_t(last.args.size()) + 1);  // the body's frame and the last choice's native's
    f.body_frames = frames;
    f.body_cells = cells;
}

const Cell* keep_word_slot(const Cell& w, WordSlot& cache) { return find_slot(w, cache); }

const Cell* word_slot(const Cell& w, const WordSlot& cache) { return slot_of(w, cache); }
const Cell* path_word_slot(const Expr& e, size_t i) { return pick_word_slot(e, i); }
const Cell* path_fields_slot(const Expr& e, const Cell* o, Node* ctx) { return fields_from(e, o, ctx); }
bool read_pure(const Expr& e, Cell* out) { return pure_value(e, out); }
bool read_quiet(const Expr& e, Cell* v) { return quiet_value(e, v, 0, true); }
bool read_made(const Expr& e, Cell* out) { return quick_made_value(e, out); }
bool read_quiet_call(const Expr& e, Cell* out, int32_t under, int32_t above) {
    return quiet_call_value<true>(e, out, under, above);
}
bool quiet_call_now_q(const Expr& e) {
    Cell fn, owner;
    const Callee* c = e.kind == K_REFINED_CALL ? refined_callee(e, &fn, &owner) : word_callee(e, &fn);
    if (!c || type_of(&fn) != TYPE_FUNCTION || !quiet_callee_q(fn, c)) return false;
    const Form* f = c->quiet_at == forms_made ? c->quiet_form : find_quiet_body(fn, c);
    return f && c->quiet_redo;
}

bool lone_call_q(const Expr& e) {
    if (e.args.size() != 1) return false;
    const Expr& x = *e.args[0];
    return x.run == run_function_call && x.in_line_args && x.ops.empty() && !x.check_after &&
           x.next == e.rare->inner_end;
}

bool lone_path_call_q(const Expr& e) {
    if (e.args.size() != 1) return false;
    const Expr& x = *e.args[0];
    return x.kind == K_REFINED_CALL && x.in_line_args && type_of(&x.callable) == TYPE_FUNCTION &&
           x.ops.empty() && !x.check_after && x.next == e.rare->inner_end;
}

bool args_in_line_q(const Expr& e) {
    for (const Expr* a : e.args)
        if (a->run != run_word && a->run != run_pure && a->run != run_const) return false;
    return true;
}

bool call_read_whole_q(const Expr& a) {
    if (!a.ops.empty() || a.pure) return false;
    return a.run == run_function_call ||
           (a.kind == K_REFINED_CALL && a.read_args && type_of(&a.callable) == TYPE_FUNCTION);
}

bool args_read_q(const Expr& e) {
    for (const Expr* a : e.args)
        if (a->run != run_word && a->run != run_pure && a->run != run_const && !call_read_whole_q(*a)) return false;
    return true;
}

Runner runner_of(const Expr& e) {
    if (branch_read_q(e)) return run_branch_quiet;
    if ((e.kind == K_TRY || e.kind == K_CATCH) && e.ops.empty()) return run_caught_quiet;
    if (e.reduce_exprs && e.ops.empty()) return run_reduce;
    if (e.composes && e.ops.empty()) return run_compose;
    if (e.kind == K_CALL && !e.literal && !e.pure && type_of(&e.callable) == TYPE_FUNCTION)
        return run_function_call;
    if (e.kind == K_CALL && e.in_line_args && !e.pure && e.ops.empty()) return run_call_in_line;
    if (e.ops.empty() && !e.check_after) {
        if (e.kind == K_CONST) return run_const;
        if (e.kind == K_WORD) return run_word;
        if ((e.kind == K_ANY || e.kind == K_ALL) && !e.pure && !e.rare->inner.empty()) return run_any_all;
        if ((e.kind == K_CALL || e.kind >= K_IF) && !e.pure) return run_call_alone;
        if (e.kind == K_PAREN && !e.pure) return run_paren_alone;
    }
    if (e.pure) return run_pure;
    if (e.kind == K_SET_WORD && e.ops.empty()) return run_set_word_whole;
    if (e.kind == K_REFINED_CALL) return run_path_call;
    return run_general;
}

// ---- entries ----

namespace {

// A function whose callback cells (what C++ callers push after the values
// given: false for each refinement, none for each word after the first
// refinement, in the spec's order) are its compiled call's: count fixed
// arguments, then at most its locals, run from its body.
bool plain_callback_q(const Callee* c, const Cell& fn, int32_t count) {
    if (!interpreted_body(fn) || c->args.size() != size_t(count) || !c->refined_args.empty() ||
        c->rest_cells.size() != size_t(c->local_cells))
        return false;
    SeriesBuffer* spec = memory::buffer_of(fn.w2);
    const Cell* cell = memory::cells_head(spec);
    int32_t cells = 0;
    for (int32_t i = 0, n = memory::length_of(spec); i < n; i++, cell++) {
        switch (type_of(cell)) {
            case TYPE_REFINEMENT: case TYPE_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: cells++; break;
            default: break;
        }
    }
    return cells == count + c->local_cells;
}


}  // namespace

const Callee* callback_callee(const Cell& fn, int32_t count) {
    if (!run_q() || type_of(&fn) != TYPE_FUNCTION || ((fn.header & function::FLAG_TRACE) && trace_run_q))
        return nullptr;
    // The callable last called so (or none when it must take the general
    // call), kept as a call site keeps it: a sort calls one comparator many
    // times.
    static Site site;
    const Callee* c = site.callee;
    if (!same_q(fn, site.fn) || site.cycles != collector::series_cycles || site.forgotten != callees_forgotten) {
        if (!cache_built_q(fn)) build_arg_cache(&fn);  // its spec was checked when it was made
        c = callee_of(fn);
        if (c && !plain_callback_q(c, fn, count)) c = nullptr;
        site.fn = fn;
        site.callee = c;
        site.cycles = collector::series_cycles;
        site.forgotten = callees_forgotten;
    }
    return c && c->args.size() == size_t(count) ? c : nullptr;
}

bool read_body_of(const Callee* c, const Cell& fn, const Cell* args, int32_t count, Cell* out) {
    if (!quiet_callee_q(fn, c)) return false;
    size_t rest = c->rest_cells.size();
    const Form* f = in_line_body(fn, c, false, 0, 0, size_t(count) + rest);
    if (!f) return false;
    // Where the walker puts them: above the callable's copy.
    Cell* base = stack::top + 1;
    for (int32_t i = 0; i < count; i++) base[i] = args[i];
    if (rest) std::memcpy(static_cast<void*>(base + count), c->rest_cells.data(), rest * sizeof(Cell));
    return body_in_line(fn, f, base, size_t(count) + rest, out, 0);
}

bool call_function(const Callee* c, const Cell& fn, const Cell& name, const Cell* args, int32_t count) {
    Pin pin(c);
    if (!stack::room_q(0, count + int32_t(c->rest_cells.size()))) return false;  // the general call overflows
    for (int32_t i = 0; i < count; i++) stack::push(&args[i]);
    push_rest(c, 0, c->rest_cells.size());
    run_function(fn, c, name);
    return true;
}

bool run_block(const Cell* code, int32_t head, int32_t end) {
    Form* f = find_form(code->w2, head, end);
    if (!f || f->top.empty()) return false;  // nothing compiled: the walker runs it all
    // A quiet form (an object's spec of plain values) is read in line, the
    // room for all its expressions looked for once; the rest of one whose
    // read stopped runs on from there. So are the quiet expressions at the
    // head of any other form (a spec whose last field is made, `[x: a y: b
    // items: make block! 4]`), the rest running on from the first other one.
    size_t from = 0;
    if (f->quiet) {
        from = run_quiet(f);
        if (from == f->count) return true;
    } else if (f->top[0]->quiet || (f->count == 1 && made_store_q(*f->top[0]))) {
        from = run_quiet<true>(f);
        if (from == f->count) return true;
    }
    run_form(f, code, end, from);
    return true;
}

void run_block_value(const Cell& block, bool chain) { run_block_steps(block, chain); }

void run_branch_value(const Cell& block) { run_branch_steps(block); }

void run_branch_of(Kind kind, const Cell* blocks) {
    int32_t k = branch_index(kind, stack::arguments);
    if (k < 0) none::make_at(stack::arguments);
    else run_branch_steps(blocks[k]);
}

// ---- blocks run again and again ----

Repeated::~Repeated() { let_go_form(form_); }

void Repeated::release() {
    let_go_form(form_);
    form_ = nullptr;
    steps_ = false;
    resume_ = 0;
    declined_ = false;
    no_code_at_ = ~uint64_t(0);
    backoff_ = Backoff{};
}

void Repeated::run(bool walked) {
    if (walked && !run_q()) [[unlikely]] {
        interpreter::eval_block_here(block_);
        return;
    }
    // The form kept stands while it is not dead: any change of the block's
    // cells or tail kills it, and the block cell itself is the native's.
    Form* f = form_;
    if (!f || f->dead || f->node != block_->w2) [[unlikely]] {
        // An empty block (a loop that only counts or waits) has no form:
        // its value is unset, with nothing to look up or set up.
        if (std::max(int32_t(block_->w1), 0) >= tail_of(block_->w2)) {
            if (interrupted()) [[unlikely]] return;
            stack::reset();
            unset::make_at(stack::arguments);
            stack::keep();
            return;
        }
        // A loop run again finds its block's form in the table (made by an
        // earlier run): kept at once, its first step runs from it.
        f = keep_table_form();
        if (!f) {
            slow_run(walked);
            return;
        }
    }
    // run_block_steps for a block that has a form, with no hold of its own.
    if (interrupted()) [[unlikely]] return;
    verify(f);
    // What the last read left (taken once): most turns find nothing.
    size_t from = 0;
    bool declined = false;
    if (resume_ || declined_) [[unlikely]] {
        from = resume_;
        declined = declined_;
        resume_ = 0;
        declined_ = false;
    }
    // A form whose reads rest (they stopped at the first expression run
    // after run) is read again once the back-off lets it.
    if (!steps_ && f->steps && no_code_at_ != forms_made && !declined && !backoff_.resting(0)) steps_ = true;
    // The block cell is the native's, in its frame: it stays put while the
    // body runs, so the run reads it in place.
    SavedPosition saved_position;
    if (from == 0) stack::reset();
    *current_position = *block_;
    run_held_form(f, block_, f->tail, from);
    if (stack::pending()) return;
    stack::keep();
}

// The form kept whose steps steps() may read (found in the table on the
// loop's first step), or null.
ZUV_IN_LINE const Form* Repeated::step_form() {
    const Form* f = form_;
    if (!f) [[unlikely]] {
        if (looked_) return nullptr;
        f = keep_table_form();
        if (!f) return nullptr;
    }
    if (f->dead || !steps_ || resume_ || declined_) [[unlikely]]
        return nullptr;
    return f;
}

// The room for `frames` frames the steps skip, looked for once from this
// frame.
ZUV_IN_LINE bool Repeated::roomy(int32_t frames) {
    if (roomy_frames_ == stack::frames_top && roomy_cells_ == stack::arguments) [[likely]]
        return true;
    if (!stack::room_q(frames, 2 + 2 * frames) || !stack_room_q()) return false;
    roomy_frames_ = stack::frames_top;
    roomy_cells_ = stack::arguments;
    return true;
}

// steps_of for a body whose code has EXPR steps (RUNS) or none, and for
// each way a step begins: makings of one loop, so that the loop of steps
// that run no code between them is made as if none could, and each loop
// keeps in registers only what its steps read.
template <bool RUNS>
ZUV_IN_LINE Stepped Repeated::steps_begun(const Steps& s, bool walked) {
    if (s.made) return steps_of<RUNS, Begins::count>(s, walked);
    if (s.series) return steps_of<RUNS, Begins::element>(s, walked);
    return steps_of<RUNS, Begins::neither>(s, walked);
}

Stepped Repeated::steps(const Steps& s, bool walked) {
    const Form* f = form_;
    if (f && f->step_code && f->step_code->runs_code) [[unlikely]]
        return steps_begun<true>(s, walked);
    return steps_begun<false>(s, walked);
}

template <bool RUNS, Repeated::Begins B>
[[gnu::noinline]] Stepped Repeated::steps_of(const Steps& s, bool walked) {
    assert(B == Begins::neither || !s.condition);  // only while's steps read a condition
    if (walked && !run_q()) [[unlikely]]
        return Stepped::general;
    const Form* f = step_form();
    if (!f) return Stepped::general;
    const Form* c = nullptr;
    if (B == Begins::neither && s.condition) {
        // A condition that is not quiet (one that stores on its way, `(i: i
        // + 1) <= n`) is read by its code alone.
        c = s.condition->step_form();
        if (!c || c->count != 1) return Stepped::general;
        const StepCode* code = c->quiet ? nullptr : step_code_of(c);
        if ((!c->quiet && !code) || !s.condition->roomy(code ? std::max(code->frames, c->quiet_frames) : c->quiet_frames))
            return Stepped::general;
    }
    // A step sets the loop's word only where that is a plain write: a store
    // that runs code (an object's change handler) could change the blocks.
    const Cell* word_slot = nullptr;
    // foreach's block of words: their slots found once, as the one word's
    // is (nothing a quiet step does can change them); where one takes no
    // plain write the first step leaves the loop to the native, which sets
    // them.
    const Cell* word_slots[B == Begins::element ? natives::control::MAX_PLAIN_WORDS : 1] = {};
    bool words_plain = false;
    if constexpr (B == Begins::element)
        words_plain = s.words > 0 && series::any_block_q(type_of(s.series)) &&
                      natives::control::plain_word_slots(s.word, s.words, word_slots);
    if (s.word && s.words == 0) {
        word_slot = natives::control::plain_word_slot(s.word);
        if (!word_slot) return Stepped::general;
        if (!placed_q(type_of(word_slot))) ++era;  // the first store gives the word its meaning
    }
    bool cells = false;  // a block's elements, copied as they stand
    if (B == Begins::element) {
        // A block's, a string's or a binary's elements are read in line;
        // those of any other series through pick's action.
        Cell probe;
        if (int32_t(s.series->w1) < 0 || !natives::series_more_q(s.series) ||
            !natives::head_element(s.series, &probe))
            return Stepped::general;
        cells = series::any_block_q(type_of(s.series));
    }
    // repeat's count, made in a register and stored whole: a cell built
    // field by field and read back at once would stall the read.
    Cell number{};
    if (B == Begins::count && word_slot) {
        number = *s.counter;
        integer::make_at(&number, 0);
    }
    verify(f);
    size_t n = f->count;
    // The body's and the condition's step code, their slots found once; a
    // step whose code declines reads the rest of that block as any other
    // (a quiet one in line, one that is not by run()), and the code is left
    // for the rest of the run.
    const StepCode* found_body = step_code_of(f);
    const StepCode* found_condition = c ? step_code_of(c) : nullptr;
    const Cell* const* body_at = nullptr;
    const Cell* const* condition_at = nullptr;
    if (s.words > 0) found_body = found_condition = nullptr;
    if (!f->quiet && !found_body) {
        // No code now (a call whose callee does not read in line): the steps
        // are not tried again until a form is made or goes.
        steps_ = false;
        no_code_at_ = forms_made;
        return Stepped::general;
    }
    if (!roomy(found_body ? found_body->frames : f->quiet_frames)) return Stepped::general;
    if (found_body || found_condition)
        resolve_steps(found_body, body_at, found_condition, condition_at, word_slot);
    const uint64_t entry_era = era;  // the steps' stores are plain writes while it stands
    // What an expression made between the steps may change (a code dropped
    // while one runs moves the era too: the form and its code are held).
    if constexpr (RUNS) {
        if (found_body && found_body->runs_code)
            found_ = {entry_era, found_body->finds, found_condition, found_condition ? found_condition->finds : 0};
    } else if (found_body && found_body->runs_code) [[unlikely]] {
        return steps_of<true, B>(s, walked);  // its code made anew just now
    }
    // What the steps read again and again, in locals whose address no call
    // is given: the steps' calls make the compiler read again anything such
    // a call might reach.
    const StepCode* body_code = found_body;
    const StepCode* condition_code = found_condition;
    int32_t* const made = s.made;
    const int32_t count = s.count;
    Cell* const counter = s.counter;
    Cell* const series = s.series;
    const int32_t words = s.words;
    const bool one_cell = cells && words == 0;  // a block's element for one word, as it stands
    const bool until = B == Begins::neither && s.until;
    const bool quiet = f->quiet;
    // v: the body's last value; the condition's is read apart, so that v
    // holds the last step read whole when the loop stops.
    Cell v, condition;
    bool any = false;  // a step was read whole: its value is the frame's
    bool ended = false;
    bool again = false;  // an expression made between the steps changed what they found
    bool chose = false;  // the code stopped at a way it does not take
    for (;;) {
        if (runtime::interrupt_pending) [[unlikely]]
            break;
        if (c) {
            if (!condition_code || exec(*condition_code, condition_at, &condition, &chose) != 1) [[unlikely]] {
                condition_code = nullptr;
                if (!c->quiet) {
                    // nothing of it stored: the native reads it its own way,
                    // the reads backing off where the first step stops so
                    if (!any) decline_first();
                    break;
                }
                if (!quiet_value(*c->top[0], &condition, 0, true)) [[unlikely]]
                    break;
            }
            if (logic::false_q(&condition)) return Stepped::ended;  // while's result is unset
        }
        if constexpr (B == Begins::count) {
            int32_t m = *made;
            if (m >= count) {
                ended = true;
                break;
            }
            *made = ++m;
            if (word_slot) {
                number.w2 = uint32_t(m);
                *counter = number;
                _context::store_known_plain(word_slot, number);
            }
        } else if constexpr (B == Begins::element) {
            // The body's stores are plain writes: the block and the word's
            // slot stay where they are.
            const SeriesBuffer* b = memory::buffer_of(series->w2);
            int32_t at = int32_t(series->w1);
            if (at >= memory::length_of(b)) {
                ended = true;
                break;
            }
            // An element that is no plain value (a callable) changes what
            // the word means, and the steps read words as the values they
            // held when they began: the general path takes it on.
            if (one_cell) [[likely]] {
                const Cell* element = memory::cells_head(b) + at;
                if (!placed_q(type_of(element))) [[unlikely]]
                    break;
                _context::store_known_plain(word_slot, *element);
                series->w1++;
            } else if (words > 0) {
                if (!words_plain) break;  // the native sets the words
                natives::control::take_elements(b, at, words, word_slots);
                series->w1 += uint32_t(words);
            } else {
                Cell element;
                natives::head_element(series, &element);
                if (!placed_q(type_of(&element))) [[unlikely]]
                    break;
                _context::store_known_plain(word_slot, element);
                series->w1++;
            }
        }
        size_t i = 0;
        if (body_code) [[likely]] {
            i = exec(*body_code, body_at, &v, &chose);
            // A code that runs expressions between its steps makes a step
            // that declined there too (below); any other is left for the run.
            if (!RUNS && i < n && !chose) [[unlikely]]
                body_code = nullptr;
        }
        if (quiet && i < n) {
            for (; i < n; i++) {
                if (!quiet_value(*f->top[i], &v, 0, true)) [[unlikely]]
                    break;
            }
            // A store changed a word's meaning: a step's target may hold a
            // callable now, and so may the loop's word, whose next store the
            // general path makes then (the body's run is whole: a loop with a
            // word is no until).
            if (era != entry_era) [[unlikely]] {
                body_code = condition_code = nullptr;
                if (i == n && word_slot && !placed_q(type_of(word_slot))) {
                    any = true;
                    break;
                }
            }
        }
        if (RUNS && i < n && body_code) [[unlikely]] {
            // An EXPR step, or a step that declined or chose a way the code
            // does not take (an error on its way, a divisor of zero): its
            // expression made here, and the code run on after it (i and
            // chose come back by value, so that the loop keeps them in
            // registers).
            Between b = made_between(f, *body_code, body_at, i, &v);
            if (b.made == Stepped::passed || b.made == Stepped::body) return b.made;
            i = b.i;
            chose = b.chose;
            if (b.made == Stepped::again) {
                // the step made whole; the next finds the slots again
                any = true;
                ended = until && natives::control::strict_true_q(&v);
                again = !ended;
                break;
            }
            if (i < n && !chose) body_code = nullptr;
        }
        if (i < n) [[unlikely]] {
            // run_quiet's leaving, run() going on from expression i. A way
            // the code does not take leaves the code to the next step, but
            // where it is taken at the first step, run after run, the steps
            // back off as a read stopped at the first expression does.
            if (i > 0) {
                stack::reset();
                stack::set_last(&v);
                resume_ = i;
            }
            if (chose ? !any : i == 0) decline_first();
            return Stepped::body;
        }
        any = true;
        if (until && natives::control::strict_true_q(&v)) {
            ended = true;
            break;
        }
    }
    if (any) {
        stack::set_last_only(&v);
        backoff_.passed();
    }
    return ended ? Stepped::ended : RUNS && again ? Stepped::again : Stepped::general;
}

// Expression i of the body, where its code c stopped (at an EXPR step, or
// at a step that declined: nothing of that expression was stored), made by
// its runner in the loop's frame as run() makes it (v: the value of the
// expressions before it, then the step's), then the code run on from the
// next expression's first step, and so on, while what the steps found once
// stands (found). Answers passed (a code pending), body (what it made
// changed that: run() makes the rest of the step from resume_), again (the
// step made whole, but the next must find its slots anew) or general (the
// step made whole).
Repeated::Between Repeated::made_between(const Form* f, const StepCode& c, const Cell* const* at, size_t from,
                                         Cell* v) {
    const Found& found = found_;
    const size_t n = f->count;
    Run r{const_cast<Form*>(f), block_, f->tail};
    size_t i = from;
    bool chose = true;
    SavedPosition saved_position;
    check_depth();
    for (;;) {
        size_t go_on = i + 1 < n ? c.starts[i + 1] : c.steps.size();  // the next expression's first step
        bool last = go_on == c.steps.size();  // c is not looked at once the era moved
        const Expr& e = *f->top[i];
        stack::reset();
        if (i > 0) stack::set_last(v);
        *current_position = *block_;
        current_position->w1 = uint32_t(e.start);
        int32_t next = run_expr(r, e, false);
        if (stack::pending()) return {i, Stepped::passed, chose};
        bool rest = next >= (f->dead ? limit_of(block_->w2, f->tail) : f->tail);
        if (!rest && (next != e.next || f->dead || last)) [[unlikely]] {
            // the walker stopped elsewhere: the rest of the body from there
            stack::reset();
            run_on(r.form, block_, f->tail, next);
            if (stack::pending()) return {i, Stepped::passed, chose};
            rest = true;
        }
        *v = *stack::arguments;
        bool again = era != found.era || f->dead || runtime::interrupt_pending;
        if (!again && (c.finds != found.finds || (found.condition && found.condition->finds != found.condition_finds)))
            [[unlikely]]
            again = !slots_back(c);
        if (rest) return {n, again ? Stepped::again : Stepped::general, chose};
        if (again) [[unlikely]] {
            // run() makes the rest of the step; the next finds the slots again
            stack::reset();
            stack::set_last(v);
            resume_ = i + 1;
            return {i, Stepped::body, chose};
        }
        i = exec(c, at, v, &chose, go_on);
        if (i == n) return {i, Stepped::general, chose};
    }
}

// The slots of the body's code c and the condition's, found or moved by a
// run of them inside the expression just made (the loop's function called
// again), made good for this run's call again (the era stands): false where
// they cannot be, the next step finding them anew.
[[gnu::noinline]] bool Repeated::slots_back(const StepCode& c) {
    Found& found = found_;
    if (!step_slots_back(c) || (found.condition && !step_slots_back(*found.condition))) return false;
    found.finds = c.finds;
    if (found.condition) found.condition_finds = found.condition->finds;
    return true;
}

// The block run by the general path (its form dropped, made again, or not
// made yet), then its form, when it has one now, kept for the next runs.
[[gnu::noinline]] void Repeated::slow_run(bool walked) {
    release();
    if (walked) interpreter::eval_block_here(block_);
    else run_branch_value(*block_);
    keep_table_form();
}

// The block's form in the table, kept (held) when it fits a run of the
// whole block (its own node's, not waiting for a callee); else null,
// nothing kept. Only looks: a block with no form yet gets one by the
// general path's rule.
[[gnu::noinline]] Form* Repeated::keep_table_form() {
    if (looked_) release();  // a loop's first look finds nothing kept yet
    looked_ = true;
    Form* f = table_form(*block_);
    if (!f || f->top.empty()) return nullptr;
    hold_form(f);
    form_ = f;
    steps_ = f->steps;
    return f;
}

bool run_one(const Cell* code, int32_t position, int32_t end, int32_t* next, const QuietReader* known) {
    int32_t head = std::max(int32_t(code->w1), 0);
    Form* f = known ? known->form() : nullptr;
    if (!f || f->dead || f->waiting || f->node != code->w2 || f->head != head || f->tail != end)
        f = find_form(code->w2, head, end);
    else
        verify(f);
    if (!f || position < f->head || position >= f->tail) return false;
    const Expr* e = f->at[size_t(position - f->head)];
    if (!e) return false;
    check_depth();
    Busy busy(f);
    Run r{f, code, end};
    if (runtime::interrupt_pending) [[unlikely]] {
        runtime::poll_interrupt();
        if (stack::pending()) {
            *next = position;
            return true;
        }
    }
    *next = run_expr(r, *e, false);
    return true;
}

bool quiet_value_at(const Cell& code, int32_t position, int32_t end, Cell* value, int32_t* next) {
    const Form* f = find_form(code.w2, std::max(int32_t(code.w1), 0), end);
    if (!f || f->dead || position < f->head || position >= f->tail) return false;
    const Expr* e = f->at[size_t(position - f->head)];
    if (!e || !e->quiet || !quiet_value(*e, value, 1)) return false;
    *next = e->next;
    return true;
}

int32_t known_expression_count(const Cell& code, int32_t end) {
    Form* f = form_at(code.w2);
    if (f <= SEEN || f->dead || f->waiting || f->walk_from >= 0) return -1;
    if (f->head != std::max(int32_t(code.w1), 0) || f->tail != end) return -1;
    return int32_t(f->count);
}

QuietReader::QuietReader(const Cell& code, int32_t end)
    : form_(find_form(code.w2, std::max(int32_t(code.w1), 0), end)) {
    hold_form(form_);
}

QuietReader::~QuietReader() { let_go_form(form_); }

namespace {

// eval_one's run of expression e of the form f, which a reader holds.
ZUV_IN_LINE int32_t run_held_expr(Form* f, const Expr& e, const Cell* code, int32_t position, int32_t end) {
    Cell held = *code;
    Hold hold(held);
    stack::mark_eval_native(&words::tag_body);
    verify(f);
    check_depth();
    Run r{f, &held, end};
    if (runtime::interrupt_pending) [[unlikely]] {
        runtime::poll_interrupt();
        if (stack::pending()) return position;
    }
    int32_t next = run_expr(r, e, false);
    if (stack::pending()) return next;
    stack::unwind_last_return();
    return next;
}

}  // namespace

// The reader's form was found for its block and end and is held: it stays
// bound to them, or goes dead when the block changes.
int32_t QuietReader::take(const Cell* code, int32_t* position, int32_t end, Node into, Cell* value, bool* read,
                          bool* ran) const {
    Form* f = form_;
    int32_t at = *position;
    if (!f || f->dead || f->waiting || uint32_t(at - f->head) >= uint32_t(f->tail - f->head)) [[unlikely]]
        return -1;
    const Expr* e = f->at[size_t(at - f->head)];
    if (!e) [[unlikely]]
        return -1;
    if (e->quiet && roomy_ < 0)
        roomy_ = stack::room_q(1 + f->quiet_frames, 2 + 2 * f->quiet_frames) && stack_room_q() ? 1 : 0;
    if (!e->quiet || roomy_ == 0 || !quiet_value(*e, value, 1, true)) {
        *ran = true;
        *position = run_held_expr(f, *e, code, at, end);
        return 0;
    }
    *position = e->next;
    SeriesBuffer* t = into ? memory::buffer_of(into) : nullptr;
    int32_t room = t ? (t->size - t->tail) >> 4 : 0;
    if (room == 0) {
        *read = true;
        return 0;
    }
    memory::changing(t);
    Cell* cells = reinterpret_cast<Cell*>(memory::tail_of(t));
    cells[0] = *value;
    cell::clear_new_line_flag(cells);
    int32_t k = 1;
    for (at = e->next; k < room && at < f->tail;) {
        e = f->at[size_t(at - f->head)];
        if (!e || !e->quiet || !quiet_value(*e, cells + k, 1, true)) break;
        cell::clear_new_line_flag(cells + k);
        k++;
        at = e->next;
    }
    t->tail += k * int32_t(sizeof(Cell));
    *position = at;
    return k;
}

int32_t QuietReader::pure_values(Cell* out, int32_t max) const {
    const Form* f = form_;
    if (!f || f->dead || f->walk_from >= 0 || f->count > size_t(max)) return -1;
    if (!stack::room_q(1 + f->quiet_frames, 2 + 2 * f->quiet_frames) || !stack_room_q()) return -1;
    int32_t n = 0;
    for (const Expr* e : f->top) {
        if (!e->pure || !pure_value(*e, out + n) || operator_now_after_q(*e)) return -1;
        n++;
    }
    return n;
}

int32_t run_one_value(const Cell& code, int32_t position, int32_t end) {
    // A quiet expression is read in line: its frame, its hold and its
    // position are for no one to see.
    Cell v;
    int32_t next;
    if (quiet_value_at(code, position, end, &v, &next)) {
        stack::set_last(&v);
        stack::push(&v);  // where the frame's unwinding leaves the top
        return next;
    }
    return eval_one(&code, position, end, false);
}

}  // namespace zuv::interpreter::compiled
