// No function in src/ or tools/ longer than kMaxLines, from its first line (the signature) to its
// closing brace: a longer one is split into named steps. The scan reads the sources as text: it
// blanks comments, literals and preprocessor lines, then follows the braces, telling a function's
// body from a namespace, a class or an initializer by what comes before its brace.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLines = 80;

// Functions other branches are splitting now, each with who splits it; an entry goes when that
// branch lands.
struct BeingSplit {
  const char* file;
  const char* function;
  const char* by;
};
const std::vector<BeingSplit> kBeingSplit = {};

struct Function {
  std::string name;
  int first_line, last_line;
  int lines() const { return last_line - first_line + 1; }
};

// The text with comments, string and character literals and preprocessor lines blanked (their
// newlines kept), so that only code's braces, parentheses and semicolons are left.
std::string code_only(const std::string& s) {
  std::string out = s;
  const std::size_t n = s.size();
  bool line_start = true;
  for (std::size_t i = 0; i < n;) {
    auto blank_to = [&](std::size_t end) {
      for (; i < end && i < n; ++i)
        if (out[i] != '\n') out[i] = ' ';
    };
    const char c = s[i];
    if (line_start && c == '#') {  // a directive, with its continued lines
      std::size_t e = i;
      while (e < n && !(s[e] == '\n' && s[e - 1] != '\\')) ++e;
      blank_to(e);
      continue;
    }
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (c != ' ' && c != '\t') line_start = false;
    if (s.compare(i, 2, "//") == 0) {
      blank_to(s.find('\n', i) == std::string::npos ? n : s.find('\n', i));
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t e = s.find("*/", i + 2);
      blank_to(e == std::string::npos ? n : e + 2);
    } else if (c == 'R' && i + 1 < n && s[i + 1] == '"' &&
               (i == 0 ||
                !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
      const std::size_t open = s.find('(', i);
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const std::size_t e = s.find(close, open);
      blank_to(e == std::string::npos ? n : e + close.size());
    } else if (c == '"' ||
               (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1]))))) {
      // A literal (a quote after a digit is a digit separator: 1'000).
      std::size_t e = i + 1;
      while (e < n && s[e] != c && s[e] != '\n') e += s[e] == '\\' ? 2 : 1;
      blank_to(e + 1);
    } else {
      ++i;
    }
  }
  return out;
}

bool has_word(const std::string& text, const char* word) {
  return std::regex_search(text, std::regex(std::string("\\b") + word + "\\b"));
}

// The text outside every parenthesis, bracket and angle bracket of a template.
std::string top_level(const std::string& h) {
  std::string out;
  int depth = 0;
  for (char c : h) {
    if (c == '(' || c == '[') ++depth;
    if (depth == 0) out += c;
    if ((c == ')' || c == ']') && depth > 0) --depth;
  }
  return out;
}

enum class Scope { container, function, block, initializer };

// What a brace opens, from the text before it since the last ';', '{' or '}' of its scope.
Scope classify(const std::string& header) {
  static const std::regex label(R"(^\s*(public|private|protected)\s*:)");
  const std::string h = std::regex_replace(header, label, "");
  const std::string top = top_level(h);
  if (has_word(top, "namespace") || std::regex_search(h, std::regex(R"(^\s*extern\s+"?)")))
    return Scope::container;
  if (has_word(top, "enum")) return Scope::block;
  if ((has_word(top, "class") || has_word(top, "struct") || has_word(top, "union")) &&
      h.find('(') == std::string::npos && top.find('=') == std::string::npos)
    return Scope::container;
  if (h.find('(') == std::string::npos) return Scope::block;  // an initializer: T x{...}, = {...}
  // A lambda at namespace scope is a function too.
  if (std::regex_search(h, std::regex(R"(=\s*\[[^\]]*\]\s*(\([^)]*\))?[^=]*$)")))
    return Scope::function;
  if (top.find('=') != std::string::npos && !has_word(top, "operator")) return Scope::block;
  // A constructor's initializer list: a member's braces ({) after "Class(...) : member".
  static const std::regex init_member(R"(\)\s*(noexcept\s*)?:[^:][^{]*[A-Za-z0-9_>]\s*$)");
  if (std::regex_search(h, init_member)) return Scope::initializer;
  return Scope::function;
}

std::string function_name(const std::string& header) {
  static const std::regex lambda(R"(([A-Za-z_][A-Za-z0-9_]*)\s*=\s*\[)");
  std::smatch l;
  if (std::regex_search(header, l, lambda)) return l[1].str();
  const std::size_t paren = header.find('(');
  static const std::regex last_name(R"(((operator\s*\S+?)|[A-Za-z_~][A-Za-z0-9_]*)\s*$)");
  std::smatch m;
  const std::string before = header.substr(0, paren);
  return std::regex_search(before, m, last_name) ? m[1].str() : "?";
}

// Every function of a file with its lines; error says where the braces did not match.
std::vector<Function> functions_of(const std::string& text, std::string& error) {
  const std::string code = code_only(text);
  std::vector<Function> out;
  struct Open {
    Scope scope;
    Function f;
  };
  std::vector<Open> stack;
  std::size_t header_start = 0;
  int line = 1;
  std::vector<int> line_at(code.size() + 1, 1);
  for (std::size_t i = 0; i < code.size(); ++i) {
    line_at[i] = line;
    if (code[i] == '\n') ++line;
  }
  auto in_code = [&] { return stack.empty() || stack.back().scope == Scope::container; };
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '{') {
      if (!in_code()) {
        stack.push_back({Scope::block, {}});
        continue;
      }
      const std::string header = code.substr(header_start, i - header_start);
      Open o{classify(header), {}};
      if (o.scope == Scope::function) {
        std::size_t first = header.find_first_not_of(" \t\n");
        static const std::regex label(R"(^\s*(public|private|protected)\s*:)");
        std::smatch m;
        if (std::regex_search(header, m, label))
          first = header.find_first_not_of(" \t\n", static_cast<std::size_t>(m.length(0)));
        o.f = {function_name(header), line_at[header_start + first], 0};
      }
      stack.push_back(o);
      if (o.scope != Scope::initializer) header_start = i + 1;
    } else if (c == '}') {
      if (stack.empty()) {
        error = "a } without its { at line " + std::to_string(line_at[i]);
        return out;
      }
      Open o = stack.back();
      stack.pop_back();
      if (o.scope == Scope::function) {
        o.f.last_line = line_at[i];
        out.push_back(o.f);
      }
      if (o.scope != Scope::initializer && in_code()) header_start = i + 1;
    } else if (c == ';' && in_code()) {
      header_start = i + 1;
    }
  }
  if (!stack.empty()) error = "a { without its } (" + std::to_string(stack.size()) + " left open)";
  return out;
}

