#pragma once
// The counters that advance by one every frame unless the machine is paused.

#include "state/store.h"

namespace fr {

// The bet pacing counter, the frame clock and the round timer, with their remainders.
void advance_frame_counters(Store& s);

}  // namespace fr
