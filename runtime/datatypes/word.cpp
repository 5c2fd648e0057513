/*
 * Words of the word family are built, read through and converted here. Names become symbols, and
 * find_or_add_global keeps the global context's word table and values in step; under the boot flag
 * the result is also copied to the root block. Reads and writes go through a word's bound context
 * and index. make/to, form, mold, compare and index? form word!'s action row, which the four child
 * types inherit from except for mold (and index? for refinement!). Converting strings, chars,
 * issues and refinements needs the lexer's scan_hooks to be installed first. Index-based context
 * slot access follows at the end.
 */
#include "runtime/datatypes/word.hpp"

#include "evaluator/stack.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/symbol.hpp"
#include "runtime/fire.hpp"
#include "runtime/init.hpp"
#include "runtime/root.hpp"
#include "runtime/words.hpp"

namespace zuv::word {

// Both hooks start null; load_word and load_name fire not-done until the lexer installs them.
ScanHooks scan_hooks{nullptr, nullptr};

namespace {

// Under the boot flag, a word made from a name is also kept in the root block.
Cell boot_copy(Cell w) {
    // The root block gets a copy, and the caller gets a value with the same content.
    if (runtime::boot_flag) copy_to_root(&w);
    return w;
}

Cell from_c_string_as(const char* name, uint32_t type) {
    // Lookup is by canonical id, and variant_copy puts the caller's own spelling into the returned
    // word.
    Cell w = find_or_add_global(symbol::make(name), true, true);
    // Only the returned value is retyped; the global table entry keeps its own type.
    cell::set_type(&w, type);
    return boot_copy(w);
}

Cell* append_from_c_string_as(const char* name, const Cell* block, uint32_t type) {
    // The tail cell that append_from_c_string returns is retyped in place.
    return cell::set_type(append_from_c_string(name, block), type);
}

// out := the one value that a string's text loads as; it must be a word.
// False when it is not: invalid-chars is raised as a status.
bool load_word(const Cell* str, Cell* out) {
    // Scanning belongs to the lexer: without it, text cannot become a word.
    if (!scan_hooks.scan_one_value) fire_not_done();
    Cell text = *str;
    scan_hooks.scan_one_value(&text, out);
    if (stack::pending()) return false;  // a syntax error, raised as a status
    // Issue! is accepted here alongside the five word types.
    if (any_word_q(type_of(out))) return true;
    // For example, text "12" loads as an integer!, so it lands here.
    raise(ErrorCategory::script, "invalid-chars");
    return false;
}

// The symbol of text that the lexer can only read as one plain word: one-byte
// text of up to 64 characters, a letter and then letters, digits and
// `- _ ? !`, not ending in h (a hex integer's mark). 0 for any other text,
// which the lexer reads.
int32_t plain_text_symbol(const Cell* str) {
    const SeriesBuffer* s = memory::buffer_of(str->w2);
    // A negative head is clamped to 0.
    const int32_t from = std::max(int32_t(str->w1), 0);
    const int32_t n = memory::used_bytes(s) - from;
    // Wide (non one-byte) text, empty text and text longer than the 64-byte buffer all go to the
    // lexer.
    if (memory::unit_of(s) != 1 || n <= 0 || n > 64) return 0;
    uint8_t name[64];
    std::memcpy(name, memory::head_of(s) + from, size_t(n));  // interning may move the text
    // OR 0x20 folds upper case to lower, and the unsigned subtraction wraps anything below 'a'
    // past 26. For 'Q', 0x71-'a' = 16, which counts; for '@', 0x60-'a' wraps to 255, which does
    // not.
    auto letter = [](uint8_t c) { return uint8_t((c | 0x20) - 'a') < 26; };
    // Both cases reject, so "beach" and "9a" give 0 and are read by the lexer instead.
    if (!letter(name[0]) || (name[n - 1] | 0x20) == 'h') return 0;
    for (int32_t i = 1; i < n; i++) {
        const uint8_t c = name[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '?' && c != '!') return 0;
    }
    return symbol::intern(symbol::table, name, n, false);
}

bool plain_word_q(int32_t type) {
    // Issue! and refinement! are left out, so a name that loads as either is refused.
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_GET_WORD || type == TYPE_LIT_WORD;
}

// Names compared as text under op: -1, 0 or 1.
int32_t compare_names(int32_t s1, int32_t s2, int32_t op) {
    Cell a, b;
    symbol::name_string_at(s1, &a);
    symbol::name_string_at(s2, &b);
    // The op is handed to the string comparison unchanged.
    return string::compare_text(&a, &b, op, false);
}

}  // namespace

// ---- making words in the global context ----

Cell find_or_add_global(int32_t symbol, bool by_canonical, bool variant_copy) {
    Node g = _context::global;
    int32_t index;
    // A non-negative result means the symbol was already present, and index then locates its
    // entry.
    if (_context::add_symbol(g, symbol, by_canonical, &index) >= 0) {
        Cell w = *_context::get_word_cell(g, index);
        // Found through another spelling: the caller's spelling, same slot.
        if (variant_copy && int32_t(w.w2) != symbol) w.w2 = uint32_t(symbol);
        return w;
    }
    // A new entry has been added at index.
    if (symbol::alias_of(symbol) > 0) {
        // A case variant shares the value slot of the earliest spelling present.
        int32_t shared = _context::find_word(g, symbol, true);
        _context::get_word_cell(g, index)->w3 = uint32_t(shared);
    }
    cell::alloc_tail_cell(_context::cell_of(g)->w2);  // values and words stay in step
    // The entry is re-read after the allocation, since a Cell* into a series is only valid until
    // the next allocation.
    return *_context::get_word_cell(g, index);
}

// This is an exact lookup: by_canonical is false, so a case variant gets its own entry.
Cell make_global(int32_t symbol) { return boot_copy(find_or_add_global(symbol, false, true)); }

Cell from_c_string(const char* name) { return from_c_string_as(name, TYPE_WORD); }

Cell* make_at(int32_t symbol, Cell* cell) {
    Cell probe{TYPE_WORD, 0, uint32_t(symbol), uint32_t(-1)};
    // add_word can allocate, which is why cell must not lie in a series that can move.
    int32_t index = _context::add_word(_context::global, &probe);
    // The type byte is set to unset! while the fields are filled, keeping the flag bits; set_type
    // makes the cell a word! last.
    cell->header = (cell->header & ~TYPE_MASK) | TYPE_UNSET;
    cell->w1 = _context::global;
    cell->w2 = uint32_t(symbol);
    cell->w3 = uint32_t(index);
    return cell::set_type(cell, TYPE_WORD);
}

Cell* append_new(int32_t symbol, const Cell* block) {
    Cell w;
    // make_at can allocate, so the word is built in a local first; c is taken afterwards and stays
    // valid for the copy.
    cell::begin(&w);
    make_at(symbol, &w);
    Cell* c = cell::append_new_cell(block);
    *c = w;
    return c;
}

Cell* append_from_c_string(const char* name, const Cell* block) {
    Cell target = *block;  // interning may move the series the block value lies in
    return append_new(symbol::make(name), &target);
}

Cell* copy_to_root(const Cell* cell) {
    // The value is copied before the allocation, since cell may lie in a series that the
    // allocation moves.
    Cell v = *cell;
    Cell* c = cell::alloc_tail_cell(runtime::root.w2);
    *c = v;
    return c;
}

// ---- values through words ----

const Cell* value_cell_in(const Cell* word, Node ctx) {
    int32_t index = int32_t(word->w3);
    // Only the symbol self with a context resolves without an index; any other word with index -1
    // fires no-value.
    if (index == -1) {
        if (int32_t(word->w2) == sym::self && word->w1 != 0) return _context::own_value(word->w1);
        fire(ErrorCategory::script, "no-value", word);
    }
    // A context of 0, or one with no value slot at the index, falls through to not-in-context.
    const Cell* slot = ctx ? _context::value_slot(ctx, index) : nullptr;
    if (!slot) fire(ErrorCategory::script, "not-in-context", word);
    return slot;
}

// The word is read through the context it is bound to.
const Cell* value_cell(const Cell* word) { return value_cell_in(word, word->w1); }

Cell* get(const Cell* word, Cell* out) {
    const Cell* v = value_cell(word);
    // This unset! check is the only difference from get_any.
    if (type_of(v) == TYPE_UNSET) fire(ErrorCategory::script, "no-value", word);
    return copy_cell(v, out);
}

Cell* get_any(const Cell* word, Cell* out) { return copy_cell(value_cell(word), out); }

int32_t set(Cell* word, const Cell* value) {
    // An unbound word (context 0) raises not-defined before set_in runs.
    if (word->w1 == 0) fire(ErrorCategory::script, "not-defined", word);
    return _context::set_in(word, value, word->w1, true);
}

int32_t set_integer(Cell* word, int32_t value) {
    Node ctx = word->w1;
    int32_t index = int32_t(word->w3);
    // An unknown index is looked up by the exact symbol (not by canonical id) in the bound
    // context.
    if (index == -1 && ctx) index = _context::find_word(ctx, int32_t(word->w2), false);
    const Cell* slot = ctx ? _context::value_slot(ctx, index) : nullptr;
    if (!slot) fire(ErrorCategory::script, "not-defined", word);
    Cell n;
    integer::make_at(cell::begin(&n), value);
    // The integer! is built in a local and stored; the value passed in is answered, not the index.
    _context::store(slot, n);
    return value;
}

const Cell* get_in(Node ctx, int32_t index) { return _context::value_slot(ctx, index); }

Cell* symbol_cell(const Cell* word) { return symbol::get_cell(int32_t(word->w2)); }

Cell* name_string(const Cell* word, Cell* out) { return symbol::name_string_at(int32_t(word->w2), out); }

Cell* index_of(const Cell* word, Cell* out) {
    int32_t index = int32_t(word->w3);
    // Index 0 answers 1 and index 4 answers 5; -1 answers none!.
    if (index == -1) return none::make_at(out);
    return integer::make_at(cell::begin(out), index + 1);
}

// index? of a word: its position in its context, counted from 1.
void index_q() { index_of(stack::arguments, stack::arguments); }

int32_t load_name(const Cell* word) {
    if (!scan_hooks.load_name) fire_not_done();
    int32_t s = int32_t(word->w2);
    // The hook is passed its own copy of the name bytes rather than the symbol table's.
    std::string name(reinterpret_cast<const char*>(symbol::name_of(s)), size_t(symbol::name_length(s)));
    return scan_hooks.load_name(reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size()));
}

