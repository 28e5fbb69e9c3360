// clock_tick: the frame counter that the running light is scheduled on.

#include "state/machine.h"
#include "state/objects.h"

namespace fr {
namespace {

class ClockTick final : public Object {
 public:
  void on_create(Machine& m) override { m.services.ads->show_banner(350, -10, 0); }
  void on_frame(Machine& m) override {
    if (m.s.paused == 0) m.s.frame_clock += 1;
  }
};

}  // namespace

std::unique_ptr<Object> make_clock_tick() { return make_object<ClockTick>(); }

}  // namespace fr
