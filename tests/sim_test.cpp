// The simulator: its fast path against whole frames, the independence of a study's result from
// how it is split, conservation, bad input, and the replay of a recorded round through
// fruitring-run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "sim/exact.h"
#include "sim/policy.h"
#include "sim/replay.h"
#include "sim/report.h"
#include "sim/study.h"

namespace fr::sim {
namespace {

namespace fs = std::filesystem;

// Every round both ways, from the same seeds and stakes: every seat's credits and won points, the
// reserve, the revenues and the stop square after every round. The houses differ so that every
// outcome comes up: a rich reserve, a poor one, fees of 0 to 3, a low cap.
TEST(SimFastPath, EqualsWholeFramesRoundByRound) {
  struct House {
    const char* policy;
    double reserve, fee, cap;
  };
  const House houses[] = {{"plain", 600000, 1, 999999999},   {"random", 40, 0, 999999999},
                          {"three_all", 5000, 3, 999999999}, {"random", 600000, 2, 601000},
                          {"dearest", 200, 1, 999999999},    {"until_broke", 2000, 1, 999999999}};
  std::array<long long, kKinds> kinds{};
  int rounds = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed)
    for (const House& h : houses) {
      const Policy policy = load_policy(h.policy);
      const std::vector<Assignment> sets =
          resolve_sets({{"tiendutru", h.reserve}, {"phigame", h.fee}, {"tiendutrumax", h.cap}});
      SimMachine fast({}, seed, sets, true), full({}, seed, sets, false);
      Bettors fast_bettors(policy, seed), full_bettors(policy, seed);
      for (int round = 0; round < 60; ++round) {
        Stakes a, b;
        long long in_a = 0, in_b = 0;
        const bool more = fast_bettors.next(fast.machine().s, a, in_a);
        ASSERT_EQ(more, full_bettors.next(full.machine().s, b, in_b));
        if (!more) break;
        const RoundResult x = fast.play(a), y = full.play(b);
        const Store &s = fast.store(), &t = full.store();
        const std::string where = std::string(h.policy) + " seed " + std::to_string(seed) +
                                  " round " + std::to_string(round);
        ASSERT_TRUE(x.settled) << where << " frames " << x.frames << "/" << y.frames << " "
                               << kind_name(x.kind) << " nganlen " << s.payout_running
                               << " chaydi2 " << s.round_timer << " solanbas " << s.settled_rounds
                               << " cambas " << s.phase;
        ASSERT_EQ(x.stop_square, y.stop_square) << where;
        ASSERT_EQ(x.kind, y.kind) << where;
        ASSERT_EQ(x.frames, y.frames) << where;
        ASSERT_EQ(x.payouts, y.payouts) << where;
        ASSERT_EQ(s.seats[0].credits, t.seats[0].credits) << where;
        ASSERT_EQ(s.seats[1].credits, t.seats[1].credits) << where;
        ASSERT_EQ(s.seats[2].credits, t.seats[2].credits) << where;
        ASSERT_EQ(s.seats[0].won_points + s.seats[1].won_points + s.seats[2].won_points,
                  t.seats[0].won_points + t.seats[1].won_points + t.seats[2].won_points)
            << where;
        ASSERT_EQ(s.reserve, t.reserve) << where;
        ASSERT_EQ(s.fee_revenue, t.fee_revenue) << where;
        ASSERT_EQ(s.overflow_revenue, t.overflow_revenue) << where;
        ++kinds[static_cast<std::size_t>(x.kind)];
        ++rounds;
      }
    }
  EXPECT_GT(rounds, 2000);
  for (int k = 0; k < kKinds; ++k) {
    if (static_cast<Kind>(k) == Kind::loss) continue;
    EXPECT_GT(kinds[static_cast<std::size_t>(k)], 0) << kind_name(static_cast<Kind>(k));
  }
}

// Rounds whose draws are set to end in each kind of ending, flights among them (the sun's and the
// sweeper's: the figure's motion and touches run in flight frames): after every round the whole
// machine, every field and controller value, is the same both ways. All but the intro pointer's
// stage (bienxyz): its handler only animates the pointer, and quiet frames do not run it.
TEST(SimFastPath, ForcedEndingsLeaveTheWholeMachineAsWholeFramesDo) {
  Stakes stakes{};
  for (int k : {0, 3, 12}) stakes[0][static_cast<std::size_t>(k)] = 1;
  std::array<long long, kKinds> kinds{};
  for (int selector = 0; selector <= 10; ++selector)
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      const std::vector<Assignment> sets = resolve_sets({{"tiendutru", 600000}});
      SimMachine fast({}, seed, sets, true), full({}, seed, sets, false);
      const auto force = [selector](Machine& m) {
        m.s.outcome_kind_draw = selector;
        m.s.outcome_kind_draw_latched = 1;
      };
      for (int round = 0; round < 10; ++round) {
        const RoundResult x = fast.play(stakes, force), y = full.play(stakes, force);
        const std::string where = "selector " + std::to_string(selector) + " seed " +
                                  std::to_string(seed) + " round " + std::to_string(round);
        ASSERT_TRUE(x.settled) << where;
        ASSERT_EQ(x.kind, y.kind) << where;
        ASSERT_EQ(x.frames, y.frames) << where;
        const auto a = all_values(fast.machine()), b = all_values(full.machine());
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
          if (a[i].first == "bienxyz") continue;
          ASSERT_EQ(a[i].second, b[i].second) << where << " " << a[i].first;
        }
        ++kinds[static_cast<std::size_t>(x.kind)];
      }
    }
  EXPECT_GT(kinds[static_cast<std::size_t>(Kind::spin)], 10);
  EXPECT_GT(kinds[static_cast<std::size_t>(Kind::sweep)], 10);
}

