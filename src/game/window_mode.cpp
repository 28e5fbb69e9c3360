#include "game/window_mode.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace fr::sdl {
namespace {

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

// The frame round a window as the manager last said, or nothing (not yet framed, no manager).
bool frame_said(SDL_Window* window, Frame& f) {
  Frame r;
  if (SDL_GetWindowBordersSize(window, &r.top, &r.left, &r.bottom, &r.right) != 0) return false;
  if (r.top + r.left + r.bottom + r.right == 0) return false;
  f = r;
  return true;
}

// Waits, taking the window's events into SDL's queue, until the manager has framed the window
// (at most `ms` milliseconds).
bool wait_for_frame(SDL_Window* window, Frame& f, int ms) {
  for (int waited = 0;; waited += 10) {
    SDL_PumpEvents();
    if (frame_said(window, f)) return true;
    if (waited >= ms) return false;
    SDL_Delay(10);
  }
}

bool operator==(const Frame& a, const Frame& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

void set_place(SDL_Window* window, const SDL_Rect& r) {
  SDL_SetWindowSize(window, r.w, r.h);
  SDL_SetWindowPosition(window, r.x, r.y);
}

}  // namespace

SDL_Rect work_area_of(int display) {
  SDL_Rect r{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
    SDL_GetDisplayBounds(display, &r);
  return r;
}

SDL_Rect work_area(SDL_Window* window) {
  return work_area_of(std::max(0, SDL_GetWindowDisplayIndex(window)));
}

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

SDL_Rect fitting_window(const SDL_Rect& area, int want_w, int want_h, const Frame& f) {
  const int room_w = std::max(1, area.w - f.left - f.right),
            room_h = std::max(1, area.h - f.top - f.bottom);
  SDL_Rect r;
  r.w = std::min(std::max(want_w, kMinWindowW), room_w);
  r.h = std::min(std::max(want_h, kMinWindowH), room_h);
  r.x = area.x + f.left + (room_w - r.w) / 2;
  r.y = area.y + f.top + (room_h - r.h) / 2;
  return r;
}

namespace {

SDL_Rect minimum_size(SDL_Window* window, bool window_manager) {
  Frame f;
  if (window_manager && !frame_said(window, f)) f = kAssumedFrame;
  return fitting_window(work_area(window), 0, 0, f);
}

}  // namespace

void set_minimum_size(SDL_Window* window, bool window_manager) {
  const SDL_Rect m = minimum_size(window, window_manager);
  SDL_SetWindowMinimumSize(window, m.w, m.h);
}

bool hold_minimum_size(SDL_Window* window, bool window_manager) {
  const Uint32 flags = SDL_GetWindowFlags(window);
  if (window_manager || (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED))) return false;
  const SDL_Rect m = minimum_size(window, false);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w >= m.w && h >= m.h) return false;
  SDL_SetWindowSize(window, std::max(w, m.w), std::max(h, m.h));
  return true;
}

bool refit_window(SDL_Window* window, int want_w, int want_h) {
  if (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED)) return false;
  Frame f;
  if (!frame_said(window, f)) return false;  // not framed yet: its frame is not known
  const SDL_Rect area = work_area(window);
  const SDL_Rect least = fitting_window(area, 0, 0, f);
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  const bool inside = x - f.left >= area.x && y - f.top >= area.y &&
                      x + w + f.right <= area.x + area.w && y + h + f.bottom <= area.y + area.h;
  if (inside && w >= least.w && h >= least.h) return false;
  set_place(window, fitting_window(area, want_w, want_h, f));
  return true;
}

void place_window(SDL_Window* window, bool window_manager, int want_w, int want_h) {
  Frame f;
  if (window_manager && !frame_said(window, f)) f = kAssumedFrame;
  set_minimum_size(window, window_manager);
  set_place(window, fitting_window(work_area(window), want_w, want_h, f));
  if (!window_manager) return;
  // The manager frames the window when it maps it; a frame other than the one assumed (a taller
  // title bar) is fitted again, so that the frame's bottom never hangs off the work area.
  Frame real;
  if (!wait_for_frame(window, real, 600)) return;
  set_minimum_size(window, true);
  const SDL_Rect r = fitting_window(work_area(window), want_w, want_h, real);
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  if (real == f && x == r.x && y == r.y && w == r.w && h == r.h) return;
  set_place(window, r);
  SDL_PumpEvents();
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
  place_window(window, window_manager, want_w, want_h);
}

}  // namespace fr::sdl
