#pragma once
// The floor link and the machine, once a frame: the floor's commands applied and booked, the
// status kept. Takes no time: nothing here waits on the network or the disk.

#include "floor_link/floor_link.h"

namespace fr {

struct Machine;

// At start, before the first frame: a machine the floor disabled stays disabled.
void floor_start(FloorLink& link, Machine& m);
void floor_frame(FloorLink& link, Machine& m);

}  // namespace fr