StudyConfig small_study(const char* policy) {
  StudyConfig c;
  c.seed = 11;
  c.rounds = 1000;
  c.machines = 16;
  c.policy_source = policy;
  c.policy = load_policy(policy);
  c.sets = {{"tiendutru", 3000}};
  return c;
}

// The result depends on the seed, the size and the machines only: threads and shards merge into
// the same summary, byte for byte; and the money adds up on every machine.
TEST(SimStudy, SplitsMergeIntoTheSameSummaryAndMoneyIsConserved) {
  for (const char* policy : {"random", "until_broke"}) {
    const StudyConfig c = small_study(policy);
    RunOptions one, many;
    many.jobs = 7;
    const ShardResult whole = run_study(c, one);
    const std::string expected = summary(whole).dump(2);
    EXPECT_EQ(summary(run_study(c, many)).dump(2), expected) << policy;
    std::vector<ShardResult> parts;
    for (int k = 8; k >= 1; --k) {  // out of order on purpose
      StudyConfig s = c;
      s.shard = k;
      s.shards = 8;
      parts.push_back(
          from_json(nlohmann::json::parse(to_json(run_study(s, many)).dump()), "shard"));
    }
    EXPECT_EQ(summary(merge(std::move(parts))).dump(2), expected) << policy;
    std::string why;
    EXPECT_TRUE(conserved(whole, why)) << why;
    const auto s = summary(whole);
    EXPECT_EQ(s["rounds"].get<long long>(), c.rounds);
    long long hits = 0;
    for (long long h : s["square_hits"]) hits += h;
    EXPECT_EQ(hits, s["rounds"].get<long long>());
  }
}

TEST(SimStudy, MergeRefusesShardsThatDoNotMakeOneStudy) {
  StudyConfig c = small_study("plain");
  c.rounds = 64;
  c.shards = 2;
  c.shard = 1;
  const ShardResult a = run_study(c, {});
  c.shard = 2;
  const ShardResult b = run_study(c, {});
  StudyConfig other = c;
  other.seed = 12;
  const ShardResult b_other = run_study(other, {});
  EXPECT_THROW(merge({a}), InputError);           // a machine missing
  EXPECT_THROW(merge({a, a, b}), InputError);     // a machine twice
  EXPECT_THROW(merge({a, b_other}), InputError);  // another study
  EXPECT_NO_THROW(merge({b, a}));
}

// The command line: bad input is refused with a message and status 2, and leaves --out as it was.
struct SimRun {
  int status;
  std::string err, out;
};
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
SimRun sim(const std::string& args) {
  const fs::path base = fs::temp_directory_path() / ("sim_run_" + std::to_string(::getpid()));
  const fs::path err = base.string() + ".err", out = base.string() + ".out";
  const std::string cmd =
      std::string(FRUITRING_SIM) + " " + args + " >" + out.string() + " 2>" + err.string();
  const int raw = std::system(cmd.c_str());
  SimRun r{WEXITSTATUS(raw), slurp(err), slurp(out)};
  fs::remove(err);
  fs::remove(out);
  return r;
}

