// The frame clock's object, which asks for the advertising banner at start-up. The clock itself
// advances in the frame's counter step (state/frame_counters.h).

#include "board/objects.h"
#include "state/machine.h"

namespace fr {
namespace {

class ClockTick final : public Object {
 public:
  void on_create(Machine& m) override { m.services.ads->show_banner(350, -10, 0); }
};

}  // namespace

std::unique_ptr<Object> make_clock_tick() { return make_object<ClockTick>(); }

}  // namespace fr
