// The machine's guards on money and on its own files: the state file sealed whole with the
// machine's key, what a restart closes, the import of an old file, an unreadable file, the
// settings file's kind and size, the secrets' parameters, the modes of the files and the back-off
// of wrong codes. The prompts' bounds are a table in tests/scenarios/money_prompt_bounds.scn.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "board/board.h"
#include "board/kinds.h"
#include "books/books.h"
#include "books_db/books_json.h"
#include "config/secrets.h"
#include "config/settings_file.h"
#include "operator/code_guard.h"
#include "scripted_prompter.h"
#include "state/board_assets.h"
#include "state/machine.h"
#include "storage/file_modes.h"
#include "storage/persistence.h"
#include "storage/state_file.h"
#include "storage/state_import.h"
#include "storage/state_key.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

const std::string kKey(32, 'm');

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class Guard : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  Settings settings(bool key_new = false) const {
    Settings s;
    s.state_dir = dir_;
    s.state_key = kKey;
    s.state_key_new = key_new;
    return s;
  }
  // The text of the state of a machine with these credits in seat 1, as a save writes it.
  static std::string saved_text(double credits, std::string_view key) {
    Machine m;
    build_board(m);
    m.s.seats[0].credits = credits;
    Snapshot snap;
    take_snapshot(m, snap);
    return state_file_text(snap, game_assets(), key);
  }
  static std::string read(std::string_view text, const StateReadRules& rules, Snapshot& out) {
    return read_state_text(text, game_assets(), game_kinds(), rules, out);
  }
  fs::path dir_ =
      fs::temp_directory_path() / ("fruitring-guard-" + std::to_string(std::random_device{}()));
};

// Whatever is added to or changed in a sealed file outside the machine is refused, also when its
// checksum is made again as anyone can make it.
TEST_F(Guard, EditsOutsideTheMachineAreRefused) {
  const std::string good = saved_text(1234, kKey);
  StateReadRules sealed;
  sealed.key = kKey;
  Snapshot snap;
  ASSERT_EQ(read(good, sealed, snap), "");
  EXPECT_EQ(snap.s.seats[0].credits, 1234);
  const std::string body = good.substr(0, good.rfind("\"checksum\""));
  const std::string end = good.substr(body.size());
  auto unkeyed = [&](std::string edited) {  // an edit sealed again without the key
    const std::string sum = state_checksum(edited);
    return edited + "\"checksum\": \"" + sum + "\"\n}\n";
  };
  std::string twice = body;
  twice.insert(twice.find("\"store\": {"), "\"frame\": 0,\n");
  const std::string edited = [&] {
    std::string t = body;
    t.replace(t.find("\"sotien1\": 1234"), 15, "\"sotien1\": 99999999");
    return t;
  }();
  struct Case {
    std::string text, why;
  };
  const Case cases[] = {
      {good.substr(0, good.size() - 2) + ", \"store\": {\"sotien1\": 99999999}\n}\n",
       "gives \"store\" twice"},
      {good + "\n", "does not end with its checksum line"},
      {twice + end, "gives \"frame\" twice"},
      {unkeyed(edited), "changed outside this machine"},
      {edited + end, "changed outside this machine"},
      {saved_text(1234, std::string(32, 'x')), "changed outside this machine"},  // another machine
      {saved_text(1234, ""), "sealed without this machine's key"},
  };
  for (const Case& c : cases) {
    const std::string why = read(c.text, sealed, snap);
    EXPECT_NE(why.find(c.why), std::string::npos) << c.why << ": " << why;
  }
}

// The fuzzers start from a file sealed as the machine seals it, with their own key.
TEST_F(Guard, TheFuzzSeedIsSealed) {
  StateReadRules sealed;
  const std::string key(32, 'k');
  sealed.key = key;
  Snapshot snap;
  EXPECT_EQ(
      read(slurp(fs::path(FRUITRING_CORPUS) / "state_bytes" / "sealed_v3.json"), sealed, snap), "");
  EXPECT_EQ(snap.version, kStateFormatVersion);
}

