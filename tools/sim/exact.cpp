#include "sim/exact.h"

#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/engine.h"
#include "state/object_kind.h"
#include "state/squares.h"

namespace fr::sim {
namespace {

// The limits of "reasonable time": past them the figures are not enumerated, and why says so.
constexpr std::size_t kMaxStates = 6000;
constexpr long long kMaxPaths = 5000000;
constexpr long long kMaxWarmRounds = 1000000;
constexpr std::size_t kMaxExactStates = 120;  // Gaussian elimination in fractions
constexpr double kCredits = 1e9;              // the seats' credits between rounds: never short

struct Limit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The machine between two rounds, right before the collect: what a round starts from.
struct Snapshot {
  Store s;
  ControllerLocals l;
};

// What only adds up, or only the bettors and the books read, is set alike in every state: the
// seats' credits and won points (the collect moves the won points into the credits, which the
// bettors keep from running short), the revenues, the round count and the bet pacing counter
// (only held bet buttons read it; the study places its stakes directly).
void normalise(Store& s) {
  for (Seat& seat : s.seats) {
    seat.credits = kCredits;
    seat.won_points = 0;
  }
  s.fee_revenue = 0;
  s.overflow_revenue = 0;
  s.closed_revenue = 0;
  s.settled_rounds = 0;
  s.bet_pacing = 0;
  s.bet_pacing_mod3 = 0;
}

// The figures that fly in a show and whose touches pay, and the outcome figures, as a round leaves
// them: a round starts from the same board only if these agree. The pictures of the stop and the
// lamps only show the store's values, which the state holds; the decorations touch nothing.
void board_print(Machine& m, std::string& out) {
  m.engine.for_each([&](Object& o) {
    const ObjectKind k = kind_of(o);
    if (k != ObjectKind::sun && k != ObjectKind::sweeper && k != ObjectKind::grape_button_2 &&
        k != ObjectKind::lion_figure && k != ObjectKind::frog_figure &&
        k != ObjectKind::robot_figure)
      return;
    const double v[] = {static_cast<double>(k), o.removed ? 1.0 : 0.0, o.x, o.y, o.speed, o.hspeed,
                        o.on_path ? 1.0 : 0.0};
    out.append(reinterpret_cast<const char*>(v), sizeof v);
  });
}

// A state's key: the machine as the collect leaves it, with every draw of the collect at its
// lowest value. What the collect clears and draws again (the round's own draws) is thereby the
// same in every key, and states that differ only in it are one state.
//
// Nor do the values the next start sets afresh (the stop square, the round timer, the result
// display's end, the margin the decision holds through a run) or the panel's sum tell states apart,
// nor where the last run stopped: the next run starts from there, which changes only how many
// frames it takes, not its stop, its result or the show's frames, which count from the start.
// (The figures of the chain are checked against long simulations, which play every such value.)
std::string key_of(Machine& m) {
  Store s = m.s;
  ControllerLocals l = m.locals;
  for (double* v :
       {&s.panel_credits_plus_reserve, &s.run_start_position, &s.light_position, &s.light_x,
        &s.light_y, &s.stop_square, &s.slowdown_square, &s.result_display_done, &s.round_timer,
        &s.round_timer_mod100, &l.fixed_reserve_margin})
    *v = 0;
  std::string k(reinterpret_cast<const char*>(&s), sizeof(Store));
  k.append(reinterpret_cast<const char*>(&l), sizeof(ControllerLocals));
  board_print(m, k);
  return k;
}

// Every value of every draw in turn: a round replays the draws chosen so far and takes the lowest
// value of each new one; next() moves on to the next combination, the last draw first.
class Odometer final : public OutcomeDrawSource {
 public:
  struct Draw {
    int lo, hi, value;
  };
  int draw(int lo, int hi) override {
    if (at_ < path_.size()) {
      const Draw& d = path_[at_++];
      if (d.lo != lo || d.hi != hi) throw Limit("a round drew differently when played again");
      return d.value;
    }
    path_.push_back({lo, hi, lo});
    ++at_;
    return lo;
  }
  void rewind() { at_ = 0; }
  bool next() {
    path_.resize(at_);
    while (!path_.empty()) {
      Draw& d = path_.back();
      if (d.value < d.hi) {
        ++d.value;
        return true;
      }
      path_.pop_back();
    }
    return false;
  }
  // The probability of the combination just played: one over the product of the ranges.
  mpz_class ways() const {
    mpz_class w = 1;
    for (std::size_t i = 0; i < at_; ++i) w *= path_[i].hi - path_[i].lo + 1;
    return w;
  }

