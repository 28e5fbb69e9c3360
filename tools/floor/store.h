#pragma once
// The floor's database (PostgreSQL): versioned migrations, records stored once per (machine,
// sequence), the latest meters, alerts, operators and sessions. Every statement is parameterised.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace fr::floor {

// Brings the schema up to date (several collectors may start at once); the version reached.
int migrate(pqxx::connection& c);

struct Stored {
  bool fresh = false;                    // false: delivered before, nothing changed
  std::optional<std::int64_t> gap_from;  // a gap opened below this record, from here
};
// Stores one record of a machine (the body as the machine published it).
Stored store_record(pqxx::connection& c, const std::string& machine, const nlohmann::json& body);
// The first record of the machine's oldest open gap, if it has one.
std::optional<std::int64_t> open_gap(pqxx::connection& c, const std::string& machine);
void store_status(pqxx::connection& c, const std::string& machine, const std::string& status);

// For each machine, the meters table against the sum of its records' changes, and its open gaps.
// Writes the differences to out; the number of machines that differ.
int check(pqxx::connection& c, std::ostream& out);

// Operators: Argon2id hashes, never the password.
bool add_operator(pqxx::connection& c, const std::string& name, const std::string& password,
                  std::string& error);

}  // namespace fr::floor
