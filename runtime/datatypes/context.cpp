#include "runtime/datatypes/context.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "evaluator/stack.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/fire.hpp"
#include "runtime/gc_root.hpp"
#include "runtime/hash.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace zuv::_context {

Node global = 0;
OnChange on_change = nullptr;
Rebound rebound_hook = nullptr;
SpecBinding spec_binding{nullptr, nullptr};
Copied copied_hook = nullptr;

namespace {

Node word_table(Node ctx) { return cell_of(ctx)->w1; }

uint32_t shapes_made = 0;

bool keeps_values_series(const Cell* c) { return !on_stack_q(c) && c->w2 != 0; }

// The context cell's series: the context! cell, the own value (unset!) and
// the marks cell, a copy of marks (or none set).
constexpr int32_t CONTEXT_CELLS = 3;
// The marks cell of ctx, or null for a function's context made by
// renew_for (two cells, never marked).
const Cell* marks_if_any(Node ctx) {
    return memory::length_of(memory::buffer_of(ctx)) > 2 ? marks_of(ctx) : nullptr;
}
Node alloc_context_cells(const Cell* marks) {
    Cell copied = marks ? *marks : Cell{TYPE_PAIR, 0, 0, 0};
    auto made = [](const Cell& marks_cell) {
        Node ctx = memory::alloc_cells(CONTEXT_CELLS);
        SeriesBuffer* s = memory::buffer_of(ctx);
        Cell* c = memory::internal_cells(s);
        cell::begin(c);
        cell::begin(c + 1);
        c[2] = marks_cell;
        s->tail = s->head + CONTEXT_CELLS * int32_t(sizeof(Cell));
        return ctx;
    };
    if (type_of(&copied) != TYPE_BINARY) return made(copied);
    copied.w2 = memory::copy_series_buffer(copied.w2);
    collector::Root keep(copied);  // the bitmap, until the marks cell holds it
    return made(copied);
}

// Gives an object context that has grown past INLINE_MARKS words (or past
// its bitmap) a bitmap of marks for count words, the marks set so far kept.
void widen_marks(Node ctx, int32_t count) {
    const Cell* marks = marks_of(ctx);
    bool bitmap = type_of(marks) == TYPE_BINARY;
    int32_t room = bitmap ? memory::buffer_of(marks->w2)->size * 8 : INLINE_MARKS;
    if (count <= room) return;
    int32_t bytes = (count * 2 + 31) / 32 * 4;
    Node bits = memory::alloc_filled_bytes(bytes, 0);  // may collect: the context is found again below
    uint8_t* to = memory::head_of(memory::buffer_of(bits));
    marks = marks_of(ctx);
    if (bitmap) {
        SeriesBuffer* from = memory::buffer_of(marks->w2);
        std::memcpy(to, memory::head_of(from), size_t(from->size));
    } else {
        uint32_t words[3] = {marks->w1, marks->w2, marks->w3};
        std::memcpy(to, words, sizeof words);
    }
    *marks_of(ctx) = Cell{TYPE_BINARY, 0, bits, 0};
}

// Appends one unset! value for a word just added.
void append_unset_value(Node ctx) {
    const Cell* c = cell_of(ctx);
    if (keeps_values_series(c)) cell::alloc_tail_cell(c->w2);
}

bool nested_block_q(uint32_t type) {
    switch (type) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
    case TYPE_HASH: return true;
    default: return false;
    }
}

// Cells from the head index to the tail of a block-like series, as (node, first, end) positions.
struct Span {
    Node node;
    int32_t first;
    int32_t end;
};
Span span_of(const Cell* block) {
    Node node = block->w2;
    int32_t end = node ? memory::length_of(memory::buffer_of(node)) : 0;
    int32_t first = int32_t(block->w1);
    if (first < 0) first = 0;
    if (first > end) first = end;
    return Span{node, first, end};
}
const Cell* cell_in(Node node, int32_t i) { return memory::cells_head(memory::buffer_of(node)) + i; }

// Gives the word at cell i of the series the binding (ctx, index), when it
// has another: a block already bound so is left as it is, and so is its
// compiled code. The new binding is first offered to the compiled forms of
// the series (rebound_hook), which may take it without being dropped.
// The cells of b, about to take new bindings: compiled code made from them
// goes unless the rebound hook kept it (kept). The places a binding found
// in them stay true, as a binding moves no word and changes no word's
// spelling or type: a block bound to one object after another (a method's
// body in the spec of each object a function makes) keeps its places.
Cell* cells_to_rebind(SeriesBuffer* b, bool kept) {
    b->flags &= ~SERIES_AS_COPIED;  // kept or not, its words are no longer as copied
    if (kept) return memory::internal_cells(b);
    uint32_t places = b->flags & SERIES_PLACES_KEPT;
    Cell* w = memory::cells_for_write(b);
    b->flags |= places;
    return w;
}

void rebind_cell(Node node, int32_t i, Node ctx, int32_t index) {
    const Cell* c = cell_in(node, i);
    if (c->w1 == ctx && c->w3 == uint32_t(index)) return;
    SeriesBuffer* b = memory::buffer_of(node);
    WordPlace place{node, i, index};
    bool kept = (b->flags & SERIES_CODE) && rebound_hook && rebound_hook(&place, 1, ctx);
    Cell* w = cells_to_rebind(b, kept) + i;
    w->w1 = ctx;
    w->w3 = uint32_t(index);
}

// rebind_cell for count places of one series, their new bindings offered to
// its forms together.
void rebind_run(const WordPlace* places, int32_t count, Node ctx) {
    SeriesBuffer* b = memory::buffer_of(places->node);
    const Cell* cells = memory::cells_head(b);
    while (count > 0 && cells[places->i].w1 == ctx && cells[places->i].w3 == uint32_t(places->index)) {
        places++;
        count--;
    }
    if (count == 0) return;
    bool kept = (b->flags & SERIES_CODE) && rebound_hook && rebound_hook(places, count, ctx);
    Cell* w = cells_to_rebind(b, kept);
    for (int32_t k = 0; k < count; k++) {
        w[places[k].i].w1 = ctx;
        w[places[k].i].w3 = uint32_t(places[k].index);
    }
}

}  // namespace

