#include "state/kinds.h"

namespace fr {

void register_display_kinds(KindRegistry& r) { (void)r; }

}  // namespace fr
