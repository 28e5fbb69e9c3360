#pragma once
// A study: M independent machines, each from the start values and the settings, each with its own
// seeded streams, playing its share of the rounds in order. Every result is kept per machine as
// whole-number sums and histograms, so that any split of the machines over threads, processes or
// hosts merges into the same totals.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/policy.h"
#include "sim/sim_machine.h"

namespace fr::sim {

__extension__ using Wide = __int128;  // sums of squares of a billion rounds

struct StudyConfig {
  std::uint64_t seed = 1;
  long long rounds = 100000;
  int machines = 64;
  Policy policy;
  std::string policy_source;                         // the name or file it was read from
  std::string settings_file;                         // empty: the built-in settings
  std::vector<std::pair<std::string, double>> sets;  // --set NAME=VALUE, in order
  int shard = 1, shards = 1;                         // --shard K/M
  // What identifies the study: shards merge only with shards of the same study.
  nlohmann::json identity() const;
};

constexpr int kCheckpoints = 100;
constexpr int kWinBins = 24;  // payouts of 0, 1, 2-3, 4-7, ... points

// What one machine did.
struct Tally {
  int machine = 0;
  long long rounds = 0, unsettled = 0, stakes = 0, payouts = 0, credit_in = 0;
  long long credits_start = 0, credits_end = 0;  // the seats' credits and won points
  long long reserve_start = 0, reserve_end = 0;
  long long fee_start = 0, fee_end = 0, overflow_start = 0, overflow_end = 0;
  std::array<long long, 3> seat_stakes{}, seat_payouts{};
  std::array<long long, 24> square_hits{}, square_stakes{};
  std::array<long long, kKinds> kinds{};
  std::array<long long, kWinBins> win_histogram{};
  Wide sum_pp = 0, sum_ss = 0, sum_ps = 0;
  long long reserve_min = 0, reserve_max = 0, rounds_below_zero = 0;
  std::map<long long, long long> reserve_counts;  // reserve after each round: how often
  // At each checkpoint round: the running stakes and payouts, and the reserve.
  std::vector<long long> cp_round, cp_stakes, cp_payouts, cp_reserve;
};

// The machines of a shard, and how many rounds each plays.
std::vector<int> shard_machines(const StudyConfig& c);
long long machine_rounds(const StudyConfig& c, int machine);
std::uint64_t machine_seed(std::uint64_t seed, int machine);
std::uint64_t bettor_seed(std::uint64_t seed, int machine);

// The assignments of --set, checked against the field table (throws InputError).
std::vector<Assignment> resolve_sets(const std::vector<std::pair<std::string, double>>& sets);
Settings load_study_settings(const std::string& file);

// One JSON line of --rounds-out.
nlohmann::json round_record(int machine, long long round, const RoundResult& r);

struct RunOptions {
  int jobs = 1;
  std::atomic<long long>* rounds_done = nullptr;  // for the progress bar
  bool keep_rounds = false;                       // collect the --rounds-out lines
};

struct ShardResult {
  nlohmann::json identity;
  std::vector<Tally> tallies;                    // in machine order
  std::vector<std::vector<std::string>> rounds;  // per machine, when kept
};

// Plays the shard's machines, `jobs` at a time.
ShardResult run_study(const StudyConfig& c, const RunOptions& o);

// Plays machine k up to its round `round`: every value of the machine right before that round's
// start command, and the round's result. nullopt when there is no such round.
struct RoundAt {
  std::vector<std::pair<std::string, double>> values;
  RoundResult result;
};
std::optional<RoundAt> play_until(const StudyConfig& c, int machine, long long round);

// Partial results as JSON, and back (throws InputError).
nlohmann::json to_json(const ShardResult& r);
ShardResult from_json(const nlohmann::json& j, const std::string& where);
// Combines shards of one study: the same identity, every machine once (throws InputError).
ShardResult merge(std::vector<ShardResult> parts);

}  // namespace fr::sim
