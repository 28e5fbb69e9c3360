#pragma once
// Input as the core sees it: one snapshot per frame of what is held, the pointer on the board, and
// the cabinet's key edges with the times they happened.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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
  // The keypad and the editing keys, which the game does not read either: free for an encoder.
  KP0,
  KP1,
  KP2,
  KP3,
  KP4,
  KP5,
  KP6,
  KP7,
  KP8,
  KP9,
  KPPlus,
  KPMinus,
  KPMultiply,
  KPDivide,
  KPPeriod,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Count
};
constexpr int kKeyCount = static_cast<int>(Key::Count);

enum class MouseButton : unsigned char { left, middle, right };
constexpr int kMouseButtons = 3;

std::optional<Key> key_from_name(std::string_view name);
std::string_view key_name(Key k);
std::optional<MouseButton> mouse_button_from_name(std::string_view name);

// One key going down or up, at the time it happened: microseconds on the clock of the input's
// driver (the game's ticks, the runner's frames).
struct KeyEdge {
  Key key;
  bool down;
  std::int64_t at_us;
};

struct InputState {
  double mouse_x = 0;  // board units
  double mouse_y = 0;
  std::array<bool, kMouseButtons> buttons{};
  std::bitset<kKeyCount> keys;
  int display_w = 1024;  // pixels, as the screen object reads them
  int display_h = 768;
  // Timed input: every key edge since the last frame, in order, and the time the frame was taken
  // on the same clock. A coin pulse shorter than a frame, or several in one frame, are in edges
  // though the held keys never show them. Untimed (time_us < 0): the cabinet takes the held keys
  // as they stand at the frame's start and counts time in frames of the settings' frame rate.
  std::vector<KeyEdge> edges;
  std::int64_t time_us = -1;

  bool button(MouseButton b) const { return buttons[static_cast<std::size_t>(b)]; }
  bool key(Key k) const { return keys[static_cast<std::size_t>(k)]; }
};

}  // namespace fr
