// Library functions computed in place by compiled code.
//
// `first` ... `fifth` and `last` are library functions over `pick` and
// `length?`, `empty?` one over `none?` and `length?`, `to-integer` and `to-float` over `to`: where the function
// called is the library's own and its argument one the in-place `pick` or
// `to` takes, compiled code computes it as the body would, and leaves any
// other argument to the call.
//
// `modulo` (and `//`, the op made from it) is a library function built on
// `mod`, `absolute` and `remainder`: a call walks three bodies for what is
// one remainder and a sign, and a call of `mod` one. When the function
// called is the boot library's own `modulo` or `mod` (its identity noted
// once the library is loaded), compiled code computes its result in place on
// integers and floats, step by step as its body computes it, so results,
// types and the integer 0 of a negligible remainder are the same. Anything
// the steps cannot take in place (another type, a zero divisor, the smallest
// integer) is left to the call, which then raises what the library raises. A
// function the user defines, under any name, is never taken for it.
#pragma once

#include "runtime/cell.hpp"

namespace zuv::interpreter::library_calls {

// Notes the library's functions computed in place: called once, after the
// library is defined.
void note_library();

// True when fn is the library's own `modulo` (or a copy of it).
bool modulo_q(const Cell& fn);

// True when fn is the library's own `mod` (or a copy of it).
bool mod_q(const Cell& fn);

// Which of the library's pickers fn is: the 1-based position `first` ...
// `fifth` pick, -1 for `last`, 0 for any other callable.
int32_t picker_of(const Cell& fn);

// The datatype the library's `to-integer` or `to-float` converts to where
// fn is one of them, else 0.
uint32_t converter_of(const Cell& fn);

// True when fn is the library's own `empty?` (or a copy of it).
bool empty_q(const Cell& fn);

// The library's `modulo` of left and right into left; false, with nothing
// done, where the call must run.
bool modulo(Cell* left, const Cell* right);

// The library's `mod` of left and right (integers or floats) into left, as
// its body computes it step by step; false, with nothing done, where the call
// must run.
bool mod(Cell* left, const Cell* right);

// The call frames the library's `modulo` (or `mod`) may take beyond its own call frame
// (with their data-stack cells, as compiled code counts them): computed in
// place only where they fit, so that a stack overflow comes where the call
// would meet it. More than its body takes, never less.
constexpr int32_t MODULO_FRAMES = 16;
// The same for the pickers', `empty?`'s and the converters' bodies.
constexpr int32_t PICKER_FRAMES = 8;

}  // namespace zuv::interpreter::library_calls
