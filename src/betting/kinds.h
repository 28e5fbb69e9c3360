#pragma once
// The board object kinds of this folder, registered under their names.

#include "platform/engine.h"

namespace fr {

void register_betting_kinds(KindRegistry& r);

}  // namespace fr
