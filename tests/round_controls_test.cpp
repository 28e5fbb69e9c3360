// The round's controls and phases: the sun figure's reserve transfer and clock hold, the start
// button (click, Right arrow, attract, re-bet), the collect button (collect, release, lost table,
// pause) and the order within a frame that settles a stop before a held key can clear it.

#include <gtest/gtest.h>

#include <set>

#include "display/assets.h"
#include "outcome/controller.h"
#include "round/round.h"
#include "state/squares.h"

namespace fr {
namespace {

class Round : public testing::Test {
 protected:
  Round() {
    m.build_board();
    step();
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) m.step(in);
  }
  void point_at(std::string_view name) {
    const Object* o = m.engine.find(name);
    in.mouse_x = o->x;
    in.mouse_y = o->y;
  }
  void point_away() {
    in.mouse_x = 20;
    in.mouse_y = 20;
  }
  // A left click on the object: pressed in one frame, released in the next.
  void click(std::string_view name) {
    point_at(name);
    in.buttons[0] = true;
    step();
    in.buttons[0] = false;
    step();
    point_away();
  }
  void key(Key k, bool down) { in.keys.set(static_cast<std::size_t>(k), down); }
  void tap(Key k) {
    key(k, true);
    step();
    key(k, false);
  }
  void bet(int seat, int sq, double amount) {
    auto& named = seat == 1 ? m.s.avd_n : seat == 2 ? m.s.bvd_n : m.s.cvd_n;
    named[static_cast<std::size_t>(sq)] += amount;
  }
  // The worked example's bets and draws: the light is sent to square 0, which pays seat 1 15.
  void example_bets() {
    bet(1, 0, 3);
    bet(2, 1, 1);
    bet(3, 2, 2);
    m.s.rand4 = 11;
    m.s.rand6 = 0;
    m.locals.rand5 = 0;
    m.s.nganc3 = m.s.nganc5 = m.s.nganc4 = 1;
  }
  void run_to_stop() {
    for (int i = 0; i < 400 && m.s.cambas != 3; ++i) step();
    ASSERT_EQ(m.s.cambas, 3);
  }
  double bets_on_table() const {
    double sum = 0;
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      sum += m.s.avd_n[i] + m.s.bvd_n[i] + m.s.cvd_n[i];
    }
    return sum;
  }

  Machine m;
  InputState in;
};

TEST_F(Round, SunMovesWholeCapsOfTheReserveIntoTheOverflow) {
  struct Case {
    double reserve, cap, reserve_after, overflow_gain;
  };
  const Case cases[] = {
      {2500, 1000, 500, 2000}, {1001, 1000, 1, 1000}, {3000, 1000, 1000, 2000},
      {1000, 1000, 1000, 0},   {999, 1000, 999, 0},   {-5, 1000, -5, 0},
      {50, 0, 50, 0},          {50, -10, 50, 0},  // a cap of 0 or below: no transfer, the frame
                                                  // ends
  };
  for (const Case& c : cases) {
    m.s.tiendutru = c.reserve;
    m.s.tiendutrumax = c.cap;
    const double overflow = m.s.doanhthu;
    step();
    EXPECT_EQ(m.s.tiendutru, c.reserve_after) << c.reserve << " under " << c.cap;
    EXPECT_EQ(m.s.doanhthu - overflow, c.overflow_gain) << c.reserve << " under " << c.cap;
  }
}

