#pragma once
// The audit database of the state directory (audit.sqlite3): the books kept through power loss.
// The recorder writes beside the frame loop from a bounded queue, in order; the reader opens the
// database read-only, so that it can look while the game plays.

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
#include <thread>
#include <variant>
#include <vector>

#include "books/books.h"
#include "books_db/journal.h"

namespace fr {

inline constexpr int kAuditSchemaVersion = 1;
std::filesystem::path audit_db_path(const std::filesystem::path& state_dir);

// What a database holds, oldest first.
struct AuditContents {
  Meters meters;
  std::vector<RoundRecord> rounds;
  std::vector<EventRecord> events;
  bool unclean_end = false;  // the last program that wrote it did not end in order
};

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
  std::vector<RoundRecord> rounds(long last);  // the last N, oldest first
  std::vector<EventRecord> events(std::int64_t since_ms, long last = -1);
  // Writes one CSV file per table into dir; the error, or empty.
  std::string export_csv(const std::filesystem::path& dir);
  sqlite3* raw() { return h_.db; }

 private:
  SqliteHandle h_;
};

class AuditRecorder final : public BooksSink {
 public:
  struct Options {
    std::size_t queue_limit = 20000;  // records waiting; beyond it they are counted as lost
    int retry_ms = 500;
    std::ostream* report = nullptr;  // standard error by default
  };

  // Opens the database of state_dir, creating it or bringing its schema up to date. A database
  // that is not ours or is newer than this program is never touched: nullptr, and refusal says
  // why (start-up must stop). A directory that cannot be written is no refusal: the recorder
  // keeps its queue and tries again.
  static std::unique_ptr<AuditRecorder> open(const std::filesystem::path& state_dir,
                                             std::string& refusal, Options opt);
  static std::unique_ptr<AuditRecorder> open(const std::filesystem::path& state_dir,
                                             std::string& refusal) {
    return open(state_dir, refusal, Options{});
  }
  ~AuditRecorder() override;  // writes what is queued and marks the orderly end
  AuditRecorder(const AuditRecorder&) = delete;
  AuditRecorder& operator=(const AuditRecorder&) = delete;

  // What the database held at open (empty when it could not be read).
  const AuditContents& contents() const { return contents_; }
  // Hands the books what was kept, takes them as the sink, and books the start (and an unclean
  // end before it).
  void attach(Books& books, std::string_view program);

  void round(const RoundRecord& r, const Meters& after) override;
  void event(const EventRecord& e, const Meters& after) override;
  std::string problem() const override;

  // Waits until everything queued is written, or the store is failing.
  void flush();
  std::size_t queued() const;

  // For the tests of a full disk: the database may grow to this many pages (0: no limit).
  void limit_pages(long pages);

 private:
  struct Item {
    std::variant<RoundRecord, EventRecord> what;
    Meters after;
  };
  struct Ctl {
    bool close = false;
  };
  AuditRecorder(std::filesystem::path file, Options opt);
  std::string connect();  // opens for writing and migrates; the error, or empty
  void push(Item item);
  void writer_loop();
  std::string write_batch(std::vector<Item>& batch, bool closing);

  std::filesystem::path file_;
  Options opt_;
  AuditContents contents_;
  SqliteHandle h_;  // used by the writer thread only, once the thread runs
  JournalWriter journal_;

  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<Item> queue_;
  std::size_t lost_ = 0;
  bool busy_ = false, stop_ = false;
  std::string problem_;
  std::int64_t failing_since_ = 0;
  long page_limit_ = 0;
  bool page_limit_changed_ = false;
  std::thread writer_;
};

}  // namespace fr
