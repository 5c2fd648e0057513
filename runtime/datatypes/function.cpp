// function! and routine!: spec checks, locals collection, making, reflecting,
// forming, molding, comparing.
//
// Everything made here is reachable from the data stack before the next
// allocation; series are read by (node, index), never through a Cell* kept
// across an allocation.
#include "runtime/datatypes/function.hpp"

#include <algorithm>

#include "evaluator/actions.hpp"
#include "evaluator/stack.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/symbol.hpp"
#include "runtime/datatypes/unset.hpp"
#include "runtime/fire.hpp"
#include "runtime/gc_root.hpp"
#include "runtime/words.hpp"

namespace zuv {

namespace {

// ---- reading series by (node, index) ----

int32_t length_of(Node node) { return memory::length_of(memory::buffer_of(node)); }

// A copy of cell i of the series behind node, or false past its tail.
bool read_cell(Node node, int32_t i, Cell* out) {
    // The buffer is looked up from the node on each call, so a series that an allocation has moved
    // is still read at its current place. A negative index is refused the same way as one past the
    // tail.
    SeriesBuffer* s = memory::buffer_of(node);
    if (i < 0 || i >= memory::length_of(s)) return false;
    *out = memory::cells_head(s)[i];
    return true;
}

// A series value keeps its index in w1. A negative index reads as 0, so a walk then starts at the
// first cell.
inline int32_t head_of(const Cell& series) { return std::max(int32_t(series.w1), 0); }

// A block! on the series behind node, from its first cell.
Cell block_on(Node node) {
    // The cell is returned by value with only the node and the block! type set, so the caller
    // holds no pointer into storage that may move.
    Cell b;
    cell::begin(&b)->w2 = node;
    return *cell::set_type(&b, TYPE_BLOCK);
}

// Words are compared through symbol::resolve of their symbol id (w2) on both sides, so two symbols
// that resolve to the same one count as the same name.
inline int32_t canonical(const Cell& word) { return symbol::resolve(int32_t(word.w2)); }
inline bool canonical_q(const Cell& word, int32_t symbol) { return canonical(word) == symbol::resolve(symbol); }

// These are the word kinds that can name a function argument in a spec. word_like_q adds
// refinement! so that the duplicate check also covers refinement names.
inline bool argument_word_q(uint32_t t) { return t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD; }
inline bool word_like_q(uint32_t t) { return argument_word_q(t) || t == TYPE_REFINEMENT; }

// One node on the cycle stack for the duration of a walk that must never
// meet it again: meeting it empties the stack and raises internal no-cycle.
class CycleGuard : public cycles::Entry {
public:
    // unvisited runs before the base constructor records the node, so the check sees the walks
    // already in progress. A block that contains itself, directly or through nested blocks, makes
    // walk meet its node again here.
    explicit CycleGuard(Node node) : cycles::Entry(unvisited(node)) {}

private:
    static Node unvisited(Node node) {
        if (cycles::visited_q(node)) {
            // The cycle stack is emptied before raising, so no entry of the abandoned walks is
            // left on it.
            cycles::reset();
            fire(ErrorCategory::internal, "no-cycle");
        }
        return node;
    }
};

// ---- spec checks ----

// The value a type block's word names: its own binding when that context has
// values now, else the global context's.
Cell type_word_value(const Cell& word) {
    // w1 is the word's context and w3 its index there. A context of 0, the global context, a
    // negative index, or a null slot (a context without values now) all fall through to the global
    // lookup.
    if (word.w1 && word.w1 != _context::global && int32_t(word.w3) >= 0) {
        if (const Cell* slot = _context::value_slot(word.w1, int32_t(word.w3))) return *slot;
    }
    // The value starts as unset!, so a word the global context does not hold reads as unset! and
    // the caller reports it.
    Cell v;
    unset::make_at(&v);
    int32_t index = _context::find_word(_context::global, int32_t(word.w2), true);
    if (const Cell* slot = index >= 0 ? _context::value_slot(_context::global, index) : nullptr) v = *slot;
    return v;
}

// Every entry of a type block names a datatype, a typeset or a word; false
// when one does not, the error raised as a status.
bool check_type_block(const Cell& types) {
    // The loop ends at the tail because read_cell returns false there.
    Cell item;
    for (int32_t i = head_of(types); read_cell(types.w2, i, &item); i++) {
        Cell v = item;
        // Only plain words are looked up. A datatype! or typeset! written literally is checked as
        // it stands.
        if (type_of(&item) == TYPE_WORD) {
            v = type_word_value(item);
            if (type_of(&v) == TYPE_UNSET) {
                if (symbol::any_type_q(&item)) continue;  // before start-up names it
                return raise(ErrorCategory::script, "no-value", &item), false;
            }
        }
        // For example, [integer! string!] passes when both words hold datatypes, while [1] raises
        // invalid-type-spec on the integer. A word whose value is itself a word also passes.
        switch (type_of(&v)) {
            case TYPE_DATATYPE: case TYPE_TYPESET: case TYPE_WORD: break;
            default: return raise(ErrorCategory::script, "invalid-type-spec", &item), false;
        }
    }
    return true;
}

// The word-like entry at index i of the spec must not share its canonical
// symbol with one before it (from first); false when it does, dup-vars
// raised as a status.
bool check_duplicate(Node spec, int32_t first, int32_t i, const Cell& entry) {
    // Only earlier entries are scanned, from first, and only word-like ones. For a spec [a b /c
    // a], the second a at index 3 meets the first at index 0 and raises dup-vars. Strings, type
    // blocks and return: are never compared.
    int32_t s = canonical(entry);
    Cell other;
    for (int32_t j = first; j < i && read_cell(spec, j, &other); j++)
        if (word_like_q(type_of(&other)) && canonical(other) == s)
            return raise(ErrorCategory::script, "dup-vars", &entry), false;
    return true;
}

// ---- locals collection ----

struct LocalsCollector {
    // Both blocks are on the data stack, pushed by collect_locals, which keeps them reachable
    // across the appends in add.
    Cell* list;    // the collected words
    Cell* ignore;  // names never collected: the spec's, the external ones, those collected

