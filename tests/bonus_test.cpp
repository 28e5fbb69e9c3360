// The bonus shows, called frame by frame over the round timer as the controller's bonus path calls
// them, on a store set up by hand.

#include "outcome/bonus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "state/board_assets.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

struct Sounds : EventSink {
  std::vector<std::pair<long, std::string>> played;  // (round timer, sound)
  const Store* s = nullptr;
  void sound(std::string_view name, bool play) override {
    if (play) played.emplace_back(static_cast<long>(s->round_timer), std::string(name));
  }
  int count(std::string_view name) const {
    int n = 0;
    for (const auto& p : played) n += p.second == name;
    return n;
  }
};

// What a show did, frame by frame.
struct Timeline {
  std::vector<std::pair<int, int>> lit;  // (round timer, square) for each lamp that lit
  int paid_at = -1;
  int ended_at = -1;
};

struct BonusTest : testing::Test {
  Sounds sounds;
  Services sv = [this] {
    Services v;
    v.events = &sounds;
    return v;
  }();
  Machine m{.services = sv};

  // The unbet squares, so that each decoy slot names a square of its own; the paying square 12,
  // staked by seats 1 and 3.
  void SetUp() override {
    sounds.s = &m.s;
    const int unbet[] = {0, 2, 4, 6, 8, 14, 16, 18, 20, 22};
    for (int i = 0; i < 10; ++i) m.s.unbet_squares[static_cast<std::size_t>(i + 1)] = unbet[i];
    m.s.min_uncovered_square = 12;
    m.s.seats[0].potential_payouts[12] = 60;
    m.s.seats[2].potential_payouts[12] = 30;
    m.s.min_uncovered = 90;
    m.s.table_stake = 40;
    m.s.fee = 2;
    m.s.reserve = 1000;
    m.s.stop_square = 21;
    m.s.result_display_done = 0;  // as the start leaves it
  }

  double money() const {
    return m.s.reserve + m.s.fee_revenue + m.s.seats[0].won_points + m.s.seats[1].won_points +
           m.s.seats[2].won_points;
  }

  // Calls the show once per frame from the stop (round timer 180) until it sets
  // result_display_done, as the bonus path does; the collect button would end the calls there.
  Timeline run(const std::function<void()>& call) {
    Timeline t;
    for (int timer = 180; timer <= 1000; ++timer) {
      m.s.round_timer = timer;
      const auto before = m.s.lamp_steady;
      const double paid = m.s.winnings_credited;
      call();
      for (int k = 0; k < kSquares; ++k)
        if (m.s.lamp_steady[static_cast<std::size_t>(k)] != before[static_cast<std::size_t>(k)])
          t.lit.emplace_back(timer, k);
      if (paid == 0 && m.s.winnings_credited == 1) t.paid_at = timer;
      if (m.s.result_display_done == 1) {
        t.ended_at = timer;
        break;
      }
    }
    return t;
  }
  Timeline show(int n, int v) {
    return run([&] { run_lamp_show(m, n, 21, v, OutcomeKind::lamp_bonus); });
  }
};

TEST_F(BonusTest, EveryBetSquareTakenLightsOnlyThePayingLampAndEndsAt400) {
  const double before = money();
  const Timeline t = show(0, 2);  // the variant means nothing here
  EXPECT_EQ(t.lit, (std::vector<std::pair<int, int>>{{300, 12}}));
  EXPECT_EQ(t.paid_at, 300);
  EXPECT_EQ(t.ended_at, 400);
  EXPECT_EQ(sounds.count("bip4"), 0);
  ASSERT_FALSE(sounds.played.empty());
  EXPECT_EQ(sounds.played.back(), (std::pair<long, std::string>{400, "bip5"}));
  // Paid once: the stakes in, the payouts and the fee out.
  EXPECT_EQ(m.s.reserve, 1000 + 40 - 90 - 2);
  EXPECT_EQ(m.s.fee_revenue, 2);
  EXPECT_EQ(m.s.seats[0].won_points, 60);
  EXPECT_EQ(m.s.seats[1].won_points, 0);
  EXPECT_EQ(m.s.seats[2].won_points, 30);
  EXPECT_EQ(m.s.settled_rounds, 1);
  EXPECT_EQ(money(), before + 40);
  EXPECT_EQ(m.s.payout_running, 1);
  EXPECT_EQ(m.s.single_lamp_off, 1);
  EXPECT_EQ(m.s.lamp_flashing[21], 1);
}

// Squares of the decoy slots in the fixture: slot i holds unbet[i - 1].
constexpr int kSlot[] = {-1, 0, 2, 4, 6, 8, 14, 16, 18, 20};
constexpr int kPaid = 12;

