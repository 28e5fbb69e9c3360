#pragma once

#include "state/machine.h"

namespace fr {

// The siren rule, a step of every frame (board/frame.cpp).
void update_siren(Machine& m);

}  // namespace fr
