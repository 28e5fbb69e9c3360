// The flying figures of the spin and sweep outcomes: the touch settlement on the lamps, the flights
// over the ring flown by the engine, where the figures come to rest, and the character figures.

#include "round/figures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "board/board.h"
#include "state/board_assets.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

bool same(const Store& a, const Store& b) { return std::memcmp(&a, &b, sizeof(Store)) == 0; }

struct FiguresTest : testing::Test {
  Machine m;
  Object* lamps[kSquares] = {};
  Object* sun = nullptr;
  Object* sweeper = nullptr;
  Object* grape2 = nullptr;

  void SetUp() override {
    use_board_kinds(m);
    for (int s = 0; s < kSquares; ++s)
      lamps[s] = &m.engine.spawn("object29", square(s).lamp.x, square(s).lamp.y, s);
    sun = &m.engine.spawn("object18", 400, 300);
    sweeper = &m.engine.spawn("cangquet", 970, 275);
    grape2 = &m.engine.spawn("nho2", 840, 300);
  }

  // A round whose paying square is k: seat 1 stakes 3 and seat 3 stakes 1 on it, 6 more are staked
  // elsewhere; the board is held as the outcome controller leaves it for a flying figure (mark 14
  // for the spin, 7 for the sweep).
  void hold_for(int k, int mark) {
    m.s.min_uncovered_square = k;
    m.s.seats[0].potential_payouts = {};
    m.s.seats[1].potential_payouts = {};
    m.s.seats[2].potential_payouts = {};
    m.s.seats[0].potential_payouts[static_cast<std::size_t>(k)] = 3.0 * multiplier(k);
    m.s.seats[2].potential_payouts[static_cast<std::size_t>(k)] = 1.0 * multiplier(k);
    m.s.min_uncovered = 4.0 * multiplier(k);
    m.s.table_stake = 10;
    m.s.payout_running = 1;
    m.s.single_lamp_off = 1;
    m.s.lamp_flashing[static_cast<std::size_t>(mark)] = 1;
  }

  // Frames until no figure flies any more (at most `limit`).
  int fly(int limit = 1000) {
    int frames = 0;
    do {
      run_frame(m, {});
      ++frames;
    } while ((sun->on_path || sweeper->on_path || grape2->on_path) && frames < limit);
    return frames;
  }

  bool touches_a_lamp(const Object& o) const {
    for (const Object* lamp : lamps)
      if (m.engine.touching(o, *lamp)) return true;
    return false;
  }
};

TEST_F(FiguresTest, ATouchLastingManyFramesSettlesOnce) {
  hold_for(15, 14);  // 4 staked on the x50 square
  m.s.reserve = 1000;
  m.s.fee = 2;
  for (int frame = 0; frame < 30; ++frame) lamp_touched(m, *lamps[15], *sun);
  EXPECT_EQ(m.s.settled_rounds, 1);
  EXPECT_EQ(m.s.reserve, 1000 + 10 - 200 - 2);
  EXPECT_EQ(m.s.fee_revenue, 2);
  EXPECT_EQ(m.s.seats[0].won_points, 150);
  EXPECT_EQ(m.s.seats[1].won_points, 0);
  EXPECT_EQ(m.s.seats[2].won_points, 50);
  EXPECT_EQ(m.s.lamp_flashing[15], 1);  // the touch mark stays
  EXPECT_EQ(m.s.lamp_flashing[14], 0);
  EXPECT_EQ(m.s.single_lamp_off, 0);
  EXPECT_EQ(m.s.payout_running, 1);  // the collect command releases the board
}

