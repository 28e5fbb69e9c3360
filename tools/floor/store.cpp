#include "floor/store.h"

#include <sodium.h>

#include <map>
#include <optional>
#include <ostream>
#include <tuple>

#include "books/journal.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

// Each entry brings the database from the version before it to its own (index + 1).
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE machines(
  id text PRIMARY KEY,
  status text NOT NULL DEFAULT 'unknown',
  status_time timestamptz,
  last_seen timestamptz,
  high_seq bigint NOT NULL DEFAULT 0,
  state jsonb,
  state_seq bigint NOT NULL DEFAULT 0,
  command_key text);
CREATE TABLE records(
  machine text NOT NULL REFERENCES machines(id),
  seq bigint NOT NULL,
  time bigint NOT NULL,
  type text NOT NULL,
  body jsonb NOT NULL,
  received timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY(machine, seq));
CREATE TABLE meters(
  machine text NOT NULL REFERENCES machines(id),
  meter text NOT NULL,
  seat integer NOT NULL,
  value double precision NOT NULL,
  seq bigint NOT NULL,
  PRIMARY KEY(machine, meter, seat));
CREATE TABLE rounds(
  machine text NOT NULL REFERENCES machines(id),
  seq bigint NOT NULL,
  round bigint NOT NULL,
  time bigint NOT NULL,
  seat integer NOT NULL,
  stop integer NOT NULL,
  kind text NOT NULL,
  record jsonb NOT NULL,
  PRIMARY KEY(machine, seq));
CREATE INDEX rounds_by_time ON rounds(machine, time);
CREATE TABLE events(
  machine text NOT NULL REFERENCES machines(id),
  seq bigint NOT NULL,
  time bigint NOT NULL,
  kind text NOT NULL,
  details jsonb NOT NULL,
  PRIMARY KEY(machine, seq));
CREATE TABLE alerts(
  id bigserial PRIMARY KEY,
  machine text NOT NULL REFERENCES machines(id),
  kind text NOT NULL,
  detail text NOT NULL,
  first_seq bigint,
  last_seq bigint,
  raised timestamptz NOT NULL DEFAULT now(),
  cleared timestamptz);
CREATE INDEX open_alerts ON alerts(machine) WHERE cleared IS NULL;
CREATE TABLE operators(
  name text PRIMARY KEY,
  hash text NOT NULL,
  failures integer NOT NULL DEFAULT 0,
  locked_until timestamptz);
CREATE TABLE sessions(
  token_hash text PRIMARY KEY,
  operator text NOT NULL REFERENCES operators(name) ON DELETE CASCADE,
  csrf text NOT NULL,
  expires timestamptz NOT NULL);
CREATE TABLE floor_settings(key text PRIMARY KEY, value text NOT NULL);
INSERT INTO floor_settings VALUES('return_alert', '0.98');
)sql",
};

template <class J>
std::string text_of(const J& j, const char* k) {
  return j.contains(k) && j[k].is_string() ? j[k].template get<std::string>() : std::string();
}

}  // namespace

int migrate(pqxx::connection& c) {
  pqxx::work w(c);
  // One collector at a time brings the schema up; the others wait and find it done.
  w.exec("SELECT pg_advisory_xact_lock(7234001)");
  w.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations(version integer PRIMARY KEY, "
      "applied timestamptz NOT NULL DEFAULT now())");
  int version = w.exec1("SELECT coalesce(max(version), 0) FROM schema_migrations")[0].as<int>();
  const int known = static_cast<int>(std::size(kMigrations));
  if (version > known)
    throw std::runtime_error("the floor database is at schema version " + std::to_string(version) +
                             ", newer than this program's " + std::to_string(known));
  for (; version < known; ++version) {
    w.exec(kMigrations[version]);
    w.exec_params("INSERT INTO schema_migrations(version) VALUES($1)", version + 1);
  }
  w.commit();
  return version;
}

