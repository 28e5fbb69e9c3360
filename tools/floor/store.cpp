/*
 * Turns batches of machine messages into rows of a PostgreSQL database and compares the outcome
 * with what the machines report. migrate() comes first, because the rest works on the tables it
 * creates. store_records() copies a batch into temporary tables, lets set-wide statements fill the
 * lasting ones, and returns how far each books generation is complete. It shares the caller's
 * transaction, as store_status() and quarantine() do, so nothing they write counts until the
 * caller commits. migrate(), keep_partitions() and add_operator() open and commit their own, and
 * check() only reads.
 */
#include "floor/store.h"

#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <ostream>
#include <tuple>

#include "floor/report_store.h"
#include "floor/roles.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

// Each entry brings the database from the version before it to its own (index + 1).
const char* const kMigrations[] = {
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
    // Books generations, records checked and quarantined, daily meters kept as records arrive,
    // rounds by month, the login back-off by address and name, heartbeats.
    R"sql(
ALTER TABLE machines ADD generation bigint NOT NULL DEFAULT 0,
  ADD records bigint NOT NULL DEFAULT 0, ADD reported_seq bigint, ADD reported_generation bigint,
  ADD heard timestamptz, ADD status_interval integer NOT NULL DEFAULT 0,
  ADD registered timestamptz NOT NULL DEFAULT now();
UPDATE machines m SET records = (SELECT count(*) FROM records r WHERE r.machine = m.id),
  heard = last_seen;
CREATE TABLE generations(
  machine text NOT NULL REFERENCES machines(id),
  generation bigint NOT NULL,
  stored_seq bigint NOT NULL DEFAULT 0,
  first_seen timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY(machine, generation));
INSERT INTO generations(machine, generation, stored_seq)
  SELECT m.id, 0, (SELECT count(*) FROM (SELECT r.seq - row_number() OVER (ORDER BY r.seq) AS d
                   FROM records r WHERE r.machine = m.id) x WHERE x.d = 0)
  FROM machines m;
ALTER TABLE records ADD generation bigint NOT NULL DEFAULT 0, ADD digest text NOT NULL DEFAULT '';
ALTER TABLE records DROP CONSTRAINT records_pkey, ADD PRIMARY KEY(machine, generation, seq);
ALTER TABLE events ADD generation bigint NOT NULL DEFAULT 0;
ALTER TABLE events DROP CONSTRAINT events_pkey, ADD PRIMARY KEY(machine, generation, seq);
ALTER TABLE meters ADD generation bigint NOT NULL DEFAULT 0;
ALTER TABLE meters DROP CONSTRAINT meters_pkey, ADD PRIMARY KEY(machine, generation, meter, seat);
ALTER TABLE rounds RENAME TO rounds_before;
ALTER INDEX rounds_by_time RENAME TO rounds_before_by_time;
CREATE TABLE rounds(
  machine text NOT NULL,
  generation bigint NOT NULL,
  seq bigint NOT NULL,
  round bigint NOT NULL,
  time bigint NOT NULL,
  seat integer NOT NULL,
  stop integer NOT NULL,
  kind text NOT NULL,
  record jsonb NOT NULL,
  PRIMARY KEY(machine, generation, seq, time)) PARTITION BY RANGE(time);
CREATE INDEX rounds_latest ON rounds(machine, seq);
CREATE TABLE rounds_other PARTITION OF rounds DEFAULT;
INSERT INTO rounds SELECT machine, 0, seq, round, time, seat, stop, kind, record FROM rounds_before;
CREATE TABLE daily(
  machine text NOT NULL REFERENCES machines(id),
  day date NOT NULL,
  rounds bigint NOT NULL DEFAULT 0,
  stakes double precision NOT NULL DEFAULT 0,
  payouts double precision NOT NULL DEFAULT 0,
  PRIMARY KEY(machine, day));
CREATE INDEX events_by_kind ON events(kind, time);
INSERT INTO daily(machine, day, rounds, stakes, payouts)
  SELECT machine, to_timestamp(time / 1000.0)::date, count(*),
    sum((SELECT coalesce(sum(x::double precision), 0) FROM jsonb_array_elements(CASE WHEN
         jsonb_typeof(record->'bets') = 'array' THEN record->'bets' ELSE '[]' END) s,
         jsonb_array_elements_text(CASE WHEN jsonb_typeof(s) = 'array' THEN s ELSE '[]' END) x)),
    sum((SELECT coalesce(sum(x::double precision), 0) FROM jsonb_array_elements_text(CASE WHEN
         jsonb_typeof(record->'payouts') = 'array' THEN record->'payouts' ELSE '[]' END) x))
  FROM rounds_before GROUP BY 1, 2;
DROP TABLE rounds_before;
CREATE TABLE quarantine(
  id bigserial PRIMARY KEY,
  received timestamptz NOT NULL DEFAULT now(),
  machine text,
  topic text NOT NULL,
  payload bytea NOT NULL,
  digest text NOT NULL,
  reason text NOT NULL);
CREATE UNIQUE INDEX quarantine_once ON quarantine(topic, digest);
CREATE TABLE login_backoff(
  key text PRIMARY KEY,
  failures integer NOT NULL DEFAULT 0,
  locked_until timestamptz);
CREATE TABLE collectors(name text PRIMARY KEY, seen timestamptz NOT NULL);
INSERT INTO floor_settings VALUES('rounds_months', '13');
)sql",
    // Operators' roles (every account before them could do everything: they stay managers), the
    // log of what each did, commands followed until the machine confirms them, the disable as
    // the machine last said it, and alerts kept until resolved, with severity and acknowledgement.
    R"sql(
