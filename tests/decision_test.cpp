// The outcome decision: where the light is sent, and how a stopped round is settled against the
// reserve, for each stage and case, on tables rebuilt from real bets.

#include "outcome/decision.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "outcome/controller.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr {
namespace {

struct Bet {
  int seat;  // 1 to 3
  int square;
  double amount;
};

// Latched draws: every latch is set, so the tables keep exactly these values.
struct Draws {
  double unbet_draw = 1, double_stakes_draw = 0, square_draw = 0, outcome_kind_draw = 0,
         group_draw = 0, side_draw = 0, covered_draw = 1;
};

struct Books {
  double reserve, fees, won1, won2, won3, settled;
};

class Decision : public testing::Test {
 protected:
  Decision() { use_board_kinds(m); }
  Machine m;
  Store& s = m.s;

  void bet(std::initializer_list<Bet> bets) {
    for (const Bet& b : bets) {
      auto& named = b.seat == 1   ? s.seats[0].stakes
                    : b.seat == 2 ? s.seats[1].stakes
                                  : s.seats[2].stakes;
      named[static_cast<std::size_t>(b.square)] += b.amount;
    }
  }
  void draws(const Draws& d) {
    s.unbet_draw = d.unbet_draw;
    s.double_stakes_draw = d.double_stakes_draw;
    m.locals.square_draw = d.square_draw;
    s.outcome_kind_draw = d.outcome_kind_draw;
    m.locals.group_draw = d.group_draw;
    s.side_draw = d.side_draw;
    s.covered_draw = d.covered_draw;
    s.double_stakes_draw_latched = s.square_draw_latched = s.outcome_kind_draw_latched =
        s.group_draw_latched = s.side_draw_latched = s.covered_draw_latched = s.unbet_draw_latched =
            1;
  }
  // The light running towards the stop square, the round open.
  void running() {
    s.phase = 1;
    s.light_stopped = 0;
    s.winnings_credited = 0;
    s.outcome_fixed = 0;
    s.round_settled = 0;
  }
  // The light has just stopped, the round not yet settled.
  void stopped() {
    running();
    s.phase = 3;
    s.light_stopped = 1;
  }
  // One run of the controller's handler.
  void frame() {
    update_exposure(m);
    decide_outcome(m);
  }
  Books books() const {
    return {s.reserve,
            s.fee_revenue,
            s.seats[0].won_points,
            s.seats[1].won_points,
            s.seats[2].won_points,
            s.settled_rounds};
  }

