#pragma once
// Turns SDL events into the core's per-frame input snapshots. A press and release that both fall
// between two frames still show the button (or key) down for one frame, so that no click is lost
// at 30 frames per second. The cabinet's keys are taken edge by edge with the time each moved
// (the X server's, where the window is on X), however many edges fall in one frame.

#include <SDL.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/x_keys.h"
#include "platform/input.h"

namespace fr::sdl {

std::optional<Key> key_of(SDL_Scancode sc);

class InputCollector {
 public:
  // The cabinet's keys, on the game's window; the keys held already are taken as edges now (a
  // door open before the start is an opening).
  void set_cabinet_keys(const std::vector<Key>& keys, SDL_Window* window);
  void handle(const SDL_Event& e);
  // For a prompt, which must not see the cabinet: takes the event when it is a cabinet key's
  // (true), and follows the window's focus.
  bool take_cabinet_event(const SDL_Event& e);
  void set_pointer(double bx, double by) {
    state_.mouse_x = bx;
    state_.mouse_y = by;
  }
  void set_display(int w, int h) {
    state_.display_w = w;
    state_.display_h = h;
  }
  // The input of the next frame, timed now, with the cabinet's edges since the last take, which
  // are then the frame's (or the prompt's); call after_step once the frame has run.
  InputState take();
  const InputState& snapshot() const { return state_; }
  void after_step();
  // Lets go of everything (the window lost the focus).
  void release_all();
  // Lets go of what is no longer down, for events that went elsewhere (to a prompt).
  void resync();

 private:
  bool is_cabinet(Key k) const { return cabinet_[static_cast<std::size_t>(k)]; }
  void edge(Key k, bool down, std::int64_t at_us);
  // The keys held now, as edges where they differ from the last edges (at start, at a change of
  // focus, and while the window has no focus and hears no keys).
  void reconcile();
  std::int64_t now_us() const;
  std::int64_t from_ticks(Uint32 ms) const;
  std::int64_t from_server(std::uint32_t ms);

  InputState state_;
  std::bitset<kKeyCount> cabinet_;
  std::bitset<kKeyCount> cabinet_down_;  // as the last edges left them
  XKeys x_;
  bool focused_ = true;
  // The X server's clock: its times extended past their 32 bits, and the least difference seen
  // from SDL's ticks (ms), which turns them into the ticks.
  std::int64_t server_wraps_ = 0;
  std::uint32_t last_server_ = 0;
  std::optional<std::int64_t> server_offset_;
  std::array<bool, kMouseButtons> up_pending_{};
  std::array<bool, kKeyCount> key_up_pending_{};
};

}  // namespace fr::sdl