ALTER TABLE operators ADD role text NOT NULL DEFAULT 'manager'
  CHECK (role IN ('viewer', 'attendant', 'manager'));
CREATE TABLE operator_log(
  id bigserial PRIMARY KEY,
  time timestamptz NOT NULL DEFAULT now(),
  operator text NOT NULL,
  action text NOT NULL,
  machine text,
  alert bigint,
  detail text NOT NULL DEFAULT '');
CREATE INDEX operator_log_by_operator ON operator_log(operator, id);
CREATE TABLE commands(
  id bigserial PRIMARY KEY,
  machine text NOT NULL REFERENCES machines(id),
  command text NOT NULL,
  operator text NOT NULL,
  nonce bigint NOT NULL,
  issued timestamptz NOT NULL DEFAULT now(),
  state text NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'applied', 'failed')),
  reason text NOT NULL DEFAULT '',
  heard timestamptz,
  settled timestamptz);
CREATE INDEX commands_by_machine ON commands(machine, id);
CREATE INDEX pending_commands ON commands(machine) WHERE state = 'pending';
ALTER TABLE machines ADD floor_disabled boolean;
ALTER TABLE alerts ADD severity text, ADD condition text, ADD generation bigint,
  ADD acknowledged timestamptz, ADD acknowledged_by text, ADD note text NOT NULL DEFAULT '',
  ADD resolved_by text, ADD resolution text NOT NULL DEFAULT '';
CREATE UNIQUE INDEX one_open_condition ON alerts(machine, condition)
  WHERE cleared IS NULL AND condition IS NOT NULL;
CREATE INDEX alerts_by_machine ON alerts(machine, id);
)sql",
    // The reports' hourly meters and the shifts.
    kHourlyMigration,
};

}  // namespace

// Pending steps run in one transaction, so one that fails rolls back the whole climb and the
// database stays at the version it had. The entry at index v leads from version v to v + 1: with
// four entries, a database at 2 runs kMigrations[2] and kMigrations[3], books 3 and 4, and 4 is
// returned. New steps go at the end; editing an entry changes nothing in a database that has
// already booked it.
int migrate(pqxx::connection& c) {
  pqxx::work w(c);
  // One collector at a time brings the schema up; the others wait and find it done.
  w.exec("SELECT pg_advisory_xact_lock(7234001)");
  // Created under the lock, because two sessions running CREATE TABLE IF NOT EXISTS at the same
  // moment can still collide.
  w.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations(version integer PRIMARY KEY, "
      "applied timestamptz NOT NULL DEFAULT now())");
  // An empty table has no max, so coalesce gives 0 and a new database starts with the first entry.
  int version = w.exec1("SELECT coalesce(max(version), 0) FROM schema_migrations")[0].as<int>();
  const int known = static_cast<int>(std::size(kMigrations));
  // Thrown before any step runs; w is then destroyed uncommitted, which also gives the advisory
  // lock back.
  if (version > known)
    throw std::runtime_error("the floor database is at schema version " + std::to_string(version) +
                             ", newer than this program's " + std::to_string(known));
  for (; version < known; ++version) {
    w.exec(kMigrations[version]);
    // Booked beside the step itself, so a version is on record exactly when its changes are.
    w.exec_params("INSERT INTO schema_migrations(version) VALUES($1)", version + 1);
  }
  w.commit();
  return version;
}