// ---- action slots ----

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    // Working on a copy keeps the spec intact while proto is written, even if both point to one
    // cell.
    Cell s = *spec;
    switch (type_of(&s)) {
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD:
        *proto = s;  // binding kept
        break;
    case TYPE_ISSUE: case TYPE_REFINEMENT:
        // The name must scan as a plain word type: a refinement named 12 scans as integer! and is
        // refused.
        if (!plain_word_q(load_name(&s))) return raise_bad_to_arg(type, &s);
        // Issues and refinements are bound in the global context.
        _context::bind_word(_context::global, &s);
        *proto = s;
        break;
    case TYPE_STRING:
        // The fast path skips the lexer: "foo-bar?" is interned directly, while "beach" or "a.b"
        // go to load_word.
        if (int32_t symbol = plain_text_symbol(&s)) {
            make_at(symbol, cell::begin(proto));
            break;
        }
        // A null result carries the already-raised status up to the caller.
        if (!load_word(&s, proto)) return nullptr;
        break;
    case TYPE_CHAR: {
        Cell text;
        // The char is wrapped in a one-character string and loaded like text.
        string::zs_make_at(&text, 1);
        string::append_char(&text, s.w2);
        if (!load_word(&text, proto)) return nullptr;
        break;
    }
    case TYPE_DATATYPE: {
        int32_t named = datatype::get_value(&s);
        if (!datatype::known_q(named)) return raise_bad_to_arg(type, &s);
        Cell w = datatype::type_names[named].word;
        // The cached word is used when it is a word!; otherwise the word is made from the type's
        // name.
        if (type_of(&w) != TYPE_WORD) w = from_c_string(datatype::type_names[named].name);
        *proto = w;
        break;
    }
    case TYPE_LOGIC:
        // True maps to the true word and false to the false word, both global.
        make_at(s.w1 ? sym::true_ : sym::false_, cell::begin(proto));
        break;
    default: return raise_bad_to_arg(type, &s);
    }
    return cell::set_type(proto, uint32_t(type));
}