std::vector<Function> scan(const std::string& text) {
  std::string error;
  std::vector<Function> f = functions_of(text, error);
  EXPECT_EQ(error, "");
  return f;
}

// The scan on the forms it must tell apart.
TEST(FunctionLength, TheScanFindsFunctionsAndOnlyThem) {
  const std::string text = R"code(// a comment with a { brace
#include <x>
#define OPEN {
namespace fr {
namespace {
const int kTable[] = {1, 2, 3};
struct Point {
  int x{0}, y = 1;
  Point(int a) : x{a}, y(a) {
    y = 2;
  }
  int sum() const { return x + y; }
};
enum class Kind { a, b };
}  // namespace

int run(int argc, char** argv) {
  const char* s = "}";  /* } */
  char c = '{';
  auto f = [&](int x) {
    if (x) { return 1; }
    return 2;
  };
  return f(1) + R"x(})x"[0];
}
const auto kLambda = [](int v) {
  return v;
};
bool operator==(const Point& a, const Point& b) { return a.x == b.x; }
}  // namespace fr
)code";
  const std::vector<Function> f = scan(text);
  std::vector<std::string> got;
  for (const Function& x : f)
    got.push_back(x.name + " " + std::to_string(x.first_line) + "-" + std::to_string(x.last_line));
  EXPECT_EQ(got, (std::vector<std::string>{"Point 9-11", "sum 12-12", "run 17-25", "kLambda 26-28",
                                           "operator== 29-29"}));
}

TEST(FunctionLength, NoFunctionInSrcOrToolsIsLongerThanTheLimit) {
  const fs::path root = FRUITRING_SOURCE_DIR;
  int files = 0, functions = 0;
  std::vector<std::string> excused_seen;
  for (const char* dir : {"src", "tools"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string rel = fs::relative(e.path(), root).string();
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string error;
      const std::vector<Function> found = functions_of(text.str(), error);
      EXPECT_EQ(error, "") << rel << ": the scan cannot follow its braces";
      ++files;
      functions += static_cast<int>(found.size());
      for (const Function& f : found) {
        if (f.lines() <= kMaxLines) continue;
        bool excused = false;
        for (const auto& b : kBeingSplit)
          if (rel == b.file && f.name == b.function) {
            excused = true;
            excused_seen.push_back(rel + " " + f.name);
          }
        if (!excused)
          ADD_FAILURE() << rel << ":" << f.first_line << ": " << f.name << " is " << f.lines()
                        << " lines (at most " << kMaxLines << "): split it into named steps";
      }
    }
  }
  EXPECT_GT(files, 200);
  EXPECT_GT(functions, 1000);
  // An entry whose function is short now (or gone) goes from the list.
  for (const auto& b : kBeingSplit) {
    const std::string key = std::string(b.file) + " " + b.function;
    EXPECT_NE(std::find(excused_seen.begin(), excused_seen.end(), key), excused_seen.end())
        << key << " is no longer over " << kMaxLines << " lines: drop it from kBeingSplit";
  }
}

}  // namespace