Cell* value_slot_on_stack(Node ctx, int32_t index) {
    Cell* c = cell_of(ctx);
    // Words are only ever added to a context: the count seen here stays a
    // lower bound, kept in the cell so that the next read skips the table.
    int32_t count = word_count(ctx);
    c->w3 = uint32_t(count);
    if (index >= count) return nullptr;
    return stack::values_of(c->w2) + index;
}

uint32_t new_shape() {
    if (shapes_made == ~SHAPE_BIT) return 0;  // run out: no shape, never matched
    return SHAPE_BIT | ++shapes_made;
}

namespace {

// The word lists of shapes seen lately, by a hash of the list.
struct SeenShape {
    std::vector<int32_t> symbols;
    uint32_t shape = 0;
};
constexpr int32_t SHARED_WORDS = 32;  // longer lists are not worth comparing
SeenShape seen_shapes[64];

}  // namespace

void share_shape(Node ctx) {
    Cell* c = cell_of(ctx);
    if (on_stack_q(c) || !shape_of(c)) return;
    SeriesBuffer* words = get_words_buffer(ctx);
    int32_t n = memory::length_of(words);
    if (n == 0 || n > SHARED_WORDS) return;
    const Cell* entry = memory::internal_cells(words);
    uint32_t hash = uint32_t(n);
    for (int32_t i = 0; i < n; i++) hash = (hash ^ entry[i].w2) * 0x01000193u;
    SeenShape& seen = seen_shapes[(hash ^ hash >> 16) & 63];
    bool same = seen.symbols.size() == size_t(n);
    for (int32_t i = 0; same && i < n; i++) same = seen.symbols[size_t(i)] == int32_t(entry[i].w2);
    if (same) {
        c->w3 = seen.shape;
        return;
    }
    seen.symbols.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) seen.symbols[size_t(i)] = int32_t(entry[i].w2);
    seen.shape = c->w3;
}

Node create(int32_t count, bool on_stack, bool self, Node proto, int32_t kind) {
    int32_t n = count > 0 ? count : 1;
    Node table = proto ? hash::copy_symbol_table(word_table(proto)) : hash::make_table(n, nullptr, hash::KIND_SYMBOL, 0);
    collector::Root keep_table(table, collector::hash_table);  // nothing else holds it until the context cell does
    int32_t words = memory::length_of(memory::buffer_of(hash::table_of(table)->block));
    Node values = 0;
    if (!on_stack) {
        // One value per word: a copied word table brings its words with unset! values.
        values = memory::alloc_unset_cells(words > n ? words : n);
        SeriesBuffer* b = memory::buffer_of(values);
        b->tail = b->head + words * int32_t(sizeof(Cell));
    }
    collector::Root keep_values(values);
    Node ctx = alloc_context_cells(proto ? marks_if_any(proto) : nullptr);
    Cell* c = cell_of(ctx);
    c->w1 = table;
    c->w2 = values;
    c->w3 = 0;  // on the stack: a lower bound of the word count (value_slot)
    if (!on_stack) {
        uint32_t shape = proto ? shape_of(cell_of(proto)) : 0;
        c->w3 = shape ? shape : new_shape();
    }
    c->header = TYPE_CONTEXT | (uint32_t(kind) << CONTEXT_KIND_SHIFT & CONTEXT_KIND_MASK) |
                (on_stack ? CONTEXT_ON_STACK : 0) | (self ? CONTEXT_SELF : 0);
    if (proto) {
        // The copied entries belong to the new context.
        Cell* entry = memory::internal_cells(get_words_buffer(ctx));
        for (int32_t i = 0; i < words; i++) entry[i].w1 = ctx;
    }
    return ctx;
}

Node create_copy(Node proto, int32_t kind) {
    // Two buffers are made, the context cell and a plain copy of the
    // values: the word table is proto's until one of them writes it.
    Node table = word_table(proto);
    if (!hash::shared_table_q(table)) hash::share_symbol_table(table);
    Node values = memory::copy_series_buffer(cell_of(proto)->w2);
    collector::Root keep_values(values);
    Node ctx = alloc_context_cells(marks_if_any(proto));
    Cell* c = cell_of(ctx);
    const Cell* from = cell_of(proto);
    uint32_t shape = shape_of(from);
    c->header = TYPE_CONTEXT | (uint32_t(kind) << CONTEXT_KIND_SHIFT & CONTEXT_KIND_MASK) | (from->header & CONTEXT_SELF);
    c->w1 = from->w1;
    c->w2 = values;
    c->w3 = shape ? shape : new_shape();
    return ctx;
}

void own_words_copy(Node ctx) {
    Node table = hash::copy_symbol_table(word_table(ctx));
    Cell* c = cell_of(ctx);
    c->w1 = table;
    Cell* entry = memory::internal_cells(get_words_buffer(ctx));
    for (int32_t i = 0, n = word_count(ctx); i < n; i++) entry[i].w1 = ctx;
}

void clear_changed(Node ctx) {
    Cell* marks = marks_of(ctx);
    if (type_of(marks) == TYPE_BINARY) {
        SeriesBuffer* bits = memory::buffer_of(marks->w2);
        std::memset(memory::head_of(bits), 0, size_t(bits->size));
    } else {
        marks->w1 = marks->w2 = marks->w3 = 0;
    }
}

// Contexts of at most this many words are searched entry by entry: cheaper
// than hashing for the small contexts of functions and most objects.
constexpr int32_t SCANNED_WORDS = 8;

