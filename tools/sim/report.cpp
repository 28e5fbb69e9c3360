/*
 * Adds up the tallies of a study's machines, works out returns with their 99% intervals and writes
 * them as JSON, CSV, plots, a PAR sheet and plain text. The summary JSON is the hub: plots, sheet,
 * text and sweep rows read their figures from it, so they agree with each other. Intervals come
 * from the spread between machines, or between batches of rounds when there is only one machine.
 * An interval that cannot be made is null in the JSON, and each reader has to handle that. Money
 * is summed in whole numbers and turned into doubles only for ratios and spreads.
 */
#include "sim/report.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "sim/plot.h"
#include "state/squares.h"

namespace fr::sim {
namespace {

constexpr double kZ99 = 2.5758293035489;  // two-sided 99%

// Bound i (0 low, 1 high) of an interval, or the estimate itself where there is none (null).
double bound(const nlohmann::ordered_json& ci, std::size_t i, double estimate) {
  // A point without an interval thus gets a band of no height, and the band keeps as many points
  // as the line.
  return ci.is_null() ? estimate : ci[i].get<double>();
}

// The percentile p (0 to 1) of a distribution of whole values, the lowest value at or above it.
long long percentile(const std::map<long long, long long>& counts, long long total, double p) {
  // With 200 values and p = 0.01 the rank is 2: the walk goes up through the sorted values until 2
  // have been seen. The rank is at least 1, so p = 0 gives the lowest value. counts must not be
  // empty when total is above 0.
  if (total == 0) return 0;
  const auto rank = static_cast<long long>(std::ceil(p * static_cast<double>(total)));
  long long seen = 0;
  for (const auto& [v, n] : counts) {
    seen += n;
    if (seen >= std::max<long long>(rank, 1)) return v;
  }
  return counts.rbegin()->first;
}

// Sums over all machines, except reserve_min and reserve_max, which are the extremes of any one
// machine.
struct Totals {
  long long rounds = 0, unsettled = 0, stakes = 0, payouts = 0, credit_in = 0;
  long long reserve_start = 0, reserve_end = 0, fee = 0, overflow = 0;
  std::array<long long, 3> seat_stakes{}, seat_payouts{};
  std::array<long long, 24> hits{}, square_stakes{};
  std::array<long long, kKinds> kinds{};
  std::array<long long, kWinBins> wins{};
  Wide pp = 0, ss = 0, ps = 0;
  long long reserve_min = 0, reserve_max = 0, below_zero = 0;
  std::map<long long, long long> reserve_counts;
  std::array<long long, kKinds> kind_payouts{};
  long long round_hits = 0, reserve_set = 0;
  std::map<long long, long long> win_counts;
};

Totals totals(const ShardResult& r) {
  Totals t;
  bool first = true;
  for (const Tally& m : r.tallies) {
    t.rounds += m.rounds;
    t.unsettled += m.unsettled;
    t.stakes += m.stakes;
    t.payouts += m.payouts;
    t.credit_in += m.credit_in;
    t.reserve_start += m.reserve_start;
    t.reserve_end += m.reserve_end;
    // Fee and overflow are running counters of the machine, so the study's share is the end less
    // the start.
    t.fee += m.fee_end - m.fee_start;
    t.overflow += m.overflow_end - m.overflow_start;
    for (std::size_t i = 0; i < 3; ++i) {
      t.seat_stakes[i] += m.seat_stakes[i];
      t.seat_payouts[i] += m.seat_payouts[i];
    }
    for (std::size_t i = 0; i < 24; ++i) {
      t.hits[i] += m.square_hits[i];
      t.square_stakes[i] += m.square_stakes[i];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKinds); ++i) t.kinds[i] += m.kinds[i];
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWinBins); ++i)
      t.wins[i] += m.win_histogram[i];
    t.pp += m.sum_pp;
    t.ss += m.sum_ss;
    t.ps += m.sum_ps;
    // A machine without rounds has no lowest or highest reserve to give; taking its values in
    // would distort the extremes. The first machine that played sets both.
    if (m.rounds > 0) {
      t.reserve_min = first ? m.reserve_min : std::min(t.reserve_min, m.reserve_min);
      t.reserve_max = first ? m.reserve_max : std::max(t.reserve_max, m.reserve_max);
      first = false;
    }
    t.below_zero += m.rounds_below_zero;
    // Adds the counts value by value, so percentiles are taken over the rounds of all machines
    // together.
    for (const auto& [v, n] : m.reserve_counts) t.reserve_counts[v] += n;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKinds); ++i)
      t.kind_payouts[i] += m.kind_payouts[i];
    t.round_hits += m.hits;
    t.reserve_set += m.reserve_set;
    for (const auto& [v, n] : m.win_counts) t.win_counts[v] += n;
  }
  return t;
}

// Without a denominator the answer is 0, so that a study without stakes still gives numbers that
// JSON can hold.
double ratio(long long a, long long b) {
  return b == 0 ? 0 : static_cast<double>(a) / static_cast<double>(b);
}

// Rounds a double to 9 significant decimals for the report, so that its text never depends on
// the last bit of a library's arithmetic.
double tidy(double v) {
  if (v == 0 || !std::isfinite(v)) return 0;
  // The scale follows the size of v: 0.95123456789 is multiplied by 1e9 and becomes 0.951234568,
  // while 1234.5 is multiplied by 1e5.
  const double scale = std::pow(10.0, 9 - std::ceil(std::log10(std::fabs(v))));
  return std::round(v * scale) / scale;
}

}  // namespace

