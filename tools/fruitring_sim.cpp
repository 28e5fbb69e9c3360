// fruitring-sim: the machine's economics over many seeded rounds, played with the machine's own
// code on every core, in shards over a cluster, with a report and plots.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <thread>
#include <utility>

#include "command_line/command_line.h"
#include "sim/exact.h"
#include "sim/replay.h"
#include "sim/report.h"
#include "sim/study.h"
#include "state/field_rules.h"
#include "state/money_bounds.h"

namespace fs = std::filesystem;
using fr::sim::InputError;

namespace {

constexpr double kExact = 9007199254740992.0;  // 2^53: every whole number up to it is exact

// A number as typed, within +-2^53; a whole number must be exactly what was typed (a double
// rounds 9007199254740993 to its neighbour).
double parse_number(const std::string& text, const std::string& what) {
  // from_chars takes no leading space or plus sign but does read "inf" and "nan", so the
  // finiteness test below is needed. Comparing r.ptr with end rejects trailing text such as "5x".
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
    throw InputError("bad number \"" + text + "\" in " + what);
  // Text without a point or exponent is read a second time as an integer, because the double alone
  // can't show that it was rounded. "9007199254740993" becomes 9007199254740992.0 and passes the
  // fabs test, but exact is one above 2^53 and is refused. "1e3" skips this and meets the fabs
  // test alone. Digits too long for a long long leave fits false and are refused too.
  const bool whole = text.find_first_of(".eE") == std::string::npos;
  long long exact = 0;
  const bool fits = whole && std::from_chars(text.data(), end, exact).ec == std::errc();
  constexpr long long kExactWhole = 1LL << 53;
  if (std::fabs(v) > kExact || (whole && !fits) ||
      (fits && (exact > kExactWhole || exact < -kExactWhole)))
    throw InputError(what + ": " + text + " is out of range (at most 9007199254740992 either way)");
  return v;
}

// A value the field may hold, as the state file's rules say; a fee below zero would pay the
// house's fee to the players.
void check_value(const std::string& name, double v, const std::string& what) {
  // A null rule means the name has none, and then just the phigame test below applies.
  if (const fr::FieldRule* rule = fr::field_rule(name)) {
    // The rule is judged together with the field's start value from the field table; start stays 0
    // if the table doesn't list the name.
    double start = 0;
    for (const fr::FieldInfo& f : fr::field_table())
      if (f.name == name) start = f.start;
    const std::string why = fr::rule_violation(*rule, v, start);
    if (!why.empty()) throw InputError(what + ": " + name + " " + why);
  }
  if (name == "phigame" && v < 0) throw InputError(what + ": the fee phigame must be 0 or more");
}

// Splits at the first '=', so "a=b=3" hands "b=3" to parse_number, which refuses it, and "=3"
// fails for want of a name.
std::pair<std::string, double> parse_assignment(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw InputError("--set takes NAME=VALUE, not \"" + text + "\"");
  std::pair<std::string, double> a{text.substr(0, eq),
                                   parse_number(text.substr(eq + 1), "--set " + text)};
  // The result is dropped: the call is made for its check of the name, before the value is judged.
  // configure() resolves the assignments again when it needs the references to write through.
  fr::sim::resolve_sets({a});
  check_value(a.first, a.second, "--set " + text);
  return a;
}

// A sibling of target to write into; renamed to target when everything is written.
fs::path temp_sibling(const fs::path& target) {
  // The temporary path must share the target's parent, since a rename can't cross file systems. A
  // bare "report" has an empty parent and becomes "./.report.tmp-N"; the random N keeps runs with
  // the same target apart.
  std::random_device rd;
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return parent / ("." + target.filename().string() + ".tmp-" + std::to_string(rd()));
}

std::string system_reason(int err) { return std::strerror(err); }

// The temporary files and directories not yet put in place: removed when SIGINT or SIGTERM ends
// the program, by a thread that waits for those signals (every other thread blocks them).
std::mutex temp_mutex;
// Guarded by temp_mutex, as the main thread and the signal thread both use it.
std::vector<fs::path> temp_paths;

// Call it before the path is created, so that a signal arriving in between still finds the path in
// the list. Removing a path that doesn't exist yet does no harm.
void keep_temp(const fs::path& p) {
  const std::lock_guard lock(temp_mutex);
  temp_paths.push_back(p);
}
// Call it once the path has been renamed or removed; until then the signal thread must still know
// it.
void forget_temp(const fs::path& p) {
  const std::lock_guard lock(temp_mutex);
  std::erase(temp_paths, p);
}

// Must run before any other thread starts: a new thread inherits the signal mask of its creator,
// and a thread without the block could take the signal and end the program with the temporary
// paths left behind.
void watch_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The set is captured by value because this detached thread outlives the call.
  std::thread([set] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    {
      // Holding the lock keeps the list from changing while it is walked. The block ends before
      // the signal is raised again.
      const std::lock_guard lock(temp_mutex);
      for (const fs::path& p : temp_paths) {
        // The error_code form is used so that a failed removal doesn't throw; an exception leaving
        // this thread would terminate the program before the other paths are tried.
        std::error_code ec;
        fs::remove_all(p, ec);
      }
    }
    std::fprintf(stderr, "\nfruitring-sim: stopped by %s; nothing written\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    // The usual end of a program stopped by the signal, for the shell and the scheduler.
    signal(sig, SIG_DFL);
    // This thread inherited the blocked mask, so without unblocking, the raised signal would stay
    // pending and not end the program.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if raise() returns; it gives the status a shell reports for such an end, for
    // example 130 for SIGINT, which is 2.
    _exit(128 + sig);
  }).detach();
}

