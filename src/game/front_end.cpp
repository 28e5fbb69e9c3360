#include "game/front_end.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <utility>

#include "books/books.h"
#include "cabinet/cabinet_inputs.h"
#include "config/settings_file.h"
#include "game/board_facts.h"
#include "game/language.h"
#include "game/service_screen.h"
#include "scenario/scenario.h"
#include "state/board_assets.h"
#include "state/phase.h"

namespace fr::sdl {

std::int64_t SystemClock::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClock::utc_offset_s() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

FrontEnd::FrontEnd(const Options& opt, const ScreenOptions& so, const Settings& settings,
                   std::filesystem::path settings_path, int fps)
    : screen(so, game_assets()),
      sound(game_assets(), fps),
      prompter(
          screen, [this] { screen.render(last_, last_view_); }, [this] { input.resync(); },
          opt.windowed),
      opt_(opt),
      settings_path_(settings_path),
      settings_writer_(std::move(settings_path)),
      banner_(fps),
      volume_(settings.volume, settings.muted, fps) {
  SDL_ShowCursor(SDL_ENABLE);
  if (!sound.open()) std::cerr << "fruitring: " << sound.message() << '\n';
  sound.set_volume(volume_.effective());
  screen.set_overlay([this] {
    // The centre's placeholder only while the centre shows nothing else.
    if (!screen.centre_busy() && banner_.texts().empty()) {
      screen.ui_text("LUCKY", 535, 453 - 19, 13, 0x4a3a78, true);
      screen.ui_text("FRUIT", 535, 453 + 1, 13, 0x4a3a78, true);
    }
    if (const double top = screen.room_below())
      draw_below(top);
    else
      history_.draw(screen);
    banner_.draw(screen);
    volume_.draw(screen, shown_frame_);
    if (machine_ && machine_->inviting && !help_.open()) draw_invitation(screen, shown_frame_);
    help_.draw(screen);
  });
  screen.set_top([this] {
    if (machine_ && machine_->service.open) draw_service_menu(screen, service_view(*machine_));
  });
}

void FrontEnd::draw_below(double top) {
  // A tall display's room below the board: the history strip, the pay table and the controls,
  // spread over its height.
  const double bottom = screen.shown().y1 - 16;
  const double gap = std::max(10.0, (bottom - top - HistoryStrip::kBelowHeight -
                                     HelpScreen::kPayTableHeight - HelpScreen::kControlsHeight) /
                                        4);
  double y = top + gap;
  history_.draw_below(screen, y);
  y += HistoryStrip::kBelowHeight + gap;
  HelpScreen::draw_pay_table(screen, y);
  y += HelpScreen::kPayTableHeight + gap;
  if (y + HelpScreen::kControlsHeight <= bottom) HelpScreen::draw_controls(screen, y);
}

Services FrontEnd::services(ScenarioPlayer* player) {
  Services s;
  s.clock = &wall_clock_;
  s.settings_writer = &settings_writer_;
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
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED))
      screen.keep_on_screen();
    if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_RETURN &&
        (e.key.keysym.mod & KMOD_ALT)) {
      // Alt+Enter is the window's, never the machine's Enter; a kiosk never leaves full screen.
      if (!opt_.kiosk) screen.toggle_full_screen();
      continue;
    }
    // F11 by its press, not as a key held at a frame: a tap shorter than a frame still counts.
    if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_F11 &&
        !opt_.kiosk)
      screen.toggle_full_screen();
    if (in) in->handle(e);
    if (opt_.kiosk) pointer_.handle(e, SDL_GetTicks64());
  }
  if (opt_.kiosk) pointer_.update(SDL_GetTicks64());
}

void FrontEnd::layers(Machine& machine, const InputState& in) {
  const BoardFacts facts = read_facts(machine);
  shown_frame_ = facts.frame;
  // The service menu takes the keys: the help neither opens nor closes under it.
  if (!machine.service.open) help_.keys(in);
  // A kiosk's volume is the operator's: the keys act only with an operator display mode on.
  if (volume_.keys(in, facts.frame, !opt_.kiosk || operator_mode_on(machine.s))) {
    sound.set_volume(volume_.effective());
    std::string why = write_setting(settings_path_, "volume", std::to_string(volume_.level()));
    if (why.empty())
      why = write_setting(settings_path_, "muted", volume_.muted() ? "true" : "false");
    if (!why.empty()) std::cerr << "fruitring: the volume is not kept: " << why << '\n';
  }
  history_.observe(facts);
  banner_.observe(facts);
}

namespace {

// Play stopped by the books, in the centre's message box with the machine's own messages; the
// whole reason is in the event log.
std::vector<Screen::Message> books_notices(const Books& books) {
  if (!books.critical().empty())
    return {{tr("CRITICAL MEMORY ERROR"),
             tr("The books do not reconcile: play is stopped. Call the operator.")}};
  if (!books.storage_problem().empty())
    return {
        {tr("BOOKS NOT WRITABLE"), tr("Play is stopped until the books can be written again.")}};
  return {};
}

}  // namespace

std::optional<std::string> FrontEnd::screen_on_top() const {
  if (pages.open()) return std::string(pages.page_name());
  if (help_.open()) return std::string("help");
  return std::nullopt;
}

InputState FrontEnd::board_input(const InputState& in, const Machine& machine) {
  return pages.filter(in, machine.service.open ? 0 : machine.s.display_mode);
}

void FrontEnd::draw(Machine& machine, const Books& books) {
  machine_ = &machine;
  last_ = machine.engine.draw().commands();
  last_view_ = machine.engine.view;
  screen.set_notices(books_notices(books));
  screen.render(last_, last_view_);
  pages.draw(screen, books);
}

void FrontEnd::redraw_last(const Books* books) {
  if (books) screen.set_notices(books_notices(*books));
  screen.render(last_, last_view_);
  if (books) pages.draw(screen, *books);
}

void FrontEnd::shown() { SDL_SetWindowTitle(screen.window(), "fruitring"); }

}  // namespace fr::sdl