 private:
  std::vector<Draw> path_;
  std::size_t at_ = 0;
};

// Every draw at its lowest value.
struct Lowest final : OutcomeDrawSource {
  int draw(int lo, int) override { return lo; }
};

// One way out of a state: where to, with what chance, and what the round paid.
struct Edge {
  std::size_t to;
  mpq_class p;
  long long paid;
  int kind, stop;
};

struct Chain {
  std::vector<Snapshot> states;
  std::vector<std::vector<Edge>> edges;
  std::vector<long long> reserve;  // after the round, before the collect
  long long stake = 0, paths = 0;
};

bool fixed_bets(const Policy& p, std::string& why) {
  bool any = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const SeatPolicy& s = p.seats[i];
    if (s.kind == SeatPolicy::Kind::none) continue;
    if (s.kind == SeatPolicy::Kind::random) {
      why = "seat " + std::to_string(i + 1) +
            " draws its squares and stakes from its own stream: the chain would run over every "
            "bet of up to 22 squares as well, far too many to enumerate; only fixed bets are";
      return false;
    }
    if (s.top_up <= 0) {
      why = "seat " + std::to_string(i + 1) +
            " stops betting when its credits run out (top_up 0): there is no long run";
      return false;
    }
    any = true;
  }
  if (!any) why = "no seat bets";
  return any;
}

// The machine's stakes for the fixed bettors, as the study places them.
Stakes stakes_of(const Policy& p) {
  Bettors b(p, 1);
  Store scratch;
  for (Seat& seat : scratch.seats) seat.credits = kCredits;
  Stakes st{};
  long long credit_in = 0;
  b.next(scratch, st, credit_in);
  return st;
}

long long total(const Stakes& st) {
  long long t = 0;
  for (const auto& seat : st)
    for (int v : seat) t += v;
  return t;
}

class Builder {
 public:
  Builder(const StudyConfig& c, const Settings& settings, const std::vector<Assignment>& sets,
          int jobs)
      : c_(c),
        settings_(settings),
        sets_(sets),
        jobs_(std::max(1, jobs)),
        stakes_(stakes_of(c.policy)) {}

  // The state the long run starts from: rounds played with the study's stream until its settled
  // warm-up is over, then one more up to its collect.
  Snapshot start(SimMachine& sm) {
    const long long staked = total(stakes_);
    long long floor = -1;
    double last_check = sm.store().reserve;
    for (long long n = 1;; ++n) {
      if (n > kMaxWarmRounds)
        throw Limit(
            "the reserve does not settle: it has not fallen to its floor (the round's "
            "stakes) in " +
            std::to_string(kMaxWarmRounds) + " rounds (it stands at " +
            std::to_string(std::llround(sm.store().reserve)) + ")");
      // A reserve that has not come down over the last 100,000 rounds does not settle.
      if (n % 100000 == 0) {
        if (floor < 0 && n > 100000 && sm.store().reserve >= last_check)
          throw Limit(
              "the reserve does not settle: it has not come down towards its floor (the "
              "round's stakes) over 100000 rounds (it stands at " +
              std::to_string(std::llround(sm.store().reserve)) + ")");
        last_check = sm.store().reserve;
      }
      for (Seat& seat : sm.machine().s.seats) seat.credits = kCredits;
      RoundResult r = sm.play_to_collect(stakes_);
      if (floor < 0 && sm.store().reserve <= static_cast<double>(staked)) floor = n;
      if (floor >= 0 && n >= warm_up_end(floor)) {
        normalise(sm.machine().s);
        return {sm.machine().s, sm.machine().locals};
      }
      sm.collect(r);
    }
  }

