// map!: making, path access, the searching and editing actions, reflect,
// compare and the text forms.
//
// Every lookup goes through the map's hash table (kind 1) with a comparison
// mode: 0 equal? (text and words without regard to case), 2 strict-equal?,
// 9 same?. The loops read the block by (node, index): molding a value or
// appending to a result may move every buffer.
#include "runtime/datatypes/map.hpp"

#include <algorithm>
#include <optional>

#include "evaluator/actions.hpp"
#include "evaluator/stack.hpp"
#include "runtime/cycles.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/block_internal.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/float.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/datatypes/series.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/fire.hpp"
#include "runtime/gc_root.hpp"
#include "runtime/hash.hpp"
#include "runtime/memory.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace zuv::map {

namespace {

using block::detail::CycleEntry;
using block::detail::read_cell;

// Handed out where a lookup finds nothing; rewritten at every hand-out, so a
// caller that writes into it harms no later one.
Cell* none_cell() {
    // A single cell that outlives every call, so eval_path can hand back its address just as it
    // hands back a value slot in the block.
    static Cell none;
    return none::make_at(&none);
}

// Word 2 of a map cell holds the node of its pair block and word 3 the node of its hash table, as
// make_at sets them.
Node block_of(const Cell* map) { return map->w2; }
Node table_of(const Cell* map) { return map->w3; }
// Counts every cell of the block, keys and values, removed pairs included: three live pairs and
// one removed pair give 8.
int32_t total_of(Node block) { return memory::length_of(memory::buffer_of(block)); }
// A map keeps its keys and values in a block that no value reaches.
Cell* cell_at(Node block, int32_t i) { return memory::internal_cells(memory::buffer_of(block)) + i; }

// A removed pair keeps its key cell in place, so its position and table bucket stay; only the
// value cell's header is zero, and store_at can bring the pair back.
bool removed_q(Node block, int32_t key_position) { return cell_at(block, key_position + 1)->header == 0; }

bool any_word_q(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_LIT_WORD || type == TYPE_GET_WORD;
}

// The series key types that copy_series_key duplicates; any other key is kept as given.
bool copied_key_q(uint32_t type) {
    switch (type) {
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_BINARY: case TYPE_TAG: case TYPE_EMAIL:
    case TYPE_REF:
        return true;
    default: return false;
    }
}

// The map keeps its own copy of a series key (a text, a file...), and hands out
// copies again (words-of, body-of, find, foreach): a key changed in place would
// sit in the hash table under its old text, where no look-up finds it.
void copy_series_key(Cell* key) {
    if (!copied_key_q(type_of(key))) return;
    // A type with no copy slot keeps the very key it was given.
    auto copy = get_slot<Act::copy>(type_of(key));
    if (!copy) return;
    Cell original = *key;
    Cell copied{};
    // The rooted local keeps the new series alive while the copy allocates; the key's flag bits
    // are kept and only the type comes from the copy.
    collector::Root keep(copied);
    copy(&original, &copied, nullptr, false, nullptr);
    uint32_t flags = key->header & ~TYPE_MASK;
    *key = copied;
    key->header = (copied.header & TYPE_MASK) | flags;
}

// The position of the live or removed pair whose key matches, or -1.
int32_t find_pair(const Cell* map, const Cell* key, int32_t mode) {
    // The plain-key probe answers a position, -1 when such a key is absent, or -2 when it does not
    // handle this key, and only -2 falls to the general search.
    const int32_t at = hash::find_plain_map_key(table_of(map), key, mode);  // the everyday key, at once
    return at != -2 ? at : hash::find_position(table_of(map), key, 0, 1, mode, false, false);
}

// The position of a live pair, or -1.
int32_t find_live(const Cell* map, const Cell* key, int32_t mode) {
    int32_t at = find_pair(map, key, mode);
    // A removed pair counts as absent here, though find_pair still reports it.
    return at >= 0 && !removed_q(block_of(map), at) ? at : -1;
}

// same? wins over /case: /same gives COMP_SAME, /case alone strict-equal?, neither equal?.
int32_t lookup_mode(bool case_q, bool same) { return same ? COMP_SAME : case_q ? COMP_STRICT_EQUAL : COMP_EQUAL; }

// The value of the pair at key position at (live, or removed and live
// again) becomes value; returns the block position of the value.
int32_t store_at(const Cell* map, int32_t at, const Cell& value) {
    // Bringing a removed pair back raises the live count that entry_count reads.
    if (removed_q(block_of(map), at)) hash::table_of(table_of(map))->size++;
    Cell* slot = cell_at(block_of(map), at + 1);
    *slot = value;
    // The stored value drops its new-line flag so mold lays out the entries itself.
    slot->header &= ~FLAG_NEW_LINE;
    return at + 1;
}

// One step of extend and of a path set: the key's pair gets the value (a new
// pair at the tail for a new key). Returns the block position of the value.
int32_t set_value(const Cell* map_in, const Cell* key_in, const Cell* value_in, int32_t mode, const Cell* path) {
    // A plain key the map holds: its value stored where nothing allocates.
    const int32_t present = hash::find_plain_map_key(table_of(map_in), key_in, mode);
    // An existing plain key is updated in place, with no local copies and nothing allocated.
    if (present >= 0) return store_at(map_in, present, *value_in);
    // The arguments may point into buffers that the allocations below move, so rooted local copies
    // are used from here on.
    Cell map = *map_in, key = *key_in, value = *value_in;
    collector::Root keep_map(map), keep_key(key), keep_value(value);
    // A plain key found missing (-1) is missing still: only another key
    // needs the general look-up.
    int32_t at = present == -1 ? -1 : find_pair(&map, &key, mode);
    if (at >= 0) return store_at(&map, at, value);
    // Hashed before normalize_key rewrites the key; 0 when put_key will hash the stored key
    // itself.
    const uint32_t hash = present == -1 ? hash::plain_key_hash(&key) : 0;
    // May raise invalid-path for an unsupported key type, before the block grows.
    normalize_key(&key, path);
    Node block = block_of(&map);
    cell::reserve_tail_bytes(block, 2 * int32_t(sizeof(Cell)));
    // The block grew by two cells, so the new pair is its last: with 6 cells before, the total is
    // 8 and the key goes at 6.
    at = total_of(block) - 2;
    *cell_at(block, at) = key;
    cell::begin(cell_at(block, at + 1));
    // A plain key found missing (its stored copy hashes alike) takes its
    // bucket with no second probe of the keys.
    if (present == -1) hash::put_new_map_key(table_of(&map), at, hash);
    else hash::put_key(table_of(&map), at);
    Cell* slot = cell_at(block, at + 1);
    *slot = value;
    slot->header &= ~FLAG_NEW_LINE;
    return at + 1;
}

// Two symbols name the same field when they resolve alike, so a field given as either form picks
// it.
bool same_symbol_q(int32_t a, int32_t b) { return symbol::resolve(a) == symbol::resolve(b); }

// Writes the live entries: mold (with "#[" and "]" unless only) or form.
int32_t mold_entries(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int32_t part,
                     int32_t indent, bool molding) {
    // A map already being molded writes a marker instead of recursing, and the budget is returned
    // as it stands.
    if (cycles::mold_cycle_marker(value, buffer, part, molding)) return part;
    Cell map = *value;
    Node block = block_of(&map);
    // The loop stops after this many live pairs, so removed pairs at the tail are never read.
    int32_t live = hash::table_of(table_of(&map))->size;
    bool brackets = molding && !only;
    // mold/only and form get no brackets; a flat mold keeps every entry on one line.
    bool lines = molding && !only && !flat;  // one entry per indented line
    int32_t level = indent + 1;
    // The block stays marked as in progress while its entries mold, so a map that holds itself is
    // caught by the marker check.
    CycleEntry entry(block);
    if (brackets) {
        string::concatenate_literal(buffer, "#[");
        // part is the remaining budget, lowered by each character written.
        part -= 2;
    }
    int32_t seen = 0;
    Cell key, item;
    // Each cell is read afresh by (node, index), since a nested mold may move the block's buffer.
    for (int32_t i = 0; seen < live && read_cell(block, i, &key) && read_cell(block, i + 1, &item); i += 2) {
        if (item.header == 0) continue;
        if (lines) {
            string::concatenate_literal(buffer, "\n");
            part--;
            for (int32_t l = 0; l < level; l++) string::concatenate_literal(buffer, "    ");
            // At indent 0 each entry starts with a newline and four spaces, lowering part by 5.
            part -= 4 * level;
        } else if (seen > 0) {
            // Without line layout, a flat mold separates entries with a space; form and mold/only
            // use a newline.
            string::concatenate_literal(buffer, flat && molding ? " " : "\n");
            part--;
        }
        seen++;
        key.header &= ~FLAG_NEW_LINE;
        item.header &= ~FLAG_NEW_LINE;
        // Keys and values are molded even when the map is formed, one level deeper than the map.
        part = actions::call_mold(&key, buffer, false, all, flat, arg, part, level);
        string::concatenate_literal(buffer, " ");
        part--;
        part = actions::call_mold(&item, buffer, false, all, flat, arg, part, level);
        // Once the budget is spent the remaining entries are left out.
        if (part <= 0) return part;
    }
    // The closing bracket goes on its own line at the map's own indent.
    if (lines && seen > 0) {
        string::concatenate_literal(buffer, "\n");
        part--;
        for (int32_t l = 0; l < indent; l++) string::concatenate_literal(buffer, "    ");
        part -= 4 * std::max(indent, 0);
    }
    if (brackets) {
        string::concatenate_literal(buffer, "]");
        part--;
    }
    return part;
}

// equal? and strict-equal? of two maps' entries: 0 equal, 1 unequal.
int32_t compare_entries(Cell* value1, Cell* value2, int32_t op) {
    Cell a = *value1, b = *value2;
    // The same block at the same position is equal under every mode.
    if (a.w2 == b.w2 && a.w1 == b.w1) return 0;
    // same? holds only for the identical map.
    if (op == COMP_SAME) return -1;
    // A map already being compared counts as equal only when the other is too, which ends the
    // recursion of a map inside itself.
    if (cycles::visited_q(a.w2)) return cycles::visited_q(b.w2) ? 0 : -1;
    int32_t live = entry_count(&a);
    // Different live counts settle the answer before any key is looked up; two empty maps are
    // equal.
    if (live != entry_count(&b)) return 1;
    if (live == 0) return 0;
    bool strict = op == COMP_STRICT_EQUAL || op == COMP_STRICT_EQUAL_WORD;
    // Both blocks are marked for the length of the comparison, which the visited checks above rely
    // on.
    CycleEntry first(a.w2);
    CycleEntry second(b.w2);
    int32_t seen = 0;
    Cell key, item;
    for (int32_t i = 0; seen < live && read_cell(a.w2, i, &key) && read_cell(a.w2, i + 1, &item); i += 2) {
        if (item.header == 0) continue;
        seen++;
        if (strict) {
            // Under strict-equal? each key has at most one match in the second map, so one look-up
            // and one value comparison decide it.
            int32_t at = find_live(&b, &key, COMP_STRICT_EQUAL);
            if (at < 0) return 1;
            Cell other = *cell_at(b.w2, at + 1);
            if (!actions::compare_star(&item, &other, COMP_STRICT_EQUAL)) return 1;
            continue;
        }
        // Every equal key of the second map (keys differing only in case are
        // separate entries there) is tried until one holds an equal value.
        bool matched = false;
        // Probe state that find_next_key carries from one equal key to the next.
        int32_t bucket = -1, start = 0, step = 0;
        while (!matched) {
            const Cell* found = hash::find_next_key(table_of(&b), &key, &bucket, &start, &step);
            if (!found) break;
            // The pair position is the found key's offset from the head of the second map's block.
            int32_t at = int32_t(found - memory::cells_head(memory::buffer_of(b.w2)));
            if (removed_q(b.w2, at)) continue;
            Cell other = *cell_at(b.w2, at + 1);
            matched = actions::compare_star(&item, &other, COMP_EQUAL);
        }
        // No equal key of the second map held an equal value, so the maps differ.
        if (!matched) return 1;
    }
    return 0;
}

}  // namespace

