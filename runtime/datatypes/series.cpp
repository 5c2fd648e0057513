// series!: navigation and editing written once for every element size.
#include "runtime/datatypes/series.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "evaluator/random.hpp"
#include "evaluator/stack.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/registry.hpp"
#include "runtime/scratch.hpp"
#include "runtime/sort.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/symbol.hpp"
#include "runtime/datatypes/unset.hpp"
#include "runtime/datatypes/vector.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/fire.hpp"
#include "runtime/hash.hpp"
#include "runtime/ownership.hpp"
#include "runtime/words.hpp"

namespace zuv::series {

namespace {

// ---- positions ----

int32_t shift_of(const SeriesBuffer* s) { return unit_shift(memory::unit_of(s)); }
int32_t total_of(const SeriesBuffer* s) { return memory::used_bytes(s) >> shift_of(s); }
// Address of the element at absolute index i (from the first used element).
const uint8_t* element(const SeriesBuffer* s, int64_t i) { return memory::head_of(s) + (i << shift_of(s)); }
// The same for a change of the series (see memory::changing).
uint8_t* element_to_change(SeriesBuffer* s, int64_t i) {
    // The address is computed from memory::head_of only after memory::changing has run on the
    // buffer, so every write made through this pointer comes after that call.
    memory::changing(s);
    return memory::head_of(s) + (i << shift_of(s));
}

// Clamping happens in 64 bits, so values beyond int32 range still land on a bound: v = 5000000000
// with bounds 0..100 gives 100 instead of a wrapped value.
int32_t clamp32(int64_t v, int32_t low, int32_t high) { return int32_t(std::clamp<int64_t>(v, low, high)); }

// Blocks, paths, parens, hashes and maps hold whole cells, so their elements are read and written
// as Cell rather than decoded from bytes.
bool cell_series_q(uint32_t type) { return any_block_q(type) || (type & TYPE_MASK) == TYPE_MAP; }
// Two values share a series when they have the same type and the same buffer node in w2, whatever
// their head positions.
bool same_series_q(const Cell* a, const Cell* b) { return type_of(a) == type_of(b) && a->w2 == b->w2; }

// ---- errors ----

// script out-of-range naming the index, raised as a status (see raised).
std::nullptr_t raise_out_of_range_int(int32_t n) {
    // The index goes into an integer cell so the error can name it; the caller gets nullptr back
    // as the raised status.
    Cell c;
    integer::make_at(cell::begin(&c), n);
    return raised(ErrorCategory::script, "out-of-range", &c);
}

// Tells an owned series' owner of a change (ownership.hpp): true when an
// owner was told. The handler runs user code that may change the series:
// callers re-read positions and buffers after it.
bool notify(const Cell* value, const Cell& action, const Cell* new_value, int32_t index, int32_t part) {
    // An unowned series skips the check and answers false, which tells callers not to send the
    // matching after-change notice.
    if (!(buffer_of(value)->flags & SERIES_OWNED)) return false;
    return ownership::check(value, &action, new_value, index, part);
}

// Removes count elements at absolute index start, moving the rest down.
void close_gap(SeriesBuffer* s, int32_t start, int32_t count) {
    // Element counts come from used bytes and the unit shift: with 2-byte units and 20 used bytes,
    // total is 10.
    int32_t total = total_of(s);
    // A start at or past the tail, or a count of zero or less, leaves the series unchanged.
    if (start >= total || count <= 0) return;
    int32_t shift = shift_of(s);
    uint8_t* at = element_to_change(s, start);
    // When the removal reaches the tail, nothing after it survives, so only the tail moves. With
    // total 10, start 7 and count 5, the tail is set at element 7 and no bytes are copied.
    if (int64_t(start) + count >= total) {
        s->tail = s->head + (start << shift);
        return;
    }
    // from is the first element kept; memmove is needed because the source and destination overlap
    // within one buffer.
    uint8_t* from = at + (int64_t(count) << shift);
    std::memmove(at, from, size_t(memory::tail_of(s) - from));
    // The tail offset is in bytes, so it drops by count shifted by the unit size.
    s->tail -= count << shift;
}

// Makes room for bytes more at the tail, growing to twice the needed size.
SeriesBuffer* ensure_room(Node n, int64_t bytes) {
    // The returned buffer may be a new one. Callers must refetch any other buffer or pointer taken
    // before this call.
    SeriesBuffer* s = memory::buffer_of(n);
    int64_t need = int64_t(s->tail) + bytes;
    // Growth asks for twice the used bytes plus the request: 100 used and 20 more gives 240.
    if (need > s->size) s = memory::expand_series(n, 2 * (int64_t(memory::used_bytes(s)) + bytes));
    return s;
}

// Exchanges two non-overlapping runs of n bytes.
void swap_bytes(uint8_t* a, uint8_t* b, size_t n, uint8_t* temp) {
    // temp must hold at least n bytes; it carries a's bytes while b is copied over a.
    std::memcpy(temp, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, temp, n);
}

// A uniform integer in 1..limit. Draws never allocate: buffers stay put.
int32_t draw(int32_t limit, bool secure) { return zuv::random::uniform_int(secure, limit); }

// The code point goes in w2, and the type is set last on the cell that cell::begin prepared.
Cell* make_char_at(Cell* c, uint32_t cp) {
    cell::begin(c)->w2 = cp;
    return cell::set_type(c, TYPE_CHAR);
}

// The element at absolute index p, as pick and random/only give it. A cell
// series answers the cell itself; other kinds are written into out.
const Cell* element_value(Cell* value, int32_t p, Cell* out) {
    uint32_t type = type_of(value);
    SeriesBuffer* s = buffer_of(value);
    // The answer points into the buffer itself, so it is valid only until the series changes or
    // moves.
    if (cell_series_q(type)) return reinterpret_cast<const Cell*>(element(s, p));
    // Vector elements are decoded with the buffer's unit size and the element type kept in the
    // value's w3.
    if (type == TYPE_VECTOR) return vector::element_value(element(s, p), int32_t(memory::unit_of(s)), value->w3, out);
    // A binary element is one byte, answered as an integer.
    if (type == TYPE_BINARY) return integer::make_at(cell::begin(out), *element(s, p));
    // Any other series is treated as a string, read with the buffer's unit size as the character
    // width.
    return make_char_at(out, string::get_char(element(s, p), memory::unit_of(s)));
}

// Pick and poke's absolute position for a 1-based index (negative: back from
// the head), or -1 when out of range.
int64_t pick_position(const Cell* value, int32_t index) {
    // Index 0 names no element.
    if (index == 0) return -1;
    // A positive index counts from 1 at the head and a negative one from just before it. With head
    // 3, index 2 gives absolute 4 and index -1 gives 2.
    int64_t p = int64_t(head_index(value)) + index + (index > 0 ? -1 : 0);
    // Only the buffer's bounds matter, so a negative index may reach elements before the head.
    if (p < 0 || p >= total_length(value)) return -1;
    return p;
}

}  // namespace

void fire_refine_arg(const Cell& refinement, const Cell* arg) {
    fire(ErrorCategory::script, "invalid-refine-arg", &refinement, arg);
}

// An integer part is returned as given, which may be zero or negative. A series part must be the
// same series, and the count is the distance between heads: head 2 and part head 5 give 3.
int64_t part_count(const Cell* value, const Cell* part, int64_t head) {
    if (type_of(part) == TYPE_INTEGER) return integer::get_value(part);
    if (!same_series_q(value, part))
        return raise(ErrorCategory::script, "invalid-refine-arg", &refinements::part, part), PART_RAISED;
    return int64_t(head_index(part)) - head;
}

int32_t record_size(const Cell* skip, const Cell* first) {
    // Without /skip, each record is one element.
    if (!given(skip, first)) return 1;
    if (type_of(skip) != TYPE_INTEGER || integer::get_value(skip) < 1) fire_refine_arg(refinements::skip, skip);
    return integer::get_value(skip);
}

// Like record_size, except that a step below 1 reports out-of-range, naming the value, instead of
// an invalid refinement argument.
int64_t find_step(const Cell* skip, const Cell* series) {
    if (!given(skip, series)) return 1;
    if (type_of(skip) != TYPE_INTEGER) fire_refine_arg(refinements::skip, skip);
    int64_t step = integer::get_value(skip);
    if (step < 1) fire(ErrorCategory::script, "out-of-range", skip);
    return step;
}

// The record size must divide a non-empty length evenly. With n = 6, skip 3 passes, while skip 4
// fails because n % s is not 0.
SortOptions sort_options(const Cell* series, int64_t n, const Cell* skip, const Cell* comparator, bool all,
                         bool reverse) {
    int64_t s = 1;
    if (given(skip, series)) {
        if (type_of(skip) != TYPE_INTEGER) fire_refine_arg(refinements::skip, skip);
        s = integer::get_value(skip);
        if (s < 1 || (n > 0 && (n < s || n % s != 0))) fire_refine_arg(refinements::skip, skip);
    } else if (all) {
        // /all has no meaning without /skip.
        fire(ErrorCategory::script, "bad-refines");
    }
    uint32_t flags = reverse ? SORT_REVERSE : 0;
    // Under /all the record size itself is packed into the field bits of the flags.
    if (all) flags |= SORT_ALL | uint32_t(s) << SORT_FIELD_SHIFT;

    const Cell* function = nullptr;
    if (given(comparator, series)) {
        switch (type_of(comparator)) {
            case TYPE_FUNCTION: function = comparator; break;
            case TYPE_INTEGER: {
                // An integer comparator picks a field inside each record, so it needs /skip and
                // cannot be combined with /all.
                if (!given(skip, series) || all) fire(ErrorCategory::script, "bad-refines");
                int32_t k = integer::get_value(comparator);
                if (k < 1 || k > s) fire(ErrorCategory::script, "out-of-range", comparator);
                // Fields are stored 0-based: /skip 3 with /compare 2 stores field 1.
                flags |= uint32_t(k - 1) << SORT_FIELD_SHIFT;
                break;
            }
            default: fire_refine_arg(refinements::compare, comparator);
        }
    }
    return {s, flags, function};
}

// An answer is turned into an order value: logic true gives 1 and false gives -1, while integers
// and floats are negated in sign, so 5 gives -5 and -2.5 gives 1.
int32_t comparator_order(const Cell* answer) {
    switch (type_of(answer)) {
        case TYPE_LOGIC: return answer->w1 ? 1 : -1;
        case TYPE_INTEGER: {
            int32_t n = integer::get_value(answer);
            // Negating INT32_MIN would overflow, so it maps to INT32_MAX.
            return n == INT32_MIN ? INT32_MAX : -n;
        }
        case TYPE_FLOAT: {
            double d = cell::get_float(answer);
            return d > 0.0 ? -1 : d < 0.0 ? 1 : 0;  // NaN gives 0
        }
        // none orders like false; any other type orders like true.
        case TYPE_NONE: return -1;
        default: return 1;
    }
}

bool any_block_q(uint32_t type) {
    // Flag bits above TYPE_MASK are dropped before the type is matched.
    switch (type & TYPE_MASK) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
        case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH: return true;
        default: return false;
    }
}