  Chain build() {
    Chain ch;
    ch.stake = total(stakes_);
    begin(ch);
    // Breadth first, every state found and not yet expanded at a time, spread over threads.
    std::size_t done = 0;
    std::atomic<long long> paths{0};
    // One machine per thread, kept from step to step (a state is restored onto it).
    std::vector<std::unique_ptr<SimMachine>> machines;
    for (int j = 0; j < jobs_; ++j)
      machines.push_back(
          std::make_unique<SimMachine>(settings_, machine_seed(c_.seed, 0), sets_, true));
    while (done < ch.states.size()) {
      const std::size_t end = ch.states.size();
      std::vector<std::vector<Found>> found = expand_all(ch, done, end, machines, paths);
      for (std::size_t i = done; i < end; ++i) absorb(ch, i, found[i - done]);
      done = end;
    }
    ch.paths = paths;
    return ch;
  }

 private:
  // The first state, and the board as the collect leaves it: every round must start from a board
  // like it.
  void begin(Chain& ch) {
    SimMachine sm(settings_, machine_seed(c_.seed, 0), sets_, true);
    const Snapshot s0 = start(sm);
    Lowest lowest;
    sm.machine().outcome_source = &lowest;
    RoundResult after;
    sm.collect(after);
    sm.machine().outcome_source = nullptr;
    normalise(sm.machine().s);
    board_ = board_of(sm);
    index_.emplace(key_of(sm.machine()), 0);
    ch.states.push_back(s0);
    ch.reserve.push_back(std::llround(s0.s.reserve));
    ch.edges.emplace_back();
  }

  struct Result {
    mpq_class p;
    long long paid;
    int kind, stop;
  };
  // A state a way out leads to: one the chain knows already (only its number is kept), or a new
  // one with its key and the machine as it stands (the index is only read while threads expand).
  static constexpr std::size_t kNew = static_cast<std::size_t>(-1);
  struct Found {
    std::size_t known = kNew;
    std::string key;
    Snapshot state;
    std::vector<Result> results;
  };

  // The ways out of states [from, end), on the threads' machines.
  std::vector<std::vector<Found>> expand_all(const Chain& ch, std::size_t from, std::size_t end,
                                             std::vector<std::unique_ptr<SimMachine>>& machines,
                                             std::atomic<long long>& paths) {
    std::vector<std::vector<Found>> found(end - from);
    std::atomic<std::size_t> next{from};
    std::exception_ptr failure;
    std::mutex fail_mutex;
    auto worker = [&](std::size_t w) {
      SimMachine& sm = *machines[w];
      for (std::size_t i = next++; i < end; i = next++) {
        try {
          found[i - from] = expand(sm, ch.states[i], paths);
        } catch (...) {
          const std::lock_guard lock(fail_mutex);
          if (!failure) failure = std::current_exception();
          next = end;
        }
      }
    };
    {
      std::vector<std::jthread> threads;
      const int n = std::min<int>(jobs_, static_cast<int>(end - from));
      for (int j = 1; j < n; ++j) threads.emplace_back(worker, static_cast<std::size_t>(j));
      worker(0);
    }
    if (failure) std::rethrow_exception(failure);
    return found;
  }

  // State i's ways out into the chain: new states numbered in the order found, whatever the
  // threads did, so that the chain is always the same; ways to one state with one result are one
  // edge.
  void absorb(Chain& ch, std::size_t i, std::vector<Found>& found) {
    for (Found& f : found) {
      if (f.known != kNew) {
        for (Result& x : f.results)
          ch.edges[i].push_back({f.known, std::move(x.p), x.paid, x.kind, x.stop});
        continue;
      }
      auto [it, fresh] = index_.emplace(std::move(f.key), ch.states.size());
      if (fresh) {
        if (ch.states.size() >= kMaxStates)
          throw Limit("the chain has more than " + std::to_string(kMaxStates) +
                      " states (the reserve and the draws that carry over): too many to "
                      "enumerate in reasonable time");
        ch.states.push_back(std::move(f.state));
        ch.reserve.push_back(std::llround(ch.states.back().s.reserve));
        ch.edges.emplace_back();
      }
      for (Result& x : f.results)
        ch.edges[i].push_back({it->second, std::move(x.p), x.paid, x.kind, x.stop});
    }
    auto& e = ch.edges[i];
    std::sort(e.begin(), e.end(), [](const Edge& a, const Edge& b) {
      return std::tie(a.to, a.paid, a.kind, a.stop) < std::tie(b.to, b.paid, b.kind, b.stop);
    });
    std::vector<Edge> merged;
    for (Edge& x : e) {
      if (!merged.empty() && merged.back().to == x.to && merged.back().paid == x.paid &&
          merged.back().kind == x.kind && merged.back().stop == x.stop)
        merged.back().p += x.p;
      else
        merged.push_back(std::move(x));
    }
    e = std::move(merged);
  }