int32_t find_word(Node ctx, int32_t symbol, bool by_canonical) {
    // The global context may hold one word in two spellings, where the
    // table's probe order decides which one a canonical look-up finds.
    const Cell* c = cell_of(ctx);
    if (kind_of(c) != KIND_GLOBAL) {
        SeriesBuffer* words = memory::buffer_of(hash::table_of(c->w1)->block);
        int32_t n = memory::length_of(words);
        if (n <= SCANNED_WORDS) {
            const Cell* entry = memory::internal_cells(words);
            if (!by_canonical) {
                for (int32_t i = 0; i < n; i++)
                    if (int32_t(entry[i].w2) == symbol) return int32_t(entry[i].w3);
                return -1;
            }
            // symbol::resolve, with the symbol cells found once; the same
            // spelling, the common case, needs no look at them.
            const Cell* symbols = symbol::cell_at(1);
            auto canonical_of = [symbols](int32_t id) {
                int32_t alias = int32_t(symbols[id - 1].w1);
                return alias > 0 ? alias : id;
            };
            int32_t wanted = canonical_of(symbol);
            for (int32_t i = 0; i < n; i++) {
                int32_t s = int32_t(entry[i].w2);
                if (s == symbol || canonical_of(s) == wanted) return int32_t(entry[i].w3);
            }
            return -1;
        }
    }
    return hash::find_or_add_word(word_table(ctx), symbol, by_canonical, 0, nullptr);
}

int32_t add_symbol(Node ctx, int32_t symbol, bool by_canonical, int32_t* out_index) {
    own_words(ctx);
    int32_t found = hash::find_or_add_word(word_table(ctx), symbol, by_canonical, ctx, out_index);
    if (found < 0) {
        Cell* c = cell_of(ctx);  // adding may have moved it
        if (!on_stack_q(c)) c->w3 = new_shape();
        if (kind_of(c) == KIND_OBJECT && *out_index >= INLINE_MARKS) widen_marks(ctx, *out_index + 1);
    }
    return found;
}

int32_t add_word(Node ctx, const Cell* word) {
    int32_t index;
    if (add_symbol(ctx, int32_t(word->w2), true, &index) >= 0) return index;
    append_unset_value(ctx);
    return index;
}

void put_value(Node ctx, const Cell* word, const Cell* value) {
    Cell v = *value;  // the value may lie in a series that adding the word moves
    int32_t index = add_word(ctx, word);
    if (const Cell* slot = value_slot(ctx, index)) store(slot, v);
}

void add_if_absent(Node ctx, const Cell* word, const Cell* value) {
    if (find_word(ctx, int32_t(word->w2), true) >= 0) return;
    put_value(ctx, word, value);
}

const Cell* find_value_cell(int32_t symbol, Node ctx) {
    if (on_stack_q(cell_of(ctx))) ctx = global;
    return value_slot(ctx, find_word(ctx, symbol, true));
}

void set_global_value(int32_t symbol, const Cell* value) {
    Cell v = *value;
    int32_t index = find_word(global, symbol, false);
    if (index < 0) index = int32_t(word::make_global(symbol).w3);
    if (const Cell* slot = value_slot(global, index)) store(slot, v);
}

const Cell* global_value_cell(int32_t symbol) { return value_slot(global, find_word(global, symbol, true)); }

int32_t set_in(Cell* word, const Cell* value, Node ctx, bool events) {
    Cell v = *value;  // the value and the word may lie in a series that adding the word moves
    Cell w = *word;
    int32_t index = int32_t(w.w3);
    if (index == -1) {
        int32_t symbol = int32_t(w.w2);
        index = find_word(ctx, symbol, false);
        // A spelling added under another case is the same word (add_word finds it by canonical id).
        if (index < 0) index = find_word(ctx, symbol, true);
        if (index < 0) {
            // Contexts on the stack get no new value slots: a missing word there is not defined.
            if (on_stack_q(cell_of(ctx))) fire(ErrorCategory::script, "not-defined", &w);
            // The new word's index is the next one; the word is updated before
            // adding, since adding may move the series it lies in.
            index = word_count(ctx);
            word->w3 = uint32_t(index);
            add_word(ctx, &w);
        } else {
            word->w3 = uint32_t(index);
        }
        w.w3 = uint32_t(index);
    }
    const Cell* slot = value_slot(ctx, index);
    if (!slot) fire(ErrorCategory::script, "not-defined", &w);

    if (kind_of(cell_of(ctx)) == KIND_OBJECT) {
        mark_changed(ctx, index);
        const Cell* object = own_value(ctx);
        if (events && on_change && type_of(object) == TYPE_OBJECT && object->w3 != 0) {
            // The old value stays reachable on the data stack while the handler runs.
            Cell* saved_top = stack::top;
            Cell* old = stack::push(slot);
            Cell owner = *object;
            store(value_slot(ctx, index), v);  // pushing may have grown the stack, where a call's values lie
            on_change(&owner, &w, old, &v);
            stack::top = saved_top;
            return index;
        }
    }
    store(slot, v);
    return index;
}

int32_t bind_word(Node ctx, Cell* word) {
    int32_t index = find_word(ctx, int32_t(word->w2), true);
    if (index >= 0) {
        word->w1 = ctx;
        word->w3 = uint32_t(index);
    }
    return index;
}

