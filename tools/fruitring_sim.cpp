// fruitring-sim: the machine's economics over many seeded rounds, played with the machine's own
// code on every core, in shards over a cluster, with a report and plots.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <thread>
#include <utility>

#include "command_line/command_line.h"
#include "sim/replay.h"
#include "sim/report.h"
#include "sim/study.h"

namespace fs = std::filesystem;
using fr::sim::InputError;

namespace {

double parse_number(const std::string& text, const std::string& what) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
    throw InputError("bad number \"" + text + "\" in " + what);
  return v;
}

std::pair<std::string, double> parse_assignment(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw InputError("--set takes NAME=VALUE, not \"" + text + "\"");
  std::pair<std::string, double> a{text.substr(0, eq),
                                   parse_number(text.substr(eq + 1), "--set " + text)};
  fr::sim::resolve_sets({a});
  return a;
}

// A sibling of target to write into; renamed to target when everything is written.
fs::path temp_sibling(const fs::path& target) {
  std::random_device rd;
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return parent / ("." + target.filename().string() + ".tmp-" + std::to_string(rd()));
}

std::string system_reason(int err) { return std::strerror(err); }

// Where a report or a file goes, made ready before any playing: a temporary directory or file
// beside the target, which becomes the target only when everything is written; a failure leaves
// the target as it was, and the temporary one is removed.
class Destination {
 public:
  enum class Kind { directory, file };
  Destination(const std::string& target, const std::string& option, Kind kind)
      : target_(target), kind_(kind) {
    if (target.empty()) throw InputError(option + " is required");
    std::error_code ec;
    const fs::file_status st = fs::status(target_, ec);
    if (kind == Kind::directory && fs::exists(st)) {
      if (!fs::is_directory(st)) throw InputError(option + " " + target + " is not a directory");
      if (!fs::is_empty(target_, ec) && !fs::exists(target_ / "summary.json") &&
          !fs::exists(target_ / "sweep.csv"))
        throw InputError(option + " " + target +
                         " holds files that are not a report: choose another directory");
    }
    if (kind == Kind::file && fs::is_directory(st))
      throw InputError(option + " " + target + " is a directory");
    tmp_ = temp_sibling(target_);
    if (kind == Kind::directory) {
      if (!fs::create_directory(tmp_, ec) || ec)
        throw InputError("cannot write " + option + " " + target + ": " +
                         (ec ? ec.message() : std::string("cannot make a directory beside it")));
    } else {
      file_ = std::fopen(tmp_.c_str(), "wb");
      if (!file_)
        throw InputError("cannot write " + option + " " + target + ": " + system_reason(errno));
    }
  }
  ~Destination() {
    if (file_) std::fclose(file_);
    if (!committed_) {
      std::error_code ec;
      fs::remove_all(tmp_, ec);
    }
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  const fs::path& dir() const { return tmp_; }
  void write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno);
  }
  // Makes everything written durable and puts it in place of the target.
  void commit() {
    if (file_) {
      if (std::fflush(file_) != 0) fail(errno);
      if (::fsync(fileno(file_)) != 0) fail(errno);
      std::FILE* f = std::exchange(file_, nullptr);
      if (std::fclose(f) != 0) fail(errno);
    }
    std::error_code ec;
    if (kind_ == Kind::directory && fs::exists(target_)) fs::remove_all(target_, ec);
    if (!ec) fs::rename(tmp_, target_, ec);
    if (ec) throw std::runtime_error("cannot write " + target_.string() + ": " + ec.message());
    committed_ = true;
  }

 private:
  [[noreturn]] void fail(int err) {
    throw std::runtime_error("cannot write " + target_.string() + ": " + system_reason(err));
  }
  fs::path target_, tmp_;
  Kind kind_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// --rounds-out: the lines go straight to the file as the study makes them.
class FileSink final : public fr::sim::RoundSink {
 public:
  explicit FileSink(Destination& d) : d_(d) {}
  void write(const std::string& lines) override { d_.write(lines); }

 private:
  Destination& d_;
};

