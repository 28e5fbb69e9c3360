#pragma once
// Turns SDL events into the core's per-frame input snapshots. A press and release that both fall
// between two frames still show the button (or key) down for one frame, so that no click is lost
// at 30 frames per second.

#include <SDL.h>

#include <array>
#include <optional>

#include "platform/input.h"

namespace fr::sdl {

std::optional<Key> key_of(SDL_Scancode sc);

class InputCollector {
 public:
  void handle(const SDL_Event& e);
  void set_pointer(double bx, double by) {
    state_.mouse_x = bx;
    state_.mouse_y = by;
  }
  void set_display(int w, int h) {
    state_.display_w = w;
    state_.display_h = h;
  }
  // The input of the next frame; call after_step once the frame has run.
  const InputState& snapshot() const { return state_; }
  void after_step();
  // Lets go of everything (the window lost the focus).
  void release_all();
  // Lets go of what is no longer down, for events that went elsewhere (to a prompt).
  void resync();

 private:
  InputState state_;
  std::array<bool, kMouseButtons> up_pending_{};
  std::array<bool, kKeyCount> key_up_pending_{};
};

}  // namespace fr::sdl