TEST(SimCommandLine, BadInputExitsWithTwoAndWritesNothing) {
  const fs::path dir = fs::temp_directory_path() / ("sim_cli_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = (dir / "report").string();
  {
    std::ofstream(dir / "bad.json") << "{\"format\": \"something else\"}";
    std::ofstream(dir / "bad_policy.toml") << "[[seat]]\nkind = \"fixed\"\nsquares = [9]\n";
  }
  const std::pair<std::string, std::string> cases[] = {
      {"--policy nobody", "unknown policy"},
      {"--policy " + (dir / "bad_policy.toml").string(), "bettable"},
      {"--set nosuchfield=3", "unknown setting name"},
      {"--set phigame=abc", "bad number"},
      {"--rounds 12x", "rounds"},
      {"--shard 9/8", "K must be from 1 to M"},
      {"--shard 0/8", "K must be from 1 to M"},
      {"--sweep phigame=3:1:1", "A <= B"},
      {"merge " + (dir / "missing.json").string(), "cannot read"},
      {"merge " + (dir / "bad.json").string(), "not a partial result"},
      {"--settings " + (dir / "missing.toml").string(), "missing.toml"},
  };
  for (const auto& [args, message] : cases) {
    const SimRun r = args.starts_with("merge")
                         ? sim(args + " --out " + out)
                         : sim("--rounds 10 --machines 2 --out " + out + " " + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << args;
  }
  // A destination that cannot be written is found before a billion rounds are played.
  std::ofstream(dir / "a_file") << "x";
  const std::string file = (dir / "a_file").string();
  const std::pair<std::string, std::string> outputs[] = {
      {"--out /proc/self/report", "cannot write --out /proc/self/report: "},
      {"--out " + file + "/report", "Not a directory"},
      {"--out " + file, "is not a directory"},
      {"--shard 1/2 --out " + file + "/part.json", "Not a directory"},
      {"--out " + out + " --rounds-out " + file + "/rounds.jsonl", "Not a directory"},
  };
  for (const auto& [args, message] : outputs) {
    const SimRun r = sim("--rounds 1000000000 --machines 2 " + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << args;
  }
  fs::remove(dir / "a_file");
  // No temporary directory is left behind either.
  int left = 0;
  for (const auto& e : fs::directory_iterator(dir))
    left += e.path().filename().string().starts_with(".") ? 1 : 0;
  EXPECT_EQ(left, 0);
  fs::remove_all(dir);
}

// A shard is sealed: merge refuses any edit of it, naming the file and the field. An edit that
// also re-seals the file is refused by the totals that the round classes give; a shard of another
// study or another build is refused naming the differing field; sound shards merge, and --quiet
// prints nothing.
TEST(SimCommandLine, MergeRefusesAnyEditOfAShardNamingTheFileAndTheField) {
  const fs::path dir = fs::temp_directory_path() / ("sim_tamper_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string a = (dir / "a.json").string(), b = (dir / "b.json").string(),
                    out = (dir / "report").string();
  for (const auto& [shard, file] : {std::pair{"1/2", a}, std::pair{"2/2", b}})
    ASSERT_EQ(sim("--rounds 80 --machines 4 --set tiendutru=500 --shard " + std::string(shard) +
                  " --out " + file)
                  .status,
              0);
  const SimRun ok = sim("merge --quiet " + a + " " + b + " --out " + out);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "");
  EXPECT_TRUE(fs::exists(fs::path(out) / "par.pdf"));
  const nlohmann::json sound = nlohmann::json::parse(slurp(b));
  const auto reseal = [](nlohmann::json j) {
    j.erase("seal");
    j["seal"] = text_sha256(j.dump());
    return j;
  };
  // The edits the file could suffer: one hit less, a stop moved from one square to another, a
  // round moved between kinds, a win swapped for a larger one, a checkpoint, a reserve value.
  const auto m1 = [](nlohmann::json& j) -> nlohmann::json& { return j["machines"][1]; };
  const auto move = [](nlohmann::json& v, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < v.size(); ++i)
      if (v[i].get<long long>() > 0) {
        v[i] = v[i].get<long long>() - 1;
        v[to == from ? (i + 1) % v.size() : to] =
            v[to == from ? (i + 1) % v.size() : to].get<long long>() + 1;
        return;
      }
  };
  const struct {
    const char* what;
    const char* field;  // named when the edit is re-sealed; nullptr: only the seal finds it
    std::function<void(nlohmann::json&)> edit;
  } edits[] = {
      {"one hit less", "hits",
       [&](nlohmann::json& j) { m1(j)["hits"] = m1(j)["hits"].get<long long>() - 1; }},
      {"a stop moved", "square_hits", [&](nlohmann::json& j) { move(m1(j)["square_hits"], 0, 0); }},
      {"a round moved between kinds", "kinds",
       [&](nlohmann::json& j) { move(m1(j)["kinds"], 0, 0); }},
      {"a win swapped for a larger one", "win_counts",
       [&](nlohmann::json& j) {
         auto& w = m1(j)["win_counts"];
         w.back()[0] = w.back()[0].get<long long>() + 10;
       }},
      {"a checkpoint", nullptr,
       [&](nlohmann::json& j) {
         m1(j)["cp_payouts"][0] = m1(j)["cp_payouts"][0].get<long long>() + 1;
       }},
      {"a reserve value", nullptr,
       [&](nlohmann::json& j) {
         m1(j)["reserve_counts"][0][0] = m1(j)["reserve_counts"][0][0].get<long long>() - 1;
       }},
      {"the payouts", "payouts",
       [&](nlohmann::json& j) { m1(j)["payouts"] = m1(j)["payouts"].get<long long>() + 5; }},
  };
  for (const auto& e : edits) {
    for (const bool resealed : {false, true}) {
      if (resealed && !e.field) continue;
      fs::remove_all(out + "2");
      nlohmann::json j = sound;
      e.edit(j);
      if (resealed) j = reseal(j);
      std::ofstream(b) << j.dump();
      const SimRun r = sim("merge " + a + " " + b + " --out " + out + "2");
      EXPECT_EQ(r.status, 2) << e.what;
      EXPECT_NE(r.err.find(b), std::string::npos) << e.what << ": " << r.err;
      const std::string field = resealed ? e.field : "seal";
      EXPECT_NE(r.err.find(field), std::string::npos) << e.what << ": " << r.err;
      EXPECT_FALSE(fs::exists(out + "2")) << e.what;
    }
  }
  // Another study, another build, an older format.
  {
    nlohmann::json j = sound;
    j["study"]["seed"] = 12;
    std::ofstream(b) << reseal(j).dump();
    const SimRun r = sim("merge " + a + " " + b + " --out " + out + "2");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"study.seed\" is 12"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b), std::string::npos) << r.err;
    j = sound;
    j["study"]["build"] = "commit 0000";
    std::ofstream(b) << reseal(j).dump();
    EXPECT_NE(sim("merge " + a + " " + b + " --out " + out + "2").err.find("study.build"),
              std::string::npos);
    j = sound;
    j["format"] = "fruitring-sim partial 1";
    std::ofstream(b) << j.dump();
    EXPECT_NE(sim("merge " + a + " " + b + " --out " + out + "2").err.find("another fruitring-sim"),
              std::string::npos);
  }
  fs::remove_all(dir);
}