bool series_type_q(uint32_t type) {
    switch (type & TYPE_MASK) {
        // Binary, vector and image count as series alongside every block and string type.
        case TYPE_BINARY: case TYPE_VECTOR: case TYPE_IMAGE: return true;
        default: return any_block_q(type) || string::any_string_q(type);
    }
}

// ---- support functions ----

bool at_tail_q(const Cell* v) {
    // The head can lie past the tail once the series has been shortened through another reference,
    // so the test uses >=.
    SeriesBuffer* s = buffer_of(v);
    return int64_t(head_index(v)) >= total_of(s);
}

// The count runs from the buffer's first element and ignores the head.
int32_t total_length(const Cell* v) { return total_of(buffer_of(v)); }

// A head past the tail is pulled back to the tail and 0 is returned, so this changes v. With total
// 5, head 2 gives 3, and head 7 sets the head to 5 and gives 0.
int32_t get_length(Cell* v, bool from_start) {
    int32_t total = total_length(v);
    int32_t h = head_index(v);
    if (h > total) {
        set_head(v, total);
        return 0;
    }
    // from_start, or a negative head, answers the whole length.
    if (from_start || h < 0) return total;
    return total - h;
}

// The head moves only when the target is within the series, but the answer is true whenever the
// target reaches or passes the tail. With total 5 and head 3, n = 2 moves to 5 and answers true; n
// = 4 stays at 3 and answers true.
bool skip_ahead(Cell* v, int32_t n) {
    int32_t total = total_length(v);
    int64_t target = int64_t(head_index(v)) + n;
    if (target <= total) set_head(v, int32_t(target));
    return target >= total;
}