// The progress bar: rounds done, rate, time left; only on a terminal.
class Progress {
 public:
  Progress(long long total, std::atomic<long long>& done) : total_(total), done_(done) {
    if (isatty(STDERR_FILENO) && total >= 100000)
      thread_ = std::jthread([this](std::stop_token st) { loop(st); });
  }
  ~Progress() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
      std::fprintf(stderr, "\r\033[K");
    }
  }

 private:
  void loop(std::stop_token st) {
    const auto start = std::chrono::steady_clock::now();
    while (!st.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const long long d = done_;
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double rate = secs > 0 ? static_cast<double>(d) / secs : 0;
      const double left = rate > 0 ? static_cast<double>(total_ - d) / rate : 0;
      const int filled =
          static_cast<int>(30.0 * static_cast<double>(d) / static_cast<double>(total_));
      std::fprintf(stderr, "\r[%-30s] %lld/%lld rounds, %.0f/s, %.0f s left",
                   std::string(static_cast<std::size_t>(std::clamp(filled, 0, 30)), '#').c_str(), d,
                   total_, rate, left);
      std::fflush(stderr);
    }
  }
  long long total_;
  std::atomic<long long>& done_;
  std::jthread thread_;
};

struct Sweep {
  std::string name;
  std::vector<double> values;
};

Sweep parse_sweep(const std::string& text) {
  static const std::regex form(R"(([^=]+)=([^:]+):([^:]+):([^:]+))");
  std::smatch m;
  if (!std::regex_match(text, m, form))
    throw InputError("--sweep takes NAME=A:B:STEP, not \"" + text + "\"");
  Sweep s{m[1], {}};
  fr::sim::resolve_sets({{s.name, 0}});
  const double a = parse_number(m[2], "--sweep"), b = parse_number(m[3], "--sweep"),
               step = parse_number(m[4], "--sweep");
  if (step <= 0 || b < a) throw InputError("--sweep needs A <= B and a STEP above 0");
  const double n = std::floor((b - a) / step + 1e-9) + 1;
  if (n > 1000) throw InputError("--sweep: more than 1000 values");
  for (int i = 0; i < static_cast<int>(n); ++i) s.values.push_back(a + step * i);
  return s;
}

// Everything the command line says.
struct Options {
  fr::sim::StudyConfig c;
  std::string policy = "plain", shard, out, sweep, rounds_out;
  std::vector<std::string> sets;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool quiet = false;
  std::vector<std::string> merge_files;
  std::string merge_out;
  std::string replay_file;
  long long replay_n = 0;
};

void add_study_options(CLI::App& app, Options& o) {
  fr::sim::StudyConfig& c = o.c;
  app.add_option("--rounds", c.rounds, "rounds in the whole study")
      ->check(CLI::Range(1LL, 1LL << 50));
  app.add_option("--machines", c.machines, "independent machines (default 64)")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--seed", c.seed, "the study's seed");
  app.add_option("--jobs", o.jobs, "machines played at once (default: all cores)")
      ->check(CLI::Range(1, 4096));
  app.add_option("--policy", o.policy, "a built-in bettor name or a TOML file");
  app.add_option("--settings", c.settings_file, "a settings file, as the game reads it");
  app.add_option("--set", o.sets,
                 "NAME=VALUE for a stored field (tiendutru, tiendutrumax, phigame, ...)");
  app.add_option("--warm-up", c.warm_up,
                 "rounds per machine before the long-run return counts (default: until the "
                 "reserve first falls to its floor, at or below the round's stakes)")
      ->check(CLI::Range(0LL, 1LL << 50));
  app.add_option("--shard", o.shard, "K/M: play only shard K of M; --out names the partial file");
  app.add_option("--out", o.out, "the report directory (with --shard: the partial result file)");
  app.add_option("--sweep", o.sweep, "NAME=A:B:STEP: the study for each value of one field");
  app.add_option("--rounds-out", o.rounds_out, "one JSON line per round into this file");
  app.add_flag("--quiet", o.quiet, "no plain-text summary on standard output");
}

void print_summary(const fr::sim::ShardResult& r, const Options& o) {
  if (!o.quiet) fr::sim::print_text_summary(fr::sim::summary(r), std::cout);
}

int run_merge(Options& o) {
  Destination out(o.merge_out, "--out", Destination::Kind::directory);
  std::vector<fr::sim::ShardResult> parts;
  for (const std::string& f : o.merge_files) {
    std::ifstream in(f);
    if (!in) throw InputError("cannot read shard file " + f + ": " + system_reason(errno));
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) throw InputError(f + ": not JSON");
    parts.push_back(fr::sim::from_json(j, f));
  }
  const fr::sim::ShardResult all = fr::sim::merge(std::move(parts));
  fr::sim::write_report(all, out.dir());
  out.commit();
  print_summary(all, o);
  return 0;
}

