// The outcome decision: where the light is sent, and how a stopped round is settled against the
// reserve, for each stage and case, on tables rebuilt from real bets.

#include "outcome/decision.h"

#include <gtest/gtest.h>

#include <string>

#include "display/assets.h"
#include "outcome/controller.h"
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
  double rand1 = 1, rand2 = 0, rand3 = 0, rand4 = 0, rand5 = 0, rand6 = 0, rand7 = 1;
};

struct Books {
  double reserve, fees, won1, won2, won3, settled;
};

class Decision : public testing::Test {
 protected:
  Machine m;
  Store& s = m.s;

  void bet(std::initializer_list<Bet> bets) {
    for (const Bet& b : bets) {
      auto& named = b.seat == 1 ? s.avd_n : b.seat == 2 ? s.bvd_n : s.cvd_n;
      named[static_cast<std::size_t>(b.square)] += b.amount;
    }
  }
  void draws(const Draws& d) {
    s.rand1 = d.rand1;
    s.rand2 = d.rand2;
    m.locals.rand3 = d.rand3;
    s.rand4 = d.rand4;
    m.locals.rand5 = d.rand5;
    s.rand6 = d.rand6;
    s.rand7 = d.rand7;
    s.nganc1 = s.nganc2 = s.nganc3 = s.nganc4 = s.nganc5 = s.nganc7 = s.nganc11 = 1;
  }
  // The light running towards the stop square, the round open.
  void running() {
    s.cambas = 1;
    s.datbaslai = 0;
    s.chaybas2 = 0;
    s.chobanbas = 0;
    s.tinhtien = 0;
  }
  // The light has just stopped, the round not yet settled.
  void stopped() {
    running();
    s.cambas = 3;
    s.datbaslai = 1;
  }
  // One run of the controller's handler.
  void frame() {
    update_exposure(m);
    decide_outcome(m);
  }
  Books books() const {
    return {s.tiendutru, s.tiendoanhthu, s.diemtrung1, s.diemtrung2, s.diemtrung3, s.solanbas};
  }

  // The worked example: reserve 500, fee 2; seat 1 stakes 3 on square 0 (x5), seat 2 stakes 1 on
  // square 1 (x20), seat 3 stakes 2 on square 2 (x2); rand5 0, rand6 0, rand1 4.
  void example(double rand4) {
    s.tiendutru = 500;
    s.phigame = 2;
    bet({{1, 0, 3}, {2, 1, 1}, {3, 2, 2}});
    Draws d;
    d.rand1 = 4;
    d.rand4 = rand4;
    draws(d);
  }
};

TEST_F(Decision, WorkedExampleTables) {
  example(11);
  frame();
  EXPECT_EQ(s.tvao, 6);
  EXPECT_EQ(s.vr[0], 15);
  EXPECT_EQ(s.vr[1], 20);
  EXPECT_EQ(s.vr[2], 4);
  EXPECT_EQ(s.maxa, 4);
  EXPECT_EQ(s.bas1, 2);
  EXPECT_EQ(s.kmaxa, 1);
  EXPECT_EQ(s.rand7, 1);
  EXPECT_EQ(s.minb, 15);
  EXPECT_EQ(s.bas2, 0);
  EXPECT_EQ(s.bas3, 0);
  EXPECT_EQ(s.nkhongdat, 19);
  EXPECT_EQ(s.mbas[4], 6);
}

TEST_F(Decision, WorkedExampleSettlements) {
  struct Case {
    double rand4, d2, reserve, won1, won2, won3;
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
    example(c.rand4);
    running();
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.rand4;
    EXPECT_EQ(s.tiendutru, 500) << "no settlement while the light runs, rand4 " << c.rand4;
    EXPECT_EQ(s.chobanbas, 0) << c.rand4;
    s.cambas = 3;
    s.datbaslai = 1;
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.rand4;
    EXPECT_EQ(s.tiendutru, c.reserve) << c.rand4;
    EXPECT_EQ(s.tiendoanhthu, 2) << c.rand4;
    EXPECT_EQ(s.diemtrung1, c.won1) << c.rand4;
    EXPECT_EQ(s.diemtrung2, c.won2) << c.rand4;
    EXPECT_EQ(s.diemtrung3, c.won3) << c.rand4;
    EXPECT_EQ(s.solanbas, 1) << c.rand4;
    EXPECT_EQ(s.chaybas2, 1);
    EXPECT_EQ(s.tinhtien, 1);
    EXPECT_EQ(s.chobanbas, 1);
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
    EXPECT_EQ(s.d2, expected_d2[r]) << "rand4 " << r;
    const bool bonus = r == 3 || r == 8 || r == 9 || r == 10;
    EXPECT_EQ(s.chobanbas, bonus ? 1 : 0) << "the bonus rows close the decision, rand4 " << r;
    EXPECT_EQ(s.tinhtien, 0);
    EXPECT_EQ(s.xdl, 1);
  }
}

