// tao_score: the round timer on which the payout and bonus shows are timed.

#include <cmath>

#include "state/machine.h"
#include "state/objects.h"

namespace fr {
namespace {

class RoundTimer final : public Object {
 public:
  void on_frame(Machine& m) override {
    if (m.s.paused != 0) return;
    m.s.round_timer += 1;
    m.s.round_timer_mod100 = std::fmod(m.s.round_timer, 100);
  }
};

}  // namespace

std::unique_ptr<Object> make_round_timer() { return make_object<RoundTimer>(); }

}  // namespace fr