    // This is a linear scan over the whole ignore block, read by node each time because add's
    // appends can move its buffer. Only word! entries count, so collect_locals first turns the
    // spec's other names into words.
    bool ignored_q(const Cell& word) const {
        int32_t s = canonical(word);
        Cell e;
        for (int32_t i = 0; read_cell(ignore->w2, i, &e); i++)
            if (type_of(&e) == TYPE_WORD && canonical(e) == s) return true;
        return false;
    }

    // A word goes into both blocks, so its second set-word in the body is found in ignore and is
    // not collected twice.
    void add(Cell word) {
        if (ignored_q(word)) return;
        word.header = TYPE_WORD;  // a plain word, without the new-line marker
        block::append_cell(list, &word);
        block::append_cell(ignore, &word);
    }

    // A foreach or remove-each word block, or one word.
    void add_loop_words(const Cell& next, bool block_allowed) {
        // For foreach [k v] the block's word, lit-word and get-word entries are collected. repeat
        // takes only one word, so a block after repeat adds nothing.
        uint32_t t = type_of(&next);
        if (t == TYPE_WORD || t == TYPE_SET_WORD) {
            add(next);
        } else if (block_allowed && t == TYPE_BLOCK) {
            Cell w;
            for (int32_t i = head_of(next); read_cell(next.w2, i, &w); i++)
                if (argument_word_q(type_of(&w))) add(w);
        }
    }