// Every single change of any number of a shard is refused, in process, leaf by leaf.
TEST(SimStudy, EveryEditOfAShardIsRefused) {
  StudyConfig c = small_study("random");
  c.machines = 2;
  c.rounds = 30;
  const nlohmann::json sound = to_json(run_study(c, {}));
  ASSERT_NO_THROW(from_json(sound, "shard"));
  int edits = 0;
  std::function<void(const nlohmann::json::json_pointer&, const nlohmann::json&)> walk =
      [&](const nlohmann::json::json_pointer& at, const nlohmann::json& v) {
        if (v.is_structured()) {
          if (v.is_array())
            for (std::size_t i = 0; i < v.size(); ++i) walk(at / i, v[i]);
          else
            for (const auto& [k, x] : v.items()) walk(at / k, x);
          return;
        }
        nlohmann::json j = sound;
        if (v.is_number_integer())
          j[at] = v.get<long long>() + 1;
        else if (v.is_number())
          j[at] = v.get<double>() + 1;
        else if (v.is_string())
          j[at] = v.get<std::string>() + "x";
        else
          return;
        ++edits;
        EXPECT_THROW(from_json(j, "shard"), InputError) << at.to_string();
      };
  walk(nlohmann::json::json_pointer(), sound);
  EXPECT_GT(edits, 500);
}

