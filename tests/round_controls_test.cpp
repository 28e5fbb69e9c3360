// The round's controls and phases: the sun figure's reserve transfer and clock hold, the start
// button (click, Right arrow, attract, re-bet), the collect button (collect, release, lost table,
// pause) and the order within a frame that settles a stop before a held key can clear it.

#include <gtest/gtest.h>

#include <set>

#include "board/board.h"
#include "outcome/controller.h"
#include "round/round.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr {
namespace {

// Checks how starting, stopping, settling, re-betting and collecting change the round, by driving
// a built board frame by frame or, for collecting, by also calling the command on a bare machine.
// The tests set store fields directly, put a key or the pointer into one shared input state, and
// step. A round goes from phase 0 (idle) through 1 (light running) to 3 (stopped), then back to 0
// on a collect or to 1 on a re-bet. The input persists between steps: what is pressed stays
// pressed until released.
class Round : public testing::Test {
 protected:
  Round() {
    build_board(m);
    step();
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) run_frame(m, in);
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
  // Leaves the key up in the input but runs no frame with it up. Repeated taps of one key
  // therefore look like a held key, which is enough here because a start needs the key down, not a
  // fresh press.
  void tap(Key k) {
    key(k, true);
    step();
    key(k, false);
  }
  // Puts the stake on the square without taking it from the seat's credits, so the seat still
  // holds its 2000. Expected credits below carry no minus for a first run; only a re-bet charges.
  void bet(int seat, int sq, double amount) {
    auto& named = seat == 1   ? m.s.seats[0].stakes
                  : seat == 2 ? m.s.seats[1].stakes
                              : m.s.seats[2].stakes;
    named[static_cast<std::size_t>(sq)] += amount;
  }
  // The worked example's bets and draws: the light is sent to square 0, which pays seat 1 15.
  void example_bets() {
    bet(1, 0, 3);
    bet(2, 1, 1);
    bet(3, 2, 2);
    m.s.outcome_kind_draw = 11;
    m.s.side_draw = 0;
    m.locals.group_draw = 0;
    m.s.outcome_kind_draw_latched = m.s.side_draw_latched = m.s.group_draw_latched = 1;
  }
  // The bound of 400 frames turns a light that never stops into a failed assertion instead of an
  // endless loop. A failed ASSERT returns from this helper only, and the calling test runs on.
  void run_to_stop() {
    for (int i = 0; i < 400 && m.s.phase != 3; ++i) step();
    ASSERT_EQ(m.s.phase, 3);
  }
  double bets_on_table() const {
    double sum = 0;
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      sum += m.s.seats[0].stakes[i] + m.s.seats[1].stakes[i] + m.s.seats[2].stakes[i];
    }
    return sum;
  }

  Machine m;
  InputState in;
};

// Whole caps are taken while the reserve is above the cap, so 2500 under 1000 gives up two and
// leaves 500, while 3000 also gives up two and leaves 1000, not 0. A reserve at or below the cap
// stays as it is.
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
    m.s.reserve = c.reserve;
    m.s.reserve_cap = c.cap;
    const double overflow = m.s.overflow_revenue;
    step();
    EXPECT_EQ(m.s.reserve, c.reserve_after) << c.reserve << " under " << c.cap;
    EXPECT_EQ(m.s.overflow_revenue - overflow, c.overflow_gain) << c.reserve << " under " << c.cap;
  }
}

// Collects the picture numbers shown over 60 frames in each of three situations. The pointer
// brings up its own set of pictures only while no run is on; during a run the same position gives
// the ordinary set.
TEST_F(Round, SunHoldsTheClockWhileIdleAndFlickers) {
  std::set<int> idle_over, idle_away, running_over;
  point_at("object18");
  for (int i = 0; i < 60; ++i) {
    step();
    EXPECT_EQ(m.s.frame_clock, 0);
    idle_over.insert(m.engine.find("object18")->frame);
  }
  point_away();
  for (int i = 0; i < 60; ++i) {
    step();
    idle_away.insert(m.engine.find("object18")->frame);
  }
  tap(Key::Right);
  const double frame_clock = m.s.frame_clock;
  step(10);
  EXPECT_EQ(m.s.frame_clock, frame_clock + 10) << "a run's clock advances undisturbed";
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
  m.s.sun_flight_request = 1;
  step();
  EXPECT_EQ(m.s.sun_flight_request, 0);
  EXPECT_NE((Point{sun.x, sun.y}), at) << "the sun flies its path";
}

