#pragma once
// A reason not to start, shown where a cabinet's operator sees it: across the whole screen in the
// game's own font, for a machine with no window manager and no mouse, where a modal box could
// never be closed.

#include <SDL.h>

#include <string>

namespace fr::sdl {

// Whether a window manager runs on the display (one that says so on the root window); false
// without an X display.
bool window_manager_running();

// Shows the reason full screen until Return, Space or Escape, or until `ms` have passed. False
// when it could not be shown (no display, no font): the reason is then only on standard error.
bool show_start_failure(const std::string& why, Uint32 ms = 30000);

}  // namespace fr::sdl