// Replaces the file and throws unless the text was written, flushed, synced and closed without
// error. The directory must exist. Every step runs even after a failure, so the handle is always
// closed, and the first error is the one reported.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int err = written ? 0 : errno;
  // The buffer must reach the kernel before fsync, which knows nothing of stdio's own buffer.
  if (std::fflush(f) != 0 && err == 0) err = errno;
  // EINVAL means that the target, a pipe for instance, cannot be synced; that is no failed write.
  if (::fsync(fileno(f)) != 0 && err == 0 && errno != EINVAL) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  // A short write that left no errno still has to fail.
  if (!written && err == 0) err = EIO;
  if (err != 0)
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(err));
}

namespace {

// ---- intervals ----

// The two-sided 99% quantile of Student's t with df degrees of freedom (exact for 1 and 2, a
// Cornish-Fisher series from the normal quantile above; within 0.1% from 3 on).
double t99(long long df) {
  if (df <= 0) return 0;
  if (df == 1) return 63.656741162871;
  if (df == 2) return 9.924843200918;
  const double z = kZ99, v = static_cast<double>(df);
  const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z, z9 = z7 * z * z;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v) +
         (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) / (92160 * v * v * v * v);
}

// Independent units of a study (its machines, or batches of one long machine): each with a
// numerator and a denominator (payouts and stakes, hits and rounds).
struct Unit {
  double num, den;
};

// The ratio of the sums and its 99% interval from the units' spread about it (the ratio
// estimator's variance, Student's t with one degree of freedom fewer than units).
struct Estimate {
  double value = 0;
  bool has_interval = false;
  double lo = 0, hi = 0;
};
// Units weigh by their denominators, as the sums are divided and not the ratios averaged. Take
// payouts 90 and 110 on stakes of 100 each: the value is 1, the deviations are -10 and 10, the
// standard error is 0.1, and with one degree of freedom the half width is 63.66 * 0.1, about 6.37.
// The bounds are not clamped, so lo can fall below 0.
Estimate ratio_estimate(const std::vector<Unit>& units) {
  Estimate e;
  double num = 0, den = 0;
  for (const Unit& u : units) {
    num += u.num;
    den += u.den;
  }
  // Covers an empty list too: value 0 and no interval.
  if (den == 0) return e;
  e.value = num / den;
  const auto n = static_cast<long long>(units.size());
  // One unit has no spread to measure, so it gives a value alone.
  if (n < 2) return e;
  double sq = 0;
  // The deviation is taken from what the unit would have paid at the common ratio, which keeps
  // units of unequal size comparable.
  for (const Unit& u : units) sq += (u.num - e.value * u.den) * (u.num - e.value * u.den);
  const double mean_den = den / static_cast<double>(n);
  const double se = std::sqrt(sq / static_cast<double>(n - 1) / static_cast<double>(n)) / mean_den;
  const double half = t99(n - 1) * se;
  e.has_interval = true;
  e.lo = e.value - half;
  e.hi = e.value + half;
  return e;
}

// Also the fewest checkpoints from which batches() will cut anything.
constexpr int kBatches = 20;  // batch means with a single machine

// How the intervals of a study are made: across its machines, or batch means over the one.
bool by_batches(const ShardResult& r) { return r.tallies.size() == 1; }

std::string ci_method(const ShardResult& r) {
  if (by_batches(r))
    return "batch means: machine 0 cut into " + std::to_string(kBatches) +
           " batches of consecutive rounds, ratio estimator, Student t with " +
           std::to_string(kBatches - 1) + " degrees of freedom";
  return "across " + std::to_string(r.tallies.size()) +
         " independent machines: ratio estimator over the machines' sums, Student t with " +
         std::to_string(r.tallies.size() - 1) + " degrees of freedom";
}

// The batches of a one-machine study, from its checkpoints: (rounds from, stakes, payouts, hits,
// rounds) of each.
struct Batch {
  long long from, stakes, payouts, hits, rounds;
};
// Checkpoints hold running sums, so a batch is the difference between two of them. The batches are
// equal in checkpoints, not necessarily in rounds. Fewer than 20 checkpoints give an empty list,
// which callers take as "no interval".
std::vector<Batch> batches(const Tally& t) {
  std::vector<Batch> out;
  const std::size_t n = t.cp_round.size();
  if (n < static_cast<std::size_t>(kBatches)) return out;
  std::size_t prev = 0;
  long long pr = 0, ps = 0, pp = 0, ph = 0;
  for (int b = 1; b <= kBatches; ++b) {
    // The last checkpoint of batch b. With 50 checkpoints the first batches end at index 1, 4 and
    // 6, so they hold 2 or 3 each, and the twentieth ends at index 49.
    const std::size_t at = static_cast<std::size_t>(b) * n / kBatches - 1;
    if (at < prev && b > 1) continue;
    const long long hits = at < t.cp_hits.size() ? t.cp_hits[at] : 0;
    out.push_back(
        {pr, t.cp_stakes[at] - ps, t.cp_payouts[at] - pp, hits - ph, t.cp_round[at] - pr});
    pr = t.cp_round[at];
    ps = t.cp_stakes[at];
    pp = t.cp_payouts[at];
    ph = hits;
    prev = at + 1;
  }
  return out;
}

