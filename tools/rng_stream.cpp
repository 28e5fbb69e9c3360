// rng-stream: the outcome stream for a randomness report. `raw` writes the stream's 64-bit
// words as raw bytes (for dieharder's stdin generator), or a reference stream's through the same
// pipe; `draws` tests the scaled draws the rules make, uniform(0, k) for every range they use, with
// chi-square, runs, serial-correlation and gap tests at 99%, and prints a Markdown table;
// `battery` and `compare` judge dieharder's output, alone and against the reference's.

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "platform/random.h"
#include "sim/policy.h"
#include "sim/sim_machine.h"

namespace {

// The regularized upper incomplete gamma function Q(a, x): the chi-square's p-value is
// Q(df / 2, x / 2). A series below a + 1, a continued fraction above.
double gamma_q(double a, double x) {
  if (x <= 0) return 1;
  const double ln = -x + a * std::log(x) - std::lgamma(a);
  if (x < a + 1) {
    double sum = 1 / a, term = sum;
    for (int n = 1; n < 1000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-15) break;
    }
    return 1 - sum * std::exp(ln);
  }
  double b = x + 1 - a, c = 1e300, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = b + an / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < 1e-15) break;
  }
  return std::exp(ln) * h;
}

double chi_square_p(double x, double df) { return gamma_q(df / 2, x / 2); }
double normal_p(double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }  // two-sided

struct Result {
  double stat, p;
};

// Every value equally often.
Result chi_square(const std::vector<int>& v, int k) {
  std::vector<double> count(static_cast<std::size_t>(k) + 1, 0);
  for (int x : v) ++count[static_cast<std::size_t>(x)];
  const double e = static_cast<double>(v.size()) / (k + 1);
  double x2 = 0;
  for (double c : count) x2 += (c - e) * (c - e) / e;
  return {x2, chi_square_p(x2, k)};
}

// Runs above and below the middle of the range (Wald-Wolfowitz).
Result runs(const std::vector<int>& v, int k) {
  double n1 = 0, n2 = 0, r = 0;
  int last = -1;
  for (int x : v) {
    const int high = 2 * x > k ? 1 : 0;
    (high ? n1 : n2) += 1;
    if (high != last) ++r;
    last = high;
  }
  const double n = n1 + n2, mu = 2 * n1 * n2 / n + 1;
  const double var = (mu - 1) * (mu - 2) / (n - 1);
  const double z = (r - mu) / std::sqrt(var);
  return {z, normal_p(z)};
}

// Lag-one serial correlation, against zero.
Result serial(const std::vector<int>& v) {
  double mean = 0;
  for (int x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double num = 0, den = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double d = v[i] - mean;
    den += d * d;
    if (i + 1 < v.size()) num += d * (v[i + 1] - mean);
  }
  const double r = num / den, z = r * std::sqrt(static_cast<double>(v.size()));
  return {r, normal_p(z)};
}

// Gaps between draws of 0: geometric with p = 1 / (k + 1); lengths from 0 to g - 1 and g or more.
Result gaps(const std::vector<int>& v, int k) {
  const double p = 1.0 / (k + 1);
  std::vector<double> count;
  long long gap = -1, total = 0;
  for (int x : v) {
    if (gap >= 0) ++gap;
    if (x != 0) continue;
    if (gap >= 0) {
      const auto g = static_cast<std::size_t>(gap - 1);
      if (count.size() <= g) count.resize(g + 1, 0);
      ++count[g];
      ++total;
    }
    gap = 0;
  }
  // Classes while each expects at least 5 gaps, then one class for the rest.
  std::size_t classes = 0;
  while (total * p * std::pow(1 - p, static_cast<double>(classes + 1)) >= 5) ++classes;
  double x2 = 0, tail_seen = static_cast<double>(total);
  for (std::size_t g = 0; g < classes; ++g) {
    const double e = total * p * std::pow(1 - p, static_cast<double>(g));
    const double c = g < count.size() ? count[g] : 0;
    x2 += (c - e) * (c - e) / e;
    tail_seen -= c;
  }
  const double tail_e = total * std::pow(1 - p, static_cast<double>(classes));
  x2 += (tail_seen - tail_e) * (tail_seen - tail_e) / tail_e;
  return {x2, chi_square_p(x2, static_cast<double>(classes))};
}

