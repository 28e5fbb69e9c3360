#include "operator/operator.h"

#include <cmath>

namespace fr {
namespace {

constexpr unsigned kPink = 8388863;
constexpr unsigned kBlue = 16711680;
constexpr unsigned kDarkGreen = 4227072;
constexpr unsigned kDarkBlue = 8388608;

bool display_mode_on(const Machine& m) { return m.s.hienthi >= 1 && m.s.hienthi <= 4; }

}  // namespace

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
  DrawList& d = m.engine.draw();
  d.rect(790, 10, 1024, 200, kDarkGreen);
  d.text(Font::board, 800, 10, kPink, "TDT:   ", m.s.tiendutru);
  d.text(Font::board, 800, 30, kPink, "DT:   ", m.s.tiendoanhthu);
  d.text(Font::board, 800, 50, kBlue, "DT2:   ", m.s.doanhthu);
  d.text(Font::board, 800, 70, kBlue, "phi game:   ", m.s.phigame);
  d.text(Font::board, 800, 90, kBlue, "TDTmax:   ", m.s.tiendutrumax);
  d.text(Font::board, 800, 110, kBlue, "TTC1:   ", m.s.tienthangc1);
  d.text(Font::board, 800, 130, kBlue, "TTCn:   ", m.s.tienthangcn);
  d.text(Font::board, 800, 150, kBlue, "TONGTHU:   ", m.s.doanhthu2);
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
  d.text(Font::board, 900, 400, kBlue, "maxa: ", m.s.maxa);
  d.text(Font::board, 900, 420, kBlue, "tvao: ", m.s.tvao);
  d.text(Font::board, 900, 440, kBlue, "minb: ", m.s.minb);
  d.text(Font::board, 900, 470, kBlue, "bas1: ", m.s.bas1);
  d.text(Font::board, 900, 500, kBlue, "bas2: ", m.s.bas2);
  d.text(Font::board, 900, 525, kBlue, "nkhongdat: ", m.s.nkhongdat);
  d.text(Font::board, 900, 575, kBlue, "d2: ", m.s.d2);
  d.text(Font::board, 900, 640, kBlue, "solanbas: ", m.s.solanbas);
  d.text(Font::board, 900, 655, kBlue, "rand7: ", covered);
}

}  // namespace fr
