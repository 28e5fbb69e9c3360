#include "operator/operator.h"

#include <cmath>
#include <span>

#include "books/books.h"
#include "books/play_gate.h"
#include "state/money_bounds.h"
#include "state/phase.h"

namespace fr {
namespace {

constexpr unsigned kPink = 8388863;
constexpr unsigned kBlue = 16711680;
constexpr unsigned kDarkGreen = 4227072;
constexpr unsigned kDarkBlue = 8388608;
constexpr unsigned kRed = 255;

// One line of the panel or of the statistics column: a label followed directly by its value.
struct Line {
  double y;
  std::string_view label;
  unsigned colour;
  double Store::*value;
};

constexpr Line kPanel[] = {
    {10, "TDT:   ", kPink, &Store::reserve},
    {30, "DT:   ", kPink, &Store::fee_revenue},
    {50, "DT2:   ", kBlue, &Store::overflow_revenue},
    {70, "phi game:   ", kBlue, &Store::fee},
    {90, "TDTmax:   ", kBlue, &Store::reserve_cap},
    {110, "TTC1:   ", kBlue, &Store::panel_credits_plus_reserve},
    {130, "TTCn:   ", kBlue, &Store::panel_credits_plus_cap},
    {150, "TONGTHU:   ", kBlue, &Store::closed_revenue},
};

constexpr Line kStatistics[] = {
    {400, "maxa: ", kBlue, &Store::max_covered},
    {420, "tvao: ", kBlue, &Store::table_stake},
    {440, "minb: ", kBlue, &Store::min_uncovered},
    {470, "bas1: ", kBlue, &Store::max_covered_square},
    {500, "bas2: ", kBlue, &Store::min_uncovered_square},
    {525, "nkhongdat: ", kBlue, &Store::unbet_count},
    {575, "d2: ", kBlue, &Store::stop_square},
    {640, "solanbas: ", kBlue, &Store::settled_rounds},
};

void draw_lines(Machine& m, double x, std::span<const Line> lines) {
  DrawList& d = m.engine.draw();
  for (const Line& l : lines) d.text(Font::board, x, l.y, l.colour, l.label, m.s.*l.value);
}

}  // namespace

namespace {

// The click-counter prompts, one row each: the counter, the caption, the amount the answer
// replaces (neither takes a value below 0) and how it is booked.
struct CounterPromptRow {
  double Store::*clicks;
  std::string_view caption;
  double Store::*amount;
  void (*apply)(Machine&, double answer);
};

constexpr CounterPromptRow kCounterPrompts[] = {
    {&Store::fee_prompt_clicks, "PHI GAME", &Store::fee,
     [](Machine& m, double a) { book_setting(m, m.s.fee, a, EventKind::fee); }},
    {&Store::reserve_prompt_clicks, "Tien Du Tru", &Store::reserve,
     [](Machine& m, double a) { book_reserve(m, a, EventKind::reserve); }},
};

}  // namespace

void click_counter_step(Machine& m, CounterPrompt which) {
  const CounterPromptRow& row = kCounterPrompts[static_cast<std::size_t>(which)];
  double& c = m.s.*row.clicks;
  if (c == 10) {
    // The prompt opens only while an operator display mode is on: a player who finds the clicks
    // cannot set the fee or the reserve. The count runs the same either way.
    if (operator_mode_on(m.s) && allowed(m, Action::prompt)) {
      // Cancelled or refused: no change.
      const auto answer = ask_amount(m, row.caption, "", [&](double a) {
        return refuse_amount(m.s, a, false, [&](Store& t, double v) { t.*row.amount = v; });
      });
      if (answer) row.apply(m, *answer);
    }
    c = 0;
  }
  if (c < 10) c += 1;
}

void draw_operator_panel(Machine& m) {
  if (!operator_mode_on(m.s)) return;
  m.engine.draw().rect(790, 10, 1024, 200, kDarkGreen);
  draw_lines(m, 800, kPanel);
  if (m.settings.warn_shipped_secrets)
    m.engine.draw().text(Font::board, 800, 175, kRed, "CHANGE SHIPPED CODES");
  if (m.settings.warn_loose_modes)
    m.engine.draw().text(Font::board, 800, 190, kRed, "FILES WRITABLE BY OTHERS");
}

void draw_run_counters(Machine& m) {
  if (m.s.display_mode != 1) return;
  DrawList& d = m.engine.draw();
  d.text(Font::board, 200, 100, kDarkBlue, "", m.s.empty_table_frames);
  d.text(Font::board, 300, 100, kDarkBlue, "", m.s.round_timer);
  d.text(Font::board, 400, 100, kDarkBlue, "", m.s.round_timer_mod100);
}

void draw_statistics(Machine& m) {
  if (!operator_mode_on(m.s)) return;
  DrawList& d = m.engine.draw();
  // The square in slot covered_draw of the covered list; a slot outside the list shows 0.
  const double slot = m.s.covered_draw;
  const bool in_list = slot >= 0 && slot < static_cast<double>(m.s.covered_paying_squares.size()) &&
                       std::trunc(slot) == slot;
  const double covered = in_list ? m.s.covered_paying_squares[static_cast<std::size_t>(slot)] : 0;
  draw_lines(m, 900, kStatistics);
  d.text(Font::board, 900, 655, kBlue, "rand7: ", covered);
}

void update_panel_totals(Store& s) {
  if (s.phase != Phase::idle) return;
  s.panel_credits_plus_reserve = s.credits_total + s.reserve - s.fee;
  s.panel_credits_plus_cap = s.credits_total + s.reserve_cap - s.fee;
}

}  // namespace fr
