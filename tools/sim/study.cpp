/*
 * Plays the machines of a study on worker threads, adds each round into one Tally per machine, and
 * turns the tallies into sealed shard files and back. run_study resolves the settings once and
 * hands out machine indices through a shared counter; each worker fills its own slot of the
 * result, while the round lines and the first failure are shared under a mutex. A machine's seeds
 * depend only on the study's seed and the machine's index, so its rounds do not change with the
 * number of shards or threads. from_json checks a shard's seal and sums before merge joins the
 * shards of one identity in machine order.
 */
#include "sim/study.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "build_id.h"
#include "config/settings_file.h"
#include "state/squares.h"

namespace fr::sim {
namespace {

// Each step (adding a constant, xor with a right shift, multiplying by an odd number) can be
// undone modulo 2^64, so different inputs give different outputs. machine_seed relies on that to
// keep the machines of a study apart.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Two digits per byte, high half first: the byte 0x3f becomes "3f".
std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(out.data(), out.size());
}

// The program's own file, hashed once: what names a build made outside git, or from a changed
// checkout.
const std::string& program_sha256() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // file is read a single time per process.
  static const std::string sum = [] {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves bytes empty; "unknown" is returned then, since the
    // hash of nothing would look like a real one.
    return in.bad() || bytes.empty() ? std::string("unknown") : sha256_hex(bytes);
  }();
  return sum;
}

// Digits come out lowest first and are reversed at the end. In C++ the remainder of a negative
// number is negative, so each digit is negated and not v itself, whose lowest value has no
// positive counterpart. For -105 the remainders -5, 0, -1 give "501", then the sign, and reversed
// "-105".
std::string wide_text(Wide v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  std::string out;
  while (v != 0) {
    const int d = static_cast<int>(v % 10);
    out.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
    v /= 10;
  }
  if (neg) out.push_back('-');
  return {out.rbegin(), out.rend()};
}

// Reads what wide_text writes: an optional minus and then digits only. An empty text, a lone "-",
// a plus sign or a space is refused with an InputError that starts with `where`.
Wide wide_from(const std::string& text, const std::string& where) {
  Wide v = 0;
  std::size_t i = text.starts_with('-') ? 1 : 0;
  if (i == text.size()) throw InputError(where + ": bad number \"" + text + "\"");
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw InputError(where + ": bad number \"" + text + "\"");
    v = v * 10 + (text[i] - '0');
  }
  return text.starts_with('-') ? -v : v;
}

// The store keeps money as doubles, the tallies as integers. Rounding to the nearest makes
// 2.9999999 count as 3, where a cast would give 2.
long long whole(double v) { return std::llround(v); }

// Bin 0 holds the rounds that paid nothing, bin b the payouts from 2^(b-1) to 2^b - 1, and the
// last bin everything above as well. A payout of 100 needs 7 bits, so it goes to bin 7 (64 to 127)
// unless the cap is lower.
int win_bin(long long paid) {
  if (paid <= 0) return 0;
  const int b = std::bit_width(static_cast<unsigned long long>(paid));  // 1 -> 1, 2-3 -> 2, ...
  return std::min(b, kWinBins - 1);
}

// Credits and won points together, so that a collect, which moves points into credits, leaves the
// sum as it is.
long long money_of(const Store& s) {
  return whole(s.seats[0].credits + s.seats[1].credits + s.seats[2].credits +
               s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points);
}

// Takes the money as it stands before the first round; tally_adds_up later compares it with what
// end_tally takes. reserve_set can differ from reserve_start, because the machine's constructor
// has already run a frame by now.
void start_tally(Tally& t, const SimMachine& sm, long long warm_up) {
  const Store& s = sm.store();
  t.reserve_set = whole(sm.reserve_as_set());
  // With no warm-up the long run begins at round one: count_round takes a warm_end of 0 or more as
  // the sign that the warm-up is over.
  if (warm_up == 0) {
    t.warm_end = 0;
    t.reserve_warm_end = whole(s.reserve);
  }
  t.credits_start = money_of(s);
  t.reserve_start = whole(s.reserve);
  t.fee_start = whole(s.fee_revenue);
  t.overflow_start = whole(s.overflow_revenue);
  // The range starts from the reserve before any round, so its ends need not be values that a
  // round left behind. series_disagree allows for that.
  t.reserve_min = t.reserve_max = t.reserve_start;
}

void end_tally(Tally& t, const Store& s) {
  t.credits_end = money_of(s);
  t.reserve_end = whole(s.reserve);
  t.fee_end = whole(s.fee_revenue);
  t.overflow_end = whole(s.overflow_revenue);
}

// One-machine studies: the round into its batch; a batch is full at `batch` rounds, and the long
// run starts a batch of its own.
void count_batch(Tally& t, long long batch, bool long_run, long long staked, long long paid,
                 std::size_t kind, long long reserve) {
  // An example with batch 100 and a warm-up that ends at round 250: the batches hold 100, 100 and
  // 50 rounds, and round 251 opens a new one. A batch therefore never mixes warm-up and long run,
  // and may be short.
  if (t.bt_rounds.empty() || t.bt_rounds.back() >= batch || (t.bt_long.back() != 0) != long_run) {
    for (auto* v : {&t.bt_rounds, &t.bt_stakes, &t.bt_payouts, &t.bt_hits, &t.bt_reserve})
      v->push_back(0);
    t.bt_long.push_back(long_run ? 1 : 0);
    // One flat table with kKinds entries per batch: the payouts of kind k in batch i are at i *
    // kKinds + k, so the last kKinds entries belong to the open batch.
    t.bt_kind_payouts.resize(t.bt_kind_payouts.size() + static_cast<std::size_t>(kKinds), 0);
  }
  t.bt_kind_payouts[t.bt_kind_payouts.size() - static_cast<std::size_t>(kKinds) + kind] += paid;
  ++t.bt_rounds.back();
  t.bt_stakes.back() += staked;
  t.bt_payouts.back() += paid;
  t.bt_hits.back() += paid > 0 ? 1 : 0;
  // Overwritten by each round, so a batch ends up with the reserve after its last round; the other
  // columns are sums.
  t.bt_reserve.back() = reserve;
}

// A round of the warm-up, and whether it ends it (by --warm-up, or by the settled rule).
void count_warm_up(Tally& t, long long warm_up, long long staked, long long paid,
                   long long reserve) {
  // count_round has already counted this round in t.rounds, and its stakes and payout go in before
  // the test, so the warm-up's totals include the round that ends it.
  t.warm_stakes += staked;
  t.warm_payouts += paid;
  bool over = false;
  // A warm_up of 0 or more is a fixed number of rounds; a negative one asks for the settled rule
  // below.
  if (warm_up >= 0) {
    over = t.rounds >= warm_up;
  } else {
    // The first round that leaves the reserve no larger than that round's stakes. It is noted
    // once; later low points do not move it.
    if (t.first_floor < 0 && reserve <= staked) t.first_floor = t.rounds;
    over = t.first_floor >= 0 && t.rounds >= warm_up_end(t.first_floor);
  }
  if (over) {
    // Setting warm_end is the switch to the long run: from the next round on, count_round fills
    // the lr_ fields.
    t.warm_end = t.rounds;
    t.reserve_warm_end = reserve;
  }
}

