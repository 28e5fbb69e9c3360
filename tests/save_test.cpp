// The state save: when it writes, what the file holds, failures, the exit save, the reset, a kill
// in the middle of saving, and the resume option.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "board/kinds.h"
#include "operator/durable_file.h"
#include "operator/persistence.h"
#include "operator/state_file.h"
#include "scripted_prompter.h"
#include "state/board_assets.h"

namespace fr {
namespace {

namespace fs = std::filesystem;
using Writing = Persistence::Writing;

struct Saves : EventSink {
  std::vector<std::string> seen;  // "ok" or "failed"
  void save(bool ok, std::string_view) override { seen.push_back(ok ? "ok" : "failed"); }
};

fs::path fresh_dir(const char* what) {
  const fs::path d = fs::temp_directory_path() / (std::string("fruitring-") + what + "-" +
                                                  std::to_string(std::random_device{}()));
  fs::remove_all(d);
  return d;
}

nlohmann::json read_json(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// A machine saving into its own state directory.
struct Rig {
  explicit Rig(Writing w, const fs::path& dir, bool resume = false)
      : dir(dir), m(settings_for(dir, resume), 1, services()) {
    m.build_board();
    p = std::make_unique<Persistence>(m, w, &report);
  }
  static Settings settings_for(const fs::path& d, bool resume) {
    Settings s;
    s.state_dir = d;
    s.resume = resume;
    return s;
  }
  Services services() {
    Services sv;
    sv.prompter = &prompts;
    sv.events = &saves;
    return sv;
  }
  // One frame, and for the writer thread the wait until its work is done.
  void frame(const InputState& in = {}) {
    m.step(in);
    p->flush();
  }
  fs::path file() const { return dir / "sys1"; }
  double saved(const char* field) const { return read_json(file())["store"][field].get<double>(); }

  fs::path dir;
  ScriptedPrompter prompts;
  Saves saves;
  std::ostringstream report;
  Machine m;
  std::unique_ptr<Persistence> p;
};

class Save : public testing::TestWithParam<Writing> {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = fresh_dir("save");
};

TEST_P(Save, MarkedChangeIsWrittenInTheFirstIdleFrame) {
  Rig r(GetParam(), dir_);
  r.frame();
  EXPECT_FALSE(fs::exists(r.file()));  // nothing marked yet
  // A bet as the bet handlers place it: array element, scalar and the mark, in the input phase.
  r.m.s.seats[0].stakes[3] = 5;
  r.m.s.seats[0].stake_table[3] = 5;
  r.m.s.seats[0].credits = 1995;
  r.m.s.save_wanted = 1;
  r.frame();
  EXPECT_EQ(r.m.s.save_wanted, 0);
  EXPECT_EQ(r.saved("avd3"), 5);
  EXPECT_EQ(r.saved("sotien1"), 1995);
  EXPECT_EQ(r.saves.seen, std::vector<std::string>{"ok"});
  // While the light runs or rests on its result nothing is written; the mark waits.
  for (double phase : {1, 2, 3}) {
    r.m.s.phase = phase;
    r.m.s.closed_revenue = 40 * phase;  // a value no round rule touches
    r.m.s.save_wanted = 1;
    r.frame();
    EXPECT_EQ(r.m.s.save_wanted, 1);
    EXPECT_EQ(r.saved("doanhthu2"), 0);
  }
  r.m.s.phase = 0;
  r.frame();
  EXPECT_EQ(r.m.s.save_wanted, 0);
  EXPECT_EQ(r.saved("doanhthu2"), 120);
  EXPECT_EQ(r.saves.seen.size(), 2u);
  // The whole store is in the file, arrays as arrays.
  const nlohmann::json j = read_json(r.file());
  EXPECT_EQ(j["format"], "fruitring-state");
  EXPECT_EQ(j["version"], kStateFormatVersion);
  EXPECT_EQ(j["store"].size(), field_table().size());
  EXPECT_EQ(j["store"]["avd"][3], 5);
  EXPECT_EQ(j["store"]["avd"].size(), 24u);
  EXPECT_GE(j["objects"].size(), 60u);
  // Owner only.
  struct stat st {};
  ASSERT_EQ(::stat(r.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_P(Save, NewestSnapshotWins) {
  Rig r(GetParam(), dir_);
  for (int i = 1; i <= 50; ++i) {
    r.m.s.seats[1].credits = i;
    r.m.s.save_wanted = 1;
    r.m.step({});  // no waiting between frames
  }
  r.p->flush();
  EXPECT_EQ(r.saved("sotien2"), 50);
  EXPECT_EQ(r.m.s.save_wanted, 0);
}

TEST_P(Save, FailedSaveKeepsTheOldFileAndTheMarkAndIsTriedAgain) {
  Rig r(GetParam(), dir_);
  r.m.s.save_wanted = 1;
  r.frame();
  ASSERT_EQ(r.saved("sotien1"), 2000);
  // The temporary file cannot be made: the directory cannot take the new state.
  fs::create_directories(temporary_beside(r.file()) / "blocker");
  r.m.s.seats[0].credits = 1;
  r.m.s.save_wanted = 1;
  r.frame();
  EXPECT_EQ(r.m.s.save_wanted, 1);
  EXPECT_EQ(r.saved("sotien1"), 2000);
  r.frame();
  r.frame();
  EXPECT_EQ(r.saves.seen, (std::vector<std::string>{"ok", "failed", "failed", "failed"}));
  EXPECT_EQ(r.saved("sotien1"), 2000);
  // Reported once, naming the file.
  const std::string rep = r.report.str();
  EXPECT_NE(rep.find(".sys1.tmp"), std::string::npos) << rep;
  EXPECT_EQ(rep.find("fruitring:"), rep.rfind("fruitring:")) << rep;
  fs::remove_all(temporary_beside(r.file()));
  r.frame();
  EXPECT_EQ(r.m.s.save_wanted, 0);
  EXPECT_EQ(r.saved("sotien1"), 1);
  EXPECT_EQ(r.saves.seen.back(), "ok");
}

TEST_P(Save, ExitSaveIsWrittenBeforeTheEndWhateverThePhase) {
  {
    Rig r(GetParam(), dir_);
    r.m.s.phase = 2;
    r.m.s.seats[2].credits = 77;
    r.m.s.save_wanted = 1;  // as the exit button leaves it
    r.m.engine.request_exit();
    r.m.step({});
    EXPECT_FALSE(fs::exists(r.file()));
  }
  EXPECT_EQ(read_json(dir_ / "sys1")["store"]["sotien3"], 77);
  EXPECT_EQ(read_json(dir_ / "sys1")["store"]["cambas"], 2);
}

INSTANTIATE_TEST_SUITE_P(Writing, Save, testing::Values(Writing::in_frame, Writing::beside_frames),
                         [](const testing::TestParamInfo<Writing>& i) {
                           return i.param == Writing::in_frame ? std::string("InFrame")
                                                               : std::string("BesideFrames");
                         });

class Reset : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = fresh_dir("reset");
};

TEST_F(Reset, PasswordDeletesTheFourFilesOnlyAndTheNextSaveWritesAgain) {
  Rig r(Writing::beside_frames, dir_);
  r.m.s.save_wanted = 1;
  r.frame();
  const char* four[] = {"vmbuspipe.txt", "vmbuspipea.txt", "sys1", "sys2"};
  for (const char* f : {"vmbuspipe.txt", "vmbuspipea.txt", "sys2", "keep.txt"})
    std::ofstream(dir_ / f) << "x";
  auto all_there = [&] {
    for (const char* f : four)
      if (!fs::exists(dir_ / f)) return false;
    return true;
  };
  InputState x;
  x.keys.set(static_cast<std::size_t>(Key::X));
  // X is also the key of square 22: held, it bets as well, and its prompt opens once per press.
  // A wrong password, a near miss and a cancel keep every file.
  for (std::optional<std::string> wrong :
       {std::optional<std::string>("wrong"), std::optional<std::string>("tikatakolupa735"),
        std::optional<std::string>()}) {
    r.prompts.answers.push_back(wrong);
    for (int i = 0; i < 3; ++i) r.frame(x);
    r.frame({});
    EXPECT_TRUE(all_there());
  }
  EXPECT_EQ(r.prompts.captions, std::vector<std::string>(3, "PASS XOA:"));
  EXPECT_GT(r.m.s.seats[0].stakes[22], 0);
  EXPECT_EQ(r.saved("avd22"), r.m.s.seats[0].stakes[22]);
  // While the light runs X bets on nothing and nothing is saved, so the deletion shows.
  r.m.s.phase = 1;
  const double bet = r.m.s.seats[0].stakes[22];
  r.prompts.answers.push_back("tikatakolupa7351");
  r.frame(x);
  for (const char* f : four) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  EXPECT_TRUE(fs::exists(dir_ / "keep.txt"));
  // Memory is untouched; the next idle frame with a change marked writes the full state again.
  r.m.s.phase = 0;
  r.m.s.seats[1].credits = 4321;
  r.m.s.save_wanted = 1;
  r.frame();
  EXPECT_EQ(r.saved("sotien2"), 4321);
  EXPECT_EQ(r.saved("avd22"), bet);
}

TEST(SaveKill, KilledAtRandomMomentsWhileSavingNeverLeavesATornFile) {
  const fs::path dir = fresh_dir("kill");
  std::mt19937 rng(12345);
  int seen = 0;
  for (int round = 0; round < 16; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Settings st;
      st.state_dir = dir;
      Machine m(st);
      m.build_board();
      Persistence p(m);
      for (long i = 0;; ++i) {
        m.s.seats[0].credits = static_cast<double>(i);
        m.s.seats[0].stakes[i % 24] = static_cast<double>(i);
        m.s.save_wanted = 1;
        m.step({});
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 30000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!fs::exists(dir / "sys1")) continue;
    ++seen;
    Snapshot snap;
    EXPECT_EQ(read_state_file(dir / "sys1", game_assets(), game_kinds(), snap), "") << round;
  }
  EXPECT_GT(seen, 0);
  fs::remove_all(dir);
}

class Resume : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = fresh_dir("resume");
};

TEST_F(Resume, RoundTripGivesBackEveryFieldAndTheBoard) {
  Store saved_store;
  ControllerLocals saved_locals;
  std::vector<ObjectState> saved_objects;
  {
    Rig a(Writing::beside_frames, dir_);
    a.frame();
    // Every value distinct, fractions and negatives among them.
    double v = -3.25;
    for (const FieldInfo& f : field_table())
      for (double& x : field_values(f, a.m.s, a.m.locals)) x = (v += 1.125);
    a.m.s.save_wanted = 1;
    a.m.engine.remove(*a.m.engine.find("huongdan"));
    Object& marker = a.m.engine.spawn("rong2", 528, 472);
    marker.countdown[1] = 17;
    a.m.engine.start_path(*a.m.engine.find("cangquet"), 1, 7.5, false);
    a.m.engine.find("object29", 5)->frame = 3;
    a.p->save_at_exit();  // written now, as the machine stands
    saved_store = a.m.s;
    saved_locals = a.m.locals;
    Snapshot snap;
    take_snapshot(a.m, snap);
    saved_objects = snap.objects;
  }
  Rig b(Writing::beside_frames, dir_, true);
  std::ostringstream err;
  ASSERT_TRUE(resume_if_asked(b.m, err)) << err.str();
  for (const FieldInfo& f : field_table()) {
    const auto got = field_values(f, b.m.s, b.m.locals);
    const auto want = field_values(f, saved_store, saved_locals);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << f.name << i;
  }
  Snapshot now;
  take_snapshot(b.m, now);
  ASSERT_EQ(now.objects.size(), saved_objects.size());
  auto same = [](const ObjectState& x, const ObjectState& y) {
    return x.name == y.name && x.tag == y.tag && x.x == y.x && x.y == y.y && x.frame == y.frame &&
           x.picture == y.picture && x.animate == y.animate && x.visible == y.visible &&
           x.speed == y.speed && x.on_path == y.on_path && x.path == y.path &&
           x.segment == y.segment && x.along == y.along && x.countdown == y.countdown;
  };
  for (const ObjectState& want : saved_objects) {
    bool found = false;
    for (const ObjectState& got : now.objects) found = found || same(got, want);
    EXPECT_TRUE(found) << want.name << "#" << want.tag;
  }
  EXPECT_EQ(b.m.engine.count("huongdan"), 0);
  EXPECT_EQ(b.m.engine.count("rong2"), 1);
}

TEST_F(Resume, OffByDefaultAndRefusesFilesThatAreNotWhole) {
  {
    Rig a(Writing::in_frame, dir_);
    a.m.s.seats[0].credits = 5;
    a.m.s.save_wanted = 1;
    a.frame();
  }
  std::ifstream in(dir_ / "sys1");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string good = ss.str();
  {
    Rig off(Writing::in_frame, dir_, false);
    std::ostringstream err;
    EXPECT_FALSE(resume_if_asked(off.m, err));
    EXPECT_EQ(off.m.s.seats[0].credits, 2000);
    EXPECT_EQ(err.str(), "");
  }
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {good.substr(0, good.size() / 2), "not a state file"},
      {replaced("\"version\": 1", "\"version\": 2"), "format version 2"},
      {replaced("\"sotien1\": 5,\n", ""), "has no \"sotien1\""},
      {replaced("\"sotien1\": 5", "\"sotien1\": \"5\""), "field sotien1 is not a number"},
      {replaced("\"avd\": [0, ", "\"avd\": ["), "field avd is not an array of 24"},
      {replaced("\"name\": \"tuong\"", "\"name\": \"nosuch\""), "no name of this board"},
      {replaced("\"store\": {", "\"store\": {\"extra\": 1, "), "unknown field extra"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ / "sys1", std::ios::trunc) << c.text;
    Rig r(Writing::in_frame, dir_, true);
    std::ostringstream err;
    EXPECT_FALSE(resume_if_asked(r.m, err)) << c.why;
    EXPECT_NE(err.str().find(c.why), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("starting from the start values"), std::string::npos);
    EXPECT_EQ(r.m.s.seats[0].credits, 2000);
    EXPECT_EQ(r.m.engine.count("object29"), 24);
  }
  fs::remove(dir_ / "sys1");
  Rig none(Writing::in_frame, dir_, true);
  std::ostringstream err;
  EXPECT_FALSE(resume_if_asked(none.m, err));
  EXPECT_NE(err.str().find("no saved state"), std::string::npos);
}

}  // namespace
}  // namespace fr

namespace fr {
namespace {

// The runner with a state directory and a settings file: a second run resumes where the first
// saved, and says why when it cannot.
TEST(RunnerResume, SecondRunGoesOnFromTheSavedState) {
  const fs::path dir = fresh_dir("runner");
  fs::create_directories(dir);
  const fs::path settings = dir / "settings.toml";
  std::ofstream(settings) << "resume = true\n";
  auto run = [&](const std::string& scenario, std::string* err = nullptr) {
    std::ofstream(dir / "s.scn", std::ios::trunc) << scenario;
    const std::string cmd = std::string(FRUITRING_RUN) + " --state-dir '" +
                            (dir / "state").string() + "' --settings '" + settings.string() +
                            "' '" + (dir / "s.scn").string() + "' 2>'" + (dir / "err").string() +
                            "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    if (err) {
      std::ifstream in(dir / "err");
      std::stringstream ss;
      ss << in.rdbuf();
      *err = ss.str();
    }
    return out;
  };
  std::string err;
  EXPECT_EQ(run("set sotien2 4321\nset doanhthu -7.5\nset xdl 1\nframes 1\n", &err), "");
  EXPECT_NE(err.find("no saved state"), std::string::npos) << err;
  EXPECT_EQ(run("dump sotien2 doanhthu xdl\n", &err),
            "{\"frame\": 0, \"sotien2\": 4321, \"doanhthu\": -7.5, \"xdl\": 0}\n");
  EXPECT_EQ(err, "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fr
