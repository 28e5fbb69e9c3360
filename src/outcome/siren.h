#pragma once
// The bonus path's siren: it sounds while a bonus outcome has been entered and not yet settled.

#include "state/machine.h"

namespace fr {

// The siren rule, a step of every frame (board/frame.cpp).
void update_siren(Machine& m);

}  // namespace fr
