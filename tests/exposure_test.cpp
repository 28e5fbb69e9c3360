// The exposure tables rebuilt from the bets: sums, covered and uncovered split, the squares they
// name, the lists with their stale slots and the latched draws.

#include <gtest/gtest.h>

#include "outcome/controller.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr double kMarker = 999999999;

struct Bet {
  int seat;  // 1 to 3
  int square;
  double amount;
};

void place(Machine& m, std::initializer_list<Bet> bets) {
  for (const Bet& b : bets) {
    auto& named = b.seat == 1   ? m.s.seats[0].stakes
                  : b.seat == 2 ? m.s.seats[1].stakes
                                : m.s.seats[2].stakes;
    named[static_cast<std::size_t>(b.square)] += b.amount;
  }
}

TEST(Exposure, EmptyTable) {
  Machine m;
  update_exposure(m);
  EXPECT_EQ(m.s.table_stake, 0);
  EXPECT_EQ(m.s.max_covered, 0);
  EXPECT_EQ(m.s.min_uncovered, kMarker);
  EXPECT_EQ(m.s.min_uncovered_low, kMarker);
  EXPECT_EQ(m.s.max_covered_square, 0);
  EXPECT_EQ(m.s.min_uncovered_square, 0);
  EXPECT_EQ(m.s.min_uncovered_square_last, 23);
  EXPECT_EQ(m.s.covered_paying_count, 0);
  EXPECT_EQ(m.s.covered_draw, 0);
  EXPECT_EQ(m.s.unbet_count, 22);
  EXPECT_GE(m.s.unbet_draw, 1);
  EXPECT_LE(m.s.unbet_draw, 22);
  EXPECT_EQ(m.s.unbet_draw_latched, 1);
  EXPECT_EQ(m.s.covered_draw_latched, 0);  // a forced value leaves the latch alone
  for (int k : kBettableSquares) {
    EXPECT_EQ(m.s.covered_payouts[static_cast<std::size_t>(k)], 0);
    EXPECT_EQ(m.s.uncovered_payouts[static_cast<std::size_t>(k)], kMarker);
  }
  // The unbet list is every bettable square in order; 9 and 21 never enter it.
  for (std::size_t slot = 1; slot <= 22; ++slot)
    EXPECT_EQ(m.s.unbet_squares[slot], kBettableSquares[slot - 1]);
  EXPECT_EQ(m.s.unbet_squares[0], 0);
}

TEST(Exposure, SumsMirrorsAndActiveSeatView) {
  Machine m;
  m.s.seats[0].credits = 10;
  m.s.seats[1].credits = -3;
  m.s.seats[2].credits = 0.5;
  m.s.seats[0].won_points = 1;
  m.s.seats[2].won_points = 7;
  place(m, {{1, 0, 2}, {2, 12, 4}, {3, 12, 1}, {3, 3, 1}, {1, 15, 2}});
  m.s.seats[0].active = 0;
  m.s.seats[1].active = 1;
  m.s.lamp_steady[9] = 1;
  m.s.lamp_flashing[21] = 1;
  update_exposure(m);

  EXPECT_EQ(m.s.credits_total, 7.5);
  EXPECT_EQ(m.s.won_points_total, 8);
  EXPECT_EQ(m.s.seats[0].round_stake, 4);
  EXPECT_EQ(m.s.seats[1].round_stake, 4);
  EXPECT_EQ(m.s.seats[2].round_stake, 2);
  EXPECT_EQ(m.s.table_stake, 10);
  EXPECT_EQ(m.s.seats[0].stake_table[0], 2);
  EXPECT_EQ(m.s.seats[0].potential_payouts[0], 10);  // square 0 pays 5
  EXPECT_EQ(m.s.seats[1].potential_payouts[12], 120);
  EXPECT_EQ(m.s.seats[2].potential_payouts[3], 100);
  // Seat 2's view against the table total of the same square.
  EXPECT_EQ(m.s.active_seat_stakes[12], 4);
  EXPECT_EQ(m.s.square_stakes[12], 5);
  EXPECT_EQ(m.s.active_seat_stakes[0], 0);
  EXPECT_EQ(m.s.square_payouts[12], 150);
  EXPECT_EQ(m.s.stake_on_square3, 1);
  EXPECT_EQ(m.s.stake_on_square15, 2);
  EXPECT_EQ(m.s.lamp_steady_copy[9], 1);
  EXPECT_EQ(m.s.lamp_flashing_copy[21], 1);

  // With no seat active the view keeps what it showed.
  m.s.seats[1].active = 0;
  m.s.seats[1].stakes[12] = 9;
  update_exposure(m);
  EXPECT_EQ(m.s.active_seat_stakes[12], 4);
}