// ---- runtime helpers ----

Cell* make_at(Cell* target, const Cell* block, int32_t size) {
    // A given block's cell is taken over whole, its position included; otherwise a new block of
    // size cells is made.
    if (block) {
        *target = *block;
    } else {
        block::make_at(target, size);
    }
    Cell source = *target;
    // The table is built over the cells as a plain block, whatever type the given cell had.
    source.header = TYPE_BLOCK;
    Node table = hash::make_table(size, &source, hash::KIND_MAP, 0);
    target->w3 = table;
    cell::set_type(target, TYPE_MAP);
    return target;
}

Cell* push(const Cell* map) { return stack::push(map); }

// The live pair count kept by the table, not the block's length.
int32_t entry_count(const Cell* map) { return hash::table_of(table_of(map))->size; }

// Matches under equal? and writes only an existing pair, reviving a removed one; an absent key
// adds nothing and answers false.
bool set_existing(const Cell* map, const Cell* key, const Cell& value) {
    int32_t at = find_pair(map, key, COMP_EQUAL);
    if (at < 0) return false;
    store_at(map, at, value);
    return true;
}

// No path is given, so an invalid key raises invalid-path naming none.
void put_plain(const Cell& map, const Cell& key, const Cell& value) {
    set_value(&map, &key, &value, COMP_EQUAL, nullptr);
}