// Adds one finished and collected round to every total of the tally. Several of them count the
// same money in different ways (by seat, by square, by kind, by win, by class), and tally_adds_up
// and check_against_classes compare them later, so a new total has to be counted here for every
// round it covers.
void count_round(Tally& t, const RoundResult& r, long long warm_up, long long batch) {
  long long staked = 0, paid = 0;
  for (std::size_t seat = 0; seat < 3; ++seat) {
    long long seat_staked = 0;
    for (std::size_t q = 0; q < 24; ++q) {
      seat_staked += r.bets[seat][q];
      t.square_stakes[q] += r.bets[seat][q];
    }
    const long long seat_paid = whole(r.payouts[seat]);
    t.seat_stakes[seat] += seat_staked;
    t.seat_payouts[seat] += seat_paid;
    staked += seat_staked;
    paid += seat_paid;
  }
  // Read before count_warm_up can set warm_end, so the round that ends the warm-up still belongs
  // to the warm-up in the lr_ fields, the batches and the classes.
  const bool long_run = t.warm_end >= 0;
  ++t.rounds;
  if (!r.settled) ++t.unsettled;
  t.stakes += staked;
  t.payouts += paid;
  // The cast comes before the multiplication, so the product is formed in Wide and not in long
  // long.
  const Wide pp = static_cast<Wide>(paid) * paid, ss = static_cast<Wide>(staked) * staked,
             ps = static_cast<Wide>(paid) * staked;
  t.sum_pp += pp;
  t.sum_ss += ss;
  t.sum_ps += ps;
  const bool on_ring = r.stop_square >= 0 && r.stop_square < 24;
  // Off the ring this is only a placeholder index; every use of it below is guarded by on_ring.
  const auto stop = static_cast<std::size_t>(on_ring ? r.stop_square : 0);
  // What the stop square paid its own bets, in a round that paid exactly that: an ordinary win.
  long long own = 0;
  // With bets of 2, 0 and 1 on a stop square of multiplier 10, own is 30. If the round paid 30,
  // the square is credited with it; if it paid 45, something else paid too and own goes back to 0.
  if (on_ring && paid > 0) {
    for (std::size_t seat = 0; seat < 3; ++seat) own += r.bets[seat][stop];
    own *= multiplier(static_cast<int>(stop));
    if (own != paid) own = 0;
  }
  if (on_ring) {
    // Every stop on the ring is a hit, but only ordinary wins add to square_paid, so the squares'
    // payouts may add up to less than t.payouts.
    ++t.square_hits[stop];
    t.square_paid[stop] += own;
  }
  const std::size_t kind = kind_slot(r.kind);
  ++t.kinds[kind];
  t.kind_payouts[kind] += paid;
  ++t.win_histogram[static_cast<std::size_t>(win_bin(paid))];
  ++t.win_counts[paid];
  if (paid > 0) ++t.hits;
  const long long reserve = whole(r.reserve);
  t.reserve_min = std::min(t.reserve_min, reserve);
  t.reserve_max = std::max(t.reserve_max, reserve);
  if (reserve < 0) ++t.rounds_below_zero;
  ++t.reserve_counts[reserve];
  // Rounds that agree in part, kind, stop square and payout share one entry. That is enough to
  // rebuild the counts and payout sums from the classes alone, which is what sums_of_classes does.
  // A stop of -1 stands for a round without a square on the ring.
  ClassCount& cc =
      t.classes[{long_run, static_cast<int>(kind), on_ring ? r.stop_square : -1, paid}];
  ++cc.rounds;
  cc.stakes += staked;
  // play_tallied passes 0 when the study has more than one machine; no batches are kept then.
  if (batch > 0) count_batch(t, batch, long_run, staked, paid, kind, reserve);
  if (long_run) {
    if (paid > 0) ++t.lr_hits;
    if (reserve < 0) ++t.lr_below_zero;
    t.lr_pp += pp;
    t.lr_ss += ss;
    t.lr_ps += ps;
    ++t.lr_kinds[kind];
    t.lr_kind_payouts[kind] += paid;
    if (on_ring) {
      ++t.lr_square_hits[stop];
      t.lr_square_paid[stop] += own;
    }
    for (std::size_t seat = 0; seat < 3; ++seat)
      for (std::size_t q = 0; q < 24; ++q) t.lr_square_stakes[q] += r.bets[seat][q];
    ++t.lr_win_counts[paid];
    ++t.lr_reserve_counts[reserve];
    // Leaving here keeps warm_end fixed: with a set --warm-up, count_warm_up would find its
    // condition true in each later round and move the end along.
    return;
  }
  count_warm_up(t, warm_up, staked, paid, reserve);
}

// The checkpoint rounds of every machine: the same for all, within the smallest machine's share.
std::vector<long long> checkpoints(const StudyConfig& c) {
  // Multiplying before dividing spreads the points evenly and puts the last one exactly at base:
  // 10 rounds with 4 points give 2, 5, 7 and 10. As n is never above base, the rounds strictly
  // rise, which series_disagree demands. With fewer rounds than machines, base is 0 and the list
  // stays empty.
  const long long base = c.rounds / c.machines;
  std::vector<long long> out;
  const long long n = std::min<long long>(kCheckpoints, base);
  for (long long j = 1; j <= n; ++j) out.push_back(j * base / n);
  return out;
}

// Builds machine k and its bettors from their own seeds, on the fast path, and leaves the loop
// over the rounds to the callback. run_study and play_until both come through here, so a replay
// meets the same rounds as the study. The machine and the bettors live only for the call; the
// callback must not keep references to them.
template <class F>
void play_machine(const StudyConfig& c, int k, const std::vector<Assignment>& sets,
                  const Settings& settings, F&& each_round) {
  SimMachine sm(settings, machine_seed(c.seed, k), sets, true);
  Bettors bettors(c.policy, bettor_seed(c.seed, k));
  const long long n = machine_rounds(c, k);
  each_round(sm, bettors, n);
}

}  // namespace

// The wait after the first floor is a tenth of the rounds up to it, rounded up, but at least
// kSettleRounds. A first floor at 1,000,001 asks for 100,001 more rounds if kSettleRounds is
// smaller.
long long warm_up_end(long long first_floor) {
  return first_floor + std::max(kSettleRounds, (first_floor + 9) / 10);
}