namespace {

uint64_t symbol_bit(int32_t symbol) { return uint64_t(1) << (uint32_t(symbol::resolve(symbol)) & 63); }

// The index of the word's symbol in the object or function context ctx: the
// index the word holds when the entry there has its symbol (a block bound
// before to another context with the same word layout, as each object made
// from one prototype or one spec has), else looked up.
int32_t index_in(Node ctx, const Cell& word) {
    if (kind_of(cell_of(ctx)) == KIND_GLOBAL) return find_word(ctx, int32_t(word.w2), true);
    return find_word_hinted(ctx, word, int32_t(word.w3));
}

// A 64-bit filter of the canonical ids of a context's words: a word whose bit
// is clear is not in the context and needs no look-up. A context of more
// words than FILTERED_WORDS (the global one, large objects) would set most
// bits and cost a pass over its words at each binding: every bit is set.
constexpr int32_t FILTERED_WORDS = 24;
uint64_t word_filter(Node ctx) {
    const Cell* c = cell_of(ctx);
    if (kind_of(c) == KIND_GLOBAL) return ~uint64_t(0);
    // The filter of the shape last asked for: the objects made from one
    // prototype bind their specs and methods one after another. A function's
    // context never gains a word, and the copies of a method made for those
    // objects share its word table: its filter is kept by that table's node,
    // trusted while no collection has run (one may free the node and give it
    // to another table).
    static uint32_t last_shape = 0;
    static uint64_t last_filter = 0;
    static Node last_table = 0;
    static int32_t last_table_words = -1;
    static uint32_t last_table_cycles = 0;
    static uint64_t last_table_filter = 0;
    uint32_t shape = shape_of(c);
    if (shape && shape == last_shape) return last_filter;
    bool fixed_words = kind_of(c) == KIND_FUNCTION && on_stack_q(c);
    if (fixed_words && c->w1 == last_table && last_table_cycles == collector::series_cycles &&
        word_count(ctx) == last_table_words)
        return last_table_filter;
    SeriesBuffer* words = get_words_buffer(ctx);
    int32_t n = memory::length_of(words);
    uint64_t filter = ~uint64_t(0);
    if (n <= FILTERED_WORDS) {
        filter = 0;
        const Cell* entry = memory::internal_cells(words);
        for (int32_t i = 0; i < n; i++) filter |= symbol_bit(int32_t(entry[i].w2));
    }
    if (shape) {
        last_shape = shape;
        last_filter = filter;
    } else if (fixed_words) {
        last_table = c->w1;
        last_table_words = n;
        last_table_cycles = collector::series_cycles;
        last_table_filter = filter;
    }
    return filter;
}

// Calls on_word(node, index, cell) for each bindable word of block and of
// the blocks, parens and paths nested in it (each series once), and
// on_series(node) for each series it walks.
template <class OnWord, class OnSeries>
void for_each_word(const Cell* block, const OnWord& on_word, const OnSeries& on_series) {
    Span span = span_of(block);
    if (!span.node || cycles::visited_q(span.node)) return;
    on_series(span.node);
    cycles::push(span.node);
    for (int32_t i = span.first; i < span.end; i++) {
        Cell c = *cell_in(span.node, i);
        uint32_t type = type_of(&c);
        if (bindable_word_q(type)) on_word(span.node, i, c);
        else if (nested_block_q(type)) for_each_word(&c, on_word, on_series);
    }
    cycles::pop();
}
template <class OnWord>
void for_each_word(const Cell* block, const OnWord& on_word) {
    for_each_word(block, on_word, [](Node) {});
}

// The words of an object or function context, found once for a walk that
// allocates nothing: a word whose index names an entry of its own symbol
// (a block bound before to a context of the same words, as each object made
// from one prototype and spec has) needs no look-up.
struct Entries {
    const Cell* entry = nullptr;
    int32_t count = 0;
    explicit Entries(Node ctx) {
        if (kind_of(cell_of(ctx)) == KIND_GLOBAL) return;
        SeriesBuffer* words = get_words_buffer(ctx);
        entry = memory::internal_cells(words);
        count = memory::length_of(words);
    }
    int32_t index_of(Node ctx, const Cell& word) const {
        uint32_t hint = word.w3;
        if (hint < uint32_t(count) && entry[hint].w2 == word.w2) return int32_t(hint);
        return index_in(ctx, word);
    }
};

// The places of a block's words that its last binding to a context of some
// shape found: the words it bound, with their indexes, and the series it
// walked. The words a binding takes depend only on their spellings and types
// and on the context's words, which a shape fixes: a block bound again to a
// context of the same shape, none of its series changed since (each keeps
// SERIES_PLACES_KEPT until its first change) and no collection run since
// (nodes are freed, renumbered and taken again only there), takes its
// words' new binding at those places without a walk, as the objects made
// from one prototype bind their spec one after another.
struct BoundPlaces {
    Node node = 0;
    int32_t first = 0, end = 0;
    uint32_t shape = 0;
    bool self = false;
    // Bound as an object's spec (bind_spec): every set-word at its top
    // level is a word of the contexts of that shape.
    bool spec_words = false;
    uint32_t cycles = 0;
    std::vector<Node> series;
    std::vector<WordPlace> places;  // those of one series one after another
};
constexpr int32_t KEPT_BINDINGS = 16;
BoundPlaces kept_bindings[KEPT_BINDINGS];

BoundPlaces& kept_binding(Node node) { return kept_bindings[(node * 0x9E3779B1u) >> 28]; }

void rebind_places(const BoundPlaces& kept, Node ctx) {
    const WordPlace* p = kept.places.data();
    const WordPlace* end = p + kept.places.size();
    while (p < end) {
        const WordPlace* run_end = p + 1;
        while (run_end < end && run_end->node == p->node) run_end++;
        rebind_run(p, int32_t(run_end - p), ctx);
        p = run_end;
    }
}

bool still_kept_q(const BoundPlaces& kept, const Span& span, uint32_t shape, bool self) {
    if (kept.node != span.node || kept.first != span.first || kept.end != span.end || kept.shape != shape ||
        kept.self != self || kept.cycles != collector::series_cycles)
        return false;
    for (Node n : kept.series)
        if (!(memory::buffer_of(n)->flags & SERIES_PLACES_KEPT)) return false;
    return true;
}

// A series' flag vouches for one entry at a time: the one that set it, the
// series unchanged since. A series of kept that lacks the flag (changed, or
// never kept) is about to get it back for kept, and any other entry that
// walked it may be stale: that entry goes.
[[gnu::noinline]] void forget_others(const BoundPlaces& kept) {
    static std::vector<Node> regained;
    regained.clear();
    for (Node n : kept.series)
        if (!(memory::buffer_of(n)->flags & SERIES_PLACES_KEPT)) regained.push_back(n);
    if (regained.empty()) return;
    constexpr size_t LOOKED_FOR = 8;  // more (a large block bound the first time): every other entry goes
    for (BoundPlaces& other : kept_bindings) {
        if (&other == &kept || !other.node) continue;
        if (regained.size() > LOOKED_FOR) {
            other.node = 0;
            continue;
        }
        for (Node n : other.series) {
            if (std::find(regained.begin(), regained.end(), n) == regained.end()) continue;
            other.node = 0;
            break;
        }
    }
}

void bind_nested(const Cell* block, Node ctx, bool self, bool keep = true) {
    // Outside other walks (the cycle stack empty: no series is passed over
    // for being walked already) the places of a context with a shape are kept.
    Span span = span_of(block);
    if (span.first >= span.end) return;  // no cells: nothing to bind
    uint32_t shape = shape_of(cell_of(ctx));
    BoundPlaces* kept = keep && shape && span.node && cycles::depth() == 0 ? &kept_binding(span.node) : nullptr;
    if (kept && still_kept_q(*kept, span, shape, self)) {
        rebind_places(*kept, ctx);
        return;
    }
    if (kept) {
        kept->node = 0;
        kept->spec_words = false;
        kept->series.clear();
        kept->places.clear();
    }
    uint64_t filter = word_filter(ctx);
    Entries entries(ctx);
    auto bind = [&](Node node, int32_t i, int32_t index) {
        if (kept) kept->places.push_back(WordPlace{node, i, index});
        rebind_cell(node, i, ctx, index);
    };
    for_each_word(
        block,
        [&](Node node, int32_t i, const Cell& c) {
            if (self && type_of(&c) == TYPE_WORD && int32_t(c.w2) == sym::self) {
                bind(node, i, -1);
            } else if (filter & symbol_bit(int32_t(c.w2))) {
                int32_t index = entries.index_of(ctx, c);
                if (index >= 0) bind(node, i, index);
            }
        },
        [&](Node node) {
            if (kept) kept->series.push_back(node);
        });
    if (!kept) return;
    forget_others(*kept);
    for (Node n : kept->series) memory::buffer_of(n)->flags |= SERIES_PLACES_KEPT;
    kept->node = span.node;
    kept->first = span.first;
    kept->end = span.end;
    kept->shape = shape;
    kept->self = self;
    kept->cycles = collector::series_cycles;
}

// The words and lit-words of block spelled as one of named take its binding.
void bind_named_nested(const Cell* block, const Cell* named, int32_t count) {
    for_each_word(block, [&](Node node, int32_t i, const Cell& c) {
        uint32_t type = type_of(&c);
        if (type != TYPE_WORD && type != TYPE_LIT_WORD) return;
        int32_t symbol = symbol::resolve(int32_t(c.w2));
        for (int32_t k = 0; k < count; k++) {
            if (symbol::resolve(int32_t(named[k].w2)) != symbol) continue;
            rebind_cell(node, i, named[k].w1, int32_t(named[k].w3));
            break;
        }
    });
}

}  // namespace

