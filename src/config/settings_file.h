#pragma once
// Reading the settings file (TOML).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "state/settings.h"

namespace fr {

// $XDG_CONFIG_HOME/fruitring/settings.toml (or ~/.config/...).
std::filesystem::path default_settings_path();
// $XDG_STATE_HOME/fruitring (or ~/.local/state/...): the state directory when none is set.
std::filesystem::path default_state_dir();

// The settings of a machine whose settings file sets nothing: the table's defaults, and the state
// directory above.
Settings default_settings();

// A settings file is a regular file smaller than this.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

struct SettingsResult {
  std::optional<Settings> settings;  // set when the file was read (or is absent: the defaults)
  std::string error;                 // names the file, the line and the setting otherwise
};

// Reads the settings; an absent file gives the defaults. A settings file that was named explicitly
// must exist (required = true). A setting that is absent takes its default; an unknown setting or
// a value of the wrong kind is an error, so that nothing runs on a half-read file.
SettingsResult load_settings(const std::filesystem::path& file, bool required);

// Sets one setting of st to a value written as TOML, checked as the settings file's reader checks
// it; st is unchanged and the error says why otherwise (empty when it was set).
Said apply_setting(Settings& st, std::string_view key, std::string_view toml_value);
// A text as a TOML basic string, quoted and escaped.
std::string toml_quoted(std::string_view text);

// Sets one setting to a value written as TOML (a quoted string, a number), keeping the rest of the
// file as it is; creates the file (and its directory) readable by the owner only when absent. The
// file is replaced atomically. Returns an error text, or an empty string.
std::string write_setting(const std::filesystem::path& file, std::string_view name,
                          std::string_view toml_value);

// The service menu's writes go to this settings file.
class SettingsFileWriter final : public SettingsWriter {
 public:
  explicit SettingsFileWriter(std::filesystem::path file) : file_(std::move(file)) {}
  std::string write(std::string_view key, std::string_view toml_value) override {
    return write_setting(file_, key, toml_value);
  }

 private:
  std::filesystem::path file_;
};

}  // namespace fr
