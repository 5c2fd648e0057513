// object!: setting up an object's change handlers where it is made.
//
// Objects made one after another from one prototype have contexts of one
// shape, which fixes their words: once one of them is found without either
// handler's word, the next ones need no look-up, and the check that says so
// is made in line.
#pragma once

#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/datatypes/context.hpp"
#include "runtime/datatypes/object.hpp"

namespace zuv::object {

// The shape scan_events last found with neither handler's word (0: none):
// scan_events alone writes it.
extern uint32_t shape_without_events;

// setup_events for a context whose words may hold a handler.
void setup_scanned_events(Cell* object, Node ctx);

// object's word 3 := scan_events(ctx); an object with `on-deep-change*` owns
// its values; the value is copied into the self slot.
inline void setup_events(Cell* object, Node ctx) {
    uint32_t shape = _context::shape_of(_context::cell_of(ctx));
    if (shape && shape == shape_without_events) {  // what scan_events answers, with no call
        object->w3 = 0;
        refresh_self(object);
        return;
    }
    setup_scanned_events(object, ctx);
}

}  // namespace zuv::object