bool valid_key_type_q(uint32_t type) {
    switch (type) {
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT:
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
    case TYPE_ISSUE: case TYPE_PAIR: case TYPE_PERCENT: case TYPE_TUPLE: case TYPE_BINARY: case TYPE_TIME:
    case TYPE_TAG: case TYPE_EMAIL: case TYPE_DATE: case TYPE_MONEY: case TYPE_REF: case TYPE_POINT2D:
    case TYPE_POINT3D:
        return true;
    default: return false;
    }
}

void normalize_key(Cell* key, const Cell* path) {
    uint32_t type = type_of(key);
    if (!valid_key_type_q(type)) {
        // Without a path the error names none.
        Cell p = path ? *path : Cell{TYPE_NONE, 0, 0, 0};
        Cell datatype;
        datatype::make_at(&datatype, int32_t(type));
        fire(ErrorCategory::script, "invalid-path", &p, &datatype);
    }
    if (any_word_q(type)) {
        // Every word kind is stored as set-word!; reflect, find and foreach turn it back into
        // word!.
        key->header = (key->header & ~TYPE_MASK) | TYPE_SET_WORD;
    } else {
        copy_series_key(key);
    }
}

Cell* extend(Cell* map, const Cell* block, bool case_q) {
    Cell m = *map, b = *block;
    collector::Root keep_map(m), keep_block(b);
    // A negative block position counts as the head.
    int32_t head = std::max(int32_t(b.w1), 0);
    int32_t n = total_of(b.w2) - head;
    // An odd number of cells raises before any pair is stored: five cells give invalid-arg.
    if (n > 0 && n % 2 != 0) fire(ErrorCategory::script, "invalid-arg", &b);
    Cell key, value;
    for (int32_t i = head; read_cell(b.w2, i, &key) && read_cell(b.w2, i + 1, &value); i += 2)
        set_value(&m, &key, &value, case_q ? COMP_STRICT_EQUAL : COMP_EQUAL, nullptr);
    return map;
}