int32_t form(Cell* value, Cell* buffer, Cell* arg, int32_t part) {
    Cell name;
    // form writes the symbol's name string through the string form, with the same part budget and
    // result.
    symbol::name_string_at(int32_t(value->w2), &name);
    return string::form(&name, buffer, arg, part);
}

int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int32_t part, int32_t) {
    // A plain word molds exactly as it forms, with no prefix or suffix.
    return form(value, buffer, arg, part);
}

int32_t compare(Cell* value1, Cell* value2, int32_t op) {
    uint32_t t1 = type_of(value1), t2 = type_of(value2);
    // Only the second value is checked for issue!, so an issue! first against a word second goes
    // on to compare.
    if (!any_word_q(t2) || (t2 == TYPE_ISSUE && t1 != TYPE_ISSUE)) return COMPARE_INCOMPARABLE;
    int32_t s1 = int32_t(value1->w2), s2 = int32_t(value2->w2);
    // Canonical equality ignores case, so Foo and foo match here.
    bool canonical_equal = symbol::resolve(s1) == symbol::resolve(s2);
    bool word_and_lit = (t1 == TYPE_WORD && t2 == TYPE_LIT_WORD) || (t1 == TYPE_LIT_WORD && t2 == TYPE_WORD);
    bool match;
    switch (op) {
    case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_FIND: match = canonical_equal; break;
    // Strict equality needs the same type and the same spelling.
    case COMP_STRICT_EQUAL: match = t1 == t2 && s1 == s2; break;
    // Sameness also needs the same context binding.
    case COMP_SAME: match = s1 == s2 && value1->w1 == value2->w1 && t1 == t2; break;
    // These two ops let word! and lit-word! match each other; any other type pair must be
    // identical.
    case COMP_STRICT_EQUAL_WORD: match = (word_and_lit || t1 == t2) && s1 == s2; break;
    case COMP_EQUAL_WORD: match = (word_and_lit || t1 == t2) && canonical_equal; break;
    // Ordering ops compare the two names as text.
    default: return compare_names(s1, s2, op);
    }
    // A match gives 0 and anything else 1, so callers test for 0.
    return match ? 0 : 1;
}

