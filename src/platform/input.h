#pragma once
// Input as the core sees it: one snapshot per frame of what is held, and the pointer on the board.

#include <array>
#include <bitset>
#include <optional>
#include <string_view>

namespace fr {

// The keys the machine reacts to. Held keys are delivered in this order within a frame.
enum class Key : unsigned char {
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Right,
  Up,
  Enter,
  Ctrl,
  F1,
  F6,
  F7,
  Escape,
  // Keys that only the front end reads (help, sound, full screen); the core ignores them.
  Down,
  Left,
  F2,
  F3,
  F4,
  F5,
  F8,
  F9,
  F10,
  F11,
  F12,
  Question,
  // The digit keys: a cabinet's coin slots and door switch reach the machine through its keyboard
  // encoder as these, when the settings name them.
  D0,
  D1,
  D2,
  D3,
  D4,
  D5,
  D6,
  D7,
  D8,
  D9,
  Count
};
constexpr int kKeyCount = static_cast<int>(Key::Count);

enum class MouseButton : unsigned char { left, middle, right };
constexpr int kMouseButtons = 3;

std::optional<Key> key_from_name(std::string_view name);
std::string_view key_name(Key k);
std::optional<MouseButton> mouse_button_from_name(std::string_view name);

struct InputState {
  double mouse_x = 0;  // board units
  double mouse_y = 0;
  std::array<bool, kMouseButtons> buttons{};
  std::bitset<kKeyCount> keys;
  int display_w = 1024;  // pixels, as the screen object reads them
  int display_h = 768;

  bool button(MouseButton b) const { return buttons[static_cast<std::size_t>(b)]; }
  bool key(Key k) const { return keys[static_cast<std::size_t>(k)]; }
};

}  // namespace fr