    // The walk is recursive over the body and every nested block or paren, each from its own
    // index. A set-word anywhere is a local. A word matters only when it is one of the three loop
    // words and is followed by a value.
    void walk(Node node, int32_t head) {
        CycleGuard guard(node);
        Cell c, next;
        for (int32_t i = head; read_cell(node, i, &c); i++) {
            switch (type_of(&c)) {
                case TYPE_SET_WORD: add(c); break;
                case TYPE_WORD:
                    // A loop word at the tail has no word list after it, so nothing is added.
                    if (!read_cell(node, i + 1, &next)) break;
                    if (canonical_q(c, sym::foreach) || canonical_q(c, sym::remove_each)) add_loop_words(next, true);
                    else if (canonical_q(c, sym::repeat)) add_loop_words(next, false);
                    break;
                // Without the guard above, a body holding itself would recurse without end; the
                // guard turns that case into internal no-cycle.
                case TYPE_BLOCK: case TYPE_PAREN: walk(c.w2, head_of(c)); break;
                default: break;
            }
        }
    }
};

// ---- making ----

// Pushes a block of n unset! cells.
Cell* push_unset_block(int32_t n) {
    // tail is moved n cells past head, so all n unset cells count as used and the block's length
    // is n.
    Cell* b = cell::begin(stack::push_raw());
    b->w2 = memory::alloc_unset_cells(n);
    SeriesBuffer* s = memory::buffer_of(b->w2);
    s->tail = s->head + n * int32_t(sizeof(Cell));
    return cell::set_type(b, TYPE_BLOCK);
}

// The routine's spec words up to its tail, checked against the header's room.
int32_t count_words(Node spec) {
    // The count runs from index 0 whatever the spec value's own index is, and counts only word!
    // entries: refinements, type blocks and strings do not count.
    int32_t n = 0;
    Cell c;
    for (int32_t i = 0; read_cell(spec, i, &c); i++)
        if (type_of(&c) == TYPE_WORD) n++;
    return n;
}

// ---- registration rows ----

constexpr SlotEntry function_row[] = {
    slot<Act::make, &function::make>,
    NONE,                                    // random
    slot<Act::reflect, &function::reflect>,
    NONE,                                    // to
    slot<Act::form, &function::form>,
    slot<Act::mold, &function::mold>,
    NONE, NONE,                              // eval-path, (never filled)
    slot<Act::compare, &function::compare>,
    NONE,                                                        // 10
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 11-20
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 21-30
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 31-40
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 41-50
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 51-60
    NONE, NONE,                                                  // 61-62
};
ZUV_CHECK_ROW(function_row);

// The slot order is the same as in function_row. reflect is marked INHERIT, and register_type
// names function! as routine!'s parent.
constexpr SlotEntry routine_row[] = {
    NONE,                                    // make: routines are made by the runtime only
    NONE,                                    // random
    INHERIT,                                 // reflect
    NONE,                                    // to
    slot<Act::form, &routine::form>,
    slot<Act::mold, &routine::mold>,
    NONE, NONE,                              // eval-path, (never filled)
    slot<Act::compare, &routine::compare>,
    NONE,                                                        // 10
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 11-20
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 21-30
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 31-40
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 41-50
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 51-60
    NONE, NONE,                                                  // 61-62
};
ZUV_CHECK_ROW(routine_row);

// Function values compare by their more block: equal only when they share it.
int32_t compare_more(Cell* value1, Cell* value2, int32_t op, uint32_t type) {
    // w3 is the node of the more block. Two values are equal only when they were copied from one
    // made value; two makes from the same source get different more blocks and compare unequal.
    // Other ops, such as lesser, are incomparable.
    if (type_of(value2) != type) return COMPARE_INCOMPARABLE;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SORT: case COMP_CASE_SORT:
        case COMP_SAME: case COMP_FIND: {
            // The sign of the node difference gives the order. For nodes 7 and 9 the result is -1,
            // and for one shared node it is 0. Sorting therefore orders functions by the node
            // number of their more block.
            int32_t a = int32_t(value1->w3), b = int32_t(value2->w3);
            return (a > b) - (a < b);
        }
        default: return COMPARE_INCOMPARABLE;
    }
}

}  // namespace

// ---- function! ----