// The smallest b with b * b >= machine_rounds, and at least 1. The floating-point root is only a
// first guess; the two loops correct it in whole numbers. For 10 rounds the guess is 3, 9 is too
// small, so the size is 4.
long long batch_size(long long machine_rounds) {
  auto b = static_cast<long long>(std::sqrt(static_cast<double>(machine_rounds)));
  while (b * b < machine_rounds) ++b;
  while (b > 1 && (b - 1) * (b - 1) >= machine_rounds) --b;
  return std::max<long long>(b, 1);
}

// A commit alone names a build only if the checkout was unchanged; otherwise the program's hash is
// added or stands in for it. The text is part of the study's identity, so merge refuses shards
// played by different builds.
std::string build_identity() {
  const std::string commit = FRUITRING_BUILD_COMMIT;
  if (commit.empty()) return "program sha256 " + program_sha256();
  if (commit.ends_with("with local changes"))
    return commit + ", program sha256 " + program_sha256();
  return commit;
}

std::string text_sha256(std::string_view text) { return sha256_hex(text); }

// SOURCE_DATE_EPOCH is the usual variable for reproducible output. It counts only if it is a
// complete, non-negative number in range ("12x" is not); otherwise the build's time is used. The
// clock is never read, so equal runs of one build carry the same time.
long long report_time() {
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for its own.
    errno = 0;
    const long long v = std::strtoll(e, &end, 10);
    if (errno == 0 && end != e && *end == '\0' && v >= 0) return v;
  }
  return FRUITRING_BUILD_TIME;
}

// The shard's number and the count of shards are left out on purpose of the comparison in merge:
// all shards of a study must give an equal identity. Everything that is put in here must therefore
// be the same on every computer that plays a part, including the settings file's path as it was
// given.
nlohmann::json StudyConfig::identity() const {
  nlohmann::json j;
  j["program"] = "fruitring-sim " FRUITRING_VERSION;
  j["build"] = build_identity();
  j["seed"] = seed;
  j["rounds"] = rounds;
  j["machines"] = machines;
  j["policy"] = policy.name;
  j["bettors"] = policy.canonical();
  std::string settings_text;
  if (!settings_file.empty()) {
    std::ifstream in(settings_file, std::ios::binary);
    if (!in) throw InputError("cannot read the settings file " + settings_file);
    settings_text.assign(std::istreambuf_iterator<char>(in), {});
  }
  j["settings"] = settings_file.empty() ? "" : sha256_hex(settings_text);
  j["settings_file"] = settings_file;
  // The whole text is kept besides its hash, so the identity shows the settings even where the
  // file is not at hand.
  j["settings_text"] = settings_text;
  nlohmann::json s = nlohmann::json::array();
  for (const auto& [name, value] : sets) s.push_back({name, value});
  j["set"] = s;
  // A set warm-up is stored as a number, the settled rule as a sentence, so the two can never
  // compare equal.
  j["warm_up"] = warm_up < 0 ? nlohmann::json(
                                   "settled: a tenth of the rounds to the reserve's "
                                   "first floor past it, at least " +
                                   std::to_string(kSettleRounds))
                             : nlohmann::json(warm_up);
  // Everything that makes the study what it is, but the build: its settings, hashed.
  nlohmann::json what = j;
  // Without these two, the same study played by two builds has the same study_sha256. The hash is
  // stable because nlohmann::json keeps its keys sorted when dumped.
  what.erase("program");
  what.erase("build");
  j["study_sha256"] = sha256_hex(what.dump());
  return j;
}

// Shards count from 1, and each takes a run of neighbouring machines from lo up to but not
// including hi. One shard's hi is the next one's lo, so no machine is lost or played twice: 10
// machines in 3 shards give 0-2, 3-5 and 6-9. With more shards than machines some lists are empty.
std::vector<int> shard_machines(const StudyConfig& c) {
  std::vector<int> out;
  const long long lo = static_cast<long long>(c.shard - 1) * c.machines / c.shards;
  const long long hi = static_cast<long long>(c.shard) * c.machines / c.shards;
  for (long long k = lo; k < hi; ++k) out.push_back(static_cast<int>(k));
  return out;
}

// The first machines take the remainder, one round each: 10 rounds on 4 machines are 3, 3, 2 and
// 2.
long long machine_rounds(const StudyConfig& c, int k) {
  return c.rounds / c.machines + (k < c.rounds % c.machines ? 1 : 0);
}

// The seed is mixed before the index goes in. With a plain xor, seed 6 with machine 1 and seed 7
// with machine 0 would both give 7 and play the same rounds.
std::uint64_t machine_seed(std::uint64_t seed, int k) {
  return splitmix(splitmix(seed) ^ static_cast<std::uint64_t>(k));
}
// Derived from the machine's seed but mixed once more with a constant, so the bettors' draws do
// not start from the seed of the machine they play on.
std::uint64_t bettor_seed(std::uint64_t seed, int k) {
  return splitmix(machine_seed(seed, k) ^ 0x5bd1e995ULL);
}

// The order is kept, and SimMachine assigns in that order, so of two lines for the same name the
// later one holds.
std::vector<Assignment> resolve_sets(const std::vector<std::pair<std::string, double>>& sets) {
  std::vector<Assignment> out;
  for (const auto& [name, value] : sets) {
    const std::optional<ValueRef> ref = parse_value_ref(name);
    if (!ref)
      throw InputError("unknown setting name \"" + name + "\" (a stored field, as tiendutru)");
    out.push_back({*ref, value});
  }
  return out;
}

// Without a file the study runs on default Settings; a file that does not load ends it with the
// loader's own message.
Settings load_study_settings(const std::string& file) {
  if (file.empty()) return {};
  SettingsResult r = load_settings(file, true);
  if (!r.settings) throw InputError(r.error);
  return *r.settings;
}

// One line of --rounds-out. `round` counts from 0 here, while cp_round in the tally counts from 1,
// so checkpoint 100 is the line with round 99.
nlohmann::json round_record(int machine, long long round, const RoundResult& r) {
  nlohmann::json j;
  j["stream"] = machine;
  j["round"] = round;
  j["bets"] = r.bets;
  j["d2"] = r.stop_square;
  j["kind"] = kind_name(r.kind);
  j["payouts"] = {whole(r.payouts[0]), whole(r.payouts[1]), whole(r.payouts[2])};
  j["reserve"] = whole(r.reserve);
  j["fee_revenue"] = whole(r.fee_revenue);
  j["credits"] = {whole(r.credits[0]), whole(r.credits[1]), whole(r.credits[2])};
  return j;
}

