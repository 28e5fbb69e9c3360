#include "state/kinds.h"

#include "display/board_text.h"

namespace fr {

void register_display_kinds(KindRegistry& r) {
  // board text
  r.add("lenhve", [] { return make_board_text(); });
}

}  // namespace fr
