// The outcome-kind table: every row's draw, forced on a table of stakes that allows every kind,
// ends in a settlement that the books record as the row's kind, and the simulator reports that
// same kind.

#include "outcome/outcome_kinds.h"

#include <gtest/gtest.h>

#include "books/books.h"
#include "outcome/bonus.h"
#include "sim/sim_machine.h"

namespace fr {
namespace {

struct Row {
  int draw;
  OutcomeKind kind;
  bool show;
};
constexpr Row kRows[] = {
#define FR_OUTCOME(draw, routine, kind) {draw, OutcomeKind::kind, false},
#define FR_BONUS_SHOW(draw, routine, kind, ...) {draw, OutcomeKind::kind, true},
#include "outcome/outcome_kinds.def"
#undef FR_OUTCOME
#undef FR_BONUS_SHOW
};

// One seat on squares 1, 12 and 16 (uncovered, the smallest pays 20) and on square 2 (covered):
// squares 3, 7 and 14 carry nothing, so the all-lamps show and both flights can run, and twice
// the stakes stay below the smallest uncovered payout, so the draw decides.
sim::Stakes stakes_for_every_kind() {
  sim::Stakes st{};
  for (int k : {1, 2, 12, 16}) st[0][static_cast<std::size_t>(k)] = 1;
  return st;
}

TEST(OutcomeKinds, EveryDrawSettlesAsItsRowsKind) {
  ASSERT_EQ(static_cast<int>(std::size(kRows)), kKindDraws);
  for (const Row& row : kRows) {
    for (const bool fast : {false, true}) {
      sim::SimMachine sm({}, 3, {}, fast);
      Books books(sm.machine());
      const sim::RoundResult r = sm.play(stakes_for_every_kind(), [&](Machine& m) {
        m.s.outcome_kind_draw = row.draw;
        m.s.outcome_kind_draw_latched = 1;
      });
      const std::string where = "draw " + std::to_string(row.draw) + (fast ? " fast" : " whole");
      ASSERT_TRUE(r.settled) << where;
      ASSERT_EQ(books.recall().size(), 1u) << where;
      EXPECT_EQ(outcome_kind_name(books.recall().back().kind), outcome_kind_name(row.kind))
          << where;
      EXPECT_EQ(outcome_kind_name(r.kind), outcome_kind_name(row.kind)) << where;
      EXPECT_EQ(r.stop_square == 9 || r.stop_square == 21, row.show) << where;
      EXPECT_EQ(bonus_show_for(row.draw) != nullptr, row.show) << where;
    }
  }
  EXPECT_EQ(bonus_show_for(kKindDraws), nullptr);
  EXPECT_EQ(bonus_show_for(3.5), nullptr);
}

// The report keeps its names and order whatever the books call the kinds.
TEST(OutcomeKinds, ReportSlotsAndNames) {
  std::string names;
  for (int slot = 0; slot < sim::kKinds; ++slot)
    names += std::string(sim::kind_name(sim::kind_in_slot(slot))) + " ";
  EXPECT_EQ(names, "loss win refund double all_lamps spin sweep bonus_lamps character ");
  for (const OutcomeKindInfo& k : kOutcomeKindTable) {
    EXPECT_EQ(sim::kind_in_slot(static_cast<int>(sim::kind_slot(k.kind))), k.kind);
    EXPECT_EQ(outcome_kind_named(k.books_name), k.kind);
  }
  EXPECT_EQ(outcome_kind_named("double"), std::nullopt);
}

}  // namespace
}  // namespace fr
