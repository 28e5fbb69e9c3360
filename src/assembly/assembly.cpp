#include "assembly/assembly.h"

#include <ostream>

#include "board/board.h"

namespace fr {

Books& Assembly::make_books() {
  if (!books) books.emplace(machine);
  return *books;
}

std::string Assembly::start(const AssemblyStart& how, std::ostream& log) {
  build_board(machine);
  Books& b = make_books();
  if (machine.settings.state_dir.empty()) {
    b.begin(how.resume && resume_if_asked(machine, log) ? "resumed" : "start values");
    persistence.emplace(machine, how.writing);
    return {};
  }
  if (std::string why = open_machine_store(machine, b, how.program, how.resume, log, store);
      !why.empty())
    return why;
  persistence.emplace(machine, how.writing, nullptr, store.recorder.get(), store.state_file_hash);
  return {};
}

}  // namespace fr
