#include "operator/settings_file.h"

#include <cstdlib>

namespace fr {

std::filesystem::path default_settings_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base =
      xdg && *xdg ? xdg : std::filesystem::path(home ? home : ".") / ".config";
  return base / "fruitring" / "settings.toml";
}

SettingsResult load_settings(const std::filesystem::path&, bool) { return {Settings{}, {}}; }

}  // namespace fr
