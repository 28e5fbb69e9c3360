#include "state/kinds.h"

namespace fr {

void register_operator_kinds(KindRegistry& r) { (void)r; }

}  // namespace fr
