#pragma once
// The hourly meters the reports read: for each machine and hour, what its books' meters moved by
// in the records of that hour (the machine's totals, seat 0) and how many of its events were
// alerts. Kept as records arrive, in the same transaction as the records themselves, so that a
// day, a shift or a week of 10,000 machines is a few hundred thousand rows, never the rounds.

#include <pqxx/pqxx>
#include <string>
#include <utility>
#include <vector>

#include "floor/message.h"

namespace fr::floor {

// One column of the hourly table (adding one is a migration, and a value of copy_hours' COPY): the
// meter whose changes it sums ("" for the alert events).
struct HourColumn {
  const char* column;
  const char* meter;
};

inline constexpr HourColumn kHourColumns[] = {
    {"games", "games"},
    {"hits", "games_won"},
    {"stakes", "bet"},
    {"paid", "won"},
    {"fee_revenue", "fee_revenue"},
    {"overflow_revenue", "overflow_revenue"},
    {"coins_in", "coins_in"},
    {"credit_in", "credit_in"},
    {"credit_out", "credit_out"},
    {"door_opens", "door_opens"},
    {"alerts", ""},
};
inline constexpr std::size_t kHourValues = std::size(kHourColumns);

// The migration that makes the table (one entry of the schema's migrations).
extern const char* const kHourlyMigration;

// The records' hourly changes into a temporary table of this transaction (COPY): call after the
// records' own COPY; then the statement of hourly_update() adds those of the records stored for
// the first time (the table fresh) to their hours.
void copy_hours(pqxx::work& w, const std::vector<std::pair<std::string, RecordMessage>>& records);
const std::string& hourly_update();

}  // namespace fr::floor
