#include "books_db/audit_db.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace fr {
namespace {

using json = nlohmann::ordered_json;

// "FRBK": marks the database as this program's.
constexpr int kApplicationId = 0x4652424b;
constexpr long kRoundsKept = 1000;
constexpr std::size_t kBatch = 500;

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
};
static_assert(std::size(kMigrations) == kAuditSchemaVersion);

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
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error
  int step() { return st_ ? sqlite3_step(st_) : rc_; }
  void reset() {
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

std::string errmsg(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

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

void read_contents(sqlite3* db, AuditContents& c, long rounds, long events) {
  {
    Stmt st(db, "SELECT name, seat, value FROM meters");
    while (st.step() == SQLITE_ROW)
      set_meter(c.meters, st.text(0), static_cast<int>(st.i64(1)), st.num(2));
  }
  {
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
      json d = json::parse(st.text(2), nullptr, false);
      if (d.is_discarded()) d = json::object();
      c.events.push_back({st.i64(0), st.text(1), std::move(d)});
    }
    std::reverse(c.events.begin(), c.events.end());
  }
  Stmt st(db, "SELECT value FROM meta WHERE key = 'running'");
  c.unclean_end = st.step() == SQLITE_ROW && st.text(0) == "1";
}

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

std::filesystem::path audit_db_path(const std::filesystem::path& state_dir) {
  return state_dir / "audit.sqlite3";
}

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
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  AuditReader r;
  r.h_ = SqliteHandle(db);
  if (rc != SQLITE_OK) {
    error = "cannot open " + file.string() + ": " + errmsg(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, 5000);
  std::int64_t version = 0;
  error = not_ours(db, file, version);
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
    json d = json::parse(st.text(2), nullptr, false);
    if (d.is_discarded()) d = json::object();
    out.push_back({st.i64(0), st.text(1), std::move(d)});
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

AuditRecorder::AuditRecorder(std::filesystem::path file, Options opt)
    : file_(std::move(file)), opt_(opt) {
  if (!opt_.report) opt_.report = &std::cerr;
}

std::unique_ptr<AuditRecorder> AuditRecorder::open(const std::filesystem::path& state_dir,
                                                   std::string& refusal, Options opt) {
  std::unique_ptr<AuditRecorder> r(new AuditRecorder(audit_db_path(state_dir), opt));
  refusal.clear();
  std::error_code ec;
  const bool exists = std::filesystem::exists(r->file_, ec);
  // A database that is there but cannot be opened for writing is read for what it holds; a file
  // that is not ours stops the start in either case.
  std::string why = r->connect();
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
      if (auto reader = AuditReader::open(r->file_, err)) {
        read_contents(reader->raw(), r->contents_, static_cast<long>(Books::kRecall),
                      static_cast<long>(Books::kEventsKept));
      } else if (err.find("not an audit") != std::string::npos ||
                 err.find("another program") != std::string::npos ||
                 err.find("newer") != std::string::npos) {
        refusal = err;
        return nullptr;
      }
    }
    r->problem_ = "the books cannot be written (" + why + "); they are kept in memory";
    *r->opt_.report << "fruitring: " << r->problem_ << " and tried again\n" << std::flush;
    r->failing_since_ = 1;
  }
  r->writer_ = std::thread([p = r.get()] { p->writer_loop(); });
  return r;
}