// Where a report or a file goes, made ready before any playing: a temporary directory or file
// beside the target, which becomes the target only when everything is written; a failure leaves
// the target as it was, and the temporary one is removed.
class Destination {
 public:
  // A directory is filled by others through dir(); a file is opened here and filled through
  // write().
  enum class Kind { directory, file };
  // Checks the target first and creates the temporary path last, so a refused target leaves
  // nothing on disk. The option name is there for the messages.
  Destination(const std::string& target, const std::string& option, Kind kind)
      : target_(target), kind_(kind) {
    if (target.empty()) throw InputError(option + " is required");
    std::error_code ec;
    // With the error_code form a target that doesn't exist yet isn't an exception; it simply
    // counts as not existing.
    const fs::file_status st = fs::status(target_, ec);
    if (kind == Kind::directory && fs::exists(st)) {
      if (!fs::is_directory(st)) throw InputError(option + " " + target + " is not a directory");
      // commit() deletes an existing target directory whole, so one that isn't empty must show by
      // one of these three names that it holds an earlier result. Otherwise a mistyped --out could
      // wipe unrelated files.
      if (!fs::is_empty(target_, ec) && !fs::exists(target_ / "summary.json") &&
          !fs::exists(target_ / "sweep.csv") && !fs::exists(target_ / "exact.json"))
        throw InputError(option + " " + target +
                         " holds files that are not a report: choose another directory");
    }
    if (kind == Kind::file && fs::is_directory(st))
      throw InputError(option + " " + target + " is a directory");
    tmp_ = temp_sibling(target_);
    // Registered before it is created, so a signal can't fall between the two steps and leave it
    // behind.
    keep_temp(tmp_);
    if (kind == Kind::directory) {
      // create_directory returns false without an error when the directory is already there, hence
      // the second test and the fallback message.
      if (!fs::create_directory(tmp_, ec) || ec)
        throw InputError("cannot write " + option + " " + target + ": " +
                         (ec ? ec.message() : std::string("cannot make a directory beside it")));
    } else {
      file_ = std::fopen(tmp_.c_str(), "wb");
      if (!file_)
        throw InputError("cannot write " + option + " " + target + ": " + system_reason(errno));
    }
  }
  // Also the cleanup path for failures: when commit() or anything before it throws, committed_ is
  // still false and the temporary path goes. The removal uses an error_code because a destructor
  // must not throw, and the path is forgotten last so the signal thread covers it until then.
  ~Destination() {
    if (file_) std::fclose(file_);
    if (!committed_) {
      std::error_code ec;
      fs::remove_all(tmp_, ec);
    }
    forget_temp(tmp_);
  }
  // A copy would close the same FILE and remove the same temporary path a second time.
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // The temporary directory, not the target: what is written here shows up under the target's name
  // only after commit().
  const fs::path& dir() const { return tmp_; }
  // For Kind::file and before commit(); otherwise file_ is null. A short write throws, so a full
  // disk ends the run instead of leaving a cut file in place.
  void write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno);
  }
  // Makes everything written durable and puts it in place of the target.
  void commit() {
    if (file_) {
      // The order matters: fflush hands the stdio buffer to the kernel, and fsync then pushes the
      // kernel's data to the device. The other way round, the buffered tail would miss the sync.
      if (std::fflush(file_) != 0) fail(errno);
      if (::fsync(fileno(file_)) != 0) fail(errno);
      // file_ is cleared before closing, because the stream is gone after fclose even when it
      // fails, and the destructor would otherwise close it again.
      std::FILE* f = std::exchange(file_, nullptr);
      if (std::fclose(f) != 0) fail(errno);
    }
    std::error_code ec;
    // rename can't replace a directory that has entries, so the old report goes first. A file
    // target needs no such step, since rename replaces it in one go. If the removal fails, the
    // rename is skipped and the same ec is reported.
    if (kind_ == Kind::directory && fs::exists(target_)) fs::remove_all(target_, ec);
    if (!ec) fs::rename(tmp_, target_, ec);
    if (ec) throw std::runtime_error("cannot write " + target_.string() + ": " + ec.message());
    // Set last, so that any throw above leaves the destructor to clean up.
    committed_ = true;
  }

 private:
  // A runtime_error, not an InputError, so main() ends with status 1 instead of 2.
  [[noreturn]] void fail(int err) {
    throw std::runtime_error("cannot write " + target_.string() + ": " + system_reason(err));
  }
  fs::path target_, tmp_;
  Kind kind_;
  // Open from the constructor until commit() for Kind::file; null for a directory.
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// --rounds-out: the lines go straight to the file as the study makes them.
class FileSink final : public fr::sim::RoundSink {
 public:
  // Keeps a reference, so the Destination must outlive the sink; run_single declares them in that
  // order.
  explicit FileSink(Destination& d) : d_(d) {}
  void write(const std::string& lines) override { d_.write(lines); }

