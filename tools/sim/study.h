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
  // Rounds per machine before the long-run figures start counting; -1: the settled rule below
  // (warm_up_end).
  long long warm_up = -1;
  // What identifies the study: shards merge only with shards of the same study. Throws
  // InputError when the settings file cannot be read.
  nlohmann::json identity() const;
};

constexpr int kCheckpoints = 100;

// The settled warm-up: the reserve first falls to its floor (at or below the round's stakes) in
// round F; the long run starts a tenth as many rounds later again, at least kSettleRounds. Its
// start does not depend on the reserve's value then, so the long run begins where the reserve has
// forgotten its first low point; the round of the floor alone would begin every machine's long run
// at a reserve below its usual level.
constexpr long long kSettleRounds = 1000;
long long warm_up_end(long long first_floor);

// With one machine the intervals come from batches of consecutive rounds: ceil(sqrt(n)) rounds
// each for a machine of n rounds, cut afresh where the long run starts.
long long batch_size(long long machine_rounds);

// A class of rounds, as a shard seals them: in the long run or not, the kind, the stop square and
// the round's payout; how many rounds and their stakes.
struct RoundClass {
  bool long_run;
  int kind;
  int stop;
  long long paid;
  auto operator<=>(const RoundClass&) const = default;
};
struct ClassCount {
  long long rounds = 0, stakes = 0;
};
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
  std::array<long long, kKinds> kind_payouts{};
  long long hits = 0;                         // rounds that paid anything
  std::map<long long, long long> win_counts;  // the round's payout: how many rounds
  long long reserve_set = 0;  // as set, before the first frame moved any to overflow
  // The warm-up: how many rounds it took, and the stakes and payouts in it (the long-run return
  // counts the rounds after it); warm_end is -1 while it is not over.
  long long warm_end = -1, warm_stakes = 0, warm_payouts = 0;
  long long first_floor = -1;      // the round in which the reserve first fell to its floor
  long long reserve_warm_end = 0;  // the reserve after the warm-up's last round
  // The long run's own figures (the rounds after warm_end).
  long long lr_hits = 0, lr_below_zero = 0;
  Wide lr_pp = 0, lr_ss = 0, lr_ps = 0;
  std::array<long long, kKinds> lr_kinds{}, lr_kind_payouts{};
  std::array<long long, 24> lr_square_hits{}, lr_square_stakes{}, lr_square_paid{};
  std::array<long long, 24> square_paid{};  // paid on the stop square to the bets on it
  std::map<long long, long long> lr_win_counts, lr_reserve_counts;
  // Batches (one-machine studies only): rounds, stakes, payouts, hits and the reserve after each.
  std::vector<long long> bt_rounds, bt_stakes, bt_payouts, bt_hits, bt_reserve;
  std::vector<long long> bt_kind_payouts;  // kKinds a batch: each kind's payouts in it
  std::vector<char> bt_long;
  std::map<RoundClass, ClassCount> classes;
  Wide sum_pp = 0, sum_ss = 0, sum_ps = 0;
  long long reserve_min = 0, reserve_max = 0, rounds_below_zero = 0;
  std::map<long long, long long> reserve_counts;  // reserve after each round: how often
  // At each checkpoint round: the running stakes, payouts and hits, and the reserve.
  std::vector<long long> cp_round, cp_stakes, cp_payouts, cp_reserve, cp_hits;
};

// What names the build in a study's identity: its commit, or the program's SHA-256 outside git
// (and beside the commit when the checkout had local changes).
std::string build_identity();
std::string text_sha256(std::string_view text);
// The report's date, in seconds since 1970: SOURCE_DATE_EPOCH, or the build's commit time (0
// outside git), so that one study's report is the same file whenever it is made.
long long report_time();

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

// Where --rounds-out lines go as they are made: one machine's lines at a time, in machine order,
// so that memory holds at most the lines of the machines not yet written.
class RoundSink {
 public:
  virtual ~RoundSink() = default;
  virtual void write(const std::string& lines) = 0;
};

struct RunOptions {
  int jobs = 1;
  std::atomic<long long>* rounds_done = nullptr;  // for the progress bar
  RoundSink* rounds_out = nullptr;                // the --rounds-out lines
};

struct ShardResult {
  nlohmann::json identity;
  std::vector<Tally> tallies;  // in machine order
  nlohmann::json exact;        // exact.json of the study's bettors (--exact), or null
};

// Plays the shard's machines, `jobs` at a time.
ShardResult run_study(const StudyConfig& c, const RunOptions& o);

// Rounds a second on one core: the study's first machine played for about `seconds`.
double measure_rate(const StudyConfig& c, double seconds);

// Plays machine k up to its round `round`: every value of the machine right before that round's
// start command, and the round's result. nullopt when there is no such round.
struct RoundAt {
  std::vector<std::pair<std::string, double>> values;
  RoundResult result;
};
std::optional<RoundAt> play_until(const StudyConfig& c, int machine, long long round);

// Partial results as JSON, sealed with a SHA-256 over the whole body, and back: from_json checks
// the seal and every total against the round classes, naming the file and the field (throws
// InputError).
nlohmann::json to_json(const ShardResult& r);
ShardResult from_json(const nlohmann::json& j, const std::string& where);
// Combines shards of one study: the same identity, every machine once (throws InputError).
// Also checks each shard's money as a tampered or damaged file would not add up.
ShardResult merge(std::vector<ShardResult> parts, const std::vector<std::string>& names = {});
// Names the first machine whose money does not add up: credit in against the change of the seats'
// credits, the reserve and the revenues; the payouts against the seats' credits and stakes.
bool tally_adds_up(const Tally& t, std::string& why);

}  // namespace fr::sim
