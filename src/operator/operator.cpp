#include "operator/operator.h"

#include <cmath>
#include <span>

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
    {10, "TDT:   ", kPink, &Store::tiendutru},       {30, "DT:   ", kPink, &Store::tiendoanhthu},
    {50, "DT2:   ", kBlue, &Store::doanhthu},        {70, "phi game:   ", kBlue, &Store::phigame},
    {90, "TDTmax:   ", kBlue, &Store::tiendutrumax}, {110, "TTC1:   ", kBlue, &Store::tienthangc1},
    {130, "TTCn:   ", kBlue, &Store::tienthangcn},   {150, "TONGTHU:   ", kBlue, &Store::doanhthu2},
};

constexpr Line kStatistics[] = {
    {400, "maxa: ", kBlue, &Store::maxa}, {420, "tvao: ", kBlue, &Store::tvao},
    {440, "minb: ", kBlue, &Store::minb}, {470, "bas1: ", kBlue, &Store::bas1},
    {500, "bas2: ", kBlue, &Store::bas2}, {525, "nkhongdat: ", kBlue, &Store::nkhongdat},
    {575, "d2: ", kBlue, &Store::d2},     {640, "solanbas: ", kBlue, &Store::solanbas},
};

void draw_lines(Machine& m, double x, std::span<const Line> lines) {
  DrawList& d = m.engine.draw();
  for (const Line& l : lines) d.text(Font::board, x, l.y, l.colour, l.label, m.s.*l.value);
}

}  // namespace

bool display_mode_on(const Machine& m) { return m.s.hienthi >= 1 && m.s.hienthi <= 4; }

void click_counter_step(Machine& m, CounterPrompt which) {
  const bool fee = which == CounterPrompt::fee;
  double& c = fee ? m.s.chinhphigame : m.s.chinhtiendutru;
  if (c == 10) {
    // The prompt opens only while an operator display mode is on: a player who finds the clicks
    // cannot set the fee or the reserve. The count runs the same either way.
    if (display_mode_on(m)) {
      const auto answer = m.ask_number(fee ? "PHI GAME" : "Tien Du Tru", "");
      if (answer) (fee ? m.s.phigame : m.s.tiendutru) = *answer;  // cancelled: nothing changes
    }
    c = 0;
  }
  if (c < 10) c += 1;
}

void draw_operator_panel(Machine& m) {
  if (!display_mode_on(m)) return;
  m.engine.draw().rect(790, 10, 1024, 200, kDarkGreen);
  draw_lines(m, 800, kPanel);
  if (m.settings.warn_shipped_secrets)
    m.engine.draw().text(Font::board, 800, 175, kRed, "SHIPPED CODES IN USE: CHANGE THEM");
}

void draw_run_counters(Machine& m) {
  if (m.s.hienthi != 1) return;
  DrawList& d = m.engine.draw();
  d.text(Font::board, 200, 100, kDarkBlue, "", m.s.chaydi);
  d.text(Font::board, 300, 100, kDarkBlue, "", m.s.chaydi2);
  d.text(Font::board, 400, 100, kDarkBlue, "", m.s.dchaydi2);
}

void draw_statistics(Machine& m) {
  if (!display_mode_on(m)) return;
  DrawList& d = m.engine.draw();
  // The square in slot rand7 of the covered list; a slot outside the list shows 0.
  const double slot = m.s.rand7;
  const bool in_list =
      slot >= 0 && slot < static_cast<double>(m.s.mbas1.size()) && std::trunc(slot) == slot;
  const double covered = in_list ? m.s.mbas1[static_cast<std::size_t>(slot)] : 0;
  draw_lines(m, 900, kStatistics);
  d.text(Font::board, 900, 655, kBlue, "rand7: ", covered);
}

}  // namespace fr
