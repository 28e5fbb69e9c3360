// Runs every scenario in tests/scenarios that has a .out file beside it through fruitring-run and
// compares the whole output. A scenario whose first line is "# status: N" must exit with N.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> scenarios_with_output() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FRUITRING_SCENARIOS)) {
    if (e.path().extension() != ".scn") continue;
    fs::path out = e.path();
    out.replace_extension(".out");
    if (fs::exists(out)) names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int expected_status(const fs::path& scn) {
  std::ifstream in(scn);
  std::string first;
  std::getline(in, first);
  if (first.rfind("# status: ", 0) == 0) return std::stoi(first.substr(10));
  return 0;
}

class Scenario : public testing::TestWithParam<std::string> {};

TEST_P(Scenario, OutputMatches) {
  const fs::path dir = FRUITRING_SCENARIOS;
  const fs::path scn = dir / (GetParam() + ".scn");
  const fs::path out = dir / (GetParam() + ".out");
  // A scenario that needs settings of its own has them beside it, as NAME.toml.
  const fs::path settings = dir / (GetParam() + ".toml");
  const std::string with =
      fs::exists(settings) ? " --settings '" + settings.string() + "'" : std::string();
  const std::string cmd = std::string(FRUITRING_RUN) + with + " '" + scn.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) got.append(buf.data(), n);
  const int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), expected_status(scn));
  EXPECT_EQ(got, slurp(out));
}

INSTANTIATE_TEST_SUITE_P(Files, Scenario, testing::ValuesIn(scenarios_with_output()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Scenario);

}  // namespace

namespace {

// The golden log: a long first run that forces every outcome kind, bonus show and figure and the
// operator functions, then a second run that resumes from its state directory. Its whole output
// is checked in, so that any change of behaviour shows up as a diff of tests/golden/golden.out.
TEST(GoldenLog, FirstRunThenRestartMatch) {
  const fs::path golden = fs::path(FRUITRING_SOURCE_DIR) / "tests" / "golden";
  char tmpl[] = "/tmp/fruitring-golden-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::string got;
  for (const char* part : {"golden_first.scn", "golden_restart.scn"}) {
    const std::string cmd = std::string(FRUITRING_RUN) + " --check-books --state-dir '" +
                            dir.string() + "' '" + (golden / part).string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::array<char, 4096> buf;
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) got.append(buf.data(), n);
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << part;
  }
  fs::remove_all(dir);
  EXPECT_EQ(got, slurp(golden / "golden.out"))
      << "a change that is meant: tests/golden/regenerate.sh PATH/TO/fruitring-run";
}

}  // namespace
