#pragma once
// The board text: every number on the board, drawn as text.

#include <memory>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_board_text();

}  // namespace fr