bool assign_foreach_words(const Cell* words_in, Cell* map, int32_t count) {
    Cell words = *words_in;
    int32_t words_head = std::max(int32_t(words.w1), 0);
    Cell w;
    // Every word is checked before any is set, so a bad word leaves all words as they were.
    for (int32_t i = 0; i < count && read_cell(words.w2, words_head + i, &w); i++)
        if (!any_word_q(type_of(&w))) fire(ErrorCategory::script, "invalid-arg", &w);
    bool any = false;
    // The map cell's word 1 is the pair cursor; it moves past removed pairs, while at also moves
    // past each word assigned.
    int32_t at = int32_t(map->w1);  // map is a data stack cell: it stays in place
    for (int32_t i = 0; i < count && read_cell(words.w2, words_head + i, &w); i++) {
        Node block = block_of(map);
        if (i % 2 == 0) {
            // Only a word that takes a key skips removed pairs, so a key and the value after it
            // stay together.
            while (at + 1 < total_of(block) && removed_q(block, at)) {
                at += 2;
                map->w1 += 2;
            }
        }
        Cell value;
        // Past the end, or a key with no value after it, the word gets none.
        if (at >= total_of(block) || (i % 2 == 0 && at + 1 >= total_of(block))) {
            none::make_at(&value);
        } else {
            value = *cell_at(block, at);
            value.header &= ~FLAG_NEW_LINE;
            if (i % 2 == 0) {
                // A key is handed out as word! and a series key as a copy, as reflect does.
                if (type_of(&value) == TYPE_SET_WORD) cell::set_type(&value, TYPE_WORD);
                copy_series_key(&value);
            }
            // True when at least one word got a cell of the map rather than none.
            any = true;
        }
        at++;
        w.header = (w.header & ~TYPE_MASK) | TYPE_WORD;
        word::set(&w, &value);
    }
    return any;
}