namespace {

// An unkeyed hash of the exact bytes, used to tell whether a record or a refused message is the
// same one again. Two JSON texts that mean the same but differ in spacing get different digests.
std::string digest(const std::string& bytes) {
  unsigned char h[16];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  // Two hex digits for each of the 16 bytes and the closing NUL that sodium_bin2hex writes: 33
  // characters.
  char hex[sizeof h * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// The batch, as one COPY into a table of this session, and every table filled from it in a few
// statements. Rows and locks are always taken in key order, so that two collectors that store
// the same machines wait for each other and never deadlock.
constexpr const char* kStaging = R"sql(
CREATE TEMP TABLE IF NOT EXISTS incoming(
  machine text, generation bigint, seq bigint, time bigint, type text, digest text, body jsonb,
  round bigint, seat integer, stop integer, kind text, stakes double precision,
  payouts double precision) ON COMMIT DELETE ROWS;
CREATE TEMP TABLE IF NOT EXISTS fresh(machine text, generation bigint, seq bigint)
  ON COMMIT DELETE ROWS;
CREATE TEMP TABLE IF NOT EXISTS incoming_meters(machine text, generation bigint, meter text,
  seat integer, value double precision, seq bigint) ON COMMIT DELETE ROWS;
)sql";

// The order matters. Machines come first because generations and records refer to them. The
// records insert returns only rows that were new, and these go to fresh; rounds, events, daily
// totals and machine counts join it, so a record delivered again adds nothing there. In the "books
// rebuilt" statement, EXISTS sees the generations as they were before its own insert, so a
// machine's very first one raises no alert. The last update keeps the old state when the batch
// brings none, as its comparisons with null fall to ELSE.
constexpr const char* kBatchStatements[] = {
    "INSERT INTO machines(id) SELECT DISTINCT machine FROM incoming ORDER BY 1 "
    "ON CONFLICT DO NOTHING",
    // A generation the floor has not seen: the machine's books began again.
    R"sql(WITH g AS (
  INSERT INTO generations(machine, generation) SELECT DISTINCT machine, generation FROM incoming
  ORDER BY 1, 2 ON CONFLICT DO NOTHING RETURNING machine, generation)
INSERT INTO alerts(machine, kind, detail)
SELECT g.machine, 'books rebuilt', 'the books began again (generation ' || g.generation || ')'
FROM g WHERE EXISTS (SELECT 1 FROM generations o WHERE o.machine = g.machine
                     AND o.generation <> g.generation))sql",
    R"sql(WITH ins AS (
  INSERT INTO records(machine, generation, seq, time, type, digest, body)
  SELECT machine, generation, seq, time, type, digest, body FROM incoming
  ORDER BY machine, generation, seq ON CONFLICT DO NOTHING RETURNING machine, generation, seq)
INSERT INTO fresh SELECT * FROM ins)sql",
    R"sql(INSERT INTO alerts(machine, kind, detail, first_seq, last_seq)
SELECT i.machine, 'record changed', 'record ' || i.seq || ' came again with other content; the '
       'first is kept', i.seq, i.seq
FROM incoming i JOIN records r USING (machine, generation, seq)
WHERE r.digest <> i.digest AND NOT EXISTS (
  SELECT 1 FROM alerts a WHERE a.machine = i.machine AND a.kind = 'record changed'
  AND a.first_seq = i.seq AND a.cleared IS NULL))sql",
    R"sql(INSERT INTO rounds(machine, generation, seq, round, time, seat, stop, kind, record)
