// The stored paths of the board's figures. Each is laid relative to the point where its figure
// starts the ride.
//   1: the sun figure's flight over the lamps (spin outcome)
//   2: the sweeper's flight over the lamps (sweep outcome)
//   3: the grape2 button's ride onto the sweeper
//   4: the decoration path_decoration's loop over the top of the board
//
// Paths 1 to 3 are closed loops: each figure comes back to where its flight began, a place clear of
// every lamp, so the next flight starts from the same place and covers the same lamps again. The
// flights of paths 1 and 2 run through the lamp points of the whole ring, the figure's centre on
// each lamp's centre, and are short enough (about 2000 and 2300 units at 10 a frame) to end well
// before the round timer lets the board be released at 500.

#include <array>
#include <span>

#include "platform/assets.h"

namespace fr {

std::span<const PathInfo> game_paths() {
  // The ring's lamp points: the top row at y 200 and the bottom row at y 650, from x 270 to 750.
  static const std::array<PathInfo, 4> paths{{
      // From the sun's place (400, 300): up onto the top row, clockwise round the ring, back.
      {1,
       {{0, 0}, {0, -100}, {350, -100}, {350, 350}, {-130, 350}, {-130, -100}, {0, -100}, {0, 0}}},
      // From the sweeper's place (970, 275): to the top-right corner, anticlockwise round the ring
      // (the top row, the left column, the bottom row, the right column), back.
      {2, {{0, 0}, {-220, -75}, {-700, -75}, {-700, 375}, {-220, 375}, {-220, -75}, {0, 0}}},
      // From grape2's place (840, 300) onto the sweeper at (970, 275) and home again.
      {3, {{0, 0}, {130, -25}, {0, 0}}},
      // A slow figure-of-eight over the title, back to where it began.
      {4,
       {{0, 0}, {60, -20}, {120, 0}, {180, 20}, {240, 0}, {180, -20}, {120, 0}, {60, 20}, {0, 0}}},
  }};
  return paths;
}

}  // namespace fr