int32_t get_position(const Cell* v, const Cell* n, int32_t base) {
    if (type_of(n) != TYPE_INTEGER) fire(ErrorCategory::script, "invalid-arg", n);
    int64_t i = integer::get_value(n);
    // With base 1, indexes 0 and 1 both name the head: `at 1` gives head + 1 - 1, and `at 0`
    // switches to base 0 and gives head + 0. `at -1` gives head - 1.
    if (base == 1 && i <= 0) base = 0;
    // The result is clamped into 0..total, so an offset past either end stops at the head or the
    // tail.
    return clamp32(int64_t(head_index(v)) + i - base, 0, total_length(v));
}

// ---- navigation ----

Cell* head(Cell* v) {
    set_head(v, 0);
    return v;
}

Cell* tail(Cell* v) {
    set_head(v, total_length(v));
    return v;
}

Cell* next(Cell* v) {
    // next stops at the tail and back stops at 0; neither reports an error.
    if (head_index(v) < total_length(v)) set_head(v, head_index(v) + 1);
    return v;
}

Cell* back(Cell* v) {
    if (head_index(v) > 0) set_head(v, head_index(v) - 1);
    return v;
}

Cell* at(Cell* v, const Cell* n) {
    // at counts 1-based from the head, and skip counts 0-based.
    set_head(v, get_position(v, n, 1));
    return v;
}

Cell* skip(Cell* v, const Cell* n) {
    set_head(v, get_position(v, n, 0));
    return v;
}

// The logic result overwrites v, which is also the call's result cell.
Cell* head_q(Cell* v) { return logic::make_at(v, head_index(v) == 0); }

