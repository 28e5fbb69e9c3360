#pragma once
// Bettors as data: what each seat stakes before every round, and what it does when its credits
// run short. A policy is a built-in name or a small TOML file.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/random.h"
#include "sim/sim_machine.h"

namespace fr::sim {

// Bad input from the command line or a file: the message says what and where.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SeatPolicy {
  enum class Kind { none, fixed, random, cheapest, dearest };
  Kind kind = Kind::none;
  std::vector<int> squares;          // fixed: the squares it stakes on
  int stake = 1;                     // fixed, cheapest, dearest: the stake per square
  int count_min = 1, count_max = 1;  // random: how many squares (cheapest, dearest: count_max)
  int stake_min = 1, stake_max = 1;  // random: the stake per square
  long long top_up = 0;              // credit added whenever the seat runs short; 0: the seat stops
};

struct Policy {
  std::string name;
  std::array<SeatPolicy, 3> seats;
  // A canonical text of the policy, so that shards can check that they played the same bettors.
  std::string canonical() const;
};

// A built-in name (plain, three_all, random, cheapest, dearest, until_broke) or a TOML file.
Policy load_policy(const std::string& name_or_file);
std::vector<std::string> builtin_policy_names();

// The bettors of one machine, with their own random stream.
class Bettors {
 public:
  Bettors(const Policy& policy, std::uint64_t seed) : policy_(policy), rng_(seed) {}
  // The stakes of the next round; credit added to seats that ran short is added to credit_in.
  // false when no seat plays any more.
  bool next(Store& s, Stakes& stakes, long long& credit_in);

 private:
  const Policy& policy_;
  Random rng_;
  std::array<bool, 3> stopped_{};
};

}  // namespace fr::sim