SELECT i.machine, i.generation, i.seq, i.round, i.time, i.seat, i.stop, i.kind, i.body->'record'
FROM incoming i JOIN fresh USING (machine, generation, seq) WHERE i.type = 'round'
ON CONFLICT DO NOTHING)sql",
    R"sql(INSERT INTO events(machine, generation, seq, time, kind, details)
SELECT i.machine, i.generation, i.seq, i.time, i.kind,
       coalesce(i.body->'record'->'details', '{}'::jsonb)
FROM incoming i JOIN fresh USING (machine, generation, seq) WHERE i.type = 'event'
ON CONFLICT DO NOTHING)sql",
    // Each meter's newest value in the batch (found before the COPY); an older one, or the same
    // one again, changes nothing.
    R"sql(INSERT INTO meters(machine, generation, meter, seat, value, seq)
SELECT machine, generation, meter, seat, value, seq FROM incoming_meters
ORDER BY machine, generation, meter, seat
ON CONFLICT(machine, generation, meter, seat) DO UPDATE SET value = excluded.value,
  seq = excluded.seq WHERE meters.seq < excluded.seq)sql",
    R"sql(INSERT INTO daily(machine, day, rounds, stakes, payouts)
SELECT i.machine, to_timestamp(i.time / 1000.0)::date, count(*) FILTER (WHERE i.type = 'round'),
  sum(i.stakes), sum(i.payouts)
FROM incoming i JOIN fresh USING (machine, generation, seq) GROUP BY 1, 2 ORDER BY 1, 2
ON CONFLICT(machine, day) DO UPDATE SET rounds = daily.rounds + excluded.rounds,
  stakes = daily.stakes + excluded.stakes, payouts = daily.payouts + excluded.payouts)sql",
    // The generations' rows locked in order, then read again with what others committed meanwhile.
    R"sql(SELECT 1 FROM generations g JOIN (SELECT DISTINCT machine, generation FROM incoming) t
  USING (machine, generation) ORDER BY g.machine, g.generation FOR UPDATE OF g)sql",
    "SELECT 1 FROM machines WHERE id IN (SELECT machine FROM incoming) ORDER BY id "
    "FOR NO KEY UPDATE",
    R"sql(WITH latest AS (
  SELECT DISTINCT ON (i.machine) i.machine, i.generation, i.seq, i.body->'state' AS state
  FROM incoming i JOIN fresh USING (machine, generation, seq)
  WHERE jsonb_typeof(i.body->'state') = 'object'
  ORDER BY i.machine, i.generation DESC, i.seq DESC),
counts AS (SELECT machine, count(*) AS n, max(generation) AS generation FROM fresh GROUP BY 1)
UPDATE machines m SET records = m.records + c.n, heard = now(), last_seen = now(),
  generation = greatest(m.generation, c.generation),
  state = CASE WHEN l.generation > m.generation OR (l.generation = m.generation AND
               l.seq > m.state_seq) THEN l.state ELSE m.state END,
  state_seq = CASE WHEN l.generation > m.generation OR (l.generation = m.generation AND
                   l.seq > m.state_seq) THEN l.seq ELSE m.state_seq END
FROM counts c LEFT JOIN latest l USING (machine) WHERE m.id = c.machine)sql",
};

// Moves stored_seq to the end of the unbroken run above it. seq minus row number stays equal to
// stored_seq until the first gap: from 5, with records 6, 7 and 9, the differences are 5, 5 and 6,
// so two rows count and stored_seq becomes 7. When 8 arrives, the next run reaches 9. One run
// advances by at most 1000. A row comes back for each generation in the batch even when nothing
// moved, so a batch sent again is acknowledged again.
constexpr const char* kStoredSeq = R"sql(
UPDATE generations g SET stored_seq = g.stored_seq + (
  SELECT count(*) FROM (
    SELECT r.seq - row_number() OVER (ORDER BY r.seq) AS d FROM (
      SELECT seq FROM records WHERE machine = g.machine AND generation = g.generation
      AND seq > g.stored_seq ORDER BY seq LIMIT 1000) r) x
  WHERE x.d = g.stored_seq)
FROM (SELECT DISTINCT machine, generation FROM incoming) t
WHERE g.machine = t.machine AND g.generation = t.generation
RETURNING g.machine, g.generation, g.stored_seq)sql";

