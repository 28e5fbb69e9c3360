#pragma once
// SIGTERM, SIGINT and SIGHUP end the game as its exit button does: the frame loop sees the flag,
// the exit save is written, the status is 0. A shutdown of the machine must not lose the money.

namespace fr::sdl {

// Installs the handlers (after SDL_Init, which is told to leave these signals alone).
void install_ending_signals();

// Whether one of them has arrived.
bool ending_signal_received();

}  // namespace fr::sdl