// P(X >= f) for X binomial(n, q): how likely a sound stream gives f or more low p-values.
double binomial_tail(int n, int f, double q) {
  double tail = 0;
  for (int k = f; k <= n; ++k)
    tail += std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                     k * std::log(q) + (n - k) * std::log1p(-q));
  return std::min(1.0, tail);
}

// The p-values of sound tests are uniform on [0, 1]: Kolmogorov-Smirnov's D against it, and its
// p-value from the limiting distribution with Stephens' correction for small samples.
Result ks_uniform(std::vector<double> p) {
  std::sort(p.begin(), p.end());
  const double n = static_cast<double>(p.size());
  double d = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    d = std::max({d, (static_cast<double>(i) + 1) / n - p[i], p[i] - static_cast<double>(i) / n});
  const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
  double q = 0;
  for (int j = 1; j <= 100; ++j)
    q += 2 * (j % 2 ? 1 : -1) * std::exp(-2.0 * j * j * lambda * lambda);
  return {d, std::clamp(q, 0.0, 1.0)};
}

int draws(std::uint64_t seed, long long samples) {
  fr::Random rng(seed);
  std::cout << "| range | samples | chi-square p | runs p | serial correlation p | gap p | "
               "all four p >= 0.01 |\n|---|---|---|---|---|---|---|\n";
  int failed = 0, low = 0;
  std::vector<double> all;
  for (int k = 1; k <= 23; ++k) {
    std::vector<int> v(static_cast<std::size_t>(samples));
    for (int& x : v) x = rng.uniform(0, k);
    const Result tests[] = {chi_square(v, k), runs(v, k), serial(v), gaps(v, k)};
    bool pass = true;
    char line[256];
    std::snprintf(line, sizeof line, "| uniform(0, %d) | %lld |", k, samples);
    std::cout << line;
    for (const Result& r : tests) {
      std::snprintf(line, sizeof line, " %.4f |", r.p);
      std::cout << line;
      pass = pass && r.p >= 0.01;
      low += r.p < 0.01 ? 1 : 0;
      all.push_back(r.p);
    }
    std::cout << (pass ? " yes" : " no") << " |\n";
    failed += pass ? 0 : 1;
  }
  // At 99% a sound stream has about one p-value in a hundred below 0.01: the verdict on the whole
  // is whether the count of low ones, and the spread of all of them, are what chance gives.
  const int n = static_cast<int>(all.size());
  const double tail = binomial_tail(n, low, 0.01);
  const Result ks = ks_uniform(all);
  const bool sound = tail >= 0.01 && ks.p >= 0.01;
  char text[512];
  std::snprintf(
      text, sizeof text,
      "\n%d of 23 ranges had a test below p = 0.01: %d of the %d p-values. A sound "
      "stream gives %d or more with probability %.4f (binomial, %d tests at 0.01). The "
      "%d p-values against the uniform law: Kolmogorov-Smirnov D = %.4f, p = %.4f.\n\n"
      "**Verdict on the scaled draws at 99%%: %s.**\n",
      failed, low, n, low, tail, n, n, ks.stat, ks.p,
      sound ? "pass (no more low p-values than chance gives, and uniform p-values)" : "fail");
  std::cout << text;
  return sound ? 0 : 1;
}