// A file written before the machine had a key is taken once, at the start that makes the key, and
// sealed by the next save; once the key exists such a file is refused.
TEST_F(Guard, AnUnsealedFileLoadsOnceWhenTheKeyIsMade) {
  fs::create_directories(dir_);
  write(state_file_path(dir_), saved_text(777, ""));
  {
    Machine m(settings(true));
    build_board(m);
    std::ostringstream err;
    ASSERT_EQ(resume_if_asked(m, err), Resume::resumed) << err.str();
    EXPECT_EQ(m.s.seats[0].credits, 777);
    Persistence p(m, Persistence::Writing::in_frame);
    run_frame(m, {});
  }
  EXPECT_NE(slurp(state_file_path(dir_)).find("\"version\": 3"), std::string::npos);
  Machine again(settings());
  build_board(again);
  std::ostringstream err;
  ASSERT_EQ(resume_if_asked(again, err), Resume::resumed) << err.str();
  EXPECT_EQ(again.s.seats[0].credits, 777);
  write(state_file_path(dir_), saved_text(888, ""));
  write(previous_state_file_path(dir_), saved_text(999, ""));
  Machine later(settings());
  build_board(later);
  EXPECT_EQ(resume_if_asked(later, err), Resume::from_start_values);
  EXPECT_EQ(later.s.seats[0].credits, 2000);
}

// A power cut in the top-up mode, in a display mode and with a prompt count at its last click:
// after the restart all of it is closed, and the top-up's Enter credits nothing.
TEST_F(Guard, ARestartClosesTheOperatorModes) {
  {
    Machine m(settings());
    build_board(m);
    m.s.display_mode = 1;
    m.s.top_up_stage = 8;
    m.s.top_up_seat = 1;
    m.s.reserve_prompt_clicks = 10;
    m.s.seats[1].credit_prompt_clicks = 10;
    m.engine.spawn("rong2", 528, 472);
    m.s.save_wanted = 1;
    Persistence p(m, Persistence::Writing::in_frame);
    run_frame(m, {});
  }
  ScriptedPrompter prompter;
  prompter.answers = {"100000"};
  Services sv;
  sv.prompter = &prompter;
  Machine m{.settings = settings(), .services = sv};
  build_board(m);
  std::ostringstream err;
  ASSERT_EQ(resume_if_asked(m, err), Resume::resumed) << err.str();
  EXPECT_EQ(m.s.display_mode, 0);
  EXPECT_EQ(m.s.top_up_stage, 0);
  EXPECT_EQ(m.s.top_up_seat, 0);
  EXPECT_EQ(m.s.reserve_prompt_clicks, 0);
  EXPECT_EQ(m.s.seats[1].credit_prompt_clicks, 0);
  EXPECT_EQ(m.engine.count("rong2"), 0);
  InputState in;
  in.keys.set(static_cast<std::size_t>(Key::Enter));
  run_frame(m, in);
  EXPECT_TRUE(prompter.captions.empty());
  EXPECT_EQ(m.s.seats[0].credits, 2000);
}

// A version 1 file never resumes; an operator's import takes it and books what it changes.
TEST_F(Guard, AVersionOneFileIsOnlyImportedAndBooked) {
  fs::create_directories(dir_);
  std::string v1 = saved_text(2500, "");
  v1.replace(v1.find("\"version\": 2"), 12, "\"version\": 1");
  v1 = v1.substr(0, v1.rfind(",\n\"checksum\"")) + "\n}\n";
  write(state_file_path(dir_), v1);
  Machine m(settings());
  build_board(m);
  std::ostringstream err;
  EXPECT_EQ(resume_if_asked(m, err), Resume::from_start_values);
  EXPECT_NE(err.str().find("--import-v1"), std::string::npos) << err.str();
  Books books(m);
  books.begin("start values");
  const fs::path file = dir_ / "old";
  write(file, v1);
  ASSERT_EQ(import_v1_state(m, file), "");
  EXPECT_EQ(m.s.seats[0].credits, 2500);
  EXPECT_EQ(books.meter("credit_in.1"), 500);
  EXPECT_EQ(books.events().back().kind, "state_imported");
  EXPECT_TRUE(books.balance().balanced());
  write(file, saved_text(1, kKey));  // a sealed file is the machine's own, not an import
  EXPECT_NE(import_v1_state(m, file).find("not one to import"), std::string::npos);
}

