// The first half of xulybas: every derived table rebuilt from the bets, in a fixed order, with the
// latched draws. It runs every frame, so it sticks to fixed loops over the 24 squares.

#include "outcome/controller.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr double kCoveredMarker = 999999999;

// Group ranges of the covered maxima: squares 0-8 and 10, 11-16, 17-20, 22 and 23.
constexpr bool in_group1(int k) { return k <= 10; }
constexpr bool in_group2(int k) { return k >= 11 && k <= 16; }

struct Multipliers {
  std::array<double, kSquares> v{};
  Multipliers() {
    for (int k : kBettableSquares) v[static_cast<std::size_t>(k)] = multiplier(k);
  }
};

const Multipliers& multipliers() {
  static const Multipliers table;
  return table;
}

// A draw from 1 to n, made as a draw from 0 to n - 1 plus 1.
double draw_one_to(Machine& m, double n) { return m.draw_outcome(0, static_cast<int>(n) - 1) + 1; }

// A latched draw: made only while its latch is 0, which it then sets.
void latched(Machine& m, double& value, double& latch, int lo, int hi) {
  if (latch != 0) return;
  value = m.draw_outcome(lo, hi);
  latch = 1;
}

// The count of a list decides its draw: 0 and 1 are forced whatever the latch, and only a larger
// count draws, while the latch is clear.
void list_draw(Machine& m, double count, double& value, double& latch) {
  if (count == 0) {
    value = 0;
  } else if (count == 1) {
    value = 1;
  } else if (latch == 0) {
    value = draw_one_to(m, count);
    latch = 1;
  }
}

}  // namespace

void update_exposure(Machine& m) {
  Store& s = m.s;
  const auto& mult = multipliers().v;

  // Lamp copies, 9 and 21 included: the lamps read these, one frame behind the arrays.
  for (std::size_t k = 0; k < kSquares; ++k) {
    s.agoisang_n[k] = s.agoisang[k];
    s.bgoisang_n[k] = s.bgoisang[k];
  }

  s.sotien = s.sotien1 + s.sotien2 + s.sotien3;
  s.thangbas = s.diemtrung1 + s.diemtrung2 + s.diemtrung3;

  // Active-seat view; with no seat active it keeps what it showed.
  for (int k : kBettableSquares) {
    const auto i = static_cast<std::size_t>(k);
    if (s.doanbasa == 1) s.vd_n[i] = s.avd_n[i];
    if (s.doanbasb == 1) s.vd_n[i] = s.bvd_n[i];
    if (s.doanbasc == 1) s.vd_n[i] = s.cvd_n[i];
  }

  double t1 = 0, t2 = 0, t3 = 0;
  for (int k : kBettableSquares) {
    const auto i = static_cast<std::size_t>(k);
    const double a = s.avd_n[i], b = s.bvd_n[i], c = s.cvd_n[i];
    s.avd[i] = a;
    s.bvd[i] = b;
    s.cvd[i] = c;
    s.avr[i] = a * mult[i];
    s.bvr[i] = b * mult[i];
    s.cvr[i] = c * mult[i];
    t1 += a;
    t2 += b;
    t3 += c;
  }
  s.tvao1 = t1;
  s.tvao2 = t2;
  s.tvao3 = t3;
  s.tvao = t1 + t2 + t3;

  for (int k : kBettableSquares) {
    const auto i = static_cast<std::size_t>(k);
    s.vd[i] = s.avd_n[i] + s.bvd_n[i] + s.cvd_n[i];
    s.vr[i] = s.vd[i] * mult[i];
    if (s.tvao >= s.vr[i]) {  // a payout equal to the stakes is covered
      s.baa[i] = s.vr[i];
      s.bab[i] = kCoveredMarker;
    } else {
      s.baa[i] = 0;
      s.bab[i] = s.vr[i];
    }
  }
  s.vdb3 = s.vd[3];
  s.vdb15 = s.vd[15];

  // Group maxima of the covered payouts, each started from the group's first square (0, 11, 17)
  // so that a table set to negative stakes still yields a value of the group.
  double g1 = s.baa[0], g2 = s.baa[11], g3 = s.baa[17];
  for (int k : kBettableSquares) {
    const double v = s.baa[static_cast<std::size_t>(k)];
    double& g = in_group1(k) ? g1 : in_group2(k) ? g2 : g3;
    if (v > g) g = v;
  }
  s.maxa1 = g1;
  s.maxa2 = g2;
  s.maxa3 = g3;
  s.maxa4 = g1 > g2 ? (g1 > g3 ? g1 : g3) : (g2 > g3 ? g2 : g3);

  latched(m, m.locals.rand5, s.nganc4, 0, 3);
  const double r5 = m.locals.rand5;
  if (r5 == 0) s.maxa = s.maxa1;
  if (r5 == 1) s.maxa = s.maxa2;
  if (r5 == 2) s.maxa = s.maxa3;
  if (r5 == 3) s.maxa = s.maxa4;

  // Covered squares that pay something. Slots above the count keep older squares on purpose: a
  // latched rand7 may still point there.
  std::size_t covered = 0;
  for (int k : kBettableSquares)
    if (s.baa[static_cast<std::size_t>(k)] != 0) s.mbas1[++covered] = k;
  s.kmaxa = static_cast<double>(covered);
  list_draw(m, s.kmaxa, s.rand7, s.nganc7);

  // Smallest uncovered payouts, taken over the squares' own values only.
  double lo1 = s.bab[0];
  for (int k : kBettableSquares)
    if (k <= 16 && s.bab[static_cast<std::size_t>(k)] < lo1)
      lo1 = s.bab[static_cast<std::size_t>(k)];
  double lo = lo1;
  for (int k : kBettableSquares)
    if (k > 16 && s.bab[static_cast<std::size_t>(k)] < lo) lo = s.bab[static_cast<std::size_t>(k)];
  s.minb1 = lo1;
  s.minb = lo;

  for (int k : kBettableSquares)
    if (s.baa[static_cast<std::size_t>(k)] == s.maxa) {
      s.bas1 = k;
      break;
    }
  for (int k : kBettableSquares)
    if (s.bab[static_cast<std::size_t>(k)] == s.minb) {
      s.bas2 = k;
      break;
    }
  for (auto it = kBettableSquares.rbegin(); it != kBettableSquares.rend(); ++it)
    if (s.bab[static_cast<std::size_t>(*it)] == s.minb) {
      s.bas3 = *it;
      break;
    }

  // Squares nobody bet on; stale slots above the count stay, as for the covered list.
  std::size_t unbet = 0;
  for (int k : kBettableSquares)
    if (s.vd[static_cast<std::size_t>(k)] == 0) s.mbas[++unbet] = k;
  s.nkhongdat = static_cast<double>(unbet);
  list_draw(m, s.nkhongdat, s.rand1, s.nganc11);

  latched(m, s.rand2, s.nganc1, 0, 3);
  latched(m, s.rand4, s.nganc3, 0, 20);
  latched(m, s.rand6, s.nganc5, 0, 1);
  latched(m, m.locals.rand3, s.nganc2, 0, 23);
}

}  // namespace fr
