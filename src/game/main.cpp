// fruitring: the game. The machine's core with a window, drawn pictures, synthesized sounds and
// in-window prompts. Full screen by default; Escape never quits, only the exit button does.

#include <SDL.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "assembly/assembly.h"
#include "assembly/os_seed.h"
#include "board/board.h"
#include "books/booking.h"
#include "books_db/audit_db.h"
#include "command_line/command_line.h"
#if FRUITRING_FLOOR
#include "floor_link/machine_floor.h"
#endif
#include "config/secrets.h"
#include "config/settings_file.h"
#include "config/settings_text.h"
#include "game/art_sheet.h"
#include "game/display_open.h"
#include "game/front_end.h"
#include "game/game_loop.h"
#include "game/game_options.h"
#include "game/icon.h"
#include "game/language.h"
#include "game/signals.h"
#include "game/start_failure.h"
#include "scenario/scenario.h"
#include "state/machine.h"
#include "storage/durable_file.h"
#include "storage/file_modes.h"
#include "storage/persistence.h"
#include "storage/state_key.h"

namespace {

using fr::sdl::Options;

// A game started from a desktop has no terminal: a reason not to start is shown in a window too.
// A kiosk, or a display without a window manager, has no mouse to close a modal box with: there
// it is shown full screen for a while, then the game ends with 2, so that the unit's restart limit
// applies.
int cannot_start(const Options& opt, const std::string& why) {
  std::cerr << "fruitring: " << why << '\n';
  if (opt.kiosk || !fr::sdl::window_manager_running())
    fr::sdl::show_start_failure("fruitring: " + why);
  else
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, fr::sdl::tr("fruitring cannot start"),
                             ("fruitring: " + why).c_str(), nullptr);
  return 2;
}

// The commands that do their one thing without the machine; none asked for when empty.
std::optional<int> one_shot(const Options& opt, const std::filesystem::path& settings_path) {
  if (!opt.set_secret.empty())
    return fr::set_secret_command(opt.set_secret, settings_path, fr::read_hidden_line, std::cout,
                                  std::cerr);
  std::string error;
  if (!opt.art_sheet.empty()) {
    if (fr::sdl::write_art_sheet(opt.art_sheet, error)) return 0;
  } else if (!opt.icons.empty()) {
    if (fr::sdl::write_icons(opt.icons, error)) return 0;
  } else {
    return std::nullopt;
  }
  std::cerr << "fruitring: " << error << '\n';
  return 1;
}

// What is asked for at the end: the last frame's picture and the boxes of its elements.
int exit_outputs(const Options& opt, fr::sdl::FrontEnd& fe, const fr::Books& books, int status) {
  if (!opt.screenshot.empty()) {
    fe.redraw_last(&books);
    std::string error;
    if (!fe.screen.screenshot(opt.screenshot, error)) {
      std::cerr << "fruitring: " << error << '\n';
      status = status ? status : 1;
    }
  }
  if (!opt.layout.empty()) {
    // The named elements of the last picture, one a line: kind, box, a text's font size in
    // pixels (0 for what is no text), what it shows.
    fe.redraw_last(nullptr);
    std::ofstream out(opt.layout);
    const fr::sdl::Box v = fe.screen.shown();
    out << "shown " << v.x0 << ' ' << v.y0 << ' ' << v.x1 << ' ' << v.y1 << '\n';
    for (const auto& e : fe.screen.elements())
      out << e.kind << ' ' << e.box.x0 << ' ' << e.box.y0 << ' ' << e.box.x1 << ' ' << e.box.y1
          << ' ' << e.px << ' ' << e.what << '\n';
    if (!out) status = status ? status : 1;
  }
  return status;
}

#if FRUITRING_FLOOR
using Floor = std::unique_ptr<fr::FloorLink>;
#else
struct Floor {};
#endif

// The machine's link to the floor when the settings name a broker, and the frame's step that
// takes the floor's commands; the reason the game cannot start, or empty.
std::string start_floor(const fr::Settings& settings, fr::Machine& machine, Floor& floor,
                        std::function<void()>& floor_step) {
  if (settings.floor_broker.empty()) return {};
#if FRUITRING_FLOOR
  fr::FloorOptions fo{settings.floor_broker,
                      settings.floor_machine_id,
                      settings.floor_username,
                      settings.floor_password,
                      settings.floor_ca_file,
                      settings.floor_command_key,
                      fr::audit_db_path(settings.state_dir)};
  std::string why;
  floor = fr::FloorLink::start(fo, why);
  if (!floor) return why;
  fr::floor_start(*floor, machine);
  floor_step = [&floor, &machine] { fr::floor_frame(*floor, machine); };
  return {};
#else
  (void)machine;
  (void)floor;
  (void)floor_step;
  return "this build has no floor link (libmosquitto was missing)";
#endif
}

