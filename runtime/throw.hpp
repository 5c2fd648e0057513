// The low-level throw: one C++ exception type carrying a 32-bit code.
//
// A catch scope receives every code up to its level (compared unsigned) and
// lets higher codes pass on. The code in flight is also kept in the runtime
// record's thrown-code field, which the receiver clears once handled.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zuv {

constexpr uint32_t THROW_ERROR = 0x7FFFFFFF;     // language error
constexpr uint32_t THROW_BREAK = 0x7FFFFFFE;
constexpr uint32_t THROW_CONTINUE = 0x7FFFFFFD;
constexpr uint32_t THROW_RETURN = 0x7FFFFFFC;
constexpr uint32_t THROW_EXIT = 0x7FFFFFFB;
constexpr uint32_t THROW_THROW = 0x7FFFFFFA;
constexpr uint32_t THROW_MEMORY_LEVEL = 0x7FFFFFF8;  // catch level of the memory manager
constexpr uint32_t THROW_FRAME_RESERVE = 0x7FFFFFF7;
constexpr uint32_t THROW_FRAME_RELEASE = 0x7FFFFFF6;
constexpr uint32_t THROW_QUIT = 0x0BADCAFE;          // quit marker: silent exit 0

struct Throw {
    uint32_t code;
    // An error raised before the stacks could be unrolled to a try (early
    // start-up, an error while another is built, a unit test's raise with
    // no try frame): only the C++ code around it receives it.
    bool bare = false;
};

// The kinds of low-level throw. Each code is thrown as the kind of the only
// catch clauses that receive it, so that a throw passes every other clause
// by without being caught and thrown again: an error raised deep in a
// recursion unwinds once, not once per call level (each catch-and-rethrow
// costs a whole new unwind, and under AddressSanitizer a scrub of the
// thread's stack). A catch of Throw still receives every kind.
struct ReturnThrow : Throw {};  // return and exit: received by function bodies
struct LoopThrow : Throw {};    // break and continue: received by loop frames
struct LowThrow : Throw {};     // codes up to THROW_THROW: received by the catch scopes of those levels

namespace runtime {

extern uint32_t thrown_code;

// Throws code as its kind.
[[noreturn]] inline void throw_kind(uint32_t code) {
    switch (code) {
        case THROW_RETURN:
        case THROW_EXIT: throw ReturnThrow{{code}};
        case THROW_BREAK:
        case THROW_CONTINUE: throw LoopThrow{{code}};
        default:
            if (code <= THROW_THROW) throw LowThrow{{code}};
            throw Throw{code};
    }
}

// Raises code; never returns.
[[noreturn]] inline void throw_code(uint32_t code) {
    thrown_code = code;
    throw_kind(code);
}
// Re-raises the code held in the thrown-code field.
[[noreturn]] inline void unwind_to_handler() { throw_kind(thrown_code); }
// Raises THROW_ERROR as a bare error (see Throw).
[[noreturn]] inline void throw_bare_error() {
    thrown_code = THROW_ERROR;
    throw Throw{THROW_ERROR, true};
}

// Runs body under a catch scope of the given level. Returns 0 when the body
// ended normally, else the code it received (left in thrown_code for the
// caller to clear when it handles it). Higher codes pass on untouched. The
// level is THROW_ERROR (every code) or at most THROW_THROW: the scope then
// catches only the kind of the low codes, and the language's codes above
// THROW_THROW pass it by.
template <uint32_t level, class Body>
uint32_t catch_scope(Body&& body) {
    static_assert(level >= THROW_ERROR || level <= THROW_THROW);
    using Caught = std::conditional_t<level >= THROW_ERROR, Throw, LowThrow>;
    try {
        body();
        return 0;
    } catch (const Caught& t) {
        if (t.code > level) throw;
        thrown_code = t.code;
        return t.code;
    }
}

}  // namespace runtime
}  // namespace zuv
