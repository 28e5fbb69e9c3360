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
  const bool resumed = how.resume && resume_if_asked(machine, log);
  Books& b = make_books();
  if (!machine.settings.state_dir.empty()) {
    std::string refusal;
    recorder = AuditRecorder::open(machine.settings.state_dir, refusal);
    if (!recorder) return refusal;
    recorder->attach(b, how.program);
  }
  b.begin(resumed ? "resumed" : "start values");
  persistence.emplace(machine, how.writing);
  return {};
}

}  // namespace fr