// Payouts over stakes: overall, and after each machine's warm-up.
Estimate rtp_estimate(const ShardResult& r, bool long_run) {
  std::vector<Unit> units;
  if (by_batches(r)) {
    const Tally& t = r.tallies[0];
    std::vector<Batch> bs = batches(t);
    // Too few checkpoints for batches: the value comes straight from the machine's sums. It stays
    // 0 for the long run if the warm-up never ended.
    if (bs.empty()) {
      Estimate e;
      const long long s = long_run ? t.stakes - t.warm_stakes : t.stakes;
      const long long p = long_run ? t.payouts - t.warm_payouts : t.payouts;
      if (s > 0 && (!long_run || t.warm_end >= 0)) e.value = static_cast<double>(p) / s;
      return e;
    }
    if (long_run) {
      // The batches wholly after the warm-up; the rounds after it in a part-batch count in the
      // value, not the interval.
      std::erase_if(bs, [&](const Batch& b) { return t.warm_end < 0 || b.from < t.warm_end; });
      // One batch has no spread, so the value is taken from all the play after the warm-up and the
      // interval is left out.
      if (bs.size() < 2) {
        Estimate e;
        if (t.warm_end >= 0 && t.stakes > t.warm_stakes)
          e.value = static_cast<double>(t.payouts - t.warm_payouts) /
                    static_cast<double>(t.stakes - t.warm_stakes);
        return e;
      }
    }
    for (const Batch& b : bs)
      units.push_back({static_cast<double>(b.payouts), static_cast<double>(b.stakes)});
    return ratio_estimate(units);
  }
  for (const Tally& t : r.tallies) {
    // A machine still warming up has no long-run play to offer. If that is true of all of them,
    // the estimate is 0 without an interval.
    if (long_run && t.warm_end < 0) continue;
    units.push_back(long_run ? Unit{static_cast<double>(t.payouts - t.warm_payouts),
                                    static_cast<double>(t.stakes - t.warm_stakes)}
                             : Unit{static_cast<double>(t.payouts), static_cast<double>(t.stakes)});
  }
  return ratio_estimate(units);
}

Estimate hit_estimate(const ShardResult& r) {
  std::vector<Unit> units;
  if (by_batches(r)) {
    for (const Batch& b : batches(r.tallies[0]))
      units.push_back({static_cast<double>(b.hits), static_cast<double>(b.rounds)});
    // Without batches the whole machine is a single unit: ratio_estimate then gives the frequency
    // but no interval.
    if (units.empty())
      units.push_back(
          {static_cast<double>(r.tallies[0].hits), static_cast<double>(r.tallies[0].rounds)});
  } else {
    for (const Tally& t : r.tallies)
      units.push_back({static_cast<double>(t.hits), static_cast<double>(t.rounds)});
  }
  return ratio_estimate(units);
}

nlohmann::ordered_json interval_json(const Estimate& e) {
  // The null tells "unknown" from an interval of no width; bound() and the text writers test for
  // it.
  if (!e.has_interval) return nullptr;
  return {tidy(e.lo), tidy(e.hi)};
}

// Across the machines at each checkpoint: the sums of stakes and payouts, and the reserves.
struct CheckpointRow {
  long long round, stakes, payouts;
  std::vector<long long> reserves;
};
// The first machine with checkpoints sets the rows, and the others are matched by index, so index
// i must mean the same round on every machine. A machine with fewer checkpoints adds to the early
// rows only.
std::vector<CheckpointRow> checkpoint_rows(const ShardResult& r) {
  std::vector<CheckpointRow> rows;
  for (const Tally& t : r.tallies) {
    if (rows.empty())
      for (long long cp : t.cp_round) rows.push_back({cp, 0, 0, {}});
    for (std::size_t i = 0; i < rows.size() && i < t.cp_round.size(); ++i) {
      rows[i].stakes += t.cp_stakes[i];
      rows[i].payouts += t.cp_payouts[i];
      rows[i].reserves.push_back(t.cp_reserve[i]);
    }
  }
  // nth() reads percentiles by position and needs the reserves in rising order.
  for (CheckpointRow& row : rows) std::sort(row.reserves.begin(), row.reserves.end());
  return rows;
}

long long nth(const std::vector<long long>& sorted, double p) {
  if (sorted.empty()) return 0;
  // The nearest position, not a mean of two neighbours: with 10 machines p = 0.1, 0.5 and 0.9 give
  // the indexes 1, 5 and 8. The result is thus a reserve that some machine really had.
  const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
  return sorted[i];
}

}  // namespace

