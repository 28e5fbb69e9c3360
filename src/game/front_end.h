#pragma once
// The game's front end around the machine: the screen, the sound, the in-window prompts, the
// front end's own layers (help, history, win banner, volume) and the operator's pages.

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "books/books.h"
#include "config/settings_file.h"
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
  int utc_offset_s() override;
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
  // The front end's page on top (help, meters, recall, events), when one is; `dump screen` names
  // the board's or the service menu's otherwise.
  std::optional<std::string> screen_on_top() const;
  // The board's input of a frame: the operator pages take it while open, and none of their keys
  // act while the service menu is open.
  InputState board_input(const InputState& in, const Machine& machine);

  Screen screen;
  MixerSound sound;
  InputCollector input;
  WindowPrompter prompter;
  AuditPages pages;

 private:
  void draw_below(double top);

  const Options& opt_;
  std::filesystem::path settings_path_;
  SettingsFileWriter settings_writer_;
  HelpScreen help_;
  HistoryStrip history_;
  WinBanner banner_;
  Volume volume_;
  IdlePointer pointer_;
  std::vector<DrawCommand> last_;
  View last_view_;
  bool quit_ = false;
  long shown_frame_ = 0;
  SystemClock wall_clock_;
  const Machine* machine_ = nullptr;  // the machine last drawn, for the service menu
};

}  // namespace fr::sdl