namespace {

// One machine's rounds: its tally, and its --rounds-out lines when asked for.
void play_tallied(const StudyConfig& c, int k, const std::vector<Assignment>& sets,
                  const Settings& settings, const std::vector<long long>& cps, const RunOptions& o,
                  Tally& t, std::string* lines, const std::function<void()>& spill) {
  t.machine = k;
  // start_tally must come before the first bet and end_tally after the last collect, also when the
  // bettors stop early: the balance in tally_adds_up rests on these two readings.
  play_machine(c, k, sets, settings, [&](SimMachine& sm, Bettors& bettors, long long n) {
    start_tally(t, sm, c.warm_up);
    const long long batch = c.machines == 1 ? batch_size(n) : 0;
    Stakes stakes;
    std::size_t cp = 0;
    long long pending = 0;
    for (long long round = 0; round < n; ++round) {
      // When the bettors have no further round the machine ends with fewer rounds than its share,
      // which merge accepts. credit_in goes along because credit given to the seats is the one
      // source of money that the balance has to account for.
      if (!bettors.next(sm.machine().s, stakes, t.credit_in)) break;
      const RoundResult r = sm.play(stakes);
      count_round(t, r, c.warm_up, batch);
      if (lines) {
        *lines += round_record(k, round, r).dump() + '\n';
        // Past 1 MiB the lines are offered for writing. spill does nothing while an earlier
        // machine is unfinished, so the text may grow well beyond this.
        if (lines->size() > (1u << 20)) spill();
      }
      // The checkpoints strictly rise, so at most one falls on a round. The values stored are
      // running totals, not the sums since the last checkpoint.
      if (cp < cps.size() && round + 1 == cps[cp]) {
        t.cp_round.push_back(round + 1);
        t.cp_stakes.push_back(t.stakes);
        t.cp_payouts.push_back(t.payouts);
        t.cp_reserve.push_back(whole(r.reserve));
        t.cp_hits.push_back(t.hits);
        ++cp;
      }
      // The progress count is shared by all workers, so it is raised in steps of 256 rounds; the
      // rest is added after the loop.
      if (o.rounds_done && ++pending == 256) {
        *o.rounds_done += pending;
        pending = 0;
      }
    }
    if (o.rounds_done) *o.rounds_done += pending;
    end_tally(t, sm.store());
  });
}

}  // namespace

// Names, settings and identity are resolved before any thread starts, so bad input is reported
// before a round is played.
ShardResult run_study(const StudyConfig& c, const RunOptions& o) {
  const std::vector<Assignment> sets = resolve_sets(c.sets);
  const Settings settings = load_study_settings(c.settings_file);
  const std::vector<int> ks = shard_machines(c);
  const std::vector<long long> cps = checkpoints(c);
  ShardResult out;
  out.identity = c.identity();
  // Sized once, before the workers take references to their slots; growing the vector later would
  // leave those references dangling.
  out.tallies.resize(ks.size());
  // --rounds-out: each machine's lines are written in machine order as soon as the machines
  // before it are done; a machine's lines wait in memory only until then.
  std::vector<std::string> lines(o.rounds_out ? ks.size() : 0);
  // finished, written and failure are used only under out_mutex until the threads have joined.
  // lines[i] belongs to the worker that plays machine i until finished[i] is set; from then on,
  // whichever worker reaches it in the line writes it.
  std::vector<char> finished(ks.size(), 0);
  std::size_t written = 0;
  std::mutex out_mutex;
  std::exception_ptr failure;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment gives each index to one worker, so a slow machine holds up only the
    // thread that plays it.
    for (std::size_t i = next++; i < ks.size(); i = next++) {
      try {
        // The machine first in line writes its lines as it goes; the others keep theirs.
        const auto spill = [&, i] {
          const std::lock_guard lock(out_mutex);
          // Only the machine at the head of the line may write early; anything else would put its
          // lines before those of an earlier machine.
          if (written != i || failure) return;
          o.rounds_out->write(lines[i]);
          lines[i].clear();
        };
        play_tallied(c, ks[i], sets, settings, cps, o, out.tallies[i],
                     o.rounds_out ? &lines[i] : nullptr, spill);
      } catch (...) {
        const std::lock_guard lock(out_mutex);
        // The first failure is the one reported. Moving next to the end keeps the workers from
        // starting another machine; those in the middle of one play it out.
        if (!failure) failure = std::current_exception();
        next = ks.size();
        return;
      }
      if (!o.rounds_out) continue;
      const std::lock_guard lock(out_mutex);
      finished[i] = 1;
      try {
        // Whoever finishes writes out the unbroken run of finished machines from `written` on. If
        // machines 1 and 2 are done before 0, nothing of them is written until the worker of 0
        // arrives, which then writes all three.
        for (; written < ks.size() && finished[written] && !failure; ++written) {
          o.rounds_out->write(lines[written]);
          // Swapping with an empty string gives the memory back; clear() would normally keep it
          // for the rest of the study.
          std::string().swap(lines[written]);
        }
      } catch (...) {
        if (!failure) failure = std::current_exception();
        next = ks.size();
        return;
      }
    }
  };
  // At least one worker and never more than there are machines. The calling thread is one of them,
  // so the loop below starts only jobs - 1 threads.
  const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(ks.size())));
  std::vector<std::jthread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  // Destroying a jthread joins it. This must come before failure and out are read, since the
  // workers write both.
  threads.clear();
  if (failure) std::rethrow_exception(failure);
  return out;
}

// Rounds per second on the study's first machine, with the bettors' time included but no tallying,
// so a study that also counts its rounds runs somewhat slower.
double measure_rate(const StudyConfig& c, double seconds) {
  SimMachine sm(load_study_settings(c.settings_file), machine_seed(c.seed, 0), resolve_sets(c.sets),
                true);
  Bettors bettors(c.policy, bettor_seed(c.seed, 0));
  Stakes stakes;
  long long credit_in = 0, n = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds && bettors.next(sm.machine().s, stakes, credit_in)) {
    sm.play(stakes);
    // The clock is read every 64 rounds to keep its cost out of the figure, so the run can go up
    // to 63 rounds past the time asked for. The reading after the loop covers those rounds.
    if (++n % 64 == 0)
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The two lower bounds keep the result finite and above zero, even if the bettors would not play
  // a single round.
  return static_cast<double>(std::max<long long>(n, 1)) / std::max(elapsed, 1e-6);
}

