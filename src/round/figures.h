#pragma once
// The flying figures of the spin and sweep outcomes and the touch settlement on the lamps.

#include "state/machine.h"

namespace fr {

// The sun figure object18 starts its flight along path 1 (spin outcome).
void start_sun_flight(Machine& m, Object& sun);

// A lamp square touched by the sun figure (object18) or the sweeper (sweeper).
void lamp_touched(Machine& m, Object& lamp, Object& other);

// Whether lamp_touched(m, lamp, other) would change anything (the light point, a mark, the
// settlement): a touch that would not can be left out.
bool lamp_touch_acts(const Machine& m, const Object& lamp, const Object& other);

}  // namespace fr
