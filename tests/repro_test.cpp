// The inputs that once aborted, hung or crashed the machine (tests/repro, with the fuzz corpus):
// each gives a clear message and a safe result now, and every loader takes every one of them
// without a fault (the sanitizers watch).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "board/board.h"
#include "board/kinds.h"
#include "fuzz/inputs.h"
#include "storage/state_file.h"
#include "state/board_assets.h"
#include "state/machine.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RunResult {
  int status;
  std::string out, err;
};

// fruitring-run in tests/repro, under a time limit: a hang is a failure, not a stuck test.
RunResult run(const std::string& args, const fs::path& tmp) {
  const std::string cmd = "cd '" + std::string(FRUITRING_REPRO) + "' && timeout 60 " +
                          FRUITRING_RUN + " " + args + " >'" + (tmp / "out").string() + "' 2>'" +
                          (tmp / "err").string() + "'";
  const int st = std::system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(tmp / "out"),
          slurp(tmp / "err")};
}

class Repro : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp_); }
  void TearDown() override { fs::remove_all(tmp_); }
  // A writable copy of one of the state directories.
  fs::path copy_of(const char* dir) {
    const fs::path to = tmp_ / dir;
    fs::copy(fs::path(FRUITRING_REPRO) / dir, to, fs::copy_options::recursive);
    fs::permissions(to, fs::perms::owner_all);
    return to;
  }
  fs::path tmp_ =
      fs::temp_directory_path() / ("fruitring-repro-" + std::to_string(std::random_device{}()));
};

// Each file once as the machine's own state (version 1 files have no checksum: refused for resume)
// and once imported by an operator, where the loader reads it through.
TEST_F(Repro, RefusedStateFilesAreNamedKeptAsideAndTheMachineStartsFresh) {
  struct Case {
    const char* dir;
    std::string why, why_imported;
  };
  const std::string v1 = "a version 1 state file, which has no checksum";
  const Case cases[] = {
      {"st_1e999", "number overflow parsing '1e999'", "number overflow parsing '1e999'"},
      {"st_sys1_is_dir", "is not a regular file", "is not a regular file"},
      {"st_bienxyz", v1, "field bienxyz = 100000 is not a whole number from 0 to 3"},
      {"st_bienxyz_big", v1, "field bienxyz"},
      {"st_reserve_hang", v1, "field tiendutru = 1e+20 is beyond 9007199254740992 either way"},
  };
  for (const Case& c : cases) {
    const fs::path imported = copy_of(c.dir) / "sys1";
    const fs::path fresh = tmp_ / (std::string(c.dir) + "-import");
    RunResult r =
        run("--state-dir '" + fresh.string() + "' --import-v1 '" + imported.string() + "' five.scn",
            tmp_);
    EXPECT_EQ(r.status, 2) << c.dir;
    EXPECT_NE(r.err.find("not imported: " + imported.string() + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why_imported), std::string::npos) << r.err;
    const fs::path dir = imported.parent_path();
    r = run("--state-dir '" + dir.string() + "' --settings resume.toml five.scn", tmp_);
    EXPECT_EQ(r.status, 0) << c.dir << r.err;
    EXPECT_EQ(r.out, "{\"frame\": 5, \"bienxyz\": 0, \"sotien1\": 2000}\n") << c.dir;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("starting from the start values"), std::string::npos) << r.err;
    // Kept, renamed with the time; nothing in the state file's place for the next save to spoil.
    EXPECT_FALSE(fs::exists(dir / "sys1")) << c.dir;
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir))
      kept += e.path().filename().string().starts_with("sys1.damaged-");
    EXPECT_EQ(kept, 1) << c.dir;
  }
}

TEST_F(Repro, WholeCapTransfersEndAtOnce) {
  // A reserve of 1e20 over a cap of 1 from a scenario (the state file that held one is refused now:
  // money beyond 2^53); a cap of 0.000001 typed at the prompt.
  RunResult r = run("scn_reserve_hang.scn", tmp_);
  EXPECT_EQ(r.out, "{\"frame\": 1, \"tiendutru\": 1, \"doanhthu\": 1e+20}\n");
  r = run("scn_reserve_slow.scn", tmp_);
  EXPECT_EQ(r.out, "{\"frame\": 1, \"tiendutru\": 999, \"doanhthu\": 999999999000}\n");
  r = run("scn_operator_cap_hang.scn", tmp_);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      r.out.find("{\"frame\": 2, \"tiendutru\": 2.7151132904468245e-11, \"doanhthu\": 600000}"),
      std::string::npos)
      << r.out;
}

