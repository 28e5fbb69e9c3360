#include "game/front_end.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "cabinet/cabinet_inputs.h"
#include "config/settings_file.h"
#include "game/board_facts.h"
#include "scenario/scenario.h"
#include "state/board_assets.h"
#include "state/phase.h"

namespace fr::sdl {

std::int64_t SystemClock::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

FrontEnd::FrontEnd(const Options& opt, const ScreenOptions& so, const Settings& settings,
                   std::filesystem::path settings_path, int fps)
    : screen(so, game_assets()),
      sound(game_assets(), fps),
      prompter(
          screen, [this] { screen.render(last_, last_view_); }, [this] { input.resync(); },
          opt.windowed),
      opt_(opt),
      settings_path_(std::move(settings_path)),
      banner_(fps),
      volume_(settings.volume, settings.muted, fps) {
  SDL_ShowCursor(SDL_ENABLE);
  if (!sound.open()) std::cerr << "fruitring: " << sound.message() << '\n';
  sound.set_volume(volume_.effective());
  screen.set_overlay([this] {
    history_.draw(screen);
    if (const double top = screen.room_below()) HelpScreen::draw_pay_table(screen, top + 110);
    banner_.draw(screen);
    volume_.draw(screen, shown_frame_);
    help_.draw(screen);
  });
}

Services FrontEnd::services(ScenarioPlayer* player) {
  Services s;
  s.clock = &wall_clock_;
  s.sound = sound.open() ? &sound : nullptr;
  s.window = &screen;
  if (player) {
    s.prompter = player;
    s.events = player;
  } else {
    s.prompter = &prompter;
  }
  return s;
}

void FrontEnd::attach(Machine& machine) {
  input.set_cabinet_keys(cabinet_keys(machine.settings), screen.window());
  prompter.set_cabinet([this](const SDL_Event& e) { return input.take_cabinet_event(e); },
                       [this, &machine] { read_cabinet_inputs_behind(machine, input.take()); });
}

void FrontEnd::pump(InputCollector* in) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT && opt_.windowed) quit_ = true;  // the window manager's close
    if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_RETURN &&
        (e.key.keysym.mod & KMOD_ALT)) {
      // Alt+Enter is the window's, never the machine's Enter; a kiosk never leaves full screen.
      if (!opt_.kiosk) screen.toggle_full_screen();
      continue;
    }
    if (in) in->handle(e);
    if (opt_.kiosk) pointer_.handle(e, SDL_GetTicks64());
  }
  if (opt_.kiosk) pointer_.update(SDL_GetTicks64());
}

void FrontEnd::layers(Machine& machine, const InputState& in) {
  const BoardFacts facts = read_facts(machine);
  shown_frame_ = facts.frame;
  help_.keys(in);
  // A kiosk's volume is the operator's: the keys act only with an operator display mode on.
  if (volume_.keys(in, facts.frame, !opt_.kiosk || operator_mode_on(machine.s))) {
    sound.set_volume(volume_.effective());
    std::string why = write_setting(settings_path_, "volume", std::to_string(volume_.level()));
    if (why.empty())
      why = write_setting(settings_path_, "muted", volume_.muted() ? "true" : "false");
    if (!why.empty()) std::cerr << "fruitring: the volume is not kept: " << why << '\n';
  }
  if (in.key(Key::F11) && !f11_ && !opt_.kiosk) screen.toggle_full_screen();
  f11_ = in.key(Key::F11);
  history_.observe(facts);
  banner_.observe(facts);
}

void FrontEnd::draw(Machine& machine, const Books& books) {
  last_ = machine.engine.draw().commands();
  last_view_ = machine.engine.view;
  screen.render(last_, last_view_);
  pages.draw(screen, books);
}

void FrontEnd::redraw_last(const Books* books) {
  screen.render(last_, last_view_);
  if (books) pages.draw(screen, *books);
}

void FrontEnd::shown() { SDL_SetWindowTitle(screen.window(), "fruitring"); }

}  // namespace fr::sdl
