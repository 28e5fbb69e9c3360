#pragma once
// What the pages and the API show, read from the floor's database: every machine with today's
// meters and its alerts, and one machine with its meters, last rounds and events.

#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <string>

namespace fr::floor {

// Every machine, or only the one named.
nlohmann::json machines_data(pqxx::connection& db, const std::string& only = "");
std::optional<nlohmann::json> machine_data(pqxx::connection& db, const std::string& id);

}  // namespace fr::floor
