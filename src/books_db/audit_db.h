#pragma once
// The audit database of the state directory (audit.sqlite3): the books kept through power loss,
// committed together with the machine state (docs/books-format.md). The recorder writes the
// saving's commits; the reader opens the database read-only, so that it can look while the game
// plays, and from a read-only copy.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "books/meters.h"
#include "books/records.h"
#include "books_db/last_commit.h"
#include "books_db/seals.h"
#include "storage/persistence.h"

namespace fr {

class Books;

inline constexpr int kAuditSchemaVersion = 3;
std::filesystem::path audit_db_path(const std::filesystem::path& state_dir);

// What a database holds, oldest first.
struct AuditContents {
  Meters meters;
  std::vector<RoundRecord> rounds;
  std::vector<EventRecord> events;
  bool unclean_end = false;            // the last program that wrote it did not end in order
  bool created = false;                // made by this open (the first start of the books)
  std::optional<Baseline> baseline;    // the identities' starting values, from the first start
  std::optional<PeriodMarks> periods;  // the starts of the current shift and day
  std::string state_text;              // the state of the last commit, or empty
  bool state_removed = false;          // the reset removed the state files after it
  std::vector<std::string> state_file_hashes;  // the state files the last commit allows on disk
  std::string machine_id;                      // the machine the books are bound to, or empty
  Backoffs backoffs{};        // the operator's back-offs as the last commit left them
  std::int64_t last_seq = 0;  // the journal's last row
  std::string last_seal;      // and its seal (empty: not sealed)
};

// The machine the books of an open database are bound to (its id, from its key), or empty when
// they are bound to none yet.
std::string books_machine_id(sqlite3* db);

// An open connection; closes on destruction.
struct SqliteHandle {
  sqlite3* db = nullptr;
  SqliteHandle() = default;
  explicit SqliteHandle(sqlite3* d) : db(d) {}
  ~SqliteHandle();
  SqliteHandle(SqliteHandle&& o) noexcept : db(o.db) { o.db = nullptr; }
  SqliteHandle& operator=(SqliteHandle&& o) noexcept;
};

class AuditReader {
 public:
  // Read-only; nullopt with the reason when there is no database of ours to read.
  static std::optional<AuditReader> open(const std::filesystem::path& file, std::string& error);

  Meters meters();
  // A shift's or a day's meters: the lifetime ones less those at its start.
  Meters meters(Period p);
  // What a writer's open reads: everything in contents, the recall and events up to the limits.
  void read(AuditContents& c, long rounds, long events);
  std::vector<RoundRecord> rounds(long last);  // the last N, oldest first
  std::vector<EventRecord> events(std::int64_t since_ms, long last = -1);
  // Writes one CSV file per table into dir; the error, or empty.
  std::string export_csv(const std::filesystem::path& dir);
  // PRAGMA integrity_check: "ok", or what is wrong.
  std::string integrity();
  sqlite3* raw() { return h_.db; }

 private:
  SqliteHandle h_;
};

// The books' side of the commits: the recorder writes each batch of commits (records, meters,
// journal rows, the state text) in one transaction. It is written by the saving's writer; open,
// attach and the end happen on the thread that made it while no commit is being written.
class AuditRecorder final : public CommitStore {
 public:
  struct Options {
    std::ostream* report = nullptr;  // standard error by default
    // The state files are there (a machine ran here before): a missing or empty database is
    // then damage, refused, never a quiet new one.
    bool state_present = false;
    // The machine's key: every row is sealed with it (books_db/seals.h), and the books are bound
    // to the machine it names. Empty: nothing is sealed (tests, tools without a key).
    std::string key;
    // The record of the books' last commit (books_db/last_commit.h), apart from the books: behind
    // it are refused; written after every commit. Empty: none.
    std::filesystem::path last_commit_file;
  };

  // Opens the database of state_dir, creating it (first start) or bringing its schema up to
  // date. A database that is not ours or is newer than this program, or that is missing, empty
  // or damaged (PRAGMA quick_check) while the state is there, is never touched: nullptr, and
  // refusal says why (start-up must stop). A directory that cannot be written is no refusal: the
  // commits fail with the reason and are tried again, and play stops until they go through.
  static std::unique_ptr<AuditRecorder> open(const std::filesystem::path& state_dir,
                                             std::string& refusal, Options opt);
  static std::unique_ptr<AuditRecorder> open(const std::filesystem::path& state_dir,
                                             std::string& refusal) {
    return open(state_dir, refusal, Options{});
  }
  ~AuditRecorder() override;  // marks the orderly end
  AuditRecorder(const AuditRecorder&) = delete;
  AuditRecorder& operator=(const AuditRecorder&) = delete;

  // What the database held at open (empty when it could not be read).
  const AuditContents& contents() const { return contents_; }
  // Hands the books what was kept, and books the start (and an unclean end before it).
  void attach(Books& books, std::string_view program);
  // The seals of every row, the state's and the meters against the journal (books_db/seals.h):
  // empty when all hold (or there is no key to check them with), else what is wrong.
  std::string verify();
  // The journal's last committed row and its seal (0 and empty before the first).
  std::pair<std::int64_t, std::string> last_commit() const;
  // Why the database cannot be written at the moment, or empty.
  std::string problem() const;

  std::string write(const std::vector<Commit>& batch, const std::string& state_text,
                    const std::vector<std::string>& state_file_hashes) override;

  // For the tests of a full disk: the database may grow to this many pages (0: no limit).
  void limit_pages(long pages);

 private:
  AuditRecorder(std::filesystem::path file, Options opt);
  std::string connect();             // opens for writing and migrates; the error, or empty
  std::string check_last_commit();   // the books against the record of their last commit
  std::string lock_database();       // the lock on the database file; the error, or empty
  void committed(std::int64_t seq);  // the record of the last commit, after a commit
  std::string write_batch(const std::vector<Commit>& batch, const std::string& state_text,
                          const std::vector<std::string>& hashes);

  std::filesystem::path file_;
  Options opt_;
  AuditContents contents_;
  SqliteHandle h_;
  std::int64_t next_seq_ = 1;
  SealHeads heads_;
  LastCommitRecord last_record_;
  bool last_record_failed_ = false;
  bool wrote_ = false;  // a commit was made: the end marks the books closed
  int db_lock_ = -1;
  std::string baseline_text_;                         // as the meta table holds it
  std::pair<std::int64_t, std::string> last_commit_;  // the journal's last row and its seal
  mutable std::mutex mu_;
  std::string problem_;
  long page_limit_ = 0;
  bool page_limit_changed_ = false;
};

// The journal row bodies of one commit (what the floor publishes), seq counting on from next_seq:
// (type, body) pairs; the commit of a state with no change of the books has none.
std::vector<std::pair<std::string, std::string>> journal_rows(const Commit& c,
                                                              std::int64_t& next_seq);

}  // namespace fr
