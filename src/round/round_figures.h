#pragma once
// The board objects of the spin and sweep outcomes and of the character outcomes.

#include <memory>

#include "state/machine.h"

namespace fr {

std::unique_ptr<Object> make_sweeper();           // cangquet
std::unique_ptr<Object> make_character_figure();  // lavomin2, tekomi2, rubaxo2

}  // namespace fr
