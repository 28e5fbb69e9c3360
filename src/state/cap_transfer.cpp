#include "state/cap_transfer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace fr {
namespace {

// The exponent of the lowest set bit of a finite non-zero x: x is a whole multiple of 2^result.
int lowest_bit_exponent(double x) {
  int e = 0;
  const double m = std::frexp(std::fabs(x), &e);  // x = m * 2^e, m in [0.5, 1)
  const auto significand = static_cast<std::uint64_t>(std::ldexp(m, 53));
  return e - 53 + std::countr_zero(significand);
}

// Below this many units every sum and difference of whole units is exact; the margin under 2^53
// leaves room for the rounding of the check itself.
constexpr double kExactUnits = 4503599627370496.0;  // 2^52

// Whether a + k*step is a double exactly for every k = 0 .. n: then adding step n times one by
// one rounds nothing and gives a + n*step. a may be 0; step is above 0.
bool steps_are_exact(double a, double step, double n) {
  int q = lowest_bit_exponent(step);
  if (a != 0) q = std::min(q, lowest_bit_exponent(a));
  // In units of 2^q both ends are whole numbers; every whole number between them is exact.
  const double ua = std::ldexp(a, -q), us = std::ldexp(step, -q);
  return std::fabs(ua) < kExactUnits && us < kExactUnits &&
         std::fabs(std::fma(n, us, ua)) < kExactUnits;
}

// The loop's own steps, used only where its result cannot be worked out without its roundings:
// up to this many (a fraction of a millisecond), twice the 65536 steps below which the result is
// kept bit for bit, since the rounded steps may end a step away from the exact count.
constexpr double kStepsByHand = 131072;

}  // namespace

bool is_usable_cap(double cap) { return std::isfinite(cap) && cap > 0; }

void transfer_whole_caps(double& reserve, double& revenue, double cap) {
  if (!is_usable_cap(cap) || !std::isfinite(reserve) || !(reserve > cap)) return;
  // The loop stops at the first value at or below the cap: the remainder, or the cap itself when
  // the reserve is a whole number of caps. fmod is exact.
  double left = std::fmod(reserve, cap);
  if (left == 0) left = cap;
  const double moved = reserve - left;
  const double n = std::round(moved / cap);  // the loop's step count
  // The reserve's steps go down from the reserve to what is left: exact when the reserve and the
  // cap are exact in a common unit; the revenue's go up by the cap n times.
  if (steps_are_exact(left, cap, n) && steps_are_exact(reserve, cap, 0) &&
      (!std::isfinite(revenue) || steps_are_exact(revenue, cap, n))) {
    reserve = left;
    revenue += moved;  // exact: no rounding on the way, none here
    return;
  }
  if (n <= kStepsByHand) {
    while (reserve > cap) {
      reserve -= cap;
      revenue += cap;
    }
    return;
  }
  // So many steps, each rounded, that the loop would stop the game: the result worked out once.
  reserve = left;
  revenue += moved;
}

}  // namespace fr