// A playing machine's streams from 512 bits of the system's randomness (--seed stays
// reproducible). Without them the machine does not start: no weaker source stands in.
std::optional<std::array<std::uint64_t, 8>> system_seed() {
  std::string why;
  std::optional<std::array<std::uint64_t, 8>> words = fr::os_random_words(why);
  if (!words)
    std::cerr << "fruitring: cannot seed the random streams (" << why << "); not starting\n";
  return words;
}

// The game on an open display: the front end, the machine, the frames, the outputs at the end.
int play(const Options& opt, const fr::Settings& settings,
         const std::filesystem::path& settings_path, std::istream* scenario,
         fr::sdl::Display& display) {
  const int fps = settings.frame_rate > 0 ? settings.frame_rate : 30;
  const bool scripted = scenario != nullptr;
  fr::sdl::FrontEnd fe(opt, display.screen_options(opt, scripted, std::cerr), settings,
                       settings_path, fps);
  fr::ScenarioPlayer player(std::cout);
  std::optional<std::array<std::uint64_t, 8>> words;
  if (!opt.seed && !(words = system_seed())) return 2;
  const std::uint64_t seed = opt.seed ? *opt.seed : (*words)[0];
  fr::Assembly assembly(settings, seed, fe.services(scripted ? &player : nullptr));
  fr::Machine& machine = assembly.machine;
  if (words) machine.rng.reseed(*words);
  fr::Books& books = assembly.make_books();
  // Tests compare the two ways of redrawing by these, one line a frame.
  std::ofstream hashes;
  if (!opt.frame_hashes.empty()) hashes.open(opt.frame_hashes);
  std::function<void(const fr::InputState&)> player_frame;
  if (scripted) {
    player_frame = [&](const fr::InputState& in) {
      run_frame(machine, fe.board_input(in, machine));
      fe.layers(machine, in);
      fe.pump(nullptr);
      fe.draw(machine, books);
      fe.screen.present();
      if (hashes.is_open()) hashes << std::hex << fe.screen.output_hash() << '\n';
      if (machine.engine.frame() == 1) fe.shown();
    };
    player.attach(machine, player_frame);
  }
  // A scenario's `set` of money is booked as an adjustment, as the runner books it.
  player.on_set = [&machine](const std::string& name, double before, double after) {
    fr::book_adjusted(machine, name, before, after);
  };
  fr::AssemblyStart how;
  how.program = "fruitring";
  how.import_v1 = opt.import_v1;
  how.warnings = fr::loose_modes(settings_path, settings.state_dir);
  if (const std::string refusal = assembly.start(how, std::cerr); !refusal.empty()) {
    std::cerr << "fruitring: " << refusal << "; not starting\n";
    return 2;
  }
  // The floor: the books published from the journal on a thread of its own; the frame only
  // takes the floor's commands and sets the status.
  std::function<void()> floor_step;
  Floor floor;
  if (const std::string why = start_floor(settings, machine, floor, floor_step); !why.empty()) {
    std::cerr << "fruitring: " << why << "; not starting\n";
    return 2;
  }
  if (scripted && floor_step)
    player.attach(machine, [&, inner = player_frame](const fr::InputState& in) {
      floor_step();
      inner(in);
    });
  if (!scripted) fe.attach(machine);
  const std::string program_hash = assembly.verify_programs(std::cerr);
  fe.pages.set_program(FRUITRING_VERSION,
                       program_hash.empty() ? fr::sdl::tr("not an installed tree") : program_hash);
  machine.service.version = FRUITRING_VERSION;
  machine.service.program_hash =
      program_hash.empty() ? fr::sdl::tr("not an installed tree") : program_hash;
  player.front_screen = [&fe] { return fe.screen_on_top(); };
  int status = scripted ? player.run(*scenario, std::cerr)
                        : fr::sdl::run_frames(opt, fps, fe, machine, books, floor_step);
  // A signal ends the game as the exit button does: the pending save is written on the way out.
  if (fr::sdl::ending_signal_received()) machine.engine.request_exit();
  fr::book_event(machine, fr::EventKind::exit, {{"status", status}});
  status = exit_outputs(opt, fe, books, status);
  assembly.persistence->commit_books();
#if FRUITRING_FLOOR
  // A short wait for the broker to take the last records; the rest wait in the books.
  if (floor) floor->drain(2000);
#endif
  return status;
}