Cell* tail_q(Cell* v) { return logic::make_at(v, at_tail_q(v)); }

// The index is 1-based: head 0 answers 1.
Cell* index_q(Cell* v) { return integer::make_at(cell::begin(v), head_index(v) + 1); }

// ---- action slots ----

int32_t length_q(Cell* value) { return get_length(value, false); }

// On an out-of-range index, the value cell becomes none. For a cell series, the answer points into
// the buffer rather than into value.
const Cell* pick(Cell* value, int32_t index, Cell*) {
    int64_t p = pick_position(value, index);
    if (p < 0) return none::make_at(value);
    return element_value(value, int32_t(p), value);
}

Cell* poke(Cell* value, int32_t index, Cell* data, Cell*) {
    if (type_of(value) == TYPE_BLOCK) {
        // The everyday poke: a cell into a block that no owner watches and
        // no hash table indexes, the index in range.
        SeriesBuffer* s = buffer_of(value);
        // The position is worked out as in pick_position; 16-byte cells give the element count as
        // used_bytes >> 4.
        int64_t p = int64_t(head_index(value)) + index + (index > 0 ? -1 : 0);
        if (index != 0 && p >= 0 && p < (memory::used_bytes(s) >> 4) && !(s->flags & SERIES_OWNED)) {
            copy_cell(data, memory::cells_for_write(s) + p);
            return data;
        }
    }
    // Every other case goes through range checks, owner notices and hash updates.
    int64_t p = pick_position(value, index);
    if (p < 0) return raise_out_of_range_int(index);
    uint32_t type = type_of(value);
    // A vector checks that data fits its element kind before any owner is told.
    if (type == TYPE_VECTOR) vector::check_kind(value, data);
    bool owned = notify(value, words::poke, data, int32_t(p), 1);
    // The owner's handler may have resized the series, so the position is computed again from the
    // index.
    if (owned && (p = pick_position(value, index)) < 0) return raise_out_of_range_int(index);
    SeriesBuffer* s = buffer_of(value);
    if (cell_series_q(type)) {
        copy_cell(data, reinterpret_cast<Cell*>(element_to_change(s, p)));
        // A hash! keeps a table over its cells, so the changed slot is renumbered.
        if (Node table = hash::table_of_value(value)) hash::cells_changed(table, int32_t(p), 1);
    } else if (type == TYPE_VECTOR) {
        vector::store_element(element_to_change(s, p), int32_t(memory::unit_of(s)), data);
    } else if (type == TYPE_BINARY) {
        uint32_t d = type_of(data);
        if (d != TYPE_INTEGER && d != TYPE_CHAR) return raised(ErrorCategory::script, "invalid-arg", data);
        *element_to_change(s, p) = uint8_t(data->w2);
    } else {
        if (type_of(data) != TYPE_CHAR) return raised(ErrorCategory::script, "invalid-arg", data);
        // Strings are written through string::overwrite_char, which is given the buffer and the
        // position.
        string::overwrite_char(s, int32_t(p), data->w2);
    }
    // The after-change notice goes out only when the before-change notice reached an owner.
    if (owned) notify(value, words::poked, data, int32_t(p), 1);
    return data;
}

Cell* clear(Cell* value) {
    // get_length also pulls a head past the tail back to the tail, so n counts only elements from
    // the head.
    int32_t n = get_length(value, false);
    if (n < 1) return value;
    bool owned = notify(value, words::clear, nullptr, head_index(value), n);
    SeriesBuffer* s = buffer_of(value);
    int32_t old_total = total_of(s);
    // The handler may have shortened the series, so the head is clamped to the total read after
    // it.
    int32_t from = std::min(head_index(value), old_total);
    s->tail = int32_t(element_to_change(s, from) - s->data());
    // The hash table learns the count removed from the totals before and after the cut.
    if (Node table = hash::table_of_value(value)) hash::cells_removed(table, from, old_total - from, old_total);
    if (owned) notify(value, words::cleared, nullptr, head_index(value), 0);
    return value;
}

