/*
 * Keeps the books in a SQLite database and reads them back. AuditRecorder::open checks and locks
 * the file, connects and loads the kept contents; attach hands them to the Books; from then on
 * write stores batches of commits, each in one transaction with its records, journal rows, meters
 * and state. With a key, each row is sealed on the one before it, and the links, like the next
 * sequence number, move on in memory only after the COMMIT. AuditReader opens the same file
 * read-only for reports and CSV export, and AuditRecorder::open falls back on it when the database
 * cannot be written.
 */
#include "books_db/audit_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "books/books.h"
#include "books/journal.h"
#include "books_db/books_json.h"
#include "storage/durable_file.h"

namespace fr {
namespace {

using json = nlohmann::ordered_json;

// "FRBK": marks the database as this program's.
constexpr int kApplicationId = 0x4652424b;
constexpr long kRoundsKept = 1000;

// Each entry brings a database from the version before it to its own (index + 1).
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE meters(name TEXT NOT NULL, seat INTEGER NOT NULL, value REAL NOT NULL,
                    PRIMARY KEY(name, seat));
CREATE TABLE rounds(round INTEGER PRIMARY KEY, time INTEGER NOT NULL, seat INTEGER NOT NULL,
                    stop INTEGER NOT NULL, kind TEXT NOT NULL, record TEXT NOT NULL);
CREATE TABLE events(id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL,
                    kind TEXT NOT NULL, details TEXT NOT NULL);
CREATE INDEX events_by_time ON events(time);
)sql",
    // The commits: the journal the floor publishes from, and the state of the last commit.
    R"sql(
CREATE TABLE IF NOT EXISTS journal(seq INTEGER PRIMARY KEY, time INTEGER NOT NULL, type TEXT NOT NULL,
                     body TEXT NOT NULL);
CREATE TABLE state(id INTEGER PRIMARY KEY CHECK(id = 1), seq INTEGER NOT NULL, text TEXT NOT NULL);
INSERT OR IGNORE INTO meta(key, value) VALUES('floor_acked', '0');
)sql",
    // The seals: every row chained to the one before it with the machine's key.
    R"sql(
ALTER TABLE journal ADD COLUMN mac TEXT;
ALTER TABLE rounds ADD COLUMN mac TEXT;
ALTER TABLE events ADD COLUMN mac TEXT;
ALTER TABLE state ADD COLUMN mac TEXT;
)sql",
};
static_assert(std::size(kMigrations) == kAuditSchemaVersion);

// One prepared statement, finalised with its object. A failed prepare leaves st_ null and its
// error in rc_, which step hands back, so a loop that waits for SQLITE_ROW just does not run.
// Parameters are numbered from 1, columns from 0.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  Stmt& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& bind(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  Stmt& bind_null(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once; callers pass temporaries, such as
    // std::string(key), that are gone before step runs.
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error
  int step() { return st_ ? sqlite3_step(st_) : rc_; }
  void reset() {
    // Both calls are needed: the reset alone keeps the old bindings, and a parameter left unbound
    // for the next row would take the last row's value.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  std::int64_t i64(int c) { return sqlite3_column_int64(st_, c); }
  double num(int c) { return sqlite3_column_double(st_, c); }
  std::string text(int c) {
    const auto* p = sqlite3_column_text(st_, c);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  }
  int columns() { return sqlite3_column_count(st_); }
  std::string name(int c) { return sqlite3_column_name(st_, c); }
  int type(int c) { return sqlite3_column_type(st_, c); }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// SQLite's message with the system's reason where there is one ("database or disk is full: No
// space left on device").
std::string errmsg(sqlite3* db) {
  if (!db) return "out of memory";
  std::string why = sqlite3_errmsg(db);
  if (const int e = sqlite3_system_errno(db); e != 0) why += std::string(": ") + std::strerror(e);
  return why;
}

std::string exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return {};
  std::string why = err ? err : errmsg(db);
  sqlite3_free(err);
  return why;
}

std::optional<std::int64_t> pragma(sqlite3* db, const char* name) {
  Stmt st(db, (std::string("PRAGMA ") + name).c_str());
  if (!st.ok() || st.step() != SQLITE_ROW) return std::nullopt;
  return st.i64(0);
}

// Whether the database is ours to use: "" when it is (or is new and empty), else why not.
std::string not_ours(sqlite3* db, const std::filesystem::path& file, std::int64_t& version) {
  const auto app = pragma(db, "application_id");
  const auto ver = pragma(db, "user_version");
  if (!app || !ver)
    return file.string() + " is not an audit database of fruitring (" + errmsg(db) + ")";
  version = *ver;
  // Both numbers are 0 in a new file. If it already holds a table, it falls through to the next
  // test and counts as another program's, since 0 is not kApplicationId.
  if (*app == 0 && *ver == 0) {
    Stmt st(db, "SELECT count(*) FROM sqlite_master");
    if (st.step() == SQLITE_ROW && st.i64(0) == 0) return {};  // new and empty
  }
  if (*app != kApplicationId)
    return file.string() + " is a database of another program; it is left as it is";
  if (*ver > kAuditSchemaVersion)
    return file.string() + " was written by a newer fruitring (schema " + std::to_string(*ver) +
           ", this program knows " + std::to_string(kAuditSchemaVersion) + "); it is left as it is";
  return {};
}