// Both returns of a plain study: with the drawdown removed it is exactly one less the fee over
// the stakes; after the warm-up the interval holds that value. The study's identity records what
// the assignments moved to overflow before the first round.
TEST(SimReport, LongRunReturnsAndIdentity) {
  StudyConfig c = small_study("plain");
  c.sets = {{"tiendutru", 5000}, {"tiendutrumax", 1000}};
  c.rounds = 16 * 2400;
  RunOptions o;
  o.jobs = 4;
  const auto s = summary(run_study(c, o));
  const double fee = s["fee_revenue"].get<double>() + s["overflow_revenue"].get<double>();
  EXPECT_NEAR(s["rtp_drawdown_removed"].get<double>(), 1 - fee / s["stakes"].get<double>(), 1e-9);
  EXPECT_NEAR(s["rtp_drawdown_removed"].get<double>(), 2.0 / 3, 1e-9);  // fee 1, stake 3
  EXPECT_LE(s["rtp_long_run_ci99"][0].get<double>(), 2.0 / 3);
  EXPECT_GE(s["rtp_long_run_ci99"][1].get<double>(), 2.0 / 3);
  EXPECT_GT(s["rtp"].get<double>(), s["rtp_long_run"].get<double>());
  EXPECT_EQ(s["identity"]["reserve_to_overflow_before_round_1"].get<long long>(), 4000 * 16);
  EXPECT_EQ(s["identity"]["set"].size(), 2u);
  // The identity names the build: its commit, or the program's SHA-256.
  const std::string build = s["identity"]["build"].get<std::string>();
  EXPECT_TRUE(build.starts_with("commit ") || build.starts_with("program sha256 ")) << build;
  EXPECT_EQ(s["identity"]["study_sha256"].get<std::string>().size(), 64u);
  EXPECT_NEAR(s["rtp_fee_formula_value"].get<double>(), 2.0 / 3, 1e-9);
  EXPECT_EQ(s["max_win_rounds"].get<long long>(),
            s["win_classes"].back()["rounds"].get<long long>());
  long long kind_payouts = 0;
  for (const auto& [k, v] : s["kind_payouts"].items()) kind_payouts += v.get<long long>();
  EXPECT_EQ(kind_payouts, s["payouts"].get<long long>());
}

// Over 20 seeds of one small study, each seed's 99% interval (of the return, the long-run return
// and the hit frequency) holds the pooled estimate of the other 19 about 99% of the time, and is
// about as wide as the seeds' own spread says.
TEST(SimReport, IntervalsCoverTheOtherSeedsAndAreNotTooWide) {
  constexpr int kSeeds = 20;
  std::vector<nlohmann::ordered_json> runs;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    StudyConfig c = small_study("random");
    c.seed = static_cast<std::uint64_t>(seed);
    c.sets = {{"tiendutru", 2000}};
    c.machines = 12;
    c.rounds = 12 * 250;
    c.warm_up = 100;
    RunOptions o;
    o.jobs = 4;
    runs.push_back(summary(run_study(c, o)));
  }
  for (const char* key : {"rtp", "rtp_long_run", "hit_frequency"}) {
    const std::string ci = std::string(key) + "_ci99";
    double sum = 0, sq = 0, half = 0;
    for (const auto& r : runs) sum += r[key].get<double>();
    const double mean = sum / kSeeds;
    for (const auto& r : runs) {
      sq += (r[key].get<double>() - mean) * (r[key].get<double>() - mean);
      half += (r[ci][1].get<double>() - r[ci][0].get<double>()) / 2 / kSeeds;
    }
    int covered = 0;
    for (const auto& r : runs) {
      const double others = (sum - r[key].get<double>()) / (kSeeds - 1);
      covered += r[ci][0].get<double>() <= others && others <= r[ci][1].get<double>() ? 1 : 0;
    }
    EXPECT_GE(covered, 18) << key;
    const double spread = 2.5758 * std::sqrt(sq / (kSeeds - 1));
    EXPECT_GT(half, 0.4 * spread) << key;
    EXPECT_LT(half, 2.5 * spread) << key;
  }
}