// With even odds, 400 draws miss one given square with a chance of (23/24)^400, about 4 in 100
// million, so all 24 can be expected to turn up.
TEST_F(Round, NothingBetDrawsTheStopSquareFromAllTwentyFour) {
  std::set<double> seen;
  for (int i = 0; i < 400; ++i) {
    m.s.phase = 0;
    tap(Key::Right);
    seen.insert(m.s.stop_square);
  }
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_TRUE(seen.count(9) && seen.count(21));
}

// Attract, Right arrow and click, from one and the same state.
TEST_F(Round, TheThreeStartsDiffer) {
  enum class How { attract, right, click };
  struct Case {
    How how;
    double payout_running;
    bool starts, resets_counters, opens_decision;
  };
  // A running payout blocks the Right arrow and the click but not attract. A click resets the
  // prompt counters even where it starts nothing, and only the two manual starts open a new
  // decision.
  const Case cases[] = {
      {How::attract, 0, true, false, false}, {How::right, 0, true, false, true},
      {How::click, 0, true, true, true},     {How::attract, 1, true, false, false},
      {How::right, 1, false, false, false},  {How::click, 1, false, true, false},
  };
  for (const Case& c : cases) {
    Machine fresh;
    build_board(fresh);
    Machine& f = fresh;
    Store& s = f.s;
    s.seats[0].credits = s.seats[1].credits = s.seats[2].credits = 0;
    s.empty_table_frames = c.how == How::attract ? 200 : 0;
    s.payout_running = c.payout_running;
    // The fields that a start may clear begin nonzero, so a cleared one can be told from one left
    // alone.
    s.seats[1].credit_prompt_clicks = 4;
    s.fee_prompt_clicks = 3;
    s.reserve_prompt_clicks = 2;
    s.centre_picture_shown = 0;
    s.result_display_done = 1;
    s.light_stage = 15;
    s.outcome_fixed = 1;
    s.round_settled = 1;
    s.reserve = 2500;
    s.reserve_cap = 1000;
    s.light_position = 5;
    InputState input;
    if (c.how == How::right) input.keys.set(static_cast<std::size_t>(Key::Right));
    if (c.how == How::click) {
      const Object* cl = f.engine.find("cl");
      input.mouse_x = cl->x;
      input.mouse_y = cl->y;
      input.buttons[0] = true;
    }
    s.round_timer = 77;
    run_frame(f, input);
    const char* what = c.how == How::attract ? "attract" : c.how == How::right ? "right" : "click";
    EXPECT_EQ(s.phase != 0, c.starts) << what << " nganlen " << c.payout_running;
    EXPECT_EQ(s.seats[1].credit_prompt_clicks == 0 && s.fee_prompt_clicks == 0 &&
                  s.reserve_prompt_clicks == 0,
              c.resets_counters)
        << what;
    EXPECT_EQ(s.reserve, 500) << "the reserve transfer runs in every frame";
    if (!c.starts) continue;
    EXPECT_EQ(s.light_step_frames, 6) << what;
    EXPECT_EQ(s.run_start_position, 5) << what;
    EXPECT_TRUE(s.stop_square >= 0 && s.stop_square <= 23) << what;
    // For attract, the expected false needs just one of these fields to have survived, which is
    // why the run stage gets a check of its own below.
    EXPECT_EQ(s.outcome_fixed == 0 && s.round_settled == 0 && s.light_stage == 0 &&
                  s.result_display_done == 0,
              c.opens_decision)
        << what;
    if (!c.opens_decision) {
      EXPECT_EQ(s.light_stage, 15) << "attract keeps the run stage";
    }
  }
}

// Seat 1 gets its 15 won points into its credits and pays its stake of 3 again, a net gain of 12;
// seats 2 and 3 just pay 1 and 2. The chime mark is set by hand so that its return to 0 can be
// seen.
TEST_F(Round, RebetChargesTheSameBetsAgainAndStartsFromTheStopSquare) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  ASSERT_EQ(m.s.settled_rounds, 1);
  ASSERT_EQ(m.s.seats[0].won_points, 15);
  const double stop = m.s.light_position;
  const double c1 = m.s.seats[0].credits, c2 = m.s.seats[1].credits, c3 = m.s.seats[2].credits;
  m.s.win_chime_done = 1;
  tap(Key::Right);
  EXPECT_EQ(m.s.phase, 1);
  EXPECT_EQ(m.s.run_start_position, stop);
  EXPECT_EQ(m.s.seats[0].credits, c1 + 15 - 3);
  EXPECT_EQ(m.s.seats[1].credits, c2 - 1);
  EXPECT_EQ(m.s.seats[2].credits, c3 - 2);
  EXPECT_EQ(m.s.seats[0].won_points, 0);
  EXPECT_EQ(m.s.light_stopped, 0);
  EXPECT_EQ(m.s.winnings_credited, 0);
  EXPECT_EQ(m.s.win_chime_done, 0);
  EXPECT_EQ(bets_on_table(), 6) << "the bets stay on the board for the new run";
}

