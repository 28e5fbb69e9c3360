#pragma once
// The round's phases and the predicates on the machine's state that several folders read.

#include "state/store.h"

namespace fr {

// The values of the round phase (Store::phase): from the start the light runs at rising speed,
// slows down towards the stop square, then stands on it until the round is cleared.
struct Phase {
  static constexpr double idle = 0;     // betting; no light runs
  static constexpr double running = 1;  // the light speeds up and runs at full speed
  static constexpr double slowing = 2;  // the light slows down towards the stop square
  static constexpr double stopped = 3;  // the light stands on the stop square
};

// The light has come to rest on the stop square.
inline bool light_stopped(const Store& s) {
  return s.phase == Phase::stopped && s.light_stopped == 1;
}

// An operator display mode (1 to 4) is on, which only a valid operator code turns on: the
// operator's prompts and the top-up open only then.
inline bool operator_mode_on(const Store& s) { return s.display_mode >= 1 && s.display_mode <= 4; }

}  // namespace fr