TEST_F(Round, SunHoldsTheClockWhileIdleAndFlickers) {
  std::set<int> idle_over, idle_away, running_over;
  point_at("object18");
  for (int i = 0; i < 60; ++i) {
    step();
    EXPECT_EQ(m.s.clock, 0);
    idle_over.insert(m.engine.find("object18")->frame);
  }
  point_away();
  for (int i = 0; i < 60; ++i) {
    step();
    idle_away.insert(m.engine.find("object18")->frame);
  }
  tap(Key::Right);
  const double clock = m.s.clock;
  step(10);
  EXPECT_EQ(m.s.clock, clock + 10) << "a run's clock advances undisturbed";
  point_at("object18");
  for (int i = 0; i < 60; ++i) {
    step();
    running_over.insert(m.engine.find("object18")->frame);
  }
  EXPECT_EQ(idle_over, (std::set<int>{2, 8, 9, 10, 11, 12}));
  EXPECT_EQ(idle_away, (std::set<int>{1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(running_over, (std::set<int>{1, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(m.engine.find("object18")->animate);
}

TEST_F(Round, SunStartsItsFlightOnTheSpinRequest) {
  const Object& sun = *m.engine.find("object18");
  const Point at{sun.x, sun.y};
  step();
  EXPECT_EQ((Point{sun.x, sun.y}), at);
  m.s.quayvong14 = 1;
  step();
  EXPECT_EQ(m.s.quayvong14, 0);
  EXPECT_NE((Point{sun.x, sun.y}), at) << "the sun flies its path";
}

TEST_F(Round, NothingBetDrawsTheStopSquareFromAllTwentyFour) {
  std::set<double> seen;
  for (int i = 0; i < 400; ++i) {
    m.s.cambas = 0;
    tap(Key::Right);
    seen.insert(m.s.d2);
  }
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_TRUE(seen.count(9) && seen.count(21));
}

// Attract, Right arrow and click, from one and the same state.
TEST_F(Round, TheThreeStartsDiffer) {
  enum class How { attract, right, click };
  struct Case {
    How how;
    double nganlen;
    bool starts, resets_counters, opens_decision;
  };
  const Case cases[] = {
      {How::attract, 0, true, false, false}, {How::right, 0, true, false, true},
      {How::click, 0, true, true, true},     {How::attract, 1, true, false, false},
      {How::right, 1, false, false, false},  {How::click, 1, false, true, false},
  };
  for (const Case& c : cases) {
    Machine fresh;
    fresh.build_board();
    Machine& f = fresh;
    Store& s = f.s;
    s.sotien1 = s.sotien2 = s.sotien3 = 0;
    s.chaydi = c.how == How::attract ? 200 : 0;
    s.nganlen = c.nganlen;
    s.manapsotien2 = 4;
    s.chinhphigame = 3;
    s.chinhtiendutru = 2;
    s.ghinh = 0;
    s.chophepban = 1;
    s.trinhtubas = 15;
    s.chobanbas = 1;
    s.tinhtien = 1;
    s.tiendutru = 2500;
    s.tiendutrumax = 1000;
    s.vitribas = 5;
    InputState input;
    if (c.how == How::right) input.keys.set(static_cast<std::size_t>(Key::Right));
    if (c.how == How::click) {
      const Object* cl = f.engine.find("cl");
      input.mouse_x = cl->x;
      input.mouse_y = cl->y;
      input.buttons[0] = true;
    }
    s.chaydi2 = 77;
    f.step(input);
    const char* what = c.how == How::attract ? "attract" : c.how == How::right ? "right" : "click";
    EXPECT_EQ(s.cambas != 0, c.starts) << what << " nganlen " << c.nganlen;
    EXPECT_EQ(s.manapsotien2 == 0 && s.chinhphigame == 0 && s.chinhtiendutru == 0,
              c.resets_counters)
        << what;
    EXPECT_EQ(s.tiendutru, 500) << "the reserve transfer runs in every frame";
    if (!c.starts) continue;
    EXPECT_EQ(s.tocdobas, 6) << what;
    EXPECT_EQ(s.lvitribas, 5) << what;
    EXPECT_TRUE(s.d2 >= 0 && s.d2 <= 23) << what;
    EXPECT_EQ(s.chobanbas == 0 && s.tinhtien == 0 && s.trinhtubas == 0 && s.chophepban == 0,
              c.opens_decision)
        << what;
    if (!c.opens_decision) {
      EXPECT_EQ(s.trinhtubas, 15) << "attract keeps the run stage";
    }
  }
}

TEST_F(Round, RebetChargesTheSameBetsAgainAndStartsFromTheStopSquare) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  ASSERT_EQ(m.s.solanbas, 1);
  ASSERT_EQ(m.s.diemtrung1, 15);
  const double stop = m.s.vitribas;
  const double c1 = m.s.sotien1, c2 = m.s.sotien2, c3 = m.s.sotien3;
  m.s.chayam = 1;
  tap(Key::Right);
  EXPECT_EQ(m.s.cambas, 1);
  EXPECT_EQ(m.s.lvitribas, stop);
  EXPECT_EQ(m.s.sotien1, c1 + 15 - 3);
  EXPECT_EQ(m.s.sotien2, c2 - 1);
  EXPECT_EQ(m.s.sotien3, c3 - 2);
  EXPECT_EQ(m.s.diemtrung1, 0);
  EXPECT_EQ(m.s.datbaslai, 0);
  EXPECT_EQ(m.s.chaybas2, 0);
  EXPECT_EQ(m.s.chayam, 0);
  EXPECT_EQ(bets_on_table(), 6) << "the bets stay on the board for the new run";
}

TEST_F(Round, ASeatShortOfItsBetBlocksTheRebetForAll) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  m.s.sotien2 = 0;  // seat 2 bet 1; its won points would not count
  m.s.diemtrung2 = 5;
  tap(Key::Right);
  click("cl");
  EXPECT_EQ(m.s.cambas, 3);
  EXPECT_EQ(m.s.diemtrung1, 15);
  tap(Key::Up);
  EXPECT_EQ(m.s.cambas, 0);
  EXPECT_EQ(m.s.sotien2, 5);
  tap(Key::Right);
  EXPECT_EQ(m.s.cambas, 1);
}

TEST_F(Round, AClickWhileABonusHoldsTheBoardOnlyBreaksTheSequencesAndThePause) {
  m.s.nganlen = 1;
  m.s.manapsotien1 = 5;
  m.s.chinhtiendutru = 7;
  m.s.ngung_chay = 1;
  click("cl");
  EXPECT_EQ(m.s.manapsotien1, 0);
  EXPECT_EQ(m.s.chinhtiendutru, 0);
  EXPECT_EQ(m.s.ngung_chay, 0);
  EXPECT_EQ(m.s.cambas, 0);
}

TEST_F(Round, TheRightArrowDoesNotEndThePause) {
  m.s.ngung_chay = 1;
  tap(Key::Right);
  ASSERT_EQ(m.s.cambas, 1);
  const double clock = m.s.clock, at = m.s.vitribas;
  step(30);
  EXPECT_EQ(m.s.clock, clock);
  EXPECT_EQ(m.s.vitribas, at);
  click("cl");
  EXPECT_GT(m.s.clock, clock);
  EXPECT_EQ(m.s.ngung_chay, 0);
}

TEST_F(Round, CollectMovesTheWonPointsAndClearsTheBoardWithoutRefund) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  const double credits = m.s.sotien1;
  click("object53");
  EXPECT_EQ(m.s.cambas, 0);
  EXPECT_EQ(m.s.sotien1, credits + 15);
  EXPECT_EQ(m.s.diemtrung1, 0);
  EXPECT_EQ(bets_on_table(), 0);
  EXPECT_EQ(m.s.datbaslai, 0);
  EXPECT_EQ(m.s.chaybas2, 0);
  EXPECT_EQ(m.s.xdl, 1);
}

TEST(Collect, CommandSteps) {
  struct Case {
    const char* what;
    double cambas, nganlen, mark, chaydi2;
    double won_after, cambas_after, nganlen_after;
  };
  const Case cases[] = {
      {"stopped, free", 3, 0, 0, 10, 0, 0, 0},
      {"a show holds the board: points move, the phase stays", 3, 1, 0, 10, 0, 3, 1},
      {"touch mark before 500: nothing at all", 3, 1, 1, 499, 7, 3, 1},
      {"touch mark from 500: release and collect", 3, 1, 1, 500, 0, 0, 0},
      {"running: points move, nothing else", 1, 0, 0, 10, 0, 1, 0},
  };
  for (const Case& c : cases) {
    Machine m;
    Store& s = m.s;
    s.cambas = c.cambas;
    s.datbaslai = c.cambas == 3 ? 1 : 0;
    s.nganlen = c.nganlen;
    s.bas2 = 6;
    s.bgoisang[6] = c.mark;
    s.chaydi2 = c.chaydi2;
    s.diemtrung1 = 7;
    s.avd_n[3] = 4;
    s.nganc3 = s.nganc4 = s.nganc5 = s.nganc7 = 1;
    s.rand7 = 2;
    collect_command(m);
    EXPECT_EQ(s.diemtrung1, c.won_after) << c.what;
    EXPECT_EQ(s.sotien1, 2000 + 7 - c.won_after) << c.what;
    EXPECT_EQ(s.cambas, c.cambas_after) << c.what;
    EXPECT_EQ(s.nganlen, c.nganlen_after) << c.what;
    const bool cleared = c.cambas_after == 0 && c.cambas == 3;
    EXPECT_EQ(s.avd_n[3], cleared ? 0 : 4) << c.what;
    EXPECT_EQ(s.nganc3 + s.nganc4 + s.nganc5 + s.nganc7 + s.rand7, cleared ? 0 : 6) << c.what;
  }
}

TEST_F(Round, TouchMarkSoundsOnceWhenTheRoundTimerReaches500) {
  m.s.chophepban = 0;
  m.s.cambas = 3;
  m.s.bgoisang[static_cast<std::size_t>(m.s.bas2)] = 1;
  m.s.chaydi2 = 498;
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::bip5));
  step();
  EXPECT_EQ(m.s.chaydi2, 500);
  EXPECT_TRUE(m.engine.is_playing(snd::bip5));
  m.engine.stop(snd::bip5);
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::bip5));
  m.s.bgoisang[static_cast<std::size_t>(m.s.bas2)] = 0;
  m.s.chaydi2 = 499;
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::bip5)) << "no mark, no sound";
}

