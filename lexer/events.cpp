// Lexer events, syntax errors and the collector hook.
#include <algorithm>

#include "lexer/lexer.hpp"
#include "lexer/tables.hpp"
#include "runtime/datatypes/block.hpp"
#include "runtime/datatypes/datatype.hpp"
#include "runtime/datatypes/integer.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/datatypes/string.hpp"
#include "runtime/fire.hpp"
#include "runtime/gc_root.hpp"
#include "runtime/memory.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace zuv::lexer {

// While this is null, fire_event reports no event at all and always answers true, so the scan runs
// on as if no callback had been given.
CallbackHook callback_hook = nullptr;
// Fills its argument with the exit-states block; while it is null, every negative type argument
// stays none.
void (*exit_states_hook)(Cell* out) = nullptr;

namespace {

// A cap measured in bytes, not characters: a multi-byte character that starts before the cap is
// decoded whole, so the text can run a few bytes past it.
constexpr int32_t ERROR_TEXT_BYTES = 30;

// Only these two types are read as having spec and body nodes; any other callback gets every event
// and no extra locals.
bool has_body_q(const Cell* callback) {
    uint8_t t = type_of(callback);
    return t == TYPE_FUNCTION || t == TYPE_ROUTINE;
}

// The cells of a block series from its first cell, as a block value.
Cell block_of_node(Node n) {
    Cell b;
    cell::begin(&b)->w2 = n;
    return *cell::set_type(&b, TYPE_BLOCK);
}

const Cell* event_word(Event event) {
    switch (event) {
    case EVT_PRESCAN: return &words::prescan;
    case EVT_SCAN: return &words::scan;
    case EVT_LOAD: return &words::load;
    case EVT_OPEN: return &words::open;
    case EVT_CLOSE: return &words::close;
    // EVT_ERROR and any other unlisted event are named by the error word.
    default: return &words::error;
    }
}

// The type argument: a datatype!, none for 0, or for minus a token class the
// word naming it in system/lexer/exit-states.
void type_argument(int32_t type, Cell* out) {
    // Type 0 gives none. A negative type picks a word from the exit-states block, counting from 1:
    // type -3 reads the cell at offset 2.
    if (type > 0) {
        datatype::make_at(out, type);
        return;
    }
    none::make_at(out);
    if (type == 0 || !exit_states_hook) return;
    Cell states;
    none::make_at(&states);
    exit_states_hook(&states);
    // A missing hook, a result that is not a block, or a block too short for the index (type -3
    // needs 3 cells) leaves the argument as none.
    if (type_of(&states) != TYPE_BLOCK || block::zs_length_q(&states) < -type) return;
    *out = *(block::zs_head(&states) + (-type - 1));
}

// The input argument: the source with its head at p.
void input_argument(State* lex, const uint8_t* p, Cell* out) {
    *out = lex->source;
    // The index moves on by p's position: characters for string sources, bytes otherwise. A none
    // source is passed unchanged.
    if (type_of(out) != TYPE_NONE) out->w1 = uint32_t(int32_t(lex->source.w1) + position_of(lex, p));
}

bool string_source_q(const State* lex) { return string::any_string_q(type_of(&lex->source)); }

// Applies a head the callback moved: the lexer resumes there.
void follow_moved_input(State* lex, const Cell* input, uint32_t given_head) {
    // A head is followed only when the callback left the same series (same type and node) with a
    // head other than the one it was given; an index below the source's own head is clamped to it.
    if (type_of(input) != type_of(&lex->source) || input->w2 != lex->source.w2 || input->w1 == given_head) return;
    int32_t index = std::max(0, int32_t(input->w1) - int32_t(lex->source.w1));
    const uint8_t* p;
    if (string_source_q(lex)) {
        // String indexes count characters, so the new position is reached by walking UTF-8, and
        // position_of's cache restarts from the input start.
        p = unicode::skip_utf8_chars(lex->input, lex->input_end, index);
        lex->cached_pos = lex->input;
        lex->cached_chars = 0;
    } else {
        // Binary indexes are bytes, clamped to the input end.
        p = lex->input + std::min<int64_t>(index, lex->input_end - lex->input);
    }
    lex->pos = p;
    lex->moves++;
}

// The text at an error: UTF-8 characters from p up to the input end, a line
// feed or 30 bytes (a character crossing the mark is taken whole); invalid
// bytes become U+FFFD.
void error_text(State* lex, const uint8_t* p, Cell* out) {
    string::make_at_unit(out, ERROR_TEXT_BYTES, 1);
    const uint8_t* end = lex->input_end;
    const uint8_t* limit = p + ERROR_TEXT_BYTES;
    while (p < end && p < limit && *p != '\n' && *p != 0) {
        int32_t cp;
        int32_t n = *p < 0x80 ? 1 : unicode::get_sequence_length(*p);
        // A bad lead byte, or a sequence cut off by the input end, takes up one byte and becomes
        // U+FFFD.
        if (n == 0 || end - p < n) {
            cp = -1;
            p++;
        } else {
            p = unicode::fast_decode_utf8_char(p, &cp);
        }
        string::append_char(out, cp < 0 ? 0xFFFD : uint32_t(cp));
    }
}

// "(line N)"
void position_text(int32_t line, Cell* out) {
    char digits[integer::TEXT_SIZE];
    integer::to_text(line, digits);
    string::zs_make_at(out, 16);
    string::append_c_string(out, "(line ");
    string::append_c_string(out, digits);
    string::append_c_string(out, ")");
}

// The missing delimiter of a missing-delimiter error.
uint32_t missing_char(State* lex, int32_t code, int32_t closing) {
    // Only a closing error looks at the input: the byte at pos, or the last byte once pos reached
    // the end. For a block, a seen ']' means '[' is missing; any other byte, and every opening
    // error, means ']' is missing.
    uint8_t c = '_';
    if (code == ERR_CLOSE) {
        if (lex->pos < lex->input_end)
            c = *lex->pos;
        else if (lex->pos > lex->input)
            c = lex->pos[-1];
    }
    switch (closing) {
    case TYPE_BLOCK: case TYPE_MAP: return c == ']' ? '[' : ']';
    case TYPE_PAREN: case TYPE_POINT2D: return c == ')' ? '(' : ')';
    default: return 0;
    }
}

}  // namespace

