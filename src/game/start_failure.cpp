/*
 * Puts a start-up error on the whole screen until a key or a deadline ends it, and asks the X
 * server whether a window manager runs. show_start_failure starts SDL video and SDL_ttf where they
 * are not up yet, lets open draw the message, then feeds events to closing_key. FailureWindow
 * holds whatever open managed to create, so a failure halfway is released the same way as a normal
 * end.
 */
#include "game/start_failure.h"

#include <SDL_ttf.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <exception>

#include "game/text.h"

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
  SDL_Texture* text = nullptr;
  int text_w = 0, text_h = 0;
  // The texture belongs to the renderer and the renderer to the window, so they go in that order.
  ~FailureWindow() {
    if (text) SDL_DestroyTexture(text);
    if (font) TTF_CloseFont(font);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
};

// On false, f may be partly filled; its destructor releases what is there.
bool open(FailureWindow& f, const std::string& why) {
  f.window = SDL_CreateWindow("fruitring cannot start", SDL_WINDOWPOS_UNDEFINED,
                              SDL_WINDOWPOS_UNDEFINED, 0, 0, SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (!f.window) return false;
  f.renderer = SDL_CreateRenderer(f.window, -1, 0);
  if (!f.renderer) f.renderer = SDL_CreateRenderer(f.window, -1, SDL_RENDERER_SOFTWARE);
  if (!f.renderer) return false;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(f.renderer, &w, &h);
  std::string file;
  try {
    file = find_font_file("DejaVu Sans", true);
  } catch (const std::exception&) {
    return false;
  }
  // On a screen 1080 pixels high this gives 38; 18 is the floor for small screens.
  f.font = TTF_OpenFont(file.c_str(), std::max(18, h / 28));
  if (!f.font) return false;
  const std::string message = "fruitring cannot start\n\n" + why +
                              "\n\nReturn, Space or Escape closes this; the machine then tries "
                              "again.";
  SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f.font, message.c_str(), {255, 236, 170, 255},
                                                  static_cast<Uint32>(w * 8 / 10));
  if (!s) return false;
  f.text = SDL_CreateTextureFromSurface(f.renderer, s);
  f.text_w = s->w;
  f.text_h = s->h;
  SDL_FreeSurface(s);
  if (!f.text) return false;
  const SDL_Rect at{(w - f.text_w) / 2, (h - f.text_h) / 2, f.text_w, f.text_h};
  SDL_SetRenderDrawColor(f.renderer, 40, 6, 16, 255);
  SDL_RenderClear(f.renderer);
  SDL_RenderCopy(f.renderer, f.text, nullptr, &at);
  SDL_RenderPresent(f.renderer);
  return true;
}

bool closing_key(const SDL_Event& e) {
  if (e.type != SDL_KEYDOWN) return false;
  const SDL_Keycode k = e.key.keysym.sym;
  return k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE || k == SDLK_ESCAPE;
}

}  // namespace

bool show_start_failure(const std::string& why, Uint32 ms) {
  // Only what this call starts is stopped at the end, so a caller's own video or SDL_ttf stays up.
  const bool had_video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!had_video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const bool had_ttf = TTF_WasInit() > 0;
  bool shown = false;
  if (had_ttf || TTF_Init() == 0) {
    {
      // This inner block destroys the font before TTF_Quit and the window before the video
      // subsystem stops.
      FailureWindow f;
      shown = open(f, why);
      const Uint64 end = SDL_GetTicks64() + ms;
      bool closed = false;
      while (shown && !closed && SDL_GetTicks64() < end) {
        SDL_Event e;
        // The wait is cut at 200 ms so that the deadline is checked even when no event comes.
        if (SDL_WaitEventTimeout(&e, 200)) closed = closing_key(e);
        // Redrawn now and then: a display that lost the picture gets it back.
        if (f.window && (SDL_GetTicks64() / 200) % 10 == 0) SDL_RenderPresent(f.renderer);
      }
    }
    if (!had_ttf) TTF_Quit();
  }
  if (!had_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return shown;
}

}  // namespace fr::sdl
