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
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "books_db/audit_db.h"
#include "state/machine.h"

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

// Sound, and its meters are exactly the rounds it holds.
void expect_consistent(const fs::path& file, int attempt) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(one_value(db, "PRAGMA integrity_check"), "ok") << "after kill " << attempt;
  const std::string rounds = one_value(db, "SELECT count(*) FROM rounds");
  if (rounds.empty()) {  // killed before its schema was made: nothing else in it either
    EXPECT_EQ(one_value(db, "PRAGMA user_version"), "0") << "after kill " << attempt;
    sqlite3_close(db);
    return;
  }
  const std::string games =
      one_value(db, "SELECT coalesce(max(value), 0) FROM meters WHERE name = 'games' AND seat = 0");
  EXPECT_EQ(std::stod(rounds), std::stod(games)) << "after kill " << attempt;
  const std::string max_round = one_value(db, "SELECT coalesce(max(round), 0) FROM rounds");
  EXPECT_EQ(std::stod(max_round), std::stod(games)) << "after kill " << attempt;
  sqlite3_close(db);
  if (rounds == "0") return;
  // The payouts of the rounds add up to the won meter.
  std::string err;
  auto r = AuditReader::open(file, err);
  ASSERT_TRUE(r) << err;
  double won = 0, stakes = 0;
  for (const RoundRecord& rr : r->rounds(100000)) {
    for (double p : rr.payouts) won += p;
    for (const auto& seat : rr.bets)
      for (double b : seat) stakes += b;
  }
  const Meters m = r->meters();
  EXPECT_EQ(won, m.won) << "after kill " << attempt;
  EXPECT_EQ(stakes, m.stakes) << "after kill " << attempt;
}

TEST(BooksKill, KilledAtRandomMomentsTheDatabaseStaysWholeAndReconciles) {
  const fs::path dir = fresh_dir("kill");
  const fs::path scn = dir / "rounds.scn";
  {
    std::ofstream out(scn);
    out << "click stt2\n";
    for (int round = 0; round < 3; ++round)
      out << "key down W\nkey down Q\nframes 12\nkey up W\nkey up Q\n"
             "key down Right\nframes 1\nkey up Right\nuntil datbaslai == 1 max 3000\n"
             "frames 1000\nkey down Up\nframes 1\nkey up Up\nframes 1\n";
  }
  std::mt19937 rng(12);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int kills = 0;
  for (int attempt = 0; attempt < 200 && std::chrono::steady_clock::now() < deadline; ++attempt) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string seed = std::to_string(attempt + 1);
      ::freopen("/dev/null", "w", stdout);
      ::freopen("/dev/null", "w", stderr);
      ::execl(FRUITRING_RUN, FRUITRING_RUN, "--seed", seed.c_str(), "--state-dir", dir.c_str(),
              scn.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    kills += WIFSIGNALED(status);
    if (fs::exists(audit_db_path(dir))) expect_consistent(audit_db_path(dir), attempt);
    if (HasFailure()) break;
  }
  EXPECT_GE(kills, 150) << "too few runs were killed mid-way";
  // A last run to its end: the restart picks the books up where the database left them.
  EXPECT_EQ(run(std::string(FRUITRING_RUN) + " --check-books --state-dir '" + dir.string() + "' '" +
                scn.string() + "' >/dev/null"),
            0);
  expect_consistent(audit_db_path(dir), -1);
  std::string err;
  auto r = AuditReader::open(audit_db_path(dir), err);
  ASSERT_TRUE(r) << err;
  const auto ev = r->events(0);
  EXPECT_TRUE(std::any_of(ev.begin(), ev.end(), [](auto& e) { return e.kind == "unclean_end"; }));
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
  for (const EventRecord& e : r->events(0)) out.kinds.push_back(e.kind);
  return out;
}

// Events 0 to n-1 appear once each, in order.
void expect_all_in_order(const Recorded& rec, int n) {
  int next = 0;
  for (const std::string& k : rec.kinds)
    if (k.starts_with("e")) {
      ASSERT_EQ(k, event_name(next)) << "out of order or twice";
      ++next;
    }
  EXPECT_EQ(next, n);
}

// A recorder of the books in dir that retries a failed write every 10 ms and says so in report;
// null (with the refusal reported as a test failure) when the database is refused.
std::unique_ptr<AuditRecorder> open_retrying(const fs::path& dir, Books& books,
                                             std::ostream& report) {
  std::string refusal;
  AuditRecorder::Options opt;
  opt.retry_ms = 10;
  opt.report = &report;
  auto rec = AuditRecorder::open(dir, refusal, opt);
  if (!rec) {
    ADD_FAILURE() << refusal;
    return rec;
  }
  rec->attach(books, "test");
  return rec;
}

// Waits, up to 30 s on a loaded machine, until the recorder has written its queue and its trouble
// is over.
void wait_until_caught_up(const AuditRecorder& rec) {
  for (int i = 0; i < 6000 && (rec.queued() > 0 || !rec.problem().empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(BooksStorage, AFullDiskLosesNothingAndSaysSoOnce) {
  const fs::path dir = fresh_dir("full");
  Machine m;
  build_board(m);
  Books books(m);
  std::ostringstream report;
  auto rec = open_retrying(dir, books, report);
  ASSERT_TRUE(rec);
  rec->flush();
  rec->limit_pages(1);  // no room to grow from here on
  const std::string big(3000, 'x');
  for (int i = 0; i < 200; ++i) books.event(event_name(i), {{"pad", big}});
  for (int i = 0; i < 6000 && rec->problem().empty(); ++i)  // up to 30 s on a loaded machine
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(rec->problem().empty());
  EXPECT_FALSE(books.problem().empty()) << "the operator screen shows it";
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // several retries
  rec->limit_pages(0);
  wait_until_caught_up(*rec);
  rec->flush();
  EXPECT_TRUE(rec->problem().empty());
  const std::string said = report.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  rec.reset();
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
  Machine m;
  build_board(m);
  Books books(m);
  std::ostringstream report;
  auto rec = open_retrying(dir, books, report);
  ASSERT_TRUE(rec);
  for (int i = 0; i < 50; ++i) books.event(event_name(i));
  EXPECT_FALSE(rec->problem().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fs::remove(dir);
  fs::create_directories(dir);
  wait_until_caught_up(*rec);
  for (int i = 50; i < 60; ++i) books.event(event_name(i));
  rec.reset();
  const std::string said = report.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  expect_all_in_order(event_kinds(dir), 60);
  fs::remove_all(base);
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