// ---- events ----

uint32_t event_mask(const Cell* callback) {
    // The event set comes from the first block inside the first block of the w3 series: each word
    // there that resolves to an event word's symbol adds that event. A spec [scan error] gives
    // EVT_SCAN and EVT_ERROR, and a spec with no event words gives 0, so nothing is fired. Any
    // other shape gives every event.
    if (!has_body_q(callback) || !callback->w3) return EVT_ALL;
    Cell more = block_of_node(callback->w3);
    if (block::zs_length_q(&more) < 1) return EVT_ALL;
    Cell body = *block::zs_head(&more);
    if (type_of(&body) != TYPE_BLOCK || block::zs_length_q(&body) < 1) return EVT_ALL;
    Cell spec = *block::zs_head(&body);
    if (type_of(&spec) != TYPE_BLOCK) return EVT_ALL;
    static constexpr Event events[] = {EVT_PRESCAN, EVT_SCAN, EVT_LOAD, EVT_OPEN, EVT_CLOSE, EVT_ERROR};
    uint32_t mask = 0;
    const Cell* c = block::zs_head(&spec);
    for (int32_t i = 0, n = block::zs_length_q(&spec); i < n; i++, c++) {
        if (type_of(c) != TYPE_WORD) continue;
        int32_t symbol = symbol::resolve(int32_t(c->w2));
        for (Event e : events)
            if (symbol == symbol::resolve(int32_t(event_word(e)->w2))) mask |= e;
    }
    return mask;
}

// Counts the /local refinement itself plus each word after it. For [a /local x y] the result is 3.
// Words before /local are not counted.
int32_t callback_locals(const Cell* callback) {
    if (!has_body_q(callback) || !callback->w2) return 0;
    Cell spec = block_of_node(callback->w2);
    int32_t local = symbol::resolve(int32_t(refinements::local.w2));
    int32_t count = 0;
    const Cell* c = block::zs_head(&spec);
    for (int32_t i = 0, n = block::zs_length_q(&spec); i < n; i++, c++) {
        if (count == 0) {
            if (type_of(c) == TYPE_REFINEMENT && symbol::resolve(int32_t(c->w2)) == local) count = 1;
        } else if (type_of(c) == TYPE_WORD) {
            count++;
        }
    }
    return count;
}

bool fire_event(State* lex, Event event, int32_t type, const Cell* token, const uint8_t* start,
                const uint8_t* end) {
    // True means go on scanning; an event with no callback, outside the mask, or with no hook goes
    // on at once.
    if (type_of(&lex->callback) == TYPE_NONE || !(lex->event_mask & event) || !callback_hook) return true;
    const uint8_t* s = start;
    const uint8_t* e = end ? end : start;
    if (event == EVT_SCAN && type == TYPE_POINT2D && s > lex->input) s--;
    if (event == EVT_PRESCAN) {
        // A parenthesis that opens a point literal gets no prescan of its own.
        if (type == -TK_PAREN_OPEN && s < lex->input_end && *s == '(' && point_literal_ahead_q(lex, s)) return true;
        // An error inside braces is reported from where the braces opened.
        if (type == TYPE_ERROR && lex->braced_depth > 0 && lex->braced_start) s = lex->braced_start;
        if (type == TYPE_POINT2D) {
            if (s > lex->input) s--;
            if (e < lex->input_end) e++;
        }
    }

    // Open events, and prescans of token classes (negative types), pass the input at the token's
    // start; every other event passes it at the end.
    const uint8_t* at = (event == EVT_OPEN || (event == EVT_PRESCAN && type < 0)) ? s : e;
    Cell args[5];
    args[0] = *event_word(event);
    input_argument(lex, at, &args[1]);
    type_argument(type, &args[2]);
    integer::make_at(cell::begin(&args[3]), lex->line);
    if (token) {
        args[4] = *token;
    } else {
        cell::begin(&args[4]);
        // With no token, the fifth argument is a pair of 1-based positions. For s at character 0
        // and e at character 4, it holds 1 and 5.
        args[4].w2 = uint32_t(position_of(lex, s) + 1);
        args[4].w3 = uint32_t(position_of(lex, e) + 1);
        cell::set_type(&args[4], TYPE_PAIR);
    }
    // Kept so that follow_moved_input can tell whether the callback moved the head.
    uint32_t given_head = args[1].w1;
    bool answer = callback_hook(&lex->callback, args, lex->extra_locals);
    follow_moved_input(lex, &args[1], given_head);
    return answer;
}