namespace {

// Entry i holds the slot for action i+1, matching the int(Act::x) - 1 indexing used in child_row.
constexpr SlotEntry row[] = {
    slot<Act::make, &word::make>,
    NONE,                                                        // random
    NONE,                                                        // reflect
    slot<Act::to, &word::make>,
    slot<Act::form, &word::form>,
    slot<Act::mold, &word::mold>,
    NONE, NONE,                                                  // eval-path, (never filled)
    slot<Act::compare, &word::compare>,
    NONE,                                                        // 10
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 11-20
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 21-30
    NONE, NONE, NONE,                                            // 31-33
    slot<Act::index_q, &word::index_q>,
    NONE, NONE, NONE, NONE, NONE, NONE,                          // 35-40
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 41-50
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 51-60
    NONE, NONE,                                                  // 61-62
};
ZUV_CHECK_ROW(row);

// A child of word! with its own mold: make, to, form, compare and index? inherited.
template <auto Mold>
constexpr auto child_row = [] {
    struct Row { SlotEntry entries[62]; } r{};
    // Every slot starts as NONE; the ones below are taken from word! or given their own mold.
    for (auto& e : r.entries) e = NONE;
    r.entries[int(Act::make) - 1] = INHERIT;
    r.entries[int(Act::to) - 1] = INHERIT;
    r.entries[int(Act::form) - 1] = INHERIT;
    r.entries[int(Act::mold) - 1] = slot<Act::mold, Mold>;
    r.entries[int(Act::compare) - 1] = INHERIT;
    r.entries[int(Act::index_q) - 1] = INHERIT;
    return r;
}();

}  // namespace

// word! is registered with symbol! as its parent; the four child types register under word!.
void register_type() { datatype::register_type(TYPE_WORD, TYPE_SYMBOL, "word!", row); }

}  // namespace zuv::word

// ---- the other members of the family ----

namespace zuv {

namespace {

// Writes a one-character prefix, then the name with one less to go.
int32_t mold_prefixed(uint32_t prefix, Cell* value, Cell* buffer, Cell* arg, int32_t part) {
    Cell v = *value;
    string::append_char(buffer, prefix);
    // The prefix uses one unit of the part budget, so with part 10 the name gets 9.
    return word::form(&v, buffer, arg, part - 1);
}

}  // namespace

namespace lit_word {
Cell from_c_string(const char* name) { return word::from_c_string_as(name, TYPE_LIT_WORD); }
Cell* append_from_c_string(const char* name, const Cell* block) {
    return word::append_from_c_string_as(name, block, TYPE_LIT_WORD);
}
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int32_t part, int32_t) {
    return mold_prefixed('\'', value, buffer, arg, part);
}
void register_type() {
    static constexpr auto row = word::child_row<&lit_word::mold>;
    ZUV_CHECK_ROW(row.entries);
    datatype::register_type(TYPE_LIT_WORD, TYPE_WORD, "lit-word!", row.entries);
}
}  // namespace lit_word

