#include "sim/study.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "config/settings_file.h"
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
  return whole(s.seats[0].credits + s.seats[1].credits + s.seats[2].credits +
               s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points);
}

void start_tally(Tally& t, const SimMachine& sm, long long warm_up) {
  const Store& s = sm.store();
  t.reserve_set = whole(sm.reserve_as_set());
  if (warm_up == 0) t.warm_end = 0;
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

void count_round(Tally& t, const RoundResult& r, long long warm_up) {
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
  if (r.stop_square >= 0 && r.stop_square < 24)
    ++t.square_hits[static_cast<std::size_t>(r.stop_square)];
  ++t.kinds[kind_slot(r.kind)];
  t.kind_payouts[kind_slot(r.kind)] += paid;
  ++t.win_histogram[static_cast<std::size_t>(win_bin(paid))];
  ++t.win_counts[paid];
  if (paid > 0) ++t.hits;
  const long long reserve = whole(r.reserve);
  t.reserve_min = std::min(t.reserve_min, reserve);
  t.reserve_max = std::max(t.reserve_max, reserve);
  if (reserve < 0) ++t.rounds_below_zero;
  ++t.reserve_counts[reserve];
  if (t.warm_end < 0) {
    t.warm_stakes += staked;
    t.warm_payouts += paid;
    if (warm_up >= 0 ? t.rounds >= warm_up : reserve <= staked) t.warm_end = t.rounds;
  }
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
  j["program"] = "fruitring-sim " FRUITRING_VERSION;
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
  j["settings"] = settings_file.empty() ? "" : std::to_string(fnv1a(settings_text));
  j["settings_file"] = settings_file;
  j["settings_text"] = settings_text;
  nlohmann::json s = nlohmann::json::array();
  for (const auto& [name, value] : sets) s.push_back({name, value});
  j["set"] = s;
  j["warm_up"] = warm_up < 0 ? nlohmann::json("until the reserve first falls to the round's stakes")
                             : nlohmann::json(warm_up);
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

namespace {

// One machine's rounds: its tally, and its --rounds-out lines when asked for.
void play_tallied(const StudyConfig& c, int k, const std::vector<Assignment>& sets,
                  const Settings& settings, const std::vector<long long>& cps, const RunOptions& o,
                  Tally& t, std::string* lines, const std::function<void()>& spill) {
  t.machine = k;
  play_machine(c, k, sets, settings, [&](SimMachine& sm, Bettors& bettors, long long n) {
    start_tally(t, sm, c.warm_up);
    Stakes stakes;
    std::size_t cp = 0;
    long long pending = 0;
    for (long long round = 0; round < n; ++round) {
      if (!bettors.next(sm.machine().s, stakes, t.credit_in)) break;
      const RoundResult r = sm.play(stakes);
      count_round(t, r, c.warm_up);
      if (lines) {
        *lines += round_record(k, round, r).dump() + '\n';
        if (lines->size() > (1u << 20)) spill();
      }
      if (cp < cps.size() && round + 1 == cps[cp]) {
        t.cp_round.push_back(round + 1);
        t.cp_stakes.push_back(t.stakes);
        t.cp_payouts.push_back(t.payouts);
        t.cp_reserve.push_back(whole(r.reserve));
        t.cp_hits.push_back(t.hits);
        ++cp;
      }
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

ShardResult run_study(const StudyConfig& c, const RunOptions& o) {
  const std::vector<Assignment> sets = resolve_sets(c.sets);
  const Settings settings = load_study_settings(c.settings_file);
  const std::vector<int> ks = shard_machines(c);
  const std::vector<long long> cps = checkpoints(c);
  ShardResult out;
  out.identity = c.identity();
  out.tallies.resize(ks.size());
  // --rounds-out: each machine's lines are written in machine order as soon as the machines
  // before it are done; a machine's lines wait in memory only until then.
  std::vector<std::string> lines(o.rounds_out ? ks.size() : 0);
  std::vector<char> finished(ks.size(), 0);
  std::size_t written = 0;
  std::mutex out_mutex;
  std::exception_ptr failure;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < ks.size(); i = next++) {
      try {
        // The machine first in line writes its lines as it goes; the others keep theirs.
        const auto spill = [&, i] {
          const std::lock_guard lock(out_mutex);
          if (written != i || failure) return;
          o.rounds_out->write(lines[i]);
          lines[i].clear();
        };
        play_tallied(c, ks[i], sets, settings, cps, o, out.tallies[i],
                     o.rounds_out ? &lines[i] : nullptr, spill);
      } catch (...) {
        const std::lock_guard lock(out_mutex);
        if (!failure) failure = std::current_exception();
        next = ks.size();
        return;
      }
      if (!o.rounds_out) continue;
      const std::lock_guard lock(out_mutex);
      finished[i] = 1;
      try {
        for (; written < ks.size() && finished[written] && !failure; ++written) {
          o.rounds_out->write(lines[written]);
          std::string().swap(lines[written]);
        }
      } catch (...) {
        if (!failure) failure = std::current_exception();
        next = ks.size();
        return;
      }
    }
  };
  const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(ks.size())));
  std::vector<std::jthread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  threads.clear();
  if (failure) std::rethrow_exception(failure);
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
    m["checkpoints"] = {t.cp_round, t.cp_stakes, t.cp_payouts, t.cp_reserve, t.cp_hits};
    m["kind_payouts"] = t.kind_payouts;
    m["hits"] = t.hits;
    nlohmann::json wins = nlohmann::json::array();
    for (const auto& [v, n] : t.win_counts) wins.push_back({v, n});
    m["win_counts"] = wins;
    m["reserve_set"] = t.reserve_set;
    m["warm_up"] = {t.warm_end, t.warm_stakes, t.warm_payouts};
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
      t.kind_payouts = m.at("kind_payouts").get<std::array<long long, kKinds>>();
      t.hits = m.at("hits").get<long long>();
      for (const auto& w : m.at("win_counts"))
        t.win_counts[w.at(0).get<long long>()] += w.at(1).get<long long>();
      t.reserve_set = m.at("reserve_set").get<long long>();
      t.warm_end = m.at("warm_up").at(0).get<long long>();
      t.warm_stakes = m.at("warm_up").at(1).get<long long>();
      t.warm_payouts = m.at("warm_up").at(2).get<long long>();
      if (cp.size() > 4) t.cp_hits = cp.at(4).get<std::vector<long long>>();
      std::string why;
      if (!tally_adds_up(t, why)) throw InputError(where + ": the money does not add up, " + why);
      r.tallies.push_back(std::move(t));
    }
  } catch (const nlohmann::json::exception& e) {
    throw InputError(where + ": malformed partial result (" + e.what() + ")");
  }
  return r;
}

bool tally_adds_up(const Tally& t, std::string& why) {
  const auto fail = [&](const std::string& what) {
    why = "machine " + std::to_string(t.machine) + ": " + what;
    return false;
  };
  const long long moved = (t.credits_end - t.credits_start) + (t.reserve_end - t.reserve_start) +
                          (t.fee_end - t.fee_start) + (t.overflow_end - t.overflow_start);
  if (t.credit_in != moved)
    return fail("credit in " + std::to_string(t.credit_in) + " but the money moved " +
                std::to_string(moved));
  if (t.credits_end - t.credits_start != t.credit_in + t.payouts - t.stakes)
    return fail("payouts " + std::to_string(t.payouts) + " and stakes " + std::to_string(t.stakes) +
                " do not match the seats' credits");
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
  long long win_rounds = 0, win_points = 0;
  for (const auto& [v, n] : t.win_counts) {
    win_rounds += n;
    win_points += v * n;
  }
  if (seat_stakes != t.stakes || seat_payouts != t.payouts || kind_payouts != t.payouts ||
      win_points != t.payouts)
    return fail("the payouts or stakes by seat, by kind or by win do not add up to the totals");
  if (kinds != t.rounds || hits > t.rounds || win_rounds != t.rounds || t.hits > t.rounds)
    return fail("the rounds by kind, by square or by win do not add up to its rounds");
  return true;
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
