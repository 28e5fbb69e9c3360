#include "sim/study.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "operator/settings_file.h"
#include "state/squares.h"

namespace fr::sim {
namespace {

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  return h;
}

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

long long whole(double v) { return std::llround(v); }

int win_bin(long long paid) {
  if (paid <= 0) return 0;
  const int b = std::bit_width(static_cast<unsigned long long>(paid));  // 1 -> 1, 2-3 -> 2, ...
  return std::min(b, kWinBins - 1);
}

long long money_of(const Store& s) {
  return whole(s.seats[0].credits + s.seats[1].credits + s.seats[2].credits + s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points);
}

void start_tally(Tally& t, const Store& s) {
  t.credits_start = money_of(s);
  t.reserve_start = whole(s.reserve);
  t.fee_start = whole(s.fee_revenue);
  t.overflow_start = whole(s.overflow_revenue);
  t.reserve_min = t.reserve_max = t.reserve_start;
}

void end_tally(Tally& t, const Store& s) {
  t.credits_end = money_of(s);
  t.reserve_end = whole(s.reserve);
  t.fee_end = whole(s.fee_revenue);
  t.overflow_end = whole(s.overflow_revenue);
}

void count_round(Tally& t, const RoundResult& r) {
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
  ++t.rounds;
  if (!r.settled) ++t.unsettled;
  t.stakes += staked;
  t.payouts += paid;
  t.sum_pp += static_cast<Wide>(paid) * paid;
  t.sum_ss += static_cast<Wide>(staked) * staked;
  t.sum_ps += static_cast<Wide>(paid) * staked;
  if (r.stop_square >= 0 && r.stop_square < 24) ++t.square_hits[static_cast<std::size_t>(r.stop_square)];
  ++t.kinds[kind_slot(r.kind)];
  ++t.win_histogram[static_cast<std::size_t>(win_bin(paid))];
  const long long reserve = whole(r.reserve);
  t.reserve_min = std::min(t.reserve_min, reserve);
  t.reserve_max = std::max(t.reserve_max, reserve);
  if (reserve < 0) ++t.rounds_below_zero;
  ++t.reserve_counts[reserve];
}

// The checkpoint rounds of every machine: the same for all, within the smallest machine's share.
std::vector<long long> checkpoints(const StudyConfig& c) {
  const long long base = c.rounds / c.machines;
  std::vector<long long> out;
  const long long n = std::min<long long>(kCheckpoints, base);
  for (long long j = 1; j <= n; ++j) out.push_back(j * base / n);
  return out;
}

template <class F>
void play_machine(const StudyConfig& c, int k, const std::vector<Assignment>& sets,
                  const Settings& settings, F&& each_round) {
  SimMachine sm(settings, machine_seed(c.seed, k), sets, true);
  Bettors bettors(c.policy, bettor_seed(c.seed, k));
  const long long n = machine_rounds(c, k);
  each_round(sm, bettors, n);
}

}  // namespace

nlohmann::json StudyConfig::identity() const {
  nlohmann::json j;
  j["seed"] = seed;
  j["rounds"] = rounds;
  j["machines"] = machines;
  j["policy"] = policy.name;
  j["bettors"] = policy.canonical();
  std::string settings_text;
  if (!settings_file.empty()) {
    std::ifstream in(settings_file, std::ios::binary);
    settings_text.assign(std::istreambuf_iterator<char>(in), {});
  }
  j["settings"] = settings_file.empty() ? "" : std::to_string(fnv1a(settings_text));
  nlohmann::json s = nlohmann::json::array();
  for (const auto& [name, value] : sets) s.push_back({name, value});
  j["set"] = s;
  return j;
}

std::vector<int> shard_machines(const StudyConfig& c) {
  std::vector<int> out;
  const long long lo = static_cast<long long>(c.shard - 1) * c.machines / c.shards;
  const long long hi = static_cast<long long>(c.shard) * c.machines / c.shards;
  for (long long k = lo; k < hi; ++k) out.push_back(static_cast<int>(k));
  return out;
}

long long machine_rounds(const StudyConfig& c, int k) {
  return c.rounds / c.machines + (k < c.rounds % c.machines ? 1 : 0);
}