TEST_F(Decision, BonusRowsWaitWhileTheRoundIsSettled) {
  example(8);
  running();
  s.tinhtien = 1;
  s.d2 = 4;
  frame();
  EXPECT_EQ(s.chobanbas, 0);
  EXPECT_EQ(s.d2, 4);
}

TEST_F(Decision, BonusPathSendsTheLightToABonusSquareAndCreatesItsFigureOnce) {
  struct Case {
    double rand4, rand6;
    std::string_view figure;
    double d2;
  };
  const Case cases[] = {{8, 0, "lavomin2", 21}, {9, 1, "tekomi2", 9}, {10, 0, "rubaxo2", 21}};
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    const int before = m.engine.count(c.figure);
    example(c.rand4);
    s.rand6 = c.rand6;
    running();
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.figure;
    EXPECT_EQ(m.engine.count(c.figure), before) << "no figure before the stop";
    s.cambas = 3;
    s.datbaslai = 1;
    s.chophepban = 0;
    frame();
    frame();
    EXPECT_EQ(m.engine.count(c.figure), before + 1) << c.figure;
    EXPECT_EQ(s.nganc12, 1);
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
  s.nganc12 = 1;
  frame();
  EXPECT_EQ(m.engine.count("lavomin2"), before);
  EXPECT_EQ(s.chobanbas, 1);
}

TEST_F(Decision, AllLampsOutcomeSettlesAtRoundTimer300) {
  example(5);
  stopped();
  s.chaydi2 = 299;
  frame();
  EXPECT_EQ(s.d2, 3);
  EXPECT_EQ(s.nganlen, 1);
  EXPECT_EQ(s.ngan1bong, 1);
  EXPECT_EQ(s.tatcasang, 1);
  EXPECT_EQ(s.solanbas, 0);
  EXPECT_EQ(s.chobanbas, 0);
  s.chaydi2 = 300;
  frame();
  EXPECT_EQ(s.solanbas, 1);
  EXPECT_EQ(s.tiendutru, 500 + 6 - 15 - 2);
  EXPECT_EQ(s.diemtrung1, 15);
  EXPECT_EQ(s.nganlen, 0);
  EXPECT_EQ(s.ngan1bong, 0);
  EXPECT_EQ(s.tatcasang, 0);
  EXPECT_EQ(s.chobanbas, 1);
}

TEST_F(Decision, FlightOutcomesHoldTheBoardWithoutMovingMoney) {
  struct Case {
    double rand4;
    int square;
  };
  for (const Case c : {Case{6, 14}, Case{17, 14}, Case{7, 7}, Case{18, 7}}) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(c.rand4);
    stopped();
    frame();
    EXPECT_EQ(s.d2, c.square);
    EXPECT_EQ(s.nganlen, 1);
    EXPECT_EQ(s.ngan1bong, 1);
    EXPECT_EQ(s.bgoisang[static_cast<std::size_t>(c.square)], 1);
    EXPECT_EQ(s.quayvong14, c.square == 14 ? 1 : 0);
    EXPECT_EQ(s.quetvong, c.square == 7 ? 1 : 0);
    EXPECT_EQ(s.quayvong7, c.square == 7 ? 1 : 0);
    EXPECT_EQ(s.chaybas2, 1);
    EXPECT_EQ(s.tinhtien, 1);
    EXPECT_EQ(s.chobanbas, 1);
    EXPECT_EQ(s.tiendutru, 500);
    EXPECT_EQ(s.tiendoanhthu, 0);
    EXPECT_EQ(s.solanbas, 0);
    EXPECT_EQ(s.diemtrung1 + s.diemtrung2 + s.diemtrung3, 0);
  }
}

