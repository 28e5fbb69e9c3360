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
// Stores one record of a machine (the body as the machine published it), inside w.
Stored store_record(pqxx::work& w, const std::string& machine, const nlohmann::json& body);

// For each machine, the meters table against the sum of its records' changes, and its open gaps.
// Writes the differences to out; the number of machines that differ.
int check(pqxx::connection& c, std::ostream& out);

// Operators: Argon2id hashes, never the password.
bool add_operator(pqxx::connection& c, const std::string& name, const std::string& password,
                  std::string& error);

}  // namespace fr::floor