std::string AuditRecorder::connect() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteHandle h(db);
  if (rc != SQLITE_OK) return "cannot open " + file_.string() + ": " + errmsg(db);
  sqlite3_busy_timeout(db, 5000);
  std::int64_t version = 0;
  if (std::string why = not_ours(db, file_, version); !why.empty()) {
    // A database that cannot be read at all is only refused when it is a file of another kind.
    if (why.find("not an audit") != std::string::npos && errmsg(db) != "file is not a database")
      return why;
    return "refused: " + why;
  }
  if (std::string why = exec(db, "PRAGMA journal_mode=WAL"); !why.empty()) return why;
  if (std::string why = exec(db, "PRAGMA synchronous=FULL"); !why.empty()) return why;
  if (version < kAuditSchemaVersion) {
    if (std::string why = exec(db, "BEGIN IMMEDIATE"); !why.empty()) return why;
    for (auto v = static_cast<std::size_t>(version); v < std::size(kMigrations); ++v) {
      if (std::string why = exec(db, kMigrations[v]); !why.empty()) {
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
  if (std::string why = ensure_journal(db); !why.empty()) return why;
  if (std::string why = journal_.load(db); !why.empty()) return why;
  h_ = std::move(h);
  return {};
}

void AuditRecorder::attach(Books& books, std::string_view program) {
  books.restore(contents_.meters, contents_.rounds, contents_.events);
  books.set_sink(this);
  if (contents_.unclean_end) books.event("unclean_end");
  books.event("start", {{"program", program}});
}

AuditRecorder::~AuditRecorder() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (!queue_.empty())
    *opt_.report << "fruitring: " << queue_.size()
                 << " records of the books could not be written before the end\n"
                 << std::flush;
}

void AuditRecorder::round(const RoundRecord& r, const Meters& after) { push({r, after}); }
void AuditRecorder::event(const EventRecord& e, const Meters& after) { push({e, after}); }

void AuditRecorder::push(Item item) {
  {
    std::lock_guard lk(mu_);
    if (queue_.size() >= opt_.queue_limit) {
      ++lost_;  // booked as an event once there is room again
      return;
    }
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

std::string AuditRecorder::problem() const {
  std::lock_guard lk(mu_);
  return problem_;
}

std::size_t AuditRecorder::queued() const {
  std::lock_guard lk(mu_);
  return queue_.size();
}

void AuditRecorder::flush() {
  std::unique_lock lk(mu_);
  idle_.wait(lk, [&] { return (queue_.empty() && !busy_) || (!problem_.empty() && !busy_); });
}

void AuditRecorder::limit_pages(long pages) {
  {
    std::lock_guard lk(mu_);
    page_limit_ = pages;
    page_limit_changed_ = true;
  }
  wake_.notify_one();
}

std::string AuditRecorder::write_batch(std::vector<Item>& batch, bool closing) {
  sqlite3* db = h_.db;
  if (std::string why = exec(db, "BEGIN IMMEDIATE"); !why.empty()) return why;
  auto fail = [&](std::string why) {
    exec(db, "ROLLBACK");
    journal_.rollback();
    return why;
  };
  Stmt ev(db, "INSERT INTO events(time, kind, details) VALUES(?, ?, ?)");
  Stmt rd(db,
          "INSERT OR REPLACE INTO rounds(round, time, seat, stop, kind, record) "
          "VALUES(?, ?, ?, ?, ?, ?)");
  Stmt mt(db,
          "INSERT INTO meters(name, seat, value) VALUES(?, ?, ?) "
          "ON CONFLICT(name, seat) DO UPDATE SET value = excluded.value");
  Stmt meta(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('running', ?)");
  if (!ev.ok() || !rd.ok() || !mt.ok() || !meta.ok()) return fail(errmsg(db));
  auto event = [&](std::int64_t t, const std::string& kind, const json& d, const Meters& after) {
    ev.bind(1, t).bind(2, kind).bind(3, d.dump());
    const int rc = ev.step();
    ev.reset();
    if (rc != SQLITE_DONE) return false;
    const json record = {{"time", t}, {"kind", kind}, {"details", d}};
    return journal_.append(db, t, "event", record, after, nullptr).empty();
  };
  const std::int64_t first = batch.empty() ? 0
                             : std::holds_alternative<EventRecord>(batch.front().what)
                                 ? std::get<EventRecord>(batch.front().what).time
                                 : std::get<RoundRecord>(batch.front().what).time;
  std::string failure;
  std::size_t lost = 0;
  {
    std::lock_guard lk(mu_);
    failure = failing_since_ ? problem_ : std::string();
    lost = lost_;
  }
  if (!failure.empty() && !event(first, "books_write_failed", {{"why", failure}}, journal_.last()))
    return fail(errmsg(db));
  for (Item& item : batch) {
    if (auto* e = std::get_if<EventRecord>(&item.what)) {
      if (!event(e->time, e->kind, e->details, item.after)) return fail(errmsg(db));
    } else {
      const RoundRecord& r = std::get<RoundRecord>(item.what);
      rd.bind(1, static_cast<std::int64_t>(r.round))
          .bind(2, r.time)
          .bind(3, static_cast<std::int64_t>(r.seat))
          .bind(4, static_cast<std::int64_t>(r.stop))
          .bind(5, std::string(outcome_kind_name(r.kind)))
          .bind(6, round_json(r).dump());
      const int rc = rd.step();
      rd.reset();
      if (rc != SQLITE_DONE) return fail(errmsg(db));
      const json state = {{"credits", r.credits_after},
                          {"won", r.won_after},
                          {"reserve", r.reserve_after},
                          {"fee_revenue", item.after.fee_revenue},
                          {"overflow_revenue", item.after.overflow_revenue},
                          {"fee", r.fee}};
      if (std::string why = journal_.append(db, r.time, "round", round_json(r), item.after, state);
          !why.empty())
        return fail(why);
    }
  }
  if (!failure.empty() && !event(first, "books_write_recovered", json::object(), journal_.last()))
    return fail(errmsg(db));
  if (lost && !event(first, "books_records_lost", {{"count", lost}}, journal_.last()))
    return fail(errmsg(db));
  if (!batch.empty()) {
    for (const MeterEntry& e : meter_entries(batch.back().after)) {
      mt.bind(1, e.name).bind(2, static_cast<std::int64_t>(e.seat)).bind(3, e.value);
      const int rc = mt.step();
      mt.reset();
      if (rc != SQLITE_DONE) return fail(errmsg(db));
    }
  }
  meta.bind(1, std::string(closing ? "0" : "1"));
  if (meta.step() != SQLITE_DONE) return fail(errmsg(db));
  if (std::string why = exec(db,
                             "DELETE FROM rounds WHERE round <= (SELECT max(round) FROM rounds) - "
                             "1000");
      !why.empty())
    return fail(why);
  static_assert(kRoundsKept == 1000);
  if (std::string why = exec(db, "COMMIT"); !why.empty()) return fail(why);
  journal_.committed();
  std::lock_guard lk(mu_);
  lost_ -= lost;
  return {};
}

void AuditRecorder::writer_loop() {
  std::unique_lock lk(mu_);
  bool marked_running = false;
  for (;;) {
    wake_.wait(lk, [&] {
      return !queue_.empty() || stop_ || page_limit_changed_ || !marked_running || failing_since_;
    });
    const bool closing = stop_;
    std::vector<Item> batch;
    while (!queue_.empty() && batch.size() < kBatch) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    const bool last = closing && queue_.empty();
    const bool limit_changed = page_limit_changed_;
    const long pages = page_limit_;
    page_limit_changed_ = false;
    busy_ = true;
    lk.unlock();

    std::string why;
    if (!h_.db) why = connect();
    if (why.empty() && limit_changed) {
      const std::string sql =
          "PRAGMA max_page_count=" + std::to_string(pages > 0 ? pages : 1073741823L);
      exec(h_.db, sql.c_str());
    }
    if (why.empty()) why = write_batch(batch, last);
    if (why.starts_with("refused: ")) why = why.substr(9);

    lk.lock();
    busy_ = false;
    if (why.empty()) {
      marked_running = true;
      problem_.clear();
      failing_since_ = 0;
      idle_.notify_all();
      if (last) return;
      continue;
    }
    // Not written: the batch goes back to the front, in order, and is tried again.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue_.push_front(std::move(*it));
    if (!failing_since_) {
      failing_since_ = 1;
      problem_ = "the books cannot be written (" + why + "); they are kept in memory";
      *opt_.report << "fruitring: " << problem_ << " and tried again\n" << std::flush;
    }
    idle_.notify_all();
    if (closing) return;  // the end does not wait for a disk that has failed
    wake_.wait_for(lk, std::chrono::milliseconds(opt_.retry_ms), [&] { return stop_; });
  }
}

}  // namespace fr
