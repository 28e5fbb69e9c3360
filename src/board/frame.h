#pragma once
// One frame of the game, as the steps it runs in order (frame.cpp), and the frame order of the
// board's objects that those steps give.

#include <string_view>

#include "platform/input.h"

namespace fr {

struct Machine;

// Runs one frame of the machine from an input snapshot.
void run_frame(Machine& m, const InputState& in);

// The place of an object's name in the frame order: the order in which the objects' input, per-frame
// and draw handlers run. The square pictures square_picture0 ... 23 ("hinh0" ...) share one place;
// names of no step run last.
int frame_rank(std::string_view name);

}  // namespace fr
