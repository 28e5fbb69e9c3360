// The floor link's pure parts: the broker address, machine ids, command signatures; and the
// journal it publishes from, as a real run leaves it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "books/journal.h"
#include "books/meters.h"
#include "books_db/books_json.h"

#if FRUITRING_FLOOR
#include "floor_link/ack_wait.h"
#include "floor_link/floor_link.h"
#endif

namespace fr {
namespace {

#if FRUITRING_FLOOR
// A URL that parses must give all three parts, and a refused one must also leave a reason in
// error. With no port in the URL the scheme decides it: 1883 for mqtt, 8883 for mqtts.
TEST(FloorLink, BrokerAddresses) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    bool tls;
  };
  const Case cases[] = {
      {"mqtt://floor.example:1883", true, "floor.example", 1883, false},
      {"mqtt://10.0.0.5", true, "10.0.0.5", 1883, false},
      {"mqtts://floor.example", true, "floor.example", 8883, true},
      {"mqtts://floor.example:9000/", true, "floor.example", 9000, true},
      {"tcp://floor.example:1883", false, "", 0, false},
      {"mqtt://:1883", false, "", 0, false},
      {"mqtt://h:0", false, "", 0, false},
      {"mqtt://h:65536", false, "", 0, false},
      {"mqtt://h:12a", false, "", 0, false},
      {"mqtt://user@h:1883", false, "", 0, false},
      {"", false, "", 0, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto a = parse_broker(c.url, error);
    ASSERT_EQ(a.has_value(), c.ok) << c.url << ": " << error;
    // A refused address holds no value, so the loop moves on before the checks below would
    // dereference it.
    if (!a) {
      EXPECT_FALSE(error.empty()) << c.url;
      continue;
    }
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->tls, c.tls) << c.url;
  }
}

// In MQTT a slash separates topic levels, and + and # are wildcards, so an id holding one could
// name more than its own machine.
TEST(FloorLink, MachineIdsCannotReachIntoOtherTopics) {
  for (const char* ok : {"m01", "hall-2_07", "A"}) EXPECT_TRUE(valid_machine_id(ok)) << ok;
  for (const char* bad : {"", "a/b", "+", "#", "m 1", "m\n1", "../x"})
    EXPECT_FALSE(valid_machine_id(bad)) << bad;
  // Every character here is allowed, so length alone causes the refusal.
  EXPECT_FALSE(valid_machine_id(std::string(65, 'a')));
}

TEST(FloorLink, CommandSignaturesCoverEveryField) {
  const std::string key(64, 'a'), other = std::string(63, 'a') + "b";
  const std::string base = sign_command(key, command_text("m01", "disable", "alice", 5));
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, sign_command(key, command_text("m01", "disable", "alice", 5)));
  for (const std::string& changed :
       {sign_command(other, command_text("m01", "disable", "alice", 5)),
        sign_command(key, command_text("m02", "disable", "alice", 5)),
        sign_command(key, command_text("m01", "enable", "alice", 5)),
        sign_command(key, command_text("m01", "disable", "bob", 5)),
        sign_command(key, command_text("m01", "disable", "alice", 6))})
    EXPECT_NE(changed, base);
  EXPECT_TRUE(sign_command("not hex", "x").empty());
  EXPECT_TRUE(sign_command(std::string(62, 'a'), "x").empty());
}

// The machine's wait for the floor's acknowledgement, driven through time by hand.
struct Waiting {
  AckWait wait{42};
  AckWait::Clock::time_point t{};
  std::int64_t seq = 0;
  int probes = 0;
  void send() { wait.sent(++seq, t); }
  // Advances time in steps of 100 ms, counting the times the machine asks again.
  void pass(std::chrono::milliseconds d) {
    for (auto end = t + d; t < end; t += std::chrono::milliseconds(100))
      if (wait.due(t)) ++probes;
  }
};

TEST(AckWait, AFloorThatSaysNothingIsAskedLessAndLessOften) {
  Waiting w;
  w.send();
  w.pass(std::chrono::milliseconds(4900));
  EXPECT_EQ(w.probes, 0) << "asked again before the shortest wait";
  // 5, 10, 20, 40, 60, 60 s (each up to a quarter longer): six in the first 4.5 minutes at most.
  w.pass(std::chrono::seconds(270));
  EXPECT_GE(w.probes, 5);
  EXPECT_LE(w.probes, 6);
  EXPECT_EQ(w.wait.wait(), AckWait::kLongest);
  // Any acknowledgement is progress: the wait is short again, and nothing waits past it.
  EXPECT_TRUE(w.wait.acked(w.seq, w.t));
  EXPECT_FALSE(w.wait.waiting());
  EXPECT_EQ(w.wait.wait(), AckWait::kShortest);
  EXPECT_FALSE(w.wait.acked(w.seq, w.t)) << "the same acknowledgement again is no progress";
  const int before = w.probes;
  w.pass(std::chrono::seconds(120));
  EXPECT_EQ(w.probes, before);
}

