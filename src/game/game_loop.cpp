#include "game/game_loop.h"

#include <SDL.h>

#include <iostream>

#include "board/board.h"
#include "game/renderer_choice.h"
#include "game/screen.h"
#include "game/signals.h"
#include "storage/persistence.h"

namespace fr::sdl {
namespace {

// One step of the machine with this frame's pointer and keys.
void step(FrontEnd& fe, Machine& machine) {
  int dw = 1024, dh = 768;
  fe.screen.display_size(dw, dh);
  fe.input.set_display(dw, dh);
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  double bx = 0, by = 0;
  fe.screen.to_board(mx, my, bx, by);
  fe.input.set_pointer(bx, by);
  const InputState in = fe.input.take();
  run_frame(machine, fe.board_input(in, machine));
  fe.layers(machine, in);
  fe.input.after_step();
}

}  // namespace

int run_frames(const Options& opt, int fps, FrontEnd& fe, Machine& machine, const Books& books,
               const std::function<void()>& before_step) {
  const Uint64 freq = SDL_GetPerformanceFrequency();
  const auto step_ticks = static_cast<Uint64>(freq / static_cast<double>(fps));
  Uint64 next = SDL_GetPerformanceCounter();
  long frames = 0;
  while (!fe.quit() && !machine.engine.exit_requested() && !fe.prompter.quit_requested() &&
         !ending_signal_received() && (opt.frames < 0 || frames < opt.frames)) {
    fe.pump(&fe.input);
    Uint64 now = SDL_GetPerformanceCounter();
    if (now < next) {
      // Events are taken in every millisecond while the next frame is due, so that each is
      // stamped close to when it came (SDL stamps an event when it takes it in).
      SDL_Delay(1);
      continue;
    }
    // Fixed steps at the frame rate; catch up a little after a stall, never more.
    int steps = 0;
    while (now >= next && steps < 4 && !machine.engine.exit_requested()) {
      if (before_step) before_step();
      step(fe, machine);
      next += step_ticks;
      ++steps;
      ++frames;
      if (opt.frames >= 0 && frames >= opt.frames) break;
    }
    if (now >= next + freq / 4) next = now;
    fe.pump(&fe.input);
    fe.draw(machine, books);
    if (opt.frames >= 0 && frames >= opt.frames) break;  // the last frame stays for the picture
    fe.pump(&fe.input);
    // A frame shows money only once it is stored: a coin or a bet on the screen survives a kill
    // that comes the instant after (the commit, begun in the step, mostly ends while drawing).
    // The events are still taken in every millisecond meanwhile, so that a coin's pulse keeps
    // its length.
    while (machine.saver && !machine.saver->wait_books(1)) fe.pump(&fe.input);
    fe.screen.present();
    if (frames == steps) {
      fe.shown();
      if (opt.report_start)
        std::cerr << "fruitring: first frame shown " << ms_since_process_start()
                  << " ms after the start\n";
    }
  }
  return 0;
}

}  // namespace fr::sdl
