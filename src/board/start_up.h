#pragma once
// The start-up object taorabandau, which the board makes first.

#include <memory>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_startup();

}  // namespace fr