TEST_F(Round, AFinishedShowReleasesTheBoardEveryFrame) {
  m.s.chophepban = 1;
  m.s.agoisang[3] = m.s.bgoisang[7] = 1;
  m.s.nganlen = m.s.ngan1bong = 1;
  m.s.tinhtien = 0;
  step(2);
  EXPECT_EQ(m.s.agoisang[3] + m.s.bgoisang[7] + m.s.agoisang_n[3] + m.s.bgoisang_n[7], 0);
  EXPECT_EQ(m.s.nganlen, 0);
  EXPECT_EQ(m.s.ngan1bong, 0);
  EXPECT_EQ(m.s.chaydi2, 0);
  EXPECT_EQ(m.s.tinhtien, 1);
}

TEST_F(Round, CollectButtonBlinksWhileThereIsSomethingToCollect) {
  std::set<int> idle, waiting;
  for (int i = 0; i < 40; ++i) {
    step();
    idle.insert(m.engine.find("object53")->frame);
  }
  m.s.diemtrung2 = 4;
  for (int i = 0; i < 40; ++i) {
    step();
    waiting.insert(m.engine.find("object53")->frame);
  }
  EXPECT_EQ(idle, (std::set<int>{0}));
  EXPECT_EQ(waiting, (std::set<int>{0, 1}));
}