// Reduces the batch to one row for each machine, generation, meter and seat before the copy. The
// upsert into meters depends on this: PostgreSQL refuses an ON CONFLICT DO UPDATE that would touch
// the same row twice in one statement.
void copy_meters(pqxx::work& w, const std::vector<std::pair<std::string, RecordMessage>>& records) {
  using Key = std::tuple<std::string, std::int64_t, std::string, int>;
  std::map<Key, std::pair<std::int64_t, double>> newest;  // seq, value
  for (const auto& [machine, r] : records)
    for (const MeterValue& m : r.meters) {
      // Inserts the first value met for a key; when the key is there already, the map stays as it
      // is and fresh is false.
      auto [it, fresh] =
          newest.try_emplace(Key{machine, r.generation, m.name, m.seat}, r.seq, m.value);
      // Records may stand in any order in the batch. Values with seq 4, 7 and 5 leave the one of
      // 7, and of two with the same seq the first stays.
      if (!fresh && it->second.first < r.seq) it->second = {r.seq, m.value};
    }
  pqxx::stream_to copy(
      w, "incoming_meters",
      std::vector<std::string>{"machine", "generation", "meter", "seat", "value", "seq"});
  // The map holds (seq, value) while the table lists value before seq, hence second before first.
  for (const auto& [k, v] : newest)
    copy << std::make_tuple(std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k),
                            v.second, v.first);
  copy.complete();
}

}  // namespace

// Call this once per transaction: the staging tables are emptied only at commit, so a second call
// in w would find the first batch still in incoming and fresh and add its counts again. The
// acknowledgements are computed from rows not yet committed, and a rollback makes them void.
std::vector<Ack> store_records(pqxx::work& w,
                               const std::vector<std::pair<std::string, RecordMessage>>& records) {
  if (records.empty()) return {};
  // Read once per process; the variable only has to be set, whatever its value.
  static const bool timing = std::getenv("FRUITRING_FLOOR_TIMING") != nullptr;
  std::string times;
  auto t = std::chrono::steady_clock::now();
  // Adds the milliseconds since the previous lap and starts the next. The first figure covers
  // creating and filling the staging tables, then one follows for each batch statement; the hourly
  // update after the loop has none.
  auto lap = [&] {
    const auto n = std::chrono::steady_clock::now();
    times +=
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(n - t).count()) + " ";
    t = n;
  };
  w.exec(kStaging);
  {
    // The block ends this stream before copy_meters() opens its own, since a connection in the
    // middle of a COPY can run nothing else.
    pqxx::stream_to copy(
        w, "incoming",
        std::vector<std::string>{"machine", "generation", "seq", "time", "type", "digest", "body",
                                 "round", "seat", "stop", "kind", "stakes", "payouts"});
    // One kind column serves both types of record: a round puts its round kind there, anything
    // else its event kind. The statements that fill rounds and events then pick their rows by
    // type.
    for (const auto& [machine, r] : records)
      copy << std::make_tuple(machine, r.generation, r.seq, r.time, r.type, digest(r.body), r.body,
                              r.round, r.seat, r.stop,
                              r.type == "round" ? r.round_kind : r.event_kind, r.stakes, r.payouts);
    copy.complete();
  }
  copy_meters(w, records);
  copy_hours(w, records);
  if (timing) lap();
  // Run one by one, because under PostgreSQL's default isolation each statement takes a new
  // snapshot. Those after the row locks therefore see what another collector committed while this
  // one waited.
  for (const char* sql : kBatchStatements) {
    w.exec(sql);
    if (timing) lap();
  }
  w.exec(hourly_update());
  if (timing) std::cerr << "batch " << records.size() << ": " << times << '\n';
  std::vector<Ack> acks;
  for (const auto& row : w.exec(kStoredSeq))
    acks.push_back(
        {row[0].as<std::string>(), row[1].as<std::int64_t>(), row[2].as<std::int64_t>()});
  return acks;
}