TEST_F(BonusTest, LampsLightInTheOrderOfTheVariantAndPayOnce) {
  struct Case {
    int n, v;
    std::vector<int> order;  // squares lit at 300, 400, ...
    int end;
  };
  const Case cases[] = {
      {1, 0, {kSlot[1], kPaid}, 500},
      {1, 1, {kSlot[1], kPaid}, 500},
      {1, 2, {kPaid, kSlot[1]}, 500},
      {1, 3, {kPaid, kSlot[1]}, 500},
      // v = 0 and v = 3 of script_abas2 light in the same order
      {2, 0, {kPaid, kSlot[1], kSlot[2]}, 600},
      {2, 1, {kSlot[1], kSlot[2], kPaid}, 600},
      {2, 2, {kSlot[1], kPaid, kSlot[2]}, 600},
      {2, 3, {kPaid, kSlot[1], kSlot[2]}, 600},
      {3, 0, {kSlot[1], kSlot[2], kSlot[3], kPaid}, 700},
      {3, 1, {kSlot[1], kSlot[2], kPaid, kSlot[3]}, 700},
      {3, 2, {kSlot[1], kPaid, kSlot[3], kSlot[2]}, 700},
      {3, 3, {kPaid, kSlot[1], kSlot[3], kSlot[2]}, 700},
      {4, 3, {kPaid, kSlot[4], kSlot[3], kSlot[2]}, 700},
      {6, 1, {kSlot[6], kSlot[4], kPaid, kSlot[5]}, 700},
      {9, 0, {kSlot[9], kSlot[3], kSlot[6], kPaid}, 700},
      {9, 1, {kSlot[7], kSlot[2], kPaid, kSlot[9]}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("script_abas" + std::to_string(c.n) + " v=" + std::to_string(c.v));
    m.s.lamp_steady = {};
    m.s.winnings_credited = 0;
    m.s.result_display_done = 0;
    sounds.played.clear();
    const double before = money();
    const Timeline t = show(c.n, c.v);
    std::vector<std::pair<int, int>> expected;
    for (std::size_t i = 0; i < c.order.size(); ++i)
      expected.emplace_back(300 + 100 * static_cast<int>(i), c.order[i]);
    EXPECT_EQ(t.lit, expected);
    EXPECT_EQ(t.ended_at, c.end);
    EXPECT_EQ(sounds.count("bip4"), static_cast<int>(c.order.size()) - 1);
    EXPECT_EQ(money(), before + 40);  // the stakes, once
  }
}

TEST_F(BonusTest, PaymentFrameByScriptAndVariant) {
  // With v = 3 every lamp show pays first, at 300; with v = 0 the four-step shows pay last.
  for (int n = 1; n <= 9; ++n)
    for (int v : {0, 3}) {
      m.s.winnings_credited = 0;
      m.s.result_display_done = 0;
      const int expected = v == 3 ? 300 : n == 1 ? 400 : n == 2 ? 300 : 600;
      EXPECT_EQ(show(n, v).paid_at, expected) << "script_abas" << n << " v=" << v;
    }
}

TEST_F(BonusTest, AStandingTimerRepeatsNothing) {
  // The bonus path calls once per frame; a timer that stands still (a paused frame counter) must
  // neither pay twice nor light a decoy twice.
  for (int call = 0; call < 3; ++call) {
    m.s.round_timer = 300;
    run_lamp_show(m, 3, 21, 3, OutcomeKind::lamp_bonus);  // pays at 300, decoy slot 1 at 400
  }
  for (int call = 0; call < 3; ++call) {
    m.s.round_timer = 400;
    run_lamp_show(m, 3, 21, 3, OutcomeKind::lamp_bonus);
  }
  EXPECT_EQ(m.s.settled_rounds, 1);
  EXPECT_EQ(m.s.seats[0].won_points, 60);
  EXPECT_EQ(m.s.reserve, 1000 + 40 - 90 - 2);
}

TEST_F(BonusTest, DecoysWaitForThePaymentOnTheirSideOfIt) {
  // v = 1 of script_abas3: decoys at 300 and 400 before the payment at 500, one at 600 after it.
  m.s.winnings_credited = 1;  // already paid (say, by a run of the show that came before)
  for (int t : {300, 400}) {
    m.s.round_timer = t;
    run_lamp_show(m, 3, 21, 1, OutcomeKind::lamp_bonus);
  }
  m.s.winnings_credited = 0;
  m.s.round_timer = 600;
  run_lamp_show(m, 3, 21, 1, OutcomeKind::lamp_bonus);
  EXPECT_EQ(m.s.lamp_steady, (std::array<double, 24>{}));
  EXPECT_EQ(sounds.count("bip4"), 0);
}

TEST_F(BonusTest, StopSquareFlashesUntilTheEndOfAPaidShow) {
  m.s.round_timer = 699;
  run_lamp_show(m, 5, 9, 0, OutcomeKind::lamp_bonus);
  EXPECT_EQ(m.s.lamp_flashing[9], 1);
  m.s.lamp_flashing[9] = 0;
  m.s.round_timer = 700;  // the end frame, unpaid: the show still flashes and does not end
  run_lamp_show(m, 5, 9, 0, OutcomeKind::lamp_bonus);
  EXPECT_EQ(m.s.lamp_flashing[9], 1);
  EXPECT_EQ(m.s.result_display_done, 0);
  m.s.lamp_flashing[9] = 0;
  m.s.winnings_credited = 1;
  run_lamp_show(m, 5, 9, 0, OutcomeKind::lamp_bonus);
  EXPECT_EQ(m.s.lamp_flashing[9], 0);
  EXPECT_EQ(m.s.result_display_done, 1);
}

TEST_F(BonusTest, SirenOfShow6StartsOnlyWithTheFigureLatchClear) {
  for (double latch : {0.0, 1.0}) {
    SCOPED_TRACE(latch);
    sounds.played.clear();
    m.engine.stop(snd::siren);
    m.s.bonus_figure_made = latch;
    m.s.winnings_credited = 0;
    m.s.result_display_done = 0;
    std::vector<bool> playing;
    run([&] {
      run_lamp_show(m, 6, 21, 0, OutcomeKind::lamp_bonus);
      playing.push_back(m.engine.is_playing(snd::siren));
    });
    EXPECT_EQ(sounds.count("canhsat"), latch == 0 ? 1 : 0);
    EXPECT_EQ(m.s.bonus_figure_made, 1);
    // Started by the first call, stopped by every later one.
    EXPECT_EQ(playing.front(), latch == 0);
    EXPECT_EQ(std::count(playing.begin() + 1, playing.end(), true), 0);
  }
  // No other show has the siren.
  sounds.played.clear();
  m.s.bonus_figure_made = 0;
  m.s.winnings_credited = 0;
  m.s.result_display_done = 0;
  show(5, 0);
  EXPECT_EQ(sounds.count("canhsat"), 0);
  EXPECT_EQ(m.s.bonus_figure_made, 0);
}

TEST_F(BonusTest, CharacterOutcomesPayTheirExtraOutOfASpareReserve) {
  struct Case {
    double kind_draw;
    double threshold, extra;
  };
  const Case scripts[] = {{8, 30, 10}, {9, 60, 20}, {10, 90, 30}};
  for (const Case& c : scripts) {
    SCOPED_TRACE(c.threshold);
    struct Reserve {
      double before_pay;  // the reserve once the stakes are in and the payouts out
      bool extra;
    };
    // Exactly at the threshold gives nothing: the test is strictly greater.
    for (Reserve r : {Reserve{c.threshold, false}, Reserve{c.threshold + 1, true}}) {
      m.s = Store{};
      m.s.min_uncovered_square = 5;
      m.s.seats[1].potential_payouts[5] = 8;  // only seat 2 stakes on the paying square
      m.s.min_uncovered = 8;
      m.s.table_stake = 6;
      m.s.fee = 1;
      m.s.stop_square = 9;
      m.s.bonus_figure_made = 1;
      m.s.result_display_done = 0;
      m.s.reserve = r.before_pay - 6 + 8 + 1;
      const double before = money();
      const Timeline t = run([&] { bonus_show_for(c.kind_draw)->run(m, 21, 0); });
      EXPECT_EQ(t.paid_at, 700);
      EXPECT_EQ(t.ended_at, 800);
      EXPECT_TRUE(t.lit.empty());  // no lamp for the paying square
      EXPECT_EQ(m.s.lamp_flashing[9], 1);
      EXPECT_EQ(m.s.bonus_figure_made, 0);
      EXPECT_EQ(m.s.seats[0].won_points, 0);
      EXPECT_EQ(m.s.seats[1].won_points, 8 + (r.extra ? c.extra : 0));
      EXPECT_EQ(m.s.seats[2].won_points, 0);
      // The seat with the stake gets its extra; the two without give theirs back.
      EXPECT_EQ(m.s.reserve, r.before_pay - (r.extra ? c.extra : 0));
      EXPECT_EQ(m.s.fee_revenue, 1);
      EXPECT_EQ(m.s.settled_rounds, 1);
      EXPECT_EQ(money(), before + 6);
    }
  }
}

TEST_F(BonusTest, CharacterExtraGoesToEverySeatStakingOnThePayingSquare) {
  m.s.seats[1].potential_payouts[12] = 24;  // now all three seats stake on square 12
  m.s.min_uncovered = 114;
  m.s.table_stake = 60;
  const Timeline t = run([&] { bonus_show_for(10)->run(m, 21, 0); });
  EXPECT_EQ(t.paid_at, 700);
  EXPECT_EQ(m.s.seats[0].won_points, 60 + 30);
  EXPECT_EQ(m.s.seats[1].won_points, 24 + 30);
  EXPECT_EQ(m.s.seats[2].won_points, 30 + 30);
  EXPECT_EQ(m.s.reserve, 1000 + 60 - 114 - 2 - 90);
  EXPECT_EQ(sounds.count("bip5"), 1);
}

}  // namespace
}  // namespace fr
