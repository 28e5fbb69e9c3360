#pragma once
// A program's messages in the chosen language, with gettext: the domain "fruitring", whose
// catalogues the build makes from po/ (locale/ beside the programs in a build tree,
// PREFIX/share/locale when installed). The game and the command-line programs choose the
// language; this turns it on. Without a catalogue, or in English, every text is the program's own.

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fr::command_line {

inline constexpr const char* kMessagesDomain = "fruitring";

// The catalogues' directory for a program at exe, or empty when none is found.
inline std::filesystem::path locale_dir(const std::filesystem::path& exe) {
  namespace fs = std::filesystem;
  const fs::path dir = exe.parent_path();
  // Installed: PREFIX/bin/PROGRAM and PREFIX/share/locale; built: the build tree's locale/.
  for (const fs::path& d : {dir.parent_path() / "share" / "locale", dir / "locale"}) {
    std::error_code ec;
    if (fs::exists(d / "vi" / "LC_MESSAGES" / "fruitring.mo", ec)) return d;
  }
  return {};
}

namespace detail {
inline bool& translating() {
  static bool on = false;
  return on;
}
}  // namespace detail

// Turns the messages to language ("en", "vi"); false when they stay English (asked for, or no
// catalogue found beside this program).
inline bool use_language(const std::string& language) {
  detail::translating() = false;
  if (language == "en") return false;
  std::error_code ec;
  const std::filesystem::path dir = locale_dir(std::filesystem::read_symlink("/proc/self/exe", ec));
  if (dir.empty()) return false;
  // gettext reads LANGUAGE only under a locale other than C; C.UTF-8 is always there and changes
  // nothing but the messages' category (numbers keep the C locale the programs write with).
  setenv("LANGUAGE", language.c_str(), 1);
  std::setlocale(LC_MESSAGES, "C.UTF-8");
  bindtextdomain(kMessagesDomain, dir.c_str());
  bind_textdomain_codeset(kMessagesDomain, "UTF-8");
  detail::translating() = true;
  return true;
}

// The text in the language turned on; the text itself where there is no translation.
inline const char* message(const char* english) {
  if (!detail::translating() || !*english) return english;
  return dgettext(kMessagesDomain, english);
}

}  // namespace fr::command_line