std::uint64_t machine_seed(std::uint64_t seed, int k) {
  return splitmix(splitmix(seed) ^ static_cast<std::uint64_t>(k));
}
std::uint64_t bettor_seed(std::uint64_t seed, int k) {
  return splitmix(machine_seed(seed, k) ^ 0x5bd1e995ULL);
}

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

Settings load_study_settings(const std::string& file) {
  if (file.empty()) return {};
  SettingsResult r = load_settings(file, true);
  if (!r.settings) throw InputError(r.error);
  return *r.settings;
}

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

ShardResult run_study(const StudyConfig& c, const RunOptions& o) {
  const std::vector<Assignment> sets = resolve_sets(c.sets);
  const Settings settings = load_study_settings(c.settings_file);
  const std::vector<int> ks = shard_machines(c);
  const std::vector<long long> cps = checkpoints(c);
  ShardResult out;
  out.identity = c.identity();
  out.tallies.resize(ks.size());
  if (o.keep_rounds) out.rounds.resize(ks.size());
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::string error;
  auto worker = [&] {
    for (std::size_t i = next++; i < ks.size(); i = next++) {
      const int k = ks[i];
      Tally& t = out.tallies[i];
      t.machine = k;
      play_machine(c, k, sets, settings, [&](SimMachine& sm, Bettors& bettors, long long n) {
        const Store& s = sm.store();
        start_tally(t, s);
        Stakes stakes;
        std::size_t cp = 0;
        long long pending = 0;
        for (long long round = 0; round < n; ++round) {
          if (!bettors.next(sm.machine().s, stakes, t.credit_in)) break;
          const RoundResult r = sm.play(stakes);
          count_round(t, r);
          if (o.keep_rounds) out.rounds[i].push_back(round_record(k, round, r).dump());
          if (cp < cps.size() && round + 1 == cps[cp]) {
            t.cp_round.push_back(round + 1);
            t.cp_stakes.push_back(t.stakes);
            t.cp_payouts.push_back(t.payouts);
            t.cp_reserve.push_back(whole(r.reserve));
            ++cp;
          }
          if (o.rounds_done && ++pending == 256) {
            *o.rounds_done += pending;
            pending = 0;
          }
        }
        if (o.rounds_done) *o.rounds_done += pending;
        end_tally(t, s);
      });
    }
  };
  const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(ks.size())));
  std::vector<std::jthread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  threads.clear();
  return out;
}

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
                   at.result = sm.play(stakes, [&](Machine& m) { at.values = all_values(m); });
                   found = std::move(at);
                 }
               });
  return found;
}

nlohmann::json to_json(const ShardResult& r) {
  nlohmann::json j;
  j["format"] = "fruitring-sim partial 1";
  j["study"] = r.identity;
  nlohmann::json ms = nlohmann::json::array();
  for (const Tally& t : r.tallies) {
    nlohmann::json m;
    m["machine"] = t.machine;
    m["rounds"] = t.rounds;
    m["unsettled"] = t.unsettled;
    m["stakes"] = t.stakes;
    m["payouts"] = t.payouts;
    m["credit_in"] = t.credit_in;
    m["credits"] = {t.credits_start, t.credits_end};
    m["reserve"] = {t.reserve_start, t.reserve_end};
    m["fee"] = {t.fee_start, t.fee_end};
    m["overflow"] = {t.overflow_start, t.overflow_end};
    m["seat_stakes"] = t.seat_stakes;
    m["seat_payouts"] = t.seat_payouts;
    m["square_hits"] = t.square_hits;
    m["square_stakes"] = t.square_stakes;
    m["kinds"] = t.kinds;
    m["win_histogram"] = t.win_histogram;
    m["squares"] = {wide_text(t.sum_pp), wide_text(t.sum_ss), wide_text(t.sum_ps)};
    m["reserve_range"] = {t.reserve_min, t.reserve_max, t.rounds_below_zero};
    nlohmann::json values = nlohmann::json::array(), counts = nlohmann::json::array();
    for (const auto& [v, n] : t.reserve_counts) {
      values.push_back(v);
      counts.push_back(n);
    }
    m["reserve_values"] = values;
    m["reserve_value_counts"] = counts;
    m["checkpoints"] = {t.cp_round, t.cp_stakes, t.cp_payouts, t.cp_reserve};
    ms.push_back(m);
  }
  j["machines"] = ms;
  return j;
}