TEST_F(Decision, FlightRowsWithBetsOnTheFlightSquareSettleAtOnce) {
  // Square 14 (x2) and square 7 (x2) carry bets: the spin rows pay the covered winner and the
  // sweep rows stop on 17 and pay the smallest uncovered payout.
  struct Case {
    double rand4, d2, reserve, won1;
  };
  const Case cases[] = {{6, 2, 500 + 8 - 4 - 2, 0}, {7, 17, 500 + 8 - 15 - 2, 15}};
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(c.rand4);
    bet({{2, 14, 1}, {2, 7, 1}});
    s.rand7 = 1;
    stopped();
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.rand4;
    EXPECT_EQ(s.tiendutru, c.reserve) << c.rand4;
    EXPECT_EQ(s.diemtrung1, c.won1) << c.rand4;
    EXPECT_EQ(s.nganlen, 0);
  }
}

TEST_F(Decision, TwoBetSquaresWithAnEvenSelectorStopOnAnUnbetSquare) {
  bet({{1, 0, 2}, {2, 1, 1}});
  Draws d;
  d.rand1 = 3;
  d.rand4 = 6;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.nkhongdat, 20);
  EXPECT_EQ(s.d2, 4);  // mbas[3]: squares 2, 3, 4 are the first unbet ones
  EXPECT_EQ(s.tiendutru, 600000 + 3 - 1);
  EXPECT_EQ(s.diemtrung1 + s.diemtrung2 + s.diemtrung3, 0);
  EXPECT_EQ(s.nganc1, 0);
  EXPECT_EQ(s.nganc11, 0);
  EXPECT_EQ(s.nganc3, 0);
}

TEST_F(Decision, TwoBetSquaresWithAnOddSelectorGoOnToTheGeneralBranch) {
  bet({{1, 0, 2}, {2, 1, 1}});
  Draws d;
  d.rand4 = 11;
  d.rand6 = 1;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.d2, 0);  // bas3: square 0 (10) is the smallest uncovered payout
  EXPECT_EQ(s.diemtrung1, 10);
  EXPECT_EQ(s.tiendutru, 600000 + 3 - 10 - 1);
  EXPECT_EQ(s.chaytiep, 0);
  EXPECT_EQ(s.chaytiep2, 0);
}

TEST_F(Decision, OneBetSquare) {
  struct Case {
    const char* what;
    double reserve, rand3, d2, won1, reserve_after;
  };
  // Seat 1 stakes 1 on square 4 (x10); the fee is 1.
  const Case cases[] = {
      {"affordable, rand3 0: the square wins", 600000, 0, 4, 10, 600000 + 1 - 10 - 1},
      {"affordable, rand3 other: an unbet square", 600000, 5, 2, 0, 600000 + 1 - 1},
      // minb 10 at or above the margin 9, and 10 - 1 < 9 fails too: nothing covered in the
      // chosen group, so the light stops on an unbet square (case E).
      {"not affordable: the general branch", 10, 0, 2, 0, 10 + 1 - 1},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    s.tiendutru = c.reserve;
    bet({{1, 4, 1}});
    Draws d;
    d.rand1 = 3;  // mbas[3] = 2
    d.rand3 = c.rand3;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.what;
    EXPECT_EQ(s.diemtrung1, c.won1) << c.what;
    EXPECT_EQ(s.tiendutru, c.reserve_after) << c.what;
  }
}

