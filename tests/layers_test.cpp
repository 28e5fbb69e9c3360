// The layers of the code: a file may include headers of its own folder and of the layers below it,
// never of a layer above, and the rule folders include each other only one way; and no layer
// defines a member of a class that a lower layer declares.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder (as included, "state/...") to its layer, from the bottom up. The rule folders are ranked
// among themselves in the one order in which they may use each other.
const std::map<std::string, int> kLayer = {
    {"platform", 0},  {"state", 1},       {"books", 2},     {"storage", 3},  {"config", 4},
    {"betting", 5},   {"outcome", 6},     {"cabinet", 7},   {"operator", 8}, {"round", 9},
    {"display", 10},  {"board", 11},      {"scenario", 12}, {"sim", 12},     {"books_db", 12},
    {"assembly", 13}, {"floor_link", 13}, {"game", 14},     {"command_line", 0},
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

// The source files of the layered folders, each with its folder.
struct Source {
  fs::path path;
  std::string folder;
  std::string text;
};
std::vector<Source> layered_sources() {
  const fs::path root = FRUITRING_SOURCE_DIR;
  std::vector<Source> out;
  for (const fs::path& dir : {root / "src", root / "tools"})
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string folder = e.path().parent_path().filename().string();
      if (!kLayer.contains(folder)) continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      out.push_back({fs::relative(e.path(), root), folder, text.str()});
    }
  return out;
}

// The classes and structs that a text declares with a body.
std::set<std::string> declared_classes(const std::string& text) {
  static const std::regex decl(
      R"re((?:^|\n)\s*(?:class|struct)\s+([A-Za-z_]\w*)(?:\s+final)?\s*[:{])re");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it)
    names.insert((*it)[1].str());
  return names;
}

// The classes among `names` of which a text defines a member outside the class: a line that starts
// with a definition of NAME::member (a function, a constructor, a static value).
std::set<std::string> defined_members(const std::string& text, const std::set<std::string>& names) {
  static const std::regex def(
      R"re((?:^|\n)(?:[A-Za-z_][\w:<>,*& ]*[\s*&])?([A-Za-z_]\w*)::~?[A-Za-z_]\w*\s*(?:\(|=|\{))re");
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), def), end; it != end; ++it)
    if (names.contains((*it)[1].str())) found.insert((*it)[1].str());
  return found;
}

TEST(Layers, TheCheckSeesADefinitionOfAClassMember) {
  const std::set<std::string> names =
      declared_classes("struct Machine {\n};\nclass Engine final : A {");
  EXPECT_EQ(names, (std::set<std::string>{"Engine", "Machine"}));
  EXPECT_EQ(defined_members("Machine::Machine(Settings st)\n    : x(st) {}\n"
                            "void Machine::step(const InputState& in) {}\n"
                            "  Engine::Kind* k = find();\n",
                            names),
            (std::set<std::string>{"Machine"}));
}

TEST(Layers, NoLayerDefinesAMemberOfALowerLayersClass) {
  const std::vector<Source> sources = layered_sources();
  // Each class with the layer of the folder whose header declares it.
  std::map<std::string, std::pair<int, std::string>> owner;
  for (const Source& s : sources)
    if (s.path.extension() == ".h")
      for (const std::string& c : declared_classes(s.text)) {
        const int layer = kLayer.at(s.folder);
        auto [it, fresh] = owner.try_emplace(c, layer, s.folder);
        if (!fresh && layer < it->second.first) it->second = {layer, s.folder};
      }
  std::set<std::string> names;
  for (const auto& [c, where] : owner) names.insert(c);
  EXPECT_TRUE(names.contains("Machine"));
  for (const Source& s : sources) {
    const int layer = kLayer.at(s.folder);
    for (const std::string& c : defined_members(s.text, names)) {
      const auto& [own_layer, own_folder] = owner.at(c);
      if (own_layer < layer)
        ADD_FAILURE() << s.path.string() << " defines a member of " << c << ", a class of "
                      << own_folder << "/";
    }
  }
}

// The tools sit above src/: nothing in src/ includes a header that lives in tools/.
TEST(Layers, SourcesIncludeNoToolHeader) {
  const fs::path root = FRUITRING_SOURCE_DIR;
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& e : fs::recursive_directory_iterator(root / "src")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string header = m[1].str();
      const bool own =
          fs::exists(e.path().parent_path() / header) || fs::exists(root / "src" / header);
      if (!own && (fs::exists(root / "tools" / header) || header.starts_with("tools/")))
        ADD_FAILURE() << fs::relative(e.path(), root).string() << " includes " << header
                      << " of tools/";
    }
  }
}

}  // namespace