Stored store_record(pqxx::work& w, const std::string& machine, const json& json_body) {
  Stored out;
  std::string why;
  const std::optional<fr::JournalBody> read = fr::read_journal_json(json_body, why);
  if (!read) throw std::invalid_argument(why);
  const fr::JournalBody& body = *read;
  const std::int64_t seq = body.seq;
  const std::int64_t time = body.time;
  const std::string& type = body.type;
  w.exec_params("INSERT INTO machines(id) VALUES($1) ON CONFLICT DO NOTHING", machine);
  const std::int64_t high =
      w.exec_params1("SELECT high_seq FROM machines WHERE id = $1 FOR UPDATE", machine)[0]
          .as<std::int64_t>();
  const pqxx::result ins = w.exec_params(
      "INSERT INTO records(machine, seq, time, type, body) VALUES($1, $2, $3, $4, $5::jsonb) "
      "ON CONFLICT DO NOTHING",
      machine, seq, time, type, json_body.dump());
  w.exec_params("UPDATE machines SET last_seen = now() WHERE id = $1", machine);
  if (ins.affected_rows() == 0) return out;
  out.fresh = true;
  const auto& rec = body.record;
  if (type == "round") {
    w.exec_params(
        "INSERT INTO rounds(machine, seq, round, time, seat, stop, kind, record) "
        "VALUES($1, $2, $3, $4, $5, $6, $7, $8::jsonb) ON CONFLICT DO NOTHING",
        machine, seq, rec.value("round", std::int64_t{0}), time, rec.value("seat", 1),
        rec.value("stop", 0), text_of(rec, "kind"), rec.dump());
  } else if (type == "event") {
    w.exec_params(
        "INSERT INTO events(machine, seq, time, kind, details) VALUES($1, $2, $3, $4, $5::jsonb) "
        "ON CONFLICT DO NOTHING",
        machine, seq, time, text_of(rec, "kind"),
        rec.contains("details") ? rec["details"].dump() : std::string("{}"));
  }
  for (const fr::JournalMeter& m : body.meters)
    w.exec_params(
        "INSERT INTO meters(machine, meter, seat, value, seq) VALUES($1, $2, $3, $4, $5) "
        "ON CONFLICT(machine, meter, seat) DO UPDATE SET value = excluded.value, "
        "seq = excluded.seq WHERE meters.seq < excluded.seq",
        machine, m.name, m.seat, m.amount, seq);
  if (body.state.is_object())
    w.exec_params(
        "UPDATE machines SET state = $2::jsonb, state_seq = $3 WHERE id = $1 AND state_seq < $3",
        machine, body.state.dump(), seq);
  if (seq > high + 1) {
    w.exec_params(
        "INSERT INTO alerts(machine, kind, detail, first_seq, last_seq) "
        "VALUES($1, 'sequence gap', $2, $3, $4)",
        machine,
        "records " + std::to_string(high + 1) + " to " + std::to_string(seq - 1) + " missing",
        high + 1, seq - 1);
    out.gap_from = high + 1;
  }
  if (seq > high) {
    w.exec_params("UPDATE machines SET high_seq = $2 WHERE id = $1", machine, seq);
  } else {
    // A record that fills a gap: the gap's alert clears once every record of it is in.
    w.exec_params(
        "UPDATE alerts a SET cleared = now() WHERE a.machine = $1 AND a.kind = 'sequence gap' "
        "AND a.cleared IS NULL AND $2 BETWEEN a.first_seq AND a.last_seq AND "
        "(SELECT count(*) FROM records r WHERE r.machine = a.machine AND r.seq BETWEEN "
        "a.first_seq AND a.last_seq) = a.last_seq - a.first_seq + 1",
        machine, seq);
  }
  return out;
}

int check(pqxx::connection& c, std::ostream& out) {
  pqxx::read_transaction w(c);
  // Every meter either side, summed from the records' changes or read from the table.
  const pqxx::result r = w.exec(R"sql(
WITH sums AS (
  SELECT r.machine, d->>'name' AS meter, (d->>'seat')::integer AS seat,
         sum((d->>'change')::double precision) AS total
  FROM records r, jsonb_array_elements(r.body->'delta') d
  GROUP BY 1, 2, 3),
both_sides AS (
  SELECT coalesce(s.machine, m.machine) AS machine, coalesce(s.meter, m.meter) AS meter,
         coalesce(s.seat, m.seat) AS seat, coalesce(s.total, 0) AS total,
         coalesce(m.value, 0) AS value
  FROM sums s FULL JOIN meters m
    ON m.machine = s.machine AND m.meter = s.meter AND m.seat = s.seat)
SELECT machine, meter, seat, total, value FROM both_sides WHERE total <> value
ORDER BY machine, meter, seat)sql");
  std::map<std::string, int> bad;
  for (const auto& row : r) {
    const std::string m = row[0].as<std::string>();
    out << m << ": meter " << row[1].as<std::string>() << " seat " << row[2].as<int>()
        << ": the records add up to " << row[3].as<double>() << ", the meters table holds "
        << row[4].as<double>() << '\n';
    ++bad[m];
  }
  const pqxx::result gaps = w.exec(
      "SELECT m.id, m.high_seq, (SELECT count(*) FROM records r WHERE r.machine = m.id) "
      "FROM machines m ORDER BY m.id");
  for (const auto& row : gaps) {
    const auto high = row[1].as<std::int64_t>(), have = row[2].as<std::int64_t>();
    if (have != high) {
      out << row[0].as<std::string>() << ": " << (high - have)
          << " records missing below sequence number " << high << '\n';
      ++bad[row[0].as<std::string>()];
    }
  }
  return static_cast<int>(bad.size());
}

bool add_operator(pqxx::connection& c, const std::string& name, const std::string& password,
                  std::string& error) {
  if (name.empty() || name.size() > 64 || name.find_first_of(" \t\r\n") != std::string::npos) {
    error = "an operator's name is 1 to 64 characters without spaces";
    return false;
  }
  if (password.size() < 8) {
    error = "the password must be at least 8 characters";
    return false;
  }
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return false;
  }
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    error = "out of memory while hashing the password";
    return false;
  }
  pqxx::work w(c);
  w.exec_params(
      "INSERT INTO operators(name, hash) VALUES($1, $2) ON CONFLICT(name) DO UPDATE SET "
      "hash = excluded.hash, failures = 0, locked_until = NULL",
      name, std::string(hash));
  // A new password ends the sessions of the old one.
  w.exec_params("DELETE FROM sessions WHERE operator = $1", name);
  w.commit();
  return true;
}

}  // namespace fr::floor
