// A still decoration on the wall of the board.

#include "board/objects.h"

namespace fr {
namespace {

class StillDecoration final : public Object {
 public:
  StillDecoration() { animate = false; }
};

}  // namespace

std::unique_ptr<Object> make_still_decoration() { return make_object<StillDecoration>(); }

}  // namespace fr
