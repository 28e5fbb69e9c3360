// The lamp squares and the light's schedule: every run ends on its stop square, the light's point
// and the lamps it lights, the trail behind it and the bonus marks.

#include "round/lamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/board.h"
#include "round/round.h"
#include "state/squares.h"

namespace fr {
namespace {

// Steps a whole Machine frame by frame with an untouched InputState and reads back which frame
// each "object29" lamp shows. The constructor builds the board and runs one frame, so every test
// starts from a board that has already stepped once. Some tests start a run and follow phase and
// light_position; others write the light's point, stage or marks straight into m.s, step, and look
// at the lamps. The last test needs no board and checks the lookups between index and point.
class Lamps : public testing::Test {
 protected:
  Lamps() {
    build_board(m);
    step();
  }
  void step() { run_frame(m, in); }
  // The result of find is dereferenced at once, so sq must be a square that has a lamp object; the
  // tests stay within 0 to kSquares - 1.
  int frame_of(int sq) const { return m.engine.find("object29", sq)->frame; }
  // The light standing on square L, no run under way.
  void light_on(int L, double stage) {
    m.s.light_x = square(L).lamp.x;
    m.s.light_y = square(L).lamp.y;
    m.s.light_stage = stage;
  }
  // Frame 0 is a dark lamp and never counts. For group 1 the accepted frames are 1 and 9 to 13,
  // for group 2 they are 2 and 14 to 18.
  static bool is_flash_frame(int sq, int f) {
    const int g = square(sq).group;
    return f == g || (f >= 5 * g + 4 && f <= 5 * g + 8);
  }

