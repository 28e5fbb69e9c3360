// The second half of the outcome controller: the evaluation that steers the light to its stop
// square d2, the settlement of a stopped round against the reserve, the bonus path and the win
// chime.

#include "outcome/decision.h"

#include <cmath>

#include "display/assets.h"
#include "outcome/bonus.h"
#include "outcome/controller.h"
#include "round/round.h"
#include "state/index.h"

namespace fr {
namespace {

// bab's value for a covered square, and minb's when no square is uncovered.
constexpr double kMarker = 999999999;

// The latches a settlement may clear.
enum Latch : unsigned {
  kRand2 = 1u << 0,  // nganc1
  kRand1 = 1u << 1,  // nganc11
  kRand4 = 1u << 2,  // nganc3
  kRand3 = 1u << 3,  // nganc2
};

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
  return s.avr[u] + s.bvr[u] + s.cvr[u];
}

// The values an evaluation tests, as they stand when it begins: a settlement made by the outcome
// it takes does not change which outcome that is.
struct Inputs {
  double tvao, maxa, minb, margin, sotien;
  double nkhongdat, rand1, rand2, rand3, rand4, rand6, rand7;
  double bas1, bas2, bas3, vdb3, vdb15, tinhtien;
  bool stopped;
};

Inputs inputs_of(const Machine& m) {
  const Store& s = m.s;
  const bool fixed = m.locals.codinhbd == 1 && s.cambas != 0;
  return Inputs{s.tvao,
                s.maxa,
                s.minb,
                fixed ? m.locals.biendutru : s.tiendutru - s.phigame,
                fixed ? m.locals.sotienbd : s.sotien,
                s.nkhongdat,
                s.rand1,
                s.rand2,
                m.locals.rand3,
                s.rand4,
                s.rand6,
                s.rand7,
                s.bas1,
                s.bas2,
                s.bas3,
                s.vdb3,
                s.vdb15,
                s.tinhtien,
                light_stopped(s)};
}

struct Won {
  double w1 = 0, w2 = 0, w3 = 0;
};

Won pays(const Store& s, double k) {
  const int i = square_index(k);
  if (i < 0) return {};
  const auto u = static_cast<std::size_t>(i);
  return {s.avr[u], s.bvr[u], s.cvr[u]};
}

// Settles the round once the light has stopped: R into the reserve (it includes −fee), the fee into
// the fee revenue, the won points to the seats. Returns whether it settled.
bool settle(Machine& m, double r, Won w, unsigned latches, bool win_sound = false) {
  Store& s = m.s;
  if (!light_stopped(s) || s.chaybas2 != 0) return false;
  if (win_sound) m.engine.play(snd::win1);
  s.solanbas += 1;
  s.tiendutru += r;
  s.tiendoanhthu += s.phigame;
  s.diemtrung1 += w.w1;
  s.diemtrung2 += w.w2;
  s.diemtrung3 += w.w3;
  if (latches & kRand2) s.nganc1 = 0;
  if (latches & kRand1) s.nganc11 = 0;
  if (latches & kRand4) s.nganc3 = 0;
  if (latches & kRand3) s.nganc2 = 0;
  s.chaybas2 = 1;
  s.tinhtien = 1;
  s.chobanbas = 1;
  return true;
}

// Stops on square k and pays its bettors; the reserve is charged exactly what is paid.
void win_on(Machine& m, double k, unsigned latches = 0) {
  m.s.d2 = k;
  settle(m, m.s.tvao - payout(m.s, k) - m.s.phigame, pays(m.s, k), latches);
}

// Stops on d2 and pays square k the smallest uncovered payout, minb.
void pay_smallest(Machine& m, const Inputs& in, double d2, double k, unsigned latches = 0) {
  m.s.d2 = d2;
  settle(m, in.tvao - in.minb - m.s.phigame, pays(m.s, k), latches);
}

// Double stakes: every seat wins twice its total bet.
void double_stakes(Machine& m, double d2, bool win_sound) {
  Store& s = m.s;
  s.d2 = d2;
  settle(m, -s.tvao - s.phigame, {2 * s.tvao1, 2 * s.tvao2, 2 * s.tvao3}, kRand2 | kRand1,
         win_sound);
}

double by_rand2(double r, const double (&table)[4]) { return table[to_index(r, 4).value_or(0)]; }

// All lamps flash while the board is held; the round settles at round-timer frame 300.
void all_lamps(Machine& m, const Inputs& in, double d2) {
  Store& s = m.s;
  s.d2 = d2;
  if (!in.stopped) return;
  s.nganlen = 1;
  s.ngan1bong = 1;
  s.tatcasang = 1;
  if (s.chaydi2 == 300 && s.chaybas2 == 0) {
    settle(m, in.tvao - in.minb - s.phigame, pays(s, in.bas2), 0);
    s.nganlen = 0;
    s.ngan1bong = 0;
    s.tatcasang = 0;
  }
}

// The spin (square 14) and sweep (square 7) outcomes hand the round to a flying figure, whose
// touch on the paying lamp settles it.
void flight(Machine& m, const Inputs& in, int square) {
  Store& s = m.s;
  s.d2 = square;
  if (!in.stopped) return;
  s.nganlen = 1;
  s.ngan1bong = 1;
  s.bgoisang[static_cast<std::size_t>(square)] = 1;
  if (s.chaybas2 != 0) return;
  if (square == 14) {
    s.quayvong14 = 1;
  } else {
    s.quetvong = 1;
    s.quayvong7 = 1;
  }
  s.chaybas2 = 1;
  s.tinhtien = 1;
  s.chobanbas = 1;
}

void by_selector(Machine& m, const Inputs& in) {
  Store& s = m.s;
  const double both_ends = in.rand6 == 0 ? in.bas2 : in.bas3;
  const std::optional<int> whole = to_whole_int(in.rand4);
  if (!whole || *whole != in.rand4) return;
  const int r = *whole;
  switch (r) {
    case 1:
    case 11:
    case 15:
    case 19:
      pay_smallest(m, in, both_ends, both_ends);
      break;
    case 2:
    case 14:
      s.d2 = 5;
      settle(m, -s.phigame, {s.tvao1, s.tvao2, s.tvao3}, 0);
      break;
    case 0:
      pay_smallest(m, in, 17, in.bas2);
      break;
    case 3:
    case 8:
    case 9:
    case 10:
      if (in.tinhtien == 0) s.chobanbas = 1;
      break;
    case 5:
      if (s.vr[3] == 0)
        all_lamps(m, in, 3);
      else if (s.vr[15] == 0)
        all_lamps(m, in, 15);
      else
        pay_smallest(m, in, both_ends, both_ends);
      break;
    case 6:
    case 17:
      if (s.vr[14] == 0)
        flight(m, in, 14);
      else
        win_on(m, slot(s.mbas1, in.rand7));
      break;
    case 4:
    case 12:
    case 13:
    case 16:
    case 20:
      win_on(m, slot(s.mbas1, in.rand7));
      break;
    case 7:
    case 18:
      if (s.vr[7] == 0)
        flight(m, in, 7);
      else
        pay_smallest(m, in, 17, in.bas2);
      break;
    default:
      break;
  }
}

// The evaluation: at most one outcome, chosen on the values as they stood when it began.
void evaluate(Machine& m) {
  Store& s = m.s;
  const Inputs in = inputs_of(m);

  // Two squares carry bets.
  if (in.nkhongdat == 20) {
    if (std::fmod(in.rand4, 2) == 0) {
      win_on(m, slot(s.mbas, in.rand1), kRand2 | kRand1 | kRand4);
      return;
    }
    s.chaytiep2 = 1;
  }

  // One square carries bets.
  if (in.nkhongdat == 21) {
    if (in.minb < in.margin && in.rand3 == 0) {
      pay_smallest(m, in, in.bas2, in.bas2, kRand3);
      return;
    }
    if (in.minb < in.margin) {
      win_on(m, slot(s.mbas, in.rand1), kRand2 | kRand1 | kRand3);
      return;
    }
    s.chaytiep = 1;
  }

  if (in.sotien < 0 && in.tvao < in.margin && in.vdb3 == 0 && in.vdb15 == 0) {
    double_stakes(m, by_rand2(in.rand2, {9, 21, 3, 15}), false);
  } else {
    if (in.minb - in.tvao < in.margin && in.minb != kMarker) {
      if (2 * in.tvao > in.minb && in.tvao < in.margin && in.rand4 == 0)
        double_stakes(m, by_rand2(in.rand2, {9, 21, 9, 21}), true);
      else
        by_selector(m, in);
    } else if (in.maxa != 0 && in.minb != kMarker) {
      win_on(m, slot(s.mbas1, in.rand7));
    } else if (in.minb == kMarker && in.tvao == in.maxa) {
      s.d2 = slot(s.mbas, in.rand1);
      settle(m, in.maxa - s.phigame, {}, kRand2 | kRand1);
    } else if (in.minb == kMarker) {
      s.d2 = in.bas1;
      settle(m, in.tvao - in.maxa - s.phigame, pays(s, in.bas1), 0);
    } else {
      win_on(m, slot(s.mbas, in.rand1), kRand2 | kRand1);
    }
    s.xdl = 1;
  }
  s.chaytiep = 0;
  s.chaytiep2 = 0;
}

// A stop on a bonus square runs its show, once per frame until the show has ended.
void bonus_path(Machine& m) {
  Store& s = m.s;
  s.d2 = s.rand6 == 0 ? 21 : 9;
  if (!light_stopped(s)) return;
  const auto d2 = static_cast<int>(s.d2);
  // script_abas reads 0 for any other value.
  const int variant = to_whole_int(m.locals.rand5).value_or(0);
  auto figure = [&](std::string_view name) {
    if (s.nganc12 != 0) return;
    m.engine.spawn(name, 528, 304);
    s.nganc12 = 1;
  };
  if (s.rand4 == 3) {
    const int n = s.nkhongdat >= 9 ? 9 : s.nkhongdat <= 0 ? 0 : static_cast<int>(s.nkhongdat);
    script_abas(m, n, d2, variant);
  } else if (s.rand4 == 8) {
    figure("lavomin2");
    lavo(m);
  } else if (s.rand4 == 9) {
    figure("tekomi2");
    kesan(m);
  } else if (s.rand4 == 10) {
    figure("rubaxo2");
    mirotan(m);
  }
}

}  // namespace

void fix_decision_inputs(Machine& m) {
  const Store& s = m.s;
  m.locals.biendutru = s.tiendutru - s.phigame;
  m.locals.sotienbd = s.sotien1 + s.sotien2 + s.sotien3;
  m.locals.codinhbd = 1;
}

void decide_outcome(Machine& m) {
  Store& s = m.s;
  // Back in phase 0 the decision reads the live values again.
  if (s.cambas == 0) m.locals.codinhbd = 0;
  if (s.chobanbas == 0 && s.tvao != 0) evaluate(m);
  if (s.chobanbas == 1 && s.tinhtien == 0) bonus_path(m);
  if ((s.diemtrung1 != 0 || s.diemtrung2 != 0 || s.diemtrung3 != 0) && s.chayam == 0) {
    m.engine.play(snd::bip1);
    s.chayam = 1;
  }
}

}  // namespace fr
