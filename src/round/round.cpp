/*
 * Carries a round through its commands: start, re-bet, collect and clear. start_run() takes the
 * phase from idle to running, the light's schedule brings it to stopped, and rebet() or
 * collect_and_clear() returns it to idle. Both move won points into credits, per seat and in the
 * totals, and drop the latched draws of the finished round.
 */
#include "round/round.h"

#include <algorithm>

#include "books/books.h"
#include "books/play_gate.h"
#include "outcome/decision.h"
#include "state/cap_transfer.h"
#include "state/index.h"
#include "state/phase.h"
#include "state/round_timings.h"
#include "state/squares.h"

namespace fr {

void transfer_reserve_overflow(Machine& m) {
  Store& s = m.s;
  // Kept so that the books receive just the amount moved by this call, not the running revenue.
  const double revenue_before = s.overflow_revenue;
  transfer_whole_caps(s.reserve, s.overflow_revenue, s.reserve_cap);
  if (m.books && s.overflow_revenue != revenue_before)
    m.books->overflow(s.overflow_revenue - revenue_before);
}

void start_run(Machine& m, bool full) {
  Store& s = m.s;
  if (s.phase != Phase::idle) return;
  s.light_step_frames = kStartStepFrames;
  s.frame_clock = start_clock(s.light_position);
  s.phase = Phase::running;
  if (full) {
    s.result_display_done = 0;
    s.round_timer = 0;
    s.light_stage = 0;
    s.outcome_fixed = 0;
    s.round_settled = 0;
  }
  // The light's speed-up marks are measured from this square, so it must stay fixed while
  // light_position moves on.
  s.run_start_position = s.light_position;
  // With no bets the stop square is a plain draw over all 24 squares; with bets it is not chosen
  // here.
  if (s.table_stake == 0) s.stop_square = m.draw_outcome(0, 23);
  // Goes before the inputs are fixed, so that the decision sees the reserve after the transfer.
  transfer_reserve_overflow(m);
  // The decision reads the reserve and the credits as they stand now until the light stops, so
  // that an operator change during the run cannot move the stop square.
  fix_decision_inputs(m);
}

void clear_round_draws(Store& s, bool keep_covered_draw) {
  s.win_chime_done = 0;
  s.outcome_kind_draw_latched = 0;
  s.group_draw_latched = 0;
  s.side_draw_latched = 0;
  if (!keep_covered_draw) {
    s.covered_draw = 0;
    s.covered_draw_latched = 0;
  }
}

void collect_won_points(Machine& m) {
  Store& s = m.s;
  // The books are told first, while the seats still hold their won points; the loop below zeroes
  // them.
  if (m.books) m.books->collect(s);
  for (Seat& seat : s.seats) {
    seat.credits += seat.won_points;
    seat.won_points = 0;
  }
}

namespace {

// The re-bet: collects the won points, charges every seat its bets again and reopens phase 0.
// One seat short of its bets blocks it for all, its won points notwithstanding.
void rebet(Machine& m) {
  Store& s = m.s;
  const bool every_seat_covers = std::all_of(s.seats.begin(), s.seats.end(), [](const Seat& seat) {
    return seat.round_stake <= seat.credits;
  });
  if (!(every_seat_covers && s.table_stake != 0 && s.light_stopped == 1)) return;
  if (!allowed(m, Action::rebet)) return;
  if (m.books) m.books->rebet(s);
  s.credits_total += s.won_points_total;
  s.won_points_total = 0;
  for (Seat& seat : s.seats) {
    // With 50 credits, 30 won and a stake of 20, the seat goes on with 60.
    seat.credits += seat.won_points - seat.round_stake;
    seat.won_points = 0;
  }
  s.light_stopped = 0;
  s.winnings_credited = 0;
  s.phase = Phase::idle;
  clear_round_draws(s, false);
  s.save_wanted = 1;
}

}  // namespace

void collect_and_clear(Machine& m, bool pause) {
  Store& s = m.s;
  s.credits_total += s.won_points_total;
  s.won_points_total = 0;
  collect_won_points(m);
  // Bets are wiped only after a stopped light; those laid on an idle board stay.
  if (s.light_stopped == 1) {
    for (int k : kBettableSquares) {
      for (Seat& seat : s.seats) seat.stakes[static_cast<std::size_t>(k)] = 0;
    }
    s.light_stopped = 0;
    s.winnings_credited = 0;
    s.phase = Phase::idle;
  }
  clear_round_draws(s, pause);
  s.save_wanted = 1;
  if (pause) s.round_timer = 0;
}

void player_start(Machine& m) {
  if (m.s.payout_running != 0 || !allowed(m, Action::start)) return;
  // Every round starts from books that reconcile.
  if (m.books && !m.books->check_identities("round start")) return;
  // If the re-bet is blocked on a stopped board, the phase stays stopped and start_run() returns
  // at once. After a collect the phase is already idle, so rebet() does nothing and the run
  // starts.
  rebet(m);
  start_run(m, true);
}

void collect_command(Machine& m) {
  if (!allowed(m, Action::collect)) return;
  Store& s = m.s;
  const int paying = square_index(s.min_uncovered_square);
  // No paying square counts as mark 0, so the won points are collected directly.
  const double mark = paying >= 0 ? s.lamp_flashing[static_cast<std::size_t>(paying)] : 0;
  if (mark == 0) collect_won_points(m);
  // Before this frame a press leaves the payout running, and the test at the end then keeps the
  // board. From this frame on, the same press ends the show and clears.
  if (mark == 1 && s.round_timer >= kShowEndSoundFrame) {
    s.payout_running = 0;
    s.lamp_flashing[static_cast<std::size_t>(paying)] = 0;
  }
  if (s.credits_total != 0) s.all_lamps_flashing = 0;
  if (s.phase == Phase::stopped && s.payout_running == 0) collect_and_clear(m, false);
}

}  // namespace fr
