/*
 * Brings a machine up in a fixed order: board, books, store or plain resume, warnings, import, and
 * last the saves. A stage that fails returns its reason and leaves the later ones undone, so a
 * failed start never reaches the line that makes persistence. The program check is a separate call
 * that locks the machine instead of returning the fault.
 */
#include "assembly/assembly.h"

#include <ostream>

#include "assembly/program_check.h"
#include "board/board.h"
#include "storage/state_import.h"

namespace fr {

Books& Assembly::make_books() {
  if (!books) books.emplace(machine);
  return *books;
}

std::string Assembly::start(const AssemblyStart& how, std::ostream& log) {
  build_board(machine);
  Books& b = make_books();
  if (machine.settings.state_dir.empty()) {
    const Resume resume = how.resume ? resume_if_asked(machine, log) : Resume::from_start_values;
    if (resume == Resume::stopped) return "the saved state is there but cannot be read";
    b.begin(resume == Resume::resumed ? "resumed" : "start values");
  } else if (std::string why = open_machine_store(machine, b, how.program, how.resume, log, store);
             !why.empty()) {
    return why;
  }
  for (const std::string& w : how.warnings) b.event(EventKind::loose_file_modes, {{"what", w}});
  if (!how.import_v1.empty())
    if (std::string why = import_v1_state(machine, b, how.import_v1); !why.empty())
      return "not imported: " + why;
  // Comes after the import, so that saving starts from the imported state.
  persistence.emplace(machine, how.writing, nullptr, store.recorder.get(), store.state_file_hash);
  return {};
}

std::string Assembly::verify_programs(std::ostream& log) {
  const ProgramPlace place = program_place();
  if (place.build_tree) return {};
  const ProgramCheck c = check_programs(place.manifest);
  if (const std::string fault = c.first_fault(); !fault.empty()) {
    machine.program_fault = fault;
    machine.program_locked = true;
    // Without books the fault is still locked and logged, just not booked.
    if (books) books->event(EventKind::program_mismatch, {{"file", fault}});
    log << "fruitring: the program check failed for " << fault
        << "; the machine is locked until an operator clears it\n";
  }
  // A mismatch does not empty this: the hash is of the manifest, not of the files.
  return c.overall;
}

}  // namespace fr
