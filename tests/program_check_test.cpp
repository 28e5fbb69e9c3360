// Program verification: the manifest's files hashed from its prefix, a changed or missing file
// named, a manifest that reaches outside its prefix refused; and the lock it puts on the machine.

#include "assembly/program_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "board/board.h"
#include "books/books.h"
#include "state/machine.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

// A throwaway install prefix on disk. The random number in its name keeps test runs going on at
// the same time out of each other's files.
struct Tree {
  Tree()
      : root(fs::temp_directory_path() /
             ("fruitring-verify-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/fruitring");
  }
  // Runs also when an ASSERT leaves the test early, so no tree stays behind.
  ~Tree() { fs::remove_all(root); }
  // Replaces whatever the file held. The temporary stream closes at the end of the statement, so
  // the text is on disk before the next check reads it.
  void file(const std::string& p, const std::string& text) { std::ofstream(root / p) << text; }
  // check_programs gets this path alone, so the prefix follows from it:
  // share/fruitring/programs.sha256 lies under the root from which bin/fruitring is looked up.
  fs::path manifest() const { return root / "share/fruitring/programs.sha256"; }
  fs::path root;
};

TEST(ProgramCheck, NamesTheChangedFileAndRefusesABadManifest) {
  Tree t;
  t.file("bin/fruitring", "game");
  t.file("bin/fruitring-run", "runner");
  // The hashes of "game" and "runner".
  const std::string game = file_sha256(t.root / "bin/fruitring");
  const std::string run = file_sha256(t.root / "bin/fruitring-run");
  // SHA-256 gives 32 bytes, written as 64 hex digits.
  ASSERT_EQ(game.size(), 64u);
  t.file("share/fruitring/programs.sha256",
         game + "  bin/fruitring\n" + run + "  bin/fruitring-run\n");
  ProgramCheck c = check_programs(t.manifest());
  EXPECT_EQ(c.first_fault(), "");
  EXPECT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.overall, file_sha256(t.manifest()));

  EXPECT_EQ(c.verdict(), "ok");

  // The manifest keeps the old hash, so just the second of its two entries differs.
  t.file("bin/fruitring-run", "runner, patched");
  c = check_programs(t.manifest());
  EXPECT_EQ(c.first_fault(), "bin/fruitring-run");
  EXPECT_TRUE(c.files[0].ok());
  EXPECT_FALSE(c.files[1].ok());
  EXPECT_EQ(c.verdict(), "1 of 2 files differ: bin/fruitring-run");

  // A missing file is named like a changed one; the verdict alone tells them apart.
  fs::remove(t.root / "bin/fruitring-run");
  EXPECT_EQ(check_programs(t.manifest()).first_fault(), "bin/fruitring-run");
  EXPECT_EQ(check_programs(t.manifest()).verdict(),
            "1 of 2 files differ: bin/fruitring-run (unreadable)");

  // The first two carry a well-formed hash, so the path alone gets them refused. The empty
  // manifest must be an error too, or a check of no files would pass.
  for (const std::string& bad : {game + "  ../../etc/passwd\n", game + "  /bin/sh\n",
                                 std::string("abc  bin/fruitring\n"), std::string("")}) {
    t.file("share/fruitring/programs.sha256", bad);
    EXPECT_FALSE(check_programs(t.manifest()).error.empty()) << bad;
  }
  // A missing manifest is a fault of its own, named as such.
  EXPECT_EQ(check_programs(t.root / "no-such-manifest").first_fault(),
            (t.root / "no-such-manifest").string() + ": missing");
  EXPECT_EQ(check_programs({}).first_fault(), "the program manifest: missing");
}

TEST(ProgramCheck, ALockedMachineTakesNoBetsUntilAnOperatorModeIsTurnedOn) {
  Machine m{};
  build_board(m);
  Books books(m);
  books.begin("start values");
  m.program_fault = "bin/fruitring";
  m.program_locked = true;
  m.s.display_mode = 1;  // already on at the lock: does not clear it
  InputState in;
  in.keys.set(static_cast<std::size_t>(Key::Q));
  for (int i = 0; i < 9; ++i) run_frame(m, in);
  EXPECT_TRUE(m.program_locked);
  EXPECT_EQ(books.meters().bet, 0);
  // A frame at 0 shows the machine the mode off, so the 2 that follows counts as turning it on.
  m.s.display_mode = 0;
  run_frame(m, InputState{});
  m.s.display_mode = 2;
  run_frame(m, InputState{});
  EXPECT_FALSE(m.program_locked);
  EXPECT_EQ(books.events().back().kind, "program_check_cleared");
  EXPECT_EQ(books.events().back().details["file"], "bin/fruitring");
}

}  // namespace
}  // namespace fr
