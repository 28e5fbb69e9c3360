#include "round/round.h"

#include "outcome/decision.h"
#include "round/cap_transfer.h"
#include "state/index.h"
#include "state/squares.h"

namespace fr {

void transfer_reserve_overflow(Store& s) {
  transfer_whole_caps(s.tiendutru, s.doanhthu, s.tiendutrumax);
}

void start_run(Machine& m, bool full) {
  Store& s = m.s;
  if (s.cambas != 0) return;
  s.tocdobas = 6;
  s.clock = 144 + 6 * (s.vitribas - 1);
  s.cambas = 1;
  if (full) {
    s.chophepban = 0;
    s.chaydi2 = 0;
    s.trinhtubas = 0;
    s.chobanbas = 0;
    s.tinhtien = 0;
  }
  s.lvitribas = s.vitribas;
  if (s.tvao == 0) s.d2 = m.draw_outcome(0, 23);
  transfer_reserve_overflow(s);
  // The decision reads the reserve and the credits as they stand now until the light stops, so
  // that an operator change during the run cannot move the stop square.
  fix_decision_inputs(m);
}

void clear_round_draws(Store& s, bool keep_rand7) {
  s.chayam = 0;
  s.nganc3 = 0;
  s.nganc4 = 0;
  s.nganc5 = 0;
  if (!keep_rand7) {
    s.rand7 = 0;
    s.nganc7 = 0;
  }
}

void collect_won_points(Store& s) {
  s.sotien1 += s.diemtrung1;
  s.diemtrung1 = 0;
  s.sotien2 += s.diemtrung2;
  s.diemtrung2 = 0;
  s.sotien3 += s.diemtrung3;
  s.diemtrung3 = 0;
}

namespace {

// The re-bet: collects the won points, charges every seat its bets again and reopens phase 0.
// One seat short of its bets blocks it for all, its won points notwithstanding.
void rebet(Store& s) {
  if (!(s.tvao1 <= s.sotien1 && s.tvao2 <= s.sotien2 && s.tvao3 <= s.sotien3 && s.tvao != 0 &&
        s.datbaslai == 1))
    return;
  s.sotien += s.thangbas;
  s.thangbas = 0;
  s.sotien1 += s.diemtrung1 - s.tvao1;
  s.diemtrung1 = 0;
  s.sotien2 += s.diemtrung2 - s.tvao2;
  s.diemtrung2 = 0;
  s.sotien3 += s.diemtrung3 - s.tvao3;
  s.diemtrung3 = 0;
  s.datbaslai = 0;
  s.chaybas2 = 0;
  s.cambas = 0;
  clear_round_draws(s, false);
  s.xdl = 1;
}

}  // namespace

void collect_and_clear(Store& s, bool pause) {
  s.sotien += s.thangbas;
  s.thangbas = 0;
  collect_won_points(s);
  if (s.datbaslai == 1) {
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      s.avd_n[i] = 0;
      s.bvd_n[i] = 0;
      s.cvd_n[i] = 0;
    }
    s.datbaslai = 0;
    s.chaybas2 = 0;
    s.cambas = 0;
  }
  clear_round_draws(s, pause);
  s.xdl = 1;
  if (pause) s.chaydi2 = 0;
}

int square_index(double v) { return to_index(v, kSquares).value_or(-1); }

void player_start(Machine& m) {
  if (m.s.nganlen != 0) return;
  rebet(m.s);
  start_run(m, true);
}

void collect_command(Machine& m) {
  Store& s = m.s;
  const int paying = square_index(s.bas2);
  const double mark = paying >= 0 ? s.bgoisang[static_cast<std::size_t>(paying)] : 0;
  if (mark == 0) collect_won_points(s);
  if (mark == 1 && s.chaydi2 >= 500) {
    s.nganlen = 0;
    s.bgoisang[static_cast<std::size_t>(paying)] = 0;
  }
  if (s.sotien != 0) s.tatcasang = 0;
  if (s.cambas == 3 && s.nganlen == 0) collect_and_clear(s, false);
}

}  // namespace fr
