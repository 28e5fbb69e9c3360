#pragma once
// What the pages and the API show, read from the floor's database: every machine with today's
// meters and its alerts, and one machine with its meters, last rounds and events.

#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <string>

namespace fr::floor {

// The machine m's lifetime stakes, paid and fee revenue (t.bet, t.won, t.fee) for its books'
// generation: a join for the queries over machines m that show them.
extern const char* const kLifetimeTotals;

// Every machine, or only the one named.
nlohmann::json machines_data(pqxx::connection& db, const std::string& only = "");
// One machine: its state, alerts and commands, and with_books its meters, last 100 rounds and
// events (the API's; the machine page reads its own, a page at a time).
std::optional<nlohmann::json> machine_data(pqxx::connection& db, const std::string& id,
                                           bool with_books = true);

}  // namespace fr::floor
