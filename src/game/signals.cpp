#include "game/signals.h"

#include <csignal>
#include <initializer_list>

namespace fr::sdl {
namespace {

volatile std::sig_atomic_t g_ending = 0;

extern "C" void on_ending_signal(int) { g_ending = 1; }

}  // namespace

void install_ending_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_ending_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in the frame loop ends at once
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool ending_signal_received() { return g_ending != 0; }

}  // namespace fr::sdl