Cell* remove(Cell* value, Cell* part, Cell* key) {
    // Without /part, one element is removed.
    int64_t count = given(part, value) ? part_count(value, part, head_index(value)) : 1;
    if (count == PART_RAISED) return nullptr;
    if (count < 1) return value;
    if (given(key, value)) {
        // The key is found as find/case finds it; it goes with the element after it.
        auto find = get_slot<Act::find>(type_of(value));
        if (!find) fire_not_done();
        // The series and key are pushed as the find slot's arguments, and the stack top is
        // restored afterwards.
        Cell* saved_top = stack::top;
        Cell* series = stack::push(value);
        Cell* wanted = stack::push(key);
        // The found cell is copied out before the stack top is reset.
        Cell found = *find(series, wanted, nullptr, false, true, false, false, nullptr, nullptr, false, false,
                           false, false);
        stack::top = saved_top;
        if (type_of(&found) == TYPE_NONE) return none::make_at(value);
        // value takes the found position's w1, moving its head onto the key.
        value->w1 = found.w1;
        // The key's element is removed too: plain /key removes 2 elements, the key and the one
        // after it.
        count += 1;
    }
    int32_t start = head_index(value);
    // A head before the start or at or past the tail removes nothing.
    if (start < 0 || start >= total_length(value)) return value;
    int32_t c = clamp32(count, 0, INT32_MAX);
    bool owned = notify(value, words::remove, nullptr, start, c);
    int32_t old_total = total_length(value);
    close_gap(buffer_of(value), start, c);
    // The removed count is measured from the totals, because close_gap may cut fewer elements than
    // requested at the tail.
    if (Node table = hash::table_of_value(value))
        hash::cells_removed(table, start, old_total - total_length(value), old_total);
    if (owned) notify(value, words::removed, nullptr, start, 0);
    return value;
}

Cell* reverse(Cell* value, Cell* part, Cell* skip) {
    if (at_tail_q(value)) return value;
    int32_t length = get_length(value, false);
    // A /part count reaching past the tail is cut at the tail.
    int64_t count = given(part, value) ? std::min<int64_t>(part_count(value, part, head_index(value)), length) : length;
    if (count == PART_RAISED) return nullptr;
    if (count < 1) return value;
    int64_t k = 1;
    if (given(skip, value)) {
        if (type_of(skip) != TYPE_INTEGER) fire_refine_arg(refinements::skip, skip);
        k = integer::get_value(skip);
        // When the records add up to exactly one, there is nothing to reverse.
        if (k == count) return value;
        if (k < 1) fire(ErrorCategory::script, "out-of-range", skip);
        // The reversed stretch must be whole records: count 6 with skip 4 is rejected.
        if (count < k || count % k != 0) fire_refine_arg(refinements::skip, skip);
    }
    int32_t head = head_index(value);
    bool owned = notify(value, words::reverse, nullptr, head, int32_t(count));
    if (owned) {
        // The owner may have shortened the series: whole records that remain.
        int64_t left = get_length(value, false);
        // If the handler shortened the series, count drops to the whole records left: 5 left with
        // skip 2 gives 4.
        if (count > left) count = left - left % k;
    }

    SeriesBuffer* s = buffer_of(value);
    // record is the byte size of one record; the scratch buffer holds one record while two are
    // swapped.
    size_t record = size_t(k) << shift_of(s);
    Scratch<uint8_t, 64> temp{record};
    if (count >= k) {
        uint8_t* front = element_to_change(s, head_index(value));
        // back starts at the last record. The loop swaps records from both ends toward the middle:
        // [a b c d e f] with skip 2 becomes [e f c d a b].
        uint8_t* back = front + ((count - k) << shift_of(s));
        for (; front < back; front += record, back -= record) swap_bytes(front, back, record, temp.data());
        if (Node table = hash::table_of_value(value)) hash::cells_changed(table, head_index(value), int32_t(count));
    }
    if (owned) notify(value, words::reversed, nullptr, head, int32_t(count));
    return value;
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool, Cell*) {
    int32_t total = total_length(value);
    int64_t start = head_index(value);
    // A head past the tail copies nothing; otherwise the copy runs from the head to the tail.
    int64_t count = start > total ? 0 : total - start;
    if (given(part, value)) {
        if (type_of(part) == TYPE_PAIR) {
            // A pair part gives two 1-based offsets from the head. With head 0, 2x5 gives start 1
            // and count 3.
            int64_t x = int32_t(part->w2), y = int32_t(part->w3);
            start = std::max<int64_t>(0, start + x + (x > 0 ? -1 : 0));
            count = y < x ? 0 : y - x;
        } else {
            count = part_count(value, part, head_index(value));
            if (count == PART_RAISED) return nullptr;
        }
    }
    // A negative count copies the elements before start. Start 4 with count -6 is cut to count 4
    // from 0.
    if (count < 0) {
        count = -count;
        if (start - count < 0) {
            count = start;
            start = 0;
        } else {
            start -= count;
        }
    }
    if (start >= total) count = 0;
    // The count is cut to what lies between start and the tail.
    count = std::min<int64_t>(count, std::max<int64_t>(total - start, 0));

    Cell source = *value;  // the value may lie in a buffer that the copy moves
    Node node = cell::copy_part(source.w2, clamp32(start, 0, total), int32_t(count));
    cell::begin(result);
    result->w2 = node;
    if (type_of(&source) == TYPE_VECTOR) result->w3 = source.w3;
    // Of the source header, only the new-line flag is kept; the type is set afterwards.
    result->header = (source.header & FLAG_NEW_LINE) | TYPE_UNSET;
    return cell::set_type(result, type_of(&source));
}

