#pragma once
// The game's frame loop: fixed steps at the machine's frame rate, whatever the display's refresh.

#include <functional>

#include "game/front_end.h"
#include "game/game_options.h"
#include "state/machine.h"

namespace fr::sdl {

// Runs until the exit button, the window's close, an ending signal or --frames; returns the
// status to end with. before_step, when given, runs before each step of the machine.
int run_frames(const Options& opt, int fps, FrontEnd& fe, Machine& machine, const Books& books,
               const std::function<void()>& before_step = {});

}  // namespace fr::sdl
