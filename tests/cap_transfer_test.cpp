// The whole-cap transfer worked out: bit for bit what the subtraction loop gives wherever that
// loop ends, and an answer at once where it would not.

#include "state/cap_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace fr {
namespace {

// The loop as it always ran; max_steps keeps the test itself from hanging.
bool loop_transfer(double& reserve, double& revenue, double cap, long max_steps) {
  if (cap <= 0) return true;
  for (long i = 0; reserve > cap; ++i) {
    if (i == max_steps) return false;
    reserve -= cap;
    revenue += cap;
  }
  return true;
}

// Where the loop ends within its own few steps, or adds and subtracts exactly, the worked-out
// transfer must give its result bit for bit.
void expect_same_as_loop(double reserve, double revenue, double cap, bool exact) {
  double lr = reserve, lv = revenue;
  if (!loop_transfer(lr, lv, cap, exact ? 400'000 : 65536)) return;  // too long to compare
  double r = reserve, v = revenue;
  transfer_whole_caps(r, v, cap);
  EXPECT_EQ(std::signbit(r), std::signbit(lr));
  EXPECT_EQ(r, lr) << reserve << " " << revenue << " " << cap;
  if (std::isnan(lv)) {
    EXPECT_TRUE(std::isnan(v));
  } else {
    EXPECT_EQ(std::signbit(v), std::signbit(lv));
    EXPECT_EQ(v, lv) << reserve << " " << revenue << " " << cap;
  }
}

TEST(CapTransfer, MatchesTheLoopOnWholeAndFractionalValues) {
  std::mt19937_64 rng(11);
  auto pick = [&](std::initializer_list<double> from) {
    return *(from.begin() + static_cast<long>(rng() % from.size()));
  };
  auto whole = [&](std::uint64_t below) { return static_cast<double>(rng() % below); };
  for (int i = 0; i < 4000; ++i) {
    // Whole points, the machine's own money: exact at any size below 2^52.
    const double cap = 1 + whole(pick({10, 1000, 1'000'000, 999'999'999}));
    expect_same_as_loop(cap * whole(300'000) / pick({1, 1000}) + whole(1'000'000) - 500'000,
                        whole(2'000'000'000) - 1e9, cap, true);
    // Halves, quarters and other binary fractions: exact too.
    const double bin = (1 + whole(4096)) / pick({2, 4, 1024});
    expect_same_as_loop(bin * whole(200'000) + whole(64) / 8, pick({0, -0.0, 1e12, 0.5}), bin,
                        true);
    // Decimal fractions as an operator types them: rounded at every step of the loop.
    const double dec = (1 + whole(100'000)) / pick({10, 100, 1000, 1e6});
    expect_same_as_loop(whole(100'000'000) / pick({1, 10, 100, 3}),
                        whole(100'000'000) / pick({1, 7, 100}) - 5e5, dec, false);
    expect_same_as_loop(whole(60'000) * pick({0.1, 1, 0.01}), pick({0, 1e15, -3.5, 0.1}),
                        pick({0.1, 0.3, 0.7, 1.0 / 3}), false);
  }
  // Edges: equal, just above, a revenue that is huge or no number, negative zeros.
  for (double cap : {1.0, 999999999.0, 0.5, 0.1, 1e-300, 5e-324})
    for (double times : {1.0, 2.0, 3.0, 1.0000001, 0.5, 65537.0})
      for (double revenue : {-0.0, 1e300, std::numeric_limits<double>::infinity(), std::nan(""),
                             9.007199254740993e15, -1e16})
        expect_same_as_loop(cap * times, revenue, cap, false);
}

TEST(CapTransfer, EndsAtOnceWhereTheLoopWouldNot) {
  struct Case {
    double reserve, cap;
  };
  const Case cases[] = {
      {1e20, 1},           // subtracting 1 from 1e20 changes nothing: the loop never ended
      {600000, 0.000001},  // the cap an operator typed: 6e11 rounded steps
      {1e300, 1e-300},     // more steps than any loop could take
      {74133107, 41.928},  // 1.7 million rounded steps: worked out once instead
  };
  for (const Case& c : cases) {
    double r = c.reserve, v = 0;
    transfer_whole_caps(r, v, c.cap);
    EXPECT_GT(r, 0);
    EXPECT_LE(r, c.cap);
    const double rest = std::fmod(c.reserve, c.cap);  // exact
    EXPECT_EQ(r, rest == 0 ? c.cap : rest);
    EXPECT_EQ(v, c.reserve - r);  // what left the reserve reached the revenue
  }
  // A cap that is no finite number above 0, or a reserve that is no finite number, moves nothing.
  for (double cap : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    double r = 1e9, v = 3;
    transfer_whole_caps(r, v, cap);
    EXPECT_EQ(r, 1e9);
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(is_usable_cap(cap));
  }
  double r = std::numeric_limits<double>::infinity(), v = 0;
  transfer_whole_caps(r, v, 1);
  EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace fr