TEST_F(Repro, OperatorFunctionsNeedAnOperatorAndTheRunnerRefusesNonUtf8) {
  RunResult r = run("scn_topup_no_code.scn", tmp_);
  EXPECT_EQ(r.out, "{\"frame\": 17, \"sotien3\": 2000, \"hienthi\": 0}\n");  // no 1,000,000
  r = run("scn_seat_credit_no_code.scn", tmp_);
  EXPECT_EQ(r.out, "{\"frame\": 22, \"sotien1\": 2000}\n");
  r = run("scn_reserve_prompt_no_code.scn", tmp_);
  EXPECT_EQ(r.out, "{\"frame\": 22, \"tiendutru\": 600000}\n{\"frame\": 44, \"phigame\": 1}\n");
  r = run("scn_invalid_utf8_key.scn", tmp_);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "fruitring-run: line 1: the line is not UTF-8 text\n");
  r = run("scn_bienxyz_oob.scn", tmp_);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Repro, AFeeBeyondItsBoundsIsRefusedWithTheSettingsFile) {
  const RunResult r = run("--state-dir '" + tmp_.string() +
                              "/x' --settings settings_phigamed_1e308.toml scn_fee_key_inf.scn",
                          tmp_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("setting 'phigamed' must be a number from 0 to 1000000000"),
            std::string::npos)
      << r.err;
}

// The intro pointer with another object's picture once loaded, played into a frame that picture
// does not have, and could then not be saved: such a board is refused at once now. As it should
// be, it loads, plays and saves what reads back.
TEST_F(Repro, ALoadedStateSavesWhatReadsBack) {
  const fs::path file = fs::path(FRUITRING_REPRO) / "state_roundtrip_refused.json";
  Snapshot snap;
  StateReadRules v1;
  v1.version1 = true;
  EXPECT_EQ(read_state_file(file, game_assets(), game_kinds(), v1, snap).why,
            file.string() + ": object huongdan#0 shows a picture that is not its own");
  std::string text = slurp(file);
  const std::string from =
      "\"name\": \"huongdan\", \"tag\": 0, \"x\": 960, \"y\": 112, "
      "\"frame\": 0, \"picture\": \"object24\"";
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at + from.size() - 10, 10, "\"huongdan\"");
  ASSERT_EQ(read_state_text(text, game_assets(), game_kinds(), v1, snap), "");
  Machine m;
  build_board(m);
  apply_snapshot(m, snap);
  for (int i = 0; i < 40; ++i) run_frame(m, {});
  Snapshot now, back;
  take_snapshot(m, now);
  EXPECT_EQ(check_snapshot(now, game_assets(), game_kinds()), "");
  const std::string key(32, 'k');
  StateReadRules sealed;
  sealed.key = key;
  EXPECT_EQ(read_state_text(state_file_text(now, game_assets(), key), game_assets(), game_kinds(),
                            sealed, back),
            "");
}

// Every checked-in fuzz input and every reliability input through every loader.
TEST(FuzzInputs, EveryLoaderTakesEveryInputWithoutAFault) {
  std::vector<fs::path> files;
  for (const char* root : {FRUITRING_CORPUS, FRUITRING_REPRO})
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files.push_back(e.path());
  ASSERT_GT(files.size(), 20u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    const std::string text = slurp(f);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    fuzz::state_bytes(data, text.size());
    fuzz::state_values(data, text.size());
    fuzz::settings_bytes(data, text.size());
    fuzz::scenario_bytes(data, text.size());
    fuzz::books_bytes(data, text.size());
  }
}

// The books' seed is a real machine's database, which a start takes: the fuzzer mutates from there.
TEST(FuzzInputs, TheBooksSeedIsTakenByAStart) {
  const std::string bytes =
      slurp(fs::path(FRUITRING_CORPUS) / "books_bytes" / "round_played.sqlite3");
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(fuzz::books_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace
}  // namespace fr