Cell* bind_block(Cell* block, Node ctx, bool self) {
    bind_nested(block, ctx, self);
    return block;
}

Cell* bind_copy(Cell* block, Node ctx) {
    bind_nested(block, ctx, true, false);
    return block;
}

bool bind_spec(Cell* spec, Node ctx) {
    Node node = spec->w2;
    if (!node) return false;
    const SeriesBuffer* b = memory::buffer_of(node);
    int32_t end = memory::length_of(b);
    int32_t first = std::clamp(int32_t(spec->w1), 0, end);
    if (first >= end) return false;  // an empty spec (make proto []): no word to add or bind
    // The spec's form binds it where it noted this binding (its words and
    // those of the paths it decoded, a context of this shape: no word to add).
    if (spec_binding.again && (b->flags & SERIES_CODE)) {
        uint32_t shape = shape_of(cell_of(ctx));
        if (shape && cycles::depth() == 0 && spec_binding.again(node, first, end, ctx, shape)) return true;
    }
    Span span{node, first, end};
    // The places kept for the spec, where it was last bound as a spec to a
    // context of this shape: the set-words are all there already.
    auto kept_spec = [&span, ctx]() -> BoundPlaces* {
        uint32_t shape = shape_of(cell_of(ctx));
        if (!shape || !span.node || cycles::depth() != 0) return nullptr;
        BoundPlaces& kept = kept_binding(span.node);
        return still_kept_q(kept, span, shape, true) ? &kept : nullptr;
    };
    // The spec's form notes the places for the next binding, where it can
    // answer for the series the walk met (spec_binding).
    auto tell = [&span](const BoundPlaces& kept) {
        if (spec_binding.bound && !kept.places.empty())
            spec_binding.bound(span.node, span.first, span.end, kept.places.data(), int32_t(kept.places.size()),
                               kept.series.data(), int32_t(kept.series.size()), kept.shape);
    };
    if (BoundPlaces* kept = kept_spec(); kept && kept->spec_words) {
        rebind_places(*kept, ctx);
        tell(*kept);
        return true;
    }
    if (add_set_words(ctx, spec)) share_shape(ctx);
    bind_nested(spec, ctx, true);
    if (BoundPlaces* kept = kept_spec()) {
        kept->spec_words = true;
        tell(*kept);
    }
    return true;
}

Cell* bind_named(Cell* block, const Cell* named, int32_t count) {
    bind_named_nested(block, named, count);
    return block;
}