// ---- action slots ----

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    // to passes -1 here; a number spec then raises bad-to-arg.
    bool to_q = type == -1;
    int32_t size = 0;
    // The map is built in a data stack cell, and stack::top is set back to it once proto holds the
    // result.
    Cell* made = cell::begin(stack::push_raw());
    bool have_block = false;
    switch (type_of(spec)) {
    case TYPE_INTEGER: case TYPE_FLOAT: {
        if (to_q) return raise_bad_to_arg(TYPE_MAP, spec);
        if (type_of(spec) == TYPE_FLOAT && integer::float_out_of_range_q(spec))
            return raised(ErrorCategory::script, "out-of-range", spec);
        // A float is truncated toward zero: 3.9 asks for 3 pairs, that is 6 cells.
        int64_t n = type_of(spec) == TYPE_INTEGER ? integer::get_value(spec) : int64_t(float_::get(spec));
        if (n < 0) return raised(ErrorCategory::script, "out-of-range", spec);
        // More than 2^28 pairs raises no-memory before anything is allocated.
        if (n > (1 << 28)) return raised(ErrorCategory::internal, "no-memory");
        size = int32_t(2 * n);
        break;
    }
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: {
        // Only the cells from the block's position to its tail count; a position past the tail
        // gives 0.
        int32_t length = std::max(total_of(spec->w2) - std::max(int32_t(spec->w1), 0), 0);
        if (length % 2 != 0) return raised(ErrorCategory::script, "invalid-arg", spec);
        // The map gets its own copy of the spec's cells, with their new-line flags cleared.
        block::clone(spec, made, false, false);
        SeriesBuffer* s = memory::buffer_of(made->w2);
        for (Cell* c = memory::internal_cells(s), *end = c + memory::length_of(s); c < end; c++) c->header &= ~FLAG_NEW_LINE;
        cell::set_type(made, TYPE_BLOCK);
        // Word 3 is cleared before make_at puts the table node there.
        made->w3 = 0;
        size = length;
        have_block = true;
        break;
    }
    case TYPE_MAP:
        // A map spec is copied, table included, as copy does.
        copy(spec, made, nullptr, false, nullptr);
        *proto = *made;
        stack::top = made;
        return proto;
    default:
        return raise_bad_to_arg(TYPE_MAP, spec);
    }
    // An empty spec still reserves room for one pair.
    if (size == 0) size = 2;
    make_at(made, have_block ? made : nullptr, size);
    *proto = *made;
    stack::top = made;
    return proto;
}

