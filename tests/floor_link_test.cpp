// The floor link's pure parts: the broker address, machine ids, command signatures, and the
// journal's rows adding up to the meters through a rolled-back transaction.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "books_db/journal.h"

#if FRUITRING_FLOOR
#include "floor_link/floor_link.h"
#endif

namespace fr {
namespace {

#if FRUITRING_FLOOR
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
    if (!a) {
      EXPECT_FALSE(error.empty()) << c.url;
      continue;
    }
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->tls, c.tls) << c.url;
  }
}

TEST(FloorLink, MachineIdsCannotReachIntoOtherTopics) {
  for (const char* ok : {"m01", "hall-2_07", "A"}) EXPECT_TRUE(valid_machine_id(ok)) << ok;
  for (const char* bad : {"", "a/b", "+", "#", "m 1", "m\n1", "../x"})
    EXPECT_FALSE(valid_machine_id(bad)) << bad;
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
#endif

// The deltas of the journal's rows add up to the meters, also across a rolled-back batch.
TEST(Journal, DeltasAddUpToTheMeters) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE meters(name TEXT, seat INTEGER, value REAL)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(ensure_journal(db), "");
  JournalWriter j;
  ASSERT_EQ(j.load(db), "");
  Meters m;
  m.games = 1;
  m.bet = 3;
  m.seats[0].bet = 3;
  ASSERT_EQ(j.append(db, 1, "round", nlohmann::ordered_json::object(), m, nullptr), "");
  j.committed();
  Meters lost = m;
  lost.games = 2;
  ASSERT_EQ(j.append(db, 2, "round", nlohmann::ordered_json::object(), lost, nullptr), "");
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM journal WHERE seq = 2", nullptr, nullptr, nullptr),
            SQLITE_OK);
  j.rollback();
  Meters last = m;
  last.games = 2;
  last.won = 5;
  ASSERT_EQ(j.append(db, 3, "event", nlohmann::ordered_json::object(), last, nullptr), "");
  j.committed();

  Meters sum;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT body FROM journal ORDER BY seq", -1, &st, nullptr),
            SQLITE_OK);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    const auto body =
        nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    for (const auto& d : body["delta"]) {
      const std::string name = d["name"];
      const int seat = d["seat"];
      double now = 0;
      for (const MeterEntry& e : meter_entries(sum))
        if (e.name == name && e.seat == seat) now = e.value;
      ASSERT_TRUE(set_meter(sum, name, seat, now + d["change"].get<double>())) << name;
    }
  }
  sqlite3_finalize(st);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(meters_json(sum), meters_json(last));
  sqlite3_close(db);
}

}  // namespace
}  // namespace fr
