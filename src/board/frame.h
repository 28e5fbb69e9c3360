#pragma once
// One frame of the game, as the steps it runs in order (frame.cpp).

#include "platform/input.h"

namespace fr {

struct Machine;

// Runs one frame of the machine from an input snapshot.
void run_frame(Machine& m, const InputState& in);

}  // namespace fr