Cell* to(Cell* proto, Cell* spec, int32_t) { return make(proto, spec, -1); }

Cell* reflect(Cell* value, int32_t field) {
    Cell map = *value;
    int32_t live = entry_count(&map);
    // Only words, values and body are answered; any other field raises not-done.
    bool keys = same_symbol_q(field, sym::words);
    bool values = same_symbol_q(field, sym::values);
    bool body = same_symbol_q(field, sym::body);
    if (!keys && !values && !body) fire(ErrorCategory::internal, "not-done");
    // body holds two cells per live pair, words and values one; at least 1 cell is reserved.
    Cell* result = block::make_at(stack::push_raw(), std::max(body ? 2 * live : live, 1));
    int32_t seen = 0;
    Cell key, item;
    for (int32_t i = 0; seen < live && read_cell(map.w2, i, &key) && read_cell(map.w2, i + 1, &item); i += 2) {
        if (item.header == 0) continue;
        seen++;
        if (keys || body) {
            // words-of gives word! keys with no line breaks; body-of keeps set-word! keys and
            // starts each pair on a new line.
            if (keys) {
                key.header &= ~FLAG_NEW_LINE;
                if (type_of(&key) == TYPE_SET_WORD) cell::set_type(&key, TYPE_WORD);
            } else {
                key.header |= FLAG_NEW_LINE;
            }
            copy_series_key(&key);
            block::append_cell(result, &key);
        }
        if (values || body) {
            item.header &= ~FLAG_NEW_LINE;
            block::append_cell(result, &item);
        }
    }
    *value = *result;
    stack::top = result;
    return value;
}

int32_t form(Cell* value, Cell* buffer, Cell* arg, int32_t part) {
    return mold_entries(value, buffer, false, false, false, arg, part, 0, false);
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int32_t part, int32_t indent) {
    return mold_entries(value, buffer, only, all, flat, arg, part, indent, true);
}

// With no value this is a get, answering the value slot or a none cell; with a value it stores it
// and answers the stored slot.
const Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int32_t, bool case_q, bool,
                bool, bool) {
    int32_t mode = case_q ? COMP_STRICT_EQUAL : COMP_EQUAL;
    if (!value) {
        int32_t at = find_live(parent, element, mode);
        return at < 0 ? none_cell() : cell_at(block_of(parent), at + 1);
    }
    Cell map = *parent;
    int32_t at = set_value(&map, element, value, mode, path ? path : nullptr);
    return cell_at(block_of(&map), at);
}

int32_t compare(Cell* value1, Cell* value2, int32_t op) {
    // A map compares only with a map.
    if (type_of(value2) != TYPE_MAP) return COMPARE_INCOMPARABLE;
    switch (op) {
    case COMP_SORT: case COMP_CASE_SORT:
        // Sorting orders maps by block node with no regard to content; the ordering operators
        // answer incomparable.
        return value1->w2 < value2->w2 ? -1 : value1->w2 > value2->w2 ? 1 : 0;
    case COMP_LESSER: case COMP_LESSER_EQUAL: case COMP_GREATER: case COMP_GREATER_EQUAL:
        return COMPARE_INCOMPARABLE;
    default:
        return compare_entries(value1, value2, op);
    }
}

