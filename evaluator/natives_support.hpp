// Helpers shared by the set, conversion and system natives: refinement
// arguments, and text taken out of string values as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "evaluator/rt_support.hpp"
#include "evaluator/stack.hpp"
#include "runtime/cell.hpp"
#include "runtime/datatypes/typeset.hpp"

namespace zuv::natives::support {

constexpr int32_t ABSENT = -1;

inline bool used(const int32_t* refinements, int32_t i) { return refinements[i] != ABSENT; }
// The first argument cell of a used refinement (null when it is not used).
inline Cell* refinement_arg(const int32_t* refinements, int32_t i) {
    return used(refinements, i) ? stack::arguments + refinements[i] : nullptr;
}

// The UTF-8 text of an any-string value from its head (a copy: it stays
// valid across allocations).
std::string utf8_of(const Cell* str);
// The spelling of a word, or the text of a string.
std::string name_of(const Cell* value);

}  // namespace zuv::natives::support
