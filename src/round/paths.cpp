// The stored paths of the board's figures. Each is laid relative to the point where its figure
// starts the ride.
//   1: the sun figure's flight over the lamps (spin outcome)
//   2: the sweeper's flight over the lamps (sweep outcome)
//   3: the nho2 button's ride onto the sweeper
//   4: the decoration phong1's loop over the top of the board

#include <array>
#include <span>

#include "platform/assets.h"

namespace fr {

std::span<const PathInfo> game_paths() {
  static const std::array<PathInfo, 4> paths{{
      {1, {{0, 0}, {1, 0}}},
      {2, {{0, 0}, {1, 0}}},
      {3, {{0, 0}, {1, 0}}},
      // A slow figure-of-eight over the title, back to where it began.
      {4,
       {{0, 0}, {60, -20}, {120, 0}, {180, 20}, {240, 0}, {180, -20}, {120, 0}, {60, 20}, {0, 0}}},
  }};
  return paths;
}

}  // namespace fr
