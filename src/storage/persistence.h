#pragma once
// The machine's state saving: the save step takes a snapshot in the frame; the writing happens
// beside the frame loop. Attach one to a machine for as long as it runs.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "books/records.h"
#include "state/machine.h"
#include "storage/state_file.h"

namespace fr {

// One commit: what moved in the books since the last one, and the machine state that results.
struct Commit {
  std::int64_t time = 0;
  BooksChange books;
  Snapshot snap;
  bool state_file = false;     // the state file is written from this commit too
  bool state_removed = false;  // the reset removed the state files before it
  std::uint64_t number = 0;    // its place among the commits asked for (from 1)
};

// Where commits become durable: every commit of a batch in one transaction with the state text of
// the last one (empty when it holds none), and the hashes of the state files that may be on disk
// afterwards (the one there now, and the one about to be written). The error, or empty.
class CommitStore {
 public:
  virtual ~CommitStore() = default;
  virtual std::string write(const std::vector<Commit>& batch, const std::string& state_text,
                            const std::vector<std::string>& state_file_hashes) = 0;
};

// The hash by which the books know a state file's text (BLAKE2b-256, hex).
std::string state_text_hash(std::string_view text);

// What the save step and the reset need of the saving (Machine::saver).
class Saver {
 public:
  virtual ~Saver() = default;
  // The save step, once per frame: reports finished writes, and in an idle
  // frame with a change marked takes a snapshot for writing and clears the mark.
  virtual void save_step() = 0;
  // Waits until every save asked for so far is on disk (or has failed and been reported).
  virtual void flush() = 0;
  // The reset removed the state files: the books are told with the next commit.
  virtual void state_removed() {}
  // Commits what the books booked since the last commit, without the state file and without
  // waiting: for the coins booked while a prompt holds the frame loop.
  virtual void commit_now() {}
  // Waits up to ms milliseconds until every change of the books asked for so far is in the books
  // (or their writing has failed): before a frame that shows it is presented. True once they are;
  // the state file's writing is not waited for.
  virtual bool wait_books(int /*ms*/) { return true; }
};

// The save step of the frame: the machine's saver, when it has one, does its step.
void save_step(Machine& m);

// The state file in a state directory, and the one before it, kept for when the newest is damaged.
std::filesystem::path state_file_path(const std::filesystem::path& state_dir);
std::filesystem::path previous_state_file_path(const std::filesystem::path& state_dir);

class Persistence final : public Saver {
 public:
  enum class Writing {
    beside_frames,  // the game: a writer thread; the newest waiting snapshot wins
    in_frame,       // the runner and tests: written in the save step itself, so that the trace
                    // of saves is the same in every run
  };
  // Failures go to report (standard error by default), once until a save succeeds again. With a
  // store, every change of the books is committed there with the state (the books' changes are
  // kept for it from here on); without one only the state file is written.
  explicit Persistence(Machine& m, Writing writing = Writing::beside_frames,
                       std::ostream* report = nullptr, CommitStore* store = nullptr,
                       std::string state_file_hash = {});
  ~Persistence() override;  // saves what the exit button asked for, finishes every save
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  void save_step() override;
  void flush() override;
  void state_removed() override;
  void commit_now() override;
  bool wait_books(int ms) override;
  // Commits what the books booked since the last frame (the exit), without a state file, and
  // waits for it.
  void commit_books();
  // Commits waiting for the writer (the frame never waits for them).
  std::size_t waiting() const;

  // The save that the exit button asks for: written now, whatever the round phase, when a change
  // is marked. Called by the destructor once the program is ending.
  void save_at_exit();

 private:
  struct Result {
    bool ok;
    std::string why;
    bool state_file = true;  // a write of the state file (traced); else of the books only
  };
  void submit(bool state_file);
  void write(std::vector<Commit>& batch);
  void writer_loop();
  void collect();
  void finished(Result r);

  Machine& m_;
  const Assets& assets_;  // read by the writer thread too: constant tables
  Writing writing_;
  std::ostream* report_;
  std::filesystem::path file_, previous_;
  bool reported_ = false;  // a failure has been reported and no save has worked since

  CommitStore* store_;
  std::string on_disk_hash_;  // the state file's text as the writer last wrote it (writer only)
  bool removed_ = false;      // the reset removed the state files; the next commit says so
  bool store_failing_ = false;
  std::uint64_t asked_ = 0;        // commits asked for (frame thread)
  std::uint64_t books_asked_ = 0;  // the last of them holding a change of the books (frame thread)

  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::vector<Commit> pending_;  // in order; the writer takes them all at once
  bool busy_ = false;
  bool stop_ = false;
  std::uint64_t in_books_ = 0;   // the last commit the books hold
  std::vector<Result> results_;  // finished writes, for the frame thread to report
  std::thread writer_;
};

// The resume option: when the settings ask for it (the default), restores the machine (built
// already) from the newest state file that passes its seal and every field rule (own_state_rules):
// the state file, else the previous one. A file that fails is moved aside under a name with the
// time, never deleted, and said on err; nothing restored, the machine begins from its start values.
// A file that is there but cannot be read (permissions, an input/output error) stops the start:
// the machine must not begin again from the start values beside a state it cannot see.
enum class Resume { resumed, from_start_values, stopped };
Resume resume_if_asked(Machine& m, std::ostream& err);

}  // namespace fr
