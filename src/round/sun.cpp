// The sun figure. It moves whole caps of the reserve into the overflow revenue, starts its flight
// when the spin outcome asks, flickers, and holds the frame counter at 0 while idle.

#include "operator/operator.h"
#include "round/figures.h"
#include "round/objects.h"
#include "round/round.h"
#include "state/board_assets.h"
#include "state/hover.h"
#include "state/index.h"
#include "state/phase.h"

namespace fr {
namespace {

class Sun final : public Object {
 public:
  void on_frame(Machine& m) override {
    Store& s = m.s;
    transfer_reserve_overflow(m);
    if (s.sun_flight_request == 1) {
      start_sun_flight(m, *this);
      s.sun_flight_request = 0;
    }
    if (s.phase != Phase::idle) {
      m.engine.set_picture(*this, pic::sun);
      animate = false;
      frame = frame_within_picture(
          m, *this, s.sun_frames1[static_cast<std::size_t>(m.draw_presentation(0, 5))]);
    } else {
      apply_random_hover_frame(m, *this);
      s.frame_clock = 0;
    }
  }
  void on_press(Machine& m) override { click_counter_step(m, CounterPrompt::fee); }
};

}  // namespace

std::unique_ptr<Object> make_sun() { return make_object<Sun>(); }

}  // namespace fr
