#pragma once
// The machine's settings. The start values of the store are fixed; these are not. The fields come
// from the table of settings.def, which says what each one means.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/said.h"

namespace fr {

// The hidden access sequence of the top-up mode.
using ButtonSequence = std::array<MouseButton, 8>;
// A setting that is a list of texts (key names, for instance).
using TextList = std::vector<std::string>;

// A value for each coin slot, or one for all: credits_per_coin = 5, or [1, 2, 5] from seat 1.
struct CoinValues {
  std::vector<int> values;
  // The value of the slot of seat 1 to 3 (a list shorter than the slots gives its last value to
  // the rest).
  int for_seat(int seat) const {
    if (values.empty()) return 1;
    const auto i = static_cast<std::size_t>(seat > 0 ? seat - 1 : 0);
    return i < values.size() ? values[i] : values.back();
  }
  friend bool operator==(const CoinValues&, const CoinValues&) = default;
};

// The largest base fee a settings file may set: the fee keys take up to 9 times it, which must stay
// an amount of money a save can write.
inline constexpr double kMaxBaseFee = 1e9;

struct Settings {
  // Secrets are held only as password hashes (never in the clear); an empty hash is "not set" and
  // matches nothing. An empty state_dir turns saving off (the settings file's reader puts the
  // usual place there unless the file names one).
#define SETTING(member, key, type, value, allowed, secret, meaning) type member = value;
#include "state/settings.def"
#undef SETTING

  // Not read from the settings file: the game sets it at start when a shipped code or password is
  // still in use, and the operator panel then says so.
  bool warn_shipped_secrets = false;
  // Not read from the settings file: the machine's key that seals the state file (its raw bytes,
  // storage/state_key.h; empty: none), and whether it was made at this start.
  std::string state_key;
  bool state_key_new = false;
  // Where that key is kept.
  std::filesystem::path state_key_file;
  // Not read from the settings file: the settings or the state directory may be written by others
  // (storage/file_modes.h); the panel says so.
  bool warn_loose_modes = false;
  // Not read from the settings file either: a kiosk (the game's --kiosk), where the exit button
  // ends the game only for an operator, with an operator display mode on.
  bool kiosk = false;
};

}  // namespace fr