TEST_F(FiguresTest, TouchesThatDoNotPayChangeNothingElse) {
  hold_for(15, 14);
  m.s.lamp_point_x = square(15).lamp.x;  // the lookup leaves the paying lamp's point there
  m.s.lamp_point_y = square(15).lamp.y;
  const Store held = m.s;
  // Another lamp, under either figure; and a figure that is no flying figure on the paying lamp.
  for (int s = 0; s < kSquares; ++s) {
    if (s == 15) continue;
    lamp_touched(m, *lamps[s], *sun);
    lamp_touched(m, *lamps[s], *sweeper);
  }
  lamp_touched(m, *lamps[15], *grape2);
  EXPECT_TRUE(same(m.s, held));

  // The sweeper on the paying lamp of a spin outcome marks it but does not pay: only the sun does.
  lamp_touched(m, *lamps[15], *sweeper);
  EXPECT_EQ(m.s.lamp_flashing[15], 1);
  EXPECT_EQ(m.s.settled_rounds, 0);
  EXPECT_EQ(m.s.lamp_flashing[14], 1);
  // Nor does the sun once the board is no longer held.
  m.s.payout_running = 0;
  lamp_touched(m, *lamps[15], *sun);
  EXPECT_EQ(m.s.settled_rounds, 0);
}

TEST_F(FiguresTest, FiguresRestClearOfTheLampsAndOfEachOther) {
  run_frame(m, {});
  for (const Object* f : {sun, sweeper, grape2}) EXPECT_FALSE(touches_a_lamp(*f)) << f->name;
  EXPECT_FALSE(m.engine.touching(*sweeper, *grape2));
}

TEST_F(FiguresTest, SpinFlightReachesAndSettlesEveryPayingSquareRoundAfterRound) {
  for (int k : kBettableSquares) {
    SCOPED_TRACE("paying square " + std::to_string(k));
    for (int round = 1; round <= 10; ++round) {
      if (k != kBettableSquares[0] && round > 1) break;  // ten in a row once, then one for each
      hold_for(k, 14);
      const double won = m.s.seats[0].won_points;
      m.s.sun_flight_request = 1;  // the sun starts its flight in its next frame
      const int frames = fly();
      // (No one bets on 14 in a real spin outcome: its mark is then the paying square's too.)
      if (k != 14) {
        EXPECT_EQ(m.s.lamp_flashing[14], 0);
      }
      EXPECT_EQ(m.s.lamp_flashing[static_cast<std::size_t>(k)], 1);
      EXPECT_EQ(m.s.seats[0].won_points, won + 3.0 * multiplier(k));
      // Home again, clear of the lamps, well before the board can be released at round timer 500
      // (the light stops by 200).
      EXPECT_EQ((Point{sun->x, sun->y}), (Point{400, 300}));
      EXPECT_FALSE(touches_a_lamp(*sun));
      EXPECT_LT(frames, 250);
      m.s.lamp_flashing = {};  // the collect command's release
    }
  }
  EXPECT_EQ(m.s.settled_rounds, 10 + 21);
}

TEST_F(FiguresTest, SweepFlightReachesAndSettlesEveryPayingSquareRoundAfterRound) {
  for (int k : kBettableSquares) {
    SCOPED_TRACE("paying square " + std::to_string(k));
    for (int round = 1; round <= 10; ++round) {
      if (k != kBettableSquares.back() && round > 1) break;
      hold_for(k, 7);
      m.s.sweep_request = 1;
      const double won = m.s.seats[2].won_points;
      m.s.grape_ride_request = 1;  // the button starts its ride in its next frame
      const int frames = fly();
      EXPECT_EQ(m.s.sweep_request, 0);
      if (k != 7) {
        EXPECT_EQ(m.s.lamp_flashing[7], 0);
      }
      EXPECT_EQ(m.s.lamp_flashing[static_cast<std::size_t>(k)], 1);
      EXPECT_EQ(m.s.seats[2].won_points, won + 1.0 * multiplier(k));
      EXPECT_EQ((Point{sweeper->x, sweeper->y}), (Point{970, 275}));
      EXPECT_EQ((Point{grape2->x, grape2->y}), (Point{840, 300}));
      EXPECT_FALSE(touches_a_lamp(*sweeper));
      EXPECT_LT(frames, 280);
      m.s.lamp_flashing = {};
    }
  }
  EXPECT_EQ(m.s.settled_rounds, 10 + 21);
}

