// What follows the light: the tick of each square it passes, the stop's picture in the centre and
// its result sound, the pictures' lifetime, and the siren of a bonus outcome.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "display/objects.h"
#include "outcome/siren.h"
#include "round/lamps.h"
#include "round/round.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr {
namespace {

// Keeps the names of sounds that were started, in order. A report with play false is dropped, so
// count() gives starts only, over whatever has come in since the list was last cleared.
struct Sounds : EventSink {
  std::vector<std::string> played;
  void sound(std::string_view name, bool play) override {
    if (play) played.emplace_back(name);
  }
  int count(std::string_view name) const {
    int n = 0;
    for (const auto& p : played) n += p == name;
    return n;
  }
};

class Pictures : public testing::Test {
 protected:
  // The first frame runs here, before a test touches the store, so each test begins from a built
  // board that has already been through one frame.
  Pictures() : m{.services = services()} {
    build_board(m);
    run_frame(m, in);
  }
  Services services() {
    Services sv;
    sv.events = &sounds;
    return sv;
  }
  void step() {
    // Cleared before the frame, so the counts after a step cover that one frame and nothing
    // earlier.
    sounds.played.clear();
    run_frame(m, in);
  }
  // A run with nothing bet towards the given stop square.
  void start_towards(int stop_square) {
    m.s.phase = 0;
    start_run(m, true);
    // Set after start_run, so the test's square stands whatever the start left in this field.
    m.s.stop_square = stop_square;
  }
  int pictures_shown() const {
    int n = 0;
    for (int s : kBettableSquares) n += m.engine.count(square_picture_name(s));
    return n;
  }

  // Declared before m because the services hold its address: members are destroyed in reverse
  // order, so the sink outlives the machine.
  Sounds sounds;
  Machine m;
  InputState in;
};

TEST_F(Pictures, EverySquareTheLightStandsOnTicksByItsIndex) {
  const std::string ticks[3] = {"b1", "b2", "b3"};
  start_towards(15);
  int frames_on_a_square = 0;
  while (m.s.phase != 3) {
    step();
    // The frame that reaches phase 3 is left out, as it plays the stop's result sound, which the
    // next test checks.
    if (m.s.phase == 3) break;
    const int sq = lamp_square_at(m.s.light_x, m.s.light_y);
    const int total = sounds.count("b1") + sounds.count("b2") + sounds.count("b3");
    if (sq < 0) {
      EXPECT_EQ(total, 0);
      continue;
    }
    ++frames_on_a_square;
    EXPECT_EQ(total, 1) << "square " << sq;
    // Square 15 gives 15 % 3 = 0 and so b1, 16 gives b2, 17 gives b3. With the total of one, this
    // also proves the other two ticks silent.
    EXPECT_EQ(sounds.count(ticks[sq % 3]), 1) << "square " << sq;
  }
  EXPECT_GT(frames_on_a_square, 60);
  EXPECT_EQ(m.s.centre_picture_shown, 1);
}

TEST_F(Pictures, TheStopShowsItsPictureAndPlaysItsResultSoundOnce) {
  struct Case {
    int square;
    std::string sound;
    bool picture;
  };
  // Squares 9 and 21 have a result sound but no picture. For 0 and 4 the expected sound equals
  // their tick: 0 % 3 gives b1, 4 % 3 gives b2.
  const Case cases[] = {{3, "bip3", true},   {15, "bip3", true}, {9, "bip2", false},
                        {21, "bip2", false}, {0, "b1", true},    {4, "b2", true}};
  for (const Case& c : cases) {
    start_towards(c.square);
    while (m.s.phase != 3) step();
    // The list still holds just the frame in which the phase became 3, so the sound must fall in
    // that very frame.
    EXPECT_EQ(sounds.count(c.sound), 1) << c.square;
    step();
    EXPECT_EQ(pictures_shown(), c.picture ? 1 : 0) << c.square;
    if (c.picture) {
      const Object* p = m.engine.find(square_picture_name(c.square));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ((Point{p->x, p->y}), (Point{535, 453}));
    }
    int again = 0;
    for (int i = 0; i < 40; ++i) {
      step();
      again += sounds.count(c.sound);
    }
    EXPECT_EQ(again, 0) << "once per stop, square " << c.square;
    EXPECT_EQ(pictures_shown(), c.picture ? 1 : 0) << "stays while the light rests";
  }
  // The next run takes the light off the square and the picture with it.
  start_towards(10);
  step();
  step();
  EXPECT_EQ(pictures_shown(), 0);
}

TEST_F(Pictures, OnlyDisplayModeOneCarriesPicturesAlongTheRun) {
  for (double mode : {0.0, 1.0}) {
    m.s.display_mode = mode;
    start_towards(20);
    int frames_with_picture = 0;
    while (m.s.phase != 3) {
      step();
      if (m.s.phase == 3) break;
      const int sq = lamp_square_at(m.s.light_x, m.s.light_y);
      const bool has = sq >= 0 && !is_bonus_square(sq);
      // Reads as (mode == 1 && has) ? 1 : 0: mode 0 expects no picture during the run, mode 1
      // expects one except on bonus squares and between squares.
      EXPECT_EQ(pictures_shown(), mode == 1 && has ? 1 : 0) << "mode " << mode << " sq " << sq;
      frames_with_picture += pictures_shown();
    }
    if (mode == 1) {
      // Without this the mode 1 pass could succeed with hardly a picture seen.
      EXPECT_GT(frames_with_picture, 40);
    }
  }
}

TEST_F(Pictures, SirenRepeatsWhileABonusOutcomeRunsAndStopsAfter) {
  Store& s = m.s;
  // Called again after every step, since a whole frame may change these fields.
  auto bonus_running = [&] {
    s.phase = 3;
    s.empty_table_frames = 0;
    s.light_stopped = 1;
    s.outcome_fixed = 1;
    s.round_settled = 0;
  };
  bonus_running();
  s.outcome_kind_draw = 3;
  update_siren(m);
  EXPECT_TRUE(m.engine.is_playing(snd::siren));
  int starts = 0;
  for (int i = 0; i < 200; ++i) {
    step();
    bonus_running();
    // Drops what the frame itself played, so starts counts only those made by the direct
    // update_siren call below.
    sounds.played.clear();
    update_siren(m);
    starts += sounds.count("canhsat");
    EXPECT_TRUE(m.engine.is_playing(snd::siren));
  }
  EXPECT_GE(starts, 3) << "played again each time it ends";
  s.round_settled = 1;
  update_siren(m);
  EXPECT_FALSE(m.engine.is_playing(snd::siren));

  // The character shows neither start nor stop it.
  for (double r : {8.0, 9.0, 10.0}) {
    bonus_running();
    s.outcome_kind_draw = r;
    update_siren(m);
    EXPECT_FALSE(m.engine.is_playing(snd::siren)) << r;
    // Started by hand to show the other half: update_siren leaves a playing siren alone for these
    // draws.
    m.engine.play(snd::siren);
    update_siren(m);
    EXPECT_TRUE(m.engine.is_playing(snd::siren)) << r;
    // Silences it by hand, or the next draw's first check would find it still playing.
    m.engine.stop(snd::siren);
  }
  bonus_running();
  s.outcome_kind_draw = 3;
  update_siren(m);
  s.phase = 0;
  update_siren(m);
  EXPECT_FALSE(m.engine.is_playing(snd::siren)) << "leaving the stopped state stops it";
}

}  // namespace
}  // namespace fr