int run(const Options& opt) {
  namespace fs = std::filesystem;
  const fs::path settings_path =
      opt.settings.empty() ? fr::default_settings_path() : fs::path(opt.settings);
  if (const std::optional<int> done = one_shot(opt, settings_path)) return *done;

  // The locale's language until the settings are read (a settings file's fault is shown in it).
  fr::sdl::set_language("auto");
  fr::SettingsResult loaded = fr::load_settings(settings_path, !opt.settings.empty());
  if (loaded.settings) fr::sdl::set_language(loaded.settings->language);
  if (opt.print_settings) {
    if (!loaded.settings) {
      std::cerr << "fruitring: " << loaded.error << '\n';
      return 2;
    }
    fr::print_settings(*loaded.settings, fr::default_settings(), settings_path.string(), std::cout);
    return 0;
  }
  if (!loaded.settings) return cannot_start(opt, loaded.error);
  fr::Settings settings = *loaded.settings;
  settings.kiosk = opt.kiosk;
  if (!settings.state_dir.empty()) {
    if (std::string why = fr::make_private_dirs(settings.state_dir); !why.empty())
      return cannot_start(opt, why);
  }
  {
    fr::StateKeyResult key = fr::load_or_make_state_key(fr::state_key_path(settings_path));
    if (key.key.empty()) return cannot_start(opt, key.error);
    settings.state_key = std::move(key.key);
    settings.state_key_new = key.made;
    settings.state_key_file = fr::state_key_path(settings_path);
  }
  for (const std::string& l : fr::loose_modes(settings_path, settings.state_dir)) {
    std::cerr << "fruitring: warning: " << l << '\n';
    settings.warn_loose_modes = true;
  }
  std::ifstream scenario_file;
  if (!opt.scenario.empty()) {
    scenario_file.open(opt.scenario);
    if (!scenario_file) {
      std::cerr << "fruitring: cannot open the scenario " << opt.scenario << '\n';
      return 2;
    }
  }
  fr::sdl::Display display(settings.renderer);
  if (const int failed = display.open(opt, std::cerr)) return failed;
  if (const std::string w = fr::shipped_secrets_warning(settings); !w.empty()) {
    std::cerr << w << '\n';
    settings.warn_shipped_secrets = true;
  }
  return play(opt, settings, settings_path, opt.scenario.empty() ? nullptr : &scenario_file,
              display);
}

}  // namespace

int main(int argc, char** argv) {
  fr::private_file_modes();  // every file it writes 0600, every directory 0700
  CLI::App app{"fruitring: the fruit-ring betting machine", "fruitring"};
  app.set_version_flag("--version", "fruitring " FRUITRING_VERSION);
  fr::sdl::Options opt;
  std::string size;
  std::uint64_t seed = 0;
  auto* windowed =
      app.add_flag("--windowed", opt.windowed, "run in a resizable window instead of full screen");
  app.add_flag("--kiosk", opt.kiosk,
               "for a dedicated machine: no window frame, the system's keys held, the pointer "
               "hidden while the mouse is still")
      ->excludes(windowed);
  app.add_option("--window-size", size, "the window's size in pixels, WxH (with --windowed)");
  app.add_option("--frames", opt.frames, "run this many frames, then end");
  app.add_option("--screenshot", opt.screenshot, "write the last frame's picture to this PNG file");
  app.add_option("--layout", opt.layout,
                 "write the boxes of the last frame's elements to this file");
  app.add_option("--scenario", opt.scenario, "play the scenario commands of this file");
  app.add_option("--import-v1", opt.import_v1,
                 "an operator's import of a version 1 state file (it has no checksum), booked as "
                 "an adjustment");
  app.add_option("--settings", opt.settings, "read the settings from this file");
  auto* seed_opt = app.add_option("--seed", seed, "seed the random source");
  app.add_option("--set-secret", opt.set_secret, "store an operator secret in the settings file");
  app.add_option("--art-sheet", opt.art_sheet, "write every picture frame to this PNG file");
  app.add_option("--redraw", opt.redraw,
                 "on the software renderer: repaint only what changed (incremental) or every "
                 "frame whole (full)")
      ->check(CLI::IsMember({"incremental", "full"}));
  app.add_flag("--print-settings", opt.print_settings,
               "print every setting with its value and default (a secret only as shipped, set or "
               "off), then end");
  app.add_flag("--report-start", opt.report_start,
               "say how long after the start the first frame was shown");
  app.add_option("--frame-hashes", opt.frame_hashes,
                 "with --scenario: write a hash of every shown frame's pixels to this file");
  app.add_option("--write-icons", opt.icons,
                 "write the icon at every size into DIR/NxN/apps/fruitring.png, then end")
      ->type_name("DIR");
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  if (*seed_opt) opt.seed = seed;
  if (!size.empty()) {
    int w = 0, h = 0;
    if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64) {
      std::cerr << "fruitring: --window-size takes WxH, for instance 1280x960\n";
      return 2;
    }
    opt.window_w = w;
    opt.window_h = h;
  }
  int status = 1;
  try {
    status = run(opt);
  } catch (const std::exception& e) {
    // No font, no window: the game cannot start.
    status = cannot_start(opt, e.what());
  }
  // Cairo's and fontconfig's caches, released so that a leak check sees only real leaks.
  cairo_debug_reset_static_data();
  FcFini();
  return status;
}
