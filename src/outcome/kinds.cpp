#include "state/kinds.h"

namespace fr {

void register_outcome_kinds(KindRegistry& r) { (void)r; }

}  // namespace fr
