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
    auto& named = b.seat == 1 ? m.s.avd_n : b.seat == 2 ? m.s.bvd_n : m.s.cvd_n;
    named[static_cast<std::size_t>(b.square)] += b.amount;
  }
}

TEST(Exposure, EmptyTable) {
  Machine m;
  update_exposure(m);
  EXPECT_EQ(m.s.tvao, 0);
  EXPECT_EQ(m.s.maxa, 0);
  EXPECT_EQ(m.s.minb, kMarker);
  EXPECT_EQ(m.s.minb1, kMarker);
  EXPECT_EQ(m.s.bas1, 0);
  EXPECT_EQ(m.s.bas2, 0);
  EXPECT_EQ(m.s.bas3, 23);
  EXPECT_EQ(m.s.kmaxa, 0);
  EXPECT_EQ(m.s.rand7, 0);
  EXPECT_EQ(m.s.nkhongdat, 22);
  EXPECT_GE(m.s.rand1, 1);
  EXPECT_LE(m.s.rand1, 22);
  EXPECT_EQ(m.s.nganc11, 1);
  EXPECT_EQ(m.s.nganc7, 0);  // a forced value leaves the latch alone
  for (int k : kBettableSquares) {
    EXPECT_EQ(m.s.baa[static_cast<std::size_t>(k)], 0);
    EXPECT_EQ(m.s.bab[static_cast<std::size_t>(k)], kMarker);
  }
  // The unbet list is every bettable square in order; 9 and 21 never enter it.
  for (std::size_t slot = 1; slot <= 22; ++slot)
    EXPECT_EQ(m.s.mbas[slot], kBettableSquares[slot - 1]);
  EXPECT_EQ(m.s.mbas[0], 0);
}

TEST(Exposure, SumsMirrorsAndActiveSeatView) {
  Machine m;
  m.s.sotien1 = 10;
  m.s.sotien2 = -3;
  m.s.sotien3 = 0.5;
  m.s.diemtrung1 = 1;
  m.s.diemtrung3 = 7;
  place(m, {{1, 0, 2}, {2, 12, 4}, {3, 12, 1}, {3, 3, 1}, {1, 15, 2}});
  m.s.doanbasa = 0;
  m.s.doanbasb = 1;
  m.s.agoisang[9] = 1;
  m.s.bgoisang[21] = 1;
  update_exposure(m);

  EXPECT_EQ(m.s.sotien, 7.5);
  EXPECT_EQ(m.s.thangbas, 8);
  EXPECT_EQ(m.s.tvao1, 4);
  EXPECT_EQ(m.s.tvao2, 4);
  EXPECT_EQ(m.s.tvao3, 2);
  EXPECT_EQ(m.s.tvao, 10);
  EXPECT_EQ(m.s.avd[0], 2);
  EXPECT_EQ(m.s.avr[0], 10);  // square 0 pays 5
  EXPECT_EQ(m.s.bvr[12], 120);
  EXPECT_EQ(m.s.cvr[3], 100);
  // Seat 2's view against the table total of the same square.
  EXPECT_EQ(m.s.vd_n[12], 4);
  EXPECT_EQ(m.s.vd[12], 5);
  EXPECT_EQ(m.s.vd_n[0], 0);
  EXPECT_EQ(m.s.vr[12], 150);
  EXPECT_EQ(m.s.vdb3, 1);
  EXPECT_EQ(m.s.vdb15, 2);
  EXPECT_EQ(m.s.agoisang_n[9], 1);
  EXPECT_EQ(m.s.bgoisang_n[21], 1);

  // With no seat active the view keeps what it showed.
  m.s.doanbasb = 0;
  m.s.bvd_n[12] = 9;
  update_exposure(m);
  EXPECT_EQ(m.s.vd_n[12], 4);
}

TEST(Exposure, SingleStakeIsUncovered) {
  Machine m;
  place(m, {{1, 7, 3}});
  update_exposure(m);
  EXPECT_EQ(m.s.bab[7], 6);
  EXPECT_EQ(m.s.baa[7], 0);
  EXPECT_EQ(m.s.maxa, 0);
  EXPECT_EQ(m.s.minb, 6);
  EXPECT_EQ(m.s.minb1, 6);
  EXPECT_EQ(m.s.bas2, 7);
  EXPECT_EQ(m.s.bas3, 7);
  EXPECT_EQ(m.s.nkhongdat, 21);
  EXPECT_EQ(m.s.kmaxa, 0);
}

