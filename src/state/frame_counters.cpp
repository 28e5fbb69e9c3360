#include "state/frame_counters.h"

#include <cmath>

namespace fr {

void advance_frame_counters(Store& s) {
  if (s.paused != 0) return;  // paused: every counter keeps its value
  s.bet_pacing += 1;
  s.bet_pacing_mod3 = std::fmod(s.bet_pacing, 3);
  s.frame_clock += 1;
  s.round_timer += 1;
  s.round_timer_mod100 = std::fmod(s.round_timer, 100);
}

}  // namespace fr
