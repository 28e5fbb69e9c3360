/*
 * Turns each committed record into a journal row whose JSON body holds the record, the state and
 * the meters that moved. A JournalWriter compares each new set of meters with the set left by the
 * row before, so load has to run before the first append. The caller owns the transaction and
 * reports its outcome through committed or rollback, which keeps that remembered set in step with
 * the table.
 */
#include "books_db/journal.h"

namespace fr {
namespace {

using json = nlohmann::ordered_json;

std::string errmsg(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace

std::string ensure_journal(sqlite3* db) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db,
                              "CREATE TABLE IF NOT EXISTS journal(seq INTEGER PRIMARY KEY, "
                              "time INTEGER NOT NULL, type TEXT NOT NULL, body TEXT NOT NULL)",
                              nullptr, nullptr, &err);
  std::string why = rc == SQLITE_OK ? std::string() : (err ? err : errmsg(db));
  // SQLite allocated the message, so it is freed only after its text was copied; freeing null does
  // nothing.
  sqlite3_free(err);
  return why;
}

std::string JournalWriter::load(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM journal", -1, &st, nullptr) != SQLITE_OK)
    return errmsg(db);
  const bool empty = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0;
  sqlite3_finalize(st);
  // With an empty journal this zero start stands even if the meters table has values, so the first
  // row carries the full totals.
  prev_ = Meters{};
  if (!empty) {
    if (sqlite3_prepare_v2(db, "SELECT name, seat, value FROM meters", -1, &st, nullptr) !=
        SQLITE_OK)
      return errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      set_meter(prev_, name ? name : "", sqlite3_column_int(st, 1), sqlite3_column_double(st, 2));
    }
    sqlite3_finalize(st);
  }
  committed_ = prev_;
  return {};
}

std::string JournalWriter::append(sqlite3* db, std::int64_t time, std::string_view type,
                                  const json& record, const Meters& after, const json& state) {
  json changed = json::array(), delta = json::array();
  const auto before = meter_entries(prev_);
  const auto now = meter_entries(after);
  // Entries are paired by index, so meter_entries must give the same order and count for both
  // sets. A meter going from 100 to 150 is written as value 150 and change 50.
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i].value == before[i].value) continue;
    changed.push_back({{"name", now[i].name}, {"seat", now[i].seat}, {"value", now[i].value}});
    delta.push_back(
        {{"name", now[i].name}, {"seat", now[i].seat}, {"change", now[i].value - before[i].value}});
  }
  sqlite3_stmt* st = nullptr;
  // The body contains its own seq, known only after the insert, so an empty body goes in first.
  if (sqlite3_prepare_v2(db, "INSERT INTO journal(time, type, body) VALUES(?, ?, '')", -1, &st,
                         nullptr) != SQLITE_OK)
    return errmsg(db);
  sqlite3_bind_int64(st, 1, time);
  sqlite3_bind_text(st, 2, type.data(), static_cast<int>(type.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return errmsg(db);
  const std::int64_t seq = sqlite3_last_insert_rowid(db);
  json body = {{"seq", seq},        {"time", time},   {"type", type},  {"record", record},
               {"meters", changed}, {"delta", delta}, {"state", state}};
  const std::string text = body.dump();
  if (sqlite3_prepare_v2(db, "UPDATE journal SET body = ? WHERE seq = ?", -1, &st, nullptr) !=
      SQLITE_OK)
    return errmsg(db);
  sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, seq);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return errmsg(db);
  // Reached only when both statements succeeded; after an error the next difference still starts
  // from the old meters.
  prev_ = after;
  return {};
}

}  // namespace fr
