/*
 * Translates between the text names of keys and mouse buttons and their enum values; keys go both
 * ways through one table indexed by the Key's number, buttons only from name to value.
 */
#include "platform/input.h"

#include <iterator>

namespace fr {
namespace {
// Must stay in the order of enum Key, since a name's position is its key's value: "F6" follows
// "F1" at index 31, as Key::F6 does.
constexpr std::string_view kNames[] = {
    "A",      "B",      "C",      "D",       "E",          "F",        "G",        "H",
    "I",      "J",      "K",      "L",       "M",          "N",        "O",        "P",
    "Q",      "R",      "S",      "T",       "U",          "V",        "W",        "X",
    "Y",      "Z",      "Right",  "Up",      "Enter",      "Ctrl",     "F1",       "F6",
    "F7",     "Escape", "Down",   "Left",    "F2",         "F3",       "F4",       "F5",
    "F8",     "F9",     "F10",    "F11",     "F12",        "Question", "0",        "1",
    "2",      "3",      "4",      "5",       "6",          "7",        "8",        "9",
    "KP0",    "KP1",    "KP2",    "KP3",     "KP4",        "KP5",      "KP6",      "KP7",
    "KP8",    "KP9",    "KPPlus", "KPMinus", "KPMultiply", "KPDivide", "KPPeriod", "Insert",
    "Delete", "Home",   "End",    "PageUp",  "PageDown"};
// Catches a missing or extra name, but not two names swapped.
static_assert(std::size(kNames) == kKeyCount, "a name for every key");
}  // namespace

std::optional<Key> key_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;  // no key set: asked every frame
  // The match is exact, case included: "a" finds nothing.
  for (int i = 0; i < kKeyCount; ++i)
    if (kNames[static_cast<std::size_t>(i)] == name) return static_cast<Key>(i);
  return std::nullopt;
}

// Key::Count is no valid argument: it would index one past the table.
std::string_view key_name(Key k) { return kNames[static_cast<std::size_t>(k)]; }

std::optional<MouseButton> mouse_button_from_name(std::string_view name) {
  if (name == "left") return MouseButton::left;
  if (name == "middle") return MouseButton::middle;
  if (name == "right") return MouseButton::right;
  return std::nullopt;
}

}  // namespace fr
