#pragma once
// The machine as the game and the runner put it together: the core, its books and their database
// in the state directory, and the saves.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/books.h"
#include "books_db/audit_db.h"
#include "books_db/machine_books.h"
#include "state/machine.h"
#include "storage/persistence.h"

namespace fr {

struct AssemblyStart {
  std::string program;  // who writes the books' database
  bool resume = true;   // resume the saved state when the settings ask for it
  Persistence::Writing writing = Persistence::Writing::beside_frames;
  std::string import_v1;              // an operator's import of a version 1 state file
  std::vector<std::string> warnings;  // loose file modes, booked as events once the books begin
};

class Assembly {
 public:
  // The services outlive the assembly.
  Assembly(const Settings& settings, std::uint64_t seed, const Services& services)
      : machine{.settings = settings, .rng = RandomStreams(seed), .services = services} {}

  // The books, made now when a front end needs them before the board is built.
  Books& make_books();

  // Builds the board, takes the state directory's lock, opens the books' database there (none
  // without a state directory), resumes from the newest consistent store when asked, begins the
  // books and starts the commits. Empty, or why the machine cannot start.
  std::string start(const AssemblyStart& how, std::ostream& log);

  // Checks the installed program files against their manifest (none in a build tree): a file that
  // fails is booked and locks the machine, named on the board, until an operator clears it. The
  // manifest's hash, or empty without one.
  std::string verify_programs(std::ostream& log);

  Machine machine;
  std::optional<Books> books;
  MachineStore store;  // the directory's lock and the books' database, with a state directory
  std::optional<Persistence> persistence;
};

}  // namespace fr