namespace function {

// The spec is walked once from its index, without allocating. The trace flags are written only on
// success. Any failure raises as a status and returns false, leaving *flags_out untouched.
bool validate_spec(const Cell* spec_value, uint32_t* flags_out) {
    Cell spec = *spec_value;
    Node node = spec.w2;
    // The lambda captures a copy of the spec, so the error argument is the whole spec value rather
    // than the entry at fault.
    auto bad = [&spec]() { return raise(ErrorCategory::script, "bad-func-def", &spec), false; };
    uint32_t flags = 0;
    int32_t i = head_of(spec);
    Cell c, next;

    // An attribute block of words may come first.
    if (read_cell(node, i, &c) && type_of(&c) == TYPE_BLOCK) {
        Cell w;
        // Each attribute entry must be a word. trace and no-trace set their flags; other words are
        // accepted and ignored.
        for (int32_t k = head_of(c); read_cell(c.w2, k, &w); k++) {
            if (type_of(&w) != TYPE_WORD) return bad();
            if (canonical_q(w, sym::trace)) flags |= FLAG_TRACE;
            else if (canonical_q(w, sym::no_trace)) flags |= FLAG_NO_TRACE;
        }
        // Only one attribute block is taken, and only at the very first position.
        i++;
    }

    // Duplicate checks start after the attribute block, so its words never clash with argument
    // names.
    int32_t first = i;
    int32_t local_symbol = canonical(refinements::local);
    // After /local, only plain words may follow, without type blocks. After return:, only /local
    // or a string may follow.
    bool in_locals = false, seen_return = false;
    while (read_cell(node, i, &c)) {
        uint32_t t = type_of(&c);
        switch (t) {
            case TYPE_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
                // Inside /local only word! passes; outside it, any argument word after return: is
                // refused. For [a [integer!] "doc" /local b], a together with its types and its
                // string is consumed in this case, and b is consumed in a later pass.
                if (in_locals ? t != TYPE_WORD : seen_return) return bad();
                if (!check_duplicate(node, first, i, c)) return false;
                i++;
                // Each argument may be followed by an optional type block and then an optional doc
                // string. A type block after a local word is refused.
                if (read_cell(node, i, &next) && type_of(&next) == TYPE_BLOCK) {
                    if (in_locals) return bad();
                    if (!check_type_block(next)) return false;
                    i++;
                }
                if (read_cell(node, i, &next) && type_of(&next) == TYPE_STRING) i++;
                break;
            case TYPE_STRING: i++; break;
            case TYPE_REFINEMENT: {
                bool local = canonical(c) == local_symbol;
                // A refinement is refused after /local, so /local must come last. After return:, a
                // refinement is refused unless it is /local itself.
                if (in_locals || (seen_return && !local)) return bad();
                if (!check_duplicate(node, first, i, c)) return false;
                in_locals = local;
                i++;
                if (read_cell(node, i, &next)) {
                    uint32_t n = type_of(&next);
                    // What follows a refinement must start an argument, another refinement,
                    // return: or a doc string. At the tail nothing is checked.
                    if (!argument_word_q(n) && n != TYPE_REFINEMENT && n != TYPE_SET_WORD && n != TYPE_STRING)
                        return bad();
                }
                break;
            }
            case TYPE_SET_WORD:
                // The only set-word allowed is return:. It may appear once, outside /local, and
                // needs a type block right after it.
                if (!canonical_q(c, sym::return_) || seen_return || in_locals) return bad();
                seen_return = true;
                i++;
                if (!read_cell(node, i, &next) || type_of(&next) != TYPE_BLOCK) return bad();
                if (!check_type_block(next)) return false;
                i++;
                // return: with its types may be followed only by a refinement, a string, or the
                // tail.
                if (read_cell(node, i, &next) && type_of(&next) != TYPE_REFINEMENT && type_of(&next) != TYPE_STRING)
                    return bad();
                break;
            default: return bad();
        }
    }
    *flags_out = flags;
    return true;
}

// This finds the set-words and loop words of a function body that the spec does not name and
// appends them to the spec after /local. The list is returned and stays on the stack. A scratch
// ignore block, cloned from the spec, holds the names never to collect and is popped at the end.
Cell* collect_locals(Cell* spec, const Cell* body) {
    Cell* list = block::push_only_star(8);
    Cell* ignore = cell::begin(stack::push_raw());
    // The clone is taken before /extern is cut from the spec, so the external words remain in
    // ignore and are never made local.
    block::clone(spec, ignore, false, false);
    LocalsCollector collector{list, ignore};
    Node node = spec->w2;
    int32_t extern_symbol = canonical(refinements::extern_);
    int32_t local_symbol = canonical(refinements::local);

    // Words after /extern stay global; the words of a /local after them are
    // locals already. /extern and what follows it leave the spec.
    bool has_extern = false;
    Cell c;
    // Only the first /extern counts: everything from it on is cut, so a later /extern goes with
    // it.
    for (int32_t i = head_of(*spec); read_cell(node, i, &c); i++) {
        if (type_of(&c) != TYPE_REFINEMENT || canonical(c) != extern_symbol) continue;
        has_extern = true;
        int32_t j = i + 1;
        while (read_cell(node, j, &c) && type_of(&c) == TYPE_WORD) j++;
        if (read_cell(node, j, &c) && type_of(&c) == TYPE_REFINEMENT && canonical(c) == local_symbol) {
            for (j++; read_cell(node, j, &c) && type_of(&c) == TYPE_WORD; j++) {
                c.header = TYPE_WORD;
                block::append_cell(list, &c);
            }
        }
        block::truncate_at(spec, i);
        break;
    }

    // A name of any kind in the spec is a word to ignore.
    for (int32_t i = 0; i < length_of(ignore->w2); i++) {
        Cell* e = memory::cells_for_write(memory::buffer_of(ignore->w2)) + i;
        switch (type_of(e)) {
            case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
                cell::set_type(e, TYPE_WORD);
                break;
            case TYPE_WORD: case TYPE_BLOCK: case TYPE_STRING: break;
            default:
                // Any other kind of entry, such as an integer, raises bad-func-extern only when
                // the spec had /extern; otherwise it is left alone.
                if (has_extern) {
                    Cell bad = *e;
                    fire(ErrorCategory::script, "bad-func-extern", &bad);
                }
                break;
        }
    }

    Cell b = *body;
    // Only a block! body is walked; any other body adds no locals.
    if (type_of(&b) == TYPE_BLOCK) collector.walk(b.w2, head_of(b));

    if (length_of(list->w2) > 0) {
        // count_locals returns -1 when the spec from its index has no /local, so /local is
        // appended only then. The collected words follow any locals already there.
        if (count_locals(node, head_of(*spec), true) < 0) block::append_cell(spec, &refinements::local);
        Cell local_word = words::local;
        block::remove_value(list, &local_word, true);
        block::append_block(spec, list);
    }
    stack::pop(1);  // the ignore block
    return list;
}

// This counts /local itself plus every word! after it to the tail, so [a /local b c] gives 3.
// Non-word entries after /local are skipped. Without /local the result is -1 when require is set,
// else 0.
int32_t count_locals(Node spec, int32_t start, bool require) {
    int32_t local_symbol = canonical(refinements::local);
    int32_t count = 0;
    bool found = false;
    Cell c;
    for (int32_t i = std::max(start, 0); read_cell(spec, i, &c); i++) {
        uint32_t t = type_of(&c);
        if (!found) {
            if (t == TYPE_REFINEMENT && canonical(c) == local_symbol) {
                found = true;
                count = 1;
            }
        } else if (t == TYPE_WORD) {
            count++;
        }
    }
    return !found && require ? -1 : count;
}

// This pushes an unused refinement: false for the refinement itself, then none for each of its n -
// 1 arguments. An n of 0 or 1 pushes only the false.
void push_refinement_off(int32_t n) {
    logic::make_at(stack::push_raw(), false);
    for (int32_t i = 1; i < n; i++) none::make_at(stack::push_raw());
}

// This makes a function! on the data stack and returns its context. The result slot, spec, body
// copy and more block are pushed in that order, so all stay reachable while the context is made.
// With context 0, a function context is made from the spec and the body is bound to it; a given
// context is used without binding.
Node push_new(const Cell* spec, const Cell* body, Node context, int32_t code, Node owner, uint32_t flags) {
    Node source = body && type_of(body) == TYPE_BLOCK ? body->w2 : 0;  // body may lie in a series that moves
    Cell* result = cell::begin(stack::push_raw());
    Cell* held_spec = stack::push(spec);
    if (held_spec->w1 != 0) block::clone(spec, held_spec, false, false);  // the spec is kept from its head
    Cell* held_body = stack::push_raw();
    if (body && type_of(body) == TYPE_BLOCK) block::clone(body, held_body, true, true);
    else none::make_at(held_body);

    // The more block holds the body, code and owner at fixed indexes. Cells not written below stay
    // unset.
    Cell* more = push_unset_block(MORE_CELLS);
    Node ctx = context ? context : _context::make_from_spec(held_spec, true, false, _context::KIND_FUNCTION);
    // No stack cell refers to the new context yet, so it is rooted for the binding and the hook
    // call that follow.
    collector::Root keep(ctx);
    if (!context && type_of(held_body) == TYPE_BLOCK) {
        _context::bind_block(held_body, ctx, false);
        // Functions made again and again from one body (a method made with
        // each object) share its compiled form.
        if (_context::copied_hook) _context::copied_hook(source, held_body->w2, 0, true);
    }

    // The buffer is fetched after all allocations above, and nothing allocates before the writes
    // below, so cells points at current storage.
    Cell* cells = memory::internal_cells(memory::buffer_of(more->w2));
    cells[MORE_BODY] = *held_body;
    // A zero code or owner leaves its slot unset.
    if (code) integer::make_at(cell::begin(&cells[MORE_CODE]), code);
    if (owner) integer::make_at(cell::begin(&cells[MORE_OWNER]), int32_t(owner));

    // The context goes in w1, the spec series in w2 and the more block in w3; reflect, mold and
    // compare_more read these.
    result->w1 = ctx;
    result->w2 = held_spec->w2;
    result->w3 = more->w2;
    cell::set_type(result, TYPE_FUNCTION);
    // Only the two trace bits of flags are kept.
    result->header |= flags & (FLAG_NO_TRACE | FLAG_TRACE);
    // A function context holds its function; a given context of another
    // kind keeps its own value.
    if (_context::kind_of(_context::cell_of(ctx)) == _context::KIND_FUNCTION) *_context::own_value(ctx) = *result;
    // This drops the spec, body and more cells from the stack; they stay reachable through the
    // result.
    stack::top = result + 1;
    return ctx;
}

// The spec must be a block of at least two values: the spec block, then the body block, as in [[a]
// [a + 1]]. Values after the body are ignored. The spec is validated before the body's type is
// checked, so a bad spec is reported first.
Cell* make(Cell*, Cell* spec, int32_t) {
    Cell s = *spec;
    Cell fn_spec{}, body{};
    bool ok = type_of(&s) == TYPE_BLOCK && block::zs_length_q(&s) >= 2 &&
              read_cell(s.w2, head_of(s), &fn_spec) && type_of(&fn_spec) == TYPE_BLOCK;
    if (!ok) return raised(ErrorCategory::script, "bad-func-def", &s);
    uint32_t flags = 0;
    if (!validate_spec(&fn_spec, &flags)) return nullptr;
    if (!read_cell(s.w2, head_of(s) + 1, &body) || type_of(&body) != TYPE_BLOCK)
        return raised(ErrorCategory::script, "bad-func-def", &s);
    push_new(&fn_spec, &body, 0, 0, 0, flags);
    return stack::top - 1;
}

// field is a symbol id. spec gives a block on the function's own spec series, not a copy. body
// gives the stored body, or none. words gives a fresh copy of the context's word table, with each
// entry made a word bound to the context at its own index.
Cell* reflect(Cell* value, int32_t field) {
    Cell fn = *value;
    int32_t f = symbol::resolve(field);
    if (f == symbol::resolve(sym::spec)) {
        Cell spec = block_on(fn.w2);
        return copy_cell(&spec, value);
    }
    if (f == symbol::resolve(sym::body)) {
        const Cell* body = more_cell(&fn, MORE_BODY);
        if (body) return copy_cell(body, value);
        return none::make_at(value);
    }
    if (f == symbol::resolve(sym::words)) {
        Node ctx = fn.w1;
        Cell table = block_on(_context::get_words_node(ctx));
        // The copy is pushed so that it stays reachable while clone allocates, and it is popped
        // once it has been copied into value.
        Cell* copy = cell::begin(stack::push_raw());
        block::clone(&table, copy, false, false);
        Cell* w = memory::cells_for_write(memory::buffer_of(copy->w2));
        // n is read once, and writing through w is sound here because nothing inside the loop
        // allocates.
        for (int32_t i = 0, n = length_of(copy->w2); i < n; i++) {
            w[i].header = TYPE_WORD;
            w[i].w1 = ctx;
            w[i].w3 = uint32_t(i);
        }
        copy_cell(copy, value);
        stack::pop(1);
        return value;
    }
    fire(ErrorCategory::internal, "not-done");
}

// part is the room left; 10 is the length of "?function?".
int32_t form(Cell*, Cell* buffer, Cell*, int32_t part) {
    string::concatenate_literal(buffer, "?function?");
    return part - 10;
}

// 5 counts the characters of "func ". A function without a block body molds as func [spec] none,
// and the second 5 counts " none".
int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool flat, Cell* arg, int32_t part, int32_t indent) {
    Cell fn = *value;  // the value may lie in a buffer that the text's growth moves
    string::concatenate_literal(buffer, "func ");
    Cell spec = block_on(fn.w2);
    part = block::mold(&spec, buffer, false, all, flat, arg, part - 5, indent);
    const Cell* found = more_cell(&fn, MORE_BODY);
    if (!found || type_of(found) != TYPE_BLOCK) {
        string::concatenate_literal(buffer, " none");
        return part - 5;
    }
    Cell body = *found;
    return block::mold(&body, buffer, false, all, flat, arg, part, indent);
}

