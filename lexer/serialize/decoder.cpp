// The decoder: ZUVBIN bytes (either layout, compressed or not) into values
// appended to a block, in codec mode or in boot mode.
//
// Every value is appended to its block before the records inside it are
// read, so a reference path met among them may name the value itself. A
// block being filled is held by its node, and a cell of it by its index:
// appending may move the buffer, and the collector is held off meanwhile so
// nodes keep their ids.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "evaluator/natives.hpp"
#include "evaluator/stack.hpp"
#include "lexer/serialize/zuvbin.hpp"
#include "runtime/collector.hpp"
#include "runtime/compressor.hpp"
#include "runtime/datatypes/binary.hpp"
#include "runtime/datatypes/bitset.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/date.hpp"
#include "runtime/datatypes/error.hpp"
#include "runtime/datatypes/function.hpp"
#include "runtime/datatypes/hash_type.hpp"
#include "runtime/datatypes/map.hpp"
#include "runtime/datatypes/native.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/object.hpp"
#include "runtime/datatypes/tuple.hpp"
#include "runtime/datatypes/vector.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/error_catalog.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "runtime/root.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/datatypes/symbol.hpp"

namespace zuv::zuvbin {

namespace {

// record() raises depth_ on entry and lowers it on every way out, so the limit counts records open
// at the same time (nested series, contexts, functions, ops, set records), not records read in
// total.
constexpr int32_t MAX_DEPTH = 2000;      // nesting of records; deeper input is refused
// resolve_path also refuses a count above the bytes left, since every index takes at least one
// byte.
constexpr int32_t MAX_PATH = 0x10000;    // indexes in one reference path
// Bit 19 of a standard record header; record() honours it only for series, word, object! and
// function! records.
constexpr uint32_t STD_REFERENCE = 1u << 19;
// Bit 25: on a word in boot mode it marks a set record; outside boot mode it marks the word global
// and cancels its reference bit.
constexpr uint32_t STD_GLOBAL = 1u << 25;
// Bit 31 of a standard header gives the value FLAG_NEW_LINE.
constexpr uint32_t STD_NEW_LINE = 1u << 31;

// Storage classes: a reference may only retype a value within its class.
int32_t storage_class(uint32_t type) {
    // Block-family types share TYPE_BLOCK and string-family types share TYPE_STRING. For example,
    // a paren! reference may name a path! value, but not a string!.
    switch (type) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
        return TYPE_BLOCK;
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
        return TYPE_STRING;
    // Every other type, including hash!, map!, binary!, vector! and bitset!, is a class by itself,
    // so a reference of that type must name a value of the same type.
    default: return int32_t(type);
    }
}

// Types read by series() (image! aside): their records may carry a head index and may be
// references to a value decoded earlier.
bool series_record_q(uint32_t type) {
    switch (type) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
    case TYPE_HASH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
    case TYPE_BINARY: case TYPE_VECTOR: case TYPE_BITSET: case TYPE_MAP: case TYPE_IMAGE:
        return true;
    default: return false;
    }
}

// The word types that word_record decodes, refinement! included.
bool any_word_type_q(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_LIT_WORD || type == TYPE_GET_WORD ||
           type == TYPE_REFINEMENT;
}

// A block! handle with head 0 over a node. It is used for block:: calls and as the start of every
// reference path.
Cell block_cell(Node node) { return Cell{TYPE_BLOCK, 0, node, 0}; }

// Each helper looks the buffer up again on every call, so a pointer from cell_at or cell_for_write
// must not be kept across an append to the same node.
int32_t length_of(Node node) { return memory::length_of(memory::buffer_of(node)); }
const Cell* cell_at(Node node, int32_t i) { return memory::cells_head(memory::buffer_of(node)) + i; }
Cell* cell_for_write(Node node, int32_t i) { return memory::cells_for_write(memory::buffer_of(node)) + i; }

// Appends a copy of v to the block's series; answers its index.
int32_t append(Node into, const Cell& v) {
    // The index is the length after the append less one. This holds because block::append_cell
    // adds the one cell at the tail.
    Cell b = block_cell(into);
    Cell copy = v;
    block::append_cell(&b, &copy);
    return length_of(into) - 1;
}

// Holds the cursor, the layout choice, the symbol table and the pending bound word for one decode.
// run() is called once and reads records recursively into target_ and the nodes they create.
class Decoder {
public:
    // decode_bytes passes a base 8 bytes before the inflated data for compressed input, so error
    // positions match those of the raw file.
    Decoder(const uint8_t* base, bool boot, Node target) : base_(base), boot_(boot), target_(target) {}

    void run(const uint8_t* start, const uint8_t* end, bool compact, bool symbols);

private:
    const uint8_t* base_;  // positions in errors count from here
    // True for the boot image and for any decode() that is not in codec mode. It enables set
    // records, class ids, root indexes and up-front interning.
    bool boot_;
    // The block that top-level records are appended to, and the root from which every reference
    // path starts.
    Node target_;
    // Set by run() from FLAG_COMPACT. Compact input uses varints and one-byte tags; the standard
    // layout uses four-byte little-endian words.
    bool compact_ = true;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    // One four-byte little-endian offset per symbol, each into strings_.
    const uint8_t* offsets_ = nullptr;
    // The names area. read_header makes sure it ends with a NUL.
    const uint8_t* strings_ = nullptr;
    int32_t symbol_count_ = 0;
    int32_t strings_size_ = 0;
    // Maps a table index to its interned symbol id, or -1 while the name is not interned yet.
    std::vector<int32_t> symbol_ids_;
    // The target's length before a boot decode, so boot root indexes count from the first value
    // this run appends.
    int32_t root_base_ = 0;
    // The number of records open at once; see MAX_DEPTH.
    int32_t depth_ = 0;

    // The position is 1-based from base_. For example, at == base_ + 9 reports 10. The function is
    // declared [[noreturn]], so no reader continues after a failed check.
    [[noreturn]] void invalid(const uint8_t* at) {
        Cell position;
        integer_at(&position, int32_t(at - base_) + 1);
        fire(ErrorCategory::script, "zb-invalid-record", &position);
    }
    [[noreturn]] void invalid() { invalid(p_); }
    // Writes the value into w2 through cell::begin before setting the type, as the other integer
    // values in this file are made.
    static void integer_at(Cell* c, int32_t v) {
        cell::begin(c)->w2 = uint32_t(v);
        cell::set_type(c, TYPE_INTEGER);
    }

