#pragma once
// Full screen and back, with or without a window manager. Without one (a cabinet's bare X server)
// nobody answers the request for the full-screen state, and SDL waits for the answer each time;
// the game then covers the display with a plain window itself.

#include <SDL.h>

namespace fr::sdl {

// The smallest window the board is readable in.
constexpr int kMinWindowW = 800, kMinWindowH = 600;

// Whether a window manager runs on the window's display (X11: the root window names one). On
// other video drivers the answer is yes: their compositor always handles the full-screen state.
bool has_window_manager(SDL_Window* window);

// The frame a window manager puts round a window, in pixels.
struct Frame {
  int top = 0, left = 0, bottom = 0, right = 0;
};
// What a manager's frame is taken to be before it has framed the window: a title bar and thin
// borders, a little more than common themes draw, so that the first placement is never off.
constexpr Frame kAssumedFrame{32, 4, 4, 4};

// The window's place in a work area: the wanted size, raised to the minimum where the work area
// has room for it and lowered to what the work area holds with the frame round it; centred there.
SDL_Rect fitting_window(const SDL_Rect& work_area, int want_w, int want_h, const Frame& frame);

// The work area of the window's display (the display less the panels a manager reserves).
SDL_Rect work_area(SDL_Window* window);
SDL_Rect work_area_of(int display);

// Covers the display (full_screen true) or gives the window of want_w by want_h that fits the
// work area, resizable and never smaller than the minimum.
void set_full_screen(SDL_Window* window, bool full_screen, bool window_manager, int want_w,
                     int want_h);

// Gives a window (not full screen) the fitting size and place, and once a manager has framed it,
// fits it again with the frame it really has: the frame wholly inside the work area.
void place_window(SDL_Window* window, bool window_manager, int want_w, int want_h);

// The minimum window size, no larger than the display's work area with the frame round it.
void set_minimum_size(SDL_Window* window, bool window_manager);

// Without a manager nobody holds the minimum size: a window made smaller (by a tool, by another
// program) is given the minimum back. True when it was.
bool hold_minimum_size(SDL_Window* window, bool window_manager);

// A window (not full screen) whose frame the manager has drawn and which lies partly off the work
// area or under the minimum is fitted again at the wanted size: a manager that frames it late, or
// gives back the place it had before full screen, cannot leave it hanging off. True when it was.
bool refit_window(SDL_Window* window, int want_w, int want_h);

}  // namespace fr::sdl