// The machine's stream, or the reference: ChaCha20's keystream keyed by a hash of the seed, with
// stream K as its nonce. dieharder's p-values are not all uniform for a sound generator (some
// tests lean, and a test's tuple sizes share words), so the machine's stream is judged against
// what the same pipe says of a generator nobody doubts.
int raw(std::uint64_t seed, long long bytes, int stream, bool reference) {
  fr::Random rng(seed);
  for (int i = 0; !reference && i < stream; ++i) rng.jump();
  unsigned char key[crypto_stream_chacha20_KEYBYTES], nonce[crypto_stream_chacha20_NONCEBYTES] = {};
  if (reference) {
    if (sodium_init() < 0) return 1;
    unsigned char s[8];
    for (int i = 0; i < 8; ++i) s[i] = static_cast<unsigned char>(seed >> (8 * i));
    crypto_generichash(key, sizeof key, s, sizeof s, nullptr, 0);
    for (int i = 0; i < 4; ++i) nonce[i] = static_cast<unsigned char>(stream >> (8 * i));
  }
  std::vector<std::uint64_t> buf(8192);
  const std::vector<std::uint64_t> zero(buf.size(), 0);
  std::uint64_t block = 0;  // the reference's 64-byte block counter
  for (long long left = bytes; bytes < 0 || left > 0;) {
    if (reference) {
      crypto_stream_chacha20_xor_ic(reinterpret_cast<unsigned char*>(buf.data()),
                                    reinterpret_cast<const unsigned char*>(zero.data()),
                                    sizeof(std::uint64_t) * buf.size(), nonce, block, key);
      block += sizeof(std::uint64_t) * buf.size() / 64;
    } else {
      for (auto& w : buf) w = rng.next();
    }
    const std::size_t n = bytes < 0 ? sizeof(std::uint64_t) * buf.size()
                                    : static_cast<std::size_t>(std::min<long long>(
                                          left, sizeof(std::uint64_t) * buf.size()));
    if (std::fwrite(buf.data(), 1, n, stdout) != n) return 0;  // the reader has had enough
    left -= static_cast<long long>(n);
  }
  return 0;
}

// dieharder's rows (test|ntup|tsamples|psamples|p-value|verdict): the p-values and the counts.
struct Battery {
  std::vector<double> ps;
  int weak = 0, failed = 0;
};

Battery read_battery(std::istream& in) {
  Battery b;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      cells.push_back(line.substr(from, bar - from));
    cells.push_back(line.substr(from));
    if (cells.size() != 6) continue;
    char* end = nullptr;
    const double p = std::strtod(cells[4].c_str(), &end);
    if (end == cells[4].c_str() || !(p >= 0 && p <= 1)) continue;
    b.ps.push_back(p);
    b.weak += cells[5].find("WEAK") != std::string::npos ? 1 : 0;
    b.failed += cells[5].find("FAILED") != std::string::npos ? 1 : 0;
  }
  return b;
}

// Kolmogorov-Smirnov's two-sample D and its p-value (the limiting law, Stephens' correction).
Result ks_two(std::vector<double> a, std::vector<double> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double n = static_cast<double>(a.size()), m = static_cast<double>(b.size());
  double d = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const double x = std::min(a[i], b[j]);
    while (i < a.size() && a[i] <= x) ++i;
    while (j < b.size() && b[j] <= x) ++j;
    d = std::max(d, std::fabs(static_cast<double>(i) / n - static_cast<double>(j) / m));
  }
  const double en = std::sqrt(n * m / (n + m));
  const double lambda = (en + 0.12 + 0.11 / en) * d;
  double q = 0;
  for (int j = 1; j <= 100; ++j)
    q += 2 * (j % 2 ? 1 : -1) * std::exp(-2.0 * j * j * lambda * lambda);
  return {d, std::clamp(q, 0.0, 1.0)};
}

// Fisher's exact test, two-sided: are x of n and y of m the same proportion?
double fisher_p(int x, int n, int y, int m) {
  const int k = x + y, total = n + m;
  auto ln_choose = [](int a, int b) {
    return std::lgamma(a + 1.0) - std::lgamma(b + 1.0) - std::lgamma(a - b + 1.0);
  };
  auto prob = [&](int i) {
    return std::exp(ln_choose(n, i) + ln_choose(m, k - i) - ln_choose(total, k));
  };
  const double seen = prob(x);
  double p = 0;
  for (int i = std::max(0, k - m); i <= std::min(k, n); ++i)
    if (prob(i) <= seen * (1 + 1e-9)) p += prob(i);
  return std::min(1.0, p);
}

