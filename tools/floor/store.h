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

#include "floor/message.h"

namespace fr::floor {

// Brings the schema up to date (several collectors may start at once); the version reached.
int migrate(pqxx::connection& c);

// The highest sequence number of a machine's books generation stored without a gap below it:
// what the collector acknowledges to the machine once it is committed.
struct Ack {
  std::string machine;
  std::int64_t generation = 0, seq = 0;
};

// Stores checked records (machine, record) in w: each once per (machine, generation, seq), its
// round or event, the meters, the day's meters, the machine's state; a new generation of a
// machine that had one raises "books rebuilt", a sequence number that comes again with other
// content raises "record changed" (the first is kept). The acknowledgements to send once w is
// committed.
std::vector<Ack> store_records(pqxx::work& w,
                               const std::vector<std::pair<std::string, RecordMessage>>& records);
// A machine's status: its state, its heartbeat and the newest record it says it holds.
void store_status(pqxx::work& w, const std::string& machine, const StatusMessage& s);
// A message refused: kept with its topic, its bytes and the reason, once; an alert on its machine.
void quarantine(pqxx::work& w, const std::string& machine, const std::string& topic,
                const std::string& payload, const std::string& reason);
// This month's and the next month's partitions of the rounds; months past the retention
// (floor_settings rounds_months) dropped.
void keep_partitions(pqxx::connection& c, std::ostream& log);

// For each machine, the meters of its current books generation against the sum of their
// records' changes, records missing below the newest stored, and the newest record the machine
// reported that the floor does not hold. Writes the differences to out; the number of machines
// that differ.
int check(pqxx::connection& c, std::ostream& out);

// Operators: Argon2id hashes, never the password. role is viewer, attendant or manager; without
// one a new account is a viewer and an account that exists keeps its role. The role set, or
// empty with the error.
std::string add_operator(pqxx::connection& c, const std::string& name, const std::string& password,
                         const std::string& role, std::string& error);

}  // namespace fr::floor