TEST_F(Decision, GeneralBranchCases) {
  struct Case {
    const char* what;
    std::initializer_list<Bet> bets;
    double reserve, fee, rand5, d2, reserve_after, won1, won2, won3;
  };
  const Case cases[] = {
      // The worked example with a small reserve: not affordable, the covered winner (B).
      {"B", {{1, 0, 3}, {2, 1, 1}, {3, 2, 2}}, 10, 2, 0, 2, 10 + 6 - 4 - 2, 0, 0, 4},
      // Everything covered and the stakes equal to the largest covered payout (C): an unbet
      // square, nobody wins, the reserve gains maxa − fee.
      {"C", {{1, 2, 2}, {2, 5, 1}, {3, 7, 1}}, 600000, 1, 0, 4, 600000 + 4 - 1, 0, 0, 0},
      // Everything covered, the chosen group has nothing covered (D): bas1, the first square
      // with a covered payout of 0, and nobody wins.
      {"D", {{1, 2, 2}, {2, 5, 1}, {3, 7, 1}}, 600000, 1, 1, 0, 600000 + 4 - 1, 0, 0, 0},
      // Not affordable and nothing covered in the chosen group (E): an unbet square.
      {"E", {{1, 0, 3}, {2, 1, 1}, {3, 2, 2}}, 10, 2, 1, 6, 10 + 6 - 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    s.tiendutru = c.reserve;
    s.phigame = c.fee;
    bet(c.bets);
    Draws d;
    d.rand1 = 4;
    d.rand5 = c.rand5;
    d.rand4 = 11;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.what;
    EXPECT_EQ(s.tiendutru, c.reserve_after) << c.what;
    EXPECT_EQ(s.diemtrung1, c.won1) << c.what;
    EXPECT_EQ(s.diemtrung2, c.won2) << c.what;
    EXPECT_EQ(s.diemtrung3, c.won3) << c.what;
    EXPECT_EQ(s.xdl, 1) << c.what;
  }
}

// A latched slot above the count of unbet squares may name a square that has since received bets.
// Its bettors are paid, and the reserve pays for it: the books still balance.
TEST_F(Decision, StaleUnbetSlotPaysAndChargesTheReserve) {
  struct Case {
    const char* what;
    std::initializer_list<Bet> bets;
    double reserve, rand4, rand3;
    int stale_slot, stale_square;
    double won_on_stale;
  };
  const Case cases[] = {
      // Two bet squares (0: 2 x5, 1: 1 x20), even selector; slot 22 still names square 1.
      {"two squares", {{1, 0, 2}, {2, 1, 1}}, 600000, 4, 0, 22, 1, 20},
      // One bet square (4: 2 x10), affordable, rand3 other; slot 22 still names square 4.
      {"one square", {{2, 4, 2}}, 600000, 0, 7, 22, 4, 20},
      // Not affordable, nothing covered in the chosen group (E); slot 20 still names square 0.
      {"case E", {{2, 0, 3}, {2, 1, 1}, {3, 2, 2}}, 10, 11, 0, 20, 0, 15},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    s.tiendutru = c.reserve;
    s.phigame = 2;
    bet(c.bets);
    Draws d;
    d.rand1 = c.stale_slot;
    d.rand3 = c.rand3;
    d.rand4 = c.rand4;
    d.rand5 = 1;
    draws(d);
    s.mbas[static_cast<std::size_t>(c.stale_slot)] = c.stale_square;
    stopped();
    frame();
    ASSERT_LT(s.nkhongdat, c.stale_slot) << c.what;
    EXPECT_EQ(s.d2, c.stale_square) << c.what;
    EXPECT_EQ(s.diemtrung2, c.won_on_stale) << c.what;
    const double stakes = s.tvao;
    EXPECT_EQ(s.tiendutru - c.reserve, stakes - c.won_on_stale - 2) << c.what;
    EXPECT_EQ(s.tiendutru - c.reserve + s.tiendoanhthu + s.diemtrung1 + s.diemtrung2 + s.diemtrung3,
              stakes)
        << c.what << ": the stakes are all the money that moves";
  }
}

TEST_F(Decision, CaseCPaysNothingOnAStaleSlot) {
  bet({{1, 2, 2}, {2, 5, 1}, {3, 7, 1}});
  Draws d;
  d.rand1 = 22;
  draws(d);
  s.mbas[22] = 5;
  stopped();
  frame();
  EXPECT_EQ(s.d2, 5);
  EXPECT_EQ(s.diemtrung1 + s.diemtrung2 + s.diemtrung3, 0);
  EXPECT_EQ(s.tiendutru, 600000 + 4 - 1);
}

TEST_F(Decision, SelectorFiveWithBetsOnBothTopSquaresGoesToTheSmallestUncovered) {
  // Square 3 (x100) and square 15 (x50) both carry bets: the smallest uncovered payout is 15's.
  bet({{1, 3, 1}, {2, 15, 1}, {3, 2, 1}});
  Draws d;
  d.rand4 = 5;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.d2, 15);
  EXPECT_EQ(s.diemtrung2, 50);
  EXPECT_EQ(s.tiendutru, 600000 + 3 - 50 - 1);
  EXPECT_EQ(s.tatcasang, 0);
}