// Only credits count: seat 2 has 0 against a stake of 1, and its 5 won points do not help until a
// collect turns them into credits. Neither start pays anyone meanwhile, so seat 1 keeps its 15
// points. After the collect the stakes are gone, and Right starts a run with nothing bet.
TEST_F(Round, ASeatShortOfItsBetBlocksTheRebetForAll) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  m.s.seats[1].credits = 0;  // seat 2 bet 1; its won points would not count
  m.s.seats[1].won_points = 5;
  tap(Key::Right);
  click("cl");
  EXPECT_EQ(m.s.phase, 3);
  EXPECT_EQ(m.s.seats[0].won_points, 15);
  tap(Key::Up);
  EXPECT_EQ(m.s.phase, 0);
  EXPECT_EQ(m.s.seats[1].credits, 5);
  tap(Key::Right);
  EXPECT_EQ(m.s.phase, 1);
}

TEST_F(Round, AClickWhileABonusHoldsTheBoardOnlyBreaksTheSequencesAndThePause) {
  m.s.payout_running = 1;
  m.s.seats[0].credit_prompt_clicks = 5;
  m.s.reserve_prompt_clicks = 7;
  m.s.paused = 1;
  click("cl");
  EXPECT_EQ(m.s.seats[0].credit_prompt_clicks, 0);
  EXPECT_EQ(m.s.reserve_prompt_clicks, 0);
  EXPECT_EQ(m.s.paused, 0);
  EXPECT_EQ(m.s.phase, 0);
}

TEST_F(Round, TheRightArrowDoesNotEndThePause) {
  m.s.paused = 1;
  tap(Key::Right);
  ASSERT_EQ(m.s.phase, 1);
  const double frame_clock = m.s.frame_clock, at = m.s.light_position;
  step(30);
  EXPECT_EQ(m.s.frame_clock, frame_clock);
  EXPECT_EQ(m.s.light_position, at);
  click("cl");
  EXPECT_GT(m.s.frame_clock, frame_clock);
  EXPECT_EQ(m.s.paused, 0);
}

TEST_F(Round, CollectMovesTheWonPointsAndClearsTheBoardWithoutRefund) {
  example_bets();
  tap(Key::Right);
  run_to_stop();
  step();
  const double credits = m.s.seats[0].credits;
  click("object53");
  EXPECT_EQ(m.s.phase, 0);
  EXPECT_EQ(m.s.seats[0].credits, credits + 15);
  EXPECT_EQ(m.s.seats[0].won_points, 0);
  EXPECT_EQ(bets_on_table(), 0);
  EXPECT_EQ(m.s.light_stopped, 0);
  EXPECT_EQ(m.s.winnings_credited, 0);
  EXPECT_EQ(m.s.save_wanted, 1);
}

// No board is built and no frame runs, so the results are the command's own. The touch mark is the
// flashing lamp at min_uncovered_square, here 6. While it is set and a payout holds the board, the
// round timer decides: at 499 nothing happens, at 500 the hold is released and the round collected
// in the same call.
TEST(Collect, CommandSteps) {
  struct Case {
    const char* what;
    double phase, payout_running, mark, round_timer;
    double won_after, phase_after, payout_running_after;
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
    s.phase = c.phase;
    s.light_stopped = c.phase == 3 ? 1 : 0;
    s.payout_running = c.payout_running;
    s.min_uncovered_square = 6;
    s.lamp_flashing[6] = c.mark;
    s.round_timer = c.round_timer;
    s.seats[0].won_points = 7;
    s.seats[0].stakes[3] = 4;
    s.outcome_kind_draw_latched = s.group_draw_latched = s.side_draw_latched =
        s.covered_draw_latched = 1;
    s.covered_draw = 2;
    collect_command(m);
    EXPECT_EQ(s.seats[0].won_points, c.won_after) << c.what;
    EXPECT_EQ(s.seats[0].credits, 2000 + 7 - c.won_after) << c.what;
    EXPECT_EQ(s.phase, c.phase_after) << c.what;
    EXPECT_EQ(s.payout_running, c.payout_running_after) << c.what;
    const bool cleared = c.phase_after == 0 && c.phase == 3;
    EXPECT_EQ(s.seats[0].stakes[3], cleared ? 0 : 4) << c.what;
    // Four latches at 1 and a covered draw of 2 add up to 6 when untouched; a cleared board has
    // them all at 0.
    EXPECT_EQ(s.outcome_kind_draw_latched + s.group_draw_latched + s.side_draw_latched +
                  s.covered_draw_latched + s.covered_draw,
              cleared ? 0 : 6)
        << c.what;
  }
}