Cell* clear(Cell* value) {
    // Only the table is cleared; the pair block itself is not touched here.
    hash::clear_table(table_of(value));
    return value;
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    (void)part;  // /part has no meaning for a map
    bool typed = series::given(types, value);
    Cell source = *value;
    collector::Root keep(source);
    // With /types a deep copy guards cycles here; copy/deep alone leaves that to the block copy.
    std::optional<cycles::AcyclicEntry> entry;  // copy/deep alone guards itself in the block copy
    if (deep && typed) entry.emplace(source.w2);
    Cell whole = source;
    whole.header = TYPE_BLOCK;
    // The whole block is copied from its head, deeply only when no types are given.
    whole.w1 = 0;
    whole.w3 = 0;
    block::copy(&whole, result, nullptr, deep && !typed, nullptr);
    // The new table indexes the copied block, so both maps look up independently.
    Node table = hash::copy_table(source.w3, result->w2);
    result->w3 = table;
    cell::set_type(result, TYPE_MAP);
    // From position 1 in steps of 2 only values are copied by type, never keys.
    if (typed) block::copy_values_of_types(result, 1, total_of(result->w2), 2, deep, types);
    return result;
}

Cell* find(Cell* series, Cell* value, Cell*, bool, bool case_q, bool same, bool, Cell*, Cell*, bool, bool, bool,
           bool) {
    int32_t at = find_live(series, value, lookup_mode(case_q, same));
    // find answers the matching key itself, as word! and copied, or none.
    if (at < 0) return none::make_at(series);
    Cell key = *cell_at(block_of(series), at);
    key.header &= ~FLAG_NEW_LINE;
    if (type_of(&key) == TYPE_SET_WORD) cell::set_type(&key, TYPE_WORD);
    copy_series_key(&key);
    *series = key;
    return series;
}

int32_t length_q(Cell* value) { return entry_count(value); }

Cell* put(Cell* series, Cell* key, Cell* value, bool case_q) {
    // put answers the value stored, not the map.
    set_value(series, key, value, case_q ? COMP_STRICT_EQUAL : COMP_EQUAL, nullptr);
    return value;
}

Cell* remove(Cell* value, Cell*, Cell* key) {
    if (!series::given(key, value)) fire(ErrorCategory::script, "missing-arg");
    // Removal matches strictly, so a key that differs only in case stays.
    int32_t at = find_live(value, key, COMP_STRICT_EQUAL);
    if (at >= 0) hash::remove_entry(table_of(value), at);
    return value;
}

Cell* select(Cell* series, Cell* value, Cell*, bool, bool case_q, bool same, bool, Cell*, Cell*, bool, bool) {
    // select answers the value of the live pair, or none when the key is absent.
    int32_t at = find_live(series, value, lookup_mode(case_q, same));
    if (at < 0) return none::make_at(series);
    Cell item = *cell_at(block_of(series), at + 1);
    *series = item;
    return series;
}

// ---- registration ----

namespace {

// Each entry sits at its action's number, counted in the comments; NONE leaves that action
// unsupported for map!.
constexpr SlotEntry row[] = {
    slot<Act::make, &map::make>,            // 1
    NONE,                                   // 2 random
    slot<Act::reflect, &map::reflect>,      // 3
    slot<Act::to, &map::to>,                // 4
    slot<Act::form, &map::form>,            // 5
    slot<Act::mold, &map::mold>,            // 6
    slot<Act::eval_path, &map::eval_path>,  // 7
    NONE,                                   // 8
    slot<Act::compare, &map::compare>,      // 9
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 10-19
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,        // 20-28
    slot<Act::clear, &map::clear>,          // 29
    slot<Act::copy, &map::copy>,            // 30
    slot<Act::find, &map::find>,            // 31
    NONE, NONE, NONE, NONE,                 // 32-35
    slot<Act::length_q, &map::length_q>,    // 36
    NONE, NONE, NONE, NONE,                 // 37-40
    slot<Act::put, &map::put>,              // 41
    slot<Act::remove, &map::remove>,        // 42
    NONE,                                   // 43 reverse
    slot<Act::select, &map::select>,        // 44
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 45-54
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,              // 55-62
};
ZUV_CHECK_ROW(row);

}  // namespace

void register_type() { datatype::register_type(TYPE_MAP, 0, "map!", row); }

}  // namespace zuv::map