int32_t compare(Cell* value1, Cell* value2, int32_t op) { return compare_more(value1, value2, op, TYPE_FUNCTION); }

void register_type() { datatype::register_type(TYPE_FUNCTION, TYPE_CONTEXT, "function!", function_row); }

}  // namespace function

// ---- routine! ----

namespace routine {

// This counts the spec's word! entries. More than MAX_ARITY raises bad-func-def; otherwise the
// count replaces any earlier one in the header's arity bits.
void set_arity(Cell* routine) {
    int32_t n = count_words(routine->w2);
    if (n > MAX_ARITY) {
        Cell spec = block_on(routine->w2);
        fire(ErrorCategory::script, "bad-func-def", &spec);
    }
    routine->header = (routine->header & ~ARITY_MASK) | (uint32_t(n) << ARITY_SHIFT);
}

// The stack layout is the same as in function::push_new, but the context is always new and the
// body is stored as given, neither copied nor bound. The owner slot holds result_type, and code is
// written even when it is 0.
Cell* push_new(const Cell* spec, const Cell* body, int32_t code, int32_t result_type, bool by_address) {
    Cell* result = cell::begin(stack::push_raw());
    Cell* held_spec = stack::push(spec);
    if (held_spec->w1 != 0) block::clone(spec, held_spec, false, false);
    Cell* more = push_unset_block(function::MORE_CELLS);
    Node ctx = _context::make_from_spec(held_spec, true, false, _context::KIND_FUNCTION);

    Cell* cells = memory::internal_cells(memory::buffer_of(more->w2));
    if (body) cells[function::MORE_BODY] = *body;
    else none::make_at(&cells[function::MORE_BODY]);
    integer::make_at(cell::begin(&cells[function::MORE_CODE]), code);
    integer::make_at(cell::begin(&cells[function::MORE_OWNER]), result_type);

    result->w1 = ctx;
    result->w2 = held_spec->w2;
    result->w3 = more->w2;
    stack::top = result + 1;
    // A spec with too many words raises here, before the routine type is set.
    set_arity(result);
    cell::set_type(result, TYPE_ROUTINE);
    if (by_address) result->header |= FLAG_BY_ADDRESS;
    return result;
}

// 9 is the length of "?routine?".
int32_t form(Cell*, Cell* buffer, Cell*, int32_t part) {
    string::concatenate_literal(buffer, "?routine?");
    return part - 9;
}

// Unlike the function mold, this passes the caller's only flag to the spec. A body that is not a
// block is molded after a space through its own type's mold action.
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int32_t part, int32_t indent) {
    Cell fn = *value;
    string::concatenate_literal(buffer, "routine ");
    Cell spec = block_on(fn.w2);
    part = block::mold(&spec, buffer, only, all, flat, arg, part - 8, indent);
    const Cell* found = function::more_cell(&fn, function::MORE_BODY);
    Cell body;
    if (found) body = *found;
    else none::make_at(&body);
    if (type_of(&body) == TYPE_BLOCK) return block::mold(&body, buffer, false, all, flat, arg, part, indent);
    string::concatenate_literal(buffer, " ");
    Cell* held = stack::push(&body);  // molding may allocate
    part = actions::call_mold(held, buffer, false, all, flat, arg, part - 1, indent);
    stack::pop(1);
    return part;
}

int32_t compare(Cell* value1, Cell* value2, int32_t op) { return compare_more(value1, value2, op, TYPE_ROUTINE); }

void register_type() { datatype::register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!", routine_row); }

}  // namespace routine

}  // namespace zuv
