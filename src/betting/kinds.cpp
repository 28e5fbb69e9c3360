#include "state/kinds.h"

namespace fr {

void register_betting_kinds(KindRegistry& r) { (void)r; }

}  // namespace fr
