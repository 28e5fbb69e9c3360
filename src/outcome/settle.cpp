/*
 * Books a round's result into the store in one fixed order; payouts_on reads each seat's winnings
 * from the potential payouts that update_exposure builds.
 */
#include "outcome/settle.h"

#include "books/books.h"

namespace fr {

Won payouts_on(const Store& s, int k) {
  Won w{};
  // Cast to size_t, -1 would index far past the table.
  if (k < 0) return w;
  const auto u = static_cast<std::size_t>(k);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = s.seats[i].potential_payouts[u];
  return w;
}

void settle(Machine& m, const Settlement& st, const std::function<void()>& extra) {
  Store& s = m.s;
  // Taken ahead of the first change, because books->settled receives it after the reserve and won
  // points have moved.
  const Books::Before before = m.books ? m.books->before() : Books::Before{};
  s.settled_rounds += 1;
  s.reserve += st.reserve_change;
  if (extra) extra();
  s.fee_revenue += s.fee;
  for (std::size_t i = 0; i < st.won.size(); ++i) s.seats[i].won_points += st.won[i];
  const OutcomeKind kind =
      st.kind == OutcomeKind::win && st.won == Won{} ? OutcomeKind::loss : st.kind;
  m.settled_kind = kind;
  if (m.books) m.books->settled(before, kind);
  // A latch whose bit is absent stays set, so update_exposure keeps that draw.
  if (st.latches & kDoubleStakesLatch) s.double_stakes_draw_latched = 0;
  if (st.latches & kUnbetLatch) s.unbet_draw_latched = 0;
  if (st.latches & kKindLatch) s.outcome_kind_draw_latched = 0;
  if (st.latches & kSquareLatch) s.square_draw_latched = 0;
  if (st.closes != Closes::nothing) s.winnings_credited = 1;
  if (st.closes == Closes::round) {
    s.round_settled = 1;
    s.outcome_fixed = 1;
  }
}

}  // namespace fr
