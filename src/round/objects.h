#pragma once
// The board objects of the round: the sun figure, the start and collect buttons, the lamp squares.

#include <memory>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_sun();             // object18
std::unique_ptr<Object> make_start_button();    // cl
std::unique_ptr<Object> make_lamp_square();     // object29 (tag = square)
std::unique_ptr<Object> make_collect_button();  // object53

}  // namespace fr