    // ---- primitive readers ----
    size_t left() const { return size_t(end_ - p_); }
    // Every byte read is bounded by end_, the end of the payload, not the end of the input buffer.
    uint32_t byte() {
        if (p_ >= end_) invalid();
        return *p_++;
    }
    // A little-endian base-128 number of at most five bytes. The fifth byte may add only four
    // bits, so the value fits 32 bits. Example: 0xAC 0x02 gives 0x2C | 2 << 7 = 300.
    uint32_t varint() {
        const uint8_t* start = p_;
        uint32_t v = 0;
        for (int i = 0; i < 5; i++) {
            uint32_t b = byte();
            if (i == 4 && b >= 0x10) invalid(start);
            v |= (b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return v;
        }
        // Reached only when all five bytes have the continuation bit set.
        invalid(start);
    }
    // Zigzag maps 0, 1, 2, 3 to 0, -1, 1, -2. Example: v = 3 gives (3 >> 1) ^ 0xFFFFFFFF = ~1 =
    // -2.
    int32_t zigzag() {
        uint32_t v = varint();
        return int32_t((v >> 1) ^ (0u - (v & 1)));
    }
    // A little-endian 32-bit word, bounds-checked as a whole before any byte is read.
    uint32_t raw4() {
        if (left() < 4) invalid();
        uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        p_ += 4;
        return v;
    }
    // Compact doubles store the low word first; the bits are copied into the double unchanged.
    double raw8() {
        uint64_t low = raw4(), high = raw4();
        uint64_t bits = high << 32 | low;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Used for every standard-layout float, percent, time and date seconds value.
    double high_low() {  // the standard layout's double: high word first
        uint64_t high = raw4(), low = raw4();
        uint64_t bits = high << 32 | low;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A count, length or index of the layout: never negative.
    int32_t count() {
        const uint8_t* at = p_;
        uint32_t v = compact_ ? varint() : raw4();
        if (int32_t(v) < 0) invalid(at);
        return int32_t(v);
    }
    // A count of items each taking at least unit bytes of what is left.
    int32_t count_of(size_t unit) {
        const uint8_t* at = p_;
        int32_t n = count();
        if (uint64_t(n) * unit > left()) invalid(at);
        return n;
    }
    // A bounds check for fixed-size payloads that are copied with memcpy rather than read byte by
    // byte.
    void need(uint64_t bytes) {
        if (bytes > left()) invalid();
    }
    // Standard records stay 4-byte aligned from the first record. Padding is read through byte(),
    // so padding past end_ is refused.
    void skip_padding() {
        while ((p_ - records_start_) % 4) byte();
    }
    // Set by read_header to the first record, after the symbol areas.
    const uint8_t* records_start_ = nullptr;

    int32_t symbol();
    int32_t intern(uint32_t i, const uint8_t* at);
    void read_header(bool symbols);

    // ---- records ----
    void record(Node into);
    void typed(Node into, uint32_t type, bool alternate, bool reference, bool new_line, uint32_t header,
               const uint8_t* at);
    Cell resolve_path();
    Cell reference_record(const uint8_t* at);
    uint32_t compact_tag(bool& new_line, bool& reference, bool* set);
    void series(Node into, uint32_t type, bool alternate, bool reference, uint32_t header, Cell& made,
                const uint8_t* record_at);
    Node context_body(bool& values_present, bool object);
    void context_values(Node ctx, int32_t n);
    void object_record(Node into, bool alternate, bool reference, uint32_t header, bool append_it, Cell& made);
    void function_record(Node into, bool reference, bool append_it, Cell& made);
    void function_block(Node fn_ctx, bool body);
    void word_record(Node into, uint32_t type, bool alternate, bool reference, uint32_t header, Cell& made);
    void bound_word(Node ctx, uint32_t type, int32_t sym, int32_t index, const uint8_t* at, Cell& made);
    void bind_pending(Node ctx);
    struct PendingWord {
        bool active = false;
        Node block = 0;
        int32_t position = 0;
        uint32_t type = 0;
        int32_t symbol = 0;
        int32_t index = -1;
        const uint8_t* at = nullptr;
    } pending_;
    Node carrier_context(const Cell& c, const uint8_t* at);
    void context_reference(Node into, uint32_t type, bool append_it, Cell& made);
    void builtin_record(Node into, uint32_t type, Cell& made, const uint8_t* at);
    void error_record(Node into, Cell& made, const uint8_t* at);
    void money_record(bool negative, Cell& made, const uint8_t* at);
    void image_record(Node into, bool alternate, bool reference, Cell& made, const uint8_t* at);
    void descend(Cell& current, int32_t index, const uint8_t* at);
};

// Without a symbol table symbol_count_ stays 0, so every symbol index is refused.
int32_t Decoder::symbol() {
    const uint8_t* at = p_;
    uint32_t i = compact_ ? varint() : raw4();
    if (i >= uint32_t(symbol_count_)) invalid(at);
    return intern(i, at);
}

// Interns on first use. In boot mode read_header has already filled the whole table.
int32_t Decoder::intern(uint32_t i, const uint8_t* at) {
    if (symbol_ids_[i] >= 0) return symbol_ids_[i];
    const uint8_t* o = offsets_ + 4 * size_t(i);
    uint32_t offset = uint32_t(o[0]) | uint32_t(o[1]) << 8 | uint32_t(o[2]) << 16 | uint32_t(o[3]) << 24;
    // The offset must lie inside the names area. Because the area ends with a NUL, strlen stops
    // inside it.
    if (offset >= uint32_t(strings_size_)) invalid(at);
    const uint8_t* name = strings_ + offset;
    size_t length = std::strlen(reinterpret_cast<const char*>(name));  // the area ends with a NUL
    // An offset that lands on a NUL gives an empty name, which is refused.
    if (length == 0) invalid(at);
    for (const uint8_t* c = name; c < name + length;) {
        int32_t cp;
        c = unicode::decode_utf8_bounded(c, name + length, &cp);
        if (cp < 0) invalid(at);  // names are valid UTF-8
    }
    // Cached, so later uses of the same table index reuse the id without checking the name again.
    symbol_ids_[i] = symbol::make_from_utf8(name, int32_t(length));
    return symbol_ids_[i];
}

// Checks the header areas of either layout and positions at the records.
void Decoder::read_header(bool symbols) {
    // Reads two header counts in the current layout; both must be non-negative as int32_t.
    auto pair = [&](int32_t& first, int32_t& second) {
        const uint8_t* start = p_;
        uint32_t a = compact_ ? varint() : raw4();
        uint32_t b = compact_ ? varint() : raw4();
        if (p_ - start > 20 || int32_t(a) < 0 || int32_t(b) < 0) invalid(start);
        first = int32_t(a);
        second = int32_t(b);
    };
    int32_t records, payload;
    // Every header starts with a record count and a payload size.
    pair(records, payload);
    // With FLAG_SYMBOLS, the symbol count and names-area size come next, then the offset table,
    // then the names.
    if (symbols) {
        pair(symbol_count_, strings_size_);
        // Each area is bounds-checked before a pointer into it is kept.
        if (uint64_t(symbol_count_) * 4 > left()) invalid();
        offsets_ = p_;
        p_ += 4 * size_t(symbol_count_);
        if (uint64_t(strings_size_) > left()) invalid();
        strings_ = p_;
        // The last byte of the names area must be NUL so that strlen in intern cannot run past the
        // area.
        if (strings_size_ > 0 && strings_[strings_size_ - 1] != 0) invalid(p_ + strings_size_ - 1);
        // A non-empty table with no names area would leave every offset out of range.
        if (symbol_count_ > 0 && strings_size_ == 0) invalid();
        p_ += strings_size_;
    }
    // end_ is narrowed to the payload's end, so any bytes after the payload are never read.
    if (uint64_t(payload) > left()) invalid();
    // Standard-layout records are whole four-byte words.
    if (!compact_ && payload % 4) invalid();
    end_ = p_ + payload;
    records_start_ = p_;
    // Every table entry starts uninterned.
    symbol_ids_.assign(size_t(symbol_count_), -1);
    // The boot image interns its whole table first, in table order, so that
    // symbol ids do not depend on the order the records name them.
    if (boot_)
        for (int32_t i = 0; i < symbol_count_; i++) intern(uint32_t(i), p_);
}

// Sets the layout, checks the header, then decodes top-level records into target_ until the
// payload is used up.
void Decoder::run(const uint8_t* start, const uint8_t* end, bool compact, bool symbols) {
    compact_ = compact;
    p_ = start;
    end_ = end;
    // Taken before any record is appended, so root index 0 names this run's first value.
    if (boot_) root_base_ = length_of(target_);
    read_header(symbols);
    while (p_ < end_) record(target_);
}

// ---- references ----

// One level down from a value by an index counted from its storage's first element.
void Decoder::descend(Cell& current, int32_t index, const uint8_t* at) {
    // An op wrapping a function is walked as that function; an op wrapping a native or action
    // keeps type op! and is refused below.
    uint32_t type = type_of(&current);
    if (type == TYPE_OP && op::wrapped_type(&current) == TYPE_FUNCTION) type = TYPE_FUNCTION;
    switch (type) {
    // Series values index their node by storage position; the head offset in w1 plays no part.
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
    case TYPE_HASH: case TYPE_MAP: case TYPE_NATIVE: case TYPE_ACTION:
        // A word or object whose context is the global one cannot be walked into.
        if (index >= length_of(current.w2)) invalid(at);
        current = *cell_at(current.w2, index);
        return;
    case TYPE_OBJECT: case TYPE_ERROR: case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
    case TYPE_REFINEMENT: {
        Node ctx = current.w1;
        if (!ctx || ctx == _context::global) invalid(at);
        Cell header = *_context::cell_of(ctx);
        // A function's context lives on the stack and has no values series. The path goes on
        // through the function value that the context holds.
        if (_context::on_stack_q(&header)) {
            current = *_context::own_value(ctx);
            if (type_of(&current) != TYPE_FUNCTION) invalid(at);
            return descend(current, index, at);
        }
        // Index 0 of an error names its first argument field, since the code, type and id fields
        // come before FIELD_ARG1.
        if (type == TYPE_ERROR) index += error::FIELD_ARG1;
        if (!header.w2 || index >= length_of(header.w2)) invalid(at);
        current = *cell_at(header.w2, index);
        return;
    }
    // Index 0 is the spec block, for a function or any op. Index 1 is the body block, for a
    // function only.
    case TYPE_FUNCTION: case TYPE_OP: {
        if (index == 0) {
            current = block_cell(current.w2);
        } else if (index == 1 && type == TYPE_FUNCTION) {
            const Cell* body = function::more_cell(&current, function::MORE_BODY);
            if (!body || type_of(body) != TYPE_BLOCK) invalid(at);
            current = *body;
        } else {
            invalid(at);
        }
        return;
    }
    default: invalid(at);
    }
}

// Example: the path 2 0 takes the third top-level value of target_, then that value's first
// element.
Cell Decoder::resolve_path() {
    const uint8_t* start = p_;
    int32_t n = count();
    // A path of zero indexes would name the target block itself, so it is refused.
    if (n < 1 || n > MAX_PATH || size_t(n) > left()) invalid(start);
    Cell current = block_cell(target_);
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* index_at = p_;
        int32_t index = count();
        descend(current, index, index_at);
    }
    return current;
}

// The standard layout's reference record: header 255, count, indexes.
Cell Decoder::reference_record(const uint8_t* at) {
    // Compact references carry no header of their own; the 0xC1 or 0xFF tag was already read, and
    // the path follows at once.
    if (compact_) return resolve_path();
    // A standard reference inside a series, image or context record has its own header word, whose
    // low byte must be 255.
    if ((raw4() & 0xFF) != 255) invalid(at);
    return resolve_path();
}

// ---- records ----

// The prefix bytes of a compact record (new line, reference and, where set
// is given, set), then its tag byte, which is answered.
uint32_t Decoder::compact_tag(bool& new_line, bool& reference, bool* set) {
    // Prefix bytes may repeat and come in any order. Without a set pointer, 0xC4 is returned as
    // the tag and is then refused by the caller's check.
    for (;;) {
        uint32_t t = byte();
        if (t == 0xC0) new_line = true;
        else if (t == 0xC1) reference = true;
        else if (t == 0xC4 && set) *set = true;
        else return t;
    }
}

// Decodes one record and appends its value to into. A set record appends nothing, and an object or
// function given inline as a word's owner is not appended.
void Decoder::record(Node into) {
    if (++depth_ > MAX_DEPTH) invalid();
    const uint8_t* at = p_;
    bool new_line = false, reference = false, set = false;
    uint32_t type, header = 0;
    bool alternate = false;
    if (compact_) {
        uint32_t t = compact_tag(new_line, reference, &set);
        // Set records (a word, then the value to assign to it) exist only in the boot image.
        if (set && !boot_) invalid(at);
        // Tags from 0x80 up are immediate values: 0x80-0xBF are the integers 0-63, 0xC2 is true,
        // 0xC3 is false, and 0xFF is a reference path.
        if (t >= 0x80) {
            // An immediate value cannot be a reference or a set target.
            if (reference || set) invalid(p_ - 1);
            Cell v;
            if (t <= 0xBF) {
                integer_at(&v, int32_t(t & 0x3F));
            } else if (t == 0xC2 || t == 0xC3) {
                cell::begin(&v)->w1 = t == 0xC2;
                cell::set_type(&v, TYPE_LOGIC);
            } else if (t == 0xFF) {
                v = resolve_path();
            } else {
                invalid(p_ - 1);
            }
            if (new_line) v.header |= FLAG_NEW_LINE;
            append(into, v);
            depth_--;
            return;
        }
        // Bit 6 selects a type's alternate encoding. Type 0x3F escapes to a varint, for type ids
        // past 62.
        alternate = (t & 0x40) != 0;
        type = t & 0x3F;
        if (type == 0x3F) type = varint();
    } else {
        header = raw4();
        // A header word whose low byte is zero is filler, skipped one word at a time; the error
        // position then names the last filler read.
        while ((header & 0xFF) == 0) {  // fillers
            if (p_ >= end_) invalid(at);
            at = p_;
            header = raw4();
        }
        type = header & 0xFF;
        new_line = (header & STD_NEW_LINE) != 0;
        if (type == 255) {
            // Rewinds so that reference_record rereads and checks the 255 header.
            p_ -= 4;
            Cell v = reference_record(at);
            append(into, v);
            depth_--;
            return;
        }
        // Bit 19 marks a reference only where the type has one (an op keeps
        // the wrapped type in bits 16-23).
        reference = (header & STD_REFERENCE) != 0 &&
                    (series_record_q(type) || any_word_type_q(type) || type == TYPE_OBJECT || type == TYPE_FUNCTION);
        // In boot mode bit 25 means set. Elsewhere a global word is never a reference.
        if (any_word_type_q(type)) {
            if (boot_) set = (header & STD_GLOBAL) != 0;
            else reference = reference && !(header & STD_GLOBAL);
        }
    }
    // These types have no serialized form, so decoding one raises an access error instead of an
    // invalid-record error.
    if (type == TYPE_ROUTINE || type == TYPE_TRIPLE || type == TYPE_HANDLE || type == TYPE_PORT || type == TYPE_EVENT) {
        Cell datatype;
        datatype::make_at(&datatype, int32_t(type));
        fire(ErrorCategory::access, "no-codec", &datatype);  // no serialized form
    }
    // Unknown or zero type ids are refused before any reader is chosen.
    if (type == 0 || type >= TYPE_TOTAL || !datatype::known_q(int32_t(type))) invalid(at);
    if (set) {
        if (!any_word_type_q(type)) invalid(at);
        // The word and its value are appended for now, then both are cut off at mark, so a set
        // record leaves into unchanged.
        int32_t mark = length_of(into);
        Cell word{};
        word_record(into, type, alternate, reference, header, word);
        // The value record that follows is what the word is set to.
        record(into);
        Cell value = *cell_at(into, length_of(into) - 1);
        Cell w = word;
        // A word with no context has nothing to hold the value.
        if (!w.w1) invalid(at);
        word::set(&w, &value);
        Cell b = block_cell(into);
        block::truncate_at(&b, mark);
        depth_--;
        return;
    }
    typed(into, type, alternate, reference, new_line, header, at);
    depth_--;
}

void Decoder::typed(Node into, uint32_t type, bool alternate, bool reference, bool new_line, uint32_t header,
                    const uint8_t* at) {
    Cell made{};
    int32_t index = -1;
    // Compact prefixes are not checked per type in record(), so the same rule is applied here for
    // both layouts.
    if (reference && !series_record_q(type) && !any_word_type_q(type) && type != TYPE_OBJECT &&
        type != TYPE_FUNCTION)
        invalid(at);
    switch (type) {
    // unset! and none! records carry no payload.
    case TYPE_UNSET: case TYPE_NONE:
        made.header = type;
        break;
    case TYPE_LOGIC:
        // A compact logic! is only ever the immediate tag 0xC2 or 0xC3.
        if (compact_) invalid(at);
        made.w1 = raw4() != 0;
        made.header = type;
        break;
    case TYPE_DATATYPE: {
        const uint8_t* v_at = p_;
        int32_t id = int32_t(compact_ ? varint() : raw4());
        if (!datatype::known_q(id)) invalid(v_at);
        datatype::make_at(&made, id);
        break;
    }
    case TYPE_CHAR: {
        const uint8_t* v_at = p_;
        uint32_t cp = compact_ ? varint() : raw4();
        // A char above the Unicode range is refused.
        if (cp > 0x10FFFF) invalid(v_at);
        made = Cell{TYPE_CHAR, 0, cp, 0};
        break;
    }
    case TYPE_INTEGER:
        integer_at(&made, compact_ ? zigzag() : int32_t(raw4()));
        break;
    // Compact alternate form is a zigzag integer; for percent! it is in hundredths. Example: 25
    // gives 0.25.
    case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: {
        double d;
        if (!compact_) d = high_low();
        else if (!alternate) d = raw8();
        else {
            int32_t i = zigzag();
            d = type == TYPE_PERCENT ? i / 100.0 : double(i);
        }
        made.header = type;
        cell::put_float(&made, d);
        break;
    }
    // Both halves are signed in the compact layout, so zigzag; the standard layout stores raw
    // words.
    case TYPE_PAIR:
        made.header = type;
        made.w2 = compact_ ? uint32_t(zigzag()) : raw4();
        made.w3 = compact_ ? uint32_t(zigzag()) : raw4();
        break;
    // Points are stored as raw words in both layouts.
    case TYPE_POINT2D: case TYPE_POINT3D:
        made.header = type;
        made.w1 = raw4();
        made.w2 = raw4();
        if (type == TYPE_POINT3D) made.w3 = raw4();
        break;
    case TYPE_DATE: {
        const uint8_t* v_at = p_;
        uint32_t packed = raw4();
        // Compact dates store seconds only when the time flag is set, and alternate must agree
        // with that flag. Standard dates always store eight bytes, which are zeroed here when
        // untimed.
        bool timed = (packed & date::TIME_FLAG) != 0;
        double seconds = 0.0;
        if (compact_) {
            if (timed != alternate) invalid(v_at);
            if (timed) seconds = raw8();
        } else {
            seconds = high_low();
            if (!timed) seconds = 0.0;
        }
        // The day sits in bits 7-11 of the packed word. A day of 0 or a month outside 1-12 is
        // refused; the day is not checked against the month's length.
        int32_t month = date::month_of(packed), day = int32_t((packed >> 7) & 0x1F);
        if (month < 1 || month > 12 || day < 1 || !std::isfinite(seconds)) invalid(v_at);
        made.header = type;
        made.w1 = packed;
        cell::put_float(&made, seconds);
        break;
    }
    // A standard typeset always has 12 bytes. A compact one gives its length in a byte and leaves
    // the rest zero.
    case TYPE_TYPESET: {
        uint8_t b[12] = {};
        int32_t n = 12;
        if (compact_) {
            const uint8_t* v_at = p_;
            n = int32_t(byte());
            if (n > 12) invalid(v_at);
        }
        need(uint64_t(n));
        std::memcpy(b, p_, size_t(n));
        p_ += n;
        made.header = type;
        std::memcpy(&made.w1, b, sizeof b);
        break;
    }
    // Compact tuples default to 3 bytes, or give a length of 1-12 in alternate form. Standard
    // tuples keep the length in header bits 8-15 and always store 12 bytes.
    case TYPE_TUPLE: {
        int32_t n = 3;
        uint8_t b[12] = {};
        if (compact_) {
            if (alternate) {
                const uint8_t* v_at = p_;
                n = int32_t(byte());
                if (n < 1 || n > 12) invalid(v_at);
            }
            need(uint64_t(n));
            std::memcpy(b, p_, size_t(n));
            p_ += n;
        } else {
            n = int32_t((header >> 8) & 0xFF);
            if (n < 1 || n > 12) invalid(at);
            need(12);
            std::memcpy(b, p_, 12);
            p_ += 12;
        }
        tuple::make_at(cell::begin(&made), b, n);
        break;
    }
    // The sign comes from alternate in the compact layout, or from header bit 22 in the standard
    // layout.
    case TYPE_MONEY: money_record(compact_ ? alternate : (header & (1u << 22)) != 0, made, at); break;
    case TYPE_ISSUE: {
        int32_t sym = symbol();
        // An issue! keeps its symbol in w2 and is tied to the global context.
        made = Cell{TYPE_ISSUE, _context::global, uint32_t(sym), uint32_t(-1)};
        break;
    }
    // These readers append their own value, so index records where the value is for the new-line
    // flag.
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
        word_record(into, type, alternate, reference, header, made);
        index = length_of(into) - 1;
        break;
    case TYPE_CONTEXT: {
        // Rewinds over the tag just read, because context_body reads and checks that tag itself.
        p_ -= compact_ ? 1 : 4;  // the body starts with its own tag (a one-byte tag below 63)
        bool present;
        Node ctx = context_body(present, true);
        made = Cell{TYPE_OBJECT, ctx, uint32_t(-1), 0};
        *_context::own_value(ctx) = made;
        // The object is in its block before its values are read, so a reference among them can
        // name it.
        index = append(into, made);
        if (present) context_values(ctx, _context::word_count(ctx));
        break;
    }
    case TYPE_OBJECT:
        object_record(into, alternate, reference, header, true, made);
        index = length_of(into) - 1;
        break;
    case TYPE_FUNCTION:
        function_record(into, reference, true, made);
        index = length_of(into) - 1;
        break;
    case TYPE_NATIVE: case TYPE_ACTION:
        builtin_record(into, type, made, at);
        break;
    // An op is its wrapped value's record, retyped in place once that record has been appended.
    case TYPE_OP: {
        int32_t mark = length_of(into);
        record(into);
        if (length_of(into) != mark + 1) invalid(at);
        Cell wrapped = *cell_at(into, mark);
        uint32_t wt = type_of(&wrapped);
        if (wt != TYPE_NATIVE && wt != TYPE_ACTION && wt != TYPE_FUNCTION) invalid(at);
        // The standard header names the wrapped type in the bits at OP_TYPE_SHIFT, and it must
        // match the value actually read.
        if (!compact_ && ((header >> OP_TYPE_SHIFT) & 0xFF) != wt) invalid(at);
        made = wrapped;
        // Keeps only the wrapped value's new-line flag and marks the wrapped type in the op's
        // header.
        made.header = (wrapped.header & FLAG_NEW_LINE) | TYPE_OP | wt << OP_TYPE_SHIFT;
        if (wt == TYPE_FUNCTION) {
            // A function's MORE_OP cell is given the plain function value.
            Cell* more3 = function::more_cell(&wrapped, function::MORE_OP);
            if (more3) *more3 = wrapped;
        }
        *cell_for_write(into, mark) = made;
        index = mark;
        break;
    }
    case TYPE_ERROR: error_record(into, made, at); index = length_of(into) - 1; break;
    case TYPE_IMAGE: image_record(into, alternate, reference, made, at); index = length_of(into) - 1; break;
    default:
        if (series_record_q(type)) {
            series(into, type, alternate, reference, header, made, at);
            index = length_of(into) - 1;
            break;
        }
        invalid(at);
    }
    // A value not yet appended is appended here with its flag. One already in place only gets
    // FLAG_NEW_LINE set there.
    if (index < 0) {
        if (new_line) made.header |= FLAG_NEW_LINE;
        append(into, made);
    } else if (new_line) {
        cell_for_write(into, index)->header |= FLAG_NEW_LINE;
    }
}

// Twelve bytes. Bytes 1-11 must hold two decimal digits each, one per nibble; byte 0 is not
// checked.
void Decoder::money_record(bool negative, Cell& made, const uint8_t* at) {
    need(12);
    uint8_t b[12];
    std::memcpy(b, p_, sizeof b);
    p_ += 12;
    for (int32_t i = 1; i < 12; i++)
        if ((b[i] >> 4) > 9 || (b[i] & 0xF) > 9) invalid(at);
    made.header = TYPE_MONEY | (negative ? 0x4000u : 0);
    std::memcpy(&made.w1, b, sizeof b);
}

void Decoder::image_record(Node into, bool alternate, bool reference, Cell& made, const uint8_t* at) {
    // Images need the make hook in image_access. Without it any image record is refused.
    if (!image_access.make) invalid(at);
    // The head is always present in the standard layout; in the compact layout only in alternate
    // form.
    int32_t head = compact_ ? (alternate ? count() : 0) : count();
    if (reference) {
        // A referenced image shares the target's storage and takes this record's head.
        Cell target = reference_record(at);
        if (type_of(&target) != TYPE_IMAGE) invalid(at);
        made = target;
        made.header = TYPE_IMAGE;
        made.w1 = uint32_t(head);
        append(into, made);
        return;
    }
    const uint8_t* size_at = p_;
    uint32_t width, height;
    if (compact_) {
        width = varint();
        height = varint();
    } else {
        uint32_t size = raw4();
        width = size & 0xFFFF;
        height = size >> 16;
    }
    // Compact sizes are varints and could exceed 16 bits; standard sizes pack width and height
    // into 16-bit halves.
    if (width > 0xFFFF || height > 0xFFFF) invalid(size_at);
    // Four bytes per pixel. Example: a 3x2 image needs 24 bytes.
    need(uint64_t(width) * height * 4);
    image_access.make(&made, int32_t(width), int32_t(height), p_);
    p_ += uint64_t(width) * height * 4;
    made.w1 = uint32_t(head);
    append(into, made);
}

void Decoder::series(Node into, uint32_t type, bool alternate, bool reference, uint32_t header, Cell& made,
                     const uint8_t* record_at) {
    const uint8_t* at = p_;
    int32_t head = 0;
    // map! and bitset! have no head index.
    bool has_head = type != TYPE_MAP && type != TYPE_BITSET;
    if (has_head) {
        if (compact_) {
            if (alternate) head = count();
        } else {
            head = count();
        }
    }
    if (reference) {
        Cell target = reference_record(at);
        // A spec block written with its function is reached through the function.
        uint32_t target_type = type_of(&target);
        // A block reference may name a native, action, function or op; it then means that value's
        // spec block, held in w2.
        if (storage_class(type) == TYPE_BLOCK && (target_type == TYPE_NATIVE || target_type == TYPE_ACTION ||
                                                  target_type == TYPE_FUNCTION || target_type == TYPE_OP))
            target = block_cell(target.w2);
        if (storage_class(type_of(&target)) != storage_class(type)) invalid(record_at);
        made = target;
        // Keeps the target's other header bits but takes this record's type. The new-line flag is
        // dropped here and set again by typed().
        made.header = (target.header & ~(TYPE_MASK | FLAG_NEW_LINE)) | type;
        if (has_head) made.w1 = uint32_t(head);
        append(into, made);
        return;
    }
    Cell v{};
    switch (type) {
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
    case TYPE_BINARY: {
        // Compact strings pack width and length into one varint. Example: 21 gives code 1
        // (two-byte units) and length 5, which is 10 bytes.
        uint32_t width_code, length;
        const uint8_t* v_at = p_;
        if (type == TYPE_BINARY) {
            width_code = 0;
            length = uint32_t(count());
            // A standard binary! may state a width of only 0 or 1.
            if (!compact_ && ((header >> 8) & 0xFF) > 1) invalid(v_at);
        } else if (compact_) {
            uint32_t w = varint();
            width_code = w & 3;
            length = w >> 2;
        } else {
            uint32_t width = (header >> 8) & 0xFF;
            // The standard layout gives a width of 1, 2 or 4 in header bits 8-15; anything else
            // maps to code 3, which is refused.
            width_code = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
            length = uint32_t(count());
        }
        if (width_code == 3) invalid(v_at);
        uint32_t unit = 1u << width_code;
        uint64_t bytes = uint64_t(length) * unit;
        if (bytes > left()) invalid(v_at);
        // Four-byte units are checked one by one so that no value past 0x10FFFF is stored.
        if (unit == 4)
            for (uint64_t i = 0; i < bytes; i += 4) {
                uint32_t cp;
                std::memcpy(&cp, p_ + i, 4);
                if (cp > 0x10FFFF) invalid(p_ + i);
            }
        Node node = memory::alloc_codepoints(int64_t(length), int32_t(unit));
        SeriesBuffer* s = memory::buffer_of(node);
        std::memcpy(memory::head_of(s), p_, size_t(bytes));
        // tail is set in bytes past head, not in units.
        s->tail = s->head + int32_t(bytes);
        p_ += bytes;
        if (!compact_) skip_padding();
        v = Cell{type, uint32_t(head), node, 0};
        break;
    }
    case TYPE_VECTOR: {
        const uint8_t* v_at = p_;
        uint32_t kind, width;
        int32_t n;
        if (compact_) {
            // The compact type byte holds log2 of the width in bits 0-1 and the element kind above
            // them. Example: kind integer with low bits 2 gives four-byte integers.
            uint32_t t = byte();
            width = 1u << (t & 3);
            kind = t >> 2;
            n = count();
        } else {
            width = (header >> 8) & 0xFF;
            n = count();
            kind = raw4();
        }
        // Only integer and char vectors of 1, 2 or 4 bytes, and float and percent vectors of 4 or
        // 8 bytes, are accepted.
        bool ok = ((kind == TYPE_INTEGER || kind == TYPE_CHAR) && (width == 1 || width == 2 || width == 4)) ||
                  ((kind == TYPE_FLOAT || kind == TYPE_PERCENT) && (width == 4 || width == 8));
        if (!ok) invalid(v_at);
        uint64_t bytes = uint64_t(uint32_t(n)) * width;
        if (bytes > left()) invalid(v_at);
        vector::make_at(cell::begin(&v), n, kind, int32_t(width));
        SeriesBuffer* s = memory::buffer_of(v.w2);
        std::memcpy(memory::head_of(s), p_, size_t(bytes));
        s->tail = s->head + int32_t(bytes);
        p_ += bytes;
        if (!compact_) skip_padding();
        v.w1 = uint32_t(head);
        break;
    }
    case TYPE_BITSET: {
        bool complemented = compact_ ? alternate : (header & (1u << 23)) != 0;
        // n bytes of bits, at least n bytes of input.
        int32_t n = count_of(1);
        bitset::make_at(cell::begin(&v), n, 0, complemented);
        SeriesBuffer* s = memory::buffer_of(v.w2);
        std::memcpy(memory::head_of(s), p_, size_t(n));
        p_ += n;
        if (!compact_) skip_padding();
        break;
    }
    default: {  // the block family, hash! and map!
        // Each record takes at least one byte in the compact layout and four in the standard one,
        // which bounds n before allocating.
        int32_t n = count_of(compact_ ? 1 : 4);
        if (type == TYPE_MAP && n % 2) invalid(at);
        // An empty block still gets a one-cell buffer.
        Node node = memory::alloc_cells(n < 1 ? 1 : n);
        Cell b = block_cell(node);
        // hash! and map! are filled as a plain block first and made into their type once their
        // elements are read.
        b.header = type == TYPE_BLOCK || type == TYPE_HASH || type == TYPE_MAP ? uint32_t(TYPE_BLOCK) : type;
        b.w1 = uint32_t(head);
        // The cell is appended before its elements are read, so references among them can name the
        // series.
        int32_t index = append(into, b);
        for (int32_t i = 0; i < n; i++) record(node);
        if (type == TYPE_HASH || type == TYPE_MAP) {
            Cell whole = block_cell(node);
            Cell finished{};
            if (type == TYPE_MAP) {
                // Keys sit at even positions, and each must be of a type a map! accepts.
                for (int32_t i = 0; i < n; i += 2)
                    if (!map::valid_key_type_q(type_of(cell_at(node, i)))) invalid(at);
                map::make_at(&finished, &whole, n / 2);
            } else {
                finished = whole;
                // hash::make_over may reset the head, so the record's head is put back.
                hash::make_over(&finished);
                finished.w1 = uint32_t(head);
            }
            *cell_for_write(into, index) = finished;
        } else if (type != TYPE_BLOCK) {
            cell_for_write(into, index)->header = type;
        }
        // Read again from into, since finished or the retyped header was written there.
        made = *cell_at(into, index);
        return;
    }
    }
    made = v;
    append(into, made);
}

// Flags, words and (when present) values of a context; without values
// stored the context keeps its n unset! values. The context of an object
// keeps its values in a series of its own: one marked as living on the
// stack (a function's) would have no values to read.
Node Decoder::context_body(bool& values_present, bool object) {
    const uint8_t* at = p_;
    uint32_t kind, flags;
    bool on_stack, self;
    if (compact_) {
        uint32_t t = byte();
        // The compact flags byte holds the kind in bits 0-1, then on-stack (bit 2), self (bit 3)
        // and values-present (bit 4); any higher bit is refused.
        if ((t & 0x3F) != TYPE_CONTEXT || (t & 0x80)) invalid(at);
        const uint8_t* f_at = p_;
        flags = byte();
        kind = flags & 3;
        on_stack = flags & 4;
        self = flags & 8;
        values_present = flags & 16;
        // A context on the stack has no values to store and cannot belong to an object.
        if (kind > 2 || flags > 31 || (on_stack && (values_present || object))) invalid(f_at);
    } else {
        uint32_t h = raw4();
        if ((h & 0xFF) != TYPE_CONTEXT) invalid(at);
        // Standard flags: kind in bits 26-27, self in 28, on-stack in 29, values-present in 30.
        kind = (h >> 26) & 3;
        self = h & (1u << 28);
        on_stack = h & (1u << 29);
        values_present = h & (1u << 30);
        if (kind > 2 || (on_stack && (values_present || object))) invalid(at);
    }
    if (kind == 0) invalid(at);  // the global context is never stored
    // Each word takes at least one byte in the compact layout and four in the standard one.
    int32_t n = count_of(compact_ ? 1 : 4);
    Node ctx = _context::create(n, on_stack, self, 0, int32_t(kind));
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* s_at = p_;
        int32_t sym = symbol();
        int32_t index;
        if (_context::add_symbol(ctx, sym, false, &index) >= 0) invalid(s_at);  // a word twice
    }
    // Pads the values series to one unset! per word, whether or not values follow.
    if (!on_stack) {
        Node values = _context::cell_of(ctx)->w2;
        SeriesBuffer* s = memory::buffer_of(values);
        int32_t have = memory::length_of(s);
        for (int32_t i = have; i < n; i++) {
            Cell unset{TYPE_UNSET, 0, 0, 0};
            append(values, unset);
        }
    }
    return ctx;
}

// Reads the n values straight into the context's values series, so that a
// reference met among them can reach the values already read.
void Decoder::context_values(Node ctx, int32_t n) {
    Node values = _context::cell_of(ctx)->w2;
    Cell b = block_cell(values);
    // The unset! padding is dropped so that record i lands at values index i.
    block::truncate_at(&b, 0);
    for (int32_t i = 0; i < n; i++) {
        record(values);
        // Each value record must add exactly one cell; a set record adds none and is refused.
        if (length_of(values) != i + 1) invalid();
    }
}

void Decoder::object_record(Node into, bool alternate, bool reference, uint32_t header, bool append_it, Cell& made) {
    const uint8_t* at = p_;
    if (reference) return context_reference(into, TYPE_OBJECT, append_it, made);
    // The class id is always read, but kept only in the boot image; elsewhere it becomes -1.
    int32_t class_id = compact_ ? zigzag() : int32_t(raw4());
    bool events = compact_ ? alternate : (header & (1u << 24)) != 0;
    int32_t entries[2] = {0, 0};
    // Two entries, each packing two 16-bit halves that are handed to object::make_event_info.
    if (events)
        for (int32_t& e : entries) e = compact_ ? zigzag() : int32_t(raw4());
    bool present;
    Node ctx = context_body(present, true);
    // An object's context must be of the object kind.
    if (_context::kind_of(_context::cell_of(ctx)) != _context::KIND_OBJECT) invalid(at);
    Node info = events ? object::make_event_info(entries[0] >> 16, entries[0] & 0xFFFF, entries[1] >> 16,
                                                 entries[1] & 0xFFFF, 0, 0)
                       : 0;
    made = Cell{TYPE_OBJECT, ctx, uint32_t(boot_ ? class_id : -1), info};
    *_context::own_value(ctx) = made;
    // append_it is false when the object is read as the inline owner of a word; the word stands in
    // its block instead.
    int32_t index = append_it ? append(into, made) : -1;
    // Binds a word waiting for this owner before the values are read, so a reference among them
    // can pass through it.
    bind_pending(ctx);
    if (present) context_values(ctx, _context::word_count(ctx));
    // Outside the boot image the change handlers' entries are not taken on
    // trust: they index the context and size the handler's call.
    if (!boot_ && events) {
        // The entries are computed from the decoded context, then written both to the context's
        // own value and to the appended copy.
        made.w3 = object::scan_events(ctx);
        *_context::own_value(ctx) = made;
        if (index >= 0) cell_for_write(into, index)->w3 = made.w3;
    }
}

// The context a reference names for words and objects: that of an object,
// function, op or word.
Node Decoder::carrier_context(const Cell& c, const uint8_t* at) {
    switch (type_of(&c)) {
    case TYPE_OBJECT: case TYPE_ERROR: case TYPE_FUNCTION:
        return c.w1;
    case TYPE_OP:
        if (op::wrapped_type(&c) != TYPE_FUNCTION) invalid(at);
        return c.w1;
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
        // A global word carries no context of its own to bind to.
        if (!c.w1 || c.w1 == _context::global) invalid(at);
        return c.w1;
    default: invalid(at);
    }
}

// A reference to an object or function decoded earlier: made := the value its
// context holds, which must be of the type.
void Decoder::context_reference(Node into, uint32_t type, bool append_it, Cell& made) {
    const uint8_t* at = p_;
    Cell target = reference_record(at);
    Node ctx = carrier_context(target, at);
    // The value is taken from the context, not from the path's end, so a word or op on the path
    // resolves to the object or function itself.
    made = *_context::own_value(ctx);
    if (type_of(&made) != type) invalid(at);
    // typed() sets the new-line flag again if this record has one.
    made.header &= ~FLAG_NEW_LINE;
    if (append_it) append(into, made);
}

void Decoder::function_record(Node into, bool reference, bool append_it, Cell& made) {
    const uint8_t* at = p_;
    if (reference) return context_reference(into, TYPE_FUNCTION, append_it, made);
    // The spec and body lengths come before the context, so both blocks can be allocated before
    // they are read.
    int32_t spec_length = count_of(compact_ ? 1 : 4);
    int32_t body_length = count_of(compact_ ? 1 : 4);
    bool present;
    Node ctx = context_body(present, false);
    Cell ctx_cell = *_context::cell_of(ctx);
    // A function's context must be of the function kind and live on the stack.
    if (_context::kind_of(&ctx_cell) != _context::KIND_FUNCTION || !_context::on_stack_q(&ctx_cell)) invalid(at);
    Node spec = memory::alloc_cells(spec_length < 1 ? 1 : spec_length);
    Node body = memory::alloc_cells(body_length < 1 ? 1 : body_length);
    Node more = memory::alloc_cells(function::MORE_CELLS);
    // MORE_BODY holds the body block; the other extra cells start unset!.
    append(more, block_cell(body));
    for (int32_t i = 1; i < function::MORE_CELLS; i++) append(more, Cell{TYPE_UNSET, 0, 0, 0});
    made = Cell{TYPE_FUNCTION, ctx, spec, more};
    *_context::own_value(ctx) = made;
    if (append_it) append(into, made);
    // Any pending word is bound before the spec and body are read, so references inside them can
    // pass through it.
    bind_pending(ctx);
    function_block(ctx, false);
    function_block(ctx, true);
    // The context must be the one its spec makes: the interpreter lays the
    // arguments out by the spec and reaches them through the context.
    Cell fn = *_context::own_value(ctx);
    Cell spec_cell = block_cell(fn.w2);
    uint32_t flags = 0;
    // Failing validation raises the error validate_spec left pending.
    if (!function::validate_spec(&spec_cell, &flags)) stack::raise_pending();
    bool fits = true;
    {
        // The context built from the spec must list the same symbols (w2), in the same order, as
        // the decoded one.
        Node expected = _context::make_from_spec(&spec_cell, true, false, _context::KIND_FUNCTION);
        int32_t n = _context::word_count(ctx);
        fits = _context::word_count(expected) == n;
        for (int32_t i = 0; fits && i < n; i++)
            fits = _context::get_word_cell(expected, i)->w2 == _context::get_word_cell(ctx, i)->w2;
    }
    if (!fits) invalid(at);
    made = fn;
}

// The spec (body false) or body block record of a function, read into the
// block the function already holds (or, given by reference, put in its place).
void Decoder::function_block(Node fn_ctx, bool body) {
    const uint8_t* at = p_;
    bool reference = false, new_line = false;
    int32_t head = 0;
    if (compact_) {
        uint32_t t = compact_tag(new_line, reference, nullptr);
        // Either block's tag must be a block; the alternate bit only signals a head index.
        if ((t & 0x3F) != TYPE_BLOCK || (t & 0x80)) invalid(at);
        if (t & 0x40) head = count();
    } else {
        uint32_t h = raw4();
        if ((h & 0xFF) != TYPE_BLOCK) invalid(at);
        reference = (h & STD_REFERENCE) != 0;
        head = count();
    }
    (void)new_line;  // the spec and body are stored from their first element
    (void)head;
    Cell fn = *_context::own_value(fn_ctx);
    if (reference) {
        Cell target = reference_record(at);
        if (storage_class(type_of(&target)) != TYPE_BLOCK) invalid(at);
        // A referenced body replaces the MORE_BODY cell. A referenced spec replaces w2 in the
        // function value the context holds.
        if (body) {
            Cell b = block_cell(target.w2);
            memory::internal_cells(memory::buffer_of(fn.w3))[function::MORE_BODY] = b;
        } else {
            fn.w2 = target.w2;
            *_context::own_value(fn_ctx) = fn;
        }
        return;
    }
    // Otherwise the records are read into the block function_record allocated.
    Node node = body ? cell_at(fn.w3, function::MORE_BODY)->w2 : fn.w2;
    int32_t n = count_of(compact_ ? 1 : 4);
    for (int32_t i = 0; i < n; i++) record(node);
}

void Decoder::word_record(Node into, uint32_t type, bool alternate, bool reference, uint32_t header, Cell& made) {
    const uint8_t* at = p_;
    int32_t sym = symbol();
    Node ctx = 0;
    int32_t index = -1;
    bool global;
    // In compact input, alternate means bound. Standard words always carry an index word, and bit
    // 25 means global outside boot mode.
    if (compact_) {
        global = !alternate;
    } else {
        index = int32_t(raw4());
        global = boot_ ? false : (header & STD_GLOBAL) != 0;
    }
    if (boot_) {
        int32_t root_index;
        if (compact_) {
            // Compact boot words give a root index as a varint and an index as a zigzag, or
            // neither when global.
            root_index = global ? -1 : int32_t(varint());
            if (!global) index = zigzag();
        } else {
            // Standard boot words: symbol, root index (-1 global), index.
            root_index = index;
            index = int32_t(raw4());
        }
        if (root_index >= 0) {
            // root_index counts from root_base_, naming a value this boot run has already
            // appended.
            int32_t i = root_base_ + root_index;
            if (root_index < 0 || i >= length_of(target_)) invalid(at);
            Cell owner = *cell_at(target_, i);
            ctx = carrier_context(owner, at);
        }
    } else if (!global) {
        if (compact_) index = zigzag();
        Cell carrier;
        if (reference) {
            Cell target = reference_record(at);
            ctx = carrier_context(target, at);
        } else {
            Cell placeholder{type, 0, uint32_t(sym), uint32_t(-1)};
            int32_t position = append(into, placeholder);
            pending_ = PendingWord{true, into, position, type, sym, index, at};
            const uint8_t* t_at = p_;
            uint32_t owner_type;
            bool owner_alternate = false;
            uint32_t owner_header = 0;
            if (compact_) {
                uint32_t t = byte();
                if (t & 0x80) invalid(t_at);
                owner_type = t & 0x3F;
                owner_alternate = (t & 0x40) != 0;
            } else {
                owner_header = raw4();
                owner_type = owner_header & 0xFF;
            }
            if (owner_type == TYPE_OBJECT) object_record(into, owner_alternate, false, owner_header, false, carrier);
            else if (owner_type == TYPE_FUNCTION) function_record(into, false, false, carrier);
            else invalid(t_at);
            // The owner's record must have bound the word through bind_pending; an owner that
            // never did is refused.
            if (pending_.active) invalid(t_at);
            made = *cell_at(into, position);
            return;
        }
    }
    if (!ctx) {
        // Global words keep the symbol in w2 and this record's type; the new-line flag is set
        // later by typed().
        Cell w = word::find_or_add_global(sym, false, false);
        made = w;
        made.w2 = uint32_t(sym);
        made.header = type;
        append(into, made);
        return;
    }
    bound_word(ctx, type, sym, index, at, made);
    append(into, made);
}

// made := the word bound to ctx at index (-1: looked up by name, or, when
// absent, the context's own value as for `self`).
void Decoder::bound_word(Node ctx, uint32_t type, int32_t sym, int32_t index, const uint8_t* at, Cell& made) {
    // An index must be -1 or below the word count.
    int32_t n = _context::word_count(ctx);
    if (index < -1 || index >= n) invalid(at);
    if (index == -1) {
        int32_t found = _context::find_word(ctx, sym, false);
        // A name not found leaves -1, which the existing comment above bound_word describes as the
        // context's own value.
        if (found >= 0) index = found;
    }
    word::make_bound(&made, type, ctx, sym, index);
}

// A word whose owner follows inline is in its block before the owner's
// contents are read (a reference among them may pass through the word); it
// is bound as soon as the owner's context exists.
void Decoder::bind_pending(Node ctx) {
    if (!pending_.active) return;
    PendingWord w = pending_;
    // Cleared before binding, so the first owner context to appear takes the word and any inner
    // owner does not.
    pending_.active = false;
    Cell made;
    bound_word(ctx, w.type, w.symbol, w.index, w.at, made);
    *cell_for_write(w.block, w.position) = made;
}

void Decoder::builtin_record(Node into, uint32_t type, Cell& made, const uint8_t* at) {
    int32_t k = count();
    // Native slots run from 1 below natives::next_free, action slots from 1 to 62.
    bool in_range = type == TYPE_NATIVE ? k >= 1 && k < natives::next_free : k >= 1 && k <= 62;
    if (!in_range) invalid(at);
    // The spec is read into a scratch block, then checked against the slot.
    Node scratch = memory::alloc_cells(1);
    // A placeholder holds the built-in's position while its spec record is read, so the value ends
    // up at that index.
    int32_t index = append(into, Cell{TYPE_BLOCK, 0, scratch, 0});
    record(scratch);
    Cell spec = *cell_at(scratch, 0);
    if (type_of(&spec) != TYPE_BLOCK) invalid(at);
    // The spec is taken from its first element.
    spec.w1 = 0;
    // native::builtin_parts_q must accept the spec for slot k.
    if (!native::builtin_parts_q(type, k, &spec)) invalid(at);
    Node ctx = _context::make_from_spec(&spec, true, false, _context::KIND_FUNCTION);
    Node more = memory::alloc_cells(native::MORE_CELLS);
    Cell ctx_cell = *_context::cell_of(ctx);
    // The extra cells hold the context made from the spec, then none!.
    append(more, ctx_cell);
    Cell none_value{TYPE_NONE, 0, 0, 0};
    append(more, none_value);
    made = Cell{type, uint32_t(k), spec.w2, more};
    Cell b = block_cell(into);
    block::truncate_at(&b, index);  // the caller appends the finished value
}

void Decoder::error_record(Node into, Cell& made, const uint8_t* at) {
    const uint8_t* c_at = p_;
    int32_t code = count();
    // The code packs a category and an id, e.g. 302 is category 3, id 2; both must be in the error
    // catalog.
    int32_t position = code / 100, id = code % 100;
    if (position >= error_catalog::CATEGORY_COUNT || id >= error_catalog::categories[position].count)
        invalid(c_at);
    Cell proto, spec;
    datatype::make_at(&proto, TYPE_ERROR);
    integer_at(&spec, code);
    // error::make works on the evaluation stack, so the stack top is put back afterwards.
    Cell* saved_top = stack::top;
    made = *error::make(&proto, &spec, TYPE_ERROR);
    stack::top = saved_top;
    made.header &= ~FLAG_NEW_LINE;
    append(into, made);
    // Fields after code, type and id are read into place; `files` is kept.
    Node values = _context::cell_of(made.w1)->w2;
    // The error's values must reach FIELD_FILES, whose value is saved before the fields from
    // FIELD_ARG1 on are dropped.
    if (length_of(values) < error::FIELD_COUNT) invalid(at);
    Cell files = *cell_at(values, error::FIELD_FILES);
    Cell b = block_cell(values);
    block::truncate_at(&b, error::FIELD_ARG1);
    // One record per field from FIELD_ARG1 to FIELD_FILES, each adding exactly one value, then the
    // saved files value.
    for (int32_t i = error::FIELD_ARG1; i < error::FIELD_FILES; i++) {
        record(values);
        if (length_of(values) != i + 1) invalid(at);
    }
    append(values, files);
}

// Holds the collector off for one decode.
struct CollectorOff {
    // The previous setting is saved before the constructor turns the collector off and is restored
    // when the guard leaves scope.
    bool saved = collector::enabled;
    CollectorOff() { collector::enabled = false; }
    ~CollectorOff() { collector::enabled = saved; }
};

enum class Outcome { done, bad_magic, corrupt };

// The first six bytes must spell the magic and byte 7 holds the flags; byte 6 is not examined.
Outcome decode_bytes(const uint8_t* data, size_t length, Node target, bool boot) {
    static const uint8_t MAGIC[6] = {'Z', 'U', 'V', 'B', 'I', 'N'};
    if (length < 8 || std::memcmp(data, MAGIC, 6) != 0) return Outcome::bad_magic;
    uint8_t flags = data[7];
    // The standard layout's record count and payload size must be there.
    auto too_short = [&](size_t rest) { return !(flags & FLAG_COMPACT) && rest < 8; };
    CollectorOff off;
    Decoder decoder(data, boot, target);
    if (flags & FLAG_COMPRESSED) {
        // Only the bytes after the flags byte are compressed; a failed inflation is reported as
        // corrupt.
        std::optional<std::vector<uint8_t>> inflated = compressor::decompress(data + 8, length - 8);
        if (!inflated) return Outcome::corrupt;
        // Positions in the inflated bytes are counted as if they followed the flags byte.
        std::vector<uint8_t> bytes = std::move(*inflated);
        if (too_short(bytes.size())) return Outcome::bad_magic;
        // The inflated bytes are decoded by a second decoder while the guard still holds the
        // collector off.
        Decoder inner(bytes.data() - 8, boot, target);
        inner.run(bytes.data(), bytes.data() + bytes.size(), flags & FLAG_COMPACT, flags & FLAG_SYMBOLS);
        return Outcome::done;
    }
    if (too_short(length - 8)) return Outcome::bad_magic;
    decoder.run(data + 8, data + length, flags & FLAG_COMPACT, flags & FLAG_SYMBOLS);
    return Outcome::done;
}

}  // namespace

