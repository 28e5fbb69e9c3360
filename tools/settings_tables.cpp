// settings-tables: makes the settings tables of README.md and docs/man/fruitring.6 anew from
// src/state/settings.def, and the README's table of events from src/books/events.def (--write),
// or says which of them is stale (--check, exit status 1).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "books/events.h"
#include "command_line/command_line.h"
#include "config/settings_text.h"

// Builds each document's tables in memory and compares the whole text with the file on disk, so
// any differing byte makes a file stale. Without --write a stale file is only named and the exit
// status becomes 1; with it the file is overwritten and the status stays 0. A file that cannot be
// read or written, or lacks its markers, ends the run at once with status 2.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  CLI::App app{
      "settings-tables: the settings and events tables of the docs, made from their tables",
      "settings-tables"};
  app.set_version_flag("--version", "settings-tables " FRUITRING_VERSION);
  std::string root = ".";
  bool write = false;
  app.add_option("ROOT", root, "the source tree (default: the current directory)");
  app.add_flag("--write", write, "rewrite the stale tables (otherwise only check them)");
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  const struct {
    const char* file;
    fr::TableFormat format;
    bool events;  // it holds the table of events too
  } docs[] = {{"README.md", fr::TableFormat::markdown, true},
              {"docs/man/fruitring.6", fr::TableFormat::man, false}};
  int status = 0;
  for (const auto& d : docs) {
    const fs::path path = fs::path(root) / d.file;
    // Binary here and when writing, so line endings are neither translated nor counted as a
    // difference.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cerr << "settings-tables: cannot read " << path.string() << '\n';
      return 2;
    }
    std::optional<std::string> made = fr::with_settings_table(text.str(), d.format);
    if (!made) {
      std::cerr << "settings-tables: " << path.string() << " has no settings table markers\n";
      return 2;
    }
    // Works on the text the settings pass returned, so one comparison below covers both tables.
    if (d.events && !(made = fr::with_events_table(*made))) {
      std::cerr << "settings-tables: " << path.string() << " has no events table markers\n";
      return 2;
    }
    if (*made == text.str()) continue;
    if (!write) {
      std::cerr << "settings-tables: the tables of " << path.string() << " are stale\n";
      status = 1;
    } else if (std::ofstream out(path, std::ios::binary | std::ios::trunc);
               !(out << *made && out.flush())) {
      // A failed open, write or flush ends here; without the explicit flush, an error on buffered
      // bytes would surface only in the destructor, unreported.
      std::cerr << "settings-tables: cannot write " << path.string() << '\n';
      return 2;
    } else {
      std::cout << "settings-tables: " << path.string() << " made anew\n";
    }
  }
  return status;
}
