#pragma once
// The settings as people read them, made from the table of state/settings.def: fruitring
// --print-settings, and the settings tables of README.md and the manual page. A secret is never
// shown: only whether it is the shipped one, set, or switched off.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/secrets.h"
#include "platform/said.h"
#include "state/settings.h"

namespace fr {

struct SettingText {
  std::string_view key, meaning;
  SecretKind secret;
  std::string value;          // as a settings file writes it; a secret's "shipped", "set" or "off"
  std::string default_value;  // the same for the default
  std::string allowed;        // what the file may set it to
  bool default_is_value = false;  // false for a secret's and an empty path's words
  Said allowed_words;             // allowed as the program's words and values
};

// Every setting, in the table's order, with its value in current and its default in defaults.
std::vector<SettingText> settings_text(const Settings& current, const Settings& defaults);

// fruitring --print-settings: one line a setting, "key = value  # default: value".
void print_settings(const Settings& current, const Settings& defaults, std::string_view source,
                    std::ostream& out);

enum class TableFormat { markdown, man };

// The table of every setting with its default, what it may be and what it means.
std::string settings_table(TableFormat format);

// The text with the lines between its settings table's begin and end markers made anew; nullopt
// when it has no such markers.
std::optional<std::string> with_settings_table(std::string_view text, TableFormat format);

}  // namespace fr