// Replays machine k from its first round, because each round starts from the state the last one
// left; the cost grows with target, which counts from 0. The result is empty for a machine or
// round outside the study, or if the bettors stop before the target.
std::optional<RoundAt> play_until(const StudyConfig& c, int k, long long target) {
  if (k < 0 || k >= c.machines || target < 0 || target >= machine_rounds(c, k)) return {};
  std::optional<RoundAt> found;
  play_machine(c, k, resolve_sets(c.sets), load_study_settings(c.settings_file),
               [&](SimMachine& sm, Bettors& bettors, long long) {
                 Stakes stakes;
                 long long credit_in = 0;
                 for (long long round = 0; round <= target; ++round) {
                   if (!bettors.next(sm.machine().s, stakes, credit_in)) return;
                   if (round < target) {
                     sm.play(stakes);
                     continue;
                   }
                   RoundAt at;
                   // The callback runs after the stakes and the draws but before the start
                   // command, so at.values shows the machine as it entered the round and at.result
                   // how the round came out.
                   at.result = sm.play(stakes, [&](Machine& m) { at.values = all_values(m); });
                   found = std::move(at);
                 }
               });
  return found;
}

namespace {

// from_json asks for exactly this text, so a change of the stored fields or of their meaning needs
// a new number here.
constexpr const char* kFormat = "fruitring-sim partial 2";

// Every stored member of a tally, by its name in a shard file: one list for writing and reading.
template <class T, class V>
void visit_tally(T& t, V&& v) {
  // T is a const Tally when writing and a Tally when reading; the visitor picks its overload by
  // the member's type. A new member of Tally is lost between shards unless it is listed here. The
  // classes are not in the list: classes_json stores them summed over the shard, and a tally read
  // back has none.
  v("machine", t.machine);
  v("rounds", t.rounds);
  v("unsettled", t.unsettled);
  v("stakes", t.stakes);
  v("payouts", t.payouts);
  v("credit_in", t.credit_in);
  v("credits_start", t.credits_start);
  v("credits_end", t.credits_end);
  v("reserve_start", t.reserve_start);
  v("reserve_end", t.reserve_end);
  v("fee_start", t.fee_start);
  v("fee_end", t.fee_end);
  v("overflow_start", t.overflow_start);
  v("overflow_end", t.overflow_end);
  v("seat_stakes", t.seat_stakes);
  v("seat_payouts", t.seat_payouts);
  v("square_hits", t.square_hits);
  v("square_stakes", t.square_stakes);
  v("square_paid", t.square_paid);
  v("kinds", t.kinds);
  v("kind_payouts", t.kind_payouts);
  v("win_histogram", t.win_histogram);
  v("hits", t.hits);
  v("win_counts", t.win_counts);
  v("reserve_set", t.reserve_set);
  v("warm_end", t.warm_end);
  v("warm_stakes", t.warm_stakes);
  v("warm_payouts", t.warm_payouts);
  v("first_floor", t.first_floor);
  v("reserve_warm_end", t.reserve_warm_end);
  v("sum_pp", t.sum_pp);
  v("sum_ss", t.sum_ss);
  v("sum_ps", t.sum_ps);
  v("reserve_min", t.reserve_min);
  v("reserve_max", t.reserve_max);
  v("rounds_below_zero", t.rounds_below_zero);
  v("reserve_counts", t.reserve_counts);
  v("cp_round", t.cp_round);
  v("cp_stakes", t.cp_stakes);
  v("cp_payouts", t.cp_payouts);
  v("cp_reserve", t.cp_reserve);
  v("cp_hits", t.cp_hits);
  v("lr_hits", t.lr_hits);
  v("lr_below_zero", t.lr_below_zero);
  v("lr_pp", t.lr_pp);
  v("lr_ss", t.lr_ss);
  v("lr_ps", t.lr_ps);
  v("lr_kinds", t.lr_kinds);
  v("lr_kind_payouts", t.lr_kind_payouts);
  v("lr_square_hits", t.lr_square_hits);
  v("lr_square_stakes", t.lr_square_stakes);
  v("lr_square_paid", t.lr_square_paid);
  v("lr_win_counts", t.lr_win_counts);
  v("lr_reserve_counts", t.lr_reserve_counts);
  v("bt_rounds", t.bt_rounds);
  v("bt_stakes", t.bt_stakes);
  v("bt_payouts", t.bt_payouts);
  v("bt_hits", t.bt_hits);
  v("bt_reserve", t.bt_reserve);
  v("bt_long", t.bt_long);
  v("bt_kind_payouts", t.bt_kind_payouts);
}

// The plain overloads win over the template for Wide and for the count maps, which need a form of
// their own; everything else is stored as the JSON library does it.
struct Writer {
  nlohmann::json& j;
  template <class T>
  void operator()(const char* name, const T& v) {
    j[name] = v;
  }
  // As text, because the library's JSON integers hold 64 bits at most.
  void operator()(const char* name, const Wide& v) { j[name] = wide_text(v); }
  // A list of [value, count] pairs in rising order of value, so equal maps dump to equal text and
  // the seal is stable.
  void operator()(const char* name, const std::map<long long, long long>& m) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& [value, n] : m) a.push_back({value, n});
    j[name] = a;
  }
};

// Reads each member, naming the field of a missing or wrong value.
struct Reader {
  const nlohmann::json& j;
  const std::string& where;
  // The test comes first because operator[] on a const JSON object must not be used with a missing
  // key.
  const nlohmann::json& at(const char* name) const {
    if (!j.contains(name)) throw InputError(where + ": the field \"" + name + "\" is missing");
    return j[name];
  }
  [[noreturn]] void bad(const char* name) const {
    throw InputError(where + ": the field \"" + name + "\" is not what a shard holds");
  }
  template <class T>
  void operator()(const char* name, T& v) const {
    try {
      v = at(name).get<T>();
    } catch (const nlohmann::json::exception&) {
      bad(name);
    }
  }
  template <std::size_t N>
  void operator()(const char* name, std::array<long long, N>& v) const {
    const nlohmann::json& a = at(name);
    // The length must match exactly, so a table with more entries than this build knows is refused
    // instead of cut.
    if (!a.is_array() || a.size() != N) bad(name);
    try {
      v = a.get<std::array<long long, N>>();
    } catch (const nlohmann::json::exception&) {
      bad(name);
    }
  }
  void operator()(const char* name, Wide& v) const {
    if (!at(name).is_string()) bad(name);
    v = wide_from(at(name).get<std::string>(), where + ": " + name);
  }
  void operator()(const char* name, std::map<long long, long long>& m) const {
    try {
      for (const auto& p : at(name)) {
        // A value listed twice is refused: emplace would keep the first count and drop the second,
        // and the totals would then be wrong.
        if (p.size() != 2 || !m.emplace(p.at(0).get<long long>(), p.at(1).get<long long>()).second)
          bad(name);
      }
    } catch (const nlohmann::json::exception&) {
      bad(name);
    }
  }
};

// Hashes a copy without the seal, so the same function serves to_json, where no seal is set yet,
// and from_json, where there is one. Since the hash is over the dumped content, spacing in the
// file does not matter.
std::string seal_of(const nlohmann::json& j) {
  nlohmann::json body = j;
  body.erase("seal");
  return text_sha256(body.dump());
}

