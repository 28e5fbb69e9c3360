#include "state/frame_counters.h"

#include <cmath>

namespace fr {
namespace {

// fmod of a whole count from 0 to 2^53 is its integer remainder, exactly, and much cheaper.
// For 0 <= v < 2^53 truncation is the floor: a whole v is one that truncation leaves as it is.
double count_mod(double v, int d) {
  if (v >= 0 && v < 9007199254740992.0) {
    const auto whole = static_cast<long long>(v);
    if (static_cast<double>(whole) == v) return static_cast<double>(whole % d);
  }
  return std::fmod(v, d);
}

}  // namespace

void advance_frame_counters(Store& s) {
  if (s.paused != 0) return;  // paused: every counter keeps its value
  s.bet_pacing += 1;
  s.bet_pacing_mod3 = count_mod(s.bet_pacing, 3);
  s.frame_clock += 1;
  s.round_timer += 1;
  s.round_timer_mod100 = count_mod(s.round_timer, 100);
}

}  // namespace fr
