#pragma once
// The cabinet's coin slots and door switch, read from the encoder's keys at the start of a frame,
// before the frame's bets, starts and collects.

#include "platform/input.h"
#include "state/machine.h"

namespace fr {

// Credits each new coin to its seat, stops a jammed slot until it is released and follows the door
// switch; every change is booked.
void read_cabinet_inputs(Machine& m, const InputState& in);

}  // namespace fr