// Each frame adds one to the timer: from 498 the first reaches 499 and stays silent, the second
// reaches 500 and plays. At 501 the sound does not start again.
TEST_F(Round, TouchMarkSoundsOnceWhenTheRoundTimerReaches500) {
  // A finished result display would clear the lamp marks and the timer in every frame, and the
  // mark set below would be lost.
  m.s.result_display_done = 0;
  m.s.phase = 3;
  m.s.lamp_flashing[static_cast<std::size_t>(m.s.min_uncovered_square)] = 1;
  m.s.round_timer = 498;
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::show_end));
  step();
  EXPECT_EQ(m.s.round_timer, 500);
  EXPECT_TRUE(m.engine.is_playing(snd::show_end));
  m.engine.stop(snd::show_end);
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::show_end));
  m.s.lamp_flashing[static_cast<std::size_t>(m.s.min_uncovered_square)] = 0;
  m.s.round_timer = 499;
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::show_end)) << "no mark, no sound";
}

TEST_F(Round, AFinishedShowReleasesTheBoardEveryFrame) {
  m.s.result_display_done = 1;
  m.s.lamp_steady[3] = m.s.lamp_flashing[7] = 1;
  m.s.payout_running = m.s.single_lamp_off = 1;
  m.s.round_settled = 0;
  // Two frames, because a single reset would let the timer count on in the second.
  step(2);
  EXPECT_EQ(m.s.lamp_steady[3] + m.s.lamp_flashing[7] + m.s.lamp_steady_copy[3] +
                m.s.lamp_flashing_copy[7],
            0);
  EXPECT_EQ(m.s.payout_running, 0);
  EXPECT_EQ(m.s.single_lamp_off, 0);
  EXPECT_EQ(m.s.round_timer, 0);
  EXPECT_EQ(m.s.round_settled, 1);
}

TEST_F(Round, CollectButtonBlinksWhileThereIsSomethingToCollect) {
  std::set<int> idle, waiting;
  for (int i = 0; i < 40; ++i) {
    step();
    idle.insert(m.engine.find("object53")->frame);
  }
  m.s.seats[1].won_points = 4;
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
  m.s.seats[0].credits = m.s.seats[1].credits = m.s.seats[2].credits = 0;
  m.s.seats[0].won_points = 0;  // as if seat 1 had lost too
  m.s.round_timer = 200;
  step();
  EXPECT_EQ(m.s.phase, 3) << "not before the round timer passes 300";
  // One frame takes the timer from 300 to 301 and so past the limit; the earlier step only went
  // from 200 to 201.
  m.s.round_timer = 300;
  step();
  EXPECT_EQ(m.s.phase, 0);
  EXPECT_EQ(bets_on_table(), 0);
  EXPECT_EQ(m.s.paused, 1);
  EXPECT_EQ(m.s.frame_clock, 0);
}

TEST_F(Round, EmptySeatsAfterARunPauseTheMachineUntilTheStartButtonIsClicked) {
  tap(Key::Right);
  run_to_stop();
  tap(Key::Up);
  ASSERT_EQ(m.s.centre_picture_shown, 1);
  m.s.seats[0].credits = m.s.seats[1].credits = m.s.seats[2].credits = 0;
  step(3);
  EXPECT_EQ(m.s.paused, 1);
  // An empty table that is not paused counts its frames towards the attract run, which another
  // test brings on with a count of 200. Staying at 0 or 1 for 150 frames shows that the count is
  // held, not merely short of the limit.
  for (int i = 0; i < 150; ++i) {
    step();
    EXPECT_EQ(m.s.frame_clock, 0);
    EXPECT_EQ(m.s.round_timer, 0);
    EXPECT_EQ(m.s.bet_pacing, 0);
    EXPECT_LE(m.s.empty_table_frames, 1);
    EXPECT_EQ(m.s.all_lamps_flashing, 0) << "no flicker after a run";
    EXPECT_EQ(m.s.phase, 0) << "no attract run after a run";
  }
  m.s.seats[0].credits = 100;
  step(5);
  EXPECT_EQ(m.s.paused, 1) << "credits alone do not end the pause";
  click("cl");
  EXPECT_EQ(m.s.paused, 0);
  step();
  EXPECT_GT(m.s.round_timer, 0);
}