  // The worked example: reserve 500, fee 2; seat 1 stakes 3 on square 0 (x5), seat 2 stakes 1 on
  // square 1 (x20), seat 3 stakes 2 on square 2 (x2); group_draw 0, side_draw 0, unbet_draw 4.
  void example(double outcome_kind_draw) {
    s.reserve = 500;
    s.fee = 2;
    bet({{1, 0, 3}, {2, 1, 1}, {3, 2, 2}});
    Draws d;
    d.unbet_draw = 4;
    d.outcome_kind_draw = outcome_kind_draw;
    draws(d);
  }
};

TEST_F(Decision, WorkedExampleTables) {
  example(11);
  frame();
  EXPECT_EQ(s.table_stake, 6);
  EXPECT_EQ(s.square_payouts[0], 15);
  EXPECT_EQ(s.square_payouts[1], 20);
  EXPECT_EQ(s.square_payouts[2], 4);
  EXPECT_EQ(s.max_covered, 4);
  EXPECT_EQ(s.max_covered_square, 2);
  EXPECT_EQ(s.covered_paying_count, 1);
  EXPECT_EQ(s.covered_draw, 1);
  EXPECT_EQ(s.min_uncovered, 15);
  EXPECT_EQ(s.min_uncovered_square, 0);
  EXPECT_EQ(s.min_uncovered_square_last, 0);
  EXPECT_EQ(s.unbet_count, 19);
  EXPECT_EQ(s.unbet_squares[4], 6);
}

TEST_F(Decision, WorkedExampleSettlements) {
  struct Case {
    double outcome_kind_draw, stop_square, reserve, won1, won2, won3;
  };
  const Case cases[] = {
      {11, 0, 489, 15, 0, 0},  // the smallest uncovered payout wins
      {4, 2, 500, 0, 0, 4},    // the covered winner
      {2, 5, 498, 3, 1, 2},    // refund
      {0, 17, 489, 15, 0, 0},  // stops on 17, pays square 0
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(c.outcome_kind_draw);
    running();
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.outcome_kind_draw;
    EXPECT_EQ(s.reserve, 500) << "no settlement while the light runs, rand4 "
                              << c.outcome_kind_draw;
    EXPECT_EQ(s.outcome_fixed, 0) << c.outcome_kind_draw;
    s.phase = 3;
    s.light_stopped = 1;
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.outcome_kind_draw;
    EXPECT_EQ(s.reserve, c.reserve) << c.outcome_kind_draw;
    EXPECT_EQ(s.fee_revenue, 2) << c.outcome_kind_draw;
    EXPECT_EQ(s.seats[0].won_points, c.won1) << c.outcome_kind_draw;
    EXPECT_EQ(s.seats[1].won_points, c.won2) << c.outcome_kind_draw;
    EXPECT_EQ(s.seats[2].won_points, c.won3) << c.outcome_kind_draw;
    EXPECT_EQ(s.settled_rounds, 1) << c.outcome_kind_draw;
    EXPECT_EQ(s.winnings_credited, 1);
    EXPECT_EQ(s.round_settled, 1);
    EXPECT_EQ(s.outcome_fixed, 1);
    // Settled once: later frames change nothing.
    const Books before = books();
    frame();
    EXPECT_EQ(books().reserve, before.reserve);
    EXPECT_EQ(books().settled, before.settled);
  }
}

// Every value of the selector, on the worked example's table (nobody bet on 3, 7, 14 or 15).
TEST_F(Decision, EverySelectorValueOfTheAffordableCase) {
  const double expected_d2[21] = {17, 0, 5, 21, 2, 3, 14, 7, 21, 21, 21,
                                  0,  2, 2, 5,  0, 2, 14, 7, 0,  2};
  for (int r = 0; r <= 20; ++r) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(r);
    running();
    frame();
    EXPECT_EQ(s.stop_square, expected_d2[r]) << "rand4 " << r;
    const bool bonus = r == 3 || r == 8 || r == 9 || r == 10;
    EXPECT_EQ(s.outcome_fixed, bonus ? 1 : 0) << "the bonus rows close the decision, rand4 " << r;
    EXPECT_EQ(s.round_settled, 0);
    EXPECT_EQ(s.save_wanted, 1);
  }
}

TEST_F(Decision, BonusRowsWaitWhileTheRoundIsSettled) {
  example(8);
  running();
  s.round_settled = 1;
  s.stop_square = 4;
  frame();
  EXPECT_EQ(s.outcome_fixed, 0);
  EXPECT_EQ(s.stop_square, 4);
}

TEST_F(Decision, BonusPathSendsTheLightToABonusSquareAndCreatesItsFigureOnce) {
  struct Case {
    double outcome_kind_draw, side_draw;
    std::string_view figure;
    double stop_square;
  };
  const Case cases[] = {{8, 0, "lavomin2", 21}, {9, 1, "tekomi2", 9}, {10, 0, "rubaxo2", 21}};
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    const int before = m.engine.count(c.figure);
    example(c.outcome_kind_draw);
    s.side_draw = c.side_draw;
    running();
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.figure;
    EXPECT_EQ(m.engine.count(c.figure), before) << "no figure before the stop";
    s.phase = 3;
    s.light_stopped = 1;
    s.result_display_done = 0;
    frame();
    frame();
    EXPECT_EQ(m.engine.count(c.figure), before + 1) << c.figure;
    EXPECT_EQ(s.bonus_figure_made, 1);
    const Object* f = m.engine.find(c.figure);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->x, 528);
    EXPECT_EQ(f->y, 304);
  }
}

TEST_F(Decision, AFigureLeftMarkedByAnEarlierShowIsNotCreatedAgain) {
  const int before = m.engine.count("lavomin2");
  example(8);
  stopped();
  s.bonus_figure_made = 1;
  frame();
  EXPECT_EQ(m.engine.count("lavomin2"), before);
  EXPECT_EQ(s.outcome_fixed, 1);
}