// Keeps two clocks apart: status_time is when the status arrived here, while last_seen and heard
// follow the time the machine gave. Without such a time, -1 is passed and both of those stay as
// they are.
void store_status(pqxx::work& w, const std::string& machine, const StatusMessage& s) {
  // The heartbeat's own time, never later than now: a status the broker kept from long ago
  // does not make a machine that is gone look alive.
  const std::int64_t time = s.time.value_or(-1);
  // Creates the row for a machine whose status comes before any of its records; the update below
  // would otherwise match nothing.
  w.exec_params(
      "INSERT INTO machines(id, status, status_time) VALUES($1, $2, now()) ON CONFLICT(id) DO "
      "UPDATE SET status = excluded.status, status_time = now()",
      machine, s.status);
  // last_seen takes the given time even if it is older than the one held, while heard only moves
  // forward. A time an hour ahead is cut to now() for both. An interval of 0 or less, or a null
  // sequence or generation, keeps the stored value. For floor_disabled an explicit flag wins;
  // without one, 'out of service' means true, 'online' false, and other statuses leave it alone.
  w.exec_params(
      "UPDATE machines SET last_seen = CASE WHEN $2::bigint >= 0 THEN least(now(), "
      "to_timestamp($2::bigint / 1000.0)) ELSE last_seen END, heard = CASE WHEN $2::bigint >= 0 "
      "THEN greatest(coalesce(heard, '-infinity'), least(now(), to_timestamp($2::bigint / "
      "1000.0))) ELSE heard END, status_interval = CASE WHEN $3::integer > 0 THEN $3::integer "
      "ELSE status_interval END, reported_seq = coalesce($4::bigint, reported_seq), "
      "reported_generation = coalesce($5::bigint, reported_generation), floor_disabled = CASE "
      "WHEN $6::boolean IS NOT NULL THEN $6::boolean WHEN $7 = 'out of service' THEN true "
      "WHEN $7 = 'online' THEN false ELSE floor_disabled END WHERE id = $1",
      machine, time, s.interval, s.seq, s.generation, s.disabled, s.status);
}

// A message counts as the same when topic and digest both match, so equal bytes on another topic
// are kept again. An empty machine name is stored as null.
void quarantine(pqxx::work& w, const std::string& machine, const std::string& topic,
                const std::string& payload, const std::string& reason) {
  // Sent as binary because a refused payload can hold any bytes, including NUL or invalid UTF-8,
  // which a text parameter could not carry.
  const pqxx::binarystring bytes(payload);
  const auto r = w.exec_params(
      "INSERT INTO quarantine(machine, topic, payload, digest, reason) "
      "VALUES(nullif($1, ''), $2, $3, $4, $5) ON CONFLICT DO NOTHING RETURNING id",
      machine, topic, bytes, digest(payload), reason);
  // No row comes back when the message was already held, so a repeat raises no second alert.
  // Without a machine there is nothing to attach an alert to.
  if (r.empty() || machine.empty()) return;
  // An alert must refer to a row in machines, and a refused message may be the first thing heard
  // under this name.
  w.exec_params("INSERT INTO machines(id) VALUES($1) ON CONFLICT DO NOTHING", machine);
  w.exec_params("INSERT INTO alerts(machine, kind, detail) VALUES($1, 'message refused', $2)",
                machine,
                "a message on " + topic + " was refused (" + reason +
                    "); it is kept in quarantine #" + r[0][0].as<std::string>());
}