// A recorded round replayed through fruitring-run ends as the simulator recorded it.
TEST(SimReplay, ScenarioPlaysTheRecordedRoundThroughTheWholeMachine) {
  const fs::path dir = fs::temp_directory_path() / ("sim_replay_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path rounds = dir / "rounds.jsonl";
  ASSERT_EQ(sim("--rounds 120 --machines 3 --policy random --set tiendutru=2000 --out " +
                (dir / "r").string() + " --rounds-out " + rounds.string())
                .status,
            0);
  std::vector<nlohmann::json> lines;
  {
    std::ifstream in(rounds);
    std::string line;
    std::getline(in, line);  // the study
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(lines.size(), 120u);
  // A few rounds of each machine, shows among them.
  std::set<std::string> kinds;
  int checked = 0;
  for (std::size_t n = 1; n <= lines.size(); n += 7) {
    const nlohmann::json& rec = lines[n - 1];
    std::ostringstream scenario;
    write_replay(rounds.string(), static_cast<long long>(n), scenario);
    const fs::path scn = dir / "round.scn";
    std::ofstream(scn) << scenario.str();
    const std::string cmd = std::string(FRUITRING_RUN) + " " + scn.string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ASSERT_EQ(pclose(p), 0) << out;
    const nlohmann::json d = nlohmann::json::parse(out);
    const std::string where =
        "line " + std::to_string(n) + " (" + rec["kind"].get<std::string>() + ")";
    EXPECT_EQ(d["d2"], rec["d2"]) << where;
    EXPECT_EQ(d["tiendutru"], rec["reserve"]) << where;
    EXPECT_EQ(d["tiendoanhthu"], rec["fee_revenue"]) << where;
    for (int seat = 0; seat < 3; ++seat) {
      const std::string k = std::to_string(seat + 1);
      EXPECT_EQ(d["diemtrung" + k], rec["payouts"][seat]) << where;
      EXPECT_EQ(d["sotien" + k].get<double>() + d["diemtrung" + k].get<double>(),
                rec["credits"][seat].get<double>())
          << where;
    }
    kinds.insert(rec["kind"].get<std::string>());
    ++checked;
  }
  EXPECT_GE(checked, 15);
  EXPECT_GE(kinds.size(), 2u);
  fs::remove_all(dir);
}

// The long run's 99% interval of the plain bettor holds the fee formula's value, 1 - 1/3, for at
// least 10 of 12 seeds (a small reserve, so that the warm-up is short; the rule is the default
// study's).
TEST(SimReport, LongRunIntervalCoversTheFeeFormulaAcrossSeeds) {
  int covered = 0;
  std::string misses;
  for (int seed = 1; seed <= 12; ++seed) {
    StudyConfig c = small_study("plain");
    c.seed = static_cast<std::uint64_t>(seed);
    c.sets = {{"tiendutru", 300}};
    c.machines = 16;
    c.rounds = 16 * 2600;
    RunOptions o;
    o.jobs = 8;
    const auto s = summary(run_study(c, o));
    const double truth = s["rtp_fee_formula_value"].get<double>();
    EXPECT_NEAR(truth, 2.0 / 3, 1e-9);
    const auto& ci = s["rtp_long_run_ci99"];
    const bool in = ci[0].get<double>() <= truth && truth <= ci[1].get<double>();
    covered += in ? 1 : 0;
    if (!in) misses += " seed " + std::to_string(seed) + ": " + ci.dump();
  }
  EXPECT_GE(covered, 10) << misses;
}

// One machine: the intervals come from batches of the one machine, honestly narrow. The overall
// return's interval is narrow (its value is pinned by the accounts), the long run's holds 1 - 1/3,
// and the hit frequency's holds the exact long-run value.
TEST(SimReport, OneMachineIntervalsAreHonest) {
  StudyConfig c = small_study("plain");
  c.sets = {{"tiendutru", 300}};
  c.machines = 1;
  c.rounds = 60000;
  const auto s = summary(run_study(c, {}));
  const auto width = [&](const char* k) { return s[k][1].get<double>() - s[k][0].get<double>(); };
  EXPECT_LT(width("rtp_ci99"), 0.001);
  EXPECT_LE(s["rtp_long_run_ci99"][0].get<double>(), 2.0 / 3);
  EXPECT_GE(s["rtp_long_run_ci99"][1].get<double>(), 2.0 / 3);
  EXPECT_LT(width("rtp_long_run_ci99"), 0.001);
  EXPECT_LE(s["hit_frequency_long_run_ci99"][0].get<double>(), 861.0 / 2081);
  EXPECT_GE(s["hit_frequency_long_run_ci99"][1].get<double>(), 861.0 / 2081);
  EXPECT_LT(width("hit_frequency_long_run_ci99"), 0.02);
  EXPECT_NE(s["ci_method"].get<std::string>().find("batches of ceil(sqrt(rounds)) = 245"),
            std::string::npos);
  // Per kind too, each interval around its value.
  for (const char* part : {"kind_returns", "kind_returns_long_run"}) {
    const auto& win = s[part]["win"];
    ASSERT_FALSE(win["rtp_ci99"].is_null()) << part;
    EXPECT_LE(win["rtp_ci99"][0].get<double>(), win["rtp"].get<double>()) << part;
    EXPECT_GE(win["rtp_ci99"][1].get<double>(), win["rtp"].get<double>()) << part;
  }
}

// The exact long run of three fixed-bet policies: the return as a fraction (the fee formula's),
// the stationary reserve of the plain bettor as an independent derivation gives it, and a long
// simulation's 99% intervals of the return and the hit frequency hold the exact values.
struct ExactCase {
  const char* name;
  const char* toml;  // nullptr: the built-in policy of that name
  const char* rtp;
  const char* hit;
};
class SimExactPolicy : public testing::TestWithParam<ExactCase> {};

TEST_P(SimExactPolicy, AgreesWithTheFeeFormulaAndWithALongSimulation) {
  const ExactCase& t = GetParam();
  const fs::path dir =
      fs::temp_directory_path() / ("sim_exact_" + std::string(t.name) + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string policy = t.name;
  if (t.toml) {
    policy = (dir / (std::string(t.name) + ".toml")).string();
    std::ofstream(policy) << t.toml;
  }
  StudyConfig c = small_study("plain");
  c.policy_source = policy;
  c.policy = load_policy(policy);
  c.sets = {{"tiendutru", 300}};
  const nlohmann::ordered_json e = exact_long_run(c, 4);
  ASSERT_TRUE(e["why"].is_null()) << e["why"];
  EXPECT_EQ(e["rtp_long_run"]["text"], t.rtp);
  EXPECT_EQ(e["hit_frequency_long_run"]["text"], t.hit);
  double total = 0;
  for (const auto& w : e["win_distribution_long_run"])
    total += w["probability"]["value"].get<double>();
  EXPECT_NEAR(total, 1, 1e-12);
  if (policy == "plain") {
    std::vector<std::string> pi;
    for (const auto& r : e["reserve_distribution"])
      pi.push_back(std::to_string(r["reserve"].get<long long>()) + ":" +
                   r["probability"]["text"].get<std::string>());
    EXPECT_EQ(pi, (std::vector<std::string>{"1:401/2081", "2:378/2081", "3:441/2081", "4:420/2081",
                                            "5:441/2081"}));
  }
  c.machines = 16;
  c.rounds = 16 * 4000;
  RunOptions o;
  o.jobs = 4;
  const auto s = summary(run_study(c, o));
  for (const char* k : {"rtp_long_run", "hit_frequency_long_run"}) {
    const double exact = e[k]["value"].get<double>();
    const auto& ci = s[std::string(k) + "_ci99"];
    EXPECT_LE(ci[0].get<double>(), exact) << k;
    EXPECT_GE(ci[1].get<double>(), exact) << k;
  }
  EXPECT_NEAR(s["win_sd_long_run"].get<double>(), e["win_sd_long_run"].get<double>(),
              0.05 * e["win_sd_long_run"].get<double>());
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Fixed, SimExactPolicy,
    testing::Values(ExactCase{"plain", nullptr, "2/3", "861/2081"},
                    ExactCase{"a_covered_square",
                              "[[seat]]\nkind = \"fixed\"\nsquares = [2, 3, 12]\ntop_up = 1000\n",
                              "2/3", "218/415"},
                    ExactCase{"two_seats",
                              "[[seat]]\nkind = \"fixed\"\nsquares = [0, 3]\ntop_up = 1000\n"
                              "[[seat]]\nkind = \"fixed\"\nsquares = [12, 15]\ntop_up = 1000\n",
                              "3/4", "63/103"}),
    [](const testing::TestParamInfo<ExactCase>& i) { return std::string(i.param.name); });

// Where the long run cannot be enumerated, exact.json says why, and the figures are null.
TEST(SimExact, SaysWhyWhereItCannotEnumerate) {
  for (const char* policy : {"random", "until_broke"}) {
    StudyConfig c = small_study(policy);
    const nlohmann::ordered_json e = exact_long_run(c, 2);
    EXPECT_TRUE(e["rtp_long_run"].is_null()) << policy;
    EXPECT_FALSE(e["why"].get<std::string>().empty()) << policy;
  }
}

// Refused before anything is played, with status 2 and the reason, leaving --out as it was.
TEST(SimCommandLine, RefusesValuesOutOfRangeAndStudiesItCannotMake) {
  const fs::path dir = fs::temp_directory_path() / ("sim_range_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = (dir / "report").string();
  const std::pair<std::string, std::string> cases[] = {
      {"--set tiendutru=9007199254740993", "out of range"},
      {"--set tiendutru=1e300", "out of range"},
      {"--set tiendutru=-9007199254740993", "out of range"},
      {"--set phigame=-1", "phigame"},
      {"--set tiendutrumax=0", "tiendutrumax"},
      {"--set phigame=2 --sweep phigame=0:2:1", "do not go together"},
      {"--sweep phigame=-2:0:1", "phigame"},
      {"--rounds 10 --machines 64", "54 of the 64 machines without a round"},
      {"--rounds 1000000000000 --machines 2", "add --yes"},
  };
  for (const auto& [args, message] : cases) {
    const SimRun r = sim(args.find("--rounds") == std::string::npos
                             ? "--rounds 10 --machines 2 --out " + out + " " + args
                             : args + " --out " + out);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("fruitring-sim: ")) << args << ": " << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << args;
  }
  int left = 0;
  for (const auto& e : fs::directory_iterator(dir)) left += 1 + 0 * e.path().empty();
  EXPECT_EQ(left, 0);
  fs::remove_all(dir);
}

// Figures without a long run are null in the JSON and "none" in the text; the fee formula is
// given only where the reserve settles.
TEST(SimCommandLine, UndefinedFiguresAreNoneAndTheFeeFormulaOnlyWhereTheReserveSettles) {
  const fs::path dir = fs::temp_directory_path() / ("sim_none_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = (dir / "r").string();
  ASSERT_EQ(sim("--rounds 640 --policy three_all --out " + out).status, 0);
  const auto s = nlohmann::json::parse(slurp(fs::path(out) / "summary.json"));
  for (const char* k : {"rtp_long_run", "rtp_long_run_ci99", "hit_frequency_long_run",
                        "win_sd_long_run", "rtp_fee_formula", "max_win_long_run"})
    EXPECT_TRUE(s[k].is_null()) << k;
  const std::string text = slurp(fs::path(out) / "summary.txt");
  EXPECT_NE(text.find("long-run return none (no machine finished its warm-up)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("fee formula: none"), std::string::npos) << text;
  fs::remove_all(out);
  ASSERT_EQ(sim("--rounds 20000 --machines 8 --set tiendutru=300 --out " + out).status, 0);
  const auto p = nlohmann::json::parse(slurp(fs::path(out) / "summary.json"));
  EXPECT_FALSE(p["rtp_fee_formula"].is_null());
  EXPECT_FALSE(p["rtp_long_run"].is_null());
  fs::remove_all(dir);
}

// One study, run twice, writes the same files byte for byte, the PAR sheet included; a sweep
// writes its identity.
TEST(SimCommandLine, TwoRunsOfOneStudyWriteTheSameFiles) {
  const fs::path dir = fs::temp_directory_path() / ("sim_twice_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* run : {"a", "b"})
    ASSERT_EQ(sim("--rounds 3200 --machines 8 --policy random --set tiendutru=500 --out " +
                  (dir / run).string())
                  .status,
              0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir / "a")) {
    const fs::path other = dir / "b" / e.path().filename();
    EXPECT_EQ(slurp(e.path()), slurp(other)) << e.path().filename();
    ++files;
  }
  EXPECT_GE(files, 13);
  ASSERT_EQ(
      sim("--rounds 320 --machines 4 --sweep phigame=0:2:1 --out " + (dir / "s").string()).status,
      0);
  const auto id = nlohmann::json::parse(slurp(dir / "s" / "identity.json"));
  EXPECT_EQ(id["sweep"]["values"].size(), 3u);
  EXPECT_FALSE(id["build"].get<std::string>().empty());
  fs::remove_all(dir);
}

// SIGINT or SIGTERM in the middle of a study leaves no temporary directory beside --out.
TEST(SimCommandLine, AStopBySignalLeavesNoTemporaryDirectory) {
  const fs::path dir = fs::temp_directory_path() / ("sim_signal_" + std::to_string(::getpid()));
  for (const int sig : {SIGTERM, SIGINT}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string out = (dir / "report").string();
      std::freopen("/dev/null", "w", stderr);
      execl(FRUITRING_SIM, FRUITRING_SIM, "--rounds", "100000000", "--machines", "2", "--yes",
            "--jobs", "2", "--out", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the temporary directory is there.
    bool made = false;
    for (int i = 0; i < 500 && !made; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const auto& e : fs::directory_iterator(dir)) made = made || !e.path().empty();
    }
    EXPECT_TRUE(made);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    int left = 0;
    for (const auto& e : fs::directory_iterator(dir)) left += e.path().empty() ? 0 : 1;
    EXPECT_EQ(left, 0) << sig;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fr::sim