// Boot mode is the opposite of codec mode. A bad magic number or corrupt data raises invalid-data
// with arg, or none! when arg is null.
void decode(const uint8_t* data, size_t length, const Cell* target, bool codec, const Cell* arg) {
    codec_mode = codec ? 1 : 0;
    // The target's node is taken from a copy of the cell.
    Cell held = *target;
    Outcome outcome = decode_bytes(data, length, held.w2, !codec);
    if (outcome != Outcome::done) {
        Cell none_value{TYPE_NONE, 0, 0, 0};
        fire(ErrorCategory::script, "invalid-data", arg ? arg : &none_value);
    }
}

// Decodes a boot image into the runtime root block and answers the index of the first value it
// appended. A bad magic number or corrupt data ends the process with a message on stderr.
int32_t boot_load(const uint8_t* image, size_t length) {
    codec_mode = 0;
    int32_t first = memory::length_of(memory::buffer_of(runtime::root.w2));
    Outcome outcome = decode_bytes(image, length, runtime::root.w2, true);
    if (outcome == Outcome::bad_magic) {
        std::fputs("Error: Not a Zuvbin file!\n", stderr);
        std::exit(1);
    }
    if (outcome == Outcome::corrupt) {
        std::fputs("Error: Zuvbin compressed data corrupted!\n", stderr);
        std::exit(1);
    }
    return first;
}

}  // namespace zuv::zuvbin
