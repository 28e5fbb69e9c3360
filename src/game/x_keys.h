#pragma once
// The cabinet's keys straight from the X server: its key events carry the time the key moved (SDL
// stamps its own events only when it takes them in), it says which keys are held (at start, and
// while the window has no focus and hears nothing), and it reports a release of a key that SDL
// never saw go down.

#include <SDL.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/input.h"

namespace fr::sdl {

class XKeys {
 public:
  // Opens on the window's X display; false (and nothing more happens) on any other video driver.
  bool open(SDL_Window* window, const std::vector<Key>& keys);
  bool is_open() const { return display_ != nullptr; }

  struct Move {
    Key key;
    bool down;
    std::uint32_t server_ms;  // the X server's time of the move
  };
  // The move of one of the keys that a window-system event reports.
  std::optional<Move> move(const SDL_Event& e) const;
  // The keys held now.
  std::bitset<kKeyCount> held() const;

 private:
  void* display_ = nullptr;  // Display*
  struct Code {
    Key key;
    unsigned code;
  };
  std::vector<Code> codes_;
};

}  // namespace fr::sdl
