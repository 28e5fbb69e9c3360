#pragma once
// The two hover rules that the controls share, each acting on the control's own picture.

#include "platform/object.h"

namespace fr {

// Frame 1 while the pointer is over the control, frame 0 otherwise; no animation of its own.
void apply_hover_frame(Machine& m, Object& o);

// A frame drawn from sun_frames2 while the pointer is over the control, else from sun_frames1, at
// an index drawn uniformly from 0 to 5; no animation of its own.
void apply_random_hover_frame(Machine& m, Object& o);

}  // namespace fr