// The round classes of a shard, summed over its machines, as a table.
nlohmann::json classes_json(const std::vector<Tally>& tallies) {
  // The map fixes the order of the rows, whatever order the machines met the classes in.
  // sums_of_classes reads the six columns by position, so the two must change together.
  std::map<RoundClass, ClassCount> all;
  for (const Tally& t : tallies)
    for (const auto& [c, n] : t.classes) {
      ClassCount& a = all[c];
      a.rounds += n.rounds;
      a.stakes += n.stakes;
    }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [c, n] : all)
    out.push_back({c.long_run ? 1 : 0, c.kind, c.stop, c.paid, n.rounds, n.stakes});
  return out;
}

// What the round classes add up to, or what the machines say they do: over every round ([0]) and
// over the long run ([1]).
struct ClassSums {
  long long rounds = 0, stakes = 0, payouts = 0, hits = 0;
  // The sum of the squared payouts. The squares of the stakes cannot be checked in this way, as a
  // class keeps only the total of its stakes.
  Wide pp = 0;
  std::array<long long, kKinds> kinds{}, kind_payouts{};
  std::array<long long, 24> stops{};
  std::map<long long, long long> wins;
};

std::array<ClassSums, 2> sums_of_classes(const nlohmann::json& classes, const std::string& where) {
  std::array<ClassSums, 2> out{};
  try {
    for (const auto& c : classes) {
      if (!c.is_array() || c.size() != 6) throw InputError(where + ": a round class is malformed");
      const bool long_run = c.at(0).get<int>() != 0;
      const int kind = c.at(1).get<int>(), stop = c.at(2).get<int>();
      const long long paid = c.at(3).get<long long>(), n = c.at(4).get<long long>(),
                      stakes = c.at(5).get<long long>();
      // kind and stop are used as indices below, so their range is checked first. A class exists
      // only because a round fell into it, hence n must be positive.
      if (kind < 0 || kind >= kKinds || stop < -1 || stop >= 24 || n <= 0)
        throw InputError(where + ": a round class is malformed");
      // A row of the long run is added to both parts, a row of the warm-up to part 0 only.
      for (int part = 0; part < (long_run ? 2 : 1); ++part) {
        ClassSums& x = out[static_cast<std::size_t>(part)];
        x.rounds += n;
        x.stakes += stakes;
        x.payouts += paid * n;
        x.hits += paid > 0 ? n : 0;
        // A payout of 20 seen 3 times adds 60 to the payouts and 20 * 20 * 3 = 1200 here.
        x.pp += static_cast<Wide>(paid) * paid * n;
        x.kinds[static_cast<std::size_t>(kind)] += n;
        x.kind_payouts[static_cast<std::size_t>(kind)] += paid * n;
        if (stop >= 0) x.stops[static_cast<std::size_t>(stop)] += n;
        x.wins[paid] += n;
      }
    }
  } catch (const nlohmann::json::exception&) {
    throw InputError(where + ": the field \"classes\" is not what a shard holds");
  }
  return out;
}

// The totals the round classes give, against the machines' own: any field that differs is named.
void check_against_classes(const nlohmann::json& classes, const std::vector<Tally>& ts,
                           const std::string& where) {
  using Sums = ClassSums;
  // The classes and the tallies were counted side by side in count_round, so the two ways of
  // adding must agree to the last point. Only sums over the shard can be compared, since the
  // stored classes no longer say which machine they came from.
  const std::array<Sums, 2> from_classes = sums_of_classes(classes, where);
  std::array<Sums, 2> from_machines{};
  for (const Tally& t : ts) {
    Sums& a = from_machines[0];
    a.rounds += t.rounds;
    a.stakes += t.stakes;
    a.payouts += t.payouts;
    a.hits += t.hits;
    a.pp += t.sum_pp;
    Sums& l = from_machines[1];
    // A machine still in its warm-up at the end has a negative warm_end and adds nothing to the
    // long run. For the others the long run is the total less the warm-up, as the tally stores no
    // lr_ rounds, stakes or payouts.
    const bool warmed = t.warm_end >= 0;
    l.rounds += warmed ? t.rounds - t.warm_end : 0;
    l.stakes += warmed ? t.stakes - t.warm_stakes : 0;
    l.payouts += warmed ? t.payouts - t.warm_payouts : 0;
    l.hits += t.lr_hits;
    l.pp += t.lr_pp;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kKinds); ++k) {
      a.kinds[k] += t.kinds[k];
      a.kind_payouts[k] += t.kind_payouts[k];
      l.kinds[k] += t.lr_kinds[k];
      l.kind_payouts[k] += t.lr_kind_payouts[k];
    }
    for (std::size_t q = 0; q < 24; ++q) {
      a.stops[q] += t.square_hits[q];
      l.stops[q] += t.lr_square_hits[q];
    }
    for (const auto& [v, n] : t.win_counts) a.wins[v] += n;
    for (const auto& [v, n] : t.lr_win_counts) l.wins[v] += n;
  }
  for (std::size_t part = 0; part < 2; ++part) {
    const Sums &c = from_classes[part], &m = from_machines[part];
    const std::string pre = part == 0 ? "" : "lr_";
    const auto check = [&](bool same, const std::string& field) {
      if (!same)
        throw InputError(where + ": the machines' \"" + field +
                         "\" do not add up to what the round classes give");
    };
    // For the long run the message names the warm-up's field, because the long run's number is
    // derived from it.
    check(c.rounds == m.rounds, part == 0 ? "rounds" : "warm_end");
    check(c.stakes == m.stakes, part == 0 ? "stakes" : "warm_stakes");
    check(c.payouts == m.payouts, part == 0 ? "payouts" : "warm_payouts");
    check(c.hits == m.hits, part == 0 ? "hits" : "lr_hits");
    check(c.pp == m.pp, part == 0 ? "sum_pp" : "lr_pp");
    check(c.kinds == m.kinds, pre + "kinds");
    check(c.kind_payouts == m.kind_payouts, pre + "kind_payouts");
    check(c.stops == m.stops, pre + "square_hits");
    check(c.wins == m.wins, pre + "win_counts");
  }
}

}  // namespace

// The seal goes in last, since it covers all that is in the object by then; a field added after it
// would make from_json refuse the file.
nlohmann::json to_json(const ShardResult& r) {
  nlohmann::json j;
  j["format"] = kFormat;
  j["study"] = r.identity;
  nlohmann::json ms = nlohmann::json::array();
  for (const Tally& t : r.tallies) {
    nlohmann::json m = nlohmann::json::object();
    visit_tally(t, Writer{m});
    ms.push_back(m);
  }
  j["machines"] = ms;
  j["classes"] = classes_json(r.tallies);
  // The SHA-256 of the file without this field, as dumped (keys sorted, no spaces).
  j["seal"] = seal_of(j);
  return j;
}