Cell* move(Cell* origin, Cell* target, Cell* part) {
    uint32_t to_type = type_of(target);
    if (!series_type_q(to_type)) {
        // TODO: the called function's word and its second argument's word
        // join the datatype once the call stack exists.
        fire_with_datatype("expect-arg", to_type);
    }
    // Image pixels can't be moved either way, so any image side is rejected.
    uint32_t from_type = type_of(origin);
    if (from_type == TYPE_IMAGE || to_type == TYPE_IMAGE) {
        // Pixels live in the image backend, not in a series buffer.
        Cell a, b;
        datatype::make_at(&a, int32_t(from_type));
        datatype::make_at(&b, int32_t(to_type));
        fire(ErrorCategory::script, "move-bad", &a, &b);
    }
    // A move from the tail does nothing and answers the target.
    if (at_tail_q(origin)) return target;
    int32_t length = get_length(origin, false);
    int64_t count = 1;
    if (given(part, origin)) {
        if (type_of(part) != TYPE_INTEGER) fire_refine_arg(refinements::part, part);
        count = integer::get_value(part);
        if (count < 1) return target;
    }
    // The count is clamped into 1..length, so a large /part moves everything from the head.
    int32_t c = clamp32(count, 1, length);
    int32_t o = head_index(origin);
    if (origin->w2 != target->w2) {
        bool from_cells = cell_series_q(from_type), to_cells = cell_series_q(to_type);
        uint32_t unit = memory::unit_of(buffer_of(origin));
        // Binary and vector copy raw elements, so the two buffers must agree on unit size. Strings
        // may differ and are handled by string::move_part.
        bool fixed_width = from_type == TYPE_BINARY || from_type == TYPE_VECTOR || to_type == TYPE_BINARY ||
                           to_type == TYPE_VECTOR;
        if (from_cells != to_cells || (fixed_width && unit != memory::unit_of(buffer_of(target)))) {
            Cell a, b;
            datatype::make_at(&a, int32_t(from_type));
            datatype::make_at(&b, int32_t(to_type));
            fire(ErrorCategory::script, "move-bad", &a, &b);
        }
    }

    // The owners are told before and after; their handlers may change both
    // series, so the stretch is measured again after the first call.
    bool owned_from = notify(origin, words::move, target, o, c);
    // When both values share a buffer, that buffer's owner is told only once, through origin.
    bool owned_to = origin->w2 != target->w2 && notify(target, words::move, origin, head_index(target), c);
    auto moved = [&] {
        // A hash! on either side has its positions renumbered from its block.
        Node from_table = hash::table_of_value(origin), to_table = hash::table_of_value(target);
        if (from_table) hash::rebuild_all(from_table);
        if (to_table && to_table != from_table) hash::rebuild_all(to_table);
        if (owned_from) notify(origin, words::moved, target, o, c);
        if (owned_to) notify(target, words::moved, origin, head_index(target), c);
        return target;
    };
    // After the handlers run, origin may sit at its tail or be shorter, so both the count and the
    // start are read again.
    if (owned_from || owned_to) {
        if (at_tail_q(origin)) return moved();
        c = std::min(c, get_length(origin, false));
        o = head_index(origin);
    }

    if (origin->w2 != target->w2) {
        SeriesBuffer* from = buffer_of(origin);
        SeriesBuffer* to = buffer_of(target);
        uint32_t unit = memory::unit_of(from);
        if (unit != memory::unit_of(to)) {
            // Units of different widths need conversion, so the move is handed over as a byte
            // count from origin's unit.
            string::move_part(origin, target, c << shift_of(from));
            return moved();
        }
        // The nodes are kept because ensure_room may move the buffers; from is fetched again after
        // it.
        Node to_node = target->w2, from_node = origin->w2;
        // The target's head is clamped into its buffer, so an out-of-range head inserts at the
        // start or at the tail.
        int32_t t = std::min(std::max(head_index(target), 0), total_of(to));
        int32_t shift = shift_of(from);
        to = ensure_room(to_node, int64_t(c) << shift);  // may move both buffers
        from = memory::buffer_of(from_node);
        uint8_t* at = element_to_change(to, t);
        // A gap of c elements opens at t, the stretch is copied in, and only then is origin's gap
        // closed.
        std::memmove(at + (c << shift), at, size_t(memory::tail_of(to) - at));
        std::memcpy(at, element(from, o), size_t(c) << shift);
        to->tail += c << shift;
        close_gap(from, o, c);
        return moved();
    }

    // Within one buffer: the stretch travels through a temporary copy.
    SeriesBuffer* s = buffer_of(origin);
    int32_t total = total_of(s);
    int32_t t = std::min(head_index(target), total);
    if (t == o) return moved();
    bool at_tail = t >= total;
    // Moving forward past fewer than c elements after the target moves nothing.
    if (t > o && !at_tail && total - t < c) return moved();
    int32_t shift = shift_of(s);
    std::vector<uint8_t> stretch(size_t(c) << shift);
    std::memcpy(stretch.data(), element(s, o), stretch.size());
    memory::changing(s);
    if (t > o) {
        // With [a b c d e], o = 0, c = 2 and t = 3, end is 4. c and d slide down to 0, and a and b
        // land at 2, giving [c d a b e].
        int32_t end = at_tail ? total : t + 1;  // the stretch lands just after the target's element
        if (end <= o + c) return moved();
        std::memmove(element_to_change(s, o), element(s, o + c), size_t(end - o - c) << shift);
        std::memcpy(element_to_change(s, end - c), stretch.data(), stretch.size());
    } else {
        // Moving backward, elements t..o-1 slide up by c and the stretch fills from t: [a b c d e]
        // with o = 3, c = 2 and t = 1 becomes [a d e b c].
        std::memmove(element_to_change(s, t + c), element(s, t), size_t(o - t) << shift);
        std::memcpy(element_to_change(s, t), stretch.data(), stretch.size());
    }
    return moved();
}