TEST_F(Decision, AllLampsOutcomeSettlesAtRoundTimer300) {
  example(5);
  stopped();
  s.round_timer = 299;
  frame();
  EXPECT_EQ(s.stop_square, 3);
  EXPECT_EQ(s.payout_running, 1);
  EXPECT_EQ(s.single_lamp_off, 1);
  EXPECT_EQ(s.all_lamps_flashing, 1);
  EXPECT_EQ(s.settled_rounds, 0);
  EXPECT_EQ(s.outcome_fixed, 0);
  s.round_timer = 300;
  frame();
  EXPECT_EQ(s.settled_rounds, 1);
  EXPECT_EQ(s.reserve, 500 + 6 - 15 - 2);
  EXPECT_EQ(s.seats[0].won_points, 15);
  EXPECT_EQ(s.payout_running, 0);
  EXPECT_EQ(s.single_lamp_off, 0);
  EXPECT_EQ(s.all_lamps_flashing, 0);
  EXPECT_EQ(s.outcome_fixed, 1);
}

TEST_F(Decision, FlightOutcomesHoldTheBoardWithoutMovingMoney) {
  struct Case {
    double outcome_kind_draw;
    int square;
  };
  for (const Case c : {Case{6, 14}, Case{17, 14}, Case{7, 7}, Case{18, 7}}) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(c.outcome_kind_draw);
    stopped();
    frame();
    EXPECT_EQ(s.stop_square, c.square);
    EXPECT_EQ(s.payout_running, 1);
    EXPECT_EQ(s.single_lamp_off, 1);
    EXPECT_EQ(s.lamp_flashing[static_cast<std::size_t>(c.square)], 1);
    EXPECT_EQ(s.sun_flight_request, c.square == 14 ? 1 : 0);
    EXPECT_EQ(s.sweep_request, c.square == 7 ? 1 : 0);
    EXPECT_EQ(s.grape_ride_request, c.square == 7 ? 1 : 0);
    EXPECT_EQ(s.winnings_credited, 1);
    EXPECT_EQ(s.round_settled, 1);
    EXPECT_EQ(s.outcome_fixed, 1);
    EXPECT_EQ(s.reserve, 500);
    EXPECT_EQ(s.fee_revenue, 0);
    EXPECT_EQ(s.settled_rounds, 0);
    EXPECT_EQ(s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points, 0);
  }
}

TEST_F(Decision, FlightRowsWithBetsOnTheFlightSquareSettleAtOnce) {
  // Square 14 (x2) and square 7 (x2) carry bets: the spin rows pay the covered winner and the
  // sweep rows stop on 17 and pay the smallest uncovered payout.
  struct Case {
    double outcome_kind_draw, stop_square, reserve, won1;
  };
  const Case cases[] = {{6, 2, 500 + 8 - 4 - 2, 0}, {7, 17, 500 + 8 - 15 - 2, 15}};
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(c.outcome_kind_draw);
    bet({{2, 14, 1}, {2, 7, 1}});
    s.covered_draw = 1;
    stopped();
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.outcome_kind_draw;
    EXPECT_EQ(s.reserve, c.reserve) << c.outcome_kind_draw;
    EXPECT_EQ(s.seats[0].won_points, c.won1) << c.outcome_kind_draw;
    EXPECT_EQ(s.payout_running, 0);
  }
}

TEST_F(Decision, TwoBetSquaresWithAnEvenSelectorStopOnAnUnbetSquare) {
  bet({{1, 0, 2}, {2, 1, 1}});
  Draws d;
  d.unbet_draw = 3;
  d.outcome_kind_draw = 6;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.unbet_count, 20);
  EXPECT_EQ(s.stop_square, 4);  // unbet_squares[3]: squares 2, 3, 4 are the first unbet ones
  EXPECT_EQ(s.reserve, 600000 + 3 - 1);
  EXPECT_EQ(s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points, 0);
  EXPECT_EQ(s.double_stakes_draw_latched, 0);
  EXPECT_EQ(s.unbet_draw_latched, 0);
  EXPECT_EQ(s.outcome_kind_draw_latched, 0);
}