// The checks go from the outside in: the format, the seal, the fields, each machine's sums, and
// last all machines against the classes. Each failure throws an InputError that begins with
// `where`, and no partial result is returned.
ShardResult from_json(const nlohmann::json& j, const std::string& where) {
  ShardResult r;
  if (!j.is_object() || !j.contains("format") || !j["format"].is_string() ||
      !j["format"].get<std::string>().starts_with("fruitring-sim partial"))
    throw InputError(where + ": not a partial result of fruitring-sim");
  // Tested before the seal, so a shard in another format gets the advice to play it again and not
  // a message about damage.
  if (j["format"] != kFormat)
    throw InputError(where + ": a shard of another fruitring-sim build (" +
                     j["format"].get<std::string>() + ", this build reads \"" + kFormat +
                     "\"): play it again with this build");
  if (!j.contains("seal") || !j["seal"].is_string() || j["seal"] != seal_of(j))
    throw InputError(where +
                     ": the field \"seal\" does not match the file's content: the shard "
                     "was changed or damaged after it was written");
  if (!j.contains("study") || !j["study"].is_object())
    throw InputError(where + ": the field \"study\" is missing");
  if (!j.contains("machines") || !j["machines"].is_array())
    throw InputError(where + ": the field \"machines\" is missing");
  if (!j.contains("classes") || !j["classes"].is_array())
    throw InputError(where + ": the field \"classes\" is missing");
  r.identity = j["study"];
  std::size_t i = 0;
  for (const nlohmann::json& m : j["machines"]) {
    const std::string at = where + ": machines[" + std::to_string(i++) + "]";
    if (!m.is_object()) throw InputError(at + " is not a machine");
    Tally t;
    visit_tally(t, Reader{m, at});
    std::string why;
    if (!tally_adds_up(t, why)) throw InputError(where + ": the money does not add up, " + why);
    r.tallies.push_back(std::move(t));
  }
  check_against_classes(j["classes"], r.tallies, where);
  return r;
}

namespace {

// The reserve's values, the long run and the series (checkpoints, batches) of a tally against its
// totals: why they do not agree, or empty.
std::string series_disagree(const Tally& t) {
  // Each round adds one to reserve_counts, so the counts must add up to the rounds and those of
  // negative values to rounds_below_zero.
  long long reserve_rounds = 0, below = 0;
  for (const auto& [v, n] : t.reserve_counts) {
    reserve_rounds += n;
    below += v < 0 ? n : 0;
  }
  // The map is sorted, so its first and last keys are the extremes. They must lie within the range
  // but need not reach its ends, because the range also includes the reserve before the first
  // round.
  if (reserve_rounds != t.rounds || below != t.rounds_below_zero ||
      (t.rounds > 0 && (t.reserve_counts.begin()->first < t.reserve_min ||
                        t.reserve_counts.rbegin()->first > t.reserve_max ||
                        !t.reserve_counts.contains(t.reserve_end))))
    return std::string(
        "the reserve's values do not match its range, its end or its rounds (fields "
        "\"reserve_counts\", \"reserve_min\", \"reserve_max\", \"reserve_end\")");
  long long lr_rounds = 0, lr_reserve = 0;
  for (const auto& [v, n] : t.lr_win_counts) lr_rounds += n;
  for (const auto& [v, n] : t.lr_reserve_counts) lr_reserve += n;
  const long long long_run = t.warm_end >= 0 ? t.rounds - t.warm_end : 0;
  // Both long-run maps count each round of the long run once. A machine that never left the
  // warm-up must show all its stakes and payouts as warm-up.
  if (t.warm_end > t.rounds || lr_rounds != long_run || lr_reserve != long_run ||
      (t.warm_end < 0 && (t.warm_stakes != t.stakes || t.warm_payouts != t.payouts)))
    return std::string(
        "the long run's rounds do not match the warm-up's end (fields \"warm_end\", "
        "\"lr_win_counts\", \"lr_reserve_counts\")");
  const std::size_t cps = t.cp_round.size();
  if (t.cp_stakes.size() != cps || t.cp_payouts.size() != cps || t.cp_reserve.size() != cps ||
      t.cp_hits.size() != cps)
    return std::string("the checkpoints do not match");
  // Running totals: the rounds must rise from one checkpoint to the next, the sums may stand still
  // but not fall. The last one is held against the totals only if it falls on the machine's final
  // round. With 10 rounds on 4 machines the last checkpoint is at round 2, but machines 0 and 1
  // play a third.
  for (std::size_t i = 0; i < cps; ++i) {
    const bool last = i + 1 == cps;
    if (t.cp_round[i] > t.rounds || t.cp_stakes[i] > t.stakes || t.cp_hits[i] > t.hits ||
        (i > 0 && (t.cp_round[i] <= t.cp_round[i - 1] || t.cp_stakes[i] < t.cp_stakes[i - 1] ||
                   t.cp_payouts[i] < t.cp_payouts[i - 1] || t.cp_hits[i] < t.cp_hits[i - 1])) ||
        (last && t.cp_round[i] == t.rounds &&
         (t.cp_stakes[i] != t.stakes || t.cp_payouts[i] != t.payouts ||
          t.cp_reserve[i] != t.reserve_end || t.cp_hits[i] != t.hits)) ||
        !t.reserve_counts.contains(t.cp_reserve[i]))
      return std::string(
          "the checkpoints do not match the totals (fields \"cp_*\" against \"rounds\", "
          "\"stakes\", \"payouts\", \"hits\")");
  }
  long long bt_rounds = 0, bt_stakes = 0, bt_payouts = 0, bt_hits = 0;
  const std::size_t bs = t.bt_rounds.size();
  if (t.bt_kind_payouts.size() != bs * static_cast<std::size_t>(kKinds))
    return "the batches' kinds do not match (field \"bt_kind_payouts\")";
  std::array<long long, kKinds> bt_kinds{};
  // The remainder folds the flat table back to kinds: entry kKinds + 2 is kind 2 of the second
  // batch.
  for (std::size_t i = 0; i < t.bt_kind_payouts.size(); ++i)
    bt_kinds[i % static_cast<std::size_t>(kKinds)] += t.bt_kind_payouts[i];
  // A study of several machines keeps no batches, so the sums are compared only where there are
  // some; the columns' lengths must agree in both cases.
  if (bs > 0 && bt_kinds != t.kind_payouts)
    return "the batches' kinds do not add up (field \"bt_kind_payouts\")";
  if (t.bt_stakes.size() != bs || t.bt_payouts.size() != bs || t.bt_hits.size() != bs ||
      t.bt_reserve.size() != bs || t.bt_long.size() != bs)
    return std::string("the batches do not match");
  for (std::size_t i = 0; i < bs; ++i) {
    bt_rounds += t.bt_rounds[i];
    bt_stakes += t.bt_stakes[i];
    bt_payouts += t.bt_payouts[i];
    bt_hits += t.bt_hits[i];
  }
  if (bs > 0 && (bt_rounds != t.rounds || bt_stakes != t.stakes || bt_payouts != t.payouts ||
                 bt_hits != t.hits || t.bt_reserve.back() != t.reserve_end))
    return std::string("the batches do not add up to the totals (fields \"bt_*\")");
  return {};
}

}  // namespace