 private:
  Destination& d_;
};

// The progress bar: rounds done, rate, time left; only on a terminal.
class Progress {
 public:
  // done is read here and not changed; run() gives the study its address through RunOptions. It
  // must outlive this object, whose thread reads it.
  Progress(long long total, std::atomic<long long>& done) : total_(total), done_(done) {
    // A short study or a redirected stderr gets no thread, and the destructor then has nothing to
    // do. The lower limit also keeps loop() from dividing by a zero total.
    if (isatty(STDERR_FILENO) && total >= 100000)
      thread_ = std::jthread([this](std::stop_token st) { loop(st); });
  }
  // Joins before erasing the line, as a still running loop could draw the bar again. The wait is
  // about one sleep of 200 ms at most.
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
      // Sleeping before the first drawing gives the rate some elapsed time to be measured over.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const long long d = done_;
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The average since the start, not the current speed; the time left assumes it holds. While
      // no round is done the rate is 0 and the time left shows as 0.
      const double rate = secs > 0 ? static_cast<double>(d) / secs : 0;
      const double left = rate > 0 ? static_cast<double>(total_ - d) / rate : 0;
      // The bar has 30 cells, rounded down: 250000 of 1000000 rounds give 7.5, so 7 marks. The
      // clamp below keeps the length valid for the string.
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

// One field and the values to study it at, in rising order.
struct Sweep {
  std::string name;
  std::vector<double> values;
};

Sweep parse_sweep(const std::string& text) {
  // The name runs to the first '=', then come exactly three parts without a colon, as in
  // "phigame=0:100:25". Whether the parts are numbers is left to parse_number.
  static const std::regex form(R"(([^=]+)=([^:]+):([^:]+):([^:]+))");
  std::smatch m;
  if (!std::regex_match(text, m, form))
    throw InputError("--sweep takes NAME=A:B:STEP, not \"" + text + "\"");
  Sweep s{m[1], {}};
  // As in parse_assignment, called for its check of the name; the 0 is a placeholder value.
  fr::sim::resolve_sets({{s.name, 0}});
  const double a = parse_number(m[2], "--sweep"), b = parse_number(m[3], "--sweep"),
               step = parse_number(m[4], "--sweep");
  if (step <= 0 || b < a) throw InputError("--sweep needs A <= B and a STEP above 0");
  // The small addition saves an end value lost to rounding: for 0:0.3:0.1 the quotient is
  // 2.9999999999999996, which would floor to 2 and drop 0.3. With it the floor is 3, and n is 4.
  const double n = std::floor((b - a) / step + 1e-9) + 1;
  // Tested while n is still a double, since a tiny step could give a count too large for the int
  // cast below.
  if (n > 1000) throw InputError("--sweep: more than 1000 values");
  for (int i = 0; i < static_cast<int>(n); ++i) {
    // Computed from the index instead of by repeated adding, so rounding errors don't pile up
    // along the sweep.
    s.values.push_back(a + step * i);
    // Each value must pass, so a bad one at the end stops the sweep before its first study is
    // played.
    check_value(s.name, s.values.back(), "--sweep " + text);
  }
  return s;
}

// Everything the command line says.
struct Options {
  // Partly filled by the parser directly; the policy, assignments and shard numbers are added
  // later from the strings below by configure() or run_exact().
  fr::sim::StudyConfig c;
  std::string policy = "plain", shard, out, sweep, rounds_out;
  std::vector<std::string> sets;
  // hardware_concurrency may return 0 when the count is unknown, so at least one job is set.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool quiet = false, yes = false;
  std::vector<std::string> merge_files;
  std::string merge_out;
  std::string replay_file, exact_file;
  long long replay_n = 0;
};

// The parser keeps references into o, so o must stay alive and in place until parsing is done.
void add_study_options(CLI::App& app, Options& o) {
  fr::sim::StudyConfig& c = o.c;
  // The upper limit also keeps the sweep's product in range: 2^50 rounds times 1000 values is
  // about 1.13e18, well inside a long long.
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
  app.add_flag("--yes", o.yes, "play a study that would take more than an hour");
  app.add_option("--exact", o.exact_file,
                 "an exact.json of the same bettors and settings, printed beside the figures");
}

// --exact FILE: the exact figures of the study's own bettors, assignments and settings file.
void attach_exact(const Options& o, fr::sim::ShardResult& r) {
  // Without --exact the result stays as it is, so callers needn't test for the option.
  if (o.exact_file.empty()) return;
  std::ifstream in(o.exact_file);
  if (!in) throw InputError("cannot read --exact " + o.exact_file + ": " + system_reason(errno));
  // With exceptions off, bad JSON comes back as a discarded value, which the next test turns into
  // a message naming the file.
  const nlohmann::json e = nlohmann::json::parse(in, nullptr, false);
  if (e.is_discarded() || !e.is_object() || !e.contains("method") || !e.contains("why"))
    throw InputError("--exact " + o.exact_file + ": not an exact.json of fruitring-sim exact");
  // The figures hold for one set of bettors, assignments and settings, so these three must equal
  // the study's identity. Seed, rounds and machines aren't compared. A field the identity lacks is
  // taken as null.
  for (const char* field : {"bettors", "set", "settings_file"})
    if (!e.contains(field) || e[field] != r.identity.value(field, nlohmann::json()))
      throw InputError("--exact " + o.exact_file + ": made for another study (its field \"" +
                       field + "\" differs)");
  r.exact = e;
}

void print_summary(const fr::sim::ShardResult& r, const Options& o) {
  if (!o.quiet) fr::sim::print_text_summary(fr::sim::summary(r), std::cout);
}

int run_merge(Options& o) {
  // Made before the shard files are read, so an unusable --out is reported first; a bad shard file
  // then leaves an earlier report untouched.
  Destination out(o.merge_out, "--out", Destination::Kind::directory);
  std::vector<fr::sim::ShardResult> parts;
  if (o.merge_files.empty()) throw InputError("merge: give the shard files");
  for (const std::string& f : o.merge_files) {
    std::ifstream in(f);
    if (!in) throw InputError("cannot read shard file " + f + ": " + system_reason(errno));
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) throw InputError(f + ": not JSON");
    parts.push_back(fr::sim::from_json(j, f));
  }
  // parts is in the order of merge_files, so the names passed along match the parts by position.
  fr::sim::ShardResult all = fr::sim::merge(std::move(parts), o.merge_files);
  // Must come before write_report, which gets the exact figures as part of the result.
  attach_exact(o, all);
  fr::sim::write_report(all, out.dir());
  out.commit();
  print_summary(all, o);
  return 0;
}

