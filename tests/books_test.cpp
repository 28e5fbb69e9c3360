// The books outside the frame loop: every scenario reconciles and reaches the audit database; the
// database survives the program being killed at any moment; a disk that cannot be written loses
// nothing; a database that is not ours is never touched; fruitring-audit reads what was kept.

#include "books/books.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "betting/buttons.h"
#include "board/board.h"
#include "books_db/audit_db.h"
#include "books_db/machine_books.h"
#include "round/round.h"
#include "state/machine.h"
#include "storage/persistence.h"
#include "storage/state_key.h"

namespace fs = std::filesystem;

namespace fr {
namespace {

// "e7": the test events' names (built without the char-pointer + string that GCC 12 warns about).
std::string event_name(int i) {
  std::string name = "e";
  name += std::to_string(i);
  return name;
}

fs::path fresh_dir(const std::string& name) {
  fs::path d =
      fs::temp_directory_path() / ("fruitring-books-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

int run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string output_of(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// ---- every scenario, with books

std::vector<std::string> scenarios() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FRUITRING_SCENARIOS))
    if (e.path().extension() == ".scn") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool expects_error(const fs::path& scn) {
  std::ifstream in(scn);
  std::string first;
  std::getline(in, first);
  return first.rfind("# status: ", 0) == 0 && first != "# status: 0";
}

class ScenarioBooks : public testing::TestWithParam<std::string> {};

TEST_P(ScenarioBooks, ReconcileAndAreAllKept) {
  const fs::path scn = fs::path(FRUITRING_SCENARIOS) / (GetParam() + ".scn");
  if (expects_error(scn)) GTEST_SKIP() << "a scenario that ends in an error";
  const fs::path dir = fresh_dir("scn-" + GetParam());
  fs::path settings = scn;
  settings.replace_extension(".toml");
  const std::string with =
      fs::exists(settings) ? " --settings '" + settings.string() + "'" : std::string();
  const std::string cmd = std::string(FRUITRING_RUN) + with + " --check-books --state-dir '" +
                          dir.string() + "' '" + scn.string() + "' >/dev/null";
  EXPECT_EQ(run(cmd), 0);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, ScenarioBooks, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

// ---- killed at any moment

std::string one_value(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string v;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    if (const auto* t = sqlite3_column_text(st, 0)) v = reinterpret_cast<const char*>(t);
  sqlite3_finalize(st);
  return v;
}

std::string audit(const fs::path& dir, const std::string& what) {
  return output_of(std::string(FRUITRING_AUDIT) + " --state-dir '" + dir.string() + "' " + what +
                   " 2>&1");
}

// The kills of the long set (FRUITRING_LONG=1 ./scripts/test.sh) and of every run.
// fruitring-run on a scenario in a child of its own, its output thrown away: the child's pid, or
// -1 when it could not be made.
pid_t start_runner(const fs::path& dir, const fs::path& scn, const std::string& seed = "") {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::freopen("/dev/null", "w", stdout);
  ::freopen("/dev/null", "w", stderr);
  if (seed.empty())
    ::execl(FRUITRING_RUN, FRUITRING_RUN, "--state-dir", dir.c_str(), scn.c_str(),
            static_cast<char*>(nullptr));
  else
    ::execl(FRUITRING_RUN, FRUITRING_RUN, "--seed", seed.c_str(), "--state-dir", dir.c_str(),
            scn.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

int kills_wanted() {
  const char* long_set = std::getenv("FRUITRING_LONG");
  return long_set && std::string(long_set) == "1" ? 300 : 30;
}

// Rounds with bets, re-bets, shows and collects, killed at random moments and resumed from the
// same directory each time: after every kill the database is whole, every lifetime identity holds
// exactly, the games meter matches the rounds and never goes back, and the state file is whole.
TEST(BooksKill, KilledAtRandomMomentsTheMachineAndItsBooksAgree) {
  const fs::path dir = fresh_dir("kill");
  const fs::path scn = dir / "rounds.scn";
  {
    std::ofstream out(scn);
    out << "click stt2\n";
    for (int round = 0; round < 4; ++round)
      out << "key down W\nkey down Q\nframes 12\nkey up W\nkey up Q\n"
             "key down Right\nframes 1\nkey up Right\nuntil datbaslai == 1 max 3000\n"
             // re-bets: Right on a stopped board charges the same bets again
             "frames 200\nkey down Right\nframes 1\nkey up Right\nuntil datbaslai == 1 max 3000\n"
             "frames 600\nkey down Up\nframes 1\nkey up Up\nframes 1\n";
  }
  // The kills fall anywhere in the time a whole run takes here, however loaded the machine is.
  const fs::path scratch = fresh_dir("kill-timing");
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run(std::string(FRUITRING_RUN) + " --state-dir '" + scratch.string() + "' '" +
                scn.string() + "' >/dev/null 2>&1"),
            0);
  const auto whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  fs::remove_all(scratch);
  std::mt19937 rng(12);
  const int wanted = kills_wanted();
  int kills = 0;
  double games_before = 0;
  for (int attempt = 0; kills < wanted && attempt < wanted * 3; ++attempt) {
    const pid_t pid = start_runner(dir, scn, std::to_string(attempt + 1));
    ASSERT_GE(pid, 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    kills += WIFSIGNALED(status);
    if (!fs::exists(audit_db_path(dir))) continue;  // killed before its first commit
    const std::string check = audit(dir, "check");
    EXPECT_EQ(check, "integrity: ok\nidentities: ok\n") << "after kill " << attempt;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(audit_db_path(dir).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const std::string games = one_value(
        db, "SELECT coalesce(max(value), 0) FROM meters WHERE name = 'games' AND seat = 0");
    const std::string journal_rounds =
        one_value(db, "SELECT count(*) FROM journal WHERE type = 'round'");
    sqlite3_close(db);
    if (!games.empty()) {
      EXPECT_GE(std::stod(games), games_before) << "a settled round was lost, kill " << attempt;
      EXPECT_EQ(std::stod(games), std::stod(journal_rounds)) << "after kill " << attempt;
      games_before = std::stod(games);
    }
    // The state file is whole: never a torn file, whatever the moment.
    if (fs::exists(dir / "sys1")) {
      std::ifstream in(dir / "sys1");
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(text.find("\"checksum\""), std::string::npos) << "torn, kill " << attempt;
    }
    if (HasFailure()) break;
  }
  EXPECT_GE(kills, wanted) << "too few runs were killed mid-way";
  EXPECT_GT(games_before, 0) << "no round was ever settled";
  // A last run to its end: the restart picks the books up where the database left them.
  EXPECT_EQ(run(std::string(FRUITRING_RUN) + " --check-books --state-dir '" + dir.string() + "' '" +
                scn.string() + "' >/dev/null"),
            0);
  std::string err;
  auto r = AuditReader::open(audit_db_path(dir), err);
  ASSERT_TRUE(r) << err;
  const auto ev = r->events(0);
  EXPECT_TRUE(std::any_of(ev.begin(), ev.end(), [](auto& e) { return e.kind == "unclean_end"; }));
  std::printf("kills: %d, rounds settled and kept: %.0f\n", kills, games_before);
  fs::remove_all(dir);
}

// ---- a disk that cannot be written

struct Recorded {
  std::vector<std::string> kinds;
};
Recorded event_kinds(const fs::path& dir) {
  std::string err;
  auto r = AuditReader::open(audit_db_path(dir), err);
  Recorded out;
  if (!r) return out;
  // The test's own events are adjustments numbered in their details.
  for (const EventRecord& e : r->events(0))
    out.kinds.push_back(
        e.details.contains("test_event") ? event_name(e.details["test_event"].get<int>()) : e.kind);
  return out;
}

// Events 0 to n-1 appear once each, in order.
void expect_all_in_order(const Recorded& rec, int n) {
  int next = 0;
  for (const std::string& k : rec.kinds)
    if (k.starts_with("e") && k != "exit") {
      ASSERT_EQ(k, event_name(next)) << "out of order or twice";
      ++next;
    }
  EXPECT_EQ(next, n);
}

// A machine whose books and state are committed to dir, in the frame.
struct Committed {
  Machine m;
  Books books{m};
  std::unique_ptr<AuditRecorder> rec;
  std::unique_ptr<Persistence> p;
  Committed(const fs::path& dir, std::ostream& report) {
    m.settings.state_dir = dir;
    build_board(m);
    books.keep_changes(true);
    std::string refusal;
    AuditRecorder::Options opt;
    opt.report = &report;
    rec = AuditRecorder::open(dir, refusal, opt);
    if (!rec) {
      ADD_FAILURE() << refusal;
      return;
    }
    rec->attach(books, "test");
    books.begin("test");
    p = std::make_unique<Persistence>(m, Persistence::Writing::in_frame, &report, rec.get());
  }
};

TEST(BooksStorage, AFullDiskStopsPlayLosesNothingAndSaysSoOnce) {
  const fs::path dir = fresh_dir("full");
  std::ostringstream report;
  {
    Committed c(dir, report);
    ASSERT_TRUE(c.rec);
    c.p->save_step();
    c.rec->limit_pages(1);  // no room to grow from here on
    const std::string big(3000, 'x');
    for (int i = 0; i < 200; ++i) {
      c.books.event(EventKind::adjustment, {{"test_event", i}, {"pad", big}});
      c.p->save_step();
    }
    EXPECT_FALSE(c.books.accepting()) << "no bets while nothing can be kept";
    EXPECT_NE(c.books.stopped_reason().find("full"), std::string::npos) << c.books.stopped_reason();
    const double credits = c.m.s.seats[0].credits;
    bet_step(c.m, 0);
    EXPECT_EQ(c.m.s.seats[0].credits, credits) << "a bet went through";
    c.rec->limit_pages(0);
    c.p->save_step();
    EXPECT_TRUE(c.books.accepting());
    c.p->save_step();
  }
  const std::string said = report.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  const Recorded got = event_kinds(dir);
  expect_all_in_order(got, 200);
  EXPECT_NE(std::find(got.kinds.begin(), got.kinds.end(), "books_write_failed"), got.kinds.end());
  EXPECT_NE(std::find(got.kinds.begin(), got.kinds.end(), "books_write_recovered"),
            got.kinds.end());
  fs::remove_all(dir);
}

TEST(BooksStorage, AStateDirectoryThatCannotBeWrittenCatchesUpWhenItCan) {
  const fs::path base = fresh_dir("readonly");
  // A file where the directory should be: nothing can be made there, whoever runs the test.
  const fs::path dir = base / "state";
  std::ofstream(dir) << "in the way";
  std::ostringstream report;
  {
    Committed c(dir, report);
    ASSERT_TRUE(c.rec);
    for (int i = 0; i < 50; ++i) {
      c.books.event(EventKind::adjustment, {{"test_event", i}});
      c.p->save_step();
    }
    EXPECT_FALSE(c.books.accepting());
    fs::remove(dir);
    fs::create_directories(dir);
    for (int i = 50; i < 60; ++i) {
      c.books.event(EventKind::adjustment, {{"test_event", i}});
      c.p->save_step();
    }
    EXPECT_TRUE(c.books.accepting());
  }
  expect_all_in_order(event_kinds(dir), 60);
  fs::remove_all(base);
}

// ---- damaged books stop the start, never a quiet new database

// Two rounds played to the end in dir, the state file written.
void play_two_rounds(const fs::path& dir, const std::string& tail = "") {
  const fs::path scn = dir.parent_path() / (dir.filename().string() + ".scn");
  std::ofstream(scn) << "click stt2\n"
                        "key down Q\nframes 6\nkey up Q\nkey down Right\nframes 1\nkey up Right\n"
                        "until datbaslai == 1 max 3000\nframes 600\nkey down Up\nframes 1\n"
                        "key up Up\nframes 30\n"
                        "key down Q\nframes 6\nkey up Q\nkey down Right\nframes 1\nkey up Right\n"
                        "until datbaslai == 1 max 3000\nframes 600\n"
                     << tail;
  ASSERT_EQ(run(std::string(FRUITRING_RUN) + " --state-dir '" + dir.string() + "' '" +
                scn.string() + "' >/dev/null 2>&1"),
            0);
}

// The runner's start on dir: its exit status and what it said.
std::pair<int, std::string> start_on(const fs::path& dir) {
  // Beside the test's own files, never in the directory under test (which may be full).
  const fs::path scn = fresh_dir("start") / "bet.scn";
  std::ofstream(scn) << "key down Q\nframes 6\nkey up Q\nframes 2\ndump sotien1\n";
  const fs::path said = scn.parent_path() / "said.txt";
  const int rc = run(std::string(FRUITRING_RUN) + " --state-dir '" + dir.string() + "' '" +
                     scn.string() + "' >'" + said.string() + "' 2>&1");
  std::ifstream in(said);
  return {rc, std::string((std::istreambuf_iterator<char>(in)), {})};
}

// A small file system of our own (full disk, read-only); false where mounting is not allowed.
bool mount_tmpfs(const fs::path& at, const std::string& size) {
  fs::create_directories(at);
  return run("mount -t tmpfs -o size=" + size + ",mode=0700 tmpfs '" + at.string() +
             "' 2>/dev/null") == 0;
}

TEST(BooksDamage, EveryCaseStopsTheStartWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* said;  // in the message
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& d) { fs::remove(audit_db_path(d)); }, "are missing"},
      {"truncated", [](const fs::path& d) { fs::resize_file(audit_db_path(d), 0); },
       "are empty (truncated)"},
      {"rolled back (an older copy put back)",
       [](const fs::path& d) {
         fs::copy_file(d.string() + ".old", audit_db_path(d), fs::copy_options::overwrite_existing);
       },
       "rolled back"},
      {"a corrupt page",
       [](const fs::path& d) {
         std::fstream f(audit_db_path(d), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(3 * 4096);  // the whole of the meters' page
         const std::string junk(4096, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    const fs::path dir = fresh_dir("damage") / "state";
    play_two_rounds(dir);
    fs::copy_file(audit_db_path(dir), dir.string() + ".old");
    play_two_rounds(dir);  // the books and the state go on past the copy
    c.damage(dir);
    const auto before = fs::exists(audit_db_path(dir)) ? fs::file_size(audit_db_path(dir)) : 0;
    const auto [rc, said] = start_on(dir);
    EXPECT_EQ(rc, 2) << c.name << ": " << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(said.find("sotien1"), std::string::npos) << c.name << ": it played";
    EXPECT_EQ(fs::exists(audit_db_path(dir)) ? fs::file_size(audit_db_path(dir)) : 0, before)
        << c.name << ": the books were written";
    // The operator's recovery: new books from the state file, marked as rebuilt.
    EXPECT_EQ(run(std::string(FRUITRING_AUDIT) + " --state-dir '" + dir.string() +
                  "' rebuild >/dev/null 2>&1"),
              0)
        << c.name;
    EXPECT_EQ(audit(dir, "check"), "integrity: ok\nidentities: ok\n") << c.name;
    EXPECT_NE(audit(dir, "events").find("books_rebuilt"), std::string::npos) << c.name;
    EXPECT_EQ(start_on(dir).first, 0) << c.name;
    fs::remove_all(dir.parent_path());
  }
}

TEST(BooksDamage, TheWalRemovedAfterAKillIsARolledBackDatabase) {
  const fs::path dir = fresh_dir("wal") / "state";
  play_two_rounds(dir);
  // Two more rounds in a run that is killed while it idles, its last commits still in the WAL.
  const fs::path scn = dir.parent_path() / "more.scn";
  std::ofstream(scn) << "click stt2\nkey down Q\nframes 6\nkey up Q\nkey down Right\nframes 1\n"
                        "key up Right\nuntil datbaslai == 1 max 3000\nframes 600\nkey down Up\n"
                        "frames 1\nkey up Up\nframes 3000000\n";
  const pid_t pid = start_runner(dir, scn);
  ASSERT_GE(pid, 0);
  const std::string games_before = audit(dir, "meters");
  for (int i = 0; i < 600 && audit(dir, "meters") == games_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(fs::exists(dir / "audit.sqlite3-wal"));
  fs::remove(dir / "audit.sqlite3-wal");
  fs::remove(dir / "audit.sqlite3-shm");
  const auto [rc, said] = start_on(dir);
  EXPECT_EQ(rc, 2) << said;
  EXPECT_NE(said.find("rolled back"), std::string::npos) << said;
  fs::remove_all(dir.parent_path());
}

TEST(BooksDamage, AFullDiskOrAReadOnlyDirectoryStopsPlayWithItsRealReason) {
  const fs::path base = fresh_dir("fs");
  const fs::path mnt = base / "mnt";
  if (!mount_tmpfs(mnt, "4m")) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Case {
    const char* name;
    std::string prepare;  // shell, in the mounted file system
    const char* said;
  };
  const Case cases[] = {
      {"full disk", "dd if=/dev/zero of='" + (mnt / "filler").string() + "' bs=64k 2>/dev/null",
       "No space left on device"},
      {"read-only", "mount -o remount,ro '" + mnt.string() + "'", "Read-only file system"},
  };
  for (const Case& c : cases) {
    const fs::path dir = mnt / "state";
    play_two_rounds(dir);
    run(c.prepare);
    const auto [rc, said] = start_on(dir);
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    // The bet was refused: the seat keeps its credits.
    EXPECT_EQ(said.find("\"sotien1\":1999"), std::string::npos) << c.name << ": " << said;
    // The books can still be read.
    EXPECT_NE(audit(dir, "meters").find("\"games\":2"), std::string::npos) << c.name;
    run("mount -o remount,rw '" + mnt.string() + "'");
    fs::remove_all(mnt / "filler");
    fs::remove_all(dir);
  }
  run("umount '" + mnt.string() + "'");
  fs::remove_all(base);
}

// ---- one machine per directory

TEST(BooksLock, ASecondInstanceRefusesAtOnceWhileTheFirstPlaysOn) {
  const fs::path dir = fresh_dir("lock") / "state";
  play_two_rounds(dir);
  const fs::path scn = dir.parent_path() / "long.scn";
  std::ofstream(scn) << "frames 3000000\n";
  const pid_t pid = start_runner(dir, scn);
  ASSERT_GE(pid, 0);
  const std::string holder = std::to_string(pid);
  for (int i = 0; i < 400; ++i) {  // until the first holds the lock
    std::ifstream in(dir / "lock");
    std::string got;
    if (std::getline(in, got) && got == holder) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const auto [rc, said] = start_on(dir);
  EXPECT_EQ(rc, 2) << said;
  EXPECT_NE(said.find(dir.string()), std::string::npos) << said;
  EXPECT_NE(said.find("process " + holder), std::string::npos) << said;
  EXPECT_EQ(run(std::string(FRUITRING_AUDIT) + " --state-dir '" + dir.string() +
                "' rebuild >/dev/null 2>&1"),
            2);
  // Readers read beside it.
  EXPECT_NE(audit(dir, "meters").find("\"games\":2"), std::string::npos);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the first instance ended";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(dir.parent_path());
}

// ---- lifetime identities

// The runner's machine in dir, opened and resumed as a start does, with its saving.
struct OpenedMachine {
  explicit OpenedMachine(const fs::path& dir) {
    m.settings.state_dir = dir;
    m.settings.state_key = load_or_make_state_key(dir / "state.key").key;  // the runner's
    build_board(m);
    books.emplace(m);
    opened = open_machine_store(m, *books, "test", true, err, store);
    if (opened.empty())
      saving.emplace(m, Persistence::Writing::in_frame, &err, store.recorder.get(),
                     store.state_file_hash);
  }
  Machine m;
  std::optional<Books> books;
  MachineStore store;
  std::ostringstream err;
  std::string opened;  // why it could not be opened, or empty
  std::optional<Persistence> saving;
};

// Money that moved without being booked is a critical-memory error: no bet, no start, an event;
// only the operator's clear ends it, and the identities count from there. A restart does not clear
// it: the books' starting values are those of their first start.
TEST(BooksLifetime, AnUnbookedChangeStopsPlayUntilTheOperatorClearsIt) {
  const fs::path dir = fresh_dir("lifetime") / "state";
  play_two_rounds(dir, "key down Up\nframes 1\nkey up Up\nframes 30\n");
  {
    OpenedMachine om(dir);
    ASSERT_EQ(om.opened, "");
    Machine& m = om.m;
    Books& books = *om.books;
    Persistence& p = *om.saving;
    EXPECT_TRUE(books.accepting()) << books.stopped_reason();
    m.s.seats[1].credits += 7;  // not booked
    m.s.credits_total += 7;
    ASSERT_EQ(m.s.phase, 0);
    player_start(m);
    EXPECT_EQ(m.s.phase, 0) << "the round started";
    EXPECT_NE(books.critical().find("seat 2 is off by 7 points"), std::string::npos)
        << books.critical();
    const double credits = m.s.seats[0].credits;
    bet_step(m, 3);
    EXPECT_EQ(m.s.seats[0].credits, credits) << "a bet went through";
    p.save_step();
  }
  // The restart finds the books off from their first start, and stops again.
  {
    const auto [rc, said] = start_on(dir);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(said.find("Critical memory error"), std::string::npos) << said;
    EXPECT_NE(said.find("\"sotien1\": 2000"), std::string::npos) << "a bet went through: " << said;
  }
  EXPECT_NE(audit(dir, "events").find("critical_memory_error"), std::string::npos);
  {
    OpenedMachine om(dir);
    ASSERT_EQ(om.opened, "");
    Books& books = *om.books;
    Persistence& p = *om.saving;
    EXPECT_FALSE(books.accepting());
    books.clear_critical();
    EXPECT_TRUE(books.accepting());
    p.save_step();
  }
  EXPECT_EQ(start_on(dir).second.find("Critical"), std::string::npos);
  EXPECT_NE(audit(dir, "events").find("critical_memory_cleared"), std::string::npos);
  fs::remove_all(dir.parent_path());
}

// ---- a database that is not ours

TEST(BooksStorage, ADatabaseNotOursOrNewerIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string sql;  // empty: a file that is no database at all
  };
  const Case cases[] = {
      {"another program's", "CREATE TABLE t(x); INSERT INTO t VALUES(1);"},
      {"newer", "PRAGMA application_id=1179796043; PRAGMA user_version=99; CREATE TABLE t(x);"},
      {"not a database", ""},
  };
  for (const Case& c : cases) {
    const fs::path dir = fresh_dir("foreign");
    const fs::path file = audit_db_path(dir);
    if (c.sql.empty()) {
      std::ofstream(file) << std::string(4096, 'z');
    } else {
      sqlite3* db = nullptr;
      sqlite3_open(file.c_str(), &db);
      sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    const auto before = fs::file_size(file);
    const auto stamp = fs::last_write_time(file);
    std::string refusal;
    EXPECT_EQ(AuditRecorder::open(dir, refusal), nullptr) << c.name;
    EXPECT_FALSE(refusal.empty()) << c.name;
    EXPECT_EQ(fs::file_size(file), before) << c.name;
    EXPECT_EQ(fs::last_write_time(file), stamp) << c.name;
    // The runner stops its start with the message.
    const std::string cmd = std::string(FRUITRING_RUN) + " --state-dir '" + dir.string() +
                            "' - </dev/null 2>&1 >/dev/null";
    EXPECT_NE(output_of(cmd).find("audit.sqlite3"), std::string::npos) << c.name;
    fs::remove_all(dir);
  }
}

// ---- fruitring-audit

TEST(BooksAudit, ReadsMetersRecallEventsAndExports) {
  const fs::path dir = fresh_dir("audit");
  const fs::path scn = dir / "play.scn";
  std::ofstream(scn) << "click stt3\nset sotien3 100\nkey down R\nframes 9\nkey up R\n"
                        "key down Right\nframes 1\nkey up Right\nuntil datbaslai == 1\n"
                        "frames 900\nkey down Up\nframes 1\nkey up Up\nframes 1\n"
                        "dump meter.games meter.bet.3 meter.credit_out.3\n";
  const std::string dumped = output_of(std::string(FRUITRING_RUN) + " --state-dir '" +
                                       dir.string() + "' '" + scn.string() + "'");
  const auto d = nlohmann::json::parse(dumped);
  EXPECT_EQ(d["meter.games"], 1);
  EXPECT_EQ(d["meter.bet.3"], 3);
  EXPECT_EQ(d["meter.credit_out.3"], 1900) << "the set of a seat's credits is an adjustment";

  const std::string audit = std::string(FRUITRING_AUDIT) + " --state-dir '" + dir.string() + "' ";
  const auto meters = nlohmann::json::parse(output_of(audit + "meters"));
  EXPECT_EQ(meters["games"], 1);
  ASSERT_EQ(meters["seats"].size(), 3u);
  EXPECT_EQ(meters["seats"][2]["bet"], 3);

  std::istringstream recall(output_of(audit + "recall --last 10"));
  std::string line;
  ASSERT_TRUE(std::getline(recall, line));
  const auto r = nlohmann::json::parse(line);
  for (const char* key : {"round", "time", "stop", "kind", "bets", "payouts"})
    EXPECT_TRUE(r.contains(key)) << key;
  ASSERT_EQ(r["bets"].size(), 3u);
  EXPECT_EQ(r["bets"][2].size(), 24u);
  EXPECT_EQ(r["bets"][2][3], 3);
  EXPECT_EQ(r["payouts"].size(), 3u);

  // The runner's clock starts at 2026-01-01T00:00:00Z: the adjustment is at frame 2 or so, the
  // exit some 30 seconds later.
  std::istringstream all(output_of(audit + "events"));
  std::vector<std::string> kinds;
  for (std::string l; std::getline(all, l);) kinds.push_back(nlohmann::json::parse(l)["kind"]);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "adjustment"), kinds.end());
  EXPECT_EQ(kinds.back(), "exit");
  std::istringstream late(output_of(audit + "events --since 2026-01-01T00:00:20Z"));
  std::vector<std::string> late_kinds;
  for (std::string l; std::getline(late, l);)
    late_kinds.push_back(nlohmann::json::parse(l)["kind"]);
  EXPECT_EQ(late_kinds, std::vector<std::string>{"exit"});

  EXPECT_EQ(run(audit + "export --csv '" + (dir / "csv").string() + "'"), 0);
  for (const char* t : {"meters", "rounds", "events"})
    EXPECT_TRUE(fs::exists(dir / "csv" / (std::string(t) + ".csv"))) << t;
  std::ifstream rounds_csv(dir / "csv" / "rounds.csv");
  std::string header;
  std::getline(rounds_csv, header);
  EXPECT_EQ(header, "round,time,seat,stop,kind,record");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fr
