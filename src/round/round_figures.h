#pragma once
// The board objects of the spin and sweep outcomes and of the character outcomes.

#include <memory>

#include "state/machine.h"

namespace fr {

std::unique_ptr<Object> make_sweeper();           // sweeper
std::unique_ptr<Object> make_character_figure();  // character1, character2, character3

// Whether the sweeper's touch of grape2 does anything: only while a sweep waits to begin.
bool sweeper_touch_acts(const Machine& m);

}  // namespace fr
