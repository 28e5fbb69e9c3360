// The first half of the outcome controller: every derived table rebuilt from the bets, in a fixed
// order, with the latched draws. It runs every frame, so it sticks to fixed loops over the 24
// squares; and as the bets change in few frames, the tables are built only when a field they are
// built from, or one they fill in, differs from what the last build left (a scenario or a state
// file may set any field at any time, so the fields themselves are compared). The draws are made
// every frame.

#include <cstddef>
#include <cstring>
#include <span>

#include "outcome/controller.h"
#include "outcome/outcome_kinds.h"
#include "state/index.h"
#include "state/squares.h"

namespace fr {
namespace {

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

// The fields that the tables are built from or fill in, as byte ranges of the store: the seats, and
// three runs of fields that lie side by side in fields.def. Other fields in a range would only make
// a build more often, never less; the asserts catch a range that no longer holds what it should.
struct Range {
  std::size_t begin, end;
  constexpr std::size_t size() const { return end - begin; }
};
constexpr std::size_t kD = sizeof(double);
constexpr Range kSeen[] = {
    {offsetof(Store, seats), offsetof(Store, seats) + sizeof(Store::seats)},
    {offsetof(Store, active_seat_stakes), offsetof(Store, table_stake) + kD},
    {offsetof(Store, lamp_steady),
     offsetof(Store, lamp_flashing_copy) + sizeof(Store::lamp_flashing_copy)},
    {offsetof(Store, stake_on_square3), offsetof(Store, unbet_count) + kD},
};
static_assert(kSeen[1].size() == (3 * 24 + 3) * kD);
static_assert(kSeen[2].size() == 4 * 24 * kD);
static_assert(kSeen[3].size() == (2 + 2 * 24 + 5 + 23 + 6 + 23 + 1) * kD);

constexpr std::size_t kSeenBytes = [] {
  std::size_t n = 0;
  for (const Range& r : kSeen) n += r.size();
  return n;
}();
static_assert(kSeenBytes % kD == 0);

bool same_as_seen(const Store& s, const std::vector<double>& seen) {
  const auto* store = reinterpret_cast<const unsigned char*>(&s);
  const auto* kept = reinterpret_cast<const unsigned char*>(seen.data());
  for (const Range& r : kSeen) {
    if (std::memcmp(kept, store + r.begin, r.size()) != 0) return false;
    kept += r.size();
  }
  return true;
}

void keep_seen(const Store& s, std::vector<double>& seen) {
  seen.resize(kSeenBytes / kD);
  const auto* store = reinterpret_cast<const unsigned char*>(&s);
  auto* kept = reinterpret_cast<unsigned char*>(seen.data());
  for (const Range& r : kSeen) {
    std::memcpy(kept, store + r.begin, r.size());
    kept += r.size();
  }
}

// Where a field of the last range is kept in `seen`.
constexpr std::size_t seen_slot(std::size_t offset) {
  return (kSeenBytes - kSeen[3].size() + offset - kSeen[3].begin) / kD;
}

// The lamp copies, the seats' totals and the active seat's view.
void copy_lamps_and_totals(Store& s) {
  // Lamp copies, 9 and 21 included: the lamps read these, one frame behind the arrays.
  for (std::size_t k = 0; k < kSquares; ++k) {
    s.lamp_steady_copy[k] = s.lamp_steady[k];
    s.lamp_flashing_copy[k] = s.lamp_flashing[k];
  }

  s.credits_total = s.seats[0].credits + s.seats[1].credits + s.seats[2].credits;
  s.won_points_total = s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points;

  // Active-seat view; with no seat active it keeps what it showed. The last active seat wins.
  const std::array<double, kSquares>* view = nullptr;
  if (s.seats[0].active == 1) view = &s.seats[0].stakes;
  if (s.seats[1].active == 1) view = &s.seats[1].stakes;
  if (s.seats[2].active == 1) view = &s.seats[2].stakes;
  if (view)
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      s.active_seat_stakes[i] = (*view)[i];
    }
}

// Each seat's stake table, potential payouts and round stake, and the table stake.
void build_seat_tables(Store& s, const std::array<double, kSquares>& mult) {
  double t1 = 0, t2 = 0, t3 = 0;
  for (int k : kBettableSquares) {
    const auto i = static_cast<std::size_t>(k);
    const double a = s.seats[0].stakes[i], b = s.seats[1].stakes[i], c = s.seats[2].stakes[i];
    s.seats[0].stake_table[i] = a;
    s.seats[1].stake_table[i] = b;
    s.seats[2].stake_table[i] = c;
    s.seats[0].potential_payouts[i] = a * mult[i];
    s.seats[1].potential_payouts[i] = b * mult[i];
    s.seats[2].potential_payouts[i] = c * mult[i];
    t1 += a;
    t2 += b;
    t3 += c;
  }
  s.seats[0].round_stake = t1;
  s.seats[1].round_stake = t2;
  s.seats[2].round_stake = t3;
  s.table_stake = t1 + t2 + t3;
}

// Each square's stakes and payouts, covered or not, the group maxima, the lists the controller
// picks from and the smallest uncovered payout with its squares.
void build_square_tables(Store& s, const std::array<double, kSquares>& mult) {
  const double table_stake = s.table_stake;

  // One pass over the squares, in square order, settles each square's payout and gathers what the
  // controller picks from: the covered squares that pay something and the squares nobody bet on
  // (stale slots above each count stay on purpose: a latched covered_draw or unbet_draw may still
  // point there), and the smallest uncovered payout, taken over the squares' own values only, first
  // over squares 0 to 16 and then over all.
  std::size_t covered = 0, unbet = 0;
  double lo = 0;
  auto settle = [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    const double square_stakes = s.seats[0].stakes[i] + s.seats[1].stakes[i] + s.seats[2].stakes[i];
    const double square_payouts = square_stakes * mult[i];
    s.square_stakes[i] = square_stakes;
    s.square_payouts[i] = square_payouts;
    double covered_pay = 0, uncovered = square_payouts;
    if (table_stake >= square_payouts) {  // a payout equal to the stakes is covered
      covered_pay = square_payouts;
      uncovered = kCoveredMarker;
    }
    s.covered_payouts[i] = covered_pay;
    s.uncovered_payouts[i] = uncovered;
    if (covered_pay != 0) s.covered_paying_squares[++covered] = k;
    if (square_stakes == 0) s.unbet_squares[++unbet] = k;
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
  s.stake_on_square3 = s.square_stakes[kTopPrizeSquare];
  s.stake_on_square15 = s.square_stakes[kSecondPrizeSquare];

  s.max_covered_group1 = g1;
  s.max_covered_group2 = g2;
  s.max_covered_group3 = g3;
  s.max_covered_all = g1 > g2 ? (g1 > g3 ? g1 : g3) : (g2 > g3 ? g2 : g3);
  s.covered_paying_count = static_cast<double>(covered);
  s.min_uncovered_low = lo1;
  s.min_uncovered = lo;

  for (int k : kBettableSquares)
    if (s.uncovered_payouts[static_cast<std::size_t>(k)] == s.min_uncovered) {
      s.min_uncovered_square = k;
      break;
    }
  for (auto it = kBettableSquares.rbegin(); it != kBettableSquares.rend(); ++it)
    if (s.uncovered_payouts[static_cast<std::size_t>(*it)] == s.min_uncovered) {
      s.min_uncovered_square_last = *it;
      break;
    }

  s.unbet_count = static_cast<double>(unbet);
}

// Builds every table from the stakes, the credits, the won points, the active seats and the lamp
// requests: everything of the update but the draws, which read none of it.
void build_tables(Store& s) {
  const auto& mult = multipliers().v;
  copy_lamps_and_totals(s);
  build_seat_tables(s, mult);
  build_square_tables(s, mult);
}

}  // namespace

void update_exposure(Machine& m) {
  Store& s = m.s;
  std::vector<double>& seen = m.exposure_seen;
  const bool build = m.rebuild_exposure_always || seen.empty() || !same_as_seen(s, seen);
  if (build) build_tables(s);

  // The draws, in their order; the maximum that the group draw chooses, and its square.
  latched(m, m.locals.group_draw, s.group_draw_latched, 0, 3);
  const double r5 = m.locals.group_draw;
  if (r5 == 0) s.max_covered = s.max_covered_group1;
  if (r5 == 1) s.max_covered = s.max_covered_group2;
  if (r5 == 2) s.max_covered = s.max_covered_group3;
  if (r5 == 3) s.max_covered = s.max_covered_all;

  list_draw(m, s.covered_paying_count, s.covered_draw, s.covered_draw_latched);

  for (int k : kBettableSquares)
    if (s.covered_payouts[static_cast<std::size_t>(k)] == s.max_covered) {
      s.max_covered_square = k;
      break;
    }

  list_draw(m, s.unbet_count, s.unbet_draw, s.unbet_draw_latched);

  latched(m, s.double_stakes_draw, s.double_stakes_draw_latched, 0, 3);
  latched(m, s.outcome_kind_draw, s.outcome_kind_draw_latched, 0, kKindDraws - 1);
  latched(m, s.side_draw, s.side_draw_latched, 0, 1);
  latched(m, m.locals.square_draw, s.square_draw_latched, 0, 23);

  // What this frame leaves, for the next one to compare; the draws' maximum and its square change
  // without a build.
  if (build) {
    keep_seen(s, seen);
  } else {
    seen[seen_slot(offsetof(Store, max_covered))] = s.max_covered;
    seen[seen_slot(offsetof(Store, max_covered_square))] = s.max_covered_square;
  }
}

}  // namespace fr