// The verdict on a whole dieharder battery, from its output on standard input: FAILED rows, the
// count of WEAK ones against the 1% that chance gives (binomial), and every p-value against the
// uniform law (Kolmogorov-Smirnov).
int battery() {
  const Battery b = read_battery(std::cin);
  if (b.ps.empty()) {
    std::cerr << "rng-stream: no dieharder results on standard input\n";
    return 1;
  }
  const int n = static_cast<int>(b.ps.size());
  const double tail = binomial_tail(n, b.weak, 0.01);
  const Result ks = ks_uniform(b.ps);
  const bool sound = b.failed == 0 && tail >= 0.01 && ks.p >= 0.01;
  char text[512];
  std::snprintf(text, sizeof text,
                "%d p-values: %d FAILED, %d WEAK; %d or more WEAK of %d comes with probability "
                "%.4f (binomial, at 1%%); all %d against the uniform law: Kolmogorov-Smirnov "
                "D = %.4f, p = %.4f. Alone: %s.\n",
                n, b.failed, b.weak, b.weak, n, tail, n, ks.stat, ks.p, sound ? "pass" : "fail");
  std::cout << text;
  return sound ? 0 : 1;
}

// The machine's battery against the reference's, run through the same pipe with the same tests,
// seeds and streams: nothing FAILED, and its p-values and its WEAK count not told apart from the
// reference's at 99%.
int compare(const std::string& machine_rows, const std::string& reference_rows) {
  std::ifstream mi(machine_rows), ri(reference_rows);
  const Battery m = read_battery(mi), r = read_battery(ri);
  if (m.ps.empty() || r.ps.empty()) {
    std::cerr << "rng-stream: no dieharder results in "
              << (m.ps.empty() ? machine_rows : reference_rows) << "\n";
    return 1;
  }
  const Result ks = ks_two(m.ps, r.ps);
  const int n = static_cast<int>(m.ps.size()), k = static_cast<int>(r.ps.size());
  const double fisher = fisher_p(m.weak, n, r.weak, k);
  const bool sound = m.failed == 0 && ks.p >= 0.01 && fisher >= 0.01;
  char text[640];
  std::snprintf(text, sizeof text,
                "Against the reference: two-sample Kolmogorov-Smirnov D = %.4f, p = %.4f; WEAK "
                "%d of %d against %d of %d, Fisher's exact p = %.4f.\n\n**Verdict on the raw "
                "stream at 99%%: %s.**\n",
                ks.stat, ks.p, m.weak, n, r.weak, k, fisher,
                sound ? "pass (nothing FAILED; its p-values and its WEAK count are not told apart "
                        "from the reference's)"
                      : "fail");
  std::cout << text;
  return sound ? 0 : 1;
}