namespace {

constexpr double kZ90 = 1.6448536269514;  // the volatility index's confidence: 90%

// The study's identity as the shards share it, and what the machines started and ended with.
nlohmann::ordered_json identity_json(const ShardResult& r) {
  nlohmann::ordered_json id;
  for (const auto& [k, v] : r.identity.items()) id[k] = v;
  long long credits_start = 0, credits_end = 0, reserve_set = 0, reserve_start = 0,
            overflow_start = 0;
  for (const Tally& t : r.tallies) {
    credits_start += t.credits_start;
    credits_end += t.credits_end;
    reserve_set += t.reserve_set;
    reserve_start += t.reserve_start;
    overflow_start += t.overflow_start;
  }
  id["seat_credits_start"] = credits_start;
  id["seat_credits_end"] = credits_end;
  id["reserve_as_set"] = reserve_set;
  // What left the reserve between its setting and the start of round 1; the tallies' own balance
  // begins only after that.
  id["reserve_to_overflow_before_round_1"] = reserve_set - reserve_start;
  id["overflow_before_round_1"] = overflow_start;
  return id;
}

// The warm-up as it went: the rule, and the rounds it took per machine.
nlohmann::ordered_json warm_up_json(const ShardResult& r) {
  std::vector<long long> ends;
  long long not_reached = 0;
  for (const Tally& t : r.tallies) {
    if (t.warm_end < 0)
      ++not_reached;
    else
      ends.push_back(t.warm_end);
  }
  std::sort(ends.begin(), ends.end());
  nlohmann::ordered_json w;
  const nlohmann::json rule = r.identity.value("warm_up", nlohmann::json(-1));
  // A number in the identity is a fixed length; anything else stands for the rule that watches the
  // reserve.
  w["rule"] = rule.is_number()
                  ? "the first " + std::to_string(rule.get<long long>()) + " rounds of each machine"
                  : "until the reserve first falls to its floor: at or below the "
                    "round's stakes";
  w["rounds_min"] = ends.empty() ? 0 : ends.front();
  // For an even count this is the upper of the two middle values: the third of four.
  w["rounds_median"] = ends.empty() ? 0 : ends[ends.size() / 2];
  w["rounds_max"] = ends.empty() ? 0 : ends.back();
  w["machines_still_warming"] = not_reached;
  return w;
}

// Per outcome kind: its payouts over every stake, with the interval across the machines.
Estimate kind_estimate(const ShardResult& r, std::size_t k) {
  std::vector<Unit> units;
  if (by_batches(r)) return {};
  for (const Tally& t : r.tallies)
    units.push_back({static_cast<double>(t.kind_payouts[k]), static_cast<double>(t.stakes)});
  return ratio_estimate(units);
}

// The figures of a lab's sheet: both returns, hit frequency, the spread of the win, the largest
// win and its odds, the exact win classes, return and frequency per kind, squares, convergence.
void add_lab_figures(const ShardResult& r, const Totals& t, nlohmann::ordered_json& s) {
  const double n = static_cast<double>(t.rounds);
  s["ci_method"] = ci_method(r);
  const Estimate long_run = rtp_estimate(r, true);
  s["rtp_long_run"] = tidy(long_run.value);
  s["rtp_long_run_ci99"] = interval_json(long_run);
  s["warm_up"] = warm_up_json(r);
  // The reserve's net drop is what the machine gave away from its start; without it, every
  // stake less the fee and the overflow comes back.
  const long long drop = t.reserve_start - t.reserve_end;
  // With stakes 1000, payouts 960 and a reserve going from 100 to 80, the drop is 20 and the
  // figure 940 / 1000 = 0.94. A reserve that grew makes the drop negative and raises the figure.
  s["rtp_drawdown_removed"] = tidy(ratio(t.payouts - drop, t.stakes));
  s["fee_per_round"] = tidy(t.rounds ? static_cast<double>(t.fee) / n : 0);
  s["overflow_per_round"] = tidy(t.rounds ? static_cast<double>(t.overflow) / n : 0);
  s["stake_per_round"] = tidy(t.rounds ? static_cast<double>(t.stakes) / n : 0);
  // The same result reached from the other side: in that example a fee of 60 without overflow
  // gives 1 - 60 / 1000 = 0.94. If the two differ, the money does not balance.
  s["rtp_fee_formula"] =
      "long-run return = 1 - (fee per round + overflow per round) / stake per round = " +
      std::to_string(tidy(1 - ratio(t.fee + t.overflow, t.stakes)));
  const Estimate hit = hit_estimate(r);
  s["hit_frequency"] = tidy(hit.value);
  s["hit_frequency_ci99"] = interval_json(hit);
  // The win per round: its mean and standard deviation from the exact sums; per point staked,
  // divided by the mean stake per round.
  const double mean = t.rounds ? static_cast<double>(t.payouts) / n : 0;
  // The sample variance from the sum of squared wins, without a second pass over the rounds. Wins
  // of 0, 0 and 6 give (36 - 3 * 4) / 2 = 12. The clamp at 0 keeps a rounding error from sending a
  // negative number into the square root.
  const double var =
      t.rounds > 1 ? std::max(0.0, (static_cast<double>(t.pp) - n * mean * mean) / (n - 1)) : 0;
  const double stake = t.rounds ? static_cast<double>(t.stakes) / n : 0;
  s["win_mean"] = tidy(mean);
  s["win_sd"] = tidy(std::sqrt(var));
  s["win_mean_per_point"] = tidy(stake > 0 ? mean / stake : 0);
  s["win_sd_per_point"] = tidy(stake > 0 ? std::sqrt(var) / stake : 0);
  // The standard deviation per point staked, times the 90% normal quantile: a deviation of 3 per
  // point gives about 4.93.
  s["volatility_index"] = tidy(stake > 0 ? kZ90 * std::sqrt(var) / stake : 0);
  s["volatility_confidence"] = 0.90;
  // The map is sorted by win, so its last entry is the largest win and the number of rounds that
  // paid it.
  const long long max_win = t.win_counts.empty() ? 0 : t.win_counts.rbegin()->first;
  const long long max_rounds = t.win_counts.empty() ? 0 : t.win_counts.rbegin()->second;
  s["max_win"] = max_win;
  s["max_win_rounds"] = max_rounds;
  // Rounds per occurrence: 4 such wins in 1000000 rounds give 250000, read as one in 250000.
  s["max_win_odds"] = max_rounds ? tidy(n / static_cast<double>(max_rounds)) : 0;
  nlohmann::ordered_json classes = nlohmann::ordered_json::array();
  for (const auto& [v, c] : t.win_counts)
    classes.push_back({{"points", v}, {"rounds", c}, {"odds", tidy(n / static_cast<double>(c))}});
  s["win_classes"] = classes;
  nlohmann::ordered_json kp, kr = nlohmann::ordered_json::object();
  for (int k = 0; k < kKinds; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const Estimate e = kind_estimate(r, i);
    kp[kind_name(kind_in_slot(k))] = t.kind_payouts[i];
    // Every kind is divided by the stakes of all rounds, not of its own, so the returns of the
    // kinds can be added together.
    kr[kind_name(kind_in_slot(k))] = {{"rtp", tidy(ratio(t.kind_payouts[i], t.stakes))},
                                      {"rtp_ci99", interval_json(e)},
                                      {"frequency", tidy(ratio(t.kinds[i], t.rounds))}};
  }
  s["kind_payouts"] = kp;
  s["kind_returns"] = kr;
  nlohmann::ordered_json sq = nlohmann::ordered_json::array();
  // Runs over all 24 squares, including 9 and 21, which take no stakes, so that the index is
  // always the square's number.
  for (std::size_t i = 0; i < 24; ++i)
    sq.push_back({{"square", i},
                  {"multiplier", multiplier(static_cast<int>(i))},
                  {"stops", t.hits[i]},
                  {"stop_share", tidy(ratio(t.hits[i], t.rounds))},
                  {"stake_share", tidy(ratio(t.square_stakes[i], t.stakes))}});
  s["squares"] = sq;
}

// The running return at each checkpoint with its interval across the machines (or none), and
// the reserve's spread over the machines.
void add_paths(const ShardResult& r, nlohmann::ordered_json& s) {
  nlohmann::ordered_json conv = nlohmann::ordered_json::array(),
                         path = nlohmann::ordered_json::array();
  const std::vector<CheckpointRow> rows = checkpoint_rows(r);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CheckpointRow& row = rows[i];
    std::vector<Unit> units;
    // A single machine leaves units empty, so its running return has no interval and its reserve
    // percentiles are all the same number.
    if (!by_batches(r))
      for (const Tally& t : r.tallies)
        if (i < t.cp_round.size())
          units.push_back(
              {static_cast<double>(t.cp_payouts[i]), static_cast<double>(t.cp_stakes[i])});
    // Only the interval is used; the return below is divided from the row's whole sums.
    const Estimate e = ratio_estimate(units);
    conv.push_back({{"round", row.round},
                    {"stakes", row.stakes},
                    {"payouts", row.payouts},
                    {"rtp", tidy(ratio(row.payouts, row.stakes))},
                    {"rtp_ci99", interval_json(e)}});
    path.push_back({{"round", row.round},
                    {"min", nth(row.reserves, 0)},
                    {"p10", nth(row.reserves, 0.1)},
                    {"p50", nth(row.reserves, 0.5)},
                    {"p90", nth(row.reserves, 0.9)},
                    {"max", nth(row.reserves, 1)}});
  }
  s["convergence"] = conv;
  s["reserve_path"] = path;
}

}  // namespace