// A state file that is there but cannot be read stops the start, and stays where it is. As root
// every file can be read: the check runs in a child without root's rights.
TEST_F(Guard, AnUnreadableStateFileStopsTheStart) {
  fs::create_directories(dir_);
  write(state_file_path(dir_), saved_text(5, kKey));
  ::chmod(state_file_path(dir_).c_str(), 0);
  ::chmod(dir_.c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    Machine m(settings());
    build_board(m);
    std::ostringstream err;
    const bool stopped = resume_if_asked(m, err) == Resume::stopped &&
                         err.str().find("Permission denied") != std::string::npos;
    ::_exit(stopped ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::exists(state_file_path(dir_)));  // not moved aside
}

TEST_F(Guard, TheKeyIsMadeOnceReadableByItsOwnerOnly) {
  const fs::path file = dir_ / "config" / "state.key";
  const StateKeyResult made = load_or_make_state_key(file);
  ASSERT_EQ(made.error, "");
  EXPECT_TRUE(made.made);
  EXPECT_EQ(made.key.size(), 32u);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const StateKeyResult again = load_or_make_state_key(file);
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.key, made.key);
  write(file, "not a key\n");
  EXPECT_NE(load_or_make_state_key(file).error.find("does not hold a key"), std::string::npos);
}

// The settings are read only from a regular file under 1 MiB: a FIFO in its place does not hang
// the start; settings or state that others may write are said.
TEST_F(Guard, SettingsFilesOfTheWrongKindOrSizeAndLooseModes) {
  fs::create_directories(dir_);
  const fs::path fifo = dir_ / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(load_settings(fifo, true).error.find("is not a regular file"), std::string::npos);
  const fs::path big = dir_ / "big.toml";
  write(big, "# " + std::string(kMaxSettingsBytes, 'x') + "\n");
  EXPECT_NE(load_settings(big, true).error.find("larger than any settings file"),
            std::string::npos);
  const fs::path ok = dir_ / "ok.toml";
  write(ok, "resume = false\n");
  ::chmod(ok.c_str(), 0600);
  ::chmod(dir_.c_str(), 0700);
  EXPECT_TRUE(loose_modes(ok, dir_).empty());
  ::chmod(ok.c_str(), 0666);
  ::chmod(dir_.c_str(), 0777);
  EXPECT_EQ(loose_modes(ok, dir_).size(), 3u);  // the file, its directory, the state directory
}

TEST(Secrets, HashParametersAreBounded) {
  const std::string shipped = Settings{}.statistics_code_hash;
  EXPECT_TRUE(is_secret_hash(shipped));
  const std::string tail = shipped.substr(shipped.find(",p=1$"));
  for (const char* params :
       {"m=262144,t=12", "m=65537,t=2", "m=19456,t=5", "m=19456,t=1", "m=8192,t=2"})
    EXPECT_FALSE(is_secret_hash("$argon2id$v=19$" + std::string(params) + tail)) << params;
  for (const char* params : {"m=65536,t=4", "m=19456,t=2"})
    EXPECT_TRUE(is_secret_hash("$argon2id$v=19$" + std::string(params) + tail)) << params;
}

TEST(CodeGuard, FiveFreeAttemptsThenEachWaitTwiceTheLastUpToAMinute) {
  Machine m;
  CodeGuard g(BackoffOf::codes);
  long now = 0;
  for (int i = 0; i < 4; ++i) g.refused(m, now, 30);
  EXPECT_EQ(g.wait(m, now), 0);
  const long expected[] = {30, 60, 120, 240, 480, 960, 1800, 1800};
  for (long w : expected) {
    g.refused(m, now, 30);
    EXPECT_EQ(g.wait(m, now), w);
    now += w;  // the wait has passed: the next attempt is checked
    EXPECT_EQ(g.wait(m, now), 0);
  }
  g.accepted(m);
  g.refused(m, now, 30);
  EXPECT_EQ(g.wait(m, now), 0);
}

// Through the board: after five wrong codes F6 asks nothing for a second, and the attempt is an
// event; once the second has passed it asks again.
TEST(CodeGuard, TheKeysAskNothingWhileTheyWait) {
  ScriptedPrompter prompter;
  Services sv;
  sv.prompter = &prompter;
  Machine m{.services = sv};
  build_board(m);
  Books books(m);
  books.begin("start values");
  auto press_f6 = [&] {
    InputState in;
    in.keys.set(static_cast<std::size_t>(Key::F6));
    run_frame(m, in);
    run_frame(m, {});
  };
  for (int i = 0; i < 6; ++i) {
    prompter.answers.push_back("1");
    press_f6();
  }
  EXPECT_EQ(prompter.captions.size(), 5u);
  EXPECT_EQ(books.events().back().kind, "code_refused");
  EXPECT_EQ(details_json(books.events().back().details)["why"], "too many wrong codes");
  EXPECT_EQ(books.meter("codes_refused"), 6);
  for (int i = 0; i < 30; ++i) run_frame(m, {});
  press_f6();
  EXPECT_EQ(prompter.captions.size(), 6u);
}

}  // namespace
}  // namespace fr