namespace {

// What copy_rebound needs: the two pairs of contexts and the word filter of
// each new one.
struct Rebinding {
    Node ctx, ctx_was, inner, inner_was;
    uint64_t ctx_filter, inner_filter;
};

// The binding bind_block(.., ctx, true) then bind_block(.., inner, false)
// give the word: inner's word first, then self, then ctx's word; false where
// the word keeps its own. The filters only spare look-ups: a word they pass
// is still looked up.
[[gnu::always_inline]] inline bool new_binding(const Rebinding& r, const Cell& c, Node* ctx, int32_t* index) {
    int32_t symbol = int32_t(c.w2);
    if (r.inner_was && c.w1 == r.inner_was && int32_t(c.w3) >= 0) {
        *ctx = r.inner;
        *index = int32_t(c.w3);
        return true;
    }
    uint64_t bit = symbol_bit(symbol);
    if (r.inner_filter & bit) {
        int32_t found = find_word(r.inner, symbol, true);
        if (found >= 0) {
            *ctx = r.inner;
            *index = found;
            return true;
        }
    }
    if (type_of(&c) == TYPE_WORD && symbol == sym::self) {
        *ctx = r.ctx;
        *index = -1;
        return true;
    }
    if (!(r.ctx_filter & bit)) return false;
    int32_t found = r.ctx_was && c.w1 == r.ctx_was && int32_t(c.w3) >= 0 ? int32_t(c.w3) : find_word(r.ctx, symbol, true);
    if (found < 0) return false;
    *ctx = r.ctx;
    *index = found;
    return true;
}

void rebind_word(const Rebinding& r, Node node, int32_t i, const Cell& c) {
    Node ctx;
    int32_t index;
    if (new_binding(r, c, &ctx, &index)) rebind_cell(node, i, ctx, index);
}

void rebind_nested(const Rebinding& r, const Cell* block) {
    for_each_word(block, [&r](Node node, int32_t i, const Cell& c) { rebind_word(r, node, i, c); });
}

// A fresh node holding the cells of the block-like value from its head (an
// empty one with copy_part's room). No compiled code was made from it.
Node fresh_copy(const Cell& value) {
    int32_t total = memory::length_of(memory::buffer_of(value.w2));
    int32_t head = std::clamp(int32_t(value.w1), 0, total);
    return cell::copy_part(value.w2, head, total - head);
}

// The rebinding one copy of a body made, kept so that the next copy of the
// same cells for contexts of the same words takes it without a walk, as the
// methods of the objects made from one prototype are copied one after
// another. What a walk gives each word depends only on the cells copied
// (their types, spellings and bindings, and the nested series they name),
// on the old contexts' nodes and on the new contexts' words: the plan
// holds a copy of every series' cells it walked, the old nodes, the shape
// of the new object context (which fixes its words) and the words of the
// new inner context, and is taken only when all of these are as they
// were. Nothing else is trusted, so a body changed, rebound in place or
// freed with its node taken again, or a collection that renumbered its
// nodes, only makes the plan's check fail.
enum StepKind : uint8_t { STEP_CTX, STEP_INNER, STEP_NESTED, STEP_END };
struct CopyStep {
    int32_t i;      // the cell's index in its copy
    int32_t index;  // a word's new index (-1: self)
    StepKind kind;  // a word bound to the object or inner context; a nested copy (its steps follow, then an END)
};
struct WalkedSeries {
    Node node;
    int32_t head, total;
    std::vector<Cell> cells;  // from head to the tail, as they were
    // The cells each copy starts from: these with what every copy takes
    // alike written already (the new index of each word bound anew, the
    // head of each nested copy), so that a replay writes only the new nodes.
    std::vector<Cell> made;
};
struct CopyPlan {
    Node source = 0;  // 0: no plan
    uint32_t stamp = 0;  // of its first series; the others' follow in the order walked
    uint32_t first = 0;
    Node ctx_was = 0, inner_was = 0;
    uint32_t shape = 0;
    std::vector<uint32_t> inner_words;
    std::vector<WalkedSeries> series;
    std::vector<CopyStep> steps;
};
constexpr int32_t KEPT_PLANS = 16;
CopyPlan copy_plans[KEPT_PLANS];
uint32_t next_stamp = 1;  // the stamps given so far are below it

CopyPlan& copy_plan(Node source) { return copy_plans[(source * 0x9E3779B1u) >> 28]; }

bool same_words_q(const CopyPlan& p, Node inner) {
    SeriesBuffer* words = get_words_buffer(inner);
    size_t n = size_t(memory::length_of(words));
    if (n != p.inner_words.size()) return false;
    const Cell* entry = memory::internal_cells(words);
    for (size_t k = 0; k < n; k++)
        if (entry[k].w2 != p.inner_words[k]) return false;
    return true;
}

// Whether the plan gives the copy of block for these contexts what a walk
// would. The series are checked in the order walked: each one's node is
// read from cells already found equal, so it names a series in use.
bool plan_fits(const CopyPlan& p, const Cell& block, Node ctx, Node ctx_was, Node inner, Node inner_was) {
    if (p.source != block.w2 || p.first != block.w1 || p.ctx_was != ctx_was || p.inner_was != inner_was) return false;
    uint32_t shape = shape_of(cell_of(ctx));
    if (!shape || shape != p.shape || !same_words_q(p, inner)) return false;
    for (const WalkedSeries& s : p.series) {
        const SeriesBuffer* b = memory::buffer_of(s.node);
        if (memory::length_of(b) != s.total ||
            (!s.cells.empty() &&  // an empty series' cells may be no buffer at all
             std::memcmp(memory::cells_head(b) + s.head, s.cells.data(), s.cells.size() * sizeof(Cell)) != 0))
            return false;
    }
    return true;
}

// Notes the series about to be walked (its copy's cells are still its own).
void record_series(CopyPlan& p, Node source, const Cell& value, Node copy) {
    int32_t total = memory::length_of(memory::buffer_of(source));
    int32_t head = std::clamp(int32_t(value.w1), 0, total);
    const Cell* cells = memory::cells_head(memory::buffer_of(copy));
    p.series.push_back(WalkedSeries{source, head, total, std::vector<Cell>(cells, cells + (total - head)), {}});
}

// Writes each series' made cells from its cells and the plan's steps, walked
// as replay walks them (the series in the order they were walked).
void write_made(CopyPlan& p) {
    for (WalkedSeries& s : p.series) s.made = s.cells;
    std::vector<size_t> open{0};  // the series whose steps these are, and those it is nested in
    size_t walked = 0;
    for (const CopyStep& step : p.steps) {
        if (step.kind == STEP_END) {
            open.pop_back();
            continue;
        }
        Cell& c = p.series[open.back()].made[size_t(step.i)];
        if (step.kind == STEP_NESTED) {
            c.w1 = 0;
            open.push_back(++walked);
        } else {
            c.w3 = uint32_t(step.index);
        }
    }
}

// Binds the words of node, a fresh copy, as copy_rebound binds them, and
// replaces its block-like values by bound copies of their own, each placed
// in its cell at once so that it is reachable before the next allocation.
// The cycle stack holds the source nodes being copied. True when a hash! was
// met: its cells are shared with the original, bound by a walk of their own.
// With plan, what it does is written there.
bool copy_and_rebind_cells(const Rebinding& r, Node node, CopyPlan* plan) {
    bool hash_met = false;
    // No code was made from the copy: its words are bound in place, through
    // a pointer found again after each copy of a nested block (which may
    // move the buffer).
    Cell* cells = memory::cells_for_write(memory::buffer_of(node));
    for (int32_t i = 0, n = memory::length_of(memory::buffer_of(node)); i < n; i++) {
        Cell c = cells[i];
        uint32_t type = type_of(&c);
        if (bindable_word_q(type)) {
            Node ctx;
            int32_t index;
            if (new_binding(r, c, &ctx, &index)) {
                cells[i].w1 = ctx;
                cells[i].w3 = uint32_t(index);
                if (plan) plan->steps.push_back(CopyStep{i, index, ctx == r.inner ? STEP_INNER : STEP_CTX});
            }
        } else if (copied_code_q(type)) {
            cycles::refuse_cycle(c.w2);
            Node copy = fresh_copy(c);
            Cell* slot = memory::cells_for_write(memory::buffer_of(node)) + i;
            slot->w1 = 0;
            slot->w2 = copy;  // header kept: type and new-line marker
            if (plan) {
                plan->steps.push_back(CopyStep{i, 0, STEP_NESTED});
                record_series(*plan, c.w2, c, copy);
            }
            cycles::Entry entry(c.w2);
            hash_met |= copy_and_rebind_cells(r, copy, plan);
            if (copied_hook && (type == TYPE_BLOCK || type == TYPE_PAREN)) copied_hook(c.w2, copy, 0, true);
            cells = memory::internal_cells(memory::buffer_of(node));
        } else if (type == TYPE_HASH) {
            hash_met = true;
        }
    }
    if (plan) plan->steps.push_back(CopyStep{0, 0, STEP_END});
    return hash_met;
}

// A copy replayed and written whole: flagged as such (its first change
// clears the flag) and told of with its stamp.
void told_as_copied(Node source, Node copy, uint32_t stamp, uint32_t type) {
    memory::buffer_of(copy)->flags |= SERIES_AS_COPIED;
    copied_hook(source, copy, stamp, type == TYPE_BLOCK || type == TYPE_PAREN);
}

// A fresh node holding the made cells of a series the plan walked (the
// series holds the cells they come from: plan_fits found so), with the
// flags a copy of the series takes.
Node planned_copy(const WalkedSeries& s) {
    auto n = int32_t(s.made.size());
    Node copy = memory::alloc_cells(n > 0 ? n : 1);  // may collect: the plan's cells stay where they are
    SeriesBuffer* to = memory::buffer_of(copy);
    to->flags = (memory::buffer_of(s.node)->flags & ~SERIES_NOT_COPIED) | (to->flags & SERIES_BIG);
    if (n > 0) std::memcpy(to->data(), s.made.data(), size_t(n) * sizeof(Cell));
    to->tail = n * int32_t(sizeof(Cell));
    return copy;
}

// The steps of one copied series from step k on, applied to node, a fresh
// copy of the made cells the plan holds (each word bound anew takes its
// context there, each nested copy its node); answers the step after its END. The
// nested series are copied from the plan's cells, each in its cell at
// once, so that the collector keeps it while the copies below allocate.
// Each copy is told of with its stamp: the plan's, counted on by series as
// walked.
size_t replay(const CopyPlan& p, size_t k, Node node, Node ctx, Node inner, uint32_t& series) {
    Cell* cells = memory::internal_cells(memory::buffer_of(node));
    const Node bound_to[2] = {ctx, inner};  // by STEP_CTX, STEP_INNER
    for (const CopyStep* step = p.steps.data() + k;; step++) {
        if (step->kind <= STEP_INNER) {
            cells[step->i].w1 = bound_to[step->kind];
            continue;
        }
        k = size_t(step - p.steps.data()) + 1;
        if (step->kind == STEP_END) return k;
        int32_t i = step->i;
        Cell c = cells[i];
        uint32_t at = ++series;
        Node copy = planned_copy(p.series[at]);  // may move the buffer: the cells are found again
        cells = memory::internal_cells(memory::buffer_of(node));
        cells[i].w2 = copy;
        k = replay(p, k, copy, ctx, inner, series);
        cells = memory::internal_cells(memory::buffer_of(node));
        if (copied_hook) told_as_copied(c.w2, copy, p.stamp ? p.stamp + at : 0, type_of(&c));
        step = p.steps.data() + k - 1;
    }
}

}  // namespace

