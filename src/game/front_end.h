#pragma once
// The game's front end around the machine: the screen, the sound, the in-window prompts, the
// front end's own layers (help, history, win banner, volume) and the operator's pages.

#include <SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "books/books.h"
#include "game/audio.h"
#include "game/audit_pages.h"
#include "game/game_options.h"
#include "game/input_map.h"
#include "game/kiosk.h"
#include "game/layers.h"
#include "game/prompt.h"
#include "game/screen.h"
#include "state/machine.h"

namespace fr {
class ScenarioPlayer;
}

namespace fr::sdl {

// The books' times: the wall clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() override;
};

class FrontEnd {
 public:
  FrontEnd(const Options& opt, const ScreenOptions& so, const Settings& settings,
           std::filesystem::path settings_path, int fps);

  // The services the machine talks to the world through; a scripted game's prompts and events go
  // to the scenario player.
  Services services(ScenarioPlayer* player);

  // The machine that the game's own input drives: its cabinet keys are taken edge by edge, and
  // behind every prompt too.
  void attach(Machine& machine);
  // Takes the window's events; in is the game's input, none while a scenario plays.
  void pump(InputCollector* in);
  // After every step: the front end's layers take the machine's facts and the keys.
  void layers(Machine& machine, const InputState& in);
  // Draws the machine's board and the open operator page (without presenting).
  void draw(Machine& machine, const Books& books);
  // Draws the last board again after the loop, for a picture (with the open operator page when
  // books are given) or the layout (the board alone).
  void redraw_last(const Books* books);
  // The title says when the board is up: scripts that drive the window wait for it.
  void shown();

  bool quit() const { return quit_; }

  Screen screen;
  MixerSound sound;
  InputCollector input;
  WindowPrompter prompter;
  AuditPages pages;

 private:
  const Options& opt_;
  std::filesystem::path settings_path_;
  HelpScreen help_;
  HistoryStrip history_;
  WinBanner banner_;
  Volume volume_;
  IdlePointer pointer_;
  std::vector<DrawCommand> last_;
  View last_view_;
  bool f11_ = false;
  bool quit_ = false;
  long shown_frame_ = 0;
  SystemClock wall_clock_;
};

}  // namespace fr::sdl
