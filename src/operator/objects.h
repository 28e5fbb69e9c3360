#pragma once
// The operator's board objects.

#include <memory>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_operator_keys();  // chinhgame
std::unique_ptr<Object> make_top_up();         // tao_ins_va_bien
std::unique_ptr<Object> make_reset();          // xoa

}  // namespace fr