namespace set_word {
Cell from_c_string(const char* name) { return word::from_c_string_as(name, TYPE_SET_WORD); }
Cell* append_from_c_string(const char* name, const Cell* block) {
    return word::append_from_c_string_as(name, block, TYPE_SET_WORD);
}
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int32_t part, int32_t) {
    Cell v = *value;
    int32_t left = word::form(&v, buffer, arg, part);
    string::append_char(buffer, ':');
    // The colon uses one unit of the budget, so one is taken from form's answer.
    return left - 1;
}
void register_type() {
    static constexpr auto row = word::child_row<&set_word::mold>;
    ZUV_CHECK_ROW(row.entries);
    datatype::register_type(TYPE_SET_WORD, TYPE_WORD, "set-word!", row.entries);
}
}  // namespace set_word

namespace get_word {
Cell from_c_string(const char* name) { return word::from_c_string_as(name, TYPE_GET_WORD); }
Cell* append_from_c_string(const char* name, const Cell* block) {
    return word::append_from_c_string_as(name, block, TYPE_GET_WORD);
}
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int32_t part, int32_t) {
    return mold_prefixed(':', value, buffer, arg, part);
}
void register_type() {
    static constexpr auto row = word::child_row<&get_word::mold>;
    ZUV_CHECK_ROW(row.entries);
    datatype::register_type(TYPE_GET_WORD, TYPE_WORD, "get-word!", row.entries);
}
}  // namespace get_word

namespace refinement {
Cell make_from_name(const char* name) {
    Cell r;
    // The refinement has no context (0) and index -1, so index? does not apply to it.
    word::make_bound(&r, TYPE_REFINEMENT, 0, symbol::make(name), -1);
    // The returned value is the local cell; its root-block copy has the same content.
    word::copy_to_root(&r);
    return r;
}
Cell* append_from_c_string(const char* name, const Cell* block) {
    return word::append_from_c_string_as(name, block, TYPE_REFINEMENT);
}
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int32_t part, int32_t) {
    return mold_prefixed('/', value, buffer, arg, part);
}
void register_type() {
    static constexpr auto row = [] {
        auto r = word::child_row<&refinement::mold>;
        r.entries[int(Act::index_q) - 1] = NONE;  // a refinement has no position
        return r;
    }();
    ZUV_CHECK_ROW(row.entries);
    datatype::register_type(TYPE_REFINEMENT, TYPE_WORD, "refinement!", row.entries);
}
}  // namespace refinement

// ---- context slots by index ----

namespace _context {

Cell* node_word_at(Node ctx, int32_t index) { return get_word_cell(ctx, index); }

Cell word_for_symbol(Node ctx, int32_t symbol) {
    int32_t index = find_word(ctx, symbol, false);
    // When ctx has no entry for the symbol, the global word (root-copied under the boot flag) is
    // used.
    if (index < 0) return word::make_global(symbol);
    Cell w = *get_word_cell(ctx, index);
    w.w1 = ctx;  // a function context may read the word table of the one it was copied from
    w.w2 = uint32_t(symbol);  // a global case variant shares its slot but keeps its spelling
    return w;
}

namespace {

// A context without values (or an index beyond its words) names the entry in its error.
[[noreturn]] void not_defined(Node ctx, int32_t index) {
    // An index outside the word table has no entry to name, so the error is raised without one.
    if (index < 0 || index >= word_count(ctx)) fire(ErrorCategory::script, "not-defined");
    Cell entry = bound_word(ctx, index);
    fire(ErrorCategory::script, "not-defined", &entry);
}

}  // namespace

Cell* copy_value(Node ctx, int32_t index, Cell* out) {
    const Cell* slot = value_slot(ctx, index);
    if (!slot) not_defined(ctx, index);
    return copy_cell(slot, out);
}

void set_value(Node ctx, int32_t index, const Cell* value) {
    const Cell* slot = value_slot(ctx, index);
    if (!slot) not_defined(ctx, index);
    // In object contexts, the entry is marked changed before the store.
    if (kind_of(cell_of(ctx)) == KIND_OBJECT) mark_changed(ctx, index);
    store(slot, *value);
}

void swap_value(Node ctx, int32_t index, const Cell* value, Cell* old) {
    // The value is copied before old is filled, so a value pointing at old still stores the new
    // value.
    Cell v = *value;
    copy_value(ctx, index, old);
    set_value(ctx, index, &v);
}

}  // namespace _context

}  // namespace zuv
