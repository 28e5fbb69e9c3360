#pragma once
// The machine's own key, which seals the state file (state_file.h): 32 random bytes made at the
// first start, kept in hex in a file readable by its owner only, beside the settings. A state file
// edited outside the machine, or brought from another machine, does not carry its seal.

#include <filesystem>
#include <string>

namespace fr {

// "state.key" in the directory of the settings file.
std::filesystem::path state_key_path(const std::filesystem::path& settings_file);

struct StateKeyResult {
  std::string key;  // the raw key bytes; empty when it could not be had
  bool made =
      false;  // there was none: made now (a state file from before the key may be taken once)
  std::string error;  // why there is no key
};

// Reads the key file, or makes it (0600, its directory 0700) when there is none. A key file that is
// not a regular file, cannot be read or does not hold a key is an error: it is never replaced.
StateKeyResult load_or_make_state_key(const std::filesystem::path& file);

}  // namespace fr
