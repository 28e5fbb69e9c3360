#pragma once

#include "state/machine.h"

namespace fr {

// The siren rule, run each frame by tao_ins_va_bien.
void update_siren(Machine& m);

}  // namespace fr
