// A drifting decoration: it drifts right across the board and removes itself once outside it.

#include "board/objects.h"
#include "state/machine.h"

namespace fr {
namespace {

class Drifter final : public Object {
 public:
  void on_frame(Machine&) override { hspeed = 5; }
  void on_leave_board(Machine& m) override { m.engine.remove(*this); }
};

}  // namespace

std::unique_ptr<Object> make_drifter() { return make_object<Drifter>(); }

}  // namespace fr
