// The era: one counter that moves whenever something compiled code may have
// decided once can have become false. Code that checks its assumptions (a
// word names this function, a kept slot's address, the form of a block) when
// the era stood at some value may trust them for as long as it stands there.
//
// It moves with every change of a word's meaning (a value slot of a context
// whose old or new value is unset! or callable: see _context::store), with
// every move of a buffer whose slots are kept (memory::relocations), and with
// every form made, dropped or rebound and every callee forgotten by the
// compiled form. Those counters move through bump_with_era, so that the era
// cannot lag behind any of them.
#pragma once

#include <cstdint>

#include "runtime/cell.hpp"

namespace zuv {

extern uint64_t era;

template <class Counter>
[[gnu::always_inline]] inline void bump_with_era(Counter& counter) {
    ++counter;
    ++era;
}

// The types whose presence in a word's slot gives the word a meaning that
// code may have decided on: unset! (the word is not defined) and the
// callables, whose arity and kind decide how the code around them parses.
constexpr uint64_t MEANING_TYPES = 1ull << TYPE_UNSET | 1ull << TYPE_NATIVE | 1ull << TYPE_ACTION | 1ull << TYPE_OP |
                                   1ull << TYPE_FUNCTION | 1ull << TYPE_ROUTINE;
[[gnu::always_inline]] inline bool meaning_type_q(const Cell& c) {
    static_assert(TYPE_TOTAL <= 64, "a type's bit fits one word");
    return (MEANING_TYPES >> (c.header & 63)) & 1;
}
// A store of value over old changes a word's meaning when either is unset!
// or a callable. The new value is looked at first: a loop storing numbers
// tests it once, out of the loop, and pays for the old value's test alone.
[[gnu::always_inline]] inline bool meaning_store_q(const Cell& old, const Cell& value) {
    return meaning_type_q(value) || meaning_type_q(old);
}

}  // namespace zuv
