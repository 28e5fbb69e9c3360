#pragma once
// A machine's books and state in its data directory, as the game, the runner and the recovery
// assemble them: the directory's lock, the audit database, the resume from the newest consistent
// store and the checks that stop a start instead of playing on damaged books.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "books_db/audit_db.h"
#include "state/machine.h"
#include "storage/durable_file.h"

namespace fr {

class Books;

struct MachineStore {
  DirectoryLock lock;
  std::unique_ptr<AuditRecorder> recorder;
  std::string state_file_hash;  // of the state file on disk at the start
  bool resumed = false;
  std::filesystem::path damaged_state_file;  // moved aside at the start, when it was
};

// For the machine (built) and its books, with m.settings.state_dir set: takes the lock, opens the
// database, resumes (from the last commit's state; from the state file when the books hold none),
// hands the books what was kept and books the start. Returns why the machine must not start
// (exit 2), or empty. A machine whose identities fail is started in its critical-memory error.
// Without resume (a directory of the runner's own, new and empty) nothing is resumed.
std::string open_machine_store(Machine& m, Books& books, std::string_view program, bool resume,
                               std::ostream& err, MachineStore& out);

// The operator's recovery of missing or damaged books: the database (and its WAL) moved aside,
// a new one begun from the state file, its meters counted from there, marked as rebuilt. Returns
// the error, or empty.
// state_key is the machine's key, which its state file is sealed with.
// Books that pass every check (integrity, identities, seals) are rebuilt only when forced. The
// lifetime meters of the old books, when they can be read, go on in the new ones, and their last
// commit's state is preferred to the state file, unless they are older than it (put back).
std::string rebuild_books(const std::filesystem::path& state_dir, const std::string& state_key,
                          bool force, std::ostream& err);

// Whether the books of state_dir are where the machine left them: not behind the record of their
// last commit, nor older than a state file beside them that passes its seal (the database was put
// back, or its WAL removed). Empty when they are, else why not; empty too when there are none.
std::string books_out_of_step(const std::filesystem::path& state_dir, const std::string& key);

// The lifetime identities of a database and its last state: each that fails, and by how much, or
// empty. Also the games meter against the rounds the database holds.
std::string lifetime_failures(const AuditContents& c);

}  // namespace fr