// Works in one transaction and can be repeated: partitions that exist are passed over. A round
// whose month has no partition goes to rounds_other, so storing does not depend on this having
// run.
void keep_partitions(pqxx::connection& c, std::ostream& log) {
  pqxx::work w(c);
  // A different key from the one in migrate(), so the two do not wait for each other here.
  w.exec("SELECT pg_advisory_xact_lock(7234002)");
  // The inner SELECT yields null when the setting has no row, and coalesce then gives 13.
  const int months = w.exec1(
                          "SELECT coalesce((SELECT value::integer FROM floor_settings WHERE key = "
                          "'rounds_months'), 13)")[0]
                         .as<int>();
  // 0 is the current month and 1 the next; in December the second pass prepares January of the
  // following year. The bounds are milliseconds, like rounds.time, and the upper one is exclusive,
  // so neighbouring months meet without overlapping.
  for (int ahead = 0; ahead < 2; ++ahead) {
    const auto r = w.exec_params1(
        "SELECT to_char(m, 'YYYYMM'), (extract(epoch FROM m) * 1000)::bigint, "
        "(extract(epoch FROM m + interval '1 month') * 1000)::bigint FROM "
        "(SELECT date_trunc('month', now()) + $1 * interval '1 month' AS m) x",
        ahead);
    const std::string name = "rounds_" + r[0].as<std::string>();
    if (!w.exec_params("SELECT 1 FROM pg_class WHERE relname = $1", name).empty()) continue;
    // A failed statement aborts a whole PostgreSQL transaction. Going back to this savepoint lets
    // the other month and the dropping of old ones continue.
    w.exec("SAVEPOINT part");
    try {
      // CREATE TABLE takes no parameters, so the name and bounds are joined into the text; they
      // come from to_char and from casts to bigint in the query above.
      w.exec("CREATE TABLE " + name + " PARTITION OF rounds FOR VALUES FROM (" +
             r[1].as<std::string>() + ") TO (" + r[2].as<std::string>() + ")");
      w.exec("RELEASE SAVEPOINT part");
    } catch (const pqxx::sql_error& e) {
      // Rounds of that month already in the default partition: they stay there.
      w.exec("ROLLBACK TO SAVEPOINT part");
      log << "fruitring-floor: the rounds of " << name << " stay in rounds_other (" << e.what()
          << ")\n";
    }
  }
  // Names compare correctly as text because YYYYMM has a fixed width. With 13 months, a run in
  // March drops what lies before February of the previous year, which keeps 13 past months and the
  // current one. rounds_other does not match the pattern and is never dropped here.
  const auto old = w.exec_params(
      "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
      "JOIN pg_class p ON p.oid = i.inhparent WHERE p.relname = 'rounds' AND c.relname ~ "
      "'^rounds_[0-9]{6}$' AND c.relname < 'rounds_' || to_char(date_trunc('month', now()) - $1 "
      "* interval '1 month', 'YYYYMM')",
      months);
  for (const auto& row : old) {
    log << "fruitring-floor: " << row[0].as<std::string>() << " is past the retention; dropped\n";
    w.exec("DROP TABLE " + w.quote_name(row[0].as<std::string>()));
  }
  // Creating or dropping a partition locks rounds until this commit, so collectors storing rounds
  // wait for it.
  w.commit();
}

// The full join keeps a meter known to only one side and takes the other as 0. Changes of 5, 3 and
// -2 against a stored 6 print nothing; with the meters row absent, 6 against 0 is reported.
int check(pqxx::connection& c, std::ostream& out) {
  pqxx::read_transaction w(c);
  // Every meter of a machine's current generation either side, summed from its records' changes
  // or read from the table.
  const pqxx::result r = w.exec(R"sql(
WITH sums AS (
  SELECT r.machine, d->>'name' AS meter, (d->>'seat')::integer AS seat,
         sum((d->>'change')::double precision) AS total
  FROM machines m JOIN records r ON r.machine = m.id AND r.generation = m.generation,
       jsonb_array_elements(CASE WHEN jsonb_typeof(r.body->'delta') = 'array'
                            THEN r.body->'delta' ELSE '[]' END) d
  GROUP BY 1, 2, 3),
current AS (
  SELECT t.machine, t.meter, t.seat, t.value FROM meters t JOIN machines m
    ON m.id = t.machine AND m.generation = t.generation),
both_sides AS (
  SELECT coalesce(s.machine, m.machine) AS machine, coalesce(s.meter, m.meter) AS meter,
         coalesce(s.seat, m.seat) AS seat, coalesce(s.total, 0) AS total,
         coalesce(m.value, 0) AS value
  FROM sums s FULL JOIN current m
    ON m.machine = s.machine AND m.meter = s.meter AND m.seat = s.seat)
SELECT machine, meter, seat, total, value FROM both_sides WHERE total <> value
ORDER BY machine, meter, seat)sql");
  // Keyed by machine, so one with several differences prints several lines but counts once in the
  // result.
  std::map<std::string, int> bad;
  for (const auto& row : r) {
    const std::string m = row[0].as<std::string>();
    out << m << ": meter " << row[1].as<std::string>() << " seat " << row[2].as<int>()
        << ": the records add up to " << row[3].as<double>() << ", the meters table holds "
        << row[4].as<double>() << '\n';
    ++bad[m];
  }
  // What the floor holds of each machine's current generation against what the machine said
  // it holds: a tail that never arrived is a difference too.
  const pqxx::result held = w.exec(R"sql(
SELECT m.id, coalesce(g.stored_seq, 0),
  (SELECT coalesce(max(seq), 0) FROM records r WHERE r.machine = m.id
   AND r.generation = m.generation),
  m.reported_seq, m.reported_generation, m.generation
FROM machines m LEFT JOIN generations g ON g.machine = m.id AND g.generation = m.generation
ORDER BY m.id)sql");
  for (const auto& row : held) {
    const std::string id = row[0].as<std::string>();
    const auto stored = row[1].as<std::int64_t>(), newest = row[2].as<std::int64_t>();
    const auto generation = row[5].as<std::int64_t>();
    // A gap inside what is stored: with records 1 to 7 and 9, stored is 7 and newest is 9, so
    // records are missing after 7.
    if (newest > stored) {
      out << id << ": records missing after " << stored << " (the newest stored is " << newest
          << ")\n";
      ++bad[id];
    }
    // The machine has never said what it holds, so there is nothing more to compare.
    if (row[3].is_null()) continue;
    const auto reported = row[3].as<std::int64_t>();
    // A report that named no generation is taken to speak of the one the floor holds.
    const auto reported_generation = row[4].is_null() ? generation : row[4].as<std::int64_t>();
    // Sequence numbers of different generations cannot be compared, so only the mismatch itself is
    // printed.
    if (reported_generation != generation) {
      out << id << ": the machine's books are generation " << reported_generation
          << ", the floor holds generation " << generation << '\n';
      ++bad[id];
    } else if (reported > stored) {
      // A tail that has not arrived: the machine reports 12 while the floor is complete to 7. The
      // same machine may have printed a gap above as well.
      out << id << ": the machine holds records up to " << reported << ", the floor up to "
          << stored << '\n';
      ++bad[id];
    }
  }
  return static_cast<int>(bad.size());
}

