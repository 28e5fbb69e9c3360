#include "state/kinds.h"

namespace fr {

void register_round_kinds(KindRegistry& r) { (void)r; }

}  // namespace fr
