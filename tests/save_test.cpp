// The state save: when it writes, what the file holds, failures, the exit save, the reset, a kill
// in the middle of saving, and the resume option.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "board/board.h"
#include "board/kinds.h"
#include "storage/durable_file.h"
#include "storage/persistence.h"
#include "storage/state_file.h"
#include "scripted_prompter.h"
#include "state/board_assets.h"
#include "state/field_rules.h"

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

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A machine saving into its own state directory.
const std::string kKey(32, 'r');

struct Rig {
  explicit Rig(Writing w, const fs::path& dir, bool resume = false)
      : dir(dir), m{.settings = settings_for(dir, resume), .services = services()} {
    build_board(m);
    p = std::make_unique<Persistence>(m, w, &report);
  }
  static Settings settings_for(const fs::path& d, bool resume) {
    Settings s;
    s.state_dir = d;
    s.resume = resume;
    s.state_key = kKey;  // sealed as the game seals it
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
    run_frame(m, in);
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
    run_frame(r.m, {});  // no waiting between frames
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

TEST_P(Save, AStateTheLoaderWouldRefuseIsAFailedSaveNamingTheFieldAndIsKeptForRetry) {
  Rig r(GetParam(), dir_);
  r.m.s.save_wanted = 1;
  r.frame();
  ASSERT_EQ(r.saves.seen, std::vector<std::string>{"ok"});
  const std::string before = [&] {
    std::ifstream in(r.file());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  // An infinite fee, as a fee key over a huge base fee once made it: never written as null.
  r.m.s.fee = std::numeric_limits<double>::infinity();
  r.m.s.seats[1].credits = 1;
  r.m.s.save_wanted = 1;
  r.frame();
  r.frame();
  EXPECT_EQ(r.saves.seen, (std::vector<std::string>{"ok", "failed", "failed"}));
  EXPECT_EQ(r.m.s.save_wanted, 1);
  EXPECT_NE(r.report.str().find("would not read back: field phigame = inf is not a finite number"),
            std::string::npos)
      << r.report.str();
  std::ifstream in(r.file());
  std::stringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), before);
  // Once the value is one a file can hold, the kept change is written (the panel values that the
  // fee went into follow in the frame after).
  r.m.s.fee = 9;
  r.frame();
  r.frame();
  EXPECT_EQ(r.saves.seen.back(), "ok");
  EXPECT_EQ(r.saved("sotien2"), 1);
  EXPECT_EQ(r.saved("phigame"), 9);
  // The state it replaced is kept beside it.
  EXPECT_EQ(read_json(dir_ / "sys1.prev")["store"]["sotien2"], 2000);
}

TEST_P(Save, ExitSaveIsWrittenBeforeTheEndWhateverThePhase) {
  {
    Rig r(GetParam(), dir_);
    r.m.s.phase = 2;
    r.m.s.seats[2].credits = 77;
    r.m.s.save_wanted = 1;  // as the exit button leaves it
    r.m.engine.request_exit();
    run_frame(r.m, {});
    EXPECT_FALSE(fs::exists(r.file()));
  }
  EXPECT_EQ(read_json(dir_ / "sys1")["store"]["sotien3"], 77);
  EXPECT_EQ(read_json(dir_ / "sys1")["store"]["cambas"], 2);
}

// A write that fails half-way (here the file size limit, as a full disk would) leaves neither a
// temporary file taking the space nor a changed target.
TEST(DurableFile, AFailedWriteRemovesItsTemporaryFile) {
  const fs::path dir = fresh_dir("durable");
  fs::create_directories(dir);
  std::ofstream(dir / "sys1") << "old";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string why = replace_file_durably(dir / "sys1", std::string(16384, 'x'));
    ::_exit(why.find("cannot write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(temporary_beside(dir / "sys1")));
  EXPECT_EQ(slurp(dir / "sys1"), "old");
  fs::remove_all(dir);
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

TEST_F(Reset, PasswordDeletesTheResetFilesOnlyAndTheNextSaveWritesAgain) {
  Rig r(Writing::beside_frames, dir_);
  r.m.s.save_wanted = 1;
  r.frame();
  r.m.s.save_wanted = 1;
  r.frame();  // the first state is now the previous file
  const char* four[] = {"vmbuspipe.txt", "vmbuspipea.txt", "sys1", "sys1.prev", "sys2"};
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

// Tells the parent through a pipe when the first save is on disk, so that the kill always comes
// after a completed save, however slow the machine.
struct FirstSaveSignal : EventSink {
  int fd;
  bool sent = false;
  explicit FirstSaveSignal(int fd) : fd(fd) {}
  void save(bool ok, std::string_view) override {
    if (!ok || sent) return;
    sent = true;
    const char c = 1;
    (void)!::write(fd, &c, 1);
  }
};

TEST(SaveKill, KilledAtRandomMomentsWhileSavingNeverLeavesATornFileAndLosesNothingSaved) {
  const fs::path dir = fresh_dir("kill");
  std::mt19937 rng(12345);
  for (int round = 0; round < 16; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      FirstSaveSignal first(pipe_fds[1]);
      Settings st;
      st.state_dir = dir;
      st.resume = false;
      Services sv;
      sv.events = &first;
      Machine m{.settings = st, .services = sv};
      build_board(m);
      Persistence p(m);
      for (long i = 0;; ++i) {
        m.s.seats[0].credits = static_cast<double>(1000 + i);
        m.s.seats[0].stakes[i % 24] = static_cast<double>(i);
        m.s.save_wanted = 1;
        run_frame(m, {});
      }
    }
    ::close(pipe_fds[1]);
    char c = 0;
    ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);  // the first save has been written
    ::close(pipe_fds[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Whole, and the machine gets back what it had saved last.
    Settings st;
    st.state_dir = dir;
    Machine m{.settings = st};
    build_board(m);
    std::ostringstream err;
    ASSERT_EQ(resume_if_asked(m, err), fr::Resume::resumed) << round << err.str();
    EXPECT_GE(m.s.seats[0].credits, 1000) << round;
    // Killed between keeping the previous file and renaming the new one: the previous file is
    // the last completed save.
    const bool newest = fs::exists(dir / "sys1");
    EXPECT_EQ(err.str(), newest ? ""
                                : "fruitring: resuming from the previous state file " +
                                      (dir / "sys1.prev").string() + "\n");
    EXPECT_EQ(m.s.seats[0].credits,
              read_json(dir / (newest ? "sys1" : "sys1.prev"))["store"]["sotien1"].get<double>());
  }
  fs::remove_all(dir);
}

// A value that f's rule allows, made from the running numbers v (any finite) and k (1, 2, ...).
double allowed_value(const FieldInfo& f, double start, double v, int k) {
  const FieldRule& r = *field_rule(f.name);
  switch (r.kind) {
    case ValueKind::number:
    case ValueKind::money:
      return v;  // within every money rule's bounds
    case ValueKind::cap:
      return std::fabs(v) + 1;
    case ValueKind::flag:
      return k % 2;
    case ValueKind::whole:
      return r.lo + k % static_cast<int>(r.hi - r.lo + 1);
    case ValueKind::count:
      return k;
    case ValueKind::range:
      return r.lo + std::fmod(std::fabs(v), r.hi - r.lo);
    case ValueKind::constant:
      return start;
  }
  return start;
}

// The text of a state file, sealed again after an edit: its checksum made for the edited content.
std::string resealed(std::string text) {
  const std::string key = "\n\"checksum\": \"";
  const auto at = text.rfind(key);
  EXPECT_NE(at, std::string::npos);
  const std::string sum = state_checksum(std::string_view(text).substr(0, at + 1), kKey);
  return text.replace(at + key.size(), sum.size(), sum);
}

// The files the refusals moved aside.
int moved_aside(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += e.path().filename().string().find(".damaged-") != std::string::npos;
  return n;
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
    // Every value distinct where its rule leaves room, fractions and negatives among them.
    double v = -3.25;
    int k = 0;
    for (const FieldInfo& f : field_table())
      for (double& x : field_values(f, a.m.s, a.m.locals)) x = allowed_value(f, x, v += 1.125, ++k);
    // An operator mode, the top-up and a prompt count open, as a power cut may find them.
    a.m.s.display_mode = 2;
    a.m.s.top_up_stage = 8;
    a.m.s.top_up_seat = 3;
    a.m.s.fee_prompt_clicks = 10;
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
  ASSERT_EQ(resume_if_asked(b.m, err), fr::Resume::resumed) << err.str();
  // Everything as saved, but the operator's modes and prompt counts start closed.
  close_operator_state(saved_store);
  std::erase_if(saved_objects, [](const ObjectState& o) { return o.name == "rong2"; });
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
  EXPECT_EQ(b.m.engine.count("rong2"), 0);  // the top-up's marker goes with the mode
}

TEST_F(Resume, OffWhenSetOffAndRefusesFilesThatAreNotWhole) {
  {
    Rig a(Writing::in_frame, dir_);
    a.m.s.seats[0].credits = 5;
    a.m.s.save_wanted = 1;
    a.frame();
  }
  const std::string good = slurp(dir_ / "sys1");
  {
    Rig off(Writing::in_frame, dir_, false);
    std::ostringstream err;
    EXPECT_EQ(resume_if_asked(off.m, err), fr::Resume::from_start_values);
    EXPECT_EQ(off.m.s.seats[0].credits, 2000);
    EXPECT_EQ(err.str(), "");
  }
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return resealed(t.replace(at, from.size(), to));
  };
  auto unsealed = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    return t.replace(t.find(from), from.size(), to);
  };
  struct Case {
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {good.substr(0, good.size() / 2), "not a state file"},
      {replaced("\"version\": 3", "\"version\": 4"), "format version 4"},
      {unsealed("\"sotien1\": 5", "\"sotien1\": 7"), "checksum does not match"},
      {good.substr(0, good.rfind("\"checksum\"")) + "\"x\": 1\n}\n", "unknown member x"},
      {replaced("\"sotien1\": 5,\n", ""), "has no \"sotien1\""},
      {replaced("\"sotien1\": 5", "\"sotien1\": \"5\""), "field sotien1 is not a number"},
      {replaced("\"sotien1\": 5", "\"sotien1\": 1e999"), "not a state file"},
      {replaced("\"avd\": [0, ", "\"avd\": ["), "field avd is not an array of 24"},
      {replaced("\"name\": \"tuong\"", "\"name\": \"nosuch\""), "no name of this board"},
      {replaced("\"store\": {", "\"store\": {\"extra\": 1, "), "unknown field extra"},
      // Values that parse but that their meaning does not allow.
      {replaced("\"cambas\": 0", "\"cambas\": 7"),
       "field cambas = 7 is not a whole number from 0 to 3"},
      {replaced("\"bienxyz\": 0", "\"bienxyz\": 100000"), "field bienxyz = 100000"},
      {replaced("\"xdl\": 0", "\"xdl\": 0.5"), "field xdl = 0.5 is not 0 or 1"},
      {replaced("\"d2\": 0", "\"d2\": -1"), "field d2 = -1"},
      {replaced("\"avd3\": 0", "\"avd3\": 1e300"), "field avd3 = 1e+300 is beyond"},
      {replaced("\"tiendutrumax\": 999999999", "\"tiendutrumax\": 0"),
       "field tiendutrumax = 0 is not above 0"},
      {replaced("\"sotien1\": 5", "\"sotien1\": 9007199254740994"),
       "field sotien1 = 9007199254740994 is beyond 9007199254740992 either way"},
      {replaced("\"hinhquay\": [1, ", "\"hinhquay\": [100000, "), "field hinhquay[0] = 100000"},
      {replaced("\"clock\": 0", "\"clock\": -1"), "field clock = -1 is not from 0 to"},
      {replaced("\"chaydi2\": 0", "\"chaydi2\": 1e300"),
       "field chaydi2 = 1e+300 is not a whole number from 0"},
      {good + std::string(kMaxStateFileBytes, ' '), "is larger than any state file"},
  };
  int refused = 0;
  for (const Case& c : cases) {
    std::ofstream(dir_ / "sys1", std::ios::trunc | std::ios::binary) << c.text;
    Rig r(Writing::in_frame, dir_, true);
    std::ostringstream err;
    EXPECT_EQ(resume_if_asked(r.m, err), fr::Resume::from_start_values) << c.why;
    EXPECT_NE(err.str().find(c.why), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("starting from the start values"), std::string::npos);
    EXPECT_EQ(r.m.s.seats[0].credits, 2000);
    EXPECT_EQ(r.m.engine.count("object29"), 24);
    // The refused file is kept aside, whole, for whoever looks into it: the next save cannot
    // overwrite it.
    EXPECT_FALSE(fs::exists(dir_ / "sys1"));
    EXPECT_EQ(moved_aside(dir_), ++refused);
  }
  Rig none(Writing::in_frame, dir_, true);
  std::ostringstream err;
  EXPECT_EQ(resume_if_asked(none.m, err), fr::Resume::from_start_values);
  EXPECT_NE(err.str().find("no saved state"), std::string::npos);
}

// The newest file damaged, the previous one whole: the machine goes on from the previous one.
TEST_F(Resume, DamagedNewestFileFallsBackToThePreviousOne) {
  {
    Rig a(Writing::in_frame, dir_);
    a.m.s.seats[0].credits = 111;
    a.m.s.save_wanted = 1;
    a.frame();
    a.m.s.seats[0].credits = 222;
    a.m.s.save_wanted = 1;
    a.frame();
  }
  EXPECT_EQ(read_json(dir_ / "sys1.prev")["store"]["sotien1"], 111);
  const std::string newest = slurp(dir_ / "sys1");
  // Every single-bit flip of the newest file: refused and the previous file restored, or (a flip
  // in the spacing that JSON does not read) the same state; never other money.
  std::mt19937 rng(5);
  const std::string prev = slurp(dir_ / "sys1.prev");
  Snapshot saved;
  ASSERT_EQ(read_state_file(dir_ / "sys1", game_assets(), game_kinds(),
                            own_state_rules(Rig::settings_for(dir_, true)), saved)
                .why,
            "");
  for (int i = 0; i < 300; ++i) {
    std::string t = newest;
    const std::size_t bit = rng() % (t.size() * 8);
    t[bit / 8] = static_cast<char>(t[bit / 8] ^ (1 << (bit % 8)));
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    std::ofstream(dir_ / "sys1", std::ios::binary) << t;
    std::ofstream(dir_ / "sys1.prev", std::ios::binary) << prev;
    Rig r(Writing::in_frame, dir_, true);
    std::ostringstream err;
    ASSERT_EQ(resume_if_asked(r.m, err), fr::Resume::resumed) << err.str();
    if (err.str().empty()) {  // a flip in the spacing after the checksum: the same state
      for (const FieldInfo& f : field_table())
        for (std::size_t i = 0; i < f.size; ++i)
          ASSERT_EQ(field_values(f, r.m.s, r.m.locals)[i], field_values(f, saved.s, saved.l)[i])
              << f.name << " bit " << bit;
      continue;
    }
    ASSERT_EQ(r.m.s.seats[0].credits, 111) << bit;
    EXPECT_NE(err.str().find("resuming from the previous state file"), std::string::npos);
    EXPECT_EQ(moved_aside(dir_), 1);
  }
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