  std::vector<double> board_of(SimMachine& sm) {
    std::string b;
    board_print(sm.machine(), b);
    std::vector<double> v(b.size() / sizeof(double));
    std::memcpy(v.data(), b.data(), b.size());
    return v;
  }

  void restore(SimMachine& sm, const Snapshot& s) {
    Machine& m = sm.machine();
    m.s = s.s;
    m.locals = s.l;
    m.exposure_seen.clear();
  }

  // Every way out of one state: the collect, then the next round up to its collect, once for each
  // combination of the values its draws take; ways to one state with one result are one edge.
  std::vector<Found> expand(SimMachine& sm, const Snapshot& from, std::atomic<long long>& paths) {
    std::vector<Found> out;
    std::unordered_map<std::string, std::size_t> local;
    Odometer odo;
    Lowest lowest;
    Machine& m = sm.machine();
    struct Reset {
      Machine& m;
      ~Reset() { m.outcome_source = nullptr; }
    } reset{m};
    do {
      if (++paths > kMaxPaths)
        throw Limit("more than " + std::to_string(kMaxPaths) +
                    " combinations of draws: too many to enumerate in reasonable time");
      restore(sm, from);
      m.outcome_source = &odo;
      odo.rewind();
      RoundResult before;
      sm.collect(before);
      if (board_of(sm) != board_)
        throw Limit("the board's figures do not come back to rest alike between rounds");
      for (Seat& seat : m.s.seats) seat.credits = kCredits;
      const RoundResult r = sm.play_to_collect(stakes_);
      long long paid = 0;
      for (double w : r.payouts) paid += std::llround(w);
      normalise(m.s);
      const Snapshot at{m.s, m.locals};
      const mpz_class ways = odo.ways();
      // The key: the collect, its draws at their lowest.
      m.outcome_source = &lowest;
      RoundResult after;
      sm.collect(after);
      normalise(m.s);
      std::string key = key_of(m);
      const int kind = static_cast<int>(kind_slot(r.kind));
      const int stop = r.stop_square >= 0 && r.stop_square < 24 ? r.stop_square : -1;
      auto [it, fresh] = local.emplace(std::move(key), out.size());
      if (fresh) {
        Found f;
        if (const auto k = index_.find(it->first); k != index_.end()) {
          f.known = k->second;
        } else {
          f.key = it->first;
          f.state = at;
        }
        out.push_back(std::move(f));
      }
      Found& f = out[it->second];
      mpq_class p(1, ways);
      p.canonicalize();
      bool merged = false;
      for (Result& x : f.results)
        if (x.paid == paid && x.kind == kind && x.stop == stop) {
          x.p += p;
          merged = true;
          break;
        }
      if (!merged) f.results.push_back({p, paid, kind, stop});
      m.outcome_source = &odo;
    } while (odo.next());
    return out;
  }