// Rows and values that cannot be read are passed over and leave c as it was, except an event,
// which is added even when its details do not parse. A negative count would mean no limit to
// SQLite.
void read_contents(sqlite3* db, AuditContents& c, long rounds, long events) {
  {
    Stmt st(db, "SELECT name, seat, value FROM meters");
    while (st.step() == SQLITE_ROW)
      set_meter(c.meters, st.text(0), static_cast<int>(st.i64(1)), st.num(2));
  }
  {
    // The descending order and the limit pick the newest rows, which are then turned round: with
    // rounds 1 to 50 and a limit of 3, it reads 50, 49 and 48 and ends with 48, 49, 50.
    Stmt st(db, "SELECT record FROM rounds ORDER BY round DESC LIMIT ?");
    st.bind(1, static_cast<std::int64_t>(rounds));
    while (st.step() == SQLITE_ROW) {
      const auto j = nlohmann::json::parse(st.text(0), nullptr, false);
      if (!j.is_discarded()) c.rounds.push_back(round_from_json(j));
    }
    std::reverse(c.rounds.begin(), c.rounds.end());
  }
  {
    Stmt st(db, "SELECT time, kind, details FROM events ORDER BY id DESC LIMIT ?");
    st.bind(1, static_cast<std::int64_t>(events));
    while (st.step() == SQLITE_ROW) {
      const json d = json::parse(st.text(2), nullptr, false);
      c.events.push_back({st.i64(0), st.text(1), details_from_json(d)});
    }
    std::reverse(c.events.begin(), c.events.end());
  }
  auto meta = [&](const char* key) {
    Stmt st(db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, std::string(key));
    return st.step() == SQLITE_ROW ? st.text(0) : std::string();
  };
  // write_batch sets this to 1 and the destructor sets it back to 0, so a 1 found at the start
  // means that the last run to write did not get to its end.
  c.unclean_end = meta("running") == "1";
  c.state_removed = meta("state_removed") == "1";
  if (const std::string b = meta("baseline"); !b.empty()) {
    Baseline base;
    if (baseline_from_json(nlohmann::json::parse(b, nullptr, false), base)) c.baseline = base;
  }
  if (const std::string p = meta("periods"); !p.empty()) {
    PeriodMarks marks;
    if (period_marks_from_json(nlohmann::json::parse(p, nullptr, false), marks)) c.periods = marks;
  }
  std::string hashes = meta("state_file_hashes");
  for (std::size_t at = 0; !hashes.empty();) {
    const std::size_t comma = hashes.find(',', at);
    c.state_file_hashes.push_back(hashes.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  c.machine_id = meta("machine_id");
  {
    const std::string b = meta("backoff");
    long w0 = 0, t0 = 0, w1 = 0, t1 = 0;
    // The text holds the count and the wait of each back-off: "2,300;0,0" sets backoffs[0] to 2
    // wrong answers and a wait of 300. With fewer than four numbers nothing is taken over, so no
    // half-read pair gets in.
    if (std::sscanf(b.c_str(), "%ld,%ld;%ld,%ld", &w0, &t0, &w1, &t1) == 4) {
      c.backoffs[0] = {static_cast<int>(w0), t0};
      c.backoffs[1] = {static_cast<int>(w1), t1};
    }
  }
  {
    Stmt st(db, "SELECT text FROM state WHERE id = 1");
    // A reader may have an older schema open: the second migration adds the state table, the third
    // the journal's mac column. The prepare then fails, and the tests of ok() here and below leave
    // the fields at their defaults.
    if (st.ok() && st.step() == SQLITE_ROW) c.state_text = st.text(0);
  }
  Stmt last(db, "SELECT seq, mac FROM journal ORDER BY seq DESC LIMIT 1");
  if (last.ok() && last.step() == SQLITE_ROW) {
    c.last_seq = last.i64(0);
    c.last_seal = last.text(1);
  }
}

// Quotes a field only when a comma, a quote or a line break would split it, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
std::string csv_field(std::string v) {
  if (v.find_first_of(",\"\n\r") == std::string::npos) return v;
  std::string out = "\"";
  for (char ch : v) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

std::string books_machine_id(sqlite3* db) {
  Stmt st(db, "SELECT value FROM meta WHERE key = 'machine_id'");
  return st.ok() && st.step() == SQLITE_ROW ? st.text(0) : std::string();
}

std::filesystem::path audit_db_path(const std::filesystem::path& state_dir) {
  return state_dir / "audit.sqlite3";
}

// The statements on the connection must be finalised by now, since sqlite3_close does not close
// while one is left. A null handle is accepted.
SqliteHandle::~SqliteHandle() { sqlite3_close(db); }

SqliteHandle& SqliteHandle::operator=(SqliteHandle&& o) noexcept {
  if (this != &o) {
    sqlite3_close(db);
    db = o.db;
    o.db = nullptr;
  }
  return *this;
}

// ---- reading

std::optional<AuditReader> AuditReader::open(const std::filesystem::path& file,
                                             std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = "there is no audit database at " + file.string();
    return std::nullopt;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  AuditReader r;
  // The handle is owned before rc is looked at, because SQLite mostly gives a connection even when
  // the open fails, and that has to be closed too.
  r.h_ = SqliteHandle(db);
  if (rc != SQLITE_OK) {
    error = "cannot open " + file.string() + ": " + errmsg(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, 5000);
  std::int64_t version = 0;
  error = not_ours(db, file, version);
  // A read-only copy, or a full disk: a reader that cannot make the shared-memory file beside
  // the database reads the file as it stands (a WAL beside it cannot be merged then).
  if (!error.empty()) {
    const std::string uri = "file:" + file.string() + "?immutable=1";
    db = nullptr;
    rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    r.h_ = SqliteHandle(db);
    if (rc != SQLITE_OK) {
      error = "cannot open " + file.string() + ": " + errmsg(db);
      return std::nullopt;
    }
    error = not_ours(db, file, version);
  }
  if (error.empty() && version == 0) error = file.string() + " holds no books yet";
  if (!error.empty()) return std::nullopt;
  return r;
}

Meters AuditReader::meters() {
  AuditContents c;
  Stmt st(h_.db, "SELECT name, seat, value FROM meters");
  while (st.step() == SQLITE_ROW)
    set_meter(c.meters, st.text(0), static_cast<int>(st.i64(1)), st.num(2));
  return c.meters;
}

// A period is the lifetime less the mark taken at its start: a meter at 500 now and at 420 in the
// shift's mark gives 80.
Meters AuditReader::meters(Period p) {
  const Meters lifetime = meters();
  if (p == Period::lifetime) return lifetime;
  Stmt st(h_.db, "SELECT value FROM meta WHERE key = 'periods'");
  PeriodMarks marks;
  // Books kept before shifts and days began: their periods are their lifetime.
  if (st.step() != SQLITE_ROW ||
      !period_marks_from_json(nlohmann::json::parse(st.text(0), nullptr, false), marks))
    return lifetime;
  return meters_less(lifetime, p == Period::shift ? marks.shift : marks.day);
}

void AuditReader::read(AuditContents& c, long rounds, long events) {
  read_contents(h_.db, c, rounds, events);
}

// SQLite answers with the single row "ok" when it finds no damage, and AuditRecorder::open
// compares with just that; otherwise the findings are joined with "; ". No row at all means that
// the check itself failed.
std::string AuditReader::integrity() {
  Stmt st(h_.db, "PRAGMA integrity_check");
  std::string out;
  while (st.step() == SQLITE_ROW) out += (out.empty() ? "" : "; ") + st.text(0);
  return out.empty() ? errmsg(h_.db) : out;
}

std::vector<RoundRecord> AuditReader::rounds(long last) {
  AuditContents c;
  Stmt st(h_.db, "SELECT record FROM rounds ORDER BY round DESC LIMIT ?");
  st.bind(1, static_cast<std::int64_t>(last));
  while (st.step() == SQLITE_ROW) {
    const auto j = nlohmann::json::parse(st.text(0), nullptr, false);
    if (!j.is_discarded()) c.rounds.push_back(round_from_json(j));
  }
  std::reverse(c.rounds.begin(), c.rounds.end());
  return c.rounds;
}

std::vector<EventRecord> AuditReader::events(std::int64_t since_ms, long last) {
  std::vector<EventRecord> out;
  Stmt st(h_.db, "SELECT time, kind, details FROM events WHERE time >= ? ORDER BY id DESC LIMIT ?");
  st.bind(1, since_ms).bind(2, static_cast<std::int64_t>(last));
  while (st.step() == SQLITE_ROW) {
    const json d = json::parse(st.text(2), nullptr, false);
    out.push_back({st.i64(0), st.text(1), details_from_json(d)});
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string AuditReader::export_csv(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make " + dir.string() + ": " + ec.message();
  for (const char* table : {"meters", "rounds", "events", "meta"}) {
    const std::filesystem::path file = dir / (std::string(table) + ".csv");
    std::ofstream out(file, std::ios::trunc);
    if (!out) return "cannot write " + file.string();
    // The table names are this program's own, never typed by the user.
    Stmt st(h_.db, (std::string("SELECT * FROM ") + table).c_str());
    if (!st.ok()) return errmsg(h_.db);
    const int n = st.columns();
    for (int c = 0; c < n; ++c) out << (c ? "," : "") << csv_field(st.name(c));
    out << '\n';
    while (st.step() == SQLITE_ROW) {
      for (int c = 0; c < n; ++c) {
        std::string v;
        // A double goes through JSON's dump for the shortest text that reads back as the same
        // value, 77.1 as 77.1, where std::to_string would write 77.100000. NULL goes to text() and
        // comes out empty.
        if (st.type(c) == SQLITE_INTEGER)
          v = std::to_string(st.i64(c));
        else if (st.type(c) == SQLITE_FLOAT)
          v = json(st.num(c)).dump();
        else
          v = st.text(c);
        out << (c ? "," : "") << csv_field(std::move(v));
      }
      out << '\n';
    }
    if (!out.flush()) return "cannot write " + file.string();
  }
  return {};
}

// ---- recording

namespace {

json seat_numbers(const std::array<double, 3>& a) {
  json j = json::array();
  for (double v : a)
    j.push_back(v == std::trunc(v) && std::fabs(v) < 9e15 ? json(static_cast<std::int64_t>(v))
                                                          : json(v));
  return j;
}

// The limit stays under 2^53 (about 9.007e15), up to which a double holds each whole number
// exactly; a larger amount, or one with a fraction, stays a double.
json money(double v) {
  if (std::trunc(v) == v && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
  return v;
}

// The meters that differ between two moments: their new values and their changes.
void meter_changes(const Meters& before, const Meters& after, JournalBody& body) {
  // Entries are compared by index, which needs meter_entries to list the same meters in the same
  // order for both. A meter that goes from 100 to 130 adds 130 to meters and 30 to delta; an
  // unchanged one adds nothing.
  const auto a = meter_entries(before), b = meter_entries(after);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i].value == b[i].value) continue;
    body.meters.push_back({b[i].name, b[i].seat, b[i].value});
    body.delta.push_back({b[i].name, b[i].seat, b[i].value - a[i].value});
  }
}

json state_summary(const Store& s) {
  std::array<double, 3> credits{}, won{};
  for (std::size_t i = 0; i < 3; ++i) {
    credits[i] = s.seats[i].credits;
    won[i] = s.seats[i].won_points;
  }
  json j;
  j["credits"] = seat_numbers(credits);
  j["won"] = seat_numbers(won);
  j["reserve"] = money(s.reserve);
  j["fee_revenue"] = money(s.fee_revenue);
  j["overflow_revenue"] = money(s.overflow_revenue);
  j["fee"] = money(s.fee);
  return j;
}

json event_json(const EventRecord& e) {
  return json{{"time", e.time}, {"kind", e.kind}, {"details", details_json(e.details)}};
}

}  // namespace

// Each row holds the meter changes since the row before it, so the deltas add up to the change of
// the whole commit. With next_seq at 42 and a meter going from 100 to 110 by an event and then to
// 115 with no record, row 42 is the event with 10, row 43 a commit with 5, and next_seq is left at
// 44. With no record and no changed meter there is no row.
std::vector<std::pair<std::string, std::string>> journal_rows(const Commit& c,
                                                              std::int64_t& next_seq) {
  std::vector<std::pair<std::string, std::string>> rows;
  // One summary serves all rows of the commit: each shows the money after the whole commit, not
  // after its own record.
  const json state = state_summary(c.snap.s);
  auto row = [&](const char* type, json record, const Meters& before, const Meters& after,
                 std::int64_t time) {
    JournalBody body;
    body.seq = next_seq++;
    body.time = time;
    body.type = type;
    body.record = std::move(record);
    meter_changes(before, after, body);
    body.state = state;
    rows.emplace_back(type, journal_text(body));
  };
  const Meters* before = &c.books.before;
  for (const StagedRecord& r : c.books.records) {
    if (const auto* round = std::get_if<RoundRecord>(&r.record))
      row("round", round_json(*round), *before, r.after, round->time);
    else {
      const auto& e = std::get<EventRecord>(r.record);
      row("event", event_json(e), *before, r.after, e.time);
    }
    before = &r.after;
  }
  // Money that moved after the last record (a bet step has none of its own).
  if (!same_meters(*before, c.books.after)) row("commit", nullptr, *before, c.books.after, c.time);
  return rows;
}

AuditRecorder::AuditRecorder(std::filesystem::path file, Options opt)
    : file_(std::move(file)), opt_(opt) {
  if (!opt_.report) opt_.report = &std::cerr;
}

// Has three ways out: null with a refusal, when the books must not be played on; a recorder with
// problem_ set, when they cannot be written now; or a recorder ready to write. In the second case
// write connects again with each batch until that succeeds.
std::unique_ptr<AuditRecorder> AuditRecorder::open(const std::filesystem::path& state_dir,
                                                   std::string& refusal, Options opt) {
  std::unique_ptr<AuditRecorder> r(new AuditRecorder(audit_db_path(state_dir), opt));
  refusal.clear();
  std::error_code ec;
  // Both questions come before connect, which creates a missing file as it takes the lock: asked
  // later, lost books would look like a new, empty file.
  const bool exists = std::filesystem::exists(r->file_, ec);
  const bool empty = exists && std::filesystem::file_size(r->file_, ec) == 0;
  if (opt.state_present && (!exists || empty)) {
    refusal = "the books " + r->file_.string() +
              (exists ? " are empty (truncated)" : " are missing") +
              " while the machine's state is there; play cannot go on without them. Recovery "
              "is an operator's action: see \"Recovering the books\" in the README";
    return nullptr;
  }
  r->contents_.created = !exists || empty;
  std::string why = r->connect();
  // connect marks with this prefix, cut off below as nine characters, what must stop the start.
  // Other reasons may pass with time, and they lead to the read-only look further down.
  if (!why.empty() && why.starts_with("refused: ")) {
    refusal = why.substr(9);
    return nullptr;
  }
  if (why.empty()) {
    read_contents(r->h_.db, r->contents_, static_cast<long>(Books::kRecall),
                  static_cast<long>(Books::kEventsKept));
  } else {
    if (exists) {
      std::string err;
      auto reader = AuditReader::open(r->file_, err);
      if (reader) {
        // The full check comes before the contents are read, since connect may have failed before
        // it got to its own quick_check.
        if (const std::string ok = reader->integrity(); ok != "ok") {
          refusal = r->file_.string() + " is damaged (" + ok + "); it is left as it is";
          return nullptr;
        }
        read_contents(reader->raw(), r->contents_, static_cast<long>(Books::kRecall),
                      static_cast<long>(Books::kEventsKept));
      } else {
        refusal = err;
        return nullptr;
      }
    } else if (opt.state_present) {
      refusal = "the books " + r->file_.string() + " cannot be made: " + why;
      return nullptr;
    }
    r->problem_ = why;
    *r->opt_.report << "fruitring: the books cannot be written (" << why
                    << "); play stays stopped until they can\n"
                    << std::flush;
  }
  if (sqlite3* db = r->h_.db) {
    Stmt st(db, "SELECT coalesce(max(seq), 0) FROM journal");
    if (st.ok() && st.step() == SQLITE_ROW) r->next_seq_ = st.i64(0) + 1;
    r->heads_ = read_seal_heads(db);
    Stmt b(db, "SELECT value FROM meta WHERE key = 'baseline'");
    // Kept as the stored text, not made anew from the parsed baseline: the state's seal is made
    // over the text, and another spelling of the same numbers would be another text.
    if (b.ok() && b.step() == SQLITE_ROW) r->baseline_text_ = b.text(0);
  }
  r->last_commit_ = {r->contents_.last_seq, r->contents_.last_seal};
  // Books bound to another machine's key are never played on, nor written.
  if (!opt.key.empty() && !r->contents_.machine_id.empty() &&
      r->contents_.machine_id != machine_id_of_key(opt.key)) {
    refusal = "the books " + r->file_.string() + " belong to another machine (its id " +
              r->contents_.machine_id + "; this machine is " + machine_id_of_key(opt.key) +
              "); they are left as they are";
    return nullptr;
  }
  if (!opt.key.empty() && !opt.last_commit_file.empty()) {
    if (std::string why = r->check_last_commit(); !why.empty()) {
      refusal = why;
      return nullptr;
    }
  }
  return r;
}

// Opens the database for writing and brings it up to the current schema. It runs at the start and
// again from write while there is no connection, so it can be repeated: a failed try leaves
// nothing but the lock in this object.
std::string AuditRecorder::connect() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // A directory that cannot be written (a read-only file system) says so, whatever SQLite makes
  // of it.
  const std::filesystem::path dir = file_.parent_path().empty() ? "." : file_.parent_path();
  if (::access(dir.c_str(), W_OK) != 0)
    return "cannot write in " + dir.string() + ": " + std::strerror(errno);
  // The lock comes before SQLite opens the file: it refuses a link, and it creates a missing file
  // with mode 0600.
  if (std::string why = lock_database(); !why.empty()) return why;
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // A local handle owns the connection until the last step, so each early return closes it and
  // leaves h_ empty, which makes write try again.
  SqliteHandle h(db);
  if (rc != SQLITE_OK) return "cannot open " + file_.string() + ": " + errmsg(db);
  sqlite3_busy_timeout(db, 5000);
  std::int64_t version = 0;
  if (std::string why = not_ours(db, file_, version); !why.empty()) {
    // A database that cannot be read at all is only refused when it is a file of another kind.
    const std::string raw = sqlite3_errmsg(db);
    // Another message, such as that of a busy database or a read error, is a reason that may pass,
    // so it goes back without the prefix.
    if (why.find("not an audit") != std::string::npos && raw != "file is not a database" &&
        raw != "database disk image is malformed")
      return why;
    if (raw == "database disk image is malformed")
      return "refused: " + file_.string() + " is damaged (" + raw + "); it is left as it is";
    return "refused: " + why;
  }
  if (version > 0) {
    // Damage is never written over: a database that fails its quick check stops the start.
    Stmt st(db, "PRAGMA quick_check");
    const std::string ok = st.step() == SQLITE_ROW ? st.text(0) : errmsg(db);
    if (ok != "ok")
      return "refused: " + file_.string() + " is damaged (" + ok + "); it is left as it is";
  }
  if (std::string why = exec(db, "PRAGMA journal_mode=WAL"); !why.empty()) return why;
  if (std::string why = exec(db, "PRAGMA synchronous=FULL"); !why.empty()) return why;
  // The WAL is copied back into the database every 64 pages and cut back to 512 kB after, so
  // that it never grows to fill a small disk (the default lets it reach 4 MB).
  if (std::string why = exec(db, "PRAGMA wal_autocheckpoint=64; PRAGMA journal_size_limit=524288");
      !why.empty())
    return why;
  if (version < kAuditSchemaVersion) {
    // The migrations, the marks and the version go in as one transaction, so a failure or a crash
    // leaves the old schema whole.
    if (std::string why = exec(db, "BEGIN IMMEDIATE"); !why.empty()) return why;
    // Entry v leads from version v to v + 1: a new file runs all three, one at version 2 only the
    // last.
    for (auto v = static_cast<std::size_t>(version); v < std::size(kMigrations); ++v) {
      if (std::string why = exec(db, kMigrations[v]); !why.empty()) {
        exec(db, "ROLLBACK");
        return why;
      }
    }
    // Books begun by this schema hold their whole history in the journal: their meters are held
    // to it.
    if (version == 0) {
      if (std::string why =
              exec(db, "INSERT INTO meta(key, value) VALUES('journal_from_start', '1')");
          !why.empty()) {
        exec(db, "ROLLBACK");
        return why;
      }
    }
    const std::string set = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(kAuditSchemaVersion);
    if (std::string why = exec(db, set.c_str()); !why.empty()) {
      exec(db, "ROLLBACK");
      return why;
    }
    if (std::string why = exec(db, "COMMIT"); !why.empty()) {
      exec(db, "ROLLBACK");
      return why;
    }
  }
  ::chmod(file_.c_str(), 0600);
  h_ = std::move(h);
  return {};
}

// The kept books go in before the two events are booked, and the unclean end is booked before the
// start, so the log tells them in the order they happened.
void AuditRecorder::attach(Books& books, std::string_view program) {
  books.restore(contents_.meters, contents_.rounds, contents_.events, contents_.baseline);
  books.restore_backoffs(contents_.backoffs);
  if (contents_.periods) books.restore_periods(*contents_.periods);
  if (contents_.unclean_end) books.event(EventKind::unclean_end);
  books.event(EventKind::start, {{"program", program}});
}

AuditRecorder::~AuditRecorder() {
  // Only books this run wrote to are marked closed: books refused at the start are left as they
  // were found, byte for byte (an unclean end they record stays recorded).
  if (h_.db && wrote_)
    exec(h_.db, "INSERT OR REPLACE INTO meta(key, value) VALUES('running', '0')");
  if (db_lock_ >= 0) ::close(db_lock_);
}

// One machine per database: an exclusive lock on the database file itself, held while the
// recorder lives (whatever becomes of the directory's lock file), and never through a link.
std::string AuditRecorder::lock_database() {
  // A retry of connect keeps the lock it has: a second descriptor on the same file would be turned
  // away by this recorder's own flock.
  if (db_lock_ >= 0) return {};
  const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP)
      return "refused: " + file_.string() +
             " is a link; the books are used only as a file of this machine's own";
    return "cannot open " + file_.string() + ": " + std::strerror(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "refused: " + file_.string() + " is not a regular file";
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return "refused: the books " + file_.string() + " are in use by another fruitring";
  }
  db_lock_ = fd;
  return {};
}

// Holds the books against the separate record of their last commit, to find a database put back to
// an earlier copy. The order of the cases matters: new books begin the record anew, a damaged or
// missing record is accepted only while the journal's last row has no seal, and then the row that
// the record names must carry the recorded seal.
std::string AuditRecorder::check_last_commit() {
  const std::string recovery =
      "; play cannot go on. Recovery is an operator's action: see \"Recovering the books\" in the "
      "README";
  bool present = false;
  std::string why;
  const std::optional<LastCommit> last =
      LastCommitRecord::read(opt_.last_commit_file, opt_.key, present, why);
  if (!why.empty()) return why;
  // Books begun here and now, with no state file beside them (the whole state directory was
  // removed): a record of books that are gone names nothing to go on from, and begins anew.
  if (present && contents_.created && !opt_.state_present)
    return last_record_.open(opt_.last_commit_file, opt_.key, true);
  // A record with no slot that passes: cut short as it was made (before any commit), or damaged.
  if (present && !last) {
    if (contents_.last_seal.empty())
      return last_record_.open(opt_.last_commit_file, opt_.key, true);
    return "the record of the books' last commit " + opt_.last_commit_file.string() +
           " is damaged" + recovery;
  }
  if (!present && !contents_.last_seal.empty())
    return "the record of the books' last commit " + opt_.last_commit_file.string() +
           " is missing while the books are sealed" + recovery;
  if (last && last->seq > 0) {
    // If the record names row 120 and the journal ends at 90, no row is found, kept stays empty
    // and the comparison fails; it fails too when row 120 carries another seal. Rows after 120 are
    // accepted, as a crash between a commit and its record leaves the record behind.
    std::string kept;
    if (h_.db) {
      Stmt st(h_.db, "SELECT mac FROM journal WHERE seq = ?");
      st.bind(1, last->seq);
      if (st.ok() && st.step() == SQLITE_ROW) kept = st.text(0);
    }
    if (kept != last->seal)
      return "the books " + file_.string() +
             " are older than their last commit (rolled back: their journal ends at row " +
             std::to_string(contents_.last_seq) + ", their last commit was row " +
             std::to_string(last->seq) + ")" + recovery;
  }
  // Written from here on, after every commit.
  return last_record_.open(opt_.last_commit_file, opt_.key);
}

std::string AuditRecorder::verify() {
  if (!h_.db) return {};
  return verify_seals(h_.db, opt_.key, contents_.baseline ? contents_.baseline->rounding : 0);
}

std::pair<std::int64_t, std::string> AuditRecorder::last_commit() const {
  std::lock_guard lk(mu_);
  return last_commit_;
}

std::string AuditRecorder::problem() const {
  std::lock_guard lk(mu_);
  return problem_;
}

// Only notes the limit; write applies it before its next batch, so the connection is not touched
// from here.
void AuditRecorder::limit_pages(long pages) {
  std::lock_guard lk(mu_);
  page_limit_ = pages;
  page_limit_changed_ = true;
}

// The batch must not be empty, as write_batch takes the final meters from its last commit. mu_ is
// held only to exchange small values with limit_pages, problem and last_commit, not while SQLite
// works, so those calls do not wait for the disk. After a failure the same batch can be given
// again.
std::string AuditRecorder::write(const std::vector<Commit>& batch, const std::string& state_text,
                                 const std::vector<std::string>& state_file_hashes) {
  std::string why;
  if (!h_.db) {
    why = connect();
    if (why.empty()) {
      Stmt st(h_.db, "SELECT coalesce(max(seq), 0) FROM journal");
      if (st.ok() && st.step() == SQLITE_ROW) next_seq_ = std::max(next_seq_, st.i64(0) + 1);
    }
  }
  if (why.starts_with("refused: ")) why = why.substr(9);
  if (why.empty()) {
    long pages = 0;
    bool changed = false;
    {
      std::lock_guard lk(mu_);
      changed = page_limit_changed_;
      pages = page_limit_;
      page_limit_changed_ = false;
    }
    if (changed) {
      const std::string sql =
          "PRAGMA max_page_count=" + std::to_string(pages > 0 ? pages : 1073741823L);
      exec(h_.db, sql.c_str());
    }
    why = write_batch(batch, state_text, state_file_hashes);
  }
  std::lock_guard lk(mu_);
  problem_ = why;
  return why;
}

namespace {

// A statement run once, made ready for its next binding.
bool step_once(Stmt& s) {
  // The code is kept before the reset, which runs on failure too, so that none of the batch's
  // statements is left open when COMMIT or ROLLBACK comes.
  const int rc = s.step();
  s.reset();
  return rc == SQLITE_DONE;
}

// A missing seal is stored as NULL, not as empty text; trim_rounds tells the two apart by the
// column's type.
Stmt& bind_seal(Stmt& s, int i, const std::string& mac) {
  if (mac.empty()) return s.bind_null(i);
  return s.bind(i, mac);
}

// The statements of one batch, and the chains' links as the batch carries them on: each row is
// sealed on the one before it in its table (no seal without a key).
struct BatchWriter {
  sqlite3* db;
  const std::string& key;
  SealHeads heads;
  Stmt ev{db, "INSERT INTO events(id, time, kind, details, mac) VALUES(?, ?, ?, ?, ?)"};
  Stmt rd{db,
          "INSERT OR REPLACE INTO rounds(round, time, seat, stop, kind, record, mac) "
          "VALUES(?, ?, ?, ?, ?, ?, ?)"};
  Stmt mt{db,
          "INSERT INTO meters(name, seat, value) VALUES(?, ?, ?) "
          "ON CONFLICT(name, seat) DO UPDATE SET value = excluded.value"};
  Stmt meta{db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)"};
  Stmt jr{db, "INSERT INTO journal(seq, time, type, body, mac) VALUES(?, ?, ?, ?, ?)"};
  Stmt st{db, "INSERT OR REPLACE INTO state(id, seq, text, mac) VALUES(1, ?, ?, ?)"};

  bool ok() const { return ev.ok() && rd.ok() && mt.ok() && meta.ok() && jr.ok() && st.ok(); }
  std::string sealed(std::string& head, std::initializer_list<std::string_view> fields) {
    if (key.empty()) return {};
    // The new seal takes in the head before it and becomes the head itself, so rows must be sealed
    // in the order they are stored.
    head = seal(key, head, fields);
    return head;
  }
  bool set_meta(const char* k, const std::string& value) {
    meta.bind(1, std::string(k)).bind(2, value);
    return step_once(meta);
  }
  // A staged record into its table: an event (numbered here), or a round (by its number).
  bool record(const StagedRecord& item) {
    if (const auto* e = std::get_if<EventRecord>(&item.record)) {
      // The number is given here and not by SQLite, because the seal covers it and has to be made
      // before the insert.
      const std::int64_t id = heads.next_event_id++;
      const std::string details = details_json(e->details).dump();
      const std::string mac =
          sealed(heads.events, {std::to_string(id), std::to_string(e->time), e->kind, details});
      ev.bind(1, id).bind(2, e->time).bind(3, e->kind).bind(4, details);
      return step_once(bind_seal(ev, 5, mac));
    }
    const RoundRecord& r = std::get<RoundRecord>(item.record);
    const std::string kind(outcome_kind_name(r.kind)), text = round_json(r).dump();
    const auto round = static_cast<std::int64_t>(r.round);
    const std::string mac =
        sealed(heads.rounds, {std::to_string(round), std::to_string(r.time), std::to_string(r.seat),
                              std::to_string(r.stop), kind, text});
    rd.bind(1, round)
        .bind(2, r.time)
        .bind(3, static_cast<std::int64_t>(r.seat))
        .bind(4, static_cast<std::int64_t>(r.stop))
        .bind(5, kind)
        .bind(6, text);
    return step_once(bind_seal(rd, 7, mac));
  }
  bool journal_row(std::int64_t seq, std::int64_t time, const std::string& type,
                   const std::string& body) {
    const std::string mac =
        sealed(heads.journal, {std::to_string(seq), std::to_string(time), type, body});
    jr.bind(1, seq).bind(2, time).bind(3, type).bind(4, body);
    return step_once(bind_seal(jr, 5, mac));
  }
  // The rounds kept are the last 1000; the chain goes on from the link of the last one trimmed.
  std::string trim_rounds() {
    static_assert(kRoundsKept == 1000);
    // With 2500 as the highest round, those up to 1500 go and 1501 to 2500 stay, which is 1000.
    // The seal of 1500 is saved as the anchor first, because after the delete it could not be
    // read.
    Stmt cut(db,
             "SELECT mac FROM rounds WHERE round <= (SELECT max(round) FROM rounds) - 1000 "
             "ORDER BY round DESC LIMIT 1");
    if (cut.ok() && cut.step() == SQLITE_ROW && cut.type(0) != SQLITE_NULL &&
        !set_meta("rounds_anchor", cut.text(0)))
      return errmsg(db);
    return exec(db, "DELETE FROM rounds WHERE round <= (SELECT max(round) FROM rounds) - 1000");
  }
};

}  // namespace

// Until the COMMIT the work is done on local copies, w.heads and seq, so a failure at any step
// needs only the ROLLBACK and no repair of the members.
std::string AuditRecorder::write_batch(const std::vector<Commit>& batch,
                                       const std::string& state_text,
                                       const std::vector<std::string>& hashes) {
  sqlite3* db = h_.db;
  // IMMEDIATE takes the write lock at the start, so a busy database is found out before any row is
  // made.
  if (std::string why = exec(db, "BEGIN IMMEDIATE"); !why.empty()) return why;
  // Callers put the reason together before the call, since the ROLLBACK in here replaces SQLite's
  // last message.
  auto fail = [&](std::string why) {
    exec(db, "ROLLBACK");
    return why;
  };
  const std::string& key = opt_.key;
  // The writer gets a copy of heads_: after a rollback the old links still match the stored rows,
  // and a retry starts from them.
  BatchWriter w{db, key, heads_};
  if (!w.ok()) return fail(errmsg(db));
  std::int64_t seq = next_seq_;
  const Baseline* baseline = nullptr;
  const PeriodMarks* periods = nullptr;
  for (const Commit& c : batch) {
    if (c.books.baseline) baseline = &*c.books.baseline;
    if (c.books.periods) periods = &*c.books.periods;
    for (const StagedRecord& item : c.books.records)
      if (!w.record(item)) return fail(errmsg(db));
    // Copied before the call of journal_rows, which moves seq past all rows of the commit: from 42
    // with three rows the bodies carry 42 to 44, row_seq counts along with them, and seq ends at
    // 45.
    std::int64_t row_seq = seq;
    for (auto& [type, body] : journal_rows(c, seq))
      if (!w.journal_row(row_seq++, c.time, type, body)) return fail(errmsg(db));
  }
  // Meters are running totals, so the values after the last commit stand for the whole batch.
  for (const MeterEntry& e : meter_entries(batch.back().books.after)) {
    w.mt.bind(1, e.name).bind(2, static_cast<std::int64_t>(e.seat)).bind(3, e.value);
    if (!step_once(w.mt)) return fail(errmsg(db));
  }
  const Backoffs* backoffs = nullptr;
  for (const Commit& c : batch)
    if (c.books.backoffs) backoffs = &*c.books.backoffs;
  if (backoffs) {
    const Backoffs& b = *backoffs;
    const std::string text = std::to_string(b[0].wrong) + "," + std::to_string(b[0].wait) + ";" +
                             std::to_string(b[1].wrong) + "," + std::to_string(b[1].wait);
    if (!w.set_meta("backoff", text)) return fail(errmsg(db));
  }
  if (periods && !w.set_meta("periods", period_marks_json(*periods).dump()))
    return fail(errmsg(db));
  // Starts from the stored text, because the state's seal below needs the baseline even when this
  // batch does not change it.
  std::string baseline_text = baseline_text_;
  if (baseline) {
    baseline_text = baseline_json(*baseline).dump();
    if (!w.set_meta("baseline", baseline_text)) return fail(errmsg(db));
  }
  std::string joined;
  for (const std::string& h : hashes) joined += (joined.empty() ? "" : ",") + h;
  const std::string removed = batch.back().state_removed ? "1" : "0";
  if (!w.set_meta("state_file_hashes", joined) || !w.set_meta("state_removed", removed) ||
      !w.set_meta("running", "1"))
    return fail(errmsg(db));
  if (!key.empty() && contents_.machine_id.empty() &&
      !w.set_meta("machine_id", machine_id_of_key(key)))
    return fail(errmsg(db));
  const std::string machine = key.empty() ? contents_.machine_id : machine_id_of_key(key);
  // seq is the next free number, so seq - 1 is the last journal row, and the state is tied to it.
  // An empty state_text leaves the earlier state row standing.
  if (!state_text.empty()) {
    w.st.bind(1, seq - 1).bind(2, state_text);
    const std::string mac = key.empty() ? std::string()
                                        : state_seal(key, w.heads, seq - 1, state_text,
                                                     baseline_text, joined, removed, machine);
    if (!step_once(bind_seal(w.st, 3, mac))) return fail(errmsg(db));
  }
  if (std::string why = w.trim_rounds(); !why.empty()) return fail(why);
  if (std::string why = exec(db, "COMMIT"); !why.empty()) return fail(why);
  // Only now do the numbers and the links move on; moved before the COMMIT, a failed one would
  // leave a gap in the journal's numbers.
  next_seq_ = seq;
  wrote_ = true;
  heads_ = w.heads;
  baseline_text_ = baseline_text;
  if (!key.empty()) contents_.machine_id = machine;
  committed(seq - 1);
  return {};
}

// After a commit: the record of the last commit follows the books (a failure to write it costs only
// the check of a rollback, so it does not stop play; it is said once).
void AuditRecorder::committed(std::int64_t seq) {
  // Runs after the COMMIT: written before it, the record could name a row that a failed commit
  // never stored, and the next start would be refused. An empty link means that there is no seal
  // to record.
  if (!heads_.journal.empty()) {
    if (std::string why = last_record_.write({seq, heads_.journal});
        !why.empty() && !last_record_failed_) {
      *opt_.report << "fruitring: " << why << '\n' << std::flush;
      last_record_failed_ = true;
    }
  }
  std::lock_guard lk(mu_);
  last_commit_ = {seq, heads_.journal};
}

}  // namespace fr
