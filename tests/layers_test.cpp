// The layers of the code: a file may include headers of its own folder and of the layers below it,
// never of a layer above, and the rule folders include each other only one way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// Folder (as included, "state/...") to its layer, from the bottom up. The rule folders are ranked
// among themselves in the one order in which they may use each other.
const std::map<std::string, int> kLayer = {
    {"platform", 0}, {"state", 1},    {"books", 2},     {"betting", 3}, {"outcome", 4},
    {"operator", 5}, {"round", 6},    {"display", 7},   {"board", 8},   {"scenario", 9},
    {"sim", 9},      {"books_db", 9}, {"assembly", 10}, {"floor_link", 10}, {"game", 11},
};

struct Violation {
  std::string file, header;
};

TEST(Layers, NoFileIncludesAHeaderOfAHigherLayer) {
  const fs::path root = FRUITRING_SOURCE_DIR;
  const std::regex include_line(R"re(^\s*#\s*include\s*"([a-z_]+)/[^"]+")re");
  std::vector<Violation> bad;
  int files = 0;
  for (const fs::path& dir : {root / "src", root / "tools"}) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h" && ext != ".def") continue;
      // The folder a file belongs to, named as includes name it.
      const std::string folder = e.path().parent_path().filename().string();
      const auto own = kLayer.find(folder);
      if (own == kLayer.end()) continue;  // tools' own programs sit above everything
      ++files;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const auto other = kLayer.find(m[1].str());
        if (other == kLayer.end() || other->first == folder) continue;
        if (other->second >= own->second)
          bad.push_back({fs::relative(e.path(), root).string(), m[1].str()});
      }
    }
  }
  EXPECT_GT(files, 100);
  for (const Violation& v : bad) ADD_FAILURE() << v.file << " includes a header of " << v.header;
}

}  // namespace
