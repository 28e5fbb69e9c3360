#include "game/display_open.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "game/kiosk.h"
#include "game/signals.h"

namespace fr::sdl {
namespace {

constexpr const char* kNoDisplay =
    "fruitring: no display to open a window on (%s).\n"
    "  Run it on the machine's screen, or under a virtual display:\n"
    "    ./scripts/run.sh --virtual-display      (uses xvfb-run)\n";

// The ending signals are the game's own (signals.h), in full screen as in a window: the hint is
// set before the renderer's probe starts.
const std::string& with_own_signals(const std::string& renderer_setting) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return renderer_setting;
}

}  // namespace

Display::Display(const std::string& renderer_setting)
    : probe_(with_own_signals(renderer_setting)), fonts_([] { FcInit(); }) {}

Display::~Display() {
  if (fonts_.joinable()) fonts_.join();
  if (ttf_) TTF_Quit();
  if (sdl_) SDL_Quit();
}

int Display::open(const Options& opt, std::ostream& err) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, kNoDisplay, SDL_GetError());
    return 1;
  }
  sdl_ = true;
  // Without a display SDL falls back to drawing off screen, where nobody could play. That is
  // only wanted when asked for by name (SDL_VIDEODRIVER=offscreen, for pictures without Xvfb).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    std::fprintf(stderr, kNoDisplay, "SDL found only its off-screen driver");
    return 1;
  }
  install_ending_signals();
  if (TTF_Init() != 0) {
    err << "fruitring: SDL_ttf: " << TTF_GetError() << '\n';
    return 1;
  }
  ttf_ = true;
  // Pictures are drawn at the display's scale and copied pixel for pixel: no filtering needed.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (opt.kiosk) set_kiosk_hints();
  return 0;
}

ScreenOptions Display::screen_options(const Options& opt, bool scripted, std::ostream& err) {
  fonts_.join();
  ScreenOptions so;
  so.windowed = opt.windowed;
  so.kiosk = opt.kiosk;
  so.vsync = !scripted;
  so.window_w = opt.window_w;
  so.window_h = opt.window_h;
  const RendererChoice choice = probe_.choose();
  err << "fruitring: renderer " << choice.why << '\n';
  so.software = choice.software;
  so.incremental = opt.redraw == "incremental";
  return so;
}

}  // namespace fr::sdl