TEST_F(FiguresTest, SweeperIgnoresTheButtonWithoutASweepRequest) {
  m.s.grape_ride_request = 1;
  fly();
  EXPECT_FALSE(sweeper->on_path);
  EXPECT_EQ((Point{sweeper->x, sweeper->y}), (Point{970, 275}));
}

// The whole machine, round after round: spins and sweeps in turn, each started with the Right arrow
// and collected with the Up arrow once the board can be released.
TEST(FlyingOutcomes, TenSpinsAndTenSweepsInARowEachSettleOnce) {
  Machine m;
  build_board(m);
  InputState idle, right, up;
  right.keys.set(static_cast<std::size_t>(Key::Right));
  up.keys.set(static_cast<std::size_t>(Key::Up));
  auto run_until = [&](auto done, const InputState& in, int limit) {
    for (int f = 0; f < limit && !done(); ++f) run_frame(m, in);
    return done();
  };
  for (int round = 0; round < 20; ++round) {
    const bool spin = round % 2 == 0;
    SCOPED_TRACE(std::string(spin ? "spin" : "sweep") + " " + std::to_string(round));
    // Seat 2: 2 on square 0 (pays 10), 1 on square 2 (covered), 1 on square 4 (pays 10).
    m.s.seats[1].stakes[0] = 2;
    m.s.seats[1].stakes[2] = 1;
    m.s.seats[1].stakes[4] = 1;
    m.s.seats[1].credits -= 4;
    m.s.outcome_kind_draw = spin ? 6 : 7;
    m.s.outcome_kind_draw_latched = 1;
    const double reserve = m.s.reserve, credits = m.s.seats[1].credits,
                 settled = m.s.settled_rounds;
    run_frame(m, idle);
    run_frame(m, right);
    ASSERT_TRUE(run_until([&] { return m.s.phase == 3; }, idle, 300));
    EXPECT_EQ(m.s.stop_square, spin ? 14 : 7);
    ASSERT_TRUE(run_until([&] { return m.s.round_timer >= 500; }, idle, 500));
    EXPECT_EQ(m.s.settled_rounds, settled + 1);
    EXPECT_EQ(m.s.seats[1].won_points, 10);
    EXPECT_EQ(m.s.reserve, reserve + 4 - 10 - 1);
    for (std::string_view f : {"object18", "cangquet", "nho2"})
      EXPECT_FALSE(m.engine.find(f)->on_path);
    run_frame(m, up);
    EXPECT_EQ(m.s.phase, 0);
    EXPECT_EQ(m.s.payout_running, 0);
    EXPECT_EQ(m.s.seats[1].credits, credits + 10);
  }
  EXPECT_EQ((Point{m.engine.find("object18")->x, m.engine.find("object18")->y}), (Point{400, 300}));
  EXPECT_EQ((Point{m.engine.find("cangquet")->x, m.engine.find("cangquet")->y}), (Point{970, 275}));
  EXPECT_EQ((Point{m.engine.find("nho2")->x, m.engine.find("nho2")->y}), (Point{840, 300}));
}

TEST(CharacterFigure, LeavesOnceThePaidRoundReaches750) {
  for (std::string_view name : {"lavomin2", "tekomi2", "rubaxo2"}) {
    SCOPED_TRACE(name);
    Machine m;
    use_board_kinds(m);
    m.engine.spawn(name, 528, 304);
    struct Frame {
      double timer, paid;
      int count;
    };
    for (Frame f : {Frame{749, 1, 1}, Frame{900, 0, 1}, Frame{750, 1, 0}}) {
      m.s.round_timer = f.timer - 1;  // the frame's counters run before the figures
      m.s.winnings_credited = f.paid;
      run_frame(m, {});
      EXPECT_EQ(m.engine.count(name), f.count) << f.timer << " " << f.paid;
    }
  }
}

}  // namespace
}  // namespace fr
