#pragma once
// The journal of the books database: one row per committed record, written in the same
// transaction as the record, in commit order. It is the floor link's outbox: rows up to the
// `floor_acked` key of the meta table have reached the floor's broker.

#include <sqlite3.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "books/books.h"

namespace fr {

// Creates the journal table when it is missing; the error, or empty.
std::string ensure_journal(sqlite3* db);

// Appends rows; each carries the meters that changed since the row before it.
class JournalWriter {
 public:
  // Starts from the meters the database holds, or from zero for an empty journal, so that the
  // rows always add up to the meters.
  std::string load(sqlite3* db);
  const Meters& last() const { return prev_; }
  // type is "round", "event" or "commit"; the error, or empty.
  std::string append(sqlite3* db, std::int64_t time, std::string_view type,
                     const nlohmann::ordered_json& record, const Meters& after,
                     const nlohmann::ordered_json& state);
  // After a rolled-back transaction the rows it appended are gone.
  void rollback() { prev_ = committed_; }
  void committed() { committed_ = prev_; }

 private:
  Meters prev_{}, committed_{};
};

}  // namespace fr
