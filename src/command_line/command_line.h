// The one way every program reads its command line: a usage error (an unknown option or command,
// a missing or malformed value) is said as "PROGRAM: message" on standard error and ends the
// program with 2; --help and --version print on standard output and end with 0. A failure of the
// program's own work ends with 1. Header only: only a program's main includes it, and only that
// one file compiles CLI11.
//
// The hidden --list-options prints what the command line takes, one line each, from the same
// definitions: "SCOPE KIND NAME", SCOPE "-" for the program itself or the command it belongs to,
// KIND one of flag, option (takes a value), argument (a positional one) or command, and after an
// option that takes one of a fixed set of values, those values. The build
// makes the bash completion of each program from it, and a test checks the manual pages by it.

#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace fr::command_line {

inline constexpr int kUsageError = 2;
inline constexpr int kFailure = 1;

// The values an option takes when they are a fixed set (CLI::IsMember), " a b c"; else empty.
inline std::string choices(const CLI::Option& o) {
  const std::string type = o.get_type_name();
  const auto open = type.find(":{");
  if (open == std::string::npos || type.back() != '}') return {};
  std::string out = " " + type.substr(open + 2, type.size() - open - 3);
  std::replace(out.begin(), out.end(), ',', ' ');
  return out;
}

inline void list_options(const CLI::App& app, const std::string& scope, std::ostream& out) {
  for (const CLI::Option* o : app.get_options()) {
    if (o->get_positional()) {
      out << scope << " argument " << o->get_name() << '\n';
      continue;
    }
    const char* kind = o->get_items_expected_max() > 0 ? "option" : "flag";
    const std::string values = choices(*o);
    for (const std::string& n : o->get_lnames())
      out << scope << ' ' << kind << " --" << n << values << '\n';
    for (const std::string& n : o->get_snames())
      out << scope << ' ' << kind << " -" << n << values << '\n';
  }
  for (const CLI::App* sub : app.get_subcommands({}))
    out << scope << " command " << sub->get_name() << '\n';
  for (const CLI::App* sub : app.get_subcommands({})) list_options(*sub, sub->get_name(), out);
}

// The commands an App takes, "a, b or c".
inline std::string command_names(const CLI::App& app) {
  std::string names;
  const auto subs = app.get_subcommands({});
  for (std::size_t i = 0; i < subs.size(); ++i)
    names += (i == 0 ? "" : i + 1 == subs.size() ? " or " : ", ") + subs[i]->get_name();
  return names;
}

// CLI11's message, or a plainer one where no command (or an unknown one) was given.
inline std::string usage_message(const CLI::App& app, const CLI::ParseError& e) {
  if (!app.get_subcommands({}).empty() && app.get_subcommands().empty()) {
    const std::vector<std::string> rest = app.remaining();
    if (!rest.empty() && !rest.front().starts_with("-"))
      return "unknown command \"" + rest.front() + "\"; the commands are " + command_names(app);
    if (!rest.empty()) return "unknown option \"" + rest.front() + "\"";
    if (e.get_name() == "RequiredError" && rest.empty() &&
        std::string_view(e.what()).find("subcommand") != std::string_view::npos)
      return "a command is required: " + command_names(app);
  }
  return e.what();
}

// Parses the command line of app (named as the program, CLI::App{description, name}); nothing
// when the program goes on, else the status to end with.
inline std::optional<int> parse(CLI::App& app, int argc, const char* const* argv,
                                std::ostream& out = std::cout, std::ostream& err = std::cerr) {
  if (argc == 2 && std::string_view(argv[1]) == "--list-options") {
    list_options(app, "-", out);
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << app.get_name() << ": " << usage_message(app, e) << " (see " << app.get_name()
        << " --help)\n";
    return kUsageError;
  }
  return std::nullopt;
}

}  // namespace fr::command_line
