/*
 * Turns a policy name or a TOML file into the betting rules of three seats, then plays those rules
 * round by round. Loading tries the built-in names first and reads a file strictly: an unknown key
 * or a number out of range ends in an InputError that names the place. The rules do not change
 * during play; what does is the random stream and the record of stopped seats, both held by
 * Bettors. Each round's stakes are worked out first and only then held against the seat's credits,
 * which may be topped up on the way.
 */
#include "sim/policy.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "state/squares.h"

namespace fr::sim {
namespace {

SeatPolicy fixed(std::vector<int> squares, int stake, long long top_up) {
  SeatPolicy p;
  p.kind = SeatPolicy::Kind::fixed;
  p.squares = std::move(squares);
  p.stake = stake;
  p.top_up = top_up;
  return p;
}

SeatPolicy random_bettor(int cmin, int cmax, int smin, int smax, long long top_up) {
  SeatPolicy p;
  p.kind = SeatPolicy::Kind::random;
  p.count_min = cmin;
  p.count_max = cmax;
  p.stake_min = smin;
  p.stake_max = smax;
  p.top_up = top_up;
  return p;
}

// The count goes into count_max alone, the one Bettors::next reads for these kinds; count_min
// keeps its default of 1.
SeatPolicy follower(SeatPolicy::Kind kind, int count, int stake, long long top_up) {
  SeatPolicy p;
  p.kind = kind;
  p.count_max = count;
  p.stake = stake;
  p.top_up = top_up;
  return p;
}

std::vector<int> all_squares() { return {kBettableSquares.begin(), kBettableSquares.end()}; }

// Overwrites p before it looks at the name, so p changes even when the answer is false.
// load_policy then goes on filling the same p, whose seats are all still of kind none.
bool builtin(const std::string& name, Policy& p) {
  using K = SeatPolicy::Kind;
  p = Policy{};
  p.name = name;
  if (name == "plain") {
    // Three squares at 1 make 3 points a round; the other two seats stay none and never stake.
    p.seats[0] = fixed({0, 3, 12}, 1, 1000);
  } else if (name == "three_all") {
    // All 22 bettable squares at 1: 22 points a seat, 66 a round.
    for (SeatPolicy& s : p.seats) s = fixed(all_squares(), 1, 1000);
  } else if (name == "random") {
    for (SeatPolicy& s : p.seats) s = random_bettor(1, 5, 1, 10, 1000);
  } else if (name == "cheapest") {
    p.seats[0] = follower(K::cheapest, 3, 2, 1000);
  } else if (name == "dearest") {
    p.seats[0] = follower(K::dearest, 3, 2, 1000);
  } else if (name == "until_broke") {
    // With a top_up of 0 a seat stops for good the first time its credits do not cover its stakes.
    for (SeatPolicy& s : p.seats) s = random_bettor(1, 3, 1, 5, 0);
  } else {
    return false;
  }
  return true;
}

const char* kind_text(SeatPolicy::Kind k) {
  switch (k) {
    case SeatPolicy::Kind::none:
      return "none";
    case SeatPolicy::Kind::fixed:
      return "fixed";
    case SeatPolicy::Kind::random:
      return "random";
    case SeatPolicy::Kind::cheapest:
      return "cheapest";
    case SeatPolicy::Kind::dearest:
      return "dearest";
  }
  return "none";
}

// A missing key gives the fallback, which is not itself held against lo and hi, so callers must
// pass one that fits.
int int_in(const toml::table& t, std::string_view key, int fallback, int lo, int hi,
           const std::string& where) {
  const toml::node* n = t.get(key);
  if (!n) return fallback;
  const auto v = n->value<std::int64_t>();
  // value() alone would also take a float without a fraction, such as 2.0; is_integer() refuses
  // it.
  if (!v || !n->is_integer() || *v < lo || *v > hi)
    throw InputError(where + ": " + std::string(key) + " must be a whole number from " +
                     std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(*v);
}

SeatPolicy seat_from(const toml::table& t, const std::string& where) {
  // Keys are checked before anything is read, so that a misspelt key is an error and not a silent
  // default.
  for (const auto& [key, value] : t) {
    static constexpr std::string_view known[] = {"kind",      "squares",   "stake",
                                                 "count_min", "count_max", "stake_min",
                                                 "stake_max", "count",     "top_up"};
    if (std::find(std::begin(known), std::end(known), key.str()) == std::end(known))
      throw InputError(where + ": unknown key " + std::string(key.str()));
  }
  SeatPolicy p;
  const std::string kind = t["kind"].value_or(std::string("none"));
  if (kind == "none")
    p.kind = SeatPolicy::Kind::none;
  else if (kind == "fixed")
    p.kind = SeatPolicy::Kind::fixed;
  else if (kind == "random")
    p.kind = SeatPolicy::Kind::random;
  else if (kind == "cheapest")
    p.kind = SeatPolicy::Kind::cheapest;
  else if (kind == "dearest")
    p.kind = SeatPolicy::Kind::dearest;
  else
    throw InputError(where + ": unknown kind \"" + kind +
                     "\" (none, fixed, random, cheapest, dearest)");
  p.stake = int_in(t, "stake", 1, 1, 1000000, where);
  const int count = int_in(t, "count", 3, 1, 22, where);
  // For a random bettor count = 5 means 1 to 5 squares; for the other kinds it means 5 to 5.
  p.count_min =
      int_in(t, "count_min", p.kind == SeatPolicy::Kind::random ? 1 : count, 1, 22, where);
  p.count_max = int_in(t, "count_max", count, 1, 22, where);
  p.stake_min = int_in(t, "stake_min", 1, 1, 1000000, where);
  // Without a stake_max every stake equals stake_min: stake_min = 4 alone gives 4 to 4.
  p.stake_max = int_in(t, "stake_max", p.stake_min, 1, 1000000, where);
  p.top_up = int_in(t, "top_up", 0, 0, 1000000000, where);
  // Defaults count here too: count_min = 4 alone is refused, since count_max then falls back to
  // the default count of 3.
  if (p.count_min > p.count_max || p.stake_min > p.stake_max)
    throw InputError(where + ": a range's low end is above its high end");
  if (const toml::array* sq = t["squares"].as_array()) {
    for (const toml::node& n : *sq) {
      const auto v = n.value<std::int64_t>();
      if (!v || !n.is_integer() || !is_bettable_square(static_cast<int>(*v)))
        throw InputError(where + ": squares must be bettable squares (0 to 23 without 9 and 21)");
      p.squares.push_back(static_cast<int>(*v));
    }
  }
  // Also catches squares that is no array, for then nothing was read above.
  if (p.kind == SeatPolicy::Kind::fixed && p.squares.empty())
    throw InputError(where + ": a fixed bettor needs squares");
  return p;
}

}  // namespace

std::vector<std::string> builtin_policy_names() {
  return {"plain", "three_all", "random", "cheapest", "dearest", "until_broke"};
}

// Writes every field of every seat, used by its kind or not, but leaves out the policy's name:
// renaming a policy keeps its text, while changing a field its kind ignores alters it. Stored
// round headers hold this text, so a new format would make older files look changed.
std::string Policy::canonical() const {
  std::ostringstream o;
  for (const SeatPolicy& s : seats) {
    o << kind_text(s.kind) << " squares";
    for (int q : s.squares) o << ' ' << q;
    o << " stake " << s.stake << " count " << s.count_min << '-' << s.count_max << " stakes "
      << s.stake_min << '-' << s.stake_max << " top_up " << s.top_up << ';';
  }
  return o.str();
}

Policy load_policy(const std::string& name_or_file) {
  Policy p;
  // A built-in name wins over a file of the same name.
  if (builtin(name_or_file, p)) return p;
  std::error_code ec;
  // The error_code overload returns false on a failure instead of throwing, so an unreadable path
  // gets the message below as well.
  if (!std::filesystem::is_regular_file(name_or_file, ec)) {
    std::string names;
    for (const std::string& n : builtin_policy_names()) names += (names.empty() ? "" : ", ") + n;
    throw InputError("unknown policy \"" + name_or_file + "\": not a built-in name (" + names +
                     ") nor a readable file");
  }
  toml::table t;
  try {
    t = toml::parse_file(name_or_file);
  } catch (const toml::parse_error& e) {
    std::ostringstream o;
    o << name_or_file << ':' << e.source().begin.line << ": " << e.description();
    throw InputError(o.str());
  }
  for (const auto& [key, value] : t)
    if (key.str() != "name" && key.str() != "seat")
      throw InputError(name_or_file + ": unknown key " + std::string(key.str()));
  p.name = t["name"].value_or(std::filesystem::path(name_or_file).stem().string());
  const toml::array* seats = t["seat"].as_array();
  if (!seats || seats->empty() || seats->size() > 3)
    throw InputError(name_or_file + ": give one to three [[seat]] tables");
  // Tables fill the seats in file order; seats without a table stay none. Messages count seats
  // from 1.
  for (std::size_t i = 0; i < seats->size(); ++i) {
    const toml::table* st = (*seats)[i].as_table();
    const std::string where = name_or_file + ": seat " + std::to_string(i + 1);
    if (!st) throw InputError(where + ": not a table");
    p.seats[i] = seat_from(*st, where);
  }
  return p;
}

// Stakes are planned here but not taken from the credits; only top-ups change the Store. credit_in
// is added to, never reset, so the caller can keep a running sum. Policy is held by reference and
// must outlive the Bettors.
bool Bettors::next(Store& s, Stakes& stakes, long long& credit_in) {
  stakes = {};
  bool any = false;
  for (std::size_t seat = 0; seat < 3; ++seat) {
    const SeatPolicy& p = policy_.seats[seat];
    // A stopped seat draws no random numbers, so from then on the later seats get other numbers
    // from the shared stream.
    if (p.kind == SeatPolicy::Kind::none || stopped_[seat]) continue;
    auto& row = stakes[seat];
    long long total = 0;
    auto stake_on = [&](int q, int amount) {
      // Adds rather than sets: a square listed twice at stake 2 carries 4, and total grows by the
      // same 4.
      row[static_cast<std::size_t>(q)] += amount;
      total += amount;
    };
    switch (p.kind) {
      case SeatPolicy::Kind::fixed:
        for (int q : p.squares) stake_on(q, p.stake);
        break;
      case SeatPolicy::Kind::random: {
        std::array<int, 22> order{};
        std::copy(kBettableSquares.begin(), kBettableSquares.end(), order.begin());
        // The count is drawn first, then a square and a stake in turn for each pick. Changing this
        // order changes the play of every seed.
        const int n = rng_.uniform(p.count_min, p.count_max);
        for (int i = 0; i < n; ++i) {  // a partial shuffle: n distinct squares
          // Places before i hold squares already picked, so drawing from i to 21 cannot repeat
          // one.
          const int j = rng_.uniform(i, 21);
          std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
          stake_on(order[static_cast<std::size_t>(i)], rng_.uniform(p.stake_min, p.stake_max));
        }
        break;
      }
      case SeatPolicy::Kind::cheapest:
      case SeatPolicy::Kind::dearest: {
        std::array<int, 22> order{};
        std::copy(kBettableSquares.begin(), kBettableSquares.end(), order.begin());
        const bool cheap = p.kind == SeatPolicy::Kind::cheapest;
        // The stable sort keeps squares of equal multiplier in the order of kBettableSquares, so
        // the picks are the same each round.
        std::stable_sort(order.begin(), order.end(), [cheap](int a, int b) {
          return cheap ? multiplier(a) < multiplier(b) : multiplier(a) > multiplier(b);
        });
        for (int i = 0; i < p.count_max; ++i) stake_on(order[static_cast<std::size_t>(i)], p.stake);
        break;
      }
      case SeatPolicy::Kind::none:
        break;
    }
    double& c = s.seats[seat].credits;
    if (c < static_cast<double>(total)) {
      // The seat's planned stakes are wiped as well, since it cannot pay for them. This test also
      // keeps the loop below from running forever on a top_up of 0.
      if (p.top_up <= 0) {
        stopped_[seat] = true;
        row = {};
        continue;
      }
      // With credits 5, total 22 and top_up 10 the seat goes to 15, then 25, and credit_in grows
      // by 20. Both must move together, or conserved() would find a difference.
      while (c < static_cast<double>(total)) {
        c += static_cast<double>(p.top_up);
        credit_in += p.top_up;
      }
    }
    any = any || total > 0;
  }
  return any;
}

}  // namespace fr::sim