  const StudyConfig& c_;
  const Settings& settings_;
  const std::vector<Assignment>& sets_;
  int jobs_;
  Stakes stakes_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<double> board_;
};

// ---- the stationary law ----

// Exactly, by Gaussian elimination in fractions: pi P = pi, the sum of pi 1.
std::vector<mpq_class> solve_exact(const std::vector<std::map<std::size_t, mpq_class>>& p) {
  const std::size_t n = p.size();
  // The transposed system (P^T - I) pi = 0, its last row replaced by the sum.
  std::vector<std::vector<mpq_class>> a(n, std::vector<mpq_class>(n + 1, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& [j, v] : p[i]) a[j][i] += v;
  for (std::size_t i = 0; i < n; ++i) a[i][i] -= 1;
  for (std::size_t j = 0; j <= n; ++j) a[n - 1][j] = 1;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t piv = col;
    while (piv < n && a[piv][col] == 0) ++piv;
    if (piv == n) throw Limit("the chain has more than one closed class");
    std::swap(a[piv], a[col]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col || a[r][col] == 0) continue;
      const mpq_class f = a[r][col] / a[col][col];
      for (std::size_t k = col; k <= n; ++k) a[r][k] -= f * a[col][k];
    }
  }
  std::vector<mpq_class> pi(n);
  for (std::size_t i = 0; i < n; ++i) pi[i] = a[i][n] / a[i][i];
  return pi;
}

// In double precision, by iterating the lazy chain (I + P) / 2, which has the same law.
std::vector<double> solve_double(const Chain& ch) {
  const std::size_t n = ch.states.size();
  std::vector<std::vector<std::pair<std::size_t, double>>> p(n);
  for (std::size_t i = 0; i < n; ++i)
    for (const Edge& e : ch.edges[i]) p[i].emplace_back(e.to, e.p.get_d());
  std::vector<double> pi(n, 1.0 / static_cast<double>(n)), nx(n);
  for (int it = 0; it < 2000000; ++it) {
    std::fill(nx.begin(), nx.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      nx[i] += pi[i] / 2;
      for (const auto& [j, v] : p[i]) nx[j] += pi[i] * v / 2;
    }
    double diff = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      diff += std::fabs(nx[i] - pi[i]);
      sum += nx[i];
    }
    for (std::size_t i = 0; i < n; ++i) pi[i] = nx[i] / sum;
    if (diff < 1e-15 && it > 100) break;
  }
  return pi;
}

// The chain lumped by the reserve, if every state of one reserve leads to each reserve with each
// payout with the same chance (then the reserve alone is a Markov chain with those figures).
bool lump_by_reserve(const Chain& ch, std::vector<long long>& values,
                     std::vector<std::map<std::size_t, mpq_class>>& p,
                     std::vector<std::map<long long, mpq_class>>& paid) {
  std::map<long long, std::size_t> block;
  for (long long r : ch.reserve) block.emplace(r, 0);
  std::size_t b = 0;
  for (auto& [r, i] : block) {
    i = b++;
    values.push_back(r);
  }
  using Law = std::map<std::pair<std::size_t, long long>, mpq_class>;
  std::vector<Law> joint(b);
  std::vector<bool> seen(b, false);
  for (std::size_t i = 0; i < ch.states.size(); ++i) {
    Law law;
    for (const Edge& e : ch.edges[i]) law[{block[ch.reserve[e.to]], e.paid}] += e.p;
    const std::size_t me = block[ch.reserve[i]];
    if (!seen[me]) {
      joint[me] = std::move(law);
      seen[me] = true;
    } else if (joint[me] != law) {
      return false;
    }
  }
  p.assign(b, {});
  paid.assign(b, {});
  for (std::size_t i = 0; i < b; ++i)
    for (const auto& [k, v] : joint[i]) {
      p[i][k.first] += v;
      paid[i][k.second] += v;
    }
  return true;
}

std::string fraction_text(const mpq_class& q) { return q.get_str(); }

nlohmann::ordered_json number(const mpq_class& q) {
  return {{"text", fraction_text(q)}, {"value", q.get_d()}};
}