// The one source of figures for the report's other outputs, so a key renamed here must be renamed
// in every reader. ordered_json keeps the keys in the order they are set, which makes the written
// file stable.
nlohmann::ordered_json summary(const ShardResult& r) {
  const Totals t = totals(r);
  nlohmann::ordered_json s;
  s["rounds"] = t.rounds;
  s["seed"] = r.identity.value("seed", std::uint64_t{0});
  s["machines"] = r.identity.value("machines", 0);
  s["policy"] = r.identity.value("policy", "");
  s["stakes"] = t.stakes;
  s["payouts"] = t.payouts;
  s["credit_in"] = t.credit_in;
  s["fee_revenue"] = t.fee;
  s["overflow_revenue"] = t.overflow;
  s["reserve_start"] = t.reserve_start;
  s["reserve_end"] = t.reserve_end;
  const Estimate rtp = rtp_estimate(r, false);
  // The return comes from the full sums, the estimate lends only its interval: batches end at the
  // last checkpoint and may miss rounds after it.
  s["rtp"] = tidy(ratio(t.payouts, t.stakes));
  s["rtp_ci99"] = interval_json(rtp);
  nlohmann::ordered_json seats = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < 3; ++i)
    seats.push_back({{"stakes", t.seat_stakes[i]},
                     {"payouts", t.seat_payouts[i]},
                     {"rtp", tidy(ratio(t.seat_payouts[i], t.seat_stakes[i]))}});
  s["seats"] = seats;
  s["square_hits"] = t.hits;
  nlohmann::ordered_json kinds;
  for (int k = 0; k < kKinds; ++k)
    kinds[kind_name(kind_in_slot(k))] = t.kinds[static_cast<std::size_t>(k)];
  s["kinds"] = kinds;
  nlohmann::ordered_json wins = nlohmann::ordered_json::array();
  for (int b = 0; b < kWinBins; ++b) {
    // Bin 0 is a win of 0; after that the bins double: 1, 2 to 3, 4 to 7, 8 to 15. The last one
    // has no upper end, written as -1.
    const long long lo = b == 0 ? 0 : 1LL << (b - 1);
    const long long hi = b == 0 ? 0 : b == kWinBins - 1 ? -1 : (1LL << b) - 1;
    wins.push_back({{"from", lo}, {"to", hi}, {"rounds", t.wins[static_cast<std::size_t>(b)]}});
  }
  s["win_histogram"] = wins;
  s["reserve"] = {{"min", t.reserve_min},
                  {"max", t.reserve_max},
                  {"p1", percentile(t.reserve_counts, t.rounds, 0.01)},
                  {"p50", percentile(t.reserve_counts, t.rounds, 0.50)},
                  {"p99", percentile(t.reserve_counts, t.rounds, 0.99)},
                  {"rounds_below_zero", t.below_zero},
                  {"share_below_zero", tidy(ratio(t.below_zero, t.rounds))}};
  s["unsettled_rounds"] = t.unsettled;
  // Receives the explanation, which is not put into the summary; only the yes or no is.
  std::string why;
  s["conserved"] = conserved(r, why);
  add_lab_figures(r, t, s);
  add_paths(r, s);
  s["identity"] = identity_json(r);
  return s;
}

