#pragma once
// The journal row's body: one committed record as the books' database keeps it and the floor
// receives it (docs/books-format.md). The books' database writes it, the floor's collector and
// the books' own check read it, all through this one definition. Not for the rules: it carries
// JSON.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fr {

// A meter this row changed: its new value (meters) or its change (delta), by its stored name,
// seat 0 = the machine.
struct JournalMeter {
  std::string name;
  int seat = 0;
  double amount = 0;
};

struct JournalBody {
  std::int64_t seq = 0;   // the row's seq: rows are numbered without gaps in commit order
  std::int64_t time = 0;  // milliseconds since the epoch
  std::string type;       // "round", "event" or "commit" (money that moved with no record)
  // The round as the books write it, the event {"time", "kind", "details"}, or null (a commit).
  nlohmann::ordered_json record;
  std::vector<JournalMeter> meters;  // the new values
  std::vector<JournalMeter> delta;   // the changes; the deltas of all rows add up to the meters
  nlohmann::ordered_json state;      // the machine's money as the commit left it
};

// The body as stored: one JSON object, whole numbers as integers.
std::string journal_text(const JournalBody& b);

// A body read back and checked for its shape (seq, time, type, record, meters, delta, state);
// nullopt and why when it is not one. Never throws.
std::optional<JournalBody> read_journal(std::string_view text, std::string& why);
std::optional<JournalBody> read_journal_json(const nlohmann::json& j, std::string& why);

}  // namespace fr
