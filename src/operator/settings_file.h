#pragma once
// Reading the settings file (TOML).

#include <filesystem>
#include <optional>
#include <string>

#include "state/settings.h"

namespace fr {

// $XDG_CONFIG_HOME/fruitring/settings.toml (or ~/.config/...).
std::filesystem::path default_settings_path();

struct SettingsResult {
  std::optional<Settings> settings;  // set when the file was read (or is absent: the defaults)
  std::string error;                 // names the file, the line and the setting otherwise
};

// Reads the settings; an absent file gives the defaults. A settings file that was named explicitly
// must exist (required = true).
SettingsResult load_settings(const std::filesystem::path& file, bool required);

}  // namespace fr