TEST_F(Decision, BothEndsOfTheSmallestUncoveredPayout) {
  // Squares 0 (2 x5) and 4 (1 x10) both pay 10; square 2 (1 x2) is covered.
  for (double r6 : {0.0, 1.0}) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    bet({{1, 0, 2}, {2, 4, 1}, {3, 2, 1}});
    Draws d;
    d.rand4 = 15;
    d.rand6 = r6;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.d2, r6 == 0 ? 0 : 4);
    EXPECT_EQ(s.diemtrung1, r6 == 0 ? 10 : 0) << "the stop square's bettors are paid";
    EXPECT_EQ(s.diemtrung2, r6 == 0 ? 0 : 10);
    EXPECT_EQ(s.tiendutru, 600000 + 4 - 10 - 1);
  }
}

TEST_F(Decision, NoCoveredSquareWithBetsSendsTheCoveredWinnerToSquareZero) {
  // All three bet squares are uncovered: kmaxa 0 forces rand7 to 0, and mbas1[0] is square 0.
  bet({{1, 0, 1}, {2, 4, 1}, {3, 1, 1}});
  Draws d;
  d.rand4 = 4;
  draws(d);
  stopped();
  frame();
  EXPECT_EQ(s.rand7, 0);
  EXPECT_EQ(s.d2, 0);
  EXPECT_EQ(s.diemtrung1, 5);
  EXPECT_EQ(s.tiendutru, 600000 + 3 - 5 - 1);
}

TEST_F(Decision, DoubleStakes) {
  struct Case {
    const char* what;
    double credits1, rand4, rand2, d2;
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
    m.engine.stop(snd::win1);
    s.sotien1 = c.credits1;
    bet({{1, 0, 3}, {2, 5, 4}, {3, 7, 1}});
    Draws d;
    d.rand4 = c.rand4;
    d.rand2 = c.rand2;
    draws(d);
    stopped();
    frame();
    EXPECT_EQ(s.d2, c.d2) << c.what;
    EXPECT_EQ(s.diemtrung1, 6) << c.what;
    EXPECT_EQ(s.diemtrung2, 8) << c.what;
    EXPECT_EQ(s.diemtrung3, 2) << c.what;
    EXPECT_EQ(s.tiendutru, 600000 - 8 - 1) << c.what;
    EXPECT_EQ(s.nganc1, 0) << c.what;
    EXPECT_EQ(s.nganc11, 0) << c.what;
    EXPECT_EQ(m.engine.is_playing(snd::win1), c.win_sound) << c.what;
  }
}

TEST_F(Decision, NothingBetMeansNoEvaluation) {
  stopped();
  s.d2 = 7;
  frame();
  EXPECT_EQ(s.d2, 7);
  EXPECT_EQ(s.solanbas, 0);
  EXPECT_EQ(s.chobanbas, 0);
  EXPECT_EQ(s.datbaslai, 1);
}

TEST_F(Decision, WinChimeOncePerRound) {
  example(11);
  stopped();
  frame();
  EXPECT_TRUE(m.engine.is_playing(snd::bip1));
  EXPECT_EQ(s.chayam, 1);
  m.engine.stop(snd::bip1);
  frame();
  EXPECT_FALSE(m.engine.is_playing(snd::bip1));
}

// During a run the decision reads the reserve margin and the credit total taken at the start, so
// an operator change cannot move the stop square; the settlement still uses the fee as it stands.
TEST_F(Decision, InputsTakenAtTheStartHoldUntilTheStop) {
  struct Case {
    const char* what;
    double Store::*field;
    double value;
  };
  const Case cases[] = {
      {"reserve emptied", &Store::tiendutru, 0},
      {"fee raised", &Store::phigame, 1000},
      {"credits made negative", &Store::sotien1, -5000},
  };
  for (const Case& c : cases) {
    Machine fresh;
    m.s = fresh.s;
    m.locals = fresh.locals;
    example(11);
    running();
    fix_decision_inputs(m);
    frame();
    ASSERT_EQ(s.d2, 0) << c.what;
    s.*c.field = c.value;
    frame();
    EXPECT_EQ(s.d2, 0) << c.what;
    const double reserve = s.tiendutru;
    s.cambas = 3;
    s.datbaslai = 1;
    frame();
    EXPECT_EQ(s.d2, 0) << c.what;
    EXPECT_EQ(s.diemtrung1, 15) << c.what;
    EXPECT_EQ(s.tiendutru, reserve + 6 - 15 - s.phigame) << c.what;
    // Back in phase 0 the live values count again.
    s.cambas = 0;
    decide_outcome(m);
    EXPECT_EQ(m.locals.codinhbd, 0);
  }
}

}  // namespace
}  // namespace fr
