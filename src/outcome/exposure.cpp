// The first half of xulybas: every derived table rebuilt from the bets, in a fixed order, with the
// latched draws. It runs every frame, so it sticks to fixed loops over the 24 squares.

#include <span>

#include "outcome/controller.h"
#include "state/index.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr double kCoveredMarker = 999999999;

// The bettable squares of the covered maxima's groups, in square order: squares 0-8 and 10,
// 11-16, 17-20, 22 and 23.
constexpr std::array<int, 10> kGroup1{0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
constexpr std::array<int, 6> kGroup2{11, 12, 13, 14, 15, 16};
constexpr std::array<int, 6> kGroup3{17, 18, 19, 20, 22, 23};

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
double draw_one_to(Machine& m, double n) {
  return m.draw_outcome(0, to_whole_int(n).value_or(1) - 1) + 1;
}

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

  // Active-seat view; with no seat active it keeps what it showed. The last active seat wins.
  const std::array<double, kSquares>* view = nullptr;
  if (s.doanbasa == 1) view = &s.avd_n;
  if (s.doanbasb == 1) view = &s.bvd_n;
  if (s.doanbasc == 1) view = &s.cvd_n;
  if (view)
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      s.vd_n[i] = (*view)[i];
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
  const double tvao = s.tvao;

  // One pass over the squares, in square order, settles each square's payout and gathers what the
  // controller picks from: the covered squares that pay something and the squares nobody bet on
  // (stale slots above each count stay on purpose: a latched rand7 or rand1 may still point
  // there), and the smallest uncovered payout, taken over the squares' own values only, first over
  // squares 0 to 16 and then over all.
  std::size_t covered = 0, unbet = 0;
  double lo = 0;
  auto settle = [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    const double vd = s.avd_n[i] + s.bvd_n[i] + s.cvd_n[i];
    const double vr = vd * mult[i];
    s.vd[i] = vd;
    s.vr[i] = vr;
    double covered_pay = 0, uncovered = vr;
    if (tvao >= vr) {  // a payout equal to the stakes is covered
      covered_pay = vr;
      uncovered = kCoveredMarker;
    }
    s.baa[i] = covered_pay;
    s.bab[i] = uncovered;
    if (covered_pay != 0) s.mbas1[++covered] = k;
    if (vd == 0) s.mbas[++unbet] = k;
    if (k == 0 || uncovered < lo) lo = uncovered;
    return covered_pay;
  };
  // Each group's maximum of the covered payouts starts from the group's first square, so that a
  // table set to negative stakes still yields a value of the group.
  auto group_max = [&](std::span<const int> group) {
    double g = settle(group[0]);
    for (std::size_t j = 1; j < group.size(); ++j)
      if (const double v = settle(group[j]); v > g) g = v;
    return g;
  };
  const double g1 = group_max(kGroup1);
  const double g2 = group_max(kGroup2);
  const double lo1 = lo;
  const double g3 = group_max(kGroup3);
  s.vdb3 = s.vd[3];
  s.vdb15 = s.vd[15];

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

  s.kmaxa = static_cast<double>(covered);
  list_draw(m, s.kmaxa, s.rand7, s.nganc7);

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

  s.nkhongdat = static_cast<double>(unbet);
  list_draw(m, s.nkhongdat, s.rand1, s.nganc11);

  latched(m, s.rand2, s.nganc1, 0, 3);
  latched(m, s.rand4, s.nganc3, 0, 20);
  latched(m, s.rand6, s.nganc5, 0, 1);
  latched(m, m.locals.rand3, s.nganc2, 0, 23);
}

}  // namespace fr