TEST(Exposure, SingleStakeIsUncovered) {
  Machine m;
  place(m, {{1, 7, 3}});
  update_exposure(m);
  EXPECT_EQ(m.s.uncovered_payouts[7], 6);
  EXPECT_EQ(m.s.covered_payouts[7], 0);
  EXPECT_EQ(m.s.max_covered, 0);
  EXPECT_EQ(m.s.min_uncovered, 6);
  EXPECT_EQ(m.s.min_uncovered_low, 6);
  EXPECT_EQ(m.s.min_uncovered_square, 7);
  EXPECT_EQ(m.s.min_uncovered_square_last, 7);
  EXPECT_EQ(m.s.unbet_count, 21);
  EXPECT_EQ(m.s.covered_paying_count, 0);
}

TEST(Exposure, PayoutEqualToStakesIsCovered) {
  Machine m;
  place(m, {{1, 2, 1}, {1, 5, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.covered_payouts[2], 2);
  EXPECT_EQ(m.s.covered_payouts[5], 2);
  EXPECT_EQ(m.s.covered_paying_count, 2);
  EXPECT_EQ(m.s.covered_paying_squares[1], 2);
  EXPECT_EQ(m.s.covered_paying_squares[2], 5);
  EXPECT_EQ(m.s.min_uncovered, kMarker);
  EXPECT_GE(m.s.covered_draw, 1);
  EXPECT_LE(m.s.covered_draw, 2);
  EXPECT_EQ(m.s.covered_draw_latched, 1);
}

TEST(Exposure, TiesForTheSmallestUncoveredPayout) {
  // One point on each of three x20 squares: every payout is 20 against stakes of 3.
  Machine m;
  place(m, {{1, 1, 1}, {2, 11, 1}, {3, 20, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.min_uncovered, 20);
  EXPECT_EQ(m.s.min_uncovered_low, 20);
  EXPECT_EQ(m.s.min_uncovered_square, 1);
  EXPECT_EQ(m.s.min_uncovered_square_last, 20);
}

TEST(Exposure, SmallestUncoveredOnlyInTheLastGroup) {
  Machine m;
  place(m, {{1, 23, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.min_uncovered_low, kMarker);
  EXPECT_EQ(m.s.min_uncovered, 10);
  EXPECT_EQ(m.s.min_uncovered_square, 23);
  EXPECT_EQ(m.s.min_uncovered_square_last, 23);
}

TEST(Exposure, GroupMaximaAndTheChosenMaximum) {
  // Covered payouts: square 2 (x2) 20 in group 1, square 14 (x2) 20 in group 2, square 19 (x2) 8
  // in group 3; a large stake on square 7 keeps them covered (table_stake 100, square 7 pays 120).
  Machine m;
  place(m, {{1, 2, 10}, {1, 14, 10}, {1, 19, 4}, {1, 7, 60}, {1, 13, 1}, {1, 10, 15}});
  struct Case {
    double group_draw, max_covered, max_covered_square;
  };
  // table_stake = 100; square 13 pays 10, square 10 pays 30: group 1 max is 30 (square 10).
  const Case cases[] = {{0, 30, 10}, {1, 20, 2}, {2, 8, 19}, {3, 30, 10}};
  for (const Case& c : cases) {
    m.locals.group_draw = c.group_draw;
    m.s.group_draw_latched = 1;
    update_exposure(m);
    SCOPED_TRACE(c.group_draw);
    EXPECT_EQ(m.s.max_covered_group1, 30);
    EXPECT_EQ(m.s.max_covered_group2, 20);
    EXPECT_EQ(m.s.max_covered_group3, 8);
    EXPECT_EQ(m.s.max_covered_all, 30);
    EXPECT_EQ(m.s.max_covered, c.max_covered);
    // group_draw = 1 picks group 2's 20, which square 2 of group 1 carries first.
    EXPECT_EQ(m.s.max_covered_square, c.max_covered_square);
  }
  EXPECT_EQ(m.s.covered_payouts[7], 0);
  EXPECT_EQ(m.s.uncovered_payouts[7], 120);
  EXPECT_EQ(m.s.covered_paying_count, 5);
}

TEST(Exposure, StaleSlotsOfTheUnbetList) {
  Machine m;
  update_exposure(m);
  m.s.unbet_draw = 22;  // as if the draw had picked the last slot
  ASSERT_EQ(m.s.unbet_draw_latched, 1);
  place(m, {{1, 0, 1}, {1, 1, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.unbet_count, 20);
  EXPECT_EQ(m.s.unbet_draw, 22);         // latched above the count
  EXPECT_EQ(m.s.unbet_squares[20], 23);  // the list moved down
  EXPECT_EQ(m.s.unbet_squares[21], 22);  // stale: left by the earlier, longer list
  EXPECT_EQ(m.s.unbet_squares[22], 23);
  EXPECT_EQ(m.s.unbet_squares[1], 2);
}

TEST(Exposure, StaleSlotsOfTheCoveredList) {
  Machine m;
  place(m, {{1, 2, 1}, {1, 5, 1}});
  update_exposure(m);
  ASSERT_EQ(m.s.covered_paying_count, 2);
  place(m, {{1, 5, 5}});  // square 5 now pays 12 against 7: no longer covered
  update_exposure(m);
  EXPECT_EQ(m.s.covered_paying_count, 1);
  EXPECT_EQ(m.s.covered_draw, 1);  // forced, latch untouched
  EXPECT_EQ(m.s.covered_draw_latched, 1);
  EXPECT_EQ(m.s.covered_paying_squares[1], 2);
  EXPECT_EQ(m.s.covered_paying_squares[2], 5);  // stale slot keeps the square that lost its cover
  EXPECT_EQ(m.s.covered_paying_squares[0], 0);
}

TEST(Exposure, ForcedListDrawsKeepTheirLatch) {
  Machine m;
  // Every square but square 4 bet: one unbet square forces unbet_draw to 1.
  for (int k : kBettableSquares)
    if (k != 4) place(m, {{1, k, 1}});
  m.s.unbet_draw_latched = 1;
  m.s.unbet_draw = 17;
  update_exposure(m);
  EXPECT_EQ(m.s.unbet_count, 1);
  EXPECT_EQ(m.s.unbet_draw, 1);
  EXPECT_EQ(m.s.unbet_squares[1], 4);
  // The count grows again with the latch still set: the forced value stays.
  m.s.seats[0].stakes[0] = 0;
  m.s.seats[0].stakes[1] = 0;
  update_exposure(m);
  EXPECT_EQ(m.s.unbet_count, 3);
  EXPECT_EQ(m.s.unbet_draw, 1);
}

TEST(Exposure, LatchedDrawsAreMadeOnceInTheirRanges) {
  Machine m{.rng = RandomStreams(42)};
  update_exposure(m);
  const double r2 = m.s.double_stakes_draw, r3 = m.locals.square_draw, r4 = m.s.outcome_kind_draw,
               r5 = m.locals.group_draw, r6 = m.s.side_draw;
  EXPECT_TRUE(r2 >= 0 && r2 <= 3);
  EXPECT_TRUE(r3 >= 0 && r3 <= 23);
  EXPECT_TRUE(r4 >= 0 && r4 <= 20);
  EXPECT_TRUE(r5 >= 0 && r5 <= 3);
  EXPECT_TRUE(r6 >= 0 && r6 <= 1);
  for (double latch :
       {m.s.double_stakes_draw_latched, m.s.square_draw_latched, m.s.outcome_kind_draw_latched,
        m.s.group_draw_latched, m.s.side_draw_latched})
    EXPECT_EQ(latch, 1);
  for (int i = 0; i < 50; ++i) update_exposure(m);
  EXPECT_EQ(m.s.double_stakes_draw, r2);
  EXPECT_EQ(m.locals.square_draw, r3);
  EXPECT_EQ(m.s.outcome_kind_draw, r4);
  EXPECT_EQ(m.locals.group_draw, r5);
  EXPECT_EQ(m.s.side_draw, r6);
  // A cleared latch draws again, and only that one.
  m.s.outcome_kind_draw_latched = 0;
  update_exposure(m);
  EXPECT_EQ(m.s.outcome_kind_draw_latched, 1);
  EXPECT_EQ(m.s.double_stakes_draw, r2);
}

TEST(Exposure, DrawOrderFollowsTheOutcomeStream) {
  // group_draw, unbet_draw (22 unbet squares), double_stakes_draw, outcome_kind_draw, side_draw,
  // square_draw: in that order, from the outcome stream only.
  Machine m{.rng = RandomStreams(7)};
  Machine ref{.rng = RandomStreams(7)};
  update_exposure(m);
  EXPECT_EQ(m.locals.group_draw, ref.draw_outcome(0, 3));
  EXPECT_EQ(m.s.unbet_draw, ref.draw_outcome(0, 21) + 1);
  EXPECT_EQ(m.s.double_stakes_draw, ref.draw_outcome(0, 3));
  EXPECT_EQ(m.s.outcome_kind_draw, ref.draw_outcome(0, 20));
  EXPECT_EQ(m.s.side_draw, ref.draw_outcome(0, 1));
  EXPECT_EQ(m.locals.square_draw, ref.draw_outcome(0, 23));
}

}  // namespace
}  // namespace fr
