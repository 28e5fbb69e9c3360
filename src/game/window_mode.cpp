#include "game/window_mode.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace fr::sdl {
namespace {

SDL_Rect work_area(SDL_Window* window) {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
  SDL_Rect r{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
    SDL_GetDisplayBounds(display, &r);
  return r;
}

// The window that a property names (one 32-bit value), or 0.
::Window window_property(Display* d, ::Window w, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window found = 0;
  if (XGetWindowProperty(d, w, name, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      type != None && format == 32 && count == 1 && data)
    found = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  return found;
}

}  // namespace

bool has_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* d = info.info.x11.display;
  // A running manager names its check window on the root, and the check window names itself: a
  // name left behind by a manager that has gone names a window that no longer says so.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  const ::Window named = window_property(d, DefaultRootWindow(d), check);
  if (!named) return false;
  XSync(d, False);
  // The named window may be gone: its property then reads as missing, without an X error kept.
  auto* old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const ::Window self = window_property(d, named, check);
  XSync(d, False);
  XSetErrorHandler(old);
  return self == named;
}

SDL_Rect fitting_window(const SDL_Rect& area, int want_w, int want_h, int top, int left, int bottom,
                        int right) {
  const int room_w = std::max(1, area.w - left - right),
            room_h = std::max(1, area.h - top - bottom);
  SDL_Rect r;
  r.w = std::min(want_w, room_w);
  r.h = std::min(want_h, room_h);
  r.x = area.x + left + (room_w - r.w) / 2;
  r.y = area.y + top + (room_h - r.h) / 2;
  return r;
}

void set_minimum_size(SDL_Window* window) {
  const SDL_Rect area = work_area(window);
  SDL_SetWindowMinimumSize(window, std::min(kMinWindowW, area.w > 0 ? area.w : kMinWindowW),
                           std::min(kMinWindowH, area.h > 0 ? area.h : kMinWindowH));
}

void set_full_screen(SDL_Window* window, bool full, bool window_manager, int want_w, int want_h) {
  if (full) {
    if (window_manager) {
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    // Without a manager a window has no frame anyway: one the size of the display at its corner
    // is full screen.
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) != 0) return;
    SDL_SetWindowResizable(window, SDL_FALSE);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    return;
  }
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowBordered(window, SDL_TRUE);
  SDL_SetWindowResizable(window, SDL_TRUE);
  set_minimum_size(window);
  // The frame's size is known once the manager has framed the window; before that, a title bar
  // and thin borders are assumed so that the window is never pushed off the work area.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (window_manager && (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 ||
                         top + left + bottom + right == 0)) {
    top = 32;
    left = right = bottom = 4;
  }
  const SDL_Rect r = fitting_window(work_area(window), want_w, want_h, top, left, bottom, right);
  SDL_SetWindowSize(window, r.w, r.h);
  SDL_SetWindowPosition(window, r.x, r.y);
}

}  // namespace fr::sdl