// Credit put in must equal the change in the seats' credits, the reserve, the fee and the
// overflow: 1000 in may be 300 to the seats, 600 to the reserve and 100 to the fee. Each machine
// is checked alone, so that a surplus on one cannot hide a loss on another. why is set for the
// first machine that fails and is left untouched on success.
bool conserved(const ShardResult& r, std::string& why) {
  for (const Tally& t : r.tallies) {
    const long long lhs = t.credit_in;
    const long long rhs = (t.credits_end - t.credits_start) + (t.reserve_end - t.reserve_start) +
                          (t.fee_end - t.fee_start) + (t.overflow_end - t.overflow_start);
    if (lhs != rhs) {
      why = "machine " + std::to_string(t.machine) + ": credit in " + std::to_string(lhs) +
            " but the money moved " + std::to_string(rhs);
      return false;
    }
  }
  return true;
}

// Builds the plots from the summary alone. The first of each pair is also the file's base name in
// write_report.
std::vector<std::pair<std::string, Plot>> report_plots(const nlohmann::ordered_json& s) {
  std::vector<std::pair<std::string, Plot>> out;
  const double long_run = s["rtp_long_run"].get<double>();
  Plot rtp;
  rtp.title = "Running return to player, 99% band across the machines";
  rtp.xlabel = "rounds per machine";
  rtp.ylabel = "payouts as a percent of stakes";
  rtp.percent = true;
  rtp.references = {
      {1.0, "100%"},
      {long_run, "long-run return " + std::to_string(tidy(100 * long_run)).substr(0, 7) + "%"}};
  Series line = series("running return", 0.1, 0.25, 0.75);
  for (const auto& c : s["convergence"]) {
    const double v = c["rtp"].get<double>();
    line.point(static_cast<double>(c["round"].get<long long>()), v, bound(c["rtp_ci99"], 0, v),
               bound(c["rtp_ci99"], 1, v));
  }
  rtp.series = {line};
  out.emplace_back("rtp", rtp);

  Plot reserve;
  reserve.title = "Reserve per machine: median, band from the 10th to the 90th percentile";
  reserve.xlabel = "rounds per machine";
  reserve.ylabel = "points";
  reserve.references = {{0.0, "0"}};
  Series med = series("median", 0.1, 0.5, 0.2);
  for (const auto& c : s["reserve_path"]) {
    // The reserve's 10th and 90th percentiles go in as the band, in the place of an interval.
    med.point(static_cast<double>(c["round"].get<long long>()),
              static_cast<double>(c["p50"].get<long long>()),
              static_cast<double>(c["p10"].get<long long>()),
              static_cast<double>(c["p90"].get<long long>()));
  }
  reserve.series = {med};
  out.emplace_back("reserve", reserve);

  Plot squares;
  squares.title = "Stops per square against the stakes' share";
  squares.xlabel = "square (and its multiplier)";
  squares.ylabel = "percent of rounds / of stakes";
  squares.percent = squares.integer_x = true;
  Series stops = series("stops", 0.9, 0.5, 0.1, true);
  Series shares = series("stakes", 0.15, 0.3, 0.75, true);
  for (const auto& q : s["squares"]) {
    const double x = static_cast<double>(q["square"].get<int>());
    stops.point(x, q["stop_share"].get<double>());
    shares.point(x, q["stake_share"].get<double>());
    // Names belong to points by position, so one is added with each square even where the
    // multiplier repeats.
    squares.x_names.push_back(times(q["multiplier"].get<int>()));
  }
  squares.series = {stops, shares};
  out.emplace_back("squares", squares);

  Plot wins;
  wins.title = "Rounds per exact win (points paid in the round)";
  wins.xlabel = "points won in the round";
  wins.names_only = true;
  wins.ylabel = "rounds (log scale)";
  wins.log_y = wins.integer_x = true;
  Series bars = series("rounds", 0.2, 0.6, 0.3, true);
  int i = 0;
  // x is the position of the class, not the win, so the bars stand side by side however far apart
  // the wins are; the win itself becomes the name beneath.
  for (const auto& c : s["win_classes"]) {
    bars.point(i++, static_cast<double>(c["rounds"].get<long long>()));
    wins.x_names.push_back(std::to_string(c["points"].get<long long>()));
  }
  wins.series = {bars};
  out.emplace_back("wins", wins);
  return out;
}