TEST_F(Decision, TwoBetSquaresWithAnOddSelectorGoOnToTheGeneralBranch) {
  bet({{1, 0, 2}, {2, 1, 1}});
  Draws d;
  d.outcome_kind_draw = 11;
  d.side_draw = 1;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.stop_square,
            0);  // min_uncovered_square_last: square 0 (10) is the smallest uncovered payout
  EXPECT_EQ(s.seats[0].won_points, 10);
  EXPECT_EQ(s.reserve, 600000 + 3 - 10 - 1);
  EXPECT_EQ(s.evaluation_past_one_square, 0);
  EXPECT_EQ(s.evaluation_past_two_squares, 0);
}

TEST_F(Decision, OneBetSquare) {
  struct Case {
    const char* what;
    double reserve, square_draw, stop_square, won1, reserve_after;
  };
  // Seat 1 stakes 1 on square 4 (x10); the fee is 1.
  const Case cases[] = {
      {"affordable, rand3 0: the square wins", 600000, 0, 4, 10, 600000 + 1 - 10 - 1},
      {"affordable, rand3 other: an unbet square", 600000, 5, 2, 0, 600000 + 1 - 1},
      // min_uncovered 10 at or above the margin 9, and 10 - 1 < 9 fails too: nothing covered in the
      // chosen group, so the light stops on an unbet square (case E).
      {"not affordable: the general branch", 10, 0, 2, 0, 10 + 1 - 1},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    s.reserve = c.reserve;
    bet({{1, 4, 1}});
    Draws d;
    d.unbet_draw = 3;  // unbet_squares[3] = 2
    d.square_draw = c.square_draw;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.what;
    EXPECT_EQ(s.seats[0].won_points, c.won1) << c.what;
    EXPECT_EQ(s.reserve, c.reserve_after) << c.what;
  }
}