TEST_F(Round, ALostTableClearsItselfAfter300AndTheMachinePauses) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  m.s.sotien1 = m.s.sotien2 = m.s.sotien3 = 0;
  m.s.diemtrung1 = 0;  // as if seat 1 had lost too
  m.s.chaydi2 = 200;
  step();
  EXPECT_EQ(m.s.cambas, 3) << "not before the round timer passes 300";
  m.s.chaydi2 = 300;
  step();
  EXPECT_EQ(m.s.cambas, 0);
  EXPECT_EQ(bets_on_table(), 0);
  EXPECT_EQ(m.s.ngung_chay, 1);
  EXPECT_EQ(m.s.clock, 0);
}

TEST_F(Round, EmptySeatsAfterARunPauseTheMachineUntilTheStartButtonIsClicked) {
  tap(Key::Right);
  run_to_stop();
  tap(Key::Up);
  ASSERT_EQ(m.s.ghinh, 1);
  m.s.sotien1 = m.s.sotien2 = m.s.sotien3 = 0;
  step(3);
  EXPECT_EQ(m.s.ngung_chay, 1);
  for (int i = 0; i < 150; ++i) {
    step();
    EXPECT_EQ(m.s.clock, 0);
    EXPECT_EQ(m.s.chaydi2, 0);
    EXPECT_EQ(m.s.chaystep, 0);
    EXPECT_LE(m.s.chaydi, 1);
    EXPECT_EQ(m.s.tatcasang, 0) << "no flicker after a run";
    EXPECT_EQ(m.s.cambas, 0) << "no attract run after a run";
  }
  m.s.sotien1 = 100;
  step(5);
  EXPECT_EQ(m.s.ngung_chay, 1) << "credits alone do not end the pause";
  click("cl");
  EXPECT_EQ(m.s.ngung_chay, 0);
  step();
  EXPECT_GT(m.s.chaydi2, 0);
}

