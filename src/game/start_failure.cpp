#include "game/start_failure.h"

#include <SDL_ttf.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <exception>
#include <string>

#include "game/language.h"
#include "game/signals.h"
#include "game/text.h"
#include "game/window_mode.h"

namespace fr::sdl {

bool window_manager_running() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // A window manager that follows the desktop conventions names its check window on the root.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  bool running = false;
  // The True above asks for an existing atom only: None means that no client has ever named it, so
  // the property cannot be set.
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, but with type None and no items, so both are tested
    // as well.
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        type == XA_WINDOW && items == 1)
      running = true;
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  return running;
}

namespace {

// What the window shows, made and released in one place.
struct FailureWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  TTF_Font* font = nullptr;
  std::string message;
  ~FailureWindow() {
    if (font) TTF_CloseFont(font);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
};

// The reason across the whole output, at its size now (a window manager may still be making the
// window full screen).
bool paint(FailureWindow& f) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(f.renderer, &w, &h);
  if (w <= 0 || h <= 0) return false;
  SDL_SetRenderDrawColor(f.renderer, 40, 6, 16, 255);
  SDL_RenderClear(f.renderer);
  SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f.font, f.message.c_str(), {255, 236, 170, 255},
                                                  static_cast<Uint32>(w * 8 / 10));
  if (!s) return false;
  SDL_Texture* text = SDL_CreateTextureFromSurface(f.renderer, s);
  const SDL_Rect at{(w - s->w) / 2, (h - s->h) / 2, s->w, s->h};
  SDL_FreeSurface(s);
  if (!text) return false;
  SDL_RenderCopy(f.renderer, text, nullptr, &at);
  SDL_DestroyTexture(text);
  SDL_RenderPresent(f.renderer);
  return true;
}

bool open(FailureWindow& f, const std::string& why) {
  // The display's own size and place: without a window manager nobody would make a window of no
  // size full screen.
  SDL_Rect bounds{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return false;
  f.window = SDL_CreateWindow(tr("fruitring cannot start"), bounds.x, bounds.y, bounds.w, bounds.h,
                              SDL_WINDOW_BORDERLESS);
  if (!f.window) return false;
  set_full_screen(f.window, true, has_window_manager(f.window), bounds.w, bounds.h);
  SDL_RaiseWindow(f.window);
  f.renderer = SDL_CreateRenderer(f.window, -1, 0);
  if (!f.renderer) f.renderer = SDL_CreateRenderer(f.window, -1, SDL_RENDERER_SOFTWARE);
  if (!f.renderer) return false;
  std::string file;
  try {
    file = find_font_file("DejaVu Sans Condensed", true);  // the board's own
  } catch (const std::exception&) {
    return false;
  }
  f.font = TTF_OpenFont(file.c_str(), std::max(18, bounds.h / 28));
  if (!f.font) return false;
  f.message = std::string(tr("fruitring cannot start")) + "\n\n" + why + "\n\n" +
              tr("Return, Space or Escape closes this; the machine then tries again.");
  return paint(f);
}

bool closing_key(const SDL_Event& e) {
  if (e.type != SDL_KEYDOWN) return false;
  const SDL_Keycode k = e.key.keysym.sym;
  return k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE || k == SDLK_ESCAPE;
}

}  // namespace

bool show_start_failure(const std::string& why, Uint32 ms) {
  const bool had_video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  // SIGTERM (a stop of the unit) ends the screen at once: the game's own handlers, not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!had_video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  install_ending_signals();
  const bool had_ttf = TTF_WasInit() > 0;
  bool shown = false;
  if (had_ttf || TTF_Init() == 0) {
    {
      FailureWindow f;
      shown = open(f, why);
      const Uint64 end = SDL_GetTicks64() + ms;
      Uint64 painted = SDL_GetTicks64();
      bool closed = false;
      while (shown && !closed && !ending_signal_received() && SDL_GetTicks64() < end) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) {
          closed = closing_key(e) || e.type == SDL_QUIT;
          // Painted again at once when the window changed, and now and then: a display that lost
          // the picture gets it back.
          if (e.type == SDL_WINDOWEVENT) painted = 0;
        }
        if (SDL_GetTicks64() - painted >= 1000) {
          paint(f);
          painted = SDL_GetTicks64();
        }
      }
    }
    if (!had_ttf) TTF_Quit();
  }
  if (!had_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return shown;
}

}  // namespace fr::sdl