TEST_F(Decision, GeneralBranchCases) {
  struct Case {
    const char* what;
    std::initializer_list<Bet> bets;
    double reserve, fee, group_draw, stop_square, reserve_after, won1, won2, won3;
  };
  const Case cases[] = {
      // The worked example with a small reserve: not affordable, the covered winner (B).
      {"B", {{1, 0, 3}, {2, 1, 1}, {3, 2, 2}}, 10, 2, 0, 2, 10 + 6 - 4 - 2, 0, 0, 4},
      // Everything covered and the stakes equal to the largest covered payout (C): an unbet
      // square, nobody wins, the reserve gains max_covered − fee.
      {"C", {{1, 2, 2}, {2, 5, 1}, {3, 7, 1}}, 600000, 1, 0, 4, 600000 + 4 - 1, 0, 0, 0},
      // Everything covered, the chosen group has nothing covered (D): max_covered_square, the first
      // square
      // with a covered payout of 0, and nobody wins.
      {"D", {{1, 2, 2}, {2, 5, 1}, {3, 7, 1}}, 600000, 1, 1, 0, 600000 + 4 - 1, 0, 0, 0},
      // Not affordable and nothing covered in the chosen group (E): an unbet square.
      {"E", {{1, 0, 3}, {2, 1, 1}, {3, 2, 2}}, 10, 2, 1, 6, 10 + 6 - 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    s.reserve = c.reserve;
    s.fee = c.fee;
    bet(c.bets);
    Draws d;
    d.unbet_draw = 4;
    d.group_draw = c.group_draw;
    d.outcome_kind_draw = 11;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.what;
    EXPECT_EQ(s.reserve, c.reserve_after) << c.what;
    EXPECT_EQ(s.seats[0].won_points, c.won1) << c.what;
    EXPECT_EQ(s.seats[1].won_points, c.won2) << c.what;
    EXPECT_EQ(s.seats[2].won_points, c.won3) << c.what;
    EXPECT_EQ(s.save_wanted, 1) << c.what;
  }
}

// A latched slot above the count of unbet squares may name a square that has since received bets.
// Its bettors are paid, and the reserve pays for it: the books still balance.
TEST_F(Decision, StaleUnbetSlotPaysAndChargesTheReserve) {
  struct Case {
    const char* what;
    std::initializer_list<Bet> bets;
    double reserve, outcome_kind_draw, square_draw;
    int stale_slot, stale_square;
    double won_on_stale;
  };
  const Case cases[] = {
      // Two bet squares (0: 2 x5, 1: 1 x20), even selector; slot 22 still names square 1.
      {"two squares", {{1, 0, 2}, {2, 1, 1}}, 600000, 4, 0, 22, 1, 20},
      // One bet square (4: 2 x10), affordable, square_draw other; slot 22 still names square 4.
      {"one square", {{2, 4, 2}}, 600000, 0, 7, 22, 4, 20},
      // Not affordable, nothing covered in the chosen group (E); slot 20 still names square 0.
      {"case E", {{2, 0, 3}, {2, 1, 1}, {3, 2, 2}}, 10, 11, 0, 20, 0, 15},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    s.reserve = c.reserve;
    s.fee = 2;
    bet(c.bets);
    Draws d;
    d.unbet_draw = c.stale_slot;
    d.square_draw = c.square_draw;
    d.outcome_kind_draw = c.outcome_kind_draw;
    d.group_draw = 1;
    draws(d);
    s.unbet_squares[static_cast<std::size_t>(c.stale_slot)] = c.stale_square;
    stopped();
    frame();
    ASSERT_LT(s.unbet_count, c.stale_slot) << c.what;
    EXPECT_EQ(s.stop_square, c.stale_square) << c.what;
    EXPECT_EQ(s.seats[1].won_points, c.won_on_stale) << c.what;
    const double stakes = s.table_stake;
    EXPECT_EQ(s.reserve - c.reserve, stakes - c.won_on_stale - 2) << c.what;
    EXPECT_EQ(s.reserve - c.reserve + s.fee_revenue + s.seats[0].won_points +
                  s.seats[1].won_points + s.seats[2].won_points,
              stakes)
        << c.what << ": the stakes are all the money that moves";
  }
}

TEST_F(Decision, CaseCPaysNothingOnAStaleSlot) {
  bet({{1, 2, 2}, {2, 5, 1}, {3, 7, 1}});
  Draws d;
  d.unbet_draw = 22;
  draws(d);
  s.unbet_squares[22] = 5;
  stopped();
  frame();
  EXPECT_EQ(s.stop_square, 5);
  EXPECT_EQ(s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points, 0);
  EXPECT_EQ(s.reserve, 600000 + 4 - 1);
}

TEST_F(Decision, SelectorFiveWithBetsOnBothTopSquaresGoesToTheSmallestUncovered) {
  // Square 3 (x100) and square 15 (x50) both carry bets: the smallest uncovered payout is 15's.
  bet({{1, 3, 1}, {2, 15, 1}, {3, 2, 1}});
  Draws d;
  d.outcome_kind_draw = 5;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.stop_square, 15);
  EXPECT_EQ(s.seats[1].won_points, 50);
  EXPECT_EQ(s.reserve, 600000 + 3 - 50 - 1);
  EXPECT_EQ(s.all_lamps_flashing, 0);
}

TEST_F(Decision, BothEndsOfTheSmallestUncoveredPayout) {
  // Squares 0 (2 x5) and 4 (1 x10) both pay 10; square 2 (1 x2) is covered.
  for (double r6 : {0.0, 1.0}) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    bet({{1, 0, 2}, {2, 4, 1}, {3, 2, 1}});
    Draws d;
    d.outcome_kind_draw = 15;
    d.side_draw = r6;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.stop_square, r6 == 0 ? 0 : 4);
    EXPECT_EQ(s.seats[0].won_points, r6 == 0 ? 10 : 0) << "the stop square's bettors are paid";
    EXPECT_EQ(s.seats[1].won_points, r6 == 0 ? 0 : 10);
    EXPECT_EQ(s.reserve, 600000 + 4 - 10 - 1);
  }
}