// The money's figures from the stationary law in fractions: pi over the states (or the reserve's
// blocks), each with its law of the next round's payout and its reserve.
void exact_figures(nlohmann::ordered_json& out, const std::vector<mpq_class>& pi_exact,
                   const std::vector<std::map<long long, mpq_class>>& paid_law,
                   const std::vector<long long>& state_reserve, const Chain& ch) {
  const double stake = static_cast<double>(ch.stake);
  mpq_class mean = 0, sq = 0, hit = 0;
  std::map<long long, mpq_class> wins, reserve;
  for (std::size_t i = 0; i < pi_exact.size(); ++i) {
    reserve[state_reserve[i]] += pi_exact[i];
    for (const auto& [w, q] : paid_law[i]) {
      const mpq_class m = pi_exact[i] * q;
      const mpz_class wz(std::to_string(w));
      mean += m * wz;
      sq += m * wz * wz;
      if (w > 0) hit += m;
      wins[w] += m;
    }
  }
  const mpq_class rtp = mean / mpz_class(std::to_string(ch.stake));
  const mpq_class var = sq - mean * mean;
  out["rtp_long_run"] = number(rtp);
  out["hit_frequency_long_run"] = number(hit);
  out["win_mean_long_run"] = mean.get_d();
  out["win_variance_long_run"] = number(var);
  out["win_sd_long_run"] = std::sqrt(var.get_d());
  out["volatility_index_long_run"] = 1.6448536269514 * std::sqrt(var.get_d()) / stake;
  nlohmann::ordered_json w = nlohmann::ordered_json::array();
  for (const auto& [points, q] : wins)
    w.push_back({{"points", points}, {"probability", number(q)}});
  out["win_distribution_long_run"] = w;
  nlohmann::ordered_json r = nlohmann::ordered_json::array();
  for (const auto& [value, q] : reserve)
    r.push_back({{"reserve", value}, {"probability", number(q)}});
  out["reserve_distribution"] = r;
}

// The same in double precision, from the whole chain.
void double_figures(nlohmann::ordered_json& out, const std::vector<double>& pi, const Chain& ch) {
  const double stake = static_cast<double>(ch.stake);
  const std::size_t n = ch.states.size();
  out["exact_fractions"] = "no: the chain does not lump by the reserve and has " +
                           std::to_string(n) + " states, more than " +
                           std::to_string(kMaxExactStates) +
                           " for fractions; the figures are in double precision";
  double mean = 0, sq = 0, hit = 0;
  std::map<long long, double> wins, reserve;
  for (std::size_t i = 0; i < n; ++i) {
    reserve[ch.reserve[i]] += pi[i];
    for (const Edge& e : ch.edges[i]) {
      const double m = pi[i] * e.p.get_d();
      const auto w = static_cast<double>(e.paid);
      mean += m * w;
      sq += m * w * w;
      if (e.paid > 0) hit += m;
      wins[e.paid] += m;
    }
  }
  const double var = sq - mean * mean;
  const auto value = [](double v) {
    return nlohmann::ordered_json{{"text", nullptr}, {"value", v}};
  };
  out["rtp_long_run"] = value(mean / stake);
  out["hit_frequency_long_run"] = value(hit);
  out["win_mean_long_run"] = mean;
  out["win_variance_long_run"] = value(var);
  out["win_sd_long_run"] = std::sqrt(std::max(0.0, var));
  out["volatility_index_long_run"] = 1.6448536269514 * std::sqrt(std::max(0.0, var)) / stake;
  nlohmann::ordered_json w = nlohmann::ordered_json::array();
  for (const auto& [points, q] : wins) w.push_back({{"points", points}, {"probability", value(q)}});
  out["win_distribution_long_run"] = w;
  nlohmann::ordered_json r = nlohmann::ordered_json::array();
  for (const auto& [v, q] : reserve) r.push_back({{"reserve", v}, {"probability", value(q)}});
  out["reserve_distribution"] = r;
}

// The kinds and the stop squares, from the whole chain (double precision).
void kind_figures(nlohmann::ordered_json& out, const std::vector<double>& pi, const Chain& ch) {
  const double stake = static_cast<double>(ch.stake);
  const std::size_t n = ch.states.size();
  std::vector<double> kinds(static_cast<std::size_t>(kKinds), 0.0),
      kind_paid(static_cast<std::size_t>(kKinds), 0.0), stops(24, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (const Edge& e : ch.edges[i]) {
      const double m = pi[i] * e.p.get_d();
      kinds[static_cast<std::size_t>(e.kind)] += m;
      kind_paid[static_cast<std::size_t>(e.kind)] += m * static_cast<double>(e.paid);
      if (e.stop >= 0) stops[static_cast<std::size_t>(e.stop)] += m;
    }
  nlohmann::ordered_json k = nlohmann::ordered_json::object();
  for (int i = 0; i < kKinds; ++i)
    k[kind_name(kind_in_slot(i))] = {{"frequency", kinds[static_cast<std::size_t>(i)]},
                                     {"rtp", kind_paid[static_cast<std::size_t>(i)] / stake}};
  out["kinds_long_run"] = k;
  out["stops_long_run"] = stops;
}

}  // namespace

