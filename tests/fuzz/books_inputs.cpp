#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/board.h"
#include "books/books.h"
#include "books_db/machine_books.h"
#include "inputs.h"
#include "storage/persistence.h"
#include "state/machine.h"

namespace fr::fuzz {

bool books_bytes(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static int run = 0;
  const fs::path dir =
      fs::temp_directory_path() /
      ("fruitring-fuzz-books-" + std::to_string(::getpid()) + "-" + std::to_string(++run));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "audit.sqlite3", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The lock file says a machine of this version kept its books here.
    std::ofstream(dir / "lock");
  }
  bool taken = false;
  {
    Machine m;
    m.settings.state_dir = dir;
    // The key the corpus's databases were sealed with (tests/fuzz/corpus/books_bytes/README).
    m.settings.state_key = std::string(32, 'k');
    build_board(m);
    Books books(m);
    std::ostringstream err;
    MachineStore store;
    // Refused with a reason, or taken: either way nothing may crash, and a machine that starts
    // plays and commits on top of what it found.
    taken = open_machine_store(m, books, "fuzz", true, err, store).empty();
    if (taken) {
      Persistence saving(m, Persistence::Writing::in_frame, &err, store.recorder.get(),
                         store.state_file_hash);
      InputState bet{};
      for (int i = 0; i < 40; ++i) run_frame(m, bet);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return taken;
}

}  // namespace fr::fuzz
