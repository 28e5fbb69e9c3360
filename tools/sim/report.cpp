/*
 * Turns the tallies of a study's machines into a report: one JSON summary, from which the text,
 * the plots, the PDF sheet and most of the tables are made. The tallies are added up exactly in
 * integers, then the returns and hit frequencies get 99% intervals, from the spread across
 * machines or, for a study of one machine, across batches of its rounds. Figures come twice, over
 * all rounds and over the long run, which is what follows each machine's warm-up. Null marks a
 * figure that can't be given, and the readers of the summary test for it before they take a
 * number. A sweep is written the same way from several finished summaries.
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
#include "state/store.h"

namespace fr::sim {
namespace {

constexpr double kZ99 = 2.5758293035489;  // two-sided 99%

// Bound i (0 low, 1 high) of an interval, or the estimate itself where there is none (null).
double bound(const nlohmann::ordered_json& ci, std::size_t i, double estimate) {
  return ci.is_null() ? estimate : ci[i].get<double>();
}

// The percentile p (0 to 1) of a distribution of whole values, the lowest value at or above it.
long long percentile(const std::map<long long, long long>& counts, long long total, double p) {
  // An empty distribution gives 0, so that the last line never reads from an empty map.
  if (total == 0) return 0;
  // The rank counts from 1: p = 0.01 of 250 values is 2.5, rounded up to the third lowest. Rank 0
  // is raised to 1 below, so p = 0 gives the lowest value.
  const auto rank = static_cast<long long>(std::ceil(p * static_cast<double>(total)));
  long long seen = 0;
  for (const auto& [v, n] : counts) {
    seen += n;
    if (seen >= std::max<long long>(rank, 1)) return v;
  }
  // Reached when counts holds fewer values than total says; it needs at least one entry.
  return counts.rbegin()->first;
}

// Sums over the machines, except reserve_min and reserve_max, which are the extremes of any single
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
  // Says that no machine with rounds has been met yet. Starting the extremes from 0 instead would
  // report a minimum of 0 for reserves that stayed above it.
  bool first = true;
  for (const Tally& m : r.tallies) {
    t.rounds += m.rounds;
    t.unsettled += m.unsettled;
    t.stakes += m.stakes;
    t.payouts += m.payouts;
    t.credit_in += m.credit_in;
    t.reserve_start += m.reserve_start;
    t.reserve_end += m.reserve_end;
    // The tallies carry the fee and overflow as meter readings, so what a run earned is the end
    // less the start.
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
    if (m.rounds > 0) {
      t.reserve_min = first ? m.reserve_min : std::min(t.reserve_min, m.reserve_min);
      t.reserve_max = first ? m.reserve_max : std::max(t.reserve_max, m.reserve_max);
      first = false;
    }
    t.below_zero += m.rounds_below_zero;
    // Adds the rounds at equal values, so the merged map is the distribution over all machines'
    // rounds.
    for (const auto& [v, n] : m.reserve_counts) t.reserve_counts[v] += n;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKinds); ++i)
      t.kind_payouts[i] += m.kind_payouts[i];
    t.round_hits += m.hits;
    t.reserve_set += m.reserve_set;
    for (const auto& [v, n] : m.win_counts) t.win_counts[v] += n;
  }
  return t;
}

// A zero denominator gives 0, not an error. Where 0 would read as a real result, the callers test
// the denominator and write null.
double ratio(long long a, long long b) {
  return b == 0 ? 0 : static_cast<double>(a) / static_cast<double>(b);
}

// Rounds a double to 9 significant decimals for the report, so that its text never depends on
// the last bit of a library's arithmetic.
double tidy(double v) {
  // Zero has no logarithm, and JSON has no text for infinities or NaN, so all of them become 0.
  if (v == 0 || !std::isfinite(v)) return 0;
  // The scale keeps nine digits whatever the size: 0.9534 is scaled by 10^9, and 1234.5, whose log
  // rounds up to 4, by 10^5.
  const double scale = std::pow(10.0, 9 - std::ceil(std::log10(std::fabs(v))));
  return std::round(v * scale) / scale;
}

}  // namespace

// Replaces the file's contents and throws if any step fails. Each step runs even after an earlier
// one failed, so the file is closed on every path, and the first error is the one reported.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // errno is kept at once, because the flush, sync and close below may overwrite it.
  int err = written ? 0 : errno;
  if (std::fflush(f) != 0 && err == 0) err = errno;
  // fsync must follow the flush, which hands stdio's buffer to the kernel. EINVAL is let pass
  // because it means that the target, such as a pipe, can't be synced.
  if (::fsync(fileno(f)) != 0 && err == 0 && errno != EINVAL) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  // A short write may leave errno at 0; EIO makes sure that it still counts as a failure.
  if (!written && err == 0) err = EIO;
  if (err != 0)
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(err));
}

namespace {

// ---- intervals ----

// The two-sided 99% quantile of Student's t with df degrees of freedom (exact for 1 and 2, a
// Cornish-Fisher series from the normal quantile above; within 0.1% from 3 on).
double t99(long long df) {
  // There is no quantile without a degree of freedom. Both callers test for this case before they
  // build an interval.
  if (df <= 0) return 0;
  if (df == 1) return 63.656741162871;
  if (df == 2) return 9.924843200918;
  // Each further term holds a higher power of 1/v, so the result falls towards kZ99 as the degrees
  // of freedom grow.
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
  // value may be read only when defined is set, and lo and hi only when has_interval is. A value
  // without an interval is a normal result.
  double value = 0;
  bool defined = false;  // false: no rounds to estimate from (null in the report)
  bool has_interval = false;
  double lo = 0, hi = 0;
};
// Divides the sums instead of averaging the units' own ratios, so a machine with more stakes
// weighs more.
Estimate ratio_estimate(const std::vector<Unit>& units) {
  Estimate e;
  double num = 0, den = 0;
  for (const Unit& u : units) {
    num += u.num;
    den += u.den;
  }
  if (den == 0) return e;
  e.value = num / den;
  e.defined = true;
  const auto n = static_cast<long long>(units.size());
  // One unit shows no spread, so the ratio is returned without an interval.
  if (n < 2) return e;
  double sq = 0;
  // Each unit's distance is its numerator less what the common ratio predicts from its
  // denominator.
  for (const Unit& u : units) sq += (u.num - e.value * u.den) * (u.num - e.value * u.den);
  const double mean_den = den / static_cast<double>(n);
  // For units 90/100 and 100/100 the ratio is 0.95 and the distances are -5 and 5. sq is then 50
  // and the error is sqrt(50 / 1 / 2) / 100 = 0.05, which t99(1) widens to about 3.18 on each
  // side.
  const double se = std::sqrt(sq / static_cast<double>(n - 1) / static_cast<double>(n)) / mean_den;
  const double half = t99(n - 1) * se;
  e.has_interval = true;
  e.lo = e.value - half;
  e.hi = e.value + half;
  return e;
}

// How the intervals of a study are made: across its machines, or batch means over the one.
bool by_batches(const ShardResult& r) { return r.tallies.size() == 1; }

// The text describes the estimators below in words, so a change to batch_rtp, batch_ratio or
// ratio_estimate has to be carried over here.
std::string ci_method(const ShardResult& r) {
  if (by_batches(r)) {
    const Tally& t = r.tallies[0];
    return "batch means on machine 0: batches of ceil(sqrt(rounds)) = " +
           std::to_string(batch_size(t.rounds)) +
           " consecutive rounds, cut afresh where the long run starts; the return as 1 - (fee + "
           "overflow + the reserve's change) / stakes, the fee and overflow per stake from the "
           "batches (ratio estimator) and the reserve's change from its spread over the long "
           "run; the hit frequency and each kind's return per part (warm-up, long run) from its "
           "batches; Student t";
  }
  return "across " + std::to_string(r.tallies.size()) +
         " independent machines: ratio estimator over the machines' sums, Student t with one "
         "degree of freedom fewer than machines (the long run: the machines that finished their "
         "warm-up)";
}

// The ratio of the sums and the variance of the numerator's sum about it, from the units' spread.
struct Spread {
  // var_num is the variance of the whole sum num, not of a single unit. It stays 0 when there are
  // fewer than two units, so callers must look at units before they trust it.
  double num = 0, den = 0, var_num = 0;
  long long units = 0;
};
Spread spread(const std::vector<Unit>& units) {
  Spread sp;
  for (const Unit& u : units) {
    sp.num += u.num;
    sp.den += u.den;
  }
  sp.units = static_cast<long long>(units.size());
  if (sp.den == 0 || sp.units < 2) return sp;
  const double r = sp.num / sp.den;
  double sq = 0;
  for (const Unit& u : units) sq += (u.num - r * u.den) * (u.num - r * u.den);
  // The sum of n units has n times the variance of one. For 90/100 and 100/100 that is 50 * 2 / 1
  // = 100; divided by 200 squared and rooted it gives 0.05, the same error as in ratio_estimate.
  sp.var_num = sq * static_cast<double>(sp.units) / static_cast<double>(sp.units - 1);
  return sp;
}

// Makes an estimate from a value and its variance, both in the units of the ratio. Callers that
// have the variance of a numerator's sum must first divide it by the denominator squared.
Estimate from_variance(double value, double var, long long df) {
  Estimate e;
  e.value = value;
  e.defined = true;
  // A variance that is NaN, as reserve_variance gives for too few rounds, leaves the value without
  // an interval.
  if (df < 1 || !std::isfinite(var)) return e;
  const double half = t99(df) * std::sqrt(std::max(0.0, var));
  e.has_interval = true;
  e.lo = value - half;
  e.hi = value + half;
  return e;
}

// The variance of the reserve over the long run, from its counts.
double reserve_variance(const Tally& t) {
  // Works on a map from reserve value to number of rounds: the first pass finds the mean, the
  // second the squared distances from it, each weighted by its count.
  double n = 0, sum = 0, sq = 0;
  for (const auto& [v, c] : t.lr_reserve_counts) {
    n += static_cast<double>(c);
    sum += static_cast<double>(v) * static_cast<double>(c);
  }
  // NaN travels through batch_rtp's sum to from_variance, which then leaves out the interval.
  if (n < 2) return std::nan("");
  const double mean = sum / n;
  for (const auto& [v, c] : t.lr_reserve_counts)
    sq +=
        (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean) * static_cast<double>(c);
  return sq / (n - 1);
}

// A negative warm_end marks a machine that is still warming up. Stakes after the warm-up are
// required as well, because they are the denominator of the long-run return.
bool has_long_run(const Tally& t) { return t.warm_end >= 0 && t.stakes > t.warm_stakes; }

// One machine's return: 1 - (the house's take + the reserve's change) / stakes, where the take
// (fee and overflow) per stake comes from the batches and the reserve's change from its spread:
// the reserve's change telescopes over the batches, so their plain spread would overstate it.
Estimate batch_rtp(const Tally& t, bool long_run) {
  // The value is plainly payouts over stakes; the batches serve only for the interval. Undefined
  // when no stakes were made or the long run asked for does not exist.
  Estimate e;
  if (long_run && !has_long_run(t)) return e;
  if (t.stakes == 0) return e;
  std::vector<Unit> take;
  // The reserve at the end of the batch before, from which each batch's change is measured.
  long long before = t.reserve_start;
  for (std::size_t i = 0; i < t.bt_rounds.size(); ++i) {
    // The long run's first batch follows the end of the warm-up, so its change is measured from
    // the reserve at that point. If the very first batch is already long-run, the reserve at the
    // start stands.
    if (t.bt_long[i] && i > 0 && !t.bt_long[i - 1]) before = t.reserve_warm_end;
    // A batch's take is stakes less payouts less the reserve's growth. With stakes of 300, payouts
    // of 270 and a reserve going from 50 to 65, it is 15.
    if (!long_run || t.bt_long[i])
      take.push_back(
          {static_cast<double>(t.bt_stakes[i] - t.bt_payouts[i] - (t.bt_reserve[i] - before)),
           static_cast<double>(t.bt_stakes[i])});
    // Moved on for skipped batches too, or the next one's change would span several batches.
    before = t.bt_reserve[i];
  }
  const double stakes = static_cast<double>(long_run ? t.stakes - t.warm_stakes : t.stakes);
  const double payouts = static_cast<double>(long_run ? t.payouts - t.warm_payouts : t.payouts);
  const Spread sp = spread(take);
  // The long run's two ends, both in the settled reserve; the whole run's start is fixed.
  const double var_reserve = reserve_variance(t) * (long_run ? 2 : 1);
  // The reserve's variance is counted over the long run alone, so without one even the whole run's
  // return has no interval.
  if (sp.units < 2 || !has_long_run(t)) {
    e.value = payouts / stakes;
    e.defined = true;
    return e;
  }
  // Both variances belong to sums of points, so dividing by the stakes squared turns them into the
  // variance of the return.
  return from_variance(payouts / stakes, (sp.var_num + var_reserve) / (stakes * stakes),
                       sp.units - 1);
}

// One machine's ratio of a count per batch to another (hits to rounds, a kind's payouts to
// stakes): the warm-up and the long run are each a part of their own, the variance of each part's
// count from its batches.
template <class Num, class Den>
Estimate batch_ratio(const Tally& t, bool long_run, Num num_of, Den den_of) {
  // num_of and den_of give a batch's two counts by its index. Splitting at the warm-up's end keeps
  // the difference in level between the two parts from being counted as spread.
  Estimate e;
  if (long_run && !(t.warm_end >= 0 && t.rounds > t.warm_end)) return e;
  std::array<std::vector<Unit>, 2> parts;
  for (std::size_t i = 0; i < t.bt_rounds.size(); ++i)
    parts[t.bt_long[i] ? 1 : 0].push_back(
        {static_cast<double>(num_of(i)), static_cast<double>(den_of(i))});
  double num = 0, den = 0, var = 0;
  long long df = 0;
  bool whole = true;
  // The long run is part 1, so asking for it alone skips part 0.
  for (std::size_t p = long_run ? 1 : 0; p < 2; ++p) {
    const Spread sp = spread(parts[p]);
    // A part without batches or with a zero denominator adds nothing and does not cost the other
    // part its interval.
    if (sp.den == 0) continue;
    num += sp.num;
    den += sp.den;
    // The parts are taken as independent, so their variances add, and so do their degrees of
    // freedom: 10 and 40 batches give 9 + 39 = 48.
    var += sp.var_num;
    df += sp.units - 1;
    // A part with a single batch has an unknown variance, which spread leaves at 0. An interval
    // made from it would be too narrow, so none is given.
    whole = whole && sp.units >= 2;
  }
  if (den == 0) return e;
  if (!whole) {
    e.value = num / den;
    e.defined = true;
    return e;
  }
  return from_variance(num / den, var / (den * den), df);
}

Estimate batch_hits(const Tally& t, bool long_run) {
  return batch_ratio(
      t, long_run, [&](std::size_t i) { return t.bt_hits[i]; },
      [&](std::size_t i) { return t.bt_rounds[i]; });
}

// Payouts over stakes: overall, and over the long run (the rounds after each machine's warm-up).
Estimate rtp_estimate(const ShardResult& r, bool long_run) {
  // One machine goes by its batches; with several, each machine is one unit and its batches are
  // not used.
  if (by_batches(r)) return batch_rtp(r.tallies[0], long_run);
  std::vector<Unit> units;
  for (const Tally& t : r.tallies) {
    // A machine without a long run is left out whole, so the long-run figure may rest on fewer
    // machines than the overall one.
    if (long_run && !has_long_run(t)) continue;
    units.push_back(long_run ? Unit{static_cast<double>(t.payouts - t.warm_payouts),
                                    static_cast<double>(t.stakes - t.warm_stakes)}
                             : Unit{static_cast<double>(t.payouts), static_cast<double>(t.stakes)});
  }
  return ratio_estimate(units);
}

// Chooses its units as rtp_estimate does, but asks for rounds after the warm-up and not for
// stakes, since rounds are the denominator here.
Estimate hit_estimate(const ShardResult& r, bool long_run) {
  if (by_batches(r)) return batch_hits(r.tallies[0], long_run);
  std::vector<Unit> units;
  for (const Tally& t : r.tallies) {
    if (!long_run) {
      units.push_back({static_cast<double>(t.hits), static_cast<double>(t.rounds)});
    } else if (t.warm_end >= 0 && t.rounds > t.warm_end) {
      units.push_back({static_cast<double>(t.lr_hits), static_cast<double>(t.rounds - t.warm_end)});
    }
  }
  return ratio_estimate(units);
}

// An undefined estimate becomes null, so that a study without rounds to judge from is not read as
// a return of 0.
nlohmann::ordered_json value_json(const Estimate& e) {
  if (!e.defined) return nullptr;
  return tidy(e.value);
}

nlohmann::ordered_json interval_json(const Estimate& e) {
  if (!e.has_interval) return nullptr;
  // Two numbers in braces become a JSON array, low bound first, which bound() and the printers
  // read by index.
  return {tidy(e.lo), tidy(e.hi)};
}

// Across the machines at each checkpoint: the sums of stakes and payouts, and the reserves.
struct CheckpointRow {
  // One checkpoint over all machines: stakes and payouts are summed up to that round, while the
  // reserves are kept apart for their percentiles.
  long long round, stakes, payouts;
  std::vector<long long> reserves;
};
std::vector<CheckpointRow> checkpoint_rows(const ShardResult& r) {
  std::vector<CheckpointRow> rows;
  for (const Tally& t : r.tallies) {
    // The first machine with checkpoints sets the rows. The others are matched by index and not by
    // round number, so all machines must share one list of checkpoints.
    if (rows.empty())
      for (long long cp : t.cp_round) rows.push_back({cp, 0, 0, {}});
    // A machine with fewer checkpoints adds to the rows it reached, so later rows may hold fewer
    // reserves.
    for (std::size_t i = 0; i < rows.size() && i < t.cp_round.size(); ++i) {
      rows[i].stakes += t.cp_stakes[i];
      rows[i].payouts += t.cp_payouts[i];
      rows[i].reserves.push_back(t.cp_reserve[i]);
    }
  }
  // nth reads by rank and relies on this order.
  for (CheckpointRow& row : rows) std::sort(row.reserves.begin(), row.reserves.end());
  return rows;
}

// Picks the nearest element without interpolating: of 11 values, p = 0.1 takes index 1; of 4, p =
// 0.5 gives 1.5, rounded to index 2.
long long nth(const std::vector<long long>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
  return sorted[i];
}

}  // namespace

namespace {

constexpr double kZ90 = 1.6448536269514;  // the volatility index's confidence: 90%

// The study's identity as the shards share it, and what the machines started and ended with.
nlohmann::ordered_json identity_json(const ShardResult& r) {
  // Copies the shared identity key by key into an ordered object, so that the sums added below
  // follow it in the file.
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
  // What left the reserve between its being set and the first round, summed over the machines.
  id["reserve_to_overflow_before_round_1"] = reserve_set - reserve_start;
  id["overflow_before_round_1"] = overflow_start;
  return id;
}

// The warm-up as it went: the rule, and the rounds it took per machine.
nlohmann::ordered_json warm_up_json(const ShardResult& r) {
  // The lists hold only machines that got there: ends those past their warm-up, floors those whose
  // reserve reached its floor. The rest of the first are counted in not_reached.
  std::vector<long long> ends, floors;
  long long not_reached = 0;
  for (const Tally& t : r.tallies) {
    if (t.warm_end < 0)
      ++not_reached;
    else
      ends.push_back(t.warm_end);
    if (t.first_floor >= 0) floors.push_back(t.first_floor);
  }
  std::sort(ends.begin(), ends.end());
  std::sort(floors.begin(), floors.end());
  nlohmann::ordered_json w;
  const nlohmann::json rule = r.identity.value("warm_up", nlohmann::json(-1));
  // A number is a fixed length of warm-up; any other type is described as the settling rule.
  w["rule"] = rule.is_number()
                  ? "the first " + std::to_string(rule.get<long long>()) + " rounds of each machine"
                  : "settled: the reserve first falls to its floor (at or below the round's "
                    "stakes) in round F, and the long run starts a tenth of F rounds later "
                    "again, at least " +
                        std::to_string(kSettleRounds) +
                        ": a start that does not depend on how low the reserve is then";
  // The index is capped at the last element, so passing the size itself asks for the maximum. An
  // empty list gives null.
  const auto at = [](const std::vector<long long>& v, std::size_t i) -> nlohmann::ordered_json {
    if (v.empty()) return nullptr;
    return v[std::min(i, v.size() - 1)];
  };
  w["rounds_min"] = at(ends, 0);
  // With an even number of machines this is the upper of the two middle values, a round that some
  // machine really had.
  w["rounds_median"] = at(ends, ends.size() / 2);
  w["rounds_max"] = at(ends, ends.size());
  w["first_floor_min"] = at(floors, 0);
  w["first_floor_max"] = at(floors, floors.size());
  w["machines_still_warming"] = not_reached;
  return w;
}

// Per outcome kind: its payouts over every stake (or the long run's), across the machines.
Estimate kind_estimate(const ShardResult& r, std::size_t k, bool long_run) {
  // The denominator is all stakes and not those of the rounds with this kind, so the returns of
  // the kinds are shares of one total and can be added up.
  std::vector<Unit> units;
  if (by_batches(r)) {
    const Tally& t = r.tallies[0];
    // bt_kind_payouts is one flat list with kKinds entries per batch, so batch i starts at i *
    // kKinds.
    return batch_ratio(
        t, long_run,
        [&](std::size_t i) { return t.bt_kind_payouts[i * static_cast<std::size_t>(kKinds) + k]; },
        [&](std::size_t i) { return t.bt_stakes[i]; });
  }
  for (const Tally& t : r.tallies) {
    if (!long_run)
      units.push_back({static_cast<double>(t.kind_payouts[k]), static_cast<double>(t.stakes)});
    else if (has_long_run(t))
      units.push_back({static_cast<double>(t.lr_kind_payouts[k]),
                       static_cast<double>(t.stakes - t.warm_stakes)});
  }
  return ratio_estimate(units);
}

// ---- odds of a count: Clopper-Pearson ----

// The regularised incomplete beta function I_x(a, b), by its continued fraction.
double incomplete_beta(double a, double b, double x) {
  // The ends are answered directly, because the logarithms below have no finite value there.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // Computed through logarithms because the gamma function itself overflows a double at arguments
  // above about 171, far below the round counts of a study.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  // The fraction converges fast only below this point, so beyond it the mirrored value is used.
  // The mirrored call has 1 - x below its own limit, so the recursion goes one level deep.
  if (x > (a + 1) / (a + b + 2)) return 1 - incomplete_beta(b, a, 1 - x);
  // Stands in for a c or d that comes out near zero, so that neither division below blows up.
  const double tiny = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  d = 1 / (std::fabs(d) < tiny ? tiny : d);
  double f = d;
  for (int m = 1; m < 10000; ++m) {
    // Each m contributes two terms of the fraction, the even one first and then the odd one; their
    // order is part of the formula.
    for (int half = 0; half < 2; ++half) {
      const double num = half == 0 ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                   : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
      d = 1 + num * d;
      d = 1 / (std::fabs(d) < tiny ? tiny : d);
      c = 1 + num / c;
      if (std::fabs(c) < tiny) c = tiny;
      f *= c * d;
    }
    // Stops once the last factor no longer changes f at double precision; the loop's limit bounds
    // the work when that does not happen.
    if (std::fabs(c * d - 1) < 1e-15) break;
  }
  return front * f / a;
}

// The quantile of the beta law with parameters a and b, by bisection.
double beta_quantile(double q, double a, double b) {
  // incomplete_beta rises with x, so the quantile stays between lo and hi at every step. 200
  // halvings are more than a double can resolve near any ordinary value.
  double lo = 0, hi = 1;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (incomplete_beta(a, b, mid) < q ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// "1 in N rounds" for k of n rounds, with the 99% Clopper-Pearson interval of N; a bound is null
// where the count gives none (no upper bound on the odds of a single observed round's kind).
nlohmann::ordered_json odds_json(long long k, long long n) {
  nlohmann::ordered_json o;
  // A kind that was not seen has no "1 in N", so the whole entry is null and not an object.
  if (n <= 0 || k <= 0) return nullptr;
  const double kd = static_cast<double>(k), nd = static_cast<double>(n);
  const double p_lo = beta_quantile(0.005, kd, nd - kd + 1);
  // With k == n the second parameter would be 0, which the beta law does not allow; the upper
  // bound on the chance is then 1.
  const double p_hi = k == n ? 1.0 : beta_quantile(0.995, kd + 1, nd - kd);
  o["one_in"] = tidy(nd / kd);
  // The bounds swap places, since the highest chance gives the lowest N. One hit in 1000 rounds
  // gives 1 in 1000, with an interval from about 135 to about 199,500.
  o["one_in_ci99"] = {tidy(1 / p_hi), p_lo > 0 ? nlohmann::ordered_json(tidy(1 / p_lo)) : nullptr};
  return o;
}

// Volatility classes by the index (90%): where a sheet's reader places the machine.
std::string volatility_class(double index) {
  // A value on a boundary falls in the higher class: exactly 10 is high.
  if (index < 5) return "low (index below 5)";
  if (index < 10) return "medium (index 5 to 10)";
  if (index < 20) return "high (index 10 to 20)";
  return "very high (index 20 or more)";
}

// The spread of the win per round, from the exact sums of a part of the rounds.
void win_spread(nlohmann::ordered_json& s, const std::string& suffix, long long rounds,
                long long stakes, long long payouts, Wide pp) {
  const double n = static_cast<double>(rounds);
  // The keys are written even without rounds, because print_text_summary looks each of them up by
  // name and tests it for null.
  if (rounds == 0) {
    for (const char* k : {"win_mean", "win_sd", "win_mean_per_point", "win_sd_per_point",
                          "volatility_index", "volatility_class"})
      s[k + suffix] = nullptr;
    return;
  }
  // pp enters as the sum of the squared wins. For wins of 0, 0 and 30 it is 900, the mean is 10
  // and the variance (900 - 3 * 100) / 2 = 300. Rounding can push a variance of zero slightly
  // below it, hence the max with 0 before the root.
  const double mean = static_cast<double>(payouts) / n;
  const double var =
      rounds > 1 ? std::max(0.0, (static_cast<double>(pp) - n * mean * mean) / (n - 1)) : 0;
  const double stake = static_cast<double>(stakes) / n;
  s["win_mean" + suffix] = tidy(mean);
  s["win_sd" + suffix] = tidy(std::sqrt(var));
  s["win_mean_per_point" + suffix] = tidy(stake > 0 ? mean / stake : 0);
  s["win_sd_per_point" + suffix] = tidy(stake > 0 ? std::sqrt(var) / stake : 0);
  // The index is the half width of a 90% range of one round's win, per point staked: an sd of
  // 17.32 at a stake of 10 gives 1.645 * 1.732, about 2.85.
  const double index = stake > 0 ? kZ90 * std::sqrt(var) / stake : 0;
  s["volatility_index" + suffix] = tidy(index);
  s["volatility_class" + suffix] = volatility_class(index);
}

void win_table(nlohmann::ordered_json& s, const std::string& suffix,
               const std::map<long long, long long>& counts, long long rounds) {
  // The map is sorted by win, so its last entry is the largest win and the number of rounds that
  // paid it.
  const long long max_win = counts.empty() ? 0 : counts.rbegin()->first;
  const long long max_rounds = counts.empty() ? 0 : counts.rbegin()->second;
  s["max_win" + suffix] =
      counts.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(max_win);
  s["max_win_rounds" + suffix] = max_rounds;
  s["max_win_odds" + suffix] = odds_json(max_rounds, rounds);
  nlohmann::ordered_json classes = nlohmann::ordered_json::array();
  // Each distinct win gets a row with its own odds, and each of those costs up to two bisections
  // of 200 steps, so a study with many distinct wins takes longer here.
  for (const auto& [v, c] : counts)
    classes.push_back({{"points", v}, {"rounds", c}, {"odds", odds_json(c, rounds)}});
  s["win_classes" + suffix] = classes;
}

// The figures of a lab's sheet: both returns, hit frequency, the spread of the win, the largest
// win and its odds, the exact win classes, return and frequency per kind, squares; each over all
// rounds and over the long run.
// The long run over the machines that finished their warm-up: their rounds after it.
struct LongRun {
  // take is what the house kept, below the rounds with the reserve under zero, and finished the
  // number of machines included.
  long long rounds = 0, stakes = 0, payouts = 0, hits = 0, take = 0, below = 0, finished = 0;
  Wide pp = 0;
  std::map<long long, long long> wins;
  std::array<long long, kKinds> kinds{}, kind_payouts{};
  std::array<long long, 24> stops{}, square_stakes{}, square_paid{};
};

LongRun long_run_totals(const ShardResult& r) {
  LongRun l;
  for (const Tally& m : r.tallies) {
    // Machines still warming up are left out of every sum, so numerators and denominators cover
    // the same rounds.
    if (m.warm_end < 0) continue;
    ++l.finished;
    l.rounds += m.rounds - m.warm_end;
    l.stakes += m.stakes - m.warm_stakes;
    l.payouts += m.payouts - m.warm_payouts;
    // Stakes less payouts less the reserve's growth is what went to the fee and the overflow. With
    // stakes of 1000, payouts of 940 and a reserve up by 10, the take is 50.
    l.take += (m.stakes - m.warm_stakes) - (m.payouts - m.warm_payouts) -
              (m.reserve_end - m.reserve_warm_end);
    l.hits += m.lr_hits;
    l.below += m.lr_below_zero;
    l.pp += m.lr_pp;
    for (const auto& [v, c] : m.lr_win_counts) l.wins[v] += c;
    for (std::size_t k = 0; k < l.kinds.size(); ++k) {
      l.kinds[k] += m.lr_kinds[k];
      l.kind_payouts[k] += m.lr_kind_payouts[k];
    }
    for (std::size_t q = 0; q < 24; ++q) {
      l.stops[q] += m.lr_square_hits[q];
      l.square_stakes[q] += m.lr_square_stakes[q];
      l.square_paid[q] += m.lr_square_paid[q];
    }
  }
  return l;
}

// Return and frequency per kind, over all rounds and over the long run.
void kind_tables(const ShardResult& r, const Totals& t, const LongRun& lr,
                 nlohmann::ordered_json& s) {
  const long long lr_stakes = lr.stakes, lr_rounds = lr.rounds;
  const auto& lr_kinds = lr.kinds;
  const auto& lr_kind_payouts = lr.kind_payouts;
  nlohmann::ordered_json kp, kr = nlohmann::ordered_json::object(),
                             kl = nlohmann::ordered_json::object();
  // Runs over storage slots; kind_in_slot gives the kind whose name becomes the key. summary()
  // walks the slots in the same way, so all tables list the kinds in one order.
  for (int k = 0; k < kKinds; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const std::string name = kind_name(kind_in_slot(k));
    kp[name] = t.kind_payouts[i];
    kr[name] = {{"rtp", tidy(ratio(t.kind_payouts[i], t.stakes))},
                {"rtp_ci99", interval_json(kind_estimate(r, i, false))},
                {"frequency", tidy(ratio(t.kinds[i], t.rounds))}};
    // Without long-run stakes or rounds the shares are null, since ratio's 0 would read as a kind
    // that does not pay.
    kl[name] = {
        {"rtp",
         lr_stakes ? nlohmann::ordered_json(tidy(ratio(lr_kind_payouts[i], lr_stakes))) : nullptr},
        {"rtp_ci99", interval_json(kind_estimate(r, i, true))},
        {"frequency",
         lr_rounds ? nlohmann::ordered_json(tidy(ratio(lr_kinds[i], lr_rounds))) : nullptr},
        {"rounds", lr_kinds[i]}};
  }
  s["kind_payouts"] = kp;
  s["kind_returns"] = kr;
  s["kind_returns_long_run"] = kl;
}

// Stops per square and the return of a single bet on each, over all rounds and the long run.
void square_table(const ShardResult& r, const Totals& t, const LongRun& lr,
                  nlohmann::ordered_json& s) {
  const long long lr_rounds = lr.rounds;
  const auto& lr_stops = lr.stops;
  const auto& lr_square_stakes = lr.square_stakes;
  const auto& lr_square_paid = lr.square_paid;
  nlohmann::ordered_json sq = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < 24; ++i) {
    // Totals has no payouts per square, so they are summed from the tallies here.
    long long paid = 0;
    for (const Tally& m : r.tallies) paid += m.square_paid[i];
    // The return of a square counts just the points staked on it; null where nobody staked on it.
    const auto single = [](long long p, long long st) -> nlohmann::ordered_json {
      if (st == 0) return nullptr;
      return tidy(ratio(p, st));
    };
    sq.push_back(
        {{"square", i},
         {"multiplier", multiplier(static_cast<int>(i))},
         {"stops", t.hits[i]},
         {"stop_share", tidy(ratio(t.hits[i], t.rounds))},
         {"stake_share", tidy(ratio(t.square_stakes[i], t.stakes))},
         {"single_bet_rtp", single(paid, t.square_stakes[i])},
         {"stops_long_run", lr_stops[i]},
         {"stop_share_long_run",
          lr_rounds ? nlohmann::ordered_json(tidy(ratio(lr_stops[i], lr_rounds))) : nullptr},
         {"single_bet_rtp_long_run", single(lr_square_paid[i], lr_square_stakes[i])}});
  }
  s["squares"] = sq;
}

// Adds to s the figures beyond the plain totals. The values come from t and lr, the intervals from
// the estimators, which go back to the tallies in r.
void add_lab_figures(const ShardResult& r, const Totals& t, nlohmann::ordered_json& s) {
  const double n = static_cast<double>(t.rounds);
  s["ci_method"] = ci_method(r);
  const Estimate long_run = rtp_estimate(r, true);
  s["rtp_long_run"] = value_json(long_run);
  s["rtp_long_run_ci99"] = interval_json(long_run);
  s["warm_up"] = warm_up_json(r);
  // The reserve's net drop is what the machine gave away from its start; without it, every
  // stake less the fee and the overflow comes back.
  const long long drop = t.reserve_start - t.reserve_end;
  // With stakes of 10000, payouts of 9800 and a reserve down from 500 to 200, the drop is 300 and
  // the figure 0.95 instead of 0.98. A reserve that grew makes the drop negative and raises the
  // figure.
  s["rtp_drawdown_removed"] = tidy(ratio(t.payouts - drop, t.stakes));
  s["fee_per_round"] = tidy(t.rounds ? static_cast<double>(t.fee) / n : 0);
  s["overflow_per_round"] = tidy(t.rounds ? static_cast<double>(t.overflow) / n : 0);
  s["stake_per_round"] = tidy(t.rounds ? static_cast<double>(t.stakes) / n : 0);
  const LongRun lr = long_run_totals(r);
  const long long lr_rounds = lr.rounds, lr_stakes = lr.stakes, lr_payouts = lr.payouts,
                  lr_take = lr.take, lr_below = lr.below, finished = lr.finished;
  const Wide lr_pp = lr.pp;
  const auto& lr_wins = lr.wins;
  const auto machines = static_cast<long long>(r.tallies.size());
  // The fee formula holds where the reserve settles: every machine past its warm-up.
  const bool stationary = finished == machines && lr_stakes > 0;
  const double lr_n = static_cast<double>(lr_rounds);
  s["long_run_rounds"] = lr_rounds;
  s["long_run_machines"] = finished;
  // Null unless every machine is past its warm-up, while the stake per round below needs only some
  // long-run rounds.
  s["fee_and_overflow_per_round_long_run"] =
      stationary ? nlohmann::ordered_json(tidy(static_cast<double>(lr_take) / lr_n)) : nullptr;
  s["stake_per_round_long_run"] =
      lr_rounds ? nlohmann::ordered_json(tidy(static_cast<double>(lr_stakes) / lr_n)) : nullptr;
  if (stationary) {
    // Differs from rtp_long_run by the reserve's change over the long run per point staked, since
    // the take leaves that change out; the two meet as the run gets longer. Stakes of 1000 and a
    // take of 50 give 0.95.
    const double value = 1 - ratio(lr_take, lr_stakes);
    // std::to_string shows six decimals; the next field holds the number at full report precision
    // for programs to read.
    s["rtp_fee_formula"] =
        "long-run return = 1 - (fee per round + overflow per round) / stake per round = " +
        std::to_string(tidy(value));
    s["rtp_fee_formula_value"] = tidy(value);
  } else {
    s["rtp_fee_formula"] = nullptr;
    s["rtp_fee_formula_value"] = nullptr;
  }
  const Estimate hit = hit_estimate(r, false);
  s["hit_frequency"] = value_json(hit);
  s["hit_frequency_ci99"] = interval_json(hit);
  const Estimate lr_hit = hit_estimate(r, true);
  s["hit_frequency_long_run"] = value_json(lr_hit);
  s["hit_frequency_long_run_ci99"] = interval_json(lr_hit);
  // The suffix goes on the end of each key. print_text_summary builds the same names from "" and
  // "_long_run", so a renamed key must be changed there too.
  win_spread(s, "", t.rounds, t.stakes, t.payouts, t.pp);
  win_spread(s, "_long_run", lr_rounds, lr_stakes, lr_payouts, lr_pp);
  s["volatility_confidence"] = 0.90;
  win_table(s, "", t.win_counts, t.rounds);
  win_table(s, "_long_run", lr_wins, lr_rounds);
  kind_tables(r, t, lr, s);
  square_table(r, t, lr, s);
  s["reserve_below_zero_long_run"] =
      lr_rounds ? nlohmann::ordered_json(tidy(ratio(lr_below, lr_rounds))) : nullptr;
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  // None finished and some finished are told apart, because in the first case the long-run returns
  // and frequencies are null and in the second they rest on fewer machines.
  if (finished == 0)
    warnings.push_back("no long run: none (no machine finished its warm-up)");
  else if (finished < machines)
    warnings.push_back(std::to_string(machines - finished) + " of " + std::to_string(machines) +
                       " machines never finished their warm-up; the long run leaves them out");
  if (!stationary) warnings.push_back("the reserve does not settle: no fee formula");
  if (lr_below > 0)
    warnings.push_back("the reserve was below zero in " + std::to_string(lr_below) +
                       " rounds of the long run");
  s["warnings"] = warnings;
}

// The running return at each checkpoint with its interval across the machines (or none), and
// the reserve's spread over the machines.
void add_paths(const ShardResult& r, nlohmann::ordered_json& s) {
  // Both lists come from the same rows and so have equal length and order, which write_report
  // relies on when it joins them by index.
  nlohmann::ordered_json conv = nlohmann::ordered_json::array(),
                         path = nlohmann::ordered_json::array();
  const std::vector<CheckpointRow> rows = checkpoint_rows(r);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CheckpointRow& row = rows[i];
    // Stays empty for a study of one machine. ratio_estimate is then undefined and the interval
    // null, while the return itself still comes from the row's sums.
    std::vector<Unit> units;
    if (!by_batches(r))
      for (const Tally& t : r.tallies)
        if (i < t.cp_round.size())
          units.push_back(
              {static_cast<double>(t.cp_payouts[i]), static_cast<double>(t.cp_stakes[i])});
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

// Builds everything the printers and plots read. The keys keep the order in which they are set, so
// moving a block here changes the layout of summary.json.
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
  // A plain ratio, 0 when nothing was staked, so readers may take it as a number without a test.
  // rtp_long_run can be null and needs one.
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
    // Bin 0 holds the rounds without a win and bin b the wins from 2^(b-1) to 2^b - 1: bin 4 is 8
    // to 15. The last bin has no upper end, which is written as -1.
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
  // conserved wants somewhere to put its explanation, but the summary keeps only the verdict.
  std::string why;
  s["conserved"] = conserved(r, why);
  add_lab_figures(r, t, s);
  // The key is left out when there is no exact result, so readers must ask whether it exists.
  if (!r.exact.is_null()) s["exact"] = r.exact;
  add_paths(r, s);
  s["identity"] = identity_json(r);
  return s;
}

// For each machine, the credit put in must equal the growth of the seats' credits, the reserve,
// the fee and the overflow together: 100 in may show up as 40 + 45 + 10 + 5. All are integers, so
// the test has no tolerance.
bool conserved(const ShardResult& r, std::string& why) {
  for (const Tally& t : r.tallies) {
    const long long lhs = t.credit_in;
    const long long rhs = (t.credits_end - t.credits_start) + (t.reserve_end - t.reserve_start) +
                          (t.fee_end - t.fee_start) + (t.overflow_end - t.overflow_start);
    if (lhs != rhs) {
      // Names the first machine that fails; the ones after it are not checked. why is left as it
      // was when all agree.
      why = "machine " + std::to_string(t.machine) + ": credit in " + std::to_string(lhs) +
            " but the money moved " + std::to_string(rhs);
      return false;
    }
  }
  return true;
}

// Works from the summary alone, so it can be run on any JSON of the same form. The first of each
// pair is the file name that write_report uses.
std::vector<std::pair<std::string, Plot>> report_plots(const nlohmann::ordered_json& s) {
  std::vector<std::pair<std::string, Plot>> out;
  Plot rtp;
  rtp.title = "Running return to player, 99% band across the machines";
  rtp.xlabel = "rounds per machine";
  rtp.ylabel = "payouts as a percent of stakes";
  rtp.percent = true;
  rtp.references = {{1.0, "100%"}};
  // Without a long run the plot goes without this line.
  if (!s["rtp_long_run"].is_null()) {
    const double long_run = s["rtp_long_run"].get<double>();
    char label[64];
    std::snprintf(label, sizeof label, "long-run return %.4f%%", 100 * long_run);
    rtp.references.push_back({long_run, label});
  }
  Series line = series("running return", 0.1, 0.25, 0.75);
  line.band_label = "99% band";
  for (const auto& c : s["convergence"]) {
    // Where there is no interval, bound gives the value itself, so the band shrinks to the line
    // and lo and hi keep as many entries as x.
    const double v = c["rtp"].get<double>();
    line.point(static_cast<double>(c["round"].get<long long>()), v, bound(c["rtp_ci99"], 0, v),
               bound(c["rtp_ci99"], 1, v));
  }
  rtp.series = {line};
  out.emplace_back("rtp", rtp);

  Plot reserve;
  reserve.title = "Reserve per machine: median, 10th to 90th percentile";
  reserve.xlabel = "rounds per machine";
  reserve.ylabel = "points";
  reserve.references = {{0.0, "0"}};
  Series med = series("median", 0.1, 0.5, 0.2);
  med.band_label = "10th to 90th percentile";
  for (const auto& c : s["reserve_path"]) {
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
    const int m = q["multiplier"].get<int>();
    // Names are looked up by the x value, so this relies on the squares being listed from 0
    // without a gap. A multiplier of 0 stands for the bonus squares.
    squares.x_names.push_back(m == 0 ? "bonus" : times(m));
  }
  squares.series = {stops, shares};
  out.emplace_back("squares", squares);

  Plot wins;
  wins.title = "Rounds per exact win (points paid in the round)";
  wins.xlabel = "points won in the round";
  wins.names_only = true;
  wins.ylabel = "rounds (log scale)";
  // x is the position of the win class and not its points, so wins of 0, 5 and 1000 stand side by
  // side at 0, 1 and 2. names_only then shows the points in place of these positions.
  wins.log_y = wins.integer_x = true;
  Series bars = series("rounds", 0.2, 0.6, 0.3, true);
  int i = 0;
  for (const auto& c : s["win_classes"]) {
    bars.point(i++, static_cast<double>(c["rounds"].get<long long>()));
    wins.x_names.push_back(std::to_string(c["points"].get<long long>()));
  }
  wins.series = {bars};
  out.emplace_back("wins", wins);
  return out;
}

// Writes all files of a report into dir, which must exist already, since write_file only opens
// files. A failure throws and leaves the files written before it in place.
void write_report(const ShardResult& r, const std::filesystem::path& dir) {
  nlohmann::ordered_json s = summary(r);
  write_file(dir / "summary.json", s.dump(2) + "\n");
  // Summed once more because the table of squares wants the stake totals per square, which the
  // summary holds only as shares.
  const Totals t = totals(r);

  std::string sq = "square,multiplier,stops,stop_share,stakes,stake_share\n";
  for (std::size_t i = 0; i < 24; ++i) {
    char buf[200];
    // Nine digits are what tidy keeps, so the table shows the same values as summary.json.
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
    // Without an interval both bounds repeat the return, so each row has a number in every column;
    // write_sweep leaves such cells empty instead.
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
  // Each name gives a PNG and an SVG. The PDF sheet gets the same plots, so the pictures agree.
  for (const auto& [name, plot] : plots) save_plot(plot, dir / name);
  write_par_sheet(s, plots, dir / "par.pdf");

  // The font caches that the plots' text filled are let go: nothing else draws text here.
  cairo_debug_reset_static_data();
  // Comes after Cairo's reset, because Cairo's cached fonts hold on to Fontconfig's objects until
  // then.
  FcFini();

  std::ostringstream text;
  print_text_summary(s, text);
  write_file(dir / "summary.txt", text.str());
}

namespace {
constexpr const char* kNone = "none (no machine finished its warm-up)";
// Starts with a space, as it is appended straight to the percentage. The bounds are shares and are
// scaled to percent here.
std::string rtp_interval_text(const nlohmann::ordered_json& ci) {
  if (ci.is_null()) return " (no interval: too few machines or batches)";
  char b[96];
  std::snprintf(b, sizeof b, " (99%%: %.4f%% to %.4f%%)", 100 * ci[0].get<double>(),
                100 * ci[1].get<double>());
  return b;
}
}  // namespace

// The totals: rounds, stakes and payouts, the revenues, the reserve.
void print_totals(const nlohmann::ordered_json& s, std::ostream& out) {
  // Reads the fields without testing for null, which holds for the totals that summary() writes.
  // Only the interval can be null, and rtp_interval_text deals with that.
  char buf[1024];
  // The arguments must follow the format's order and types, hence the cast for %llu. The strings
  // behind the c_str() calls are temporaries that live until snprintf has returned.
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
}

// Prints the summary for a reader at a terminal or in summary.txt. The lambdas turn null into
// words, so a study too short for a long run still prints in full.
void print_text_summary(const nlohmann::ordered_json& s, std::ostream& out) {
  print_totals(s, out);
  char buf[1024];
  const auto pct = [](const nlohmann::ordered_json& v) { return 100 * v.get<double>(); };
  const auto interval = [&](const nlohmann::ordered_json& ci) {
    if (ci.is_null()) return std::string(" (no interval)");
    char b[96];
    std::snprintf(b, sizeof b, " (99%%: %.4f%% to %.4f%%)", pct(ci[0]), pct(ci[1]));
    return std::string(b);
  };
  // A missing value replaces the whole phrase, the interval included, while a value without an
  // interval still prints.
  const auto percent = [&](const nlohmann::ordered_json& v, const nlohmann::ordered_json& ci) {
    if (v.is_null()) return std::string(kNone);
    char b[64];
    std::snprintf(b, sizeof b, "%.4f%%", pct(v));
    return b + interval(ci);
  };
  const auto number = [](const nlohmann::ordered_json& v) {
    if (v.is_null()) return std::string(kNone);
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v.get<double>());
    return std::string(b);
  };
  const auto& w = s["warm_up"];
  const auto rounds = [](const nlohmann::ordered_json& v) {
    return v.is_null() ? std::string("none") : std::to_string(v.get<long long>());
  };
  out << "long-run return " << percent(s["rtp_long_run"], s["rtp_long_run_ci99"])
      << " after a warm-up of " << rounds(w["rounds_min"]) << " to " << rounds(w["rounds_max"])
      << " rounds per machine (" << w["rule"].get<std::string>() << ")\n";
  std::snprintf(buf, sizeof buf,
                "return with the reserve's drawdown removed %.4f%%; stake per round %.6g, fee per "
                "round %.6g\n",
                pct(s["rtp_drawdown_removed"]), s["stake_per_round"].get<double>(),
                s["fee_per_round"].get<double>());
  out << buf << "fee formula: "
      << (s["rtp_fee_formula"].is_null() ? std::string("none (the reserve does not settle)")
                                         : s["rtp_fee_formula"].get<std::string>())
      << '\n';
  // Reads the keys that win_table wrote for this suffix. The odds can be null by themselves, so
  // they are tested apart from the win.
  const auto largest = [&](const std::string& suffix) {
    const auto& odds = s["max_win_odds" + suffix];
    if (s["max_win" + suffix].is_null()) return std::string(kNone);
    std::string text = std::to_string(s["max_win" + suffix].get<long long>()) + " points in " +
                       std::to_string(s["max_win_rounds" + suffix].get<long long>()) + " rounds";
    if (!odds.is_null())
      text += " (1 in " + number(odds["one_in"]) + ", 99%: " + number(odds["one_in_ci99"][0]) +
              " to " + number(odds["one_in_ci99"][1]) + ")";
    return text;
  };
  // Goes over the two key endings set in add_lab_figures, so both lines show the same figures and
  // can be compared.
  for (const std::string suffix : {"", "_long_run"}) {
    out << (suffix.empty() ? "all rounds" : "long run") << ": hit frequency "
        << percent(s["hit_frequency" + suffix], s["hit_frequency" + suffix + "_ci99"])
        << ", win per round " << number(s["win_mean" + suffix]) << " (sd "
        << number(s["win_sd" + suffix]) << "), volatility index "
        << number(s["volatility_index" + suffix]) << " (90%)"
        << (s["volatility_class" + suffix].is_null()
                ? std::string()
                : ", " + s["volatility_class" + suffix].get<std::string>())
        << ", largest win " << largest(suffix) << '\n';
  }
  // The exact result is optional. When it is there but has no long-run return, its why field gives
  // the reason.
  if (s.contains("exact") && s["exact"].is_object()) {
    const auto& e = s["exact"];
    if (e["rtp_long_run"].is_null())
      out << "exact long run: none (" << e["why"].get<std::string>() << ")\n";
    else
      out << "exact long run: return " << e["rtp_long_run"]["text"].get<std::string>() << " = "
          << number(e["rtp_long_run"]["value"]) << ", hit frequency "
          << number(e["hit_frequency_long_run"]["value"]) << ", win sd "
          << number(e["win_sd_long_run"]) << '\n';
  }
  out << "intervals: " << s["ci_method"].get<std::string>() << '\n';
  for (const auto& warning : s["warnings"])
    out << "warning: " << warning.get<std::string>() << '\n';
  out << "outcomes:";
  for (const auto& [k, v] : s["kinds"].items()) out << ' ' << k << ' ' << v.get<long long>();
  out << "\nmoney conserved: " << (s["conserved"].get<bool>() ? "yes" : "NO") << '\n';
  out << "build: " << s["identity"]["build"].get<std::string>() << '\n';
}

// Takes one finished summary per swept value and writes a table, an identity file and a plot with
// both returns. The rows are drawn in the order given, so they should come sorted by value for the
// lines to run left to right.
void write_sweep(const std::string& name, const std::vector<SweepRow>& rows,
                 const nlohmann::json& identity, const std::filesystem::path& dir) {
  std::string csv = name +
                    ",rounds,stakes,payouts,rtp,rtp_low,rtp_high,rtp_long_run,rtp_long_run_low,"
                    "rtp_long_run_high,fee_revenue,overflow_revenue,reserve_end,"
                    "reserve_below_zero_share\n";
  // The axis names the field by its meaning, then its stored name.
  std::string meaning = name;
  for (const FieldInfo& f : field_table())
    if (f.name == name) meaning = f.meaning + " (" + name + ")";
  Plot p;
  p.title = "Return to player against " + name + ", 99% bands";
  p.xlabel = meaning;
  p.ylabel = "percent of stakes";
  p.percent = true;
  p.references = {{1.0, "100%"}};
  Series rtp = series("overall return", 0.1, 0.2, 0.7);
  Series lr = series("long-run return", 0.1, 0.55, 0.2);
  rtp.band_label = lr.band_label = "99% band";
  // Null becomes an empty cell, which a reader of the table can tell from a return of 0.
  const auto field = [](const nlohmann::ordered_json& v) {
    if (v.is_null()) return std::string();
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", v.get<double>());
    return std::string(b);
  };
  const auto ci = [&](const nlohmann::ordered_json& c, std::size_t i) {
    return c.is_null() ? std::string() : field(c[i]);
  };
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const SweepRow& r : rows) {
    const auto& s = r.summary;
    char buf[400];
    // 17 digits are enough to read the swept value back as exactly the same double.
    std::snprintf(buf, sizeof buf, "%.17g,%lld,%lld,%lld,", r.value, s["rounds"].get<long long>(),
                  s["stakes"].get<long long>(), s["payouts"].get<long long>());
    // The cells are appended in the order of the header above, so a new column must be added in
    // both places.
    csv += buf + field(s["rtp"]) + ',' + ci(s["rtp_ci99"], 0) + ',' + ci(s["rtp_ci99"], 1) + ',';
    csv += field(s["rtp_long_run"]) + ',' + ci(s["rtp_long_run_ci99"], 0) + ',' +
           ci(s["rtp_long_run_ci99"], 1) + ',';
    std::snprintf(buf, sizeof buf, "%lld,%lld,%lld,%.9g\n", s["fee_revenue"].get<long long>(),
                  s["overflow_revenue"].get<long long>(), s["reserve_end"].get<long long>(),
                  s["reserve"]["share_below_zero"].get<double>());
    csv += buf;
    // The overall return is a number in every summary, so this series has a point for each row;
    // the long-run series may have fewer.
    const double v = s["rtp"].get<double>();
    rtp.point(r.value, v, bound(s["rtp_ci99"], 0, v), bound(s["rtp_ci99"], 1, v));
    // No long run at this value: no point (the table leaves its cells empty).
    if (!s["rtp_long_run"].is_null()) {
      const double l = s["rtp_long_run"].get<double>();
      lr.point(r.value, l, bound(s["rtp_long_run_ci99"], 0, l),
               bound(s["rtp_long_run_ci99"], 1, l));
    }
    values.push_back(r.value);
  }
  write_file(dir / "sweep.csv", csv);
  nlohmann::ordered_json id;
  for (const auto& [k, v] : identity.items()) id[k] = v;
  // Adds the swept field and its values to the shared identity, so that the folder says which runs
  // it was made from.
  id["sweep"] = {{"name", name}, {"values", values}};
  write_file(dir / "identity.json", id.dump(2) + "\n");
  // The series are copied into the plot, so this must wait until all their points are in.
  p.series = {rtp, lr};
  save_plot(p, dir / "sweep");
  // Lets the font caches go as in write_report, Cairo's before Fontconfig's, once the last plot is
  // saved.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace fr::sim
