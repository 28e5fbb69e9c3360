// The table of events (books/events.def): every row complete, every kind the machine books has
// its row, and the README's table made from it.

#include "books/events.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "books_db/audit_db.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

TEST(Events, EveryRowHasAStoredKindASentenceAndASoundAlert) {
  std::set<std::string_view> kinds;
  for (std::size_t i = 0; i < kEventKinds; ++i) {
    const EventInfo& e = kEventTable[i];
    SCOPED_TRACE(std::string(e.kind));
    EXPECT_EQ(static_cast<std::size_t>(e.id), i) << "the rows are in the enum's order";
    EXPECT_TRUE(kinds.insert(e.kind).second) << "two rows store the same kind";
    EXPECT_FALSE(e.kind.empty());
    EXPECT_EQ(e.kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
    // A sentence: a capital first, a full stop last, and nothing that breaks the README's table.
    ASSERT_GE(e.sentence.size(), 2u) << "a row has no sentence";
    EXPECT_TRUE(e.sentence.front() >= 'A' && e.sentence.front() <= 'Z');
    EXPECT_EQ(e.sentence.back(), '.');
    EXPECT_EQ(e.sentence.find('|'), std::string_view::npos);
    // An event the floor raises an alert for is an alert of the books as well.
    if (!e.floor_alert.empty()) {
      EXPECT_NE(e.alert, EventAlert::no);
    }
    EXPECT_EQ(find_event(e.kind), &e);
  }
  EXPECT_EQ(find_event("books_records_lost"), nullptr) << "nothing books it any more";
  EXPECT_EQ(find_event(""), nullptr);
}

// The floor's "books damaged" alert comes from kinds that are booked today.
TEST(Events, TheFloorsBooksDamagedAlertNamesKindsTheMachineBooks) {
  std::set<std::string_view> damaged;
  for (const EventInfo& e : kEventTable)
    if (e.floor_alert == "books damaged") damaged.insert(e.kind);
  EXPECT_EQ(damaged, (std::set<std::string_view>{"books_write_failed", "books_rebuilt"}));
}

std::string run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run " + cmd;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Every scenario and the golden log, played with books: each kind they book has its row. The
// rules book through EventKind, so this holds by construction; what it catches is a kind written
// past the table (a sink, a store, the reader) and the rows that nothing exercises.
TEST(Events, EveryKindTheScenariosBookHasARow) {
  char tmpl[] = "/tmp/fruitring-events-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path base = tmpl;
  std::vector<std::pair<fs::path, fs::path>> runs;  // a scenario and its settings, or ""
  for (const auto& e : fs::directory_iterator(FRUITRING_SCENARIOS)) {
    if (e.path().extension() != ".scn") continue;
    fs::path toml = e.path();
    toml.replace_extension(".toml");
    runs.emplace_back(e.path(), fs::exists(toml) ? toml : fs::path());
  }
  const fs::path golden = fs::path(FRUITRING_SOURCE_DIR) / "tests" / "golden";
  std::set<std::string> booked;
  int n = 0;
  auto collect = [&](const fs::path& dir) {
    std::string err;
    auto reader = AuditReader::open(audit_db_path(dir), err);
    if (!reader) return;
    for (const EventRecord& e : reader->events(0)) booked.insert(e.kind);
  };
  for (const auto& [scn, toml] : runs) {
    const fs::path dir = base / std::to_string(n++);
    run(std::string(FRUITRING_RUN) + (toml.empty() ? "" : " --settings '" + toml.string() + "'") +
        " --state-dir '" + dir.string() + "' '" + scn.string() + "' >/dev/null 2>&1");
    collect(dir);
  }
  const fs::path dir = base / "golden";
  for (const char* part : {"golden_first.scn", "golden_restart.scn"})
    run(std::string(FRUITRING_RUN) + " --state-dir '" + dir.string() + "' '" +
        (golden / part).string() + "' >/dev/null 2>&1");
  collect(dir);
  fs::remove_all(base);
  for (const std::string& k : booked) EXPECT_NE(find_event(k), nullptr) << k << " has no row";
  // The runs reach the books' and the operator's events and the money moved outside a round.
  for (const char* k : {"start", "exit", "books_began", "code_accepted", "top_up", "fee"})
    EXPECT_TRUE(booked.contains(k)) << k << " was never booked";
}

TEST(Events, TheReadmesTableIsMadeFromTheTable) {
  std::ifstream in(fs::path(FRUITRING_SOURCE_DIR) / "README.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::optional<std::string> made = with_events_table(text.str());
  ASSERT_TRUE(made) << "README.md has no events table markers";
  EXPECT_TRUE(*made == text.str())
      << "the README's table of events is stale: run settings-tables --write in the source tree";
  // Every kind has its line, and nothing outside the markers changes.
  for (const EventInfo& e : kEventTable)
    EXPECT_NE(events_table().find("| `" + std::string(e.kind) + "` | "), std::string::npos);
  const std::string begin =
      "<!-- events table begin: made from src/books/events.def by settings-tables -->\n";
  const std::string end = "<!-- events table end -->\n";
  EXPECT_EQ(with_events_table("a\n" + begin + "old\n" + end + "b\n"),
            "a\n" + begin + events_table() + end + "b\n");
  EXPECT_FALSE(with_events_table("a\n" + begin + "old\n"));
  EXPECT_FALSE(with_events_table(end + begin));
}

}  // namespace
}  // namespace fr