TEST_F(Round, AStopWithNothingBetStandsUntilCollected) {
  tap(Key::Right);
  run_to_stop();
  step(5);
  EXPECT_EQ(m.s.datbaslai, 1);
  EXPECT_EQ(m.s.solanbas, 0);
  EXPECT_EQ(m.s.chobanbas, 0);
  tap(Key::Up);
  EXPECT_EQ(m.s.cambas, 0);
}

// The controller runs after the lamps: the stop is settled in its own frame, so a collect key held
// through the run finds the round settled in the next.
TEST_F(Round, AKeyHeldThroughTheStopNeverClearsAnUnsettledRound) {
  example_bets();
  const double reserve = m.s.tiendutru;
  tap(Key::Right);
  key(Key::Up, true);
  for (int i = 0; i < 400 && m.s.solanbas == 0; ++i) {
    step();
    if (m.s.cambas == 3) {
      EXPECT_EQ(m.s.solanbas, 1) << "settled in the frame of the stop";
    }
  }
  step();
  key(Key::Up, false);
  EXPECT_EQ(m.s.cambas, 0);
  EXPECT_EQ(m.s.tiendutru, reserve + 6 - 15 - 1);
  EXPECT_EQ(m.s.sotien1, 2000 + 15);
  EXPECT_EQ(bets_on_table(), 0);
}

// An operator prompt during the run (the reserve, the fee, a seat's credits) must not move the stop
// square: the light would miss its slow-down and circle for ever.
TEST_F(Round, OperatorChangesDuringARunDoNotMoveTheStopSquare) {
  example_bets();
  tap(Key::Right);
  step(40);
  ASSERT_EQ(m.s.d2, 0);
  m.s.tiendutru = 0;
  m.s.phigame = 1000;
  m.s.sotien2 = -9000;
  int frames = 0;
  while (m.s.cambas != 3 && frames < 400) {
    step();
    ++frames;
    ASSERT_EQ(m.s.d2, 0);
  }
  EXPECT_LE(frames, 200 - 40);
  EXPECT_EQ(m.s.vitribas, 1);
  EXPECT_EQ(m.s.diemtrung1, 15) << "the square the light stopped on is paid";
  EXPECT_EQ(m.s.tiendutru, 0 + 6 - 15 - 1000);
}

TEST_F(Round, HoldingTheRightArrowPlaysRunAfterRunEachSettled) {
  bet(1, 4, 1);  // one bet square: every round is settled at the stop, whatever the selector
  key(Key::Right, true);
  int starts = 0;
  double previous = m.s.cambas;
  for (int i = 0; i < 1200; ++i) {
    const double settled = m.s.solanbas;
    const double was_settled = m.s.chaybas2;
    step();
    if (previous != 1 && m.s.cambas == 1) {
      ++starts;
      if (starts > 1) {
        EXPECT_EQ(was_settled, 1) << "run " << starts;
      }
      EXPECT_EQ(m.s.solanbas, settled);
    }
    previous = m.s.cambas;
  }
  EXPECT_GE(starts, 4);
  EXPECT_GE(m.s.solanbas, starts - 1);
}

}  // namespace
}  // namespace fr