TEST(AckWait, AFloorSlowerThanTheShortestWaitIsNotAskedAgain) {
  // Every record acknowledged 8 s after it went, a record every second: after a first learning
  // probe or two, the wait has grown past the floor's delay and the machine only waits.
  Waiting w;
  std::deque<std::pair<AckWait::Clock::time_point, std::int64_t>> due;
  int early = 0;
  for (int s = 0; s < 300; ++s) {
    w.send();
    due.emplace_back(w.t + std::chrono::seconds(8), w.seq);
    for (int i = 0; i < 10; ++i) {
      while (!due.empty() && due.front().first <= w.t) {
        w.wait.acked(due.front().second, w.t);
        due.pop_front();
      }
      if (w.wait.due(w.t)) ++(s < 60 ? early : w.probes);
      w.t += std::chrono::milliseconds(100);
    }
  }
  EXPECT_LE(early, 3);
  EXPECT_EQ(w.probes, 0);
  EXPECT_GT(w.wait.wait(), std::chrono::seconds(8));
}

TEST(AckWait, AnswersToRecordsSentAgainTeachNothing) {
  // A record sent again and then acknowledged: the answer may be to either sending, so the
  // floor's delay is not learnt from it and the wait stays where it was.
  Waiting w;
  w.send();
  w.wait.sent_again(w.seq, w.t + std::chrono::seconds(30));
  w.t += std::chrono::seconds(31);
  w.wait.acked(w.seq, w.t);
  EXPECT_EQ(w.wait.wait(), AckWait::kShortest);
  // Machines that wait alike still ask at different moments.
  std::set<long> moments;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    AckWait a(seed);
    a.sent(1, {});
    auto t = AckWait::Clock::time_point{};
    while (!a.due(t)) t += std::chrono::milliseconds(10);
    EXPECT_GE(t - AckWait::Clock::time_point{}, AckWait::kShortest);
    EXPECT_LE(t - AckWait::Clock::time_point{}, AckWait::kShortest * 5 / 4);
    moments.insert(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  }
  EXPECT_GE(moments.size(), 6u);
}
#endif

// The journal the floor publishes from, as a real run commits it: its rows are numbered without
// gaps and their deltas add up to the meters beside them, over a first run and a resumed one.
// What is not a journal body is refused with its reason, never taken in part.
TEST(Journal, HostileBodiesAreRefused) {
  const char* bodies[] = {
      "",
      "[1, 2]",
      R"({"time": 1, "type": "commit", "record": null})",
      R"({"seq": "7", "type": "commit", "record": null})",
      R"({"seq": 7, "type": "drop table", "record": null})",
      R"({"seq": 7, "type": "event", "record": null})",
      R"({"seq": 7, "type": "commit", "record": {"kind": "x"}})",
      R"({"seq": 7, "type": "commit", "record": null, "delta": [{"name": "won", "seat": 0}]})",
      R"({"seq": 7, "type": "commit", "record": null, "meters": {"won": 1}})",
      R"({"seq": 7, "type": "commit", "record": null, "meters": [{"name": 3, "seat": 0, "value": 1}]})",
  };
  for (const char* text : bodies) {
    std::string why;
    EXPECT_FALSE(read_journal(text, why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

TEST(Journal, RowsOfARealRunAddUpToItsMeters) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fruitring-journal-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::filesystem::path golden = std::filesystem::path(FRUITRING_SOURCE_DIR) / "tests/golden";
  for (const char* part : {"golden_first.scn", "golden_restart.scn"}) {
    const std::string cmd = std::string(FRUITRING_RUN) + " --state-dir '" + dir.string() + "' '" +
                            (golden / part).string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << part;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "audit.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  Meters sum;
  long long rows = 0, last_seq = 0;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT seq, body FROM journal ORDER BY seq", -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    const long long seq = sqlite3_column_int64(st, 0);
    EXPECT_EQ(seq, last_seq + 1) << "a gap in the journal";
    last_seq = seq;
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    std::string why;
    const std::optional<JournalBody> body = read_journal(text, why);
    ASSERT_TRUE(body) << why << ": " << text;
    EXPECT_EQ(journal_text(*body), text) << "the body does not read back as it was written";
    EXPECT_EQ(body->seq, seq);
    for (const JournalMeter& d : body->delta) {
      double now = 0;
      for (const MeterEntry& e : meter_entries(sum))
        if (e.name == d.name && e.seat == d.seat) now = e.value;
      ASSERT_TRUE(set_meter(sum, d.name, d.seat, now + d.amount)) << d.name;
    }
  }
  sqlite3_finalize(st);
  EXPECT_GT(rows, 20);
  Meters kept;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, seat, value FROM meters", -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    set_meter(kept, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
              sqlite3_column_int(st, 1), sqlite3_column_double(st, 2));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(meters_json(sum), meters_json(kept));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fr
