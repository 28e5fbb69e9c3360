#pragma once
// The display's board objects: the centre picture driver and the square pictures.

#include <memory>
#include <string_view>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_centre_picture();            // tao_hinh_giua
std::unique_ptr<Object> make_square_picture(int square);  // square_picture0 ... square_picture23 (none for 9, 21)

// The name of square s's picture, empty for the bonus squares.
std::string_view square_picture_name(int s);

}  // namespace fr