// Needs an existing dir, since nothing here creates it. summary.json is written first, the plots
// and the sheet then come from the same JSON, and the text comes last. A failed write throws and
// leaves the files already written.
void write_report(const ShardResult& r, const std::filesystem::path& dir) {
  nlohmann::ordered_json s = summary(r);
  write_file(dir / "summary.json", s.dump(2) + "\n");
  // Summed once more because the summary's squares hold only shares, while the CSV also lists the
  // stakes in points.
  const Totals t = totals(r);

  std::string sq = "square,multiplier,stops,stop_share,stakes,stake_share\n";
  for (std::size_t i = 0; i < 24; ++i) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%zu,%d,%lld,%.9g,%lld,%.9g\n", i,
                  multiplier(static_cast<int>(i)), t.hits[i], tidy(ratio(t.hits[i], t.rounds)),
                  t.square_stakes[i], tidy(ratio(t.square_stakes[i], t.stakes)));
    sq += buf;
  }
  write_file(dir / "squares.csv", sq);

  std::string res =
      "round,stakes,payouts,rtp,rtp_low,rtp_high,reserve_min,reserve_p10,reserve_p50,reserve_p90,"
      "reserve_max\n";
  const auto& conv = s["convergence"];
  const auto& path = s["reserve_path"];
  for (std::size_t i = 0; i < conv.size(); ++i) {
    const auto& c = conv[i];
    const auto& p = path[i];
    const double v = c["rtp"].get<double>();
    // Without an interval both columns repeat the return, so every row has a number in every
    // column.
    const double lo = c["rtp_ci99"].is_null() ? v : c["rtp_ci99"][0].get<double>();
    const double hi = c["rtp_ci99"].is_null() ? v : c["rtp_ci99"][1].get<double>();
    char buf[400];
    std::snprintf(buf, sizeof buf, "%lld,%lld,%lld,%.9g,%.9g,%.9g,%lld,%lld,%lld,%lld,%lld\n",
                  c["round"].get<long long>(), c["stakes"].get<long long>(),
                  c["payouts"].get<long long>(), v, lo, hi, p["min"].get<long long>(),
                  p["p10"].get<long long>(), p["p50"].get<long long>(), p["p90"].get<long long>(),
                  p["max"].get<long long>());
    res += buf;
  }
  write_file(dir / "reserve.csv", res);
  const auto plots = report_plots(s);
  for (const auto& [name, plot] : plots) save_plot(plot, dir / name);
  write_par_sheet(s, plots, dir / "par.pdf");

  // The font caches that the plots' text filled are let go: nothing else draws text here.
  cairo_debug_reset_static_data();
  // Has to follow cairo's reset: cairo's font caches hold fontconfig objects, which must be
  // released before fontconfig shuts down.
  FcFini();

  std::ostringstream text;
  print_text_summary(s, text);
  write_file(dir / "summary.txt", text.str());
}

namespace {
std::string rtp_interval_text(const nlohmann::ordered_json& ci) {
  if (ci.is_null()) return " (no interval: too few machines or batches)";
  char b[96];
  std::snprintf(b, sizeof b, " (99%%: %.4f%% to %.4f%%)", 100 * ci[0].get<double>(),
                100 * ci[1].get<double>());
  return b;
}
}  // namespace

