// The second half of the outcome controller: the evaluation that steers the light to its stop
// square, the settlement of a stopped round against the reserve, the bonus path and the win
// chime.

#include "outcome/decision.h"

#include <cmath>

#include "outcome/bonus.h"
#include "outcome/controller.h"
#include "outcome/outcome_kinds.h"
#include "outcome/settle.h"
#include "state/board_assets.h"
#include "state/index.h"
#include "state/object_kind.h"
#include "state/phase.h"
#include "state/round_timings.h"
#include "state/squares.h"

namespace fr {
namespace {

// A slot of a square list or table read by a draw; a slot that no list has (a value set from
// outside) reads as an unwritten slot.
template <std::size_t N>
double slot(const std::array<double, N>& a, double i) {
  return i >= 0 && i < static_cast<double>(N) && i == std::floor(i) ? a[static_cast<std::size_t>(i)]
                                                                    : 0;
}

double payout(const Store& s, double k) {
  const int i = square_index(k);
  if (i < 0) return 0;
  const auto u = static_cast<std::size_t>(i);
  double total = 0;
  for (const Seat& seat : s.seats) total += seat.potential_payouts[u];
  return total;
}

// The values an evaluation tests, as they stand when it begins: a settlement made by the outcome
// it takes does not change which outcome that is.
struct Inputs {
  double table_stake, max_covered, min_uncovered, margin, credits_total;
  double unbet_count, unbet_draw, double_stakes_draw, square_draw, outcome_kind_draw, side_draw,
      covered_draw;
  double max_covered_square, min_uncovered_square, min_uncovered_square_last, stake_on_square3,
      stake_on_square15, round_settled;
  bool stopped;
};

Inputs inputs_of(const Machine& m) {
  const Store& s = m.s;
  const bool fixed = m.locals.decision_inputs_fixed == 1 && s.phase != Phase::idle;
  return Inputs{s.table_stake,
                s.max_covered,
                s.min_uncovered,
                fixed ? m.locals.fixed_reserve_margin : s.reserve - s.fee,
                fixed ? m.locals.fixed_credits_total : s.credits_total,
                s.unbet_count,
                s.unbet_draw,
                s.double_stakes_draw,
                m.locals.square_draw,
                s.outcome_kind_draw,
                s.side_draw,
                s.covered_draw,
                s.max_covered_square,
                s.min_uncovered_square,
                s.min_uncovered_square_last,
                s.stake_on_square3,
                s.stake_on_square15,
                s.round_settled,
                light_stopped(s)};
}

Won pays(const Store& s, double k) { return payouts_on(s, square_index(k)); }

// Each seat's stake of the round times a factor (a refund, double stakes).
Won seat_stakes_times(const Store& s, double factor) {
  Won w{};
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = factor * s.seats[i].round_stake;
  return w;
}

// Settles the round once the light has stopped: R into the reserve (it includes −fee), the fee into
// the fee revenue, the won points to the seats. Returns whether it settled.
bool close_round(Machine& m, double r, Won w, unsigned latches, bool win_sound = false,
                 OutcomeKind kind = OutcomeKind::win) {
  Store& s = m.s;
  if (!light_stopped(s) || s.winnings_credited != 0) return false;
  if (win_sound) m.engine.play(snd::win_chime);
  settle(m, {r, w, kind, latches, Closes::round});
  return true;
}

// Stops on square k and pays its bettors; the reserve is charged exactly what is paid.
void win_on(Machine& m, double k, unsigned latches = 0, OutcomeKind kind = OutcomeKind::win) {
  m.s.stop_square = k;
  close_round(m, m.s.table_stake - payout(m.s, k) - m.s.fee, pays(m.s, k), latches, false, kind);
}

// Stops on stop_square and pays square k the smallest uncovered payout, min_uncovered.
void pay_smallest(Machine& m, const Inputs& in, double stop_square, double k, unsigned latches = 0,
                  OutcomeKind kind = OutcomeKind::win) {
  m.s.stop_square = stop_square;
  close_round(m, in.table_stake - in.min_uncovered - m.s.fee, pays(m.s, k), latches, false, kind);
}

// Double stakes: every seat wins twice its total bet.
void double_stakes(Machine& m, double stop_square, bool win_sound) {
  Store& s = m.s;
  s.stop_square = stop_square;
  close_round(m, -s.table_stake - s.fee, seat_stakes_times(s, 2), kDoubleStakesLatch | kUnbetLatch,
              win_sound, OutcomeKind::double_stakes);
}

double by_double_stakes_draw(double r, const double (&table)[4]) {
  return table[to_index(r, 4).value_or(0)];
}

// All lamps flash while the board is held; the round settles at kShowStartFrame.
void all_lamps(Machine& m, const Inputs& in, double stop_square, OutcomeKind kind) {
  Store& s = m.s;
  s.stop_square = stop_square;
  if (!in.stopped) return;
  s.payout_running = 1;
  s.single_lamp_off = 1;
  s.all_lamps_flashing = 1;
  if (s.round_timer == kShowStartFrame && s.winnings_credited == 0) {
    close_round(m, in.table_stake - in.min_uncovered - s.fee, pays(s, in.min_uncovered_square), 0,
                false, kind);
    s.payout_running = 0;
    s.single_lamp_off = 0;
    s.all_lamps_flashing = 0;
  }
}

// The spin (kSpinSquare) and sweep (kSweepSquare) outcomes hand the round to a flying figure, whose
// touch on the paying lamp settles it.
void flight(Machine& m, const Inputs& in, int square) {
  Store& s = m.s;
  s.stop_square = square;
  if (!in.stopped) return;
  s.payout_running = 1;
  s.single_lamp_off = 1;
  s.lamp_flashing[static_cast<std::size_t>(square)] = 1;
  if (s.winnings_credited != 0) return;
  if (square == kSpinSquare) {
    s.sun_flight_request = 1;
  } else {
    s.sweep_request = 1;
    s.grape_ride_request = 1;
  }
  s.winnings_credited = 1;
  s.round_settled = 1;
  s.outcome_fixed = 1;
}

// The routines of the outcome-kind table's rows (outcome_kinds.def), each settling as its row's
// kind where the table allows it.

// Either end of the squares with the smallest uncovered payout, as the side draw chooses.
double either_end(const Inputs& in) {
  return in.side_draw == 0 ? in.min_uncovered_square : in.min_uncovered_square_last;
}

void smallest_at_either_end(Machine& m, const Inputs& in, OutcomeKind kind) {
  pay_smallest(m, in, either_end(in), either_end(in), 0, kind);
}

void smallest_from_mystery_square(Machine& m, const Inputs& in, OutcomeKind kind) {
  pay_smallest(m, in, kMysterySquare, in.min_uncovered_square, 0, kind);
}

void refund(Machine& m, const Inputs&, OutcomeKind kind) {
  Store& s = m.s;
  s.stop_square = kRefundSquare;
  close_round(m, -s.fee, seat_stakes_times(s, 1), 0, false, kind);
}

void covered_win(Machine& m, const Inputs& in, OutcomeKind kind) {
  win_on(m, slot(m.s.covered_paying_squares, in.covered_draw), 0, kind);
}

void all_lamps_or_smallest(Machine& m, const Inputs& in, OutcomeKind kind) {
  const Store& s = m.s;
  if (s.square_payouts[kTopPrizeSquare] == 0)
    all_lamps(m, in, kTopPrizeSquare, kind);
  else if (s.square_payouts[kSecondPrizeSquare] == 0)
    all_lamps(m, in, kSecondPrizeSquare, kind);
  else
    smallest_at_either_end(m, in, OutcomeKind::win);
}

// The figures book the flights' kinds (round/figures.cpp).
void spin_or_covered_win(Machine& m, const Inputs& in, OutcomeKind) {
  if (m.s.square_payouts[kSpinSquare] == 0)
    flight(m, in, kSpinSquare);
  else
    covered_win(m, in, OutcomeKind::win);
}

void sweep_or_smallest(Machine& m, const Inputs& in, OutcomeKind) {
  if (m.s.square_payouts[kSweepSquare] == 0)
    flight(m, in, kSweepSquare);
  else
    smallest_from_mystery_square(m, in, OutcomeKind::win);
}

// A bonus show: the round is held for the bonus path, which runs the show.
void enter_bonus_path(Machine& m, const Inputs& in, OutcomeKind) {
  if (in.round_settled == 0) m.s.outcome_fixed = 1;
}

struct KindDraw {
  void (*routine)(Machine& m, const Inputs& in, OutcomeKind kind);
  OutcomeKind kind;
};
constexpr KindDraw kKindDrawRows[] = {
#define FR_OUTCOME(draw, routine, kind) {routine, OutcomeKind::kind},
#define FR_BONUS_SHOW(draw, routine, kind, ...) {enter_bonus_path, OutcomeKind::kind},
#include "outcome/outcome_kinds.def"
#undef FR_OUTCOME
#undef FR_BONUS_SHOW
};
static_assert(std::size(kKindDrawRows) == kKindDraws);

void by_selector(Machine& m, const Inputs& in) {
  const std::optional<int> whole = to_whole_int(in.outcome_kind_draw);
  if (!whole || *whole != in.outcome_kind_draw || *whole < 0 || *whole >= kKindDraws) return;
  const KindDraw& row = kKindDrawRows[*whole];
  row.routine(m, in, row.kind);
}

// The evaluation: at most one outcome, chosen on the values as they stood when it began.
void evaluate(Machine& m) {
  Store& s = m.s;
  const Inputs in = inputs_of(m);

  // Two squares carry bets.
  if (in.unbet_count == 20) {
    if (std::fmod(in.outcome_kind_draw, 2) == 0) {
      win_on(m, slot(s.unbet_squares, in.unbet_draw),
             kDoubleStakesLatch | kUnbetLatch | kKindLatch);
      return;
    }
    s.evaluation_past_two_squares = 1;
  }

  // One square carries bets.
  if (in.unbet_count == 21) {
    if (in.min_uncovered < in.margin && in.square_draw == 0) {
      pay_smallest(m, in, in.min_uncovered_square, in.min_uncovered_square, kSquareLatch);
      return;
    }
    if (in.min_uncovered < in.margin) {
      win_on(m, slot(s.unbet_squares, in.unbet_draw),
             kDoubleStakesLatch | kUnbetLatch | kSquareLatch);
      return;
    }
    s.evaluation_past_one_square = 1;
  }

  if (in.credits_total < 0 && in.table_stake < in.margin && in.stake_on_square3 == 0 &&
      in.stake_on_square15 == 0) {
    double_stakes(
        m,
        by_double_stakes_draw(in.double_stakes_draw, {kBonusSquareRight, kBonusSquareLeft,
                                                      kTopPrizeSquare, kSecondPrizeSquare}),
        false);
  } else {
    if (in.min_uncovered - in.table_stake < in.margin && in.min_uncovered != kCoveredMarker) {
      if (2 * in.table_stake > in.min_uncovered && in.table_stake < in.margin &&
          in.outcome_kind_draw == 0)
        double_stakes(
            m,
            by_double_stakes_draw(in.double_stakes_draw, {kBonusSquareRight, kBonusSquareLeft,
                                                          kBonusSquareRight, kBonusSquareLeft}),
            true);
      else
        by_selector(m, in);
    } else if (in.max_covered != 0 && in.min_uncovered != kCoveredMarker) {
      win_on(m, slot(s.covered_paying_squares, in.covered_draw));
    } else if (in.min_uncovered == kCoveredMarker && in.table_stake == in.max_covered) {
      s.stop_square = slot(s.unbet_squares, in.unbet_draw);
      close_round(m, in.max_covered - s.fee, {}, kDoubleStakesLatch | kUnbetLatch);
    } else if (in.min_uncovered == kCoveredMarker) {
      s.stop_square = in.max_covered_square;
      close_round(m, in.table_stake - in.max_covered - s.fee, pays(s, in.max_covered_square), 0);
    } else {
      win_on(m, slot(s.unbet_squares, in.unbet_draw), kDoubleStakesLatch | kUnbetLatch);
    }
    s.save_wanted = 1;
  }
  s.evaluation_past_one_square = 0;
  s.evaluation_past_two_squares = 0;
}

// A stop on a bonus square runs its show, once per frame until the show has ended.
void bonus_path(Machine& m) {
  Store& s = m.s;
  s.stop_square = s.side_draw == 0 ? kBonusSquareLeft : kBonusSquareRight;
  if (!light_stopped(s)) return;
  const auto stop_square = static_cast<int>(s.stop_square);
  // run_lamp_show reads 0 for any other value.
  const int variant = to_whole_int(m.locals.group_draw).value_or(0);
  auto figure = [&](ObjectKind kind) {
    if (s.bonus_figure_made != 0) return;
    spawn_object(m.engine, kind, 528, 304);
    s.bonus_figure_made = 1;
  };
  if (const BonusShow* show = bonus_show_for(s.outcome_kind_draw)) {
    if (show->figure != ObjectKind::none) figure(show->figure);
    show->run(m, stop_square, variant);
  }
}

}  // namespace

void fix_decision_inputs(Machine& m) {
  const Store& s = m.s;
  m.locals.fixed_reserve_margin = s.reserve - s.fee;
  double credits = 0;
  for (const Seat& seat : s.seats) credits += seat.credits;
  m.locals.fixed_credits_total = credits;
  m.locals.decision_inputs_fixed = 1;
}

void decide_outcome(Machine& m) {
  Store& s = m.s;
  // Back in phase 0 the decision reads the live values again.
  if (s.phase == Phase::idle) m.locals.decision_inputs_fixed = 0;
  if (s.outcome_fixed == 0 && s.table_stake != 0) evaluate(m);
  if (s.outcome_fixed == 1 && s.round_settled == 0) bonus_path(m);
  if (std::any_of(s.seats.begin(), s.seats.end(),
                  [](const Seat& seat) { return seat.won_points != 0; }) &&
      s.win_chime_done == 0) {
    m.engine.play(snd::bet_beep);
    s.win_chime_done = 1;
  }
}

}  // namespace fr
