#pragma once
// Kiosk mode, for a machine whose screen shows nothing but the game: the keyboard held by the
// window and the pointer out of sight while nobody moves the mouse.

#include <SDL.h>

namespace fr::sdl {

// The hints that make the window's keyboard grab take the system's key combinations too (Alt+Tab
// and the like); they must be set before the window opens.
void set_kiosk_hints();

// Hides the pointer once the mouse has not moved for a while and shows it again when it moves.
// Touches move SDL's pointer too, but they never show it: a touch screen needs no arrow.
class IdlePointer {
 public:
  explicit IdlePointer(Uint64 hide_after_ms = 3000) : hide_after_ms_(hide_after_ms) {}
  void handle(const SDL_Event& e, Uint64 now_ms);
  // Once a frame: shows or hides the pointer as the last motion asks.
  void update(Uint64 now_ms);
  bool shown() const { return shown_; }

 private:
  Uint64 hide_after_ms_;
  Uint64 last_motion_ms_ = 0;
  bool moved_ = false;  // hidden from the start, until the mouse first moves
  bool shown_ = true;   // as SDL starts
};

}  // namespace fr::sdl