TEST(Exposure, PayoutEqualToStakesIsCovered) {
  Machine m;
  place(m, {{1, 2, 1}, {1, 5, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.baa[2], 2);
  EXPECT_EQ(m.s.baa[5], 2);
  EXPECT_EQ(m.s.kmaxa, 2);
  EXPECT_EQ(m.s.mbas1[1], 2);
  EXPECT_EQ(m.s.mbas1[2], 5);
  EXPECT_EQ(m.s.minb, kMarker);
  EXPECT_GE(m.s.rand7, 1);
  EXPECT_LE(m.s.rand7, 2);
  EXPECT_EQ(m.s.nganc7, 1);
}

TEST(Exposure, TiesForTheSmallestUncoveredPayout) {
  // One point on each of three x20 squares: every payout is 20 against stakes of 3.
  Machine m;
  place(m, {{1, 1, 1}, {2, 11, 1}, {3, 20, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.minb, 20);
  EXPECT_EQ(m.s.minb1, 20);
  EXPECT_EQ(m.s.bas2, 1);
  EXPECT_EQ(m.s.bas3, 20);
}

TEST(Exposure, MinbOnlyInTheLastGroup) {
  Machine m;
  place(m, {{1, 23, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.minb1, kMarker);
  EXPECT_EQ(m.s.minb, 10);
  EXPECT_EQ(m.s.bas2, 23);
  EXPECT_EQ(m.s.bas3, 23);
}

TEST(Exposure, GroupMaximaAndMaxaByRand5) {
  // Covered payouts: square 2 (x2) 20 in group 1, square 14 (x2) 20 in group 2, square 19 (x2) 8
  // in group 3; a large stake on square 7 keeps them covered (tvao 100, square 7 pays 120).
  Machine m;
  place(m, {{1, 2, 10}, {1, 14, 10}, {1, 19, 4}, {1, 7, 60}, {1, 13, 1}, {1, 10, 15}});
  struct Case {
    double rand5, maxa, bas1;
  };
  // tvao = 100; square 13 pays 10, square 10 pays 30: group 1 max is 30 (square 10).
  const Case cases[] = {{0, 30, 10}, {1, 20, 2}, {2, 8, 19}, {3, 30, 10}};
  for (const Case& c : cases) {
    m.locals.rand5 = c.rand5;
    m.s.nganc4 = 1;
    update_exposure(m);
    SCOPED_TRACE(c.rand5);
    EXPECT_EQ(m.s.maxa1, 30);
    EXPECT_EQ(m.s.maxa2, 20);
    EXPECT_EQ(m.s.maxa3, 8);
    EXPECT_EQ(m.s.maxa4, 30);
    EXPECT_EQ(m.s.maxa, c.maxa);
    // rand5 = 1 picks group 2's 20, which square 2 of group 1 carries first.
    EXPECT_EQ(m.s.bas1, c.bas1);
  }
  EXPECT_EQ(m.s.baa[7], 0);
  EXPECT_EQ(m.s.bab[7], 120);
  EXPECT_EQ(m.s.kmaxa, 5);
}

TEST(Exposure, StaleSlotsOfTheUnbetList) {
  Machine m;
  update_exposure(m);
  m.s.rand1 = 22;  // as if the draw had picked the last slot
  ASSERT_EQ(m.s.nganc11, 1);
  place(m, {{1, 0, 1}, {1, 1, 1}});
  update_exposure(m);
  EXPECT_EQ(m.s.nkhongdat, 20);
  EXPECT_EQ(m.s.rand1, 22);     // latched above the count
  EXPECT_EQ(m.s.mbas[20], 23);  // the list moved down
  EXPECT_EQ(m.s.mbas[21], 22);  // stale: left by the earlier, longer list
  EXPECT_EQ(m.s.mbas[22], 23);
  EXPECT_EQ(m.s.mbas[1], 2);
}

TEST(Exposure, StaleSlotsOfTheCoveredList) {
  Machine m;
  place(m, {{1, 2, 1}, {1, 5, 1}});
  update_exposure(m);
  ASSERT_EQ(m.s.kmaxa, 2);
  place(m, {{1, 5, 5}});  // square 5 now pays 12 against 7: no longer covered
  update_exposure(m);
  EXPECT_EQ(m.s.kmaxa, 1);
  EXPECT_EQ(m.s.rand7, 1);  // forced, latch untouched
  EXPECT_EQ(m.s.nganc7, 1);
  EXPECT_EQ(m.s.mbas1[1], 2);
  EXPECT_EQ(m.s.mbas1[2], 5);  // stale slot keeps the square that lost its cover
  EXPECT_EQ(m.s.mbas1[0], 0);
}

TEST(Exposure, ForcedListDrawsKeepTheirLatch) {
  Machine m;
  // Every square but square 4 bet: one unbet square forces rand1 to 1.
  for (int k : kBettableSquares)
    if (k != 4) place(m, {{1, k, 1}});
  m.s.nganc11 = 1;
  m.s.rand1 = 17;
  update_exposure(m);
  EXPECT_EQ(m.s.nkhongdat, 1);
  EXPECT_EQ(m.s.rand1, 1);
  EXPECT_EQ(m.s.mbas[1], 4);
  // The count grows again with the latch still set: the forced value stays.
  m.s.avd_n[0] = 0;
  m.s.avd_n[1] = 0;
  update_exposure(m);
  EXPECT_EQ(m.s.nkhongdat, 3);
  EXPECT_EQ(m.s.rand1, 1);
}

TEST(Exposure, LatchedDrawsAreMadeOnceInTheirRanges) {
  Machine m(Settings{}, 42);
  update_exposure(m);
  const double r2 = m.s.rand2, r3 = m.locals.rand3, r4 = m.s.rand4, r5 = m.locals.rand5,
               r6 = m.s.rand6;
  EXPECT_TRUE(r2 >= 0 && r2 <= 3);
  EXPECT_TRUE(r3 >= 0 && r3 <= 23);
  EXPECT_TRUE(r4 >= 0 && r4 <= 20);
  EXPECT_TRUE(r5 >= 0 && r5 <= 3);
  EXPECT_TRUE(r6 >= 0 && r6 <= 1);
  for (double latch : {m.s.nganc1, m.s.nganc2, m.s.nganc3, m.s.nganc4, m.s.nganc5})
    EXPECT_EQ(latch, 1);
  for (int i = 0; i < 50; ++i) update_exposure(m);
  EXPECT_EQ(m.s.rand2, r2);
  EXPECT_EQ(m.locals.rand3, r3);
  EXPECT_EQ(m.s.rand4, r4);
  EXPECT_EQ(m.locals.rand5, r5);
  EXPECT_EQ(m.s.rand6, r6);
  // A cleared latch draws again, and only that one.
  m.s.nganc3 = 0;
  update_exposure(m);
  EXPECT_EQ(m.s.nganc3, 1);
  EXPECT_EQ(m.s.rand2, r2);
}

TEST(Exposure, DrawOrderFollowsTheOutcomeStream) {
  // rand5, rand1 (22 unbet squares), rand2, rand4, rand6, rand3: in that order, from the outcome
  // stream only.
  Machine m(Settings{}, 7);
  Machine ref(Settings{}, 7);
  update_exposure(m);
  EXPECT_EQ(m.locals.rand5, ref.draw_outcome(0, 3));
  EXPECT_EQ(m.s.rand1, ref.draw_outcome(0, 21) + 1);
  EXPECT_EQ(m.s.rand2, ref.draw_outcome(0, 3));
  EXPECT_EQ(m.s.rand4, ref.draw_outcome(0, 20));
  EXPECT_EQ(m.s.rand6, ref.draw_outcome(0, 1));
  EXPECT_EQ(m.locals.rand3, ref.draw_outcome(0, 23));
}

}  // namespace
}  // namespace fr