// The draws as a playing machine makes them, interleaved: a study's machine played round after
// round with its draws taken from the stream through the machine's own draw hook. Each range's
// values against the uniform law, and the whole interleaved sequence, each draw as the middle of
// its value's slice of [0, 1): lag-one serial correlation, runs above and below 1/2.
int machine_draws(std::uint64_t seed, long long rounds) {
  struct Recorder final : fr::OutcomeDrawSource {
    fr::Random rng;
    std::map<int, std::vector<int>> by_range;  // hi - lo: the values less lo
    std::vector<double> u;
    explicit Recorder(std::uint64_t s) : rng(s) {}
    int draw(int lo, int hi) override {
      const int v = rng.uniform(lo, hi);
      by_range[hi - lo].push_back(v - lo);
      u.push_back((v - lo + 0.5) / (hi - lo + 1));
      return v;
    }
  } rec(seed);
  const fr::sim::Policy policy = fr::sim::load_policy("random");
  fr::sim::SimMachine sm(fr::Settings{}, seed, {}, true);
  sm.machine().outcome_source = &rec;
  fr::sim::Bettors bettors(policy, seed ^ 0x5bd1e995ULL);
  fr::sim::Stakes stakes;
  long long credit_in = 0;
  for (long long i = 0; i < rounds && bettors.next(sm.machine().s, stakes, credit_in); ++i)
    sm.play(stakes);
  sm.machine().outcome_source = nullptr;
  std::cout << "| range | draws | chi-square p |\n|---|---|---|\n";
  std::vector<double> ps;
  int low = 0;
  for (const auto& [k, v] : rec.by_range) {
    if (static_cast<double>(v.size()) < 5.0 * (k + 1)) continue;  // too few for the test
    const Result r = chi_square(v, k);
    char line[128];
    std::snprintf(line, sizeof line, "| uniform(0, %d) | %zu | %.4f |\n", k, v.size(), r.p);
    std::cout << line;
    ps.push_back(r.p);
    low += r.p < 0.01 ? 1 : 0;
  }
  // The interleaved sequence, each draw as its slice's middle.
  std::vector<int> halves;
  for (double x : rec.u) halves.push_back(x >= 0.5 ? 1 : 0);
  double mean = 0;
  for (double x : rec.u) mean += x;
  mean /= static_cast<double>(rec.u.size());
  double num = 0, den = 0;
  for (std::size_t i = 0; i < rec.u.size(); ++i) {
    const double d = rec.u[i] - mean;
    den += d * d;
    if (i + 1 < rec.u.size()) num += d * (rec.u[i + 1] - mean);
  }
  const double corr = num / den;
  const double corr_p = normal_p(corr * std::sqrt(static_cast<double>(rec.u.size())));
  // Runs of draws at or above the middle against below it (shown, not judged: a range with an odd
  // count of values puts its middle value on one side).
  const Result run = runs(halves, 1);
  const int n = static_cast<int>(ps.size());
  const double tail = binomial_tail(n, low, 0.01);
  const bool sound = tail >= 0.01 && corr_p >= 0.01;
  char text[640];
  std::snprintf(text, sizeof text,
                "\n%lld rounds, %zu draws interleaved as the machine made them. %d of %d ranges "
                "below p = 0.01 (a sound stream gives %d or more with probability %.4f). Lag-one "
                "serial correlation of the whole sequence %.5f, p = %.4f; runs above and below the "
                "middle z = %.3f, p = %.4f (the ranges with a middle value weigh one side, so this "
                "one is shown, not judged).\n\n**Verdict on the interleaved draws at 99%%: %s.**\n",
                rounds, rec.u.size(), low, n, low, tail, corr, corr_p, run.stat, run.p,
                sound ? "pass" : "fail");
  std::cout << text;
  return sound ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"rng-stream: the outcome stream for a randomness report", "rng-stream"};
  app.set_version_flag("--version", "rng-stream " FRUITRING_VERSION);
  app.require_subcommand(1);
  std::uint64_t seed = 1;
  long long samples = 1000000, bytes = -1;
  CLI::App* r = app.add_subcommand("raw", "the stream's words as raw bytes on standard output");
  r->add_option("--seed", seed, "the stream's seed");
  r->add_option("--bytes", bytes, "how many bytes (default: until the reader stops)");
  int stream = 0;
  r->add_option("--stream", stream, "the seed's stream K: 2^128 words past stream K - 1")
      ->check(CLI::Range(0, 100000));
  bool reference = false;
  r->add_flag("--reference", reference,
              "the reference stream (ChaCha20 keyed by the seed, stream K its nonce) instead");
  CLI::App* b =
      app.add_subcommand("battery", "the verdict on dieharder's output on standard input");
  std::string machine_rows, reference_rows;
  CLI::App* c =
      app.add_subcommand("compare", "the machine's dieharder rows against the reference's");
  c->add_option("MACHINE", machine_rows, "the machine's rows")
      ->required()
      ->check(CLI::ExistingFile);
  c->add_option("REFERENCE", reference_rows, "the reference's rows")
      ->required()
      ->check(CLI::ExistingFile);
  long long rounds = 20000;
  CLI::App* m = app.add_subcommand("machine", "the draws a playing machine makes, interleaved");
  m->add_option("--seed", seed, "the stream's seed");
  m->add_option("--rounds", rounds, "rounds played")->check(CLI::Range(100LL, 1LL << 32));
  CLI::App* d = app.add_subcommand("draws", "the scaled draws' tests as a Markdown table");
  d->add_option("--seed", seed, "the stream's seed");
  d->add_option("--samples", samples, "draws per range")->check(CLI::Range(1000LL, 1LL << 32));
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  if (*r) return raw(seed, bytes, stream, reference);
  if (*b) return battery();
  if (*c) return compare(machine_rows, reference_rows);
  if (*m) return machine_draws(seed, rounds);
  return draws(seed, samples);
}