// The study from the options, every value checked before anything is played.
void configure(Options& o) {
  fr::sim::StudyConfig& c = o.c;
  c.policy_source = o.policy;
  c.policy = fr::sim::load_policy(o.policy);
  for (const std::string& s : o.sets) c.sets.push_back(parse_assignment(s));
  fr::sim::load_study_settings(c.settings_file);
  c.identity();  // the settings file is read whole
  if (o.shard.empty()) return;
  static const std::regex form(R"((\d{1,9})/(\d{1,9}))");
  std::smatch m;
  if (!std::regex_match(o.shard, m, form))
    throw InputError("--shard takes K/M, not \"" + o.shard + "\"");
  c.shard = std::stoi(m[1]);
  c.shards = std::stoi(m[2]);
  if (c.shards < 1 || c.shard < 1 || c.shard > c.shards)
    throw InputError("--shard " + o.shard + ": K must be from 1 to M");
  if (!o.sweep.empty()) throw InputError("--sweep and --shard do not go together");
}

int run_sweep(const Options& o, fr::sim::RunOptions& ro, std::atomic<long long>& done) {
  const Sweep sw = parse_sweep(o.sweep);
  Destination out(o.out, "--out", Destination::Kind::directory);
  std::vector<fr::sim::SweepRow> rows;
  {
    Progress progress(o.c.rounds * static_cast<long long>(sw.values.size()), done);
    for (double v : sw.values) {
      fr::sim::StudyConfig cv = o.c;
      cv.sets.emplace_back(sw.name, v);
      rows.push_back({v, fr::sim::summary(fr::sim::run_study(cv, ro))});
    }
  }
  fr::sim::write_sweep(sw.name, rows, out.dir());
  out.commit();
  if (!o.quiet)
    for (const auto& r : rows)
      std::cout << sw.name << ' ' << r.value << ": rtp " << r.summary["rtp"] << ", long-run rtp "
                << r.summary["rtp_long_run"] << ", fee revenue " << r.summary["fee_revenue"]
                << '\n';
  return 0;
}

int run_single(const Options& o, fr::sim::RunOptions& ro, std::atomic<long long>& done) {
  const fr::sim::StudyConfig& c = o.c;
  const bool sharded = !o.shard.empty();
  Destination out(o.out, "--out", sharded ? Destination::Kind::file : Destination::Kind::directory);
  std::optional<Destination> rounds;
  std::optional<FileSink> sink;
  if (!o.rounds_out.empty()) {
    rounds.emplace(o.rounds_out, "--rounds-out", Destination::Kind::file);
    rounds->write(fr::sim::rounds_header(c).dump() + '\n');
    sink.emplace(*rounds);
    ro.rounds_out = &*sink;
  }
  fr::sim::ShardResult result;
  {
    long long total = 0;
    for (int k : fr::sim::shard_machines(c)) total += fr::sim::machine_rounds(c, k);
    Progress progress(total, done);
    result = fr::sim::run_study(c, ro);
  }
  std::string why;
  if (!fr::sim::conserved(result, why)) {
    std::cerr << "fruitring-sim: money not conserved: " << why << '\n';
    return 1;
  }
  if (rounds) rounds->commit();
  if (sharded) {
    out.write(fr::sim::to_json(result).dump() + '\n');
    out.commit();
    return 0;
  }
  fr::sim::write_report(result, out.dir());
  out.commit();
  print_summary(result, o);
  return 0;
}

int run(int argc, char** argv) {
  CLI::App app{"fruitring-sim: the machine's economics over many seeded rounds", "fruitring-sim"};
  app.set_version_flag("--version", "fruitring-sim " FRUITRING_VERSION);
  app.require_subcommand(0, 1);
  Options o;
  add_study_options(app, o);

  CLI::App* merge = app.add_subcommand("merge", "combine shard files into the report");
  merge->add_option("FILES", o.merge_files, "partial result files")->required();
  merge->add_option("--out", o.merge_out, "the report directory")->required();
  merge->add_flag("--quiet", o.quiet, "no plain-text summary on standard output");

  CLI::App* replay =
      app.add_subcommand("replay", "a scenario for fruitring-run of one recorded round");
  replay->add_option("FILE", o.replay_file, "a --rounds-out file")->required();
  replay->add_option("N", o.replay_n, "the round's line, from 1")->required();

  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;

  if (*replay) {
    fr::sim::write_replay(o.replay_file, o.replay_n, std::cout);
    return 0;
  }
  if (*merge) return run_merge(o);

  configure(o);
  std::atomic<long long> done{0};
  fr::sim::RunOptions ro;
  ro.jobs = o.jobs;
  ro.rounds_done = &done;
  return o.sweep.empty() ? run_single(o, ro, done) : run_sweep(o, ro, done);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const InputError& e) {
    std::cerr << "fruitring-sim: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "fruitring-sim: " << e.what() << '\n';
    return 1;
  }
}