TEST_F(Round, AStopWithNothingBetStandsUntilCollected) {
  tap(Key::Right);
  run_to_stop();
  step(5);
  EXPECT_EQ(m.s.light_stopped, 1);
  EXPECT_EQ(m.s.settled_rounds, 0);
  EXPECT_EQ(m.s.outcome_fixed, 0);
  tap(Key::Up);
  EXPECT_EQ(m.s.phase, 0);
}

// The controller runs after the lamps: the stop is settled in its own frame, so a collect key held
// through the run finds the round settled in the next.
TEST_F(Round, AKeyHeldThroughTheStopNeverClearsAnUnsettledRound) {
  example_bets();
  const double reserve = m.s.reserve;
  tap(Key::Right);
  // A collect during the run leaves the phase and the stakes alone, so the held key cannot clear
  // the board before the stop.
  key(Key::Up, true);
  for (int i = 0; i < 400 && m.s.settled_rounds == 0; ++i) {
    step();
    if (m.s.phase == 3) {
      EXPECT_EQ(m.s.settled_rounds, 1) << "settled in the frame of the stop";
    }
  }
  step();
  key(Key::Up, false);
  EXPECT_EQ(m.s.phase, 0);
  // The reserve takes in the 6 staked, pays out 15 and gives up the fee of 1, a net change of -10.
  // Seat 1 gains the full 15 because bet() did not charge its 3.
  EXPECT_EQ(m.s.reserve, reserve + 6 - 15 - 1);
  EXPECT_EQ(m.s.seats[0].credits, 2000 + 15);
  EXPECT_EQ(bets_on_table(), 0);
}

// An operator prompt during the run (the reserve, the fee, a seat's credits) must not move the stop
// square: the light would miss its slow-down and circle for ever.
TEST_F(Round, OperatorChangesDuringARunDoNotMoveTheStopSquare) {
  example_bets();
  tap(Key::Right);
  step(40);
  ASSERT_EQ(m.s.stop_square, 0);
  // Drops the reserve to 0 under a win of 15 and a fee of 1000. The outcome chosen at the start
  // must stand all the same, and the reserve ends at 6 - 15 - 1000 = -1009.
  m.s.reserve = 0;
  m.s.fee = 1000;
  m.s.seats[1].credits = -9000;
  int frames = 0;
  while (m.s.phase != 3 && frames < 400) {
    step();
    ++frames;
    ASSERT_EQ(m.s.stop_square, 0);
  }
  EXPECT_LE(frames, 200 - 40);
  EXPECT_EQ(m.s.light_position, 1);
  EXPECT_EQ(m.s.seats[0].won_points, 15) << "the square the light stopped on is paid";
  EXPECT_EQ(m.s.reserve, 0 + 6 - 15 - 1000);
}

TEST_F(Round, HoldingTheRightArrowPlaysRunAfterRunEachSettled) {
  bet(1, 4, 1);  // one bet square: every round is settled at the stop, whatever the selector
  key(Key::Right, true);
  int starts = 0;
  double previous = m.s.phase;
  for (int i = 0; i < 1200; ++i) {
    const double settled = m.s.settled_rounds;
    // Read before the frame, because the start itself sets the flag back to 0. The first run has
    // no round before it and is not checked.
    const double was_settled = m.s.winnings_credited;
    step();
    if (previous != 1 && m.s.phase == 1) {
      ++starts;
      if (starts > 1) {
        EXPECT_EQ(was_settled, 1) << "run " << starts;
      }
      EXPECT_EQ(m.s.settled_rounds, settled);
    }
    previous = m.s.phase;
  }
  EXPECT_GE(starts, 4);
  // The last run may still be on when the frames are used up, so one start may lack its
  // settlement.
  EXPECT_GE(m.s.settled_rounds, starts - 1);
}

}  // namespace
}  // namespace fr
