#pragma once
// What a settings file may set a setting to: the checks of the "allowed" column of
// state/settings.def. Each takes one C++ type (value_type); the settings file's reader judges a
// value by it and the tables made for people describe it.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.h"

namespace fr::allowed {

struct Flag {
  using value_type = bool;
};

// A whole number from low to high; unit names what it counts ("frames"), or is empty.
struct Whole {
  using value_type = int;
  long long low, high;
  std::string_view unit;
};

// A finite number from low to high.
struct Number {
  using value_type = double;
  double low, high;
};

// One of a few words.
struct OneOf {
  using value_type = std::string;
  OneOf(std::initializer_list<std::string_view> w) : words(w) {}
  std::vector<std::string_view> words;
};

// Any quoted text.
struct Text {
  using value_type = std::string;
};

// A list of count non-empty quoted texts (any number when count is 0); what names them in the
// message ("key names").
struct Texts {
  using value_type = TextList;
  std::size_t count;
  std::string_view what;
};

// An absolute path; unset says where an empty default leads.
struct AbsolutePath {
  using value_type = std::filesystem::path;
  std::string_view unset;
};

// A sequence of mouse presses, no button twice in a row.
struct Presses {
  using value_type = ButtonSequence;
};

// A password hash as fruitring --set-secret writes it, or "" (switched off).
struct Hash {
  using value_type = std::string;
};

// A key of the cabinet's keyboard encoder, one that the game itself does not read
// (state/game_keys.h), or "" (none).
struct EncoderKey {
  using value_type = std::string;
};

// Up to count encoder keys, one an input from the first ("" for an input without one).
struct EncoderKeys {
  using value_type = TextList;
  std::size_t count;
};

struct PerSlot {
  using value_type = CoinValues;
  long long low, high;
  std::size_t count;
  std::string_view unit;
};

}  // namespace fr::allowed
