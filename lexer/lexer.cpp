// The scan: entry, main loop, value buffer and nesting.
#include "lexer/lexer.hpp"

#include <algorithm>
#include <cstring>

#include "evaluator/stack.hpp"
#include "lexer/tables.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime.hpp"
#include "runtime/unicode.hpp"

namespace zuv::lexer {

// Head of the list of active scans, outermost first; ChainLink below keeps it and `innermost` in
// step, and mark_buffers() walks it from here.
State* chain = nullptr;
// Indexed by token class 1-36, with entry 0 unused; zero-initialised, so a class that
// register_tables() leaves out stays null and run() consumes its token as it stands.
TokenFn scanners[TOKEN_CLASSES + 1] = {};
TokenFn loaders[TOKEN_CLASSES + 1] = {};
// One buffer is shared by every nested scan: each scan's cells sit above those of the scan that
// started it, and callers hold indexes because growth can move the buffer.
Cell* value_buffer = nullptr;
int32_t value_capacity = 0;

namespace {

// Initial capacity of the value buffer, and also the smallest size alloc_slot() grows it to.
constexpr int32_t VALUE_BUFFER_CELLS = 1000;
// Total bytes that nested scans may stack in the scratch buffer at once; input that does not fit
// goes to its own heap block.
constexpr int32_t SCRATCH_BYTES = 100000;

// A new scan starts its base at this state's tail, so its cells never overwrite those of the scan
// that started it.
State* innermost = nullptr;  // the last state of the chain

// The UTF-8 scratch buffer: nested scans stack their input text in it.
uint8_t* scratch = nullptr;
// Restored by each InputText destructor, which frees scratch space in the reverse order it was
// taken; this relies on scans nesting strictly.
int32_t scratch_used = 0;

// Input text in lexer-owned memory for the length of one scan: a slice of the
// scratch buffer, or a heap block when the scratch space left is too small.
class InputText {
public:
    // Reserves bytes + 1 for the terminating NUL, e.g. with 10 bytes used and bytes = 5 the text
    // starts at offset 10 and scratch_used becomes 16.
    explicit InputText(int64_t bytes) : saved_used_(scratch_used) {
        // Rejects a negative size, and any size whose + 1 would not fit an int32_t offset.
        if (bytes < 0 || bytes > INT32_MAX - 1) fire(ErrorCategory::internal, "no-memory");
        if (scratch && int64_t(SCRATCH_BYTES) - scratch_used >= bytes + 1) {
            data_ = scratch + scratch_used;
            scratch_used += int32_t(bytes) + 1;
        } else {
            heap_ = static_cast<uint8_t*>(runtime::allocate_memory(size_t(bytes) + 1));
            data_ = heap_;
        }
    }
    // The restore also runs when the text went to the heap, where scratch_used was left unchanged.
    ~InputText() {
        scratch_used = saved_used_;
        if (heap_) runtime::free_memory(heap_);
    }
    InputText(const InputText&) = delete;
    InputText& operator=(const InputText&) = delete;
    uint8_t* data() const { return data_; }

private:
    int32_t saved_used_;
    uint8_t* heap_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Links a state at the end of the chain for the life of a scan, and unlinks
// it on every exit, a throw included.
class ChainLink {
public:
    // Appends the state after `innermost` and makes it the new innermost; the first state also
    // becomes `chain`.
    explicit ChainLink(State* lex) : lex_(lex) {
        lex->parent = innermost;
        lex->next = nullptr;
        if (innermost)
            innermost->next = lex;
        else
            chain = lex;
        innermost = lex;
    }
    // Restores the parent as innermost and cuts the link to this state, so a nested scan's exit
    // leaves the outer scan last again.
    ~ChainLink() {
        innermost = lex_->parent;
        if (innermost)
            innermost->next = nullptr;
        else
            chain = nullptr;
    }
    ChainLink(const ChainLink&) = delete;
    ChainLink& operator=(const ChainLink&) = delete;

private:
    State* lex_;
};


// The classes whose last byte (a one-byte delimiter, the "[" of "#[", a
// path's "/") the automaton leaves for the scanner to consume.
bool delimiter_class_q(int32_t cls) { return cls >= TK_BLOCK_OPEN && cls <= TK_PATH; }

// After an element of a path: its end closes the path, a "/" starts the
// next element, anything else fails.
void path_element_end(State* lex, const uint8_t* start) {
    // Runs after a path element has been read, with lex->pos on the byte that follows it.
    const uint8_t* p = lex->pos;
    const uint8_t* end = lex->input_end;
    if (p >= end || path_end_class_q(class_of(*p))) {
        // A ":" at the end makes a set-path; ":/" as in "a/b:/c" is rejected as an invalid path.
        if (p < end && *p == ':') {
            if (p + 1 < end && p[1] == '/') return syntax_error(lex, start, p + 1, TYPE_PATH);
            close_series(lex, start, p, TYPE_SET_PATH, false);
            if (lex->raised) return;
            // The ":" is consumed only after closing, because close_series() names the delimiter
            // from the byte at lex->pos when it reports an error.
            lex->pos = p + 1;
        } else {
            // Type -1 keeps the type the path's marker was opened with.
            close_series(lex, start, p, -1, false);
        }
        return;
    }
    // A trailing "/" at the very end of the input also fails, since no element can follow it.
    if (*p != '/' || p + 1 >= end) return syntax_error(lex, start, p + 1, TYPE_PATH);
    lex->pos = p + 1;
}

// Runs a token function; without one the token is consumed as it stands
// (a delimiter with its byte, the end of input with the rest).
void run(TokenFn fn, State* lex, int32_t cls, const uint8_t* s, const uint8_t* e, uint32_t flags, bool load) {
    // When no function exists, a delimiter class also takes its byte at e, e.g. "[" leaves pos one
    // past it; std::max keeps the position from moving backwards.
    if (fn)
        fn(lex, s, e, flags, load);
    else if (cls == TK_END)
        lex->pos = lex->input_end;
    else
        lex->pos = std::max(lex->pos, delimiter_class_q(cls) && e < lex->input_end ? e + 1 : e);
}

// The scan proper, on text already in lexer-owned memory.
int32_t scan_owned(Cell* result, const uint8_t* text, int32_t length, bool one_value, bool load, bool build,
                   bool force_block, int32_t* consumed, const Cell* callback, const Cell* source,
                   const Cell* into) {
    // Value-initialised, so every field not set below starts at zero or null.
    State st{};
    State* lex = &st;
    lex->base = innermost ? innermost->tail : 0;
    lex->head = lex->tail = lex->base;
    lex->input = lex->pos = lex->token_end = lex->cached_pos = text;
    lex->input_end = text + length;
    lex->line = 1;
    lex->forced_type = -1;
    lex->start_state = S_START;
    none::make_at(&lex->callback);
    none::make_at(&lex->source);
    if (source) lex->source = *source;
    // Only a scan that both loads and builds raises errors as a status; any other scan stops
    // quietly.
    lex->raise_errors = build && load;
    // Linked before scanning starts, so the collector can mark this scan's source and callback
    // from then on.
    ChainLink link(lex);
    // A callback equal to none counts as no callback.
    if (callback && type_of(callback) != TYPE_NONE) {
        lex->callback = *callback;
        lex->event_mask = event_mask(callback);
        lex->extra_locals = callback_locals(callback);
    }

    bool scan_only = !load;
    try {
        scan_tokens(lex, one_value, scan_only);
    } catch (const QuietStop&) {
        lex->type = TYPE_ERROR;
    }
    if (lex->raised) return TYPE_ERROR;  // pending: result and consumed may be the receiver's cells now

    // Leftover cells mean either finished values or a series still open; the cell just below the
    // head is its marker if one is open.
    if (lex->tail > lex->base) {
        Cell* below = value_at(lex->head > lex->base ? lex->head - 1 : lex->base);
        // In a scan-only pass, input that ends inside a path reports the path's type instead of an
        // error.
        if (scan_only && lex->start_state == S_PATH && lex->type != TYPE_ERROR) {
            if (marker_q(below)) lex->type = marker_type(below);
        } else if (marker_q(below)) {
            // An unclosed series is reported from its opening delimiter, found by the byte offset
            // the marker keeps in w3.
            lex->closing_type = marker_type(below);
            try {
                syntax_error(lex, lex->input + below->w3, lex->input_end, ERR_OPEN);
            } catch (const QuietStop&) {
                // On the quiet error path the result is reset to none, while the raised path
                // returns with result and consumed untouched.
                if (result) none::make_at(result);
                if (consumed) *consumed = position_of(lex, lex->pos);
                return TYPE_ERROR;
            }
            return TYPE_ERROR;  // raised, pending
        }
    }

    if (build && result) {
        int32_t count = lex->tail - lex->base;
        // With one_value the first top-level cell is returned itself; an empty scan, or
        // force_block, gives a block instead.
        if (one_value && !force_block && count > 0) {
            if (into) {
                block::append_cell(into, value_at(lex->base));
                *result = *into;
            } else {
                *result = *value_at(lex->base);
            }
        } else {
            store_series(result, lex->base, count, TYPE_BLOCK, into);
        }
    }
    // For a string source this is a count of characters, which position_of() works out from the
    // byte position.
    if (consumed) *consumed = position_of(lex, lex->pos);
    return lex->type;
}

// ---- the word datatypes' scan hooks ----

int32_t load_name_hook(const uint8_t* text, int32_t length) {
    // Loads without building; the text counts as a single name only if the scan used all of it,
    // e.g. "a b" stops before "b" and answers -1.
    int32_t consumed = 0;
    int32_t type = scan(nullptr, text, length, true, true, false, false, &consumed, nullptr, nullptr, nullptr);
    return consumed == length ? type : -1;
}

// Registered with the collector by init(), so every collection marks the values of all running
// scans.
void mark_active_scans() { mark_buffers(collector::mark_cell); }

void scan_one_value_hook(const Cell* str, Cell* out) {
    Cell text = *str;
    int32_t length = string::rs_length_q(&text);
    int32_t consumed = 0;
    Cell result;
    none::make_at(&result);
    // force_block makes the result a block even for one value, so the checks below can tell an
    // empty scan from a value.
    scan_string(&result, &text, length, true, true, true, true, &consumed, nullptr, nullptr);
    if (stack::pending()) return;  // a syntax error raised as a status
    // Text left over after the value, or a failed scan, answers none; an empty block answers
    // unset; otherwise the block's first value.
    if (consumed < length || type_of(&result) != TYPE_BLOCK) {
        none::make_at(out);
    } else if (block::zs_length_q(&result) == 0) {
        cell::set_type(cell::begin(out), TYPE_UNSET);
    } else {
        *out = *block::zs_head(&result);
    }
}

}  // namespace

// ---- entry ----

void init() {
    // init() may be called more than once; it does nothing after the first call.
    if (value_buffer) return;
    value_capacity = VALUE_BUFFER_CELLS;
    value_buffer = static_cast<Cell*>(runtime::allocate_zeroed(sizeof(Cell) * size_t(value_capacity)));
    scratch = static_cast<uint8_t*>(runtime::allocate_memory(SCRATCH_BYTES));
    scratch_used = 0;
    register_tables();
    word::scan_hooks.load_name = load_name_hook;
    word::scan_hooks.scan_one_value = scan_one_value_hook;
    collector::add_mark_callback(mark_active_scans);
}

int32_t scan(Cell* result, const uint8_t* text, int32_t length, bool one_value, bool load, bool build,
             bool force_block, int32_t* consumed, const Cell* callback, const Cell* source, const Cell* into) {
    // A negative length is treated as empty input.
    if (length < 0) length = 0;
    InputText copy(length);
    if (length) std::memcpy(copy.data(), text, size_t(length));
    // Every input is NUL-terminated after its last byte.
    copy.data()[length] = 0;
    return scan_owned(result, copy.data(), length, one_value, load, build, force_block, consumed, callback,
                      source, into);
}

int32_t scan_string(Cell* result, const Cell* str, int32_t length, bool one_value, bool load, bool build,
                    bool force_block, int32_t* consumed, const Cell* callback, const Cell* into) {
    Cell source = *str;
    int32_t available = string::rs_length_q(&source);
    // Out-of-range lengths, including -1, take the whole string from its head.
    if (length < 0 || length > available) length = available;
    int64_t unit = memory::unit_of(string::buffer(&source));
    // Worst-case UTF-8 size per character: width 1 needs at most 2 bytes, width 2 at most 3, width
    // 4 at most 4; e.g. 10 characters of width 2 reserve 30 bytes.
    int64_t room = int64_t(length) * (unit == 4 ? 4 : unit + 1);
    InputText text(room);
    // The text is then scanned by its encoded byte count, and the string is passed as source so
    // that consumed counts characters.
    int32_t bytes = length ? unicode::encode_utf8_into_buffer(&source, text.data(), length, false) : 0;
    text.data()[bytes] = 0;
    return scan_owned(result, text.data(), bytes, one_value, load, build, force_block, consumed, callback,
                      &source, into);
}

// ---- main loop ----

void scan_tokens(State* lex, bool one_value, bool scan_only) {
    const uint8_t* end = lex->input_end;
    while (lex->pos < end) {
        const uint8_t* const from = lex->pos;
        // A snapshot of the move count, so that the end of the loop can tell a callback's
        // repositioning apart from a scan that made no progress.
        const int32_t moves = lex->moves;
        uint32_t flags = 0;
        int32_t state = lex->start_state;
        int32_t prev = state;
        int32_t skipped = 0;
        int32_t lines = 0;
        const uint8_t* p = from;
        for (; p < end; p++) {
            // The low 8 bits of a descriptor hold the character class, and the upper bits hold the
            // flags that build up over the token.
            uint32_t d = char_descriptors[*p];
            flags |= d & ~0xFFu;
            prev = state;
            state = transitions[state * CLASS_COUNT + (d & 0xFF)];
            // Counts the leading bytes the token drops, such as blanks, so that s starts at the
            // token itself.
            skipped += state_skip[state];
            if (state > TERMINAL_BASE) break;  // p is the look-ahead: the next token's first byte
            // Counted before the break is impossible for the look-ahead byte, so a newline that
            // ends a token belongs to the next one.
            lines += line_table[d & 0xFF];
        }
        // The input ran out in a non-terminal state: the end-of-input class is fed once, and a
        // state that still is not terminal becomes an error token.
        if (state <= TERMINAL_BASE) {  // the input ended first
            flags |= C_FLAG_EOF;
            prev = state;
            state = transitions[state * CLASS_COUNT + C_EOF];
            if (state <= TERMINAL_BASE) state = TERMINAL_BASE + TK_ERROR;
        }

        const uint8_t* s = from + skipped;
        const uint8_t* e = p;
        // Position provisionally at the look-ahead; token functions move it further when they
        // consume more.
        lex->pos = lex->token_end = e;
        lex->line += lines;
        lex->nlines = lines;
        lex->prev_state = prev;
        lex->forced_type = -1;
        lex->type = state_type[state];
        int32_t cls = state - TERMINAL_BASE;
        bool has_callback = type_of(&lex->callback) != TYPE_NONE;

        // In a scan-only pass, structural classes up to string run their scanner without loading;
        // value classes take the other branch with loading off.
        if (scan_only && cls <= TK_STRING) {
            run(scanners[cls], lex, cls, s, e, flags, false);
            if (lex->raised) return;
        } else {
            if (cls == TK_WORD) {  // trim leading special spaces
                while (s < e) {
                    int32_t cp;
                    const uint8_t* next = unicode::decode_utf8_bounded(s, e, &cp);
                    if (cp < 0) return syntax_error(lex, s, e, TYPE_WORD);
                    if (!special_space_q(cp)) break;
                    s = next;
                }
                // A word that is nothing but special spaces is skipped, or becomes the end token
                // when it reaches the end of input.
                if (s == e) {  // nothing but spaces
                    if (e < end) continue;
                    cls = TK_END;
                    lex->type = 0;
                }
            }

            bool load_it = !scan_only;
            // No prescan event fires inside a braced string.
            if (has_callback && lex->start_state != S_BRACED) {
                // Type 0 means the class has no datatype, so the event gets minus the class
                // instead.
                int32_t t = lex->type ? lex->type : -cls;
                load_it = fire_event(lex, EVT_PRESCAN, t, nullptr, s, e);
                // A refused delimiter is consumed with its byte, so that it does not come again.
                if (!load_it && delimiter_class_q(cls) && lex->moves == moves && e < end) lex->pos = e + 1;
            }
            if (load_it) {
                // A one-value scan that does not raise errors stops loading once a scan event is
                // refused.
                bool go_on = !one_value || lex->raise_errors;
                if (cls >= TK_STRING) {
                    // When errors are raised and no scanner or scan event exists, the check pass
                    // is skipped and the loader checks the token itself.
                    if (!lex->raise_errors || scanners[cls] || (lex->event_mask & EVT_SCAN)) {
                        if (scanners[cls])
                            scanners[cls](lex, s, e, flags, false);
                        else
                            run(loaders[cls], lex, cls, s, e, flags, false);
                        if (lex->raised) return;
                        if (has_callback)
                            go_on = fire_event(lex, EVT_SCAN, lex->type ? lex->type : -cls, nullptr, s, e);
                    }
                    if (go_on && loaders[cls]) {
                        int32_t before = lex->tail;
                        loaders[cls](lex, s, e, flags, true);
                        if (lex->raised) return;
                        if (has_callback && lex->tail > before) {
                            Cell loaded = *value_at(lex->tail - 1);
                            // A refused load event drops the value just built by moving the tail
                            // back.
                            if (!fire_event(lex, EVT_LOAD, type_of(&loaded), &loaded, s, e)) lex->tail = before;
                        }
                    }
                } else {
                    try {
                        run(scanners[cls], lex, cls, s, e, flags, lex->raise_errors);
                    } catch (const QuietStop&) {
                        // In a multi-value or error-raising scan, a quiet structural error is
                        // recorded as TYPE_ERROR and the loop goes on; otherwise it ends the scan.
                        if (!go_on) throw;
                        lex->type = TYPE_ERROR;
                    }
                    if (lex->raised) return;
                }
            }
        }

        // The scan always advances, unless a callback moved it on purpose.
        if (lex->pos <= from && lex->moves == moves) lex->pos = std::max(e, from + 1);

        // Every token read inside a path is followed by the end-of-element check, except the path
        // token itself and error tokens.
        if (lex->start_state == S_PATH && cls != TK_PATH && cls != TK_ERROR) path_element_end(lex, s);
        if (lex->raised) return;

        if ((one_value || scan_only) && lex->type != 0 && lex->start_state != S_PATH &&
            lex->start_state != S_BRACED && cls != TK_PATH) {
            int32_t count = lex->tail - lex->base;
            // Stops once the buffer holds exactly one finished top-level cell, e.g. after the "]"
            // of "[1] 2".
            if (count == 0 || (count == 1 && !marker_q(value_at(lex->base)))) break;
        }
    }
    // A braced string still open at the end of input is reported from its "{".
    if (lex->start_state == S_BRACED && lex->type == 0)
        return syntax_error(lex, lex->braced_start, lex->input_end, TYPE_STRING);
}

// ---- value buffer ----

Cell* alloc_slot(State* lex) {
    if (lex->tail >= value_capacity) {
        // Capacity doubles, starting from at least 1000 cells; the size in bytes must stay below
        // INT32_MAX.
        int64_t cells = std::max<int64_t>(int64_t(value_capacity) * 2, VALUE_BUFFER_CELLS);
        void* grown = cells > INT32_MAX / int64_t(sizeof(Cell))
                          ? nullptr
                          : runtime::reallocate_memory(value_buffer, size_t(cells) * sizeof(Cell));
        if (!grown) fire(ErrorCategory::internal, "no-memory");
        value_buffer = static_cast<Cell*>(grown);
        value_capacity = int32_t(cells);
    }
    // The move above invalidates every Cell* taken before this call.
    Cell* c = value_at(lex->tail++);
    cell::begin(c);
    // Marks the value as starting a new line when its token crossed a line break.
    if (lex->nlines > 0) c->header |= FLAG_NEW_LINE;
    return c;
}

void store_series(Cell* result, int32_t first, int32_t count, int32_t type, const Cell* into) {
    if (into) {
        for (int32_t i = 0; i < count; i++) block::append_cell(into, value_at(first + i));
        *result = *into;
        return;
    }
    Cell made;
    // The block is made with room for count cells; the raw copy then fills it, the tail is set in
    // bytes, and the type is changed, e.g. to paren or a path.
    block::make_at(&made, count);
    SeriesBuffer* s = memory::buffer_of(made.w2);
    if (count) std::memcpy(memory::cells_for_write(s), value_at(first), size_t(count) * sizeof(Cell));
    s->tail = s->head + count * int32_t(sizeof(Cell));
    cell::set_type(&made, uint32_t(type));
    *result = made;
}

// ---- nesting ----

void open_series(State* lex, int32_t type, const uint8_t* start, const uint8_t* end) {
    // A refused open event pushes no marker, so the series is never opened.
    if (!fire_event(lex, EVT_OPEN, type, nullptr, start, end)) return;
    // No series may open inside a point literal.
    if (const Cell* open = open_marker(lex); open && marker_type(open) == TYPE_POINT2D)
        return syntax_error(lex, start, end, TYPE_POINT2D);
    // Distance back to the enclosing head, e.g. head 5 and tail 8 give link 3; the marker goes at
    // 8 and the new head is 9.
    int32_t link = lex->tail - lex->head;
    Cell* m = alloc_slot(lex);
    m->w1 = uint32_t(link);
    m->w2 = uint32_t(type) & 0xFFFF;
    m->w3 = uint32_t(start - lex->input);
    cell::set_type(m, TYPE_TRIPLE);
    lex->head = lex->tail;
    lex->start_state = S_START;
}

void close_series(State* lex, const uint8_t* start, const uint8_t* end, int32_t type, bool quiet) {
    Cell* m = open_marker(lex);
    if (!m) {
        lex->closing_type = type;
        return syntax_error(lex, start, end, ERR_CLOSE);
    }
    int32_t open_type = marker_type(m);
    int32_t closed = open_type;
    // A ":" may close any path except a lit-path or get-path, turning it into a set-path, and "]"
    // may close a map; every other mismatch fails.
    if (type != -1 && type != open_type) {
        if (type == TYPE_SET_PATH && open_type != TYPE_LIT_PATH && open_type != TYPE_GET_PATH) {
            closed = TYPE_SET_PATH;
        } else if (!(type == TYPE_BLOCK && open_type == TYPE_MAP)) {
            lex->closing_type = type;
            return syntax_error(lex, start, end, ERR_CLOSE);
        }
    }
    // A refused close event leaves the series open and its cells in place.
    if (!quiet && !fire_event(lex, EVT_CLOSE, closed, nullptr, start, end)) {
        lex->start_state = S_START;
        return;
    }
    int32_t marker = lex->head - 1;
    int32_t link = int32_t(value_at(marker)->w1);
    Cell series;
    store_series(&series, lex->head, lex->tail - lex->head, closed == TYPE_MAP ? TYPE_BLOCK : closed, nullptr);
    m = value_at(marker);  // the buffer may have moved (a nested scan in an event)
    // The series keeps the new-line flag of its opening marker.
    series.header = (series.header & ~FLAG_NEW_LINE) | (m->header & FLAG_NEW_LINE);
    *m = series;
    // With marker 8 and link 3, the head returns to 5 and the series stays as cell 8, with tail 9.
    lex->head = marker - link;
    lex->tail = marker + 1;
    lex->type = closed;
    const Cell* enclosing = open_marker(lex);
    // Closing an element nested in a path returns the scan to path mode.
    lex->start_state = enclosing && path_type_q(marker_type(enclosing)) ? S_PATH : S_START;
}

void close_all(State* lex) {
    // Repeats until no marker is left below the head.
    while (const Cell* m = open_marker(lex)) {
        int32_t type = marker_type(m);
        if (type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_MAP) {
            close_series(lex, nullptr, nullptr, -1, true);
        } else {  // paths and point literals are dropped with their cells
            int32_t marker = lex->head - 1;
            // Cutting the tail back to the marker's index discards the marker and every cell above
            // it.
            lex->head = marker - int32_t(m->w1);
            lex->tail = marker;
        }
    }
}

bool point_literal_ahead_q(const State* lex, const uint8_t* p) {
    const uint8_t* end = lex->input_end;
    const uint8_t* q = p + 1;
    // For example "(1,2)" has 4 bytes after "(" and passes, while "(1,)" has 3 and fails.
    if (end - q <= 3) return false;
    auto point_char = [](uint8_t c) {
        return c == '\t' || c == ' ' || c == '#' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') ||
               c == 'A' || c == 'E' || c == 'F' || c == 'I' || c == 'N' || c == 'a' || c == 'e' || c == 'f' ||
               c == 'i' || c == 'n';
    };
    while (q < end && point_char(*q)) q++;
    // The run must hold at least one character and end at a comma or at the end of input.
    return q > p + 1 && (q == end || *q == ',');
}

}  // namespace zuv::lexer
