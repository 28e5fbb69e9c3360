#pragma once
// Opening the display: SDL's video, the font library, the renderer's choice and the hints the
// window needs, closed again in the destructor.

#include <iosfwd>
#include <string>
#include <thread>

#include "game/game_options.h"
#include "game/renderer_choice.h"
#include "game/screen.h"

namespace fr::sdl {

class Display {
 public:
  // Starts the renderer's probe and fontconfig's start-up while SDL opens the display.
  explicit Display(const std::string& renderer_setting);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Opens SDL's video and fonts; 0, or the status to end with (the reason said on err).
  int open(const Options& opt, std::ostream& err);
  // The screen's options for this display, once open (waits for the probe and the fonts).
  ScreenOptions screen_options(const Options& opt, bool scripted, std::ostream& err);

 private:
  RendererProbe probe_;
  std::jthread fonts_;
  bool sdl_ = false, ttf_ = false;
};

}  // namespace fr::sdl