// ---- syntax errors ----

void syntax_error(State* lex, const uint8_t* start, const uint8_t* end, int32_t code) {
    // In quiet mode no error value is built: the token just becomes an error and the scan stops.
    if (!lex->raise_errors) {
        lex->type = TYPE_ERROR;
        throw QuietStop{};
    }
    if (!start) {
        // With no start, the error is placed at the innermost open marker's offset, or at the
        // input's start when no marker is open.
        const Cell* m = open_marker(lex);
        start = m ? lex->input + m->w3 : lex->input;
    }
    if (!end || end < start) end = start;

    if (type_of(&lex->callback) != TYPE_NONE) {
        int32_t type = TYPE_ERROR;
        // The event's type is the first positive value among these; for example, with code 0 and a
        // block still open, the callback sees block!.
        for (int32_t t : {code, lex->closing_type, lex->type, lex->forced_type}) {
            if (t > 0) {
                type = t;
                break;
            }
        }
        if (lex->start_state == S_PATH) {
            const Cell* m = open_marker(lex);
            if (m && path_type_q(marker_type(m))) close_series(lex, nullptr, nullptr, -1, true);
        }
        // A false answer stops the scan quietly, with no error raised.
        if (!fire_event(lex, EVT_ERROR, type, nullptr, start, end)) {
            lex->type = TYPE_ERROR;
            throw QuietStop{};
        }
    }

    {
        // Both texts are built across allocations (and close_all() allocates):
        // guarded until raise() has taken them.
        Cell text, where;
        none::make_at(&text);
        none::make_at(&where);
        collector::Root keep_text(text), keep_where(where);
        error_text(lex, start, &text);
        // The line of the error position itself: an unclosed series reports the
        // line of its opening, not the line where the input ended.
        position_text(1 + int32_t(std::count(lex->input, start, uint8_t('\n'))), &where);

        int32_t closing = lex->closing_type;
        // An unfinished path is always reported as bad-char, whatever code came in.
        if (path_type_q(closing)) code = ERR_BAD_CHAR;
        lex->closing_type = 0;
        close_all(lex);

        if (code == 0) code = ERR_BAD_CHAR;
        switch (code) {
        case ERR_BAD_CHAR: raise(ErrorCategory::syntax, "bad-char", &where, &text); break;
        case ERR_MALCONSTRUCT: raise(ErrorCategory::syntax, "malconstruct", &where, &text); break;
        case ERR_CLOSE:
        case ERR_OPEN: {
            Cell c;
            cell::begin(&c)->w2 = missing_char(lex, code, closing);
            cell::set_type(&c, TYPE_CHAR);
            raise(ErrorCategory::syntax, "missing", &where, &c, &text);
            break;
        }
        // Any remaining code is taken as a datatype id and reported as invalid for that type.
        default: {
            Cell type;
            datatype::make_at(&type, code);
            raise(ErrorCategory::syntax, "invalid", &where, &type, &text);
        }
        }
    }
    // Pending now (an error no try would receive was thrown by raise itself):
    // each token function returns at once, and the scan with them.
    lex->raised = true;
}

// ---- positions and the collector ----

int32_t position_of(State* lex, const uint8_t* p) {
    // The character count is cached from the last position asked for. A later position adds only
    // the characters in between, and an earlier one recounts from the input start.
    if (!string_source_q(lex)) return int32_t(p - lex->input);
    if (p < lex->cached_pos) {
        lex->cached_pos = lex->input;
        lex->cached_chars = 0;
    }
    lex->cached_chars += unicode::count_utf8_chars(lex->cached_pos, p);
    lex->cached_pos = p;
    return lex->cached_chars;
}

void mark_buffers(void (*mark_cell)(const Cell* cell)) {
    for (State* lex = chain; lex; lex = lex->next) {
        // Each lexer on the chain keeps its pending value cells, from base to tail, its source and
        // its callback alive.
        for (int32_t i = lex->base; i < lex->tail; i++) mark_cell(value_at(i));
        mark_cell(&lex->source);
        mark_cell(&lex->callback);
    }
}

}  // namespace zuv::lexer