Cell* random(Cell* value, bool seed, bool secure, bool only) {
    if (seed) {
        // From what the series holds, not how it is stored: equal blocks and
        // strings seed alike, in every run.
        uint32_t type = type_of(value);
        if (any_block_q(type) || string::any_string_q(type)) {
            zuv::random::seed(hash::hash_content(value));
        } else {
            SeriesBuffer* s = buffer_of(value);
            // For binary and vector, the seed hashes the raw bytes from the head, clamped into the
            // buffer, to the tail.
            const uint8_t* from = element(s, clamp32(head_index(value), 0, total_of(s)));
            zuv::random::seed(hash::hash_bytes(from, int32_t(memory::tail_of(s) - from)));
        }
        return unset::make_at(value);
    }
    int32_t n = get_length(value, false);
    if (only) {
        if (n < 1) return none::make_at(value);
        // k is 1-based, so the element picked is head + k - 1.
        int32_t k = draw(n, secure);
        const Cell* picked = element_value(value, head_index(value) + k - 1, value);
        // The picked element is copied into value, the result cell.
        return copy_cell(picked, value);
    }
    int32_t h = head_index(value);
    bool owned = notify(value, words::random, nullptr, h, n);
    if (owned) n = get_length(value, false);  // the owner may have changed the series
    // Each position h draws k from the r elements still unshuffled and swaps with the element k -
    // 1 further on. A draw of 1 keeps the element where it is.
    for (int32_t r = n; r >= 1; r--, h++) {
        int32_t k = draw(r, secure);
        if (k == 1) continue;
        // The buffer and unit are read again on each pass; the swap copies one unit through temp.
        SeriesBuffer* s = buffer_of(value);
        size_t unit = memory::unit_of(s);
        uint8_t temp[16];
        swap_bytes(element_to_change(s, h), element_to_change(s, int64_t(h) + k - 1), unit, temp);
    }
    if (owned) notify(value, words::randomized, nullptr, head_index(value), n);
    return value;
}

// Only the field `owned` is known: the value's owner record, or none.
Cell* reflect(Cell* value, int32_t field) {
    // field is a symbol id; anything outside the symbol table, or other than owned, is not
    // supported here.
    if (field < 1 || field > symbol::count() || symbol::resolve(field) != sym::owned) fire_not_done();
    // reflect_owned gets a copy of the value because value is also given as the cell it writes
    // into.
    Cell v = *value;
    return ownership::reflect_owned(&v, value);
}

// Only the field `owned` acts: none unbinds the value from its owner, a block
// [object word] binds it. Any other field changes nothing.
Cell* modify(Cell* target, Cell* field, Cell* value, bool) {
    // The field must be a word of any kind that resolves to owned; value is returned either way.
    if (!word::any_word_q(type_of(field)) || symbol::resolve(int32_t(field->w2)) != sym::owned) return value;
    ownership::modify_owned(target, value);
    return value;
}

// ---- take ----

TakeRange take_range(Cell* value, Cell* part, bool last) {
    TakeRange r{false, given(part, value), 0, 0};
    int32_t n = get_length(value, false);
    int32_t h = head_index(value);
    // An empty series, or a head at or past the tail, takes nothing and is marked empty_series.
    if (n < 1) {
        r.empty_series = true;
        return r;
    }
    int64_t d = 1;
    if (r.part) {
        if (type_of(part) == TYPE_INTEGER) {
            d = integer::get_value(part);
        } else {
            if (!same_series_q(value, part)) fire_refine_arg(refinements::part, part);
            int32_t p = std::min(head_index(part), total_length(value));
            // A series part is clamped to the tail. Normally the take runs from the head up to
            // that position. With last, it runs from there to the tail: total 10 and part head 7
            // give 3.
            d = last ? total_length(value) - p : int64_t(p) - h;
        }
    }
    if (d > 0) {
        // The count is cut to what remains. With last, the elements come from the end: head 2,
        // length 8 and d 3 give start 7.
        r.count = int32_t(std::min<int64_t>(d, n));
        r.start = last ? h + n - r.count : h;
    } else if (d < 0 && !last) {
        // A negative count takes the elements just before the head.
        r.count = int32_t(std::min<int64_t>(-d, h));
        r.start = h - r.count;
    }
    return r;
}

