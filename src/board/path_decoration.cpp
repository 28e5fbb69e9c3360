// A decoration that rides stored path 4 over and over.

#include "board/objects.h"
#include "state/machine.h"

namespace fr {
namespace {

class PathDecoration final : public Object {
 public:
  void on_create(Machine& m) override { m.engine.start_path(*this, 4, 10, /*loop=*/true); }
};

}  // namespace

std::unique_ptr<Object> make_path_decoration() { return make_object<PathDecoration>(); }

}  // namespace fr