// Creates an account or gives an existing one a new password. Cheap checks come first, then the
// slow hash, and the transaction opens last, so it is not held open while hashing. Bad input fills
// error and returns an empty string; a database failure throws instead. error is not cleared on
// success, so judge by the returned role.
std::string add_operator(pqxx::connection& c, const std::string& name, const std::string& password,
                         const std::string& role, std::string& error) {
  // size() counts bytes, so a name with accented letters reaches the limit of 64 sooner.
  if (name.empty() || name.size() > 64 || name.find_first_of(" \t\r\n") != std::string::npos) {
    error = "an operator's name is 1 to 64 characters without spaces";
    return {};
  }
  // An empty role passes, and the statement below decides what it means.
  if (!role.empty() && !role_named(role)) {
    error = "a role is " + role_names();
    return {};
  }
  if (password.size() < 8) {
    error = "the password must be at least 8 characters";
    return {};
  }
  // A negative result is the only failure; libsodium returns 1 when it was already started.
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return {};
  }
  // The resulting string carries its own salt and cost settings, so the hash column alone is
  // enough to verify a password later.
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    error = "out of memory while hashing the password";
    return {};
  }
  pqxx::work w(c);
  // The update reads $3 again instead of excluded.role, which is already 'viewer' when no role was
  // given and would demote an existing manager. The insert names the role itself, so the column's
  // default of 'manager' does not apply to new accounts. Setting a password also clears the
  // account's failures and lock.
  const std::string set =
      w.exec_params1(
           "INSERT INTO operators(name, hash, role) VALUES($1, $2, coalesce(nullif($3, ''), "
           "'viewer')) ON CONFLICT(name) DO UPDATE SET hash = excluded.hash, failures = 0, "
           "locked_until = NULL, role = coalesce(nullif($3, ''), operators.role) RETURNING role",
           name, std::string(hash), role)[0]
          .as<std::string>();
  // A new password ends the sessions of the old one.
  w.exec_params("DELETE FROM sessions WHERE operator = $1", name);
  // Logged under the account's own name, with the resulting role as detail, and committed together
  // with the change.
  book_action(w, name, "account", {}, std::nullopt, set);
  w.commit();
  return set;
}

}  // namespace fr::floor
