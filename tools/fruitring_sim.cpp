// fruitring-sim: the machine's economics over many seeded rounds, played with the machine's own
// code on every core, in shards over a cluster, with a report and plots.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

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

// A sibling of dir to write into; renamed to dir when everything is written.
fs::path temp_sibling(const fs::path& target) {
  std::random_device rd;
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return parent / ("." + target.filename().string() + ".tmp-" + std::to_string(rd()));
}

void check_out_dir(const fs::path& out) {
  std::error_code ec;
  if (!fs::exists(out, ec)) return;
  if (!fs::is_directory(out, ec)) throw InputError("--out " + out.string() + " is not a directory");
  if (fs::is_empty(out, ec)) return;
  if (!fs::exists(out / "summary.json") && !fs::exists(out / "sweep.csv"))
    throw InputError("--out " + out.string() +
                     " holds files that are not a report: choose another directory");
}

// Writes a report directory through a temporary sibling, so that out is either the old report or
// the whole new one.
template <class F>
void write_dir(const fs::path& out, F&& fill) {
  const fs::path tmp = temp_sibling(out);
  fs::create_directories(tmp);
  try {
    fill(tmp);
    std::error_code ec;
    if (fs::exists(out)) fs::remove_all(out);
    fs::rename(tmp, out);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(tmp, ec);
    throw;
  }
}

void write_file_atomic(const fs::path& file, const std::string& text) {
  const fs::path tmp = temp_sibling(file);
  {
    std::ofstream o(tmp, std::ios::binary);
    o << text;
    o.close();
    if (!o) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  fs::rename(tmp, file);
}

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

int run(int argc, char** argv) {
  CLI::App app{"fruitring-sim: the machine's economics over many seeded rounds"};
  app.set_version_flag("--version", "fruitring-sim " FRUITRING_VERSION);
  app.require_subcommand(0, 1);
  fr::sim::StudyConfig c;
  std::string policy = "plain", shard, out, sweep, rounds_out;
  std::vector<std::string> sets;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool quiet = false;
  app.add_option("--rounds", c.rounds, "rounds in the whole study")
      ->check(CLI::Range(1LL, 1LL << 50));
  app.add_option("--machines", c.machines, "independent machines (default 64)")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--seed", c.seed, "the study's seed");
  app.add_option("--jobs", jobs, "machines played at once (default: all cores)")
      ->check(CLI::Range(1, 4096));
  app.add_option("--policy", policy, "a built-in bettor name or a TOML file");
  app.add_option("--settings", c.settings_file, "a settings file, as the game reads it");
  app.add_option("--set", sets,
                 "NAME=VALUE for a stored field (tiendutru, tiendutrumax, phigame, ...)");
  app.add_option("--shard", shard, "K/M: play only shard K of M; --out names the partial file");
  app.add_option("--out", out, "the report directory (with --shard: the partial result file)");
  app.add_option("--sweep", sweep, "NAME=A:B:STEP: the study for each value of one field");
  app.add_option("--rounds-out", rounds_out, "one JSON line per round into this file");
  app.add_flag("--quiet", quiet, "no plain-text summary on standard output");

  CLI::App* merge = app.add_subcommand("merge", "combine shard files into the report");
  std::vector<std::string> merge_files;
  std::string merge_out;
  merge->add_option("FILES", merge_files, "partial result files")->required();
  merge->add_option("--out", merge_out, "the report directory")->required();

  CLI::App* replay =
      app.add_subcommand("replay", "a scenario for fruitring-run of one recorded round");
  std::string replay_file;
  long long replay_n = 0;
  replay->add_option("FILE", replay_file, "a --rounds-out file")->required();
  replay->add_option("N", replay_n, "the round's line, from 1")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "fruitring-sim: " << e.what() << '\n';
    return 2;
  }

  if (*replay) {
    fr::sim::write_replay(replay_file, replay_n, std::cout);
    return 0;
  }
  if (*merge) {
    std::vector<fr::sim::ShardResult> parts;
    for (const std::string& f : merge_files) {
      std::ifstream in(f);
      if (!in) throw InputError("cannot read shard file " + f);
      const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
      if (j.is_discarded()) throw InputError(f + ": not JSON");
      parts.push_back(fr::sim::from_json(j, f));
    }
    check_out_dir(merge_out);
    const fr::sim::ShardResult all = fr::sim::merge(std::move(parts));
    write_dir(merge_out, [&](const fs::path& dir) { fr::sim::write_report(all, dir); });
    if (!quiet) fr::sim::print_text_summary(fr::sim::summary(all), std::cout);
    return 0;
  }

  c.policy_source = policy;
  c.policy = fr::sim::load_policy(policy);
  for (const std::string& s : sets) c.sets.push_back(parse_assignment(s));
  fr::sim::load_study_settings(c.settings_file);
  if (!shard.empty()) {
    static const std::regex form(R"((\d{1,9})/(\d{1,9}))");
    std::smatch m;
    if (!std::regex_match(shard, m, form))
      throw InputError("--shard takes K/M, not \"" + shard + "\"");
    c.shard = std::stoi(m[1]);
    c.shards = std::stoi(m[2]);
    if (c.shards < 1 || c.shard < 1 || c.shard > c.shards)
      throw InputError("--shard " + shard + ": K must be from 1 to M");
    if (!sweep.empty()) throw InputError("--sweep and --shard do not go together");
  }
  if (out.empty()) throw InputError("--out is required");
  if (shard.empty()) check_out_dir(out);

  std::atomic<long long> done{0};
  fr::sim::RunOptions o;
  o.jobs = jobs;
  o.rounds_done = &done;
  o.keep_rounds = !rounds_out.empty();

  if (!sweep.empty()) {
    const Sweep sw = parse_sweep(sweep);
    std::vector<fr::sim::SweepRow> rows;
    Progress progress(c.rounds * static_cast<long long>(sw.values.size()), done);
    for (double v : sw.values) {
      fr::sim::StudyConfig cv = c;
      cv.sets.emplace_back(sw.name, v);
      rows.push_back({v, fr::sim::summary(fr::sim::run_study(cv, o))});
    }
    write_dir(out, [&](const fs::path& dir) { fr::sim::write_sweep(sw.name, rows, dir); });
    if (!quiet)
      for (const auto& r : rows)
        std::cout << sw.name << ' ' << r.value << ": rtp " << r.summary["rtp"] << ", fee revenue "
                  << r.summary["fee_revenue"] << '\n';
    return 0;
  }

  fr::sim::ShardResult result;
  {
    const auto ks = fr::sim::shard_machines(c);
    long long total = 0;
    for (int k : ks) total += fr::sim::machine_rounds(c, k);
    Progress progress(total, done);
    result = fr::sim::run_study(c, o);
  }
  std::string why;
  if (!fr::sim::conserved(result, why)) {
    std::cerr << "fruitring-sim: money not conserved: " << why << '\n';
    return 1;
  }
  if (!rounds_out.empty()) {
    std::string text = fr::sim::rounds_header(c).dump() + '\n';
    for (const auto& machine : result.rounds)
      for (const std::string& line : machine) text += line + '\n';
    write_file_atomic(rounds_out, text);
  }
  if (!shard.empty()) {
    write_file_atomic(out, fr::sim::to_json(result).dump() + '\n');
    return 0;
  }
  write_dir(out, [&](const fs::path& dir) { fr::sim::write_report(result, dir); });
  if (!quiet) fr::sim::print_text_summary(fr::sim::summary(result), std::cout);
  return 0;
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