  Machine m;
  InputState in;
};

TEST_F(Lamps, EveryRunEndsOnItsStopSquare) {
  for (int lv = 0; lv <= 24; ++lv) {
    for (int stop_square = 0; stop_square < kSquares; ++stop_square) {
      Store& s = m.s;
      s.phase = 0;
      s.light_stopped = 0;
      s.light_position = lv;
      start_run(m, true);
      // Set after start_run, so that nothing start_run writes can replace the square under test.
      s.stop_square = stop_square;
      // Eleven squares before the stop, going round the ring: stop 20 gives 33 % 24 = 9, and 9 +
      // 11 = 20.
      const int slowdown_square = (stop_square + 13) % 24;
      int frames = 0;
      double phase2_from = -1;
      // The longest run expected is 177 + 23 - 0 = 200 frames; the cap turns a run that never
      // reaches phase 3 into a failure instead of a hang.
      while (s.phase != 3 && frames < 400) {
        step();
        ++frames;
        if (frames == 1) {
          // Leaving the square where the last run stopped; after power-up, square 23.
          EXPECT_EQ(std::floor(s.light_position), lv == 0 ? 24 : lv) << "lv " << lv;
        }
        if (s.phase == 2 && phase2_from < 0) phase2_from = s.light_position;
      }
      // With lv 1 and stop 20 the run takes 177 + 9 - 1 = 185 frames. light_position counts from 1
      // and squares from 0, so it ends at 21.
      ASSERT_EQ(frames, 177 + slowdown_square - lv) << "lv " << lv << " d2 " << stop_square;
      EXPECT_EQ(s.light_position, stop_square + 1) << "lv " << lv << " d2 " << stop_square;
      EXPECT_EQ((Point{s.light_x, s.light_y}), square(stop_square).lamp);
      EXPECT_EQ(s.slowdown_square, slowdown_square);
      EXPECT_EQ(phase2_from, (slowdown_square + 22) % 24 + 1)
          << "phase 2 begins two squares before d1";
      EXPECT_EQ(s.light_stopped, 1);
      EXPECT_EQ(s.empty_table_frames, 0);
      EXPECT_EQ(s.light_stage, 15);
    }
  }
}

TEST_F(Lamps, AtSpeedSixALampIsLitOneFrameInSixExceptOnTheCorners) {
  struct Case {
    double start;  // light position at the start
    int sq;
    int lit;  // frames lit of the six at speed 6 after the light reaches the square
  };
  for (const Case c : {Case{1, 2, 1}, Case{5, 6, 6}}) {
    m.s.phase = 0;
    m.s.light_position = c.start;
    start_run(m, true);
    m.s.stop_square = 20;
    int lit = 0;
    // At six frames a square, twelve frames carry the light two squares on: position 1 is square
    // 0, so square 2 is reached at k = 12. Frames 12 to 17 are the six counted.
    for (int k = 1; k <= 17; ++k) {
      step();
      ASSERT_EQ(m.s.light_step_frames, 6);
      if (k >= 12 && frame_of(c.sq) != 0) {
        EXPECT_TRUE(is_flash_frame(c.sq, frame_of(c.sq)));
        ++lit;
      }
    }
    EXPECT_EQ(lit, c.lit) << "square " << c.sq;
  }
}

TEST_F(Lamps, TrailRowsBehindTheLight) {
  struct Row {
    int light;
    std::vector<std::pair<int, int>> trail;  // square, frame
  };
  // In these rows a trail lamp's frame depends on its own square, sq % 8 + 1, not on its distance
  // from the light: square 0 shows 1 while square 23 behind it shows 8.
  const Row rows[] = {{0, {{23, 8}, {22, 7}, {21, 6}}},
                      {1, {{0, 1}, {23, 8}, {22, 7}}},
                      {8, {{7, 8}, {6, 7}, {5, 6}}},
                      {13, {{12, 5}, {11, 4}, {10, 3}}}};
  for (const Row& r : rows) {
    light_on(r.light, 3);
    step();
    for (int sq = 0; sq < kSquares; ++sq) {
      auto it = std::find_if(r.trail.begin(), r.trail.end(), [&](auto p) { return p.first == sq; });
      if (sq == r.light)
        EXPECT_TRUE(is_flash_frame(sq, frame_of(sq))) << "light on " << r.light;
      else if (it != r.trail.end())
        EXPECT_EQ(frame_of(sq), it->second) << "light on " << r.light << ", square " << sq;
      else
        EXPECT_EQ(frame_of(sq), 0) << "light on " << r.light << ", square " << sq;
    }
  }
}

TEST_F(Lamps, TrailLengthFollowsTheStageAlone) {
  struct Case {
    double stage;
    int length;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {5, 3}, {7, 3}, {8, 2}, {9, 0}, {12, 0}, {15, 0}};
  for (const Case c : cases) {
    light_on(0, c.stage);
    step();
    int lit = 0;
    // Square 20 lies one beyond the longest trail, so a fourth lit lamp would be counted too.
    for (int sq : {23, 22, 21, 20})
      if (frame_of(sq) != 0) ++lit;
    EXPECT_EQ(lit, c.length) << "stage " << c.stage;
  }
}

TEST_F(Lamps, ALightPointBetweenLampsLightsNoLamp) {
  m.s.light_x = 310;
  m.s.light_y = 200;
  // Stage 3 gives a trail of three when the light is on a lamp, so all-dark squares show that the
  // trail also needs a lamp under the light.
  m.s.light_stage = 3;
  step();
  for (int sq = 0; sq < kSquares; ++sq) EXPECT_EQ(frame_of(sq), 0) << sq;
}

TEST_F(Lamps, SuppressedLightStillShowsTheBonusMark) {
  m.s.result_display_done = 0;  // a finished show would clear the marks every frame
  light_on(5, 15);
  m.s.single_lamp_off = 1;
  step();
  EXPECT_EQ(frame_of(5), 0);
  m.s.lamp_steady[5] = 1;  // the controller copies it into agoisang5 for the lamps
  step();
  step();
  EXPECT_TRUE(is_flash_frame(5, frame_of(5)));
}

TEST_F(Lamps, TheFlickerMarkOverridesTheFlashMark) {
  bool flashed_beyond_lit = false;
  m.s.result_display_done = 0;
  m.s.lamp_steady[4] = 1;
  step();
  for (int i = 0; i < 60; ++i) {
    step();
    EXPECT_TRUE(is_flash_frame(4, frame_of(4)));
    // Frames above 8 must turn up here, or the limit of 8 in the second loop would not tell the
    // two marks apart. lamp_steady[4] stays set during that loop.
    flashed_beyond_lit |= frame_of(4) > 8;
  }
  EXPECT_TRUE(flashed_beyond_lit);
  m.s.lamp_flashing[4] = 1;
  step();
  for (int i = 0; i < 60; ++i) {
    step();
    EXPECT_LE(frame_of(4), 8);
  }
}

TEST(LampPoints, LookupByIndexAndByPoint) {
  Machine m;
  look_up_lamp_point(m, 0);
  EXPECT_EQ((Point{m.s.lamp_point_x, m.s.lamp_point_y}), (Point{270, 200}));
  look_up_lamp_point(m, 23);
  EXPECT_EQ((Point{m.s.lamp_point_x, m.s.lamp_point_y}), (Point{270, 275}));
  // An index out of range or not whole leaves the point of the previous lookup, here that of
  // square 23.
  for (double bad : {-1.0, 24.0, 2.5}) {
    look_up_lamp_point(m, bad);
    EXPECT_EQ((Point{m.s.lamp_point_x, m.s.lamp_point_y}), (Point{270, 275})) << bad;
  }
  for (int sq = 0; sq < kSquares; ++sq) {
    EXPECT_EQ(lamp_square_at(square(sq).lamp.x, square(sq).lamp.y), sq);
    look_up_lamp_point(m, sq);
    EXPECT_EQ((Point{m.s.lamp_point_x, m.s.lamp_point_y}), square(sq).lamp);
  }
  const Point off[] = {{0, 0},     {310, 200}, {190, 200},   {830, 200},    {750, 237.5},
                       {750, 725}, {270, 125}, {270, 650.5}, {350, 650.25}, {510, 275}};
  for (Point p : off) EXPECT_EQ(lamp_square_at(p.x, p.y), -1) << p.x << ", " << p.y;
}

}  // namespace
}  // namespace fr