Cell* copy_rebound(const Cell* block, Cell* result, Node ctx, Node ctx_was, Node inner, Node inner_was) {
    Cell source = *block;
    // Plans are made and taken outside other walks only: a walk refuses a
    // series already on the cycle stack, and a plan knows no such refusal.
    CopyPlan* plan = ctx && inner && cycles::depth() == 0 ? &copy_plan(source.w2) : nullptr;
    if (plan && plan_fits(*plan, source, ctx, ctx_was, inner, inner_was)) {
        Node copy = planned_copy(plan->series[0]);
        cell::begin(result)->w2 = copy;
        cell::set_type(result, type_of(&source));
        uint32_t series = 0;
        replay(*plan, 0, copy, ctx, inner, series);
        if (copied_hook) told_as_copied(source.w2, copy, plan->stamp, type_of(&source));
        return result;
    }
    Node copy = fresh_copy(source);
    cell::begin(result)->w2 = copy;
    cell::set_type(result, type_of(&source));
    if (plan) {
        plan->source = 0;  // made again below, kept only once complete
        plan->series.clear();
        plan->steps.clear();
        record_series(*plan, source.w2, source, copy);
    }
    Rebinding r{ctx, ctx_was, inner, inner_was, word_filter(ctx), word_filter(inner)};
    bool hash_met;
    {
        cycles::AcyclicEntry entry(source.w2);
        hash_met = copy_and_rebind_cells(r, copy, plan);
    }
    if (copied_hook) copied_hook(source.w2, copy, 0, true);
    // A hash! is not copied: its words are bound in place, as a second
    // binding of the copy binds them (the words bound already stay so).
    if (hash_met) rebind_nested(r, result);
    if (plan && !hash_met && shape_of(cell_of(ctx))) {
        plan->source = source.w2;
        // A stamp is never given twice: once they run out, plans give none.
        auto count = uint32_t(plan->series.size());
        plan->stamp = next_stamp + count > next_stamp ? next_stamp : 0;
        if (plan->stamp) next_stamp += count;
        plan->first = source.w1;
        plan->ctx_was = ctx_was;
        plan->inner_was = inner_was;
        plan->shape = shape_of(cell_of(ctx));
        SeriesBuffer* words = get_words_buffer(inner);
        const Cell* entry = memory::internal_cells(words);
        plan->inner_words.clear();
        for (int32_t k = 0, n = memory::length_of(words); k < n; k++) plan->inner_words.push_back(entry[k].w2);
        write_made(*plan);
    }
    return result;
}