// Prepares the study itself instead of calling configure(), since the exact command has no sweep,
// shard or round count to check.
int run_exact(Options& o) {
  fr::sim::StudyConfig& c = o.c;
  c.policy_source = o.policy;
  c.policy = fr::sim::load_policy(o.policy);
  for (const std::string& s : o.sets) c.sets.push_back(parse_assignment(s));
  fr::sim::load_study_settings(c.settings_file);
  // Opened before the computation, so an --out that can't be written doesn't cost the whole run.
  Destination out(o.out, "--out", Destination::Kind::directory);
  const nlohmann::ordered_json e = fr::sim::exact_long_run(c, o.jobs);
  fr::sim::write_file(out.dir() / "exact.json", e.dump(2) + "\n");
  out.commit();
  if (!o.quiet) {
    // A null figure is an answer, not a failure: the file is still written, "why" gives the
    // reason, and the status stays 0.
    if (e["rtp_long_run"].is_null())
      std::cout << "no exact long run: " << e["why"].get<std::string>() << '\n';
    else
      std::cout << "long-run return " << e["rtp_long_run"]["text"].get<std::string>() << " = "
                << e["rtp_long_run"]["value"] << ", hit frequency "
                << e["hit_frequency_long_run"]["text"].get<std::string>() << " = "
                << e["hit_frequency_long_run"]["value"] << ", win sd " << e["win_sd_long_run"]
                << ", " << e["states"] << " states\n";
  }
  return 0;
}