ShardResult from_json(const nlohmann::json& j, const std::string& where) {
  ShardResult r;
  try {
    if (!j.is_object() || j.value("format", "") != "fruitring-sim partial 1")
      throw InputError(where + ": not a partial result of fruitring-sim");
    r.identity = j.at("study");
    for (const nlohmann::json& m : j.at("machines")) {
      Tally t;
      t.machine = m.at("machine").get<int>();
      t.rounds = m.at("rounds").get<long long>();
      t.unsettled = m.at("unsettled").get<long long>();
      t.stakes = m.at("stakes").get<long long>();
      t.payouts = m.at("payouts").get<long long>();
      t.credit_in = m.at("credit_in").get<long long>();
      t.credits_start = m.at("credits").at(0).get<long long>();
      t.credits_end = m.at("credits").at(1).get<long long>();
      t.reserve_start = m.at("reserve").at(0).get<long long>();
      t.reserve_end = m.at("reserve").at(1).get<long long>();
      t.fee_start = m.at("fee").at(0).get<long long>();
      t.fee_end = m.at("fee").at(1).get<long long>();
      t.overflow_start = m.at("overflow").at(0).get<long long>();
      t.overflow_end = m.at("overflow").at(1).get<long long>();
      t.seat_stakes = m.at("seat_stakes").get<std::array<long long, 3>>();
      t.seat_payouts = m.at("seat_payouts").get<std::array<long long, 3>>();
      t.square_hits = m.at("square_hits").get<std::array<long long, 24>>();
      t.square_stakes = m.at("square_stakes").get<std::array<long long, 24>>();
      t.kinds = m.at("kinds").get<std::array<long long, kKinds>>();
      t.win_histogram = m.at("win_histogram").get<std::array<long long, kWinBins>>();
      t.sum_pp = wide_from(m.at("squares").at(0).get<std::string>(), where);
      t.sum_ss = wide_from(m.at("squares").at(1).get<std::string>(), where);
      t.sum_ps = wide_from(m.at("squares").at(2).get<std::string>(), where);
      t.reserve_min = m.at("reserve_range").at(0).get<long long>();
      t.reserve_max = m.at("reserve_range").at(1).get<long long>();
      t.rounds_below_zero = m.at("reserve_range").at(2).get<long long>();
      const auto values = m.at("reserve_values").get<std::vector<long long>>();
      const auto counts = m.at("reserve_value_counts").get<std::vector<long long>>();
      if (values.size() != counts.size()) throw InputError(where + ": reserve counts do not match");
      for (std::size_t i = 0; i < values.size(); ++i) t.reserve_counts[values[i]] = counts[i];
      const auto& cp = m.at("checkpoints");
      t.cp_round = cp.at(0).get<std::vector<long long>>();
      t.cp_stakes = cp.at(1).get<std::vector<long long>>();
      t.cp_payouts = cp.at(2).get<std::vector<long long>>();
      t.cp_reserve = cp.at(3).get<std::vector<long long>>();
      r.tallies.push_back(std::move(t));
    }
  } catch (const nlohmann::json::exception& e) {
    throw InputError(where + ": malformed partial result (" + e.what() + ")");
  }
  return r;
}

ShardResult merge(std::vector<ShardResult> parts) {
  if (parts.empty()) throw InputError("merge: no shard files");
  ShardResult out;
  out.identity = parts[0].identity;
  for (ShardResult& p : parts) {
    if (p.identity != out.identity)
      throw InputError("merge: the shard files come from different studies");
    for (Tally& t : p.tallies) out.tallies.push_back(std::move(t));
  }
  std::sort(out.tallies.begin(), out.tallies.end(),
            [](const Tally& a, const Tally& b) { return a.machine < b.machine; });
  const int machines = out.identity.value("machines", 0);
  std::set<int> seen;
  for (const Tally& t : out.tallies) {
    if (t.machine < 0 || t.machine >= machines || !seen.insert(t.machine).second)
      throw InputError("merge: machine " + std::to_string(t.machine) +
                       " appears twice or does not belong to the study");
  }
  if (static_cast<int>(seen.size()) != machines)
    throw InputError("merge: " + std::to_string(machines - static_cast<int>(seen.size())) +
                     " of the study's " + std::to_string(machines) + " machines are missing");
  return out;
}

}  // namespace fr::sim
