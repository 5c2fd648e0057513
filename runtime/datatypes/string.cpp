// string! storage and access: positions, reading and writing characters,
// widening, appending and copying text, hexadecimal digits, text comparison.
#include "runtime/datatypes/string.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "evaluator/stack.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/datatypes/bitset.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/fire.hpp"
#include "runtime/runtime.hpp"
#include "runtime/unicode.hpp"

namespace zuv::string {

namespace {

// A text buffer's unit; any other unit is an internal fault.
inline uint32_t text_unit(const SeriesBuffer* s) {
    // Every text read in this file takes its unit from here, so a unit other than 1, 2 or 4 ends
    // the process before any offset is scaled by it.
    uint32_t u = memory::unit_of(s);
    if (u != 1 && u != 2 && u != 4) runtime::quit_with_runtime_error(101, 0);
    return u;
}

// The unit that storing cp needs in a buffer of unit u. Appending keeps only
// 0-127 in unit 1; the other stores keep 0-255.
inline uint32_t unit_needed(uint32_t u, uint32_t cp, uint32_t byte_limit) {
    // A unit-4 buffer never widens. Example: unit 1 and cp 200 need unit 2 under the append limit
    // of 127 but stay at unit 1 under 255; cp 0x1F600 needs unit 4 from either unit 1 or unit 2.
    if (u == 1 && cp > byte_limit) return cp > 0xFFFF ? 4 : 2;
    if (u == 2 && cp > 0xFFFF) return 4;
    return u;
}

// Returns s itself when its unit already fits; otherwise returns the buffer widen_to answers,
// which may have moved, so callers must use the returned pointer.
inline SeriesBuffer* widen_for(SeriesBuffer* s, uint32_t cp, uint32_t byte_limit) {
    uint32_t u = text_unit(s);
    uint32_t need = unit_needed(u, cp, byte_limit);
    return need == u ? s : widen_to(s, u, need);
}

// Head index of a value, a negative one counting as 0.
inline int32_t head_index(const Cell* str) { return std::max(int32_t(str->w1), 0); }

// Symbols take part through the string! of their name, head 0.
Cell text_of(const Cell* v) {
    Cell t = *v;
    // A non-symbol is answered as an unchanged copy; a symbol becomes a string! at head 0 over its
    // cached name node, or over a freshly decoded one when none is cached.
    if (type_of(v) != TYPE_SYMBOL) return t;
    cell::begin(&t);
    if (v->w2 != 0) {
        t.w2 = v->w2;
    } else {
        // The name is not cached yet: decode the UTF-8 spelling into a new string.
        Node utf8 = v->w3;
        t.w2 = unicode::utf8_series_to_string(utf8, 0, memory::used_bytes(memory::buffer_of(utf8)), 0, nullptr,
                                              false);
    }
    cell::set_type(&t, TYPE_STRING);
    return t;
}

// A lone scratch area for swap_blocks.
constexpr int32_t SCRATCH_SIZE = 64 * 1024;
// State shared by swap_blocks and allocate_scratch: it grows to the shorter block when a swap
// needs more, then shrinks back to SCRATCH_SIZE.
uint8_t* scratch = nullptr;
int32_t scratch_size = 0;

void set_scratch_size(int32_t size) {
    // Reallocates the existing area, so the pointer may change; scratch and scratch_size are
    // always updated together.
    scratch = static_cast<uint8_t*>(runtime::reallocate_memory(scratch, size_t(size)));
    scratch_size = size;
}

}  // namespace

// --- reading and positions --------------------------------------------------

uint8_t* zs_head(Cell* str) {
    SeriesBuffer* s = buffer(str);
    uint32_t shift = unit_shift(text_unit(s));
    // Byte offset within the buffer's data: the buffer head plus the character index scaled by the
    // unit. Example: unit 2 and head index 5 give s->head + 10.
    int64_t at = s->head + (int64_t(head_index(str)) << shift);
    if (at > s->tail) {
        // w1 is rewritten to the character count, so later calls see the clamped head rather than
        // the old one past the tail.
        str->w1 = uint32_t(memory::used_bytes(s) >> shift);
        at = s->tail;
    }
    return s->data() + at;
}

uint8_t* tail_address(const Cell* str) { return memory::tail_of(buffer(str)); }

bool at_tail_q(const Cell* str) { return rs_length_q(str) == 0; }

int32_t rs_length_q(const Cell* str) {
    SeriesBuffer* s = buffer(str);
    // Used bytes shifted by the unit give characters. Example: 12 bytes at unit 2 give 6
    // characters; a head of 8 then yields 0, and w1 is not touched.
    int32_t n = memory::used_bytes(s) >> unit_shift(text_unit(s));
    return std::max(n - head_index(str), 0);
}

int32_t get_length(Cell* str) {
    int32_t total = total_length(str);
    // Only a head beyond the total is rewritten; a negative w1 is kept but counts as 0 through
    // head_index.
    if (int32_t(str->w1) > total) str->w1 = uint32_t(total);
    return std::max(total - head_index(str), 0);
}

int32_t total_length(const Cell* str) {
    SeriesBuffer* s = buffer(str);
    return memory::used_bytes(s) >> unit_shift(text_unit(s));
}

uint32_t char_at(const Cell* str, int32_t index) {
    SeriesBuffer* s = buffer(str);
    uint32_t unit = text_unit(s);
    // The index counts from the first used character, not from the value's head; callers keep it
    // within [0, total_length).
    return get_char(memory::head_of(s) + (int64_t(index) << unit_shift(unit)), unit);
}

bool skip_ahead(Cell* str, int32_t n) {
    // Computed in 64 bits so that head + n cannot overflow. Example: total 5, head 3: n 2 moves
    // the head to 5 and answers true; n 3 leaves it at 3 and also answers true.
    int64_t at = int64_t(head_index(str)) + n;
    int32_t total = total_length(str);
    if (at <= total) str->w1 = uint32_t(at);
    return at >= total;
}

int32_t index_of_char(const Cell* str, uint32_t cp) {
    int32_t n = rs_length_q(str);
    int32_t head = head_index(str);
    // The answer is an offset from the head, not an absolute index.
    for (int32_t i = 0; i < n; i++)
        if (char_at(str, head + i) == cp) return i;
    return -1;
}

bool match_c_string_q(const Cell* str, const char* text) {
    int32_t n = rs_length_q(str);
    int32_t head = head_index(str);
    for (int32_t i = 0; text[i]; i++)
        if (i >= n || char_at(str, head + i) != uint8_t(text[i])) return false;
    return true;
}

bool char_in_bitset_q(const Cell* str, const Cell* bitset) {
    // At the tail there is no character to test, so the answer is false whatever the bitset holds.
    if (at_tail_q(str)) return false;
    return bitset::has_bit(bitset, char_at(str, head_index(str)));
}

bool find_code_in_records_q(const Cell* str, uint32_t cp, int32_t stride, bool case_q) {
    // A stride of 0 or less is treated as 1, and cp is folded once before the walk. Example: head
    // 0, stride 3 tests indexes 0, 3, 6, ... up to the total.
    if (stride < 1) stride = 1;
    if (!case_q) cp = case_folding::to_upper(cp);
    int32_t total = total_length(str);
    // The index is 64-bit so that adding a large stride cannot wrap below the total.
    for (int64_t i = head_index(str); i < total; i += stride) {
        uint32_t c = char_at(str, int32_t(i));
        if (!case_q) c = case_folding::to_upper(c);
        if (c == cp) return true;
    }
    return false;
}

// --- construction -----------------------------------------------------------

Cell* make_at_unit(Cell* c, int32_t n, int32_t unit) {
    Node node = memory::alloc_codepoints(n, unit);
    cell::begin(c)->w2 = node;
    return cell::set_type(c, TYPE_STRING);
}

// A request for 0 characters still allocates room for 1.
Cell* zs_make_at(Cell* c, int32_t n) { return make_at_unit(c, n == 0 ? 1 : n, 1); }

Cell* digits_at(Cell* c, int32_t value) {
    char text[integer::TEXT_SIZE];
    const int32_t n = integer::to_text(value, text);
    zs_make_at(c, n);
    SeriesBuffer* s = memory::buffer_of(c->w2);
    // The digits are ASCII and the new buffer is unit 1, so they are copied as bytes straight at
    // the tail and the tail is advanced by n bytes.
    std::memcpy(memory::tail_of(s), text, size_t(n));
    s->tail += n;
    return c;
}

Cell* load_at(const uint8_t* text, int32_t length, Cell* target, int32_t encoding) {
    Node node;
    if (encoding == 0) {
        node = unicode::utf8_to_string(text, length, 0, nullptr, false);
    } else if (encoding == -1) {
        // length is in bytes, so it is halved to count UTF-16 code units; an odd final byte is not
        // decoded.
        node = unicode::utf16le_to_string(text, length / 2, 0, false);
    } else {
        // Data naming an encoding we do not know is an error of the caller's
        // input, not a reason to end the process.
        Cell arg;
        integer::make_at(cell::begin(&arg), encoding);
        // The unknown encoding travels in the error as an integer!.
        fire(ErrorCategory::script, "invalid-arg", &arg);
    }
    // The decoding happens before anything is pushed, so a null target only becomes a stack cell
    // once the node exists.
    if (target == nullptr) target = stack::push_raw();
    cell::begin(target)->w2 = node;
    return cell::set_type(target, TYPE_STRING);
}

Cell* load(const uint8_t* text, int32_t length, int32_t encoding) { return load_at(text, length, nullptr, encoding); }

Cell* push(const Cell* str) { return stack::push(str); }

Cell* load_in(const uint8_t* text, int32_t length, const Cell* block, int32_t encoding) {
    // The new string waits on the data stack while the block grows (which may collect).
    Cell* value = load_at(text, length, nullptr, encoding);
    // Appending may collect, and the new string is kept alive only by its stack cell; the pop must
    // therefore come after the copy into the slot.
    Cell* slot = cell::append_new_cell(block);
    copy_cell(value, slot);
    stack::pop(1);
    return slot;
}

// --- widening and room ------------------------------------------------------

SeriesBuffer* ensure_room(SeriesBuffer* s, int64_t bytes) {
    // Room is measured from the buffer head, not from the start of the allocation. Example: size
    // 64, head 0: asking for 80 bytes grows to 128, asking for 200 grows to 200.
    if (int64_t(s->size) - s->head >= bytes) return s;
    return memory::expand_series(s->node, std::max(bytes, 2 * int64_t(s->size)));
}

SeriesBuffer* widen_to(SeriesBuffer* s, uint32_t from_unit, uint32_t to_unit) {
    // Never narrows. From unit 1 it goes to 2 or 4; otherwise from_unit must be 2, because to_unit
    // is above from_unit and at most 4.
    if (to_unit <= from_unit) return s;
    if (from_unit == 1) return to_unit == 2 ? unicode::widen_latin1_to_ucs2(s) : unicode::widen_latin1_to_ucs4(s);
    return unicode::widen_ucs2_to_ucs4(s);
}

SeriesBuffer* copy_widened(SeriesBuffer* s, SeriesBuffer* target, int64_t new_size, uint32_t to_unit,
                           int32_t start, int32_t dst_offset, int32_t end, bool keep) {
    uint32_t from = text_unit(s);
    // start, end and dst_offset are byte offsets into the data; an end of 0 means the current
    // tail.
    if (end == 0) end = s->tail;
    if (target == nullptr) {
        // Growing moves the content; widening it there is the same copy.
        int32_t used = s->tail - s->head;
        Node node = s->node;
        SeriesBuffer* grown = memory::expand_series(node, new_size);
        // The grown buffer's tail is set to the same number of used bytes past its head before
        // widening rescales those characters.
        grown->tail = grown->head + used;
        return widen_to(grown, from, to_unit);
    }
    const uint8_t* src = s->data() + start;
    uint8_t* dst = target->data() + dst_offset;
    // Example: start 0, end 6 from unit 1 to unit 2 copies 6 characters into 12 bytes at
    // dst_offset.
    int32_t count = (end - start) >> unit_shift(from);
    for (int32_t i = 0; i < count; i++)
        put_char(dst + (int64_t(i) << unit_shift(to_unit)), to_unit, get_char(src + (int64_t(i) << unit_shift(from)), from));
    if (!keep) {
        target->tail = dst_offset + (count << unit_shift(to_unit));
        target->flags = (target->flags & ~SERIES_UNIT_MASK) | to_unit;
    }
    return target;
}

// --- writing one character --------------------------------------------------

SeriesBuffer* append_char(SeriesBuffer* s, uint32_t cp) {
    // With a limit of 127, a code point of 128-255 widens a unit-1 buffer to unit 2.
    s = widen_for(s, cp, 127);
    uint32_t unit = memory::unit_of(s);
    // The unit is read again after widening, because the room must fit one character of the new
    // unit.
    s = ensure_room(s, int64_t(memory::used_bytes(s)) + unit);
    put_char(memory::tail_of(s), unit, cp);
    s->tail += int32_t(unit);
    return s;
}

SeriesBuffer* overwrite_char(SeriesBuffer* s, int32_t index, uint32_t cp) {
    s = widen_for(s, cp, 255);
    uint32_t unit = memory::unit_of(s);
    // The index counts from the buffer head; room is ensured up to the end of the written
    // character.
    int64_t at = int64_t(index) << unit_shift(unit);
    s = ensure_room(s, at + unit);
    put_char(memory::head_of(s) + at, unit, cp);
    // The tail only grows when the write lands at or past it. Example: unit 1, 4 bytes used, index
    // 4 makes the tail 5 bytes past the head.
    if (s->head + at >= s->tail) s->tail = int32_t(s->head + at + unit);
    return s;
}

SeriesBuffer* insert_char(SeriesBuffer* s, int32_t index, uint32_t cp) {
    s = widen_for(s, cp, 255);
    uint32_t unit = memory::unit_of(s);
    int32_t used = memory::used_bytes(s);
    // The byte offset is clamped to [0, used], so an index past the tail appends and a negative
    // one inserts at the front.
    int32_t at = std::clamp(index << unit_shift(unit), 0, used);
    s = ensure_room(s, int64_t(used) + unit);
    uint8_t* p = memory::head_of(s) + at;
    // Shifts everything after the insertion point up by one unit, opening the slot for cp.
    std::memmove(p + unit, p, size_t(used - at));
    put_char(p, unit, cp);
    s->tail += int32_t(unit);
    return s;
}

SeriesBuffer* poke_char(SeriesBuffer* s, uint8_t* p, uint32_t cp) {
    uint32_t unit = text_unit(s);
    // p points into the current buffer, so it is turned into an index before widening, which may
    // move the buffer and change the unit. Example: p 3 bytes in at unit 1 becomes 6 bytes in at
    // unit 2.
    int64_t index = (p - memory::head_of(s)) >> unit_shift(unit);
    s = widen_for(s, cp, 255);
    unit = memory::unit_of(s);
    put_char(memory::head_of(s) + (index << unit_shift(unit)), unit, cp);
    return s;
}

void remove_char(Cell* str, int32_t index) { remove_part(str, index, 1); }

void remove_part(Cell* str, int32_t index, int32_t n) {
    SeriesBuffer* s = buffer(str);
    uint32_t shift = unit_shift(text_unit(s));
    int32_t total = memory::used_bytes(s) >> shift;
    // An index outside the characters or a non-positive n does nothing. n is then cut to what
    // follows the index. Example: total 10, index 8, n 5 removes 2.
    if (index < 0 || index >= total || n <= 0) return;
    n = std::min(n, total - index);
    uint8_t* p = memory::head_of(s) + (index << shift);
    std::memmove(p, p + (n << shift), size_t((total - index - n) << shift));
    s->tail -= n << shift;
}

SeriesBuffer* truncate_to(SeriesBuffer* s, int32_t n) {
    int64_t at = int64_t(n) << unit_shift(text_unit(s));
    // Only ever shortens: the tail moves only when the new end lies inside the allocation and
    // before the current tail; a negative or longer n leaves it alone.
    if (at >= 0 && s->head + at <= s->size && s->head + at < s->tail) s->tail = int32_t(s->head + at);
    return s;
}

void reset(Cell* str) {
    SeriesBuffer* s = buffer(str);
    s->tail = s->head;
    // Emptying also sets the unit back to 1 and the value's head to 0.
    s->flags = (s->flags & ~SERIES_UNIT_MASK) | 1;
    str->w1 = 0;
}

// --- appending text ---------------------------------------------------------

SeriesBuffer* append_c_string(Cell* str, const char* text) {
    size_t n = std::strlen(text);
    // Counts here are int32, so a longer text is reported as out of memory.
    if (n > size_t(INT32_MAX)) fire_no_memory();
    return append_bytes(str, reinterpret_cast<const uint8_t*>(text), int32_t(n));
}

SeriesBuffer* append_bytes(Cell* str, const uint8_t* p, int32_t n) {
    SeriesBuffer* s = buffer(str);
    // The leading ASCII needs no widening: room once, then written straight
    // in the buffer's unit; a byte above 127 goes by append_char.
    int32_t ascii = 0;
    while (ascii < n && p[ascii] < 0x80) ascii++;
    if (ascii > 0) {
        uint32_t unit = text_unit(s);
        s = ensure_room(s, int64_t(memory::used_bytes(s)) + int64_t(ascii) * unit);
        uint8_t* to = memory::tail_of(s);
        if (unit == 1) std::memcpy(to, p, size_t(ascii));
        else for (int32_t i = 0; i < ascii; i++) put_char(to + int64_t(i) * unit, unit, p[i]);
        // The run is sized once through ensure_room and then written in the buffer's current unit,
        // so no character in it needs widening.
        s->tail += int32_t(ascii * unit);
    }
    for (int32_t i = ascii; i < n; i++) s = append_char(s, p[i]);
    return s;
}

void concatenate(Cell* dst, const Cell* src_value, int32_t part, int32_t index, bool keep_unit, int32_t mode) {
    Cell src = text_of(src_value);
    Cell target = text_of(dst);
    // 1. Units: the destination takes the source's wider unit; a narrower
    //    source is widened in place unless its unit is to be kept.
    uint32_t du = text_unit(buffer(&target));
    uint32_t su = text_unit(buffer(&src));
    if (du < su) {
        // widen_to's returned buffers are not kept; every later step re-derives the buffers
        // through the cells' nodes.
        widen_to(buffer(&target), du, su);
        du = su;
    } else if (su < du && !keep_unit) {
        // This widens the source's own buffer in place. With keep_unit the source stays narrow,
        // and step 4 converts it character by character.
        widen_to(buffer(&src), su, du);
        su = du;
    }
    // 2. How many characters.
    int32_t n = rs_length_q(&src);
    // A negative part means all characters; a part beyond the length is cut to it.
    if (part >= 0 && part < n) n = part;
    if (n <= 0) return;
    const bool same = src.w2 == target.w2;
    // Inserting a series into itself moves the source: take a copy first.
    std::vector<uint8_t> copy;
    // Only insertion shifts the bytes being read. Overwriting or appending from the same series
    // reads through memmove, which handles the overlap.
    if (same && mode == CONCAT_INSERT) {
        const uint8_t* from = zs_head(&src);
        copy.assign(from, from + (int64_t(n) << unit_shift(su)));
    }
    // 3. Room: twice the needed size when it does not fit.
    int64_t bytes = int64_t(n) << unit_shift(du);
    SeriesBuffer* s = buffer(&target);
    // Example: target head 2, index 3 and unit 2 give write_at 10 for insert or overwrite; append
    // always writes at the used bytes.
    int64_t write_at = mode == CONCAT_APPEND ? memory::used_bytes(s)
                                             : int64_t(head_index(&target) + index) << unit_shift(du);
    // Writing past the old tail counts up to the write's end, not just the used bytes plus the new
    // text.
    int64_t needed = std::max<int64_t>(memory::used_bytes(s), write_at) + bytes;
    if (needed > int64_t(s->size) - s->head) s = memory::expand_series(target.w2, 2 * needed);
    int64_t old_tail = memory::used_bytes(s);
    uint8_t* base = memory::head_of(s);
    if (mode == CONCAT_INSERT && write_at < old_tail)
        std::memmove(base + write_at + bytes, base + write_at, size_t(old_tail - write_at));
    // 4. The copy: one move when the units agree, else character by character.
    const uint8_t* from = copy.empty() ? zs_head(&src) : copy.data();
    uint8_t* to = base + write_at;
    if (su == du) {
        std::memmove(to, from, size_t(bytes));
    } else {
        for (int32_t i = 0; i < n; i++)
            put_char(to + (int64_t(i) << unit_shift(du)), du, get_char(from + (int64_t(i) << unit_shift(su)), su));
    }
    // 5. The tail.
    int64_t end = write_at + bytes;
    // Example: overwriting with old tail 10 and bytes 3 ends at 10 from write_at 4 and at 12 from
    // write_at 9; insert always adds bytes to the larger of the old tail and write_at.
    if (mode == CONCAT_INSERT) end = std::max(old_tail, write_at) + bytes;
    else if (mode == CONCAT_OVERWRITE) end = std::max(end, old_tail);
    s->tail = int32_t(s->head + end);
}

void overwrite_part(Cell* dst, const Cell* src, int32_t part, int32_t index, bool keep_unit) {
    concatenate(dst, src, part, index, keep_unit, CONCAT_OVERWRITE);
}

void move_part(Cell* src, Cell* dst, int32_t byte_count) {
    uint32_t su = text_unit(buffer(src));
    int32_t n = std::min(byte_count >> unit_shift(su), rs_length_q(src));
    if (n <= 0) return;
    // The characters are read out first because insert_char may widen or move the destination,
    // which may be the source's own buffer.
    std::vector<uint32_t> chars(size_t(n), 0);
    int32_t from = head_index(src);
    for (int32_t i = 0; i < n; i++) chars[size_t(i)] = char_at(src, from + i);
    // An insertion point past the destination's tail becomes its tail.
    int32_t to = std::min(head_index(dst), total_length(dst));
    SeriesBuffer* d = buffer(dst);
    for (int32_t i = 0; i < n; i++) d = insert_char(d, to + i, chars[size_t(i)]);
    // Inserting before the moved characters in the same series shifted them.
    if (src->w2 == dst->w2 && to <= from) from += n;
    remove_part(src, from, n);
}

void swap_blocks(uint8_t* a, int32_t len_a, int32_t len_b) {
    int32_t shorter = std::min(len_a, len_b);
    if (shorter <= 0) return;
    // The scratch area is allocated on first use, or grown when the shorter block does not fit in
    // it.
    if (scratch == nullptr || shorter > scratch_size) set_scratch_size(std::max(shorter, SCRATCH_SIZE));
    uint8_t* b = a + len_a;
    // Only the shorter block is held in scratch. Example: len_a 3, len_b 5: save a's 3 bytes,
    // slide b's 5 bytes down to a, then put the saved bytes at a + 5.
    if (len_a <= len_b) {
        std::memcpy(scratch, a, size_t(len_a));
        std::memmove(a, b, size_t(len_b));
        std::memcpy(a + len_b, scratch, size_t(len_a));
    } else {
        std::memcpy(scratch, b, size_t(len_b));
        std::memmove(a + len_b, a, size_t(len_a));
        std::memcpy(a, scratch, size_t(len_b));
    }
    // A scratch area grown for a large swap is brought back down to the standard size afterwards.
    if (scratch_size > SCRATCH_SIZE) set_scratch_size(SCRATCH_SIZE);
}

// --- hexadecimal ------------------------------------------------------------

namespace {
constexpr char hex_digits[] = "0123456789ABCDEF";
}

const char* byte_to_hex(uint8_t b) {
    // One shared static buffer: each call overwrites the text the previous call answered.
    static char text[2];
    text[0] = hex_digits[b >> 4];
    text[1] = hex_digits[b & 15];
    return text;
}

const char* int_to_hex(int32_t value, bool trim) {
    static char text[9];
    uint32_t v = uint32_t(value);
    // Digits are filled from the right, one nibble at a time, from the unsigned bits, so a
    // negative value shows its two's complement.
    for (int i = 7; i >= 0; i--, v >>= 4) text[i] = hex_digits[v & 15];
    text[8] = 0;
    if (!trim || value < 0) return text;
    // Zero is answered as a literal "00"; other values keep only their significant digits.
    // Example: 5 gives "5", 0x1A gives "1A".
    if (value == 0) return "00";
    const char* p = text;
    while (*p == '0') p++;
    return p;
}

// --- comparison and matching ------------------------------------------------

int32_t compare_text(const Cell* v1_in, const Cell* v2_in, int32_t op, bool match) {
    // For COMP_SAME the answer is 0 for the same node and head, else -1, never 1.
    if (op == COMP_SAME) return v1_in->w2 == v2_in->w2 && v1_in->w1 == v2_in->w1 ? 0 : -1;
    const bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND;
    // The same node at the same head equals itself under every equality operation, without reading
    // any characters.
    if (v1_in->w2 == v2_in->w2 && v1_in->w1 == v2_in->w1 && equality) return 0;
    if (!match && type_of(v1_in) != TYPE_SYMBOL && type_of(v2_in) != TYPE_SYMBOL) {
        // Two one-byte texts are settled here, as the walk below settles
        // them: equal where their bytes are the same under every equality,
        // else by the first pair that still differs folded (not folded for
        // strict equality and the case-sensitive sort), then by length. The
        // everyday map key, `=` and `<` of text never take the walk.
        SeriesBuffer* s1 = buffer(v1_in);
        SeriesBuffer* s2 = buffer(v2_in);
        if (memory::unit_of(s1) == 1 && memory::unit_of(s2) == 1) {
            // A head past the tail gives length 0, so the pointers below are never dereferenced
            // for it.
            int32_t len1 = std::max(memory::used_bytes(s1) - head_index(v1_in), 0);
            int32_t len2 = std::max(memory::used_bytes(s2) - head_index(v2_in), 0);
            // Under equality, differing lengths are simply unequal, answered as 1 and not ordered.
            if (equality && len1 != len2) return 1;
            const uint8_t* p1 = memory::head_of(s1) + head_index(v1_in);
            const uint8_t* p2 = memory::head_of(s2) + head_index(v2_in);
            const int32_t n = std::min(len1, len2);
            if (equality && std::memcmp(p1, p2, size_t(n)) == 0) return 0;
            const bool fold = op != COMP_STRICT_EQUAL && op != COMP_CASE_SORT;
            for (int32_t i = 0; i < n; i++) {
                uint32_t c1 = p1[i], c2 = p2[i];
                if (c1 == c2) continue;
                if (fold) {
                    c1 = case_folding::to_upper(c1);
                    c2 = case_folding::to_upper(c2);
                    if (c1 == c2) continue;
                }
                return c1 > c2 ? 1 : -1;
            }
            return len1 > len2 ? 1 : len1 == len2 ? 0 : -1;
        }
    }
    Cell v1 = text_of(v1_in);
    Cell v2 = text_of(v2_in);
    int32_t len1 = rs_length_q(&v1);
    int32_t len2 = rs_length_q(&v2);
    int32_t n;
    if (match) {
        // In match mode an empty v2 matches at once, except for COMP_FIND, which answers 1. A v1
        // shorter than v2 cannot have it as a prefix.
        if (len2 == 0) return op == COMP_FIND ? 1 : 0;
        if (len1 < len2) return 1;
        n = len2;
    } else {
        if (len1 != len2 && equality) return 1;
        if (len1 == 0 && len2 == 0) return 0;
        // Only v1 can be non-empty here. The opposite case, with v1 empty, falls through the loop
        // with c1 and c2 both 0 and answers -1 at the end.
        if (len2 == 0) return 1;
        n = std::min(len1, len2);
    }
    const bool fold = op != COMP_STRICT_EQUAL && op != COMP_CASE_SORT;
    SeriesBuffer* s1 = buffer(&v1);
    SeriesBuffer* s2 = buffer(&v2);
    uint32_t u1 = text_unit(s1), u2 = text_unit(s2);
    const uint8_t* p1 = memory::head_of(s1) + (int64_t(head_index(&v1)) << unit_shift(u1));
    const uint8_t* p2 = memory::head_of(s2) + (int64_t(head_index(&v2)) << unit_shift(u2));
    uint32_t c1 = 0, c2 = 0;
    // Characters that are the same need no folding; those that differ are
    // compared folded, and the first pair still different decides.
    auto differ = [&]() {
        if (c1 == c2) return false;
        if (!fold) return true;
        // The folded values are written back into c1 and c2, so the final order is decided on
        // them. Example: "abc" against "ABD" folded compares C with D and answers -1.
        c1 = case_folding::to_upper(c1);
        c2 = case_folding::to_upper(c2);
        return c1 != c2;
    };
    if (u1 == 1 && u2 == 1) {
        for (int32_t i = 0; i < n; i++) {
            c1 = p1[i];
            c2 = p2[i];
            if (differ()) break;
        }
    } else {
        for (int32_t i = 0; i < n; i++, p1 += u1, p2 += u2) {
            c1 = get_char(p1, u1);
            c2 = get_char(p2, u2);
            if (differ()) break;
        }
    }
    // When all n characters agree, a plain compare is decided by length; in match mode the answer
    // is 0 because v2 is a prefix.
    if (c1 == c2 && !match) return len1 > len2 ? 1 : len1 == len2 ? 0 : -1;
    return c1 > c2 ? 1 : c1 < c2 ? -1 : 0;
}

bool tag_at_head_q(const Cell* str, const Cell* tag) {
    int32_t n = rs_length_q(str);
    int32_t tag_length = rs_length_q(tag);
    int32_t head = head_index(str);
    // Only the '<' at the head and the '>' right after tag_length characters are checked here;
    // match_value_q compares the text between them.
    return n >= tag_length + 2 && char_at(str, head) == '<' && char_at(str, head + tag_length + 1) == '>';
}

bool match_value_q(Cell* str, const Cell* value, int32_t op) {
    switch (type_of(value)) {
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL: case TYPE_REF:
        // These types are prefix matches from the head, under the folding rules of compare_text.
        return compare_text(str, value, op, true) == 0;
    case TYPE_CHAR: {
        if (at_tail_q(str)) return false;
        uint32_t c = char_at(str, head_index(str));
        uint32_t v = value->w2;
        // Only strict equality compares the code points unfolded.
        if (op != COMP_STRICT_EQUAL) {
            c = case_folding::to_upper(c);
            v = case_folding::to_upper(v);
        }
        return c == v;
    }
    case TYPE_TAG: {
        if (!tag_at_head_q(str, value)) return false;
        uint32_t saved = str->w1;
        // The head is moved past the '<' so the tag's text is matched against what follows. It is
        // restored afterwards, which is why str is not const.
        str->w1 = uint32_t(head_index(str) + 1);
        bool matched = compare_text(str, value, op, true) == 0;
        str->w1 = saved;
        return matched;
    }
    default:
        return false;
    }
}

// --- registration -----------------------------------------------------------

void allocate_scratch() {
    // Allocates only when no area exists yet, so calling it again keeps the current one.
    if (scratch == nullptr) set_scratch_size(SCRATCH_SIZE);
}

}  // namespace zuv::string
