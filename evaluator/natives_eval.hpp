// What the evaluation, word and output natives share: reducing a block into
// a target, evaluating a single value and the last-newline flag.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "evaluator/rt_support.hpp"
#include "evaluator/stack.hpp"
#include "runtime/cell.hpp"
#include "runtime/datatypes/typeset.hpp"

namespace zuv::natives {

// The newline flag of the last print (1) or prin (0); the library reads it
// through the routine last-lf?, which this registers.
extern int32_t last_newline;
void register_output_routines();

// Where reduce and compose put their values. The cell lies on the data stack.
//   direct  a block nobody else sees (new, or the print scratch) at its tail:
//           cells are appended directly
//   insert  the target is not at its tail: values go in at its position
//           through the insert action, which moves it past them
// Otherwise values are appended through the append action (owners are told).
struct Target {
    Cell* series;
    bool direct;
    bool insert;
};
// A target over an /into series (on the data stack): insert mode unless it
// is at its tail.
Target into_target(Cell* out);

// Puts one value (only) or the values of a block (splice) into the target.
void put_value(const Target& target, const Cell* value, bool only);

// Calls the library function of that name (the system's own copy of the
// word, which a user's rebinding leaves alone) with count arguments; answers
// its result. No such function: the internal error not-done.
Cell call_system_function(const char* name, const Cell* args, int32_t count);

// Evaluates the block expression by expression and puts each value, its
// new-line marker cleared, into the target. False when a non-local exit is
// pending (the stacks are then as that exit left them). counted: the
// block's compiled form is made already (its values are read from it).
// from: the position to start at, the values before it taken already; the
// block's head when negative. end: the tail the steps are bounded by (that
// of the block now when negative), for a reduce begun before the block
// changed.
bool reduce_into(const Cell* block, const Target& target, bool counted = false, int32_t from = -1,
                 int32_t end = -1);

// reduce's plain values of the block behind node from position on (a
// value that evaluates to itself, or a bound word holding one, with no
// operator after it), copied straight to the tail of series, a block made
// for the result that no one else sees yet, while it has room: nothing here
// allocates or runs code. Answers the position of the first value not taken.
int32_t take_plain_cells(Node node, int32_t position, int32_t end, const Cell* series);

// Evaluates the value as one expression starting at it (a function value is
// called, a word looked up, a scalar yields itself) into the result slot.
// False when a non-local exit is pending.
bool eval_single(const Cell* value);

}  // namespace zuv::natives