void copy_range(const Cell* value, int32_t start, int32_t count, Cell* result) {
    // The source is copied first because result may be the very cell being read.
    Cell source = *value;
    Node node = cell::copy_part(source.w2, start, count);
    cell::begin(result)->w2 = node;
    // The new vector keeps the source's element type.
    if (type_of(&source) == TYPE_VECTOR) result->w3 = source.w3;  // the element type
    cell::set_type(result, type_of(&source));
}

void remove_range(const Cell* value, int32_t start, int32_t count) { close_gap(buffer_of(value), start, count); }

Cell* take(Cell* value, Cell* part, bool, bool last) { return take_taken(value, take_range(value, part, last)); }

Cell* take_taken(Cell* value, const TakeRange& r) {
    // Taking from an empty series answers none.
    if (r.empty_series) return none::make_at(value);
    // value is overwritten by the result, so the series is kept in source for the removal.
    Cell source = *value;
    // The result replaces the value in its cell, the call's result slot.
    if (r.part) {
        copy_range(&source, r.start, r.count, value);
    } else {
        Cell taken;
        // For a cell series, element_value points into the buffer, so the element is copied out
        // through taken before value is written and before the gap is closed over it.
        copy_cell(element_value(&source, r.start, &taken), &taken);
        copy_cell(&taken, value);
    }
    // The removal uses source, because value now holds the taken result.
    remove_range(&source, r.start, r.count);
    return value;
}

// ---- registration ----

namespace {

// The navigation slots read their arguments from the data stack: the series
// is the call's first argument (and its result cell), the offset the second.
void at_slot() { at(stack::arguments, stack::arguments + 1); }
void back_slot() { back(stack::arguments); }
void head_slot() { head(stack::arguments); }
void head_q_slot() { head_q(stack::arguments); }
void index_q_slot() { index_q(stack::arguments); }
void next_slot() { next(stack::arguments); }
void skip_slot() { skip(stack::arguments, stack::arguments + 1); }
void tail_slot() { tail(stack::arguments); }
void tail_q_slot() { tail_q(stack::arguments); }

// Entries sit at the action numbers given in the trailing comments; NONE marks an action that
// series! gives no handler for here.
constexpr SlotEntry row[] = {
    NONE,                                   // 1 make
    slot<Act::random, &series::random>,     // 2
    slot<Act::reflect, &series::reflect>,   // 3
    NONE, NONE, NONE, NONE, NONE, NONE,     // 4-9 to form mold eval-path (8) compare
    NONE, NONE, NONE, NONE, NONE,           // 10-14
    NONE, NONE, NONE, NONE, NONE,           // 15-19
    NONE, NONE, NONE, NONE, NONE,           // 20-24
    NONE,                                   // 25 append
    slot<Act::at, &at_slot>,                // 26
    slot<Act::back, &back_slot>,            // 27
    NONE,                                   // 28 change
    slot<Act::clear, &series::clear>,       // 29
    slot<Act::copy, &series::copy>,         // 30
    NONE,                                   // 31 find
    slot<Act::head, &head_slot>,            // 32
    slot<Act::head_q, &head_q_slot>,        // 33
    slot<Act::index_q, &index_q_slot>,      // 34
    NONE,                                   // 35 insert
    slot<Act::length_q, &series::length_q>, // 36
    slot<Act::move, &series::move>,         // 37
    slot<Act::next, &next_slot>,            // 38
    slot<Act::pick, &series::pick>,         // 39
    slot<Act::poke, &series::poke>,         // 40
    NONE,                                   // 41 put
    slot<Act::remove, &series::remove>,     // 42
    slot<Act::reverse, &series::reverse>,   // 43
    NONE, NONE,                             // 44 select, 45 sort
    slot<Act::skip, &skip_slot>,            // 46
    NONE,                                   // 47 swap
    slot<Act::tail, &tail_slot>,            // 48
    slot<Act::tail_q, &tail_q_slot>,        // 49
    slot<Act::take, &series::take>,         // 50
    NONE, NONE, NONE, NONE,                 // 51-54
    slot<Act::modify, &series::modify>,     // 55
    NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 56-62
};
ZUV_CHECK_ROW(row);

}  // namespace

// series! is registered under TYPE_SERIES with this action row.
void register_type() { datatype::register_type(TYPE_SERIES, 0, "series!", row); }

}  // namespace zuv::series