// Reads nothing but the summary. The keys must all be there, as the JSON library does not check a
// missing key when it reads a const object with [].
void print_text_summary(const nlohmann::ordered_json& s, std::ostream& out) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "rounds %lld on %d machines, seed %llu, policy %s\n"
                "stakes %lld, payouts %lld: return to player %.4f%%%s\n"
                "fee revenue %lld, overflow revenue %lld, credit in %lld\n"
                "reserve summed over the machines: %lld at the start, %lld at the end; per round "
                "min %lld, p1 %lld, median %lld, p99 %lld, max %lld, below zero in %lld rounds\n",
                s["rounds"].get<long long>(), s["machines"].get<int>(),
                static_cast<unsigned long long>(s["seed"].get<std::uint64_t>()),
                s["policy"].get<std::string>().c_str(), s["stakes"].get<long long>(),
                s["payouts"].get<long long>(), 100 * s["rtp"].get<double>(),
                rtp_interval_text(s["rtp_ci99"]).c_str(), s["fee_revenue"].get<long long>(),
                s["overflow_revenue"].get<long long>(), s["credit_in"].get<long long>(),
                s["reserve_start"].get<long long>(), s["reserve_end"].get<long long>(),
                s["reserve"]["min"].get<long long>(), s["reserve"]["p1"].get<long long>(),
                s["reserve"]["p50"].get<long long>(), s["reserve"]["p99"].get<long long>(),
                s["reserve"]["max"].get<long long>(),
                s["reserve"]["rounds_below_zero"].get<long long>());
  out << buf;
  const auto pct = [](const nlohmann::ordered_json& v) { return 100 * v.get<double>(); };
  // Like rtp_interval_text, but with a shorter note, as the reason already stands in the line of
  // the overall return.
  const auto interval = [&](const nlohmann::ordered_json& ci) {
    if (ci.is_null()) return std::string(" (no interval)");
    char b[96];
    std::snprintf(b, sizeof b, " (99%%: %.4f%% to %.4f%%)", pct(ci[0]), pct(ci[1]));
    return std::string(b);
  };
  const auto& w = s["warm_up"];
  std::snprintf(buf, sizeof buf,
                "long-run return %.4f%%%s after a warm-up of %lld to %lld rounds per machine (%s)\n"
                "return with the reserve's drawdown removed %.4f%%: %s; stake per round %.6g, "
                "fee per round %.6g\n"
                "hit frequency %.4f%%, win per round %.6g (sd %.6g), volatility index %.6g (90%%), "
                "largest win %lld in %lld rounds\n",
                pct(s["rtp_long_run"]), interval(s["rtp_long_run_ci99"]).c_str(),
                w["rounds_min"].get<long long>(), w["rounds_max"].get<long long>(),
                w["rule"].get<std::string>().c_str(), pct(s["rtp_drawdown_removed"]),
                s["rtp_fee_formula"].get<std::string>().c_str(), s["stake_per_round"].get<double>(),
                s["fee_per_round"].get<double>(), pct(s["hit_frequency"]),
                s["win_mean"].get<double>(), s["win_sd"].get<double>(),
                s["volatility_index"].get<double>(), s["max_win"].get<long long>(),
                s["max_win_rounds"].get<long long>());
  out << buf << "intervals: " << s["ci_method"].get<std::string>() << '\n';
  // The long-run figure then rests on fewer machines than the first line of the text names, so the
  // reader is told.
  if (w["machines_still_warming"].get<long long>() > 0)
    out << "warning: " << w["machines_still_warming"].get<long long>()
        << " machines never ended their warm-up; the long-run return leaves them out\n";
  out << "outcomes:";
  for (const auto& [k, v] : s["kinds"].items()) out << ' ' << k << ' ' << v.get<long long>();
  out << "\nmoney conserved: " << (s["conserved"].get<bool>() ? "yes" : "NO") << '\n';
}

// One row is one whole study at one value of the swept setting. Each goes both into the CSV and
// into the three lines of the plot, in the order given, so the rows should come sorted by value.
void write_sweep(const std::string& name, const std::vector<SweepRow>& rows,
                 const std::filesystem::path& dir) {
  std::string csv = name +
                    ",rounds,stakes,payouts,rtp,rtp_low,rtp_high,rtp_long_run,rtp_long_run_low,"
                    "rtp_long_run_high,fee_revenue,overflow_revenue,reserve_end,"
                    "reserve_below_zero_share\n";
  Plot p;
  p.title = "Return to player against " + name + " (99% bands)";
  p.xlabel = name;
  p.ylabel = "percent of stakes";
  p.percent = true;
  p.references = {{1.0, "100%"}};
  Series rtp = series("overall return", 0.1, 0.2, 0.7);
  Series lr = series("long-run return", 0.1, 0.55, 0.2);
  Series below = series("rounds with the reserve below zero", 0.85, 0.3, 0.1);
  const auto field = [](const nlohmann::ordered_json& ci, std::size_t i) {
    // An empty cell says that there is no interval, unlike reserve.csv, where the return is
    // repeated. The plot uses bound() instead, as a band needs a number at every point.
    if (ci.is_null()) return std::string();
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", ci[i].get<double>());
    return std::string(b);
  };
  for (const SweepRow& r : rows) {
    const auto& s = r.summary;
    char buf[400];
    // 17 significant digits bring the setting back as exactly the same double; the results were
    // already cut by tidy() and need only 9.
    std::snprintf(buf, sizeof buf, "%.17g,%lld,%lld,%lld,%.9g,", r.value,
                  s["rounds"].get<long long>(), s["stakes"].get<long long>(),
                  s["payouts"].get<long long>(), s["rtp"].get<double>());
    csv += buf + field(s["rtp_ci99"], 0) + ',' + field(s["rtp_ci99"], 1) + ',';
    std::snprintf(buf, sizeof buf, "%.9g,", s["rtp_long_run"].get<double>());
    csv += buf + field(s["rtp_long_run_ci99"], 0) + ',' + field(s["rtp_long_run_ci99"], 1) + ',';
    std::snprintf(buf, sizeof buf, "%lld,%lld,%lld,%.9g\n", s["fee_revenue"].get<long long>(),
                  s["overflow_revenue"].get<long long>(), s["reserve_end"].get<long long>(),
                  s["reserve"]["share_below_zero"].get<double>());
    csv += buf;
    const double v = s["rtp"].get<double>(), l = s["rtp_long_run"].get<double>();
    rtp.point(r.value, v, bound(s["rtp_ci99"], 0, v), bound(s["rtp_ci99"], 1, v));
    lr.point(r.value, l, bound(s["rtp_long_run_ci99"], 0, l), bound(s["rtp_long_run_ci99"], 1, l));
    // A share of rounds, not a return, but it fits the same percent axis. It has no band.
    below.point(r.value, s["reserve"]["share_below_zero"].get<double>());
  }
  write_file(dir / "sweep.csv", csv);
  p.series = {rtp, lr, below};
  save_plot(p, dir / "sweep");
  // Same order as in write_report, and only once save_plot is done, since cairo's reset allows no
  // cairo object still in use.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace fr::sim
