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

// The window's place when it leaves full screen: the wanted size, made smaller where needed to
// fit the display's work area with the frame around it, and centred there.
SDL_Rect fitting_window(const SDL_Rect& work_area, int want_w, int want_h, int frame_top,
                        int frame_left, int frame_bottom, int frame_right);

// Covers the display (full_screen true) or gives the window of want_w by want_h that fits the
// work area, resizable and never smaller than the minimum.
void set_full_screen(SDL_Window* window, bool full_screen, bool window_manager, int want_w,
                     int want_h);

// The minimum window size, no larger than the display's work area.
void set_minimum_size(SDL_Window* window);

}  // namespace fr::sdl
