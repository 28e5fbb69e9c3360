#pragma once
// The machine's settings. The start values of the store are fixed; these are not.

#include <array>
#include <filesystem>
#include <string>

#include "platform/input.h"

namespace fr {

struct Settings {
  // Operator secrets, held only as password hashes (never in the clear). Empty means "not set":
  // such a code matches nothing.
  std::string statistics_code_hash;
  std::array<std::string, 5> operator_code_hash;
  std::string reset_password_hash;
  // The hidden access sequence of the top-up mode.
  std::array<MouseButton, 8> access_sequence{
      MouseButton::left,   MouseButton::right, MouseButton::middle, MouseButton::left,
      MouseButton::middle, MouseButton::right, MouseButton::left,   MouseButton::right};
  double phigamed = 1;  // base fee of the fee keys
  int frame_rate = 30;
  std::filesystem::path state_dir;  // empty: saving is off
  bool resume = false;
};

}  // namespace fr