// The study from the options, every value checked before anything is played.
void configure(Options& o) {
  fr::sim::StudyConfig& c = o.c;
  c.policy_source = o.policy;
  c.policy = fr::sim::load_policy(o.policy);
  // The assignments must be in c.sets before identity() is called, because attach_exact compares
  // the identity's "set" field.
  for (const std::string& s : o.sets) c.sets.push_back(parse_assignment(s));
  fr::sim::load_study_settings(c.settings_file);
  c.identity();  // the settings file is read whole
  if (!o.sweep.empty()) {
    // Without an '=' this is the whole text, which parse_sweep refuses later.
    const std::string name = o.sweep.substr(0, o.sweep.find('='));
    for (const auto& [set, value] : c.sets)
      if (set == name)
        throw InputError("--set " + name + " and --sweep " + name +
                         " do not go together: the sweep sets it for each value");
  }
  if (!o.exact_file.empty()) {  // checked before anything is played
    // An otherwise empty result with just the identity, enough for attach_exact to do its checks.
    // It is then thrown away, and run_single attaches the figures to the real result.
    fr::sim::ShardResult probe;
    probe.identity = c.identity();
    attach_exact(o, probe);
  }
  // For example, 10 rounds on 64 machines are refused with 54 machines named as left without one.
  if (c.rounds < c.machines)
    throw InputError("--rounds " + std::to_string(c.rounds) + " leaves " +
                     std::to_string(c.machines - c.rounds) + " of the " +
                     std::to_string(c.machines) +
                     " machines without a round: give at least one round per machine");
  {
    // The money the assignments leave must stay within the exact range.
    fr::Store st;
    // A scratch state: value_at returns a reference into st or locals, and the assignments are
    // written there to see their joint effect, which check_value can't judge one at a time.
    fr::ControllerLocals locals;
    for (const fr::sim::Assignment& a : fr::sim::resolve_sets(c.sets))
      fr::value_at(a.ref, st, locals) = a.value;
    const std::string why = fr::money_out_of_range(st);
    if (!why.empty()) throw InputError("--set: " + why);
  }
  // What follows concerns --shard alone.
  if (o.shard.empty()) return;
  // At most nine digits, so stoi below can't overflow an int.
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

// A study of more than an hour is played only with --yes: the rate comes from a short run of the
// study's first machine on this machine, times the cores it will use.
void check_duration(const Options& o, long long total_rounds, long long machines) {
  // The lowest of jobs, machines and hardware threads bounds what can run side by side; the outer
  // max turns an unknown thread count of 0 into 1, which also protects the division below.
  const long long cores = std::max<long long>(
      1, std::min<long long>(
             {o.jobs, machines, static_cast<long long>(std::thread::hardware_concurrency())}));
  // Fewer than a million rounds per core skip the measurement, so small studies start at once.
  if (o.yes || total_rounds / cores < 1000000) return;
  // A copy, so the caller's study keeps its own machines, rounds and shard.
  fr::sim::StudyConfig probe = o.c;
  probe.machines = 1;
  probe.rounds = 1LL << 40;
  probe.shard = probe.shards = 1;
  const double rate = fr::sim::measure_rate(probe, 0.3);
  // For example, 10^10 rounds at 500000 a second on 4 cores take 5000 seconds, which is above 3600
  // and is refused as about 1.4 hours.
  const double seconds = static_cast<double>(total_rounds) / (rate * static_cast<double>(cores));
  if (seconds <= 3600) return;
  char b[200];
  std::snprintf(b, sizeof b,
                "%lld rounds would take about %.1f hours here (%.0f rounds a second on each of "
                "%lld cores): add --yes to play them",
                total_rounds, seconds / 3600, rate, cores);
  throw InputError(b);
}

int run_sweep(const Options& o, fr::sim::RunOptions& ro, std::atomic<long long>& done) {
  // Parsed before the destination is made, so a bad sweep leaves nothing to clean up.
  const Sweep sw = parse_sweep(o.sweep);
  Destination out(o.out, "--out", Destination::Kind::directory);
  check_duration(o, o.c.rounds * static_cast<long long>(sw.values.size()), o.c.machines);
  std::vector<fr::sim::SweepRow> rows;
  {
    // The total spans all values because the done counter runs on from one study to the next. The
    // block ends the bar before any result is printed.
    Progress progress(o.c.rounds * static_cast<long long>(sw.values.size()), done);
    for (double v : sw.values) {
      // A fresh copy for each value, so assignments don't accumulate and o.c still describes the
      // common study for write_sweep. configure() has already refused a --set of the same field.
      fr::sim::StudyConfig cv = o.c;
      cv.sets.emplace_back(sw.name, v);
      // Just the summary is kept; the full result of each study is released before the next
      // begins.
      rows.push_back({v, fr::sim::summary(fr::sim::run_study(cv, ro))});
    }
  }
  fr::sim::write_sweep(sw.name, rows, o.c.identity(), out.dir());
  out.commit();
  if (!o.quiet)
    for (const auto& r : rows) {
      // Null when there is no long-run figure for this value, so it is replaced by words.
      const auto& lr = r.summary["rtp_long_run"];
      std::cout << sw.name << ' ' << r.value << ": rtp " << r.summary["rtp"] << ", long-run rtp "
                << (lr.is_null() ? std::string("none (no machine finished its warm-up)")
                                 : lr.dump())
                << ", fee revenue " << r.summary["fee_revenue"] << '\n';
    }
  return 0;
}

int run_single(const Options& o, fr::sim::RunOptions& ro, std::atomic<long long>& done) {
  const fr::sim::StudyConfig& c = o.c;
  const bool sharded = !o.shard.empty();
  // A shard yields a single partial file for the merge command, a whole study a report directory.
  Destination out(o.out, "--out", sharded ? Destination::Kind::file : Destination::Kind::directory);
  // Declared before sink, so it is destroyed after the sink that refers to it. Destination can't
  // be copied, hence emplace.
  std::optional<Destination> rounds;
  std::optional<FileSink> sink;
  if (!o.rounds_out.empty()) {
    rounds.emplace(o.rounds_out, "--rounds-out", Destination::Kind::file);
    // The header has to go in before the study runs, as the sink appends its lines to the same
    // file.
    rounds->write(fr::sim::rounds_header(c).dump() + '\n');
    sink.emplace(*rounds);
    // Points to a local; run() doesn't use ro again after this function returns.
    ro.rounds_out = &*sink;
  }
  {
    long long total = 0;
    // Counts the rounds of this shard's machines, not those of the whole study, so the estimate
    // fits what is played here.
    for (int k : fr::sim::shard_machines(c)) total += fr::sim::machine_rounds(c, k);
    check_duration(o, total, static_cast<long long>(fr::sim::shard_machines(c).size()));
  }
  fr::sim::ShardResult result;
  {
    long long total = 0;
    for (int k : fr::sim::shard_machines(c)) total += fr::sim::machine_rounds(c, k);
    Progress progress(total, done);
    result = fr::sim::run_study(c, ro);
  }
  std::string why;
  // Tested before any commit: on failure the destructors remove the temporary outputs, and an
  // earlier report stays in place.
  if (!fr::sim::conserved(result, why)) {
    std::cerr << "fruitring-sim: money not conserved: " << why << '\n';
    return 1;
  }
  // Put in place before the report, so a failure while writing the report leaves the rounds file
  // already there.
  if (rounds) rounds->commit();
  // A shard prints no summary and attaches no exact figures; merge does both for the combined
  // result.
  if (sharded) {
    out.write(fr::sim::to_json(result).dump() + '\n');
    out.commit();
    return 0;
  }
  attach_exact(o, result);
  fr::sim::write_report(result, out.dir());
  out.commit();
  print_summary(result, o);
  return 0;
}

int run(int argc, char** argv) {
  CLI::App app{"fruitring-sim: the machine's economics over many seeded rounds", "fruitring-sim"};
  app.set_version_flag("--version", "fruitring-sim " FRUITRING_VERSION);
  // No subcommand means the study itself.
  app.require_subcommand(0, 1);
  Options o;
  add_study_options(app, o);

  CLI::App* merge = app.add_subcommand("merge", "combine shard files into the report");
  // Subcommands bind to the same Options as the main command where the meaning is shared, such as
  // quiet and exact_file; merge has its own merge_out.
  merge->add_option("FILES", o.merge_files, "partial result files")->required();
  merge->add_option("--out", o.merge_out, "the report directory")->required();
  merge->add_flag("--quiet", o.quiet, "no plain-text summary on standard output");
  merge->add_option("--exact", o.exact_file, "an exact.json of the same bettors and settings");

  CLI::App* exact = app.add_subcommand(
      "exact", "exact long-run figures of a fixed-bet policy, by a Markov chain of the rounds");
  exact->add_option("--policy", o.policy, "a built-in bettor name or a TOML file");
  exact->add_option("--set", o.sets, "NAME=VALUE for a stored field");
  exact->add_option("--settings", o.c.settings_file, "a settings file, as the game reads it");
  exact->add_option("--out", o.out, "the directory for exact.json")->required();
  exact->add_option("--jobs", o.jobs, "threads (default: all cores)")->check(CLI::Range(1, 4096));
  exact->add_flag("--quiet", o.quiet, "nothing on standard output");

  CLI::App* replay =
      app.add_subcommand("replay", "a scenario for fruitring-run of one recorded round");
  replay->add_option("FILE", o.replay_file, "a --rounds-out file")->required();
  replay->add_option("N", o.replay_n, "the round's line, from 1")->required();

  // A returned value is the exit status, and the program ends with it without playing.
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;

  // A subcommand converts to true when it was given on the command line.
  if (*replay) {
    fr::sim::write_replay(o.replay_file, o.replay_n, std::cout);
    return 0;
  }
  if (*merge) return run_merge(o);
  if (*exact) return run_exact(o);

  configure(o);
  // Shared by the study and the progress bar; it lives here so that it outlasts both.
  std::atomic<long long> done{0};
  fr::sim::RunOptions ro;
  ro.jobs = o.jobs;
  ro.rounds_done = &done;
  return o.sweep.empty() ? run_single(o, ro, done) : run_sweep(o, ro, done);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, since the threads started later must inherit the blocked signals.
  watch_signals();
  try {
    // Status 2 marks input that was refused, 1 a failure while working, which includes the
    // unconserved money reported by run_single. The InputError handler stands first because
    // handlers are tried in order.
    return run(argc, argv);
  } catch (const InputError& e) {
    std::cerr << "fruitring-sim: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "fruitring-sim: " << e.what() << '\n';
    return 1;
  }
}