namespace {

// A function's context on the stack reading the word table given: the
// context cell alone is its own, its values word following its calls.
Node function_context_on(Node table, bool self) {
    Node fresh = memory::alloc_cells(2);
    SeriesBuffer* s = memory::buffer_of(fresh);
    s->tail = s->head + 2 * int32_t(sizeof(Cell));
    Cell* made = memory::internal_cells(s);
    made[0] = Cell{TYPE_CONTEXT | (uint32_t(KIND_FUNCTION) << CONTEXT_KIND_SHIFT) | CONTEXT_ON_STACK |
                       (self ? CONTEXT_SELF : 0),
                   table, 0, 0};
    cell::begin(made + 1);  // the own value: unset
    return fresh;
}

// The function context made last from a spec (its cells as they were then),
// good while no collection ran since: the functions made one after another
// from one spec (a method of each object a factory makes, a function made
// at each call of another) read one word table, as a function's context
// never gains words.
struct SpecContext {
    Node node = 0;
    int32_t first = 0;
    uint32_t cycles = 0;
    Node ctx = 0;
    std::vector<Cell> cells;
};
SpecContext spec_context;

Node kept_spec_context(const Span& span) {
    const SpecContext& kept = spec_context;
    if (kept.node != span.node || kept.first != span.first || kept.cycles != collector::series_cycles ||
        kept.cells.size() != size_t(span.end - span.first))
        return 0;
    bool same = std::memcmp(cell_in(span.node, span.first), kept.cells.data(), kept.cells.size() * sizeof(Cell)) == 0;
    return same ? kept.ctx : 0;
}

void keep_spec_context(const Span& span, Node ctx) {
    constexpr int32_t MOST_CELLS = 32;  // longer specs are not worth comparing
    if (span.end - span.first > MOST_CELLS) return;
    SpecContext& kept = spec_context;
    kept.node = span.node;
    kept.first = span.first;
    kept.cycles = collector::series_cycles;
    kept.ctx = ctx;
    const Cell* cells = cell_in(span.node, span.first);
    kept.cells.assign(cells, cells + (span.end - span.first));
}

}  // namespace

Node make_from_spec(const Cell* spec, bool on_stack, bool self, int32_t kind) {
    Span span = span_of(spec);
    bool function = on_stack && kind == KIND_FUNCTION;
    if (function && span.node) {
        if (Node kept = kept_spec_context(span)) {
            // Nothing may hold the kept context by now: its table is held
            // until the new context holds it.
            Node table = word_table(kept);
            collector::Root keep_table(table, collector::hash_table);
            return function_context_on(table, self);
        }
    }
    Node ctx = create(span.end - span.first, on_stack, self, 0, kind);
    collector::Root keep(ctx);
    for (int32_t i = span.first; i < span.end; i++) {
        const Cell* c = cell_in(span.node, i);
        switch (type_of(c)) {
        case TYPE_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: case TYPE_REFINEMENT: {
            int32_t index;
            if (add_symbol(ctx, int32_t(c->w2), true, &index) < 0) append_unset_value(ctx);
            break;
        }
        default: break;  // type blocks, strings, set-words
        }
    }
    if (function && span.node) keep_spec_context(span, ctx);
    return ctx;
}

bool add_set_words(Node ctx, Cell* block) {
    Node node = block->w2;
    int32_t end = node ? memory::length_of(memory::buffer_of(node)) : 0;
    if (int32_t(block->w1) > end) block->w1 = uint32_t(end);
    int32_t first = std::max(int32_t(block->w1), 0);
    if (first >= end) return false;
    int32_t before = word_count(ctx);
    bool added = false;
    Entries entries(ctx);
    const Cell* cells = memory::cells_head(memory::buffer_of(node));
    for (int32_t i = first; i < end; i++) {
        if (type_of(cells + i) != TYPE_SET_WORD) continue;
        Cell c = cells[i];
        // Most set-words of a spec given to a prototype name its fields: a
        // scan of a small context finds them more cheaply than the table.
        // A context that started empty holds only the spec's own words,
        // which the table's look-up in add_word finds again. (Adding a word
        // may collect and moves the entries: the cells and the entries are
        // found again after it.)
        if (before != 0 && entries.index_of(ctx, c) >= 0) continue;
        add_word(ctx, &c);
        added = true;
        entries = Entries(ctx);
        cells = memory::cells_head(memory::buffer_of(node));
    }
    return added && word_count(ctx) > before;
}

Node renew_for(Cell* value, int32_t kind) {
    Node old = value->w1;
    const Cell* c = cell_of(old);
    bool on_stack = on_stack_q(c);
    bool self = (c->header & CONTEXT_SELF) != 0;
    Node fresh;
    if (on_stack && kind_of(c) == KIND_FUNCTION && kind == KIND_FUNCTION) {
        // A function's context never gains words (set_in refuses new ones
        // on the stack) and its entries carry no per-context marks: the
        // copy reads the same word table, and only the context cell, whose
        // values word follows the copy's own calls, is new.
        fresh = function_context_on(c->w1, self);
    } else {
        fresh = create(word_count(old), on_stack, self, old, kind);
    }
    value->w1 = fresh;
    return fresh;
}

void init_global(int32_t count) { global = create(count, false, false, 0, KIND_GLOBAL); }

void register_type() {
    // A context is never a value that scripts handle: no action at all.
    static constexpr SlotEntry row[62] = {
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
        NONE, NONE,
    };
    ZUV_CHECK_ROW(row);
    datatype::register_type(TYPE_CONTEXT, 0, "context!", row);
}

}  // namespace zuv::_context
