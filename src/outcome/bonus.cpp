// The bonus shows of the bonus squares. A show keeps no state of its own: each call reads the round
// timer round_timer and the payment flag winnings_credited and does what falls due in that frame,
// so the same call can be repeated every frame until the collect button releases the board.

#include "outcome/bonus.h"

#include <algorithm>
#include <array>
#include <functional>

#include "outcome/settle.h"
#include "state/board_assets.h"
#include "state/index.h"
#include "state/round_timings.h"

namespace fr {
namespace {

constexpr int kPay =
    0;  // a step that pays; any other entry is a decoy's slot of unbet_squares (1 to 9)

// One lamp show: its steps by variant, in the order they fire from kShowStartFrame (the stop square
// flashes alone until then), and its end frame.
struct LampShow {
  int steps;
  int end;
  std::array<std::array<int, 4>, 4> order;  // [variant][step]
};

constexpr int P = kPay;
constexpr std::array<LampShow, 10> kLampShows{{
    {1, 400, {{{P}, {P}, {P}, {P}}}},
    {2, 500, {{{1, P}, {1, P}, {P, 1}, {P, 1}}}},
    {3, 600, {{{P, 1, 2}, {1, 2, P}, {1, P, 2}, {P, 1, 2}}}},
    {4, 700, {{{1, 2, 3, P}, {1, 2, P, 3}, {1, P, 3, 2}, {P, 1, 3, 2}}}},
    {4, 700, {{{1, 2, 4, P}, {1, 2, P, 3}, {1, P, 3, 4}, {P, 4, 3, 2}}}},
    {4, 700, {{{1, 3, 5, P}, {2, 4, P, 5}, {3, P, 5, 4}, {P, 5, 3, 2}}}},
    {4, 700, {{{2, 4, 6, P}, {6, 4, P, 5}, {6, P, 5, 4}, {P, 5, 3, 6}}}},
    {4, 700, {{{7, 4, 6, P}, {7, 4, P, 5}, {6, P, 7, 4}, {P, 5, 7, 6}}}},
    {4, 700, {{{8, 4, 6, P}, {7, 8, P, 5}, {6, P, 8, 4}, {P, 5, 8, 6}}}},
    {4, 700, {{{9, 3, 6, P}, {7, 2, P, 9}, {6, P, 8, 3}, {P, 5, 8, 3}}}},
}};

constexpr int kSirenShow = 6;  // the one lamp show with the siren

// What a character outcome pays on top: the reserve must exceed `threshold` and gives it up; each
// seat with a stake on the paying square gets `extra`, the others' shares go back to the reserve.
struct CharacterShow {
  double threshold;
  double extra;
};
constexpr CharacterShow kLionShow{30, 10};
constexpr CharacterShow kFrogShow{60, 20};
constexpr CharacterShow kRobotShow{90, 30};

void mark(std::array<double, 24>& flags, double square) {
  if (const int k = square_index(square); k >= 0) flags[static_cast<std::size_t>(k)] = 1;
}

double payout(const std::array<double, 24>& seat, int k) {
  return k >= 0 ? seat[static_cast<std::size_t>(k)] : 0;
}

void hold_board(Machine& m) {
  m.s.payout_running = 1;
  m.s.single_lamp_off = 1;
}

// The settlement of a show, against the paying square min_uncovered_square; `extra` (when given)
// runs right after the reserve's change, as it reads the reserve that the stakes just reached.
void pay(Machine& m, OutcomeKind kind, const std::function<void(int k)>& extra = {}) {
  Store& s = m.s;
  const int k = square_index(s.min_uncovered_square);
  const std::function<void()> extra_on_k =
      extra ? std::function<void()>([&] { extra(k); }) : std::function<void()>();
  settle(m, {s.table_stake - s.min_uncovered - s.fee, payouts_on(s, k), kind, 0, Closes::payment},
         extra_on_k);
}

void character_show(Machine& m, const CharacterShow& show, OutcomeKind kind) {
  Store& s = m.s;
  hold_board(m);
  if (s.round_timer < kCharacterEndFrame || s.winnings_credited == 0)
    mark(s.lamp_flashing, s.stop_square);
  if (s.round_timer == kCharacterPayFrame && s.winnings_credited == 0) {
    pay(m, kind, [&](int k) {
      if (s.reserve <= show.threshold) return;
      s.reserve -= show.threshold;
      for (Seat& seat : s.seats) {
        if (payout(seat.potential_payouts, k) != 0)
          seat.won_points += show.extra;
        else
          s.reserve += show.extra;
      }
    });
  }
  if (s.round_timer >= kCharacterEndFrame && s.winnings_credited == 1) {
    m.engine.play(snd::show_end);
    s.result_display_done = 1;
    s.bonus_figure_made = 0;
  }
}

}  // namespace

void run_lamp_show(Machine& m, int n, int s, int v, OutcomeKind kind) {
  Store& st = m.s;
  const LampShow& show = kLampShows[static_cast<std::size_t>(std::clamp(n, 0, 9))];
  const auto& order = show.order[static_cast<std::size_t>(v >= 0 && v <= 3 ? v : 0)];

  hold_board(m);
  if (st.round_timer < show.end || st.winnings_credited == 0) mark(st.lamp_flashing, s);

  // Each value of the round timer comes once, so each step fires once; a decoy before the
  // payment waits for it not to have happened, a decoy after it for it to have happened.
  const int paid_at =
      static_cast<int>(std::find(order.begin(), order.begin() + show.steps, kPay) - order.begin());
  for (int i = 0; i < show.steps; ++i) {
    if (st.round_timer != kShowStartFrame + kShowStepFrames * i) continue;
    const int slot = order[static_cast<std::size_t>(i)];
    if (slot == kPay) {
      if (st.winnings_credited == 0) {
        mark(st.lamp_steady, st.min_uncovered_square);
        pay(m, kind);
      }
    } else if (st.winnings_credited == (i < paid_at ? 0 : 1)) {
      mark(st.lamp_steady, st.unbet_squares[static_cast<std::size_t>(slot)]);
      m.engine.play(snd::show_step);
    }
  }

  if (st.round_timer >= show.end && st.winnings_credited == 1) {
    m.engine.play(snd::show_end);
    st.result_display_done = 1;
  }

  if (n == kSirenShow) {
    if (st.round_timer > 0 && st.round_timer <= kSirenUntilFrame && st.bonus_figure_made == 0) {
      m.engine.play(snd::siren);
      st.bonus_figure_made = 1;
    } else {
      m.engine.stop(snd::siren);
    }
  }
}

namespace {

// The routines of the outcome-kind table's show rows.

// The lamp show that fits the table: one decoy fewer than the unbet squares, at most nine.
void lamp_show(Machine& m, int stop_square, int variant, OutcomeKind kind) {
  const double unbet = m.s.unbet_count;
  const int n = unbet >= 9 ? 9 : unbet <= 0 ? 0 : static_cast<int>(unbet);
  run_lamp_show(m, n, stop_square, variant, kind);
}

void lion_show(Machine& m, int, int, OutcomeKind kind) { character_show(m, kLionShow, kind); }
void frog_show(Machine& m, int, int, OutcomeKind kind) { character_show(m, kFrogShow, kind); }
void robot_show(Machine& m, int, int, OutcomeKind kind) { character_show(m, kRobotShow, kind); }

constexpr BonusShow kBonusShows[] = {
#define FR_OUTCOME(...)
#define FR_BONUS_SHOW(draw, routine, kind, name, figure, path_siren) \
  {draw, OutcomeKind::kind, name, ObjectKind::figure, path_siren, routine},
#include "outcome/outcome_kinds.def"
#undef FR_OUTCOME
#undef FR_BONUS_SHOW
};

}  // namespace

std::span<const BonusShow> bonus_shows() { return kBonusShows; }

const BonusShow* bonus_show_for(double kind_draw) {
  for (const BonusShow& show : kBonusShows)
    if (show.kind_draw == kind_draw) return &show;
  return nullptr;
}

}  // namespace fr