TEST_F(Decision, NoCoveredSquareWithBetsSendsTheCoveredWinnerToSquareZero) {
  // All three bet squares are uncovered: covered_paying_count 0 forces covered_draw to 0, and
  // covered_paying_squares[0] is square 0.
  bet({{1, 0, 1}, {2, 4, 1}, {3, 1, 1}});
  Draws d;
  d.outcome_kind_draw = 4;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.covered_draw, 0);
  EXPECT_EQ(s.stop_square, 0);
  EXPECT_EQ(s.seats[0].won_points, 5);
  EXPECT_EQ(s.reserve, 600000 + 3 - 5 - 1);
}

TEST_F(Decision, DoubleStakes) {
  struct Case {
    const char* what;
    double credits1, outcome_kind_draw, double_stakes_draw, stop_square;
    bool win_sound;
  };
  // Square 0 (3 x5 = 15) is the only uncovered one and 2 x 8 > 15.
  const Case cases[] = {
      {"on a bonus square, selector 0", 2000, 0, 1, 21, true},
      {"on a bonus square, rand2 2", 2000, 0, 2, 9, true},
      {"negative credit total", -5000, 11, 2, 3, false},
      {"negative credit total, rand2 3", -5000, 4, 3, 15, false},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    m.engine.stop(snd::win_chime);
    s.seats[0].credits = c.credits1;
    bet({{1, 0, 3}, {2, 5, 4}, {3, 7, 1}});
    Draws d;
    d.outcome_kind_draw = c.outcome_kind_draw;
    d.double_stakes_draw = c.double_stakes_draw;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.stop_square, c.stop_square) << c.what;
    EXPECT_EQ(s.seats[0].won_points, 6) << c.what;
    EXPECT_EQ(s.seats[1].won_points, 8) << c.what;
    EXPECT_EQ(s.seats[2].won_points, 2) << c.what;
    EXPECT_EQ(s.reserve, 600000 - 8 - 1) << c.what;
    EXPECT_EQ(s.double_stakes_draw_latched, 0) << c.what;
    EXPECT_EQ(s.unbet_draw_latched, 0) << c.what;
    EXPECT_EQ(m.engine.is_playing(snd::win_chime), c.win_sound) << c.what;
  }
}

TEST_F(Decision, NothingBetMeansNoEvaluation) {
  stopped();
  s.stop_square = 7;
  frame();
  EXPECT_EQ(s.stop_square, 7);
  EXPECT_EQ(s.settled_rounds, 0);
  EXPECT_EQ(s.outcome_fixed, 0);
  EXPECT_EQ(s.light_stopped, 1);
}

TEST_F(Decision, WinChimeOncePerRound) {
  example(11);
  stopped();
  frame();
  EXPECT_TRUE(m.engine.is_playing(snd::bet_beep));
  EXPECT_EQ(s.win_chime_done, 1);
  m.engine.stop(snd::bet_beep);
  frame();
  EXPECT_FALSE(m.engine.is_playing(snd::bet_beep));
}

// During a run the decision reads the reserve margin and the credit total taken at the start, so
// an operator change cannot move the stop square; the settlement still uses the fee as it stands.
TEST_F(Decision, InputsTakenAtTheStartHoldUntilTheStop) {
  struct Case {
    const char* what;
    double& (*field)(Store&);
    double value;
  };
  const Case cases[] = {
      {"reserve emptied", [](Store& st) -> double& { return st.reserve; }, 0},
      {"fee raised", [](Store& st) -> double& { return st.fee; }, 1000},
      {"credits made negative", [](Store& st) -> double& { return st.seats[0].credits; }, -5000},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(11);
    running();
    fix_decision_inputs(m);
    frame();
    ASSERT_EQ(s.stop_square, 0) << c.what;
    c.field(s) = c.value;
    frame();
    EXPECT_EQ(s.stop_square, 0) << c.what;
    const double reserve = s.reserve;
    s.phase = 3;
    s.light_stopped = 1;
    frame();
    EXPECT_EQ(s.stop_square, 0) << c.what;
    EXPECT_EQ(s.seats[0].won_points, 15) << c.what;
    EXPECT_EQ(s.reserve, reserve + 6 - 15 - s.fee) << c.what;
    // Back in phase 0 the live values count again.
    s.phase = 0;
    decide_outcome(m);
    EXPECT_EQ(m.locals.decision_inputs_fixed, 0);
  }
}

}  // namespace
}  // namespace fr
