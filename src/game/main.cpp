// fruitring: the game. The machine's core with a window, drawn pictures, synthesized sounds and
// in-window prompts. Full screen by default; Escape never quits, only the exit button does.

#include <SDL.h>
#include <SDL_ttf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <thread>

#include "books/books.h"
#include "books_db/audit_db.h"
#include "game/art_sheet.h"
#include "game/audio.h"
#include "game/audit_pages.h"
#include "game/board_facts.h"
#include "game/icon.h"
#include "game/input_map.h"
#include "game/kiosk.h"
#include "game/layers.h"
#include "game/prompt.h"
#include "game/renderer_choice.h"
#include "game/screen.h"
#include "game/signals.h"
#include "operator/durable_file.h"
#include "operator/persistence.h"
#include "operator/secrets.h"
#include "operator/settings_file.h"
#include "scenario/scenario.h"
#include "state/board_assets.h"
#include "state/machine.h"

namespace {

struct Options {
  bool windowed = false;
  bool kiosk = false;
  long frames = -1;
  std::string screenshot, layout, scenario, settings, set_secret, art_sheet, icons;
  std::optional<std::uint64_t> seed;
  int window_w = 1280, window_h = 960;
  std::string redraw = "incremental", frame_hashes;
  bool report_start = false;
};

// The books' times: the wall clock.
class SystemClock final : public fr::Clock {
 public:
  std::int64_t now_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

constexpr const char* kNoDisplay =
    "fruitring: no display to open a window on (%s).\n"
    "  Run it on the machine's screen, or under a virtual display:\n"
    "    ./scripts/run.sh --virtual-display      (uses xvfb-run)\n";

// A game started from a desktop has no terminal: a reason not to start is shown in a window too.
int cannot_start(const std::string& why) {
  std::cerr << "fruitring: " << why << '\n';
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "fruitring cannot start",
                           ("fruitring: " + why).c_str(), nullptr);
  return 2;
}

int run(const Options& opt) {
  namespace fs = std::filesystem;
  const fs::path settings_path =
      opt.settings.empty() ? fr::default_settings_path() : fs::path(opt.settings);
  if (!opt.set_secret.empty())
    return fr::set_secret_command(opt.set_secret, settings_path, fr::read_hidden_line, std::cout,
                                  std::cerr);
  if (!opt.art_sheet.empty()) {
    std::string error;
    if (!fr::sdl::write_art_sheet(opt.art_sheet, error)) {
      std::cerr << "fruitring: " << error << '\n';
      return 1;
    }
    return 0;
  }
  if (!opt.icons.empty()) {
    std::string error;
    if (!fr::sdl::write_icons(opt.icons, error)) {
      std::cerr << "fruitring: " << error << '\n';
      return 1;
    }
    return 0;
  }

  fr::SettingsResult loaded = fr::load_settings(settings_path, !opt.settings.empty());
  if (!loaded.settings) return cannot_start(loaded.error);
  fr::Settings settings = *loaded.settings;
  if (!settings.state_dir.empty()) {
    if (std::string why = fr::make_private_dirs(settings.state_dir); !why.empty())
      return cannot_start(why);
  }
  const int fps = settings.frame_rate > 0 ? settings.frame_rate : 30;

  std::ifstream scenario_file;
  if (!opt.scenario.empty()) {
    scenario_file.open(opt.scenario);
    if (!scenario_file) {
      std::cerr << "fruitring: cannot open the scenario " << opt.scenario << '\n';
      return 2;
    }
  }

  // The ending signals are the game's own (signals.h), in full screen as in a window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  fr::sdl::RendererProbe probe(settings.renderer);
  // fontconfig reads its configuration and caches while SDL opens the display.
  std::jthread fonts([] { FcInit(); });
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, kNoDisplay, SDL_GetError());
    return 1;
  }
  // Without a display SDL falls back to drawing off screen, where nobody could play. That is
  // only wanted when asked for by name (SDL_VIDEODRIVER=offscreen, for pictures without Xvfb).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    std::fprintf(stderr, kNoDisplay, "SDL found only its off-screen driver");
    SDL_Quit();
    return 1;
  }
  fr::sdl::install_ending_signals();
  if (const std::string w = fr::shipped_secrets_warning(settings); !w.empty()) {
    std::cerr << w << '\n';
    settings.warn_shipped_secrets = true;
  }
  if (TTF_Init() != 0) {
    std::cerr << "fruitring: SDL_ttf: " << TTF_GetError() << '\n';
    SDL_Quit();
    return 1;
  }
  // Pictures are drawn at the display's scale and copied pixel for pixel: no filtering needed.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (opt.kiosk) fr::sdl::set_kiosk_hints();

  int status = 0;
  {
    const bool scripted = !opt.scenario.empty();
    fonts.join();
    fr::sdl::ScreenOptions so;
    so.windowed = opt.windowed;
    so.kiosk = opt.kiosk;
    so.vsync = !scripted;
    so.window_w = opt.window_w;
    so.window_h = opt.window_h;
    const fr::sdl::RendererChoice choice = probe.choose();
    std::cerr << "fruitring: renderer " << choice.why << '\n';
    so.software = choice.software;
    so.incremental = opt.redraw == "incremental";
    fr::sdl::Screen screen(so, fr::game_assets());
    SDL_ShowCursor(SDL_ENABLE);

    fr::sdl::MixerSound sound(fr::game_assets(), fps);
    if (!sound.open()) std::cerr << "fruitring: " << sound.message() << '\n';

    // The front end's own layers, fed after every frame from the machine's facts and the keys.
    fr::sdl::HelpScreen help;
    fr::sdl::HistoryStrip history;
    fr::sdl::WinBanner banner(fps);
    fr::sdl::Volume volume(settings.volume, settings.muted, fps);
    sound.set_volume(volume.effective());
    bool f11 = false;
    long shown_frame = 0;
    screen.set_overlay([&] {
      history.draw(screen);
      banner.draw(screen);
      volume.draw(screen, shown_frame);
      help.draw(screen);
    });

    std::vector<fr::DrawCommand> last;
    fr::View last_view;
    fr::sdl::InputCollector input;
    fr::sdl::WindowPrompter prompter(
        screen, [&] { screen.render(last, last_view); }, [&] { input.resync(); }, opt.windowed);
    fr::ScenarioPlayer player(std::cout);

    SystemClock wall_clock;
    fr::Services services;
    services.clock = &wall_clock;
    services.sound = sound.open() ? &sound : nullptr;
    services.window = &screen;
    if (scripted) {
      services.prompter = &player;
      services.events = &player;
    } else {
      services.prompter = &prompter;
    }
    std::uint64_t seed = opt.seed ? *opt.seed : std::random_device{}();
    fr::Machine machine(settings, seed, services);
    fr::Books books(machine);
    fr::sdl::AuditPages pages;

    bool quit = false;
    fr::sdl::IdlePointer pointer;
    auto pump = [&](fr::sdl::InputCollector* in) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT && opt.windowed) quit = true;  // the window manager's close
        if (e.type == SDL_KEYDOWN && !e.key.repeat &&
            e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
          // Alt+Enter is the window's, never the machine's Enter; a kiosk never leaves full screen.
          if (!opt.kiosk) screen.toggle_full_screen();
          continue;
        }
        if (in) in->handle(e);
        if (opt.kiosk) pointer.handle(e, SDL_GetTicks64());
      }
      if (opt.kiosk) pointer.update(SDL_GetTicks64());
    };
    // The title says when the board is up: scripts that drive the window wait for it.
    auto shown = [&] { SDL_SetWindowTitle(screen.window(), "fruitring"); };
    auto layers = [&](const fr::InputState& in) {
      const fr::sdl::BoardFacts facts = fr::sdl::read_facts(machine);
      shown_frame = facts.frame;
      help.keys(in);
      if (volume.keys(in, facts.frame)) {
        sound.set_volume(volume.effective());
        std::string why =
            fr::write_setting(settings_path, "volume", std::to_string(volume.level()));
        if (why.empty())
          why = fr::write_setting(settings_path, "muted", volume.muted() ? "true" : "false");
        if (!why.empty()) std::cerr << "fruitring: the volume is not kept: " << why << '\n';
      }
      if (in.key(fr::Key::F11) && !f11 && !opt.kiosk) screen.toggle_full_screen();
      f11 = in.key(fr::Key::F11);
      history.observe(facts);
      banner.observe(facts);
    };
    auto draw = [&] {
      last = machine.engine.draw().commands();
      last_view = machine.engine.view;
      screen.render(last, last_view);
      pages.draw(screen, books);
    };
    // Tests compare the two ways of redrawing by these, one line a frame.
    std::ofstream hashes;
    if (!opt.frame_hashes.empty()) hashes.open(opt.frame_hashes);
    if (scripted) {
      player.attach(machine, [&](const fr::InputState& in) {
        machine.step(pages.filter(in, machine.s.display_mode));
        layers(in);
        pump(nullptr);
        draw();
        screen.present();
        if (hashes.is_open()) hashes << std::hex << screen.output_hash() << '\n';
        if (machine.engine.frame() == 1) shown();
      });
    }
    machine.build_board();
    const bool resumed = fr::resume_if_asked(machine, std::cerr);
    // The books: in the state directory's audit database when there is one.
    std::unique_ptr<fr::AuditRecorder> recorder;
    if (!settings.state_dir.empty()) {
      std::string refusal;
      recorder = fr::AuditRecorder::open(settings.state_dir, refusal);
      if (!recorder) {
        std::cerr << "fruitring: " << refusal << "; not starting\n";
        return 2;
      }
      recorder->attach(books, "fruitring");
    }
    books.begin(resumed ? "resumed" : "start values");
    // Saves are written beside the frame loop; the destructor writes the exit button's save.
    fr::Persistence persistence(machine);

    if (scripted) {
      status = player.run(scenario_file, std::cerr);
    } else {
      const Uint64 freq = SDL_GetPerformanceFrequency();
      const auto step_ticks = static_cast<Uint64>(freq / static_cast<double>(fps));
      Uint64 next = SDL_GetPerformanceCounter();
      long frames = 0;
      while (!quit && !machine.engine.exit_requested() && !prompter.quit_requested() &&
             !fr::sdl::ending_signal_received() && (opt.frames < 0 || frames < opt.frames)) {
        pump(&input);
        Uint64 now = SDL_GetPerformanceCounter();
        if (now < next) {
          const Uint64 wait_ms = (next - now) * 1000 / freq;
          if (wait_ms > 1) SDL_Delay(static_cast<Uint32>(wait_ms - 1));
          continue;
        }
        // Fixed steps at the frame rate, whatever the display's refresh; catch up a little after
        // a stall, never more.
        int steps = 0;
        while (now >= next && steps < 4 && !machine.engine.exit_requested()) {
          int dw = 1024, dh = 768;
          screen.display_size(dw, dh);
          input.set_display(dw, dh);
          int mx = 0, my = 0;
          SDL_GetMouseState(&mx, &my);
          double bx = 0, by = 0;
          screen.to_board(mx, my, bx, by);
          input.set_pointer(bx, by);
          machine.step(pages.filter(input.snapshot(), machine.s.display_mode));
          layers(input.snapshot());
          input.after_step();
          next += step_ticks;
          ++steps;
          ++frames;
          if (opt.frames >= 0 && frames >= opt.frames) break;
        }
        if (now >= next + freq / 4) next = now;
        draw();
        if (opt.frames >= 0 && frames >= opt.frames) break;  // the last frame stays for the picture
        screen.present();
        if (frames == steps) {
          shown();
          if (opt.report_start)
            std::cerr << "fruitring: first frame shown " << fr::sdl::ms_since_process_start()
                      << " ms after the start\n";
        }
      }
    }
    // A signal ends the game as the exit button does: the pending save is written on the way out.
    if (fr::sdl::ending_signal_received()) machine.engine.request_exit();
    books.event("exit", {{"status", status}});
    if (!opt.screenshot.empty()) {
      screen.render(last, last_view);
      pages.draw(screen, books);
      std::string error;
      if (!screen.screenshot(opt.screenshot, error)) {
        std::cerr << "fruitring: " << error << '\n';
        status = status ? status : 1;
      }
    }
    if (!opt.layout.empty()) {
      // The named elements of the last picture, one a line: kind, box, what it shows.
      screen.render(last, last_view);
      std::ofstream out(opt.layout);
      const fr::sdl::Box v = screen.shown();
      out << "shown " << v.x0 << ' ' << v.y0 << ' ' << v.x1 << ' ' << v.y1 << '\n';
      for (const auto& e : screen.elements())
        out << e.kind << ' ' << e.box.x0 << ' ' << e.box.y0 << ' ' << e.box.x1 << ' ' << e.box.y1
            << ' ' << e.what << '\n';
      if (!out) status = status ? status : 1;
    }
    persistence.flush();
  }
  TTF_Quit();
  SDL_Quit();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fruitring: the fruit-ring betting machine"};
  app.set_version_flag("--version", "fruitring " FRUITRING_VERSION);
  Options opt;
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
  app.add_option("--settings", opt.settings, "read the settings from this file");
  auto* seed_opt = app.add_option("--seed", seed, "seed the random source");
  app.add_option("--set-secret", opt.set_secret, "store an operator secret in the settings file");
  app.add_option("--art-sheet", opt.art_sheet, "write every picture frame to this PNG file");
  app.add_option("--redraw", opt.redraw,
                 "on the software renderer: repaint only what changed (incremental) or every "
                 "frame whole (full)")
      ->check(CLI::IsMember({"incremental", "full"}));
  app.add_flag("--report-start", opt.report_start,
               "say how long after the start the first frame was shown");
  app.add_option("--frame-hashes", opt.frame_hashes,
                 "with --scenario: write a hash of every shown frame's pixels to this file");
  app.add_option("--write-icons", opt.icons,
                 "write the icon at every size into DIR/NxN/apps/fruitring.png, then end")
      ->type_name("DIR");
  CLI11_PARSE(app, argc, argv);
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
    status = cannot_start(e.what());
  }
  // Cairo's and fontconfig's caches, released so that a leak check sees only real leaks.
  cairo_debug_reset_static_data();
  FcFini();
  return status;
}