nlohmann::ordered_json exact_long_run(const StudyConfig& c, int jobs) {
  nlohmann::ordered_json out;
  out["policy"] = c.policy.name;
  out["bettors"] = c.policy.canonical();
  nlohmann::ordered_json sets = nlohmann::ordered_json::array();
  for (const auto& [name, value] : c.sets) sets.push_back({name, value});
  out["set"] = sets;
  out["settings_file"] = c.settings_file;
  out["build"] = build_identity();
  out["method"] =
      "a Markov chain over the machine between two rounds (right before the collect: the "
      "reserve, every latched draw and flag, the board's figures); each state's ways out are "
      "found by playing the collect and the next round through the whole machine once for every "
      "value of every draw they make; the chain starts where the study's settled warm-up ends "
      "and holds every state reachable from there";
  const auto none = [&](const std::string& why) {
    for (const char* k :
         {"states", "paths", "exact_fractions", "rtp_long_run", "hit_frequency_long_run",
          "win_mean_long_run", "win_sd_long_run", "volatility_index_long_run",
          "win_distribution_long_run", "reserve_distribution", "kinds_long_run", "stops_long_run"})
      out[k] = nullptr;
    out["why"] = why;
    return out;
  };
  std::string why;
  if (!fixed_bets(c.policy, why)) return none(why);
  const Settings settings = load_study_settings(c.settings_file);
  const std::vector<Assignment> sets_r = resolve_sets(c.sets);
  Chain ch;
  try {
    Builder b(c, settings, sets_r, jobs);
    ch = b.build();
  } catch (const Limit& e) {
    return none(e.what());
  }
  const std::size_t n = ch.states.size();
  out["states"] = n;
  out["paths"] = ch.paths;
  // The money's figures in fractions: by the reserve's chain when the chain lumps by it, or by
  // the whole chain when it is small; in double precision otherwise.
  std::vector<long long> values;
  std::vector<std::map<std::size_t, mpq_class>> lp;
  std::vector<std::map<long long, mpq_class>> lpaid;
  const bool lumps = lump_by_reserve(ch, values, lp, lpaid);
  std::vector<mpq_class> pi_exact;
  std::vector<std::map<long long, mpq_class>> paid_law;
  std::vector<long long> state_reserve;
  if (lumps && values.size() <= kMaxExactStates) {
    pi_exact = solve_exact(lp);
    paid_law = lpaid;
    state_reserve = values;
    out["exact_fractions"] = "yes: the chain lumps by the reserve (" +
                             std::to_string(values.size()) + " reserve values)";
  } else if (n <= kMaxExactStates) {
    std::vector<std::map<std::size_t, mpq_class>> p(n);
    paid_law.assign(n, {});
    for (std::size_t i = 0; i < n; ++i)
      for (const Edge& e : ch.edges[i]) {
        p[i][e.to] += e.p;
        paid_law[i][e.paid] += e.p;
      }
    pi_exact = solve_exact(p);
    state_reserve = ch.reserve;
    out["exact_fractions"] = "yes: the whole chain";
  }
  const std::vector<double> pi = solve_double(ch);
  if (!pi_exact.empty()) {
    exact_figures(out, pi_exact, paid_law, state_reserve, ch);
  } else {
    out["exact_fractions"] = "no: the chain does not lump by the reserve and has " +
                             std::to_string(n) + " states, more than " +
                             std::to_string(kMaxExactStates) +
                             " for fractions; the figures are in double precision";
    double_figures(out, pi, ch);
  }
  kind_figures(out, pi, ch);
  out["why"] = nullptr;
  return out;
}

}  // namespace fr::sim