// Returns at the first rule that is broken, with the machine and the fields in `why`; `why` is
// left alone when all rules hold. The totals are checked first, because series_disagree measures
// the checkpoints and batches against them.
bool tally_adds_up(const Tally& t, std::string& why) {
  const auto fail = [&](const std::string& what) {
    why = "machine " + std::to_string(t.machine) + ": " + what;
    return false;
  };
  // Money only moves between the seats, the reserve, the fees and the overflow, so their changes
  // together must equal the credit put in: 100 in may be 40 more at the seats, 50 in the reserve,
  // 8 in fees and 2 in overflow.
  const long long moved = (t.credits_end - t.credits_start) + (t.reserve_end - t.reserve_start) +
                          (t.fee_end - t.fee_start) + (t.overflow_end - t.overflow_start);
  if (t.credit_in != moved)
    return fail("credit in " + std::to_string(t.credit_in) + " but the money moved " +
                std::to_string(moved) +
                " (fields \"credit_in\", \"credits_*\", \"reserve_*\", "
                "\"fee_*\", \"overflow_*\")");
  // The same for the seats alone, which ties the balance to the rounds as counted: 100 put in, 300
  // staked and 240 paid leave the seats 40 richer.
  if (t.credits_end - t.credits_start != t.credit_in + t.payouts - t.stakes)
    return fail("payouts " + std::to_string(t.payouts) + " and stakes " + std::to_string(t.stakes) +
                " do not match the seats' credits (fields \"payouts\", \"stakes\", "
                "\"credits_*\")");
  // `hits` here counts the stops on a square; t.hits, tested beside it below, counts the rounds
  // that paid.
  long long seat_stakes = 0, seat_payouts = 0, kind_payouts = 0, kinds = 0, hits = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    seat_stakes += t.seat_stakes[i];
    seat_payouts += t.seat_payouts[i];
  }
  for (std::size_t k = 0; k < t.kinds.size(); ++k) {
    kinds += t.kinds[k];
    kind_payouts += t.kind_payouts[k];
  }
  for (long long h : t.square_hits) hits += h;  // a round without a stop square has none
  long long win_rounds = 0, win_points = 0, square_stakes = 0;
  for (const auto& [v, n] : t.win_counts) {
    win_rounds += n;
    win_points += v * n;
  }
  for (long long v : t.square_stakes) square_stakes += v;
  if (seat_stakes != t.stakes || seat_payouts != t.payouts || kind_payouts != t.payouts ||
      win_points != t.payouts || square_stakes != t.stakes)
    return fail(
        "the payouts or stakes by seat, by kind or by win do not add up to the totals "
        "(fields \"seat_stakes\", \"seat_payouts\", \"kind_payouts\", \"win_counts\", "
        "\"square_stakes\")");
  if (kinds != t.rounds || hits > t.rounds || win_rounds != t.rounds || t.hits > t.rounds)
    return fail(
        "the rounds by kind, by square or by win do not add up to its rounds (fields "
        "\"kinds\", \"square_hits\", \"win_counts\", \"hits\")");
  if (const std::string w = series_disagree(t); !w.empty()) return fail(w);
  return true;
}

// The parts are taken by value and their tallies moved out. A result is returned only if each
// machine of the study is there exactly once.
ShardResult merge(std::vector<ShardResult> parts, const std::vector<std::string>& names) {
  if (parts.empty()) throw InputError("merge: no shard files");
  const auto name = [&](std::size_t i) {
    return i < names.size() ? names[i] : "shard " + std::to_string(i + 1);
  };
  ShardResult out;
  out.identity = parts[0].identity;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ShardResult& p = parts[i];
    // The whole identity is compared, build and program included, not just study_sha256.
    if (p.identity != out.identity) {
      // Looks for the field to name in the message: first one of the first shard's that is missing
      // or different here, then one that only this shard has.
      std::string field = "study";
      for (const auto& [k, v] : out.identity.items())
        if (!p.identity.contains(k) || p.identity[k] != v) {
          field = "study." + k;
          break;
        }
      for (const auto& [k, v] : p.identity.items())
        if (field == "study" && !out.identity.contains(k)) field = "study." + k;
      // A field that one side lacks is shown as null; substr(6) cuts off "study." to get back to
      // the key.
      const std::string what = field.starts_with("study.")
                                   ? out.identity.value(field.substr(6), nlohmann::json()).dump()
                                   : "";
      const std::string theirs = field.starts_with("study.")
                                     ? p.identity.value(field.substr(6), nlohmann::json()).dump()
                                     : "";
      throw InputError("merge: " + name(i) + " is from another study than " + name(0) +
                       ": its field \"" + field + "\" is " + theirs + ", not " + what);
    }
    for (Tally& t : p.tallies) out.tallies.push_back(std::move(t));
  }
  // Puts the machines in order, so the merged result does not depend on the order in which the
  // files were named.
  std::sort(out.tallies.begin(), out.tallies.end(),
            [](const Tally& a, const Tally& b) { return a.machine < b.machine; });
  const int machines = out.identity.value("machines", 0);
  std::set<int> seen;
  for (const Tally& t : out.tallies) {
    if (t.machine < 0 || t.machine >= machines || !seen.insert(t.machine).second)
      throw InputError("merge: machine " + std::to_string(t.machine) +
                       " appears twice or does not belong to the study");
  }
  // The loop above let through only distinct indices within range, so the right number of them
  // means that none is missing.
  if (static_cast<int>(seen.size()) != machines)
    throw InputError("merge: " + std::to_string(machines - static_cast<int>(seen.size())) +
                     " of the study's " + std::to_string(machines) + " machines are missing");
  // Every machine has its share of the study's rounds, as the identity says.
  StudyConfig c;
  // machine_rounds reads nothing but these two members, so the rest of the config can stay at its
  // defaults.
  c.rounds = out.identity.value("rounds", 0LL);
  c.machines = machines;
  // Only too many rounds are an error: a machine whose bettors stopped early has fewer than its
  // share.
  for (const Tally& t : out.tallies)
    if (c.machines > 0 && t.rounds > machine_rounds(c, t.machine))
      throw InputError("merge: machine " + std::to_string(t.machine) +
                       " has more rounds than its share of the study");
  return out;
}

}  // namespace fr::sim
