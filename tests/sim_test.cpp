// The simulator: its fast path against whole frames, the independence of a study's result from
// how it is split, conservation, bad input, and the replay of a recorded round through
// fruitring-run.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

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

// merge re-checks every machine of every shard: a changed payout or credit is refused, naming
// the shard and the machine; sound shards merge, and --quiet prints nothing.
TEST(SimCommandLine, MergeRefusesATamperedShardNamingItAndTheMachine) {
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
  const struct {
    const char* field;
    long long change;
  } tampers[] = {{"payouts", 5}, {"credit_in", 1}, {"stakes", -3}};
  for (const auto& t : tampers) {
    nlohmann::json j = sound;
    j["machines"][1][t.field] = j["machines"][1][t.field].get<long long>() + t.change;
    std::ofstream(b) << j.dump();
    const SimRun r = sim("merge " + a + " " + b + " --out " + out + "2");
    EXPECT_EQ(r.status, 2) << t.field;
    EXPECT_NE(r.err.find(b), std::string::npos) << t.field << ": " << r.err;
    EXPECT_NE(r.err.find("machine 3"), std::string::npos) << t.field << ": " << r.err;
    EXPECT_FALSE(fs::exists(out + "2")) << t.field;
  }
  fs::remove_all(dir);
}

// Both returns of a plain study: with the drawdown removed it is exactly one less the fee over
// the stakes; after the warm-up the interval holds that value. The study's identity records what
// the assignments moved to overflow before the first round.
TEST(SimReport, LongRunReturnsAndIdentity) {
  StudyConfig c = small_study("plain");
  c.sets = {{"tiendutru", 5000}, {"tiendutrumax", 1000}};
  c.rounds = 4800;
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

}  // namespace
}  // namespace fr::sim
