// One whole frame of the core (every handler, the draw list, no window) in three situations: idle
// with bets on the table, during a run of the light, and stopped on a result.

#include <benchmark/benchmark.h>

#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

void place_bets(Machine& m) {
  for (int k : {0, 3, 7, 12, 15, 20}) {
    const auto i = static_cast<std::size_t>(k);
    m.s.seats[0].stakes[i] = 2;
    m.s.seats[1].stakes[i] = 1;
    m.s.seats[0].stake_table[i] = 2;
    m.s.seats[1].stake_table[i] = 1;
  }
  // An ordinary win, so that every run ends the same way and no show adds figures to the board.
  m.s.outcome_kind_draw = 11;
  m.s.outcome_kind_draw_latched = 1;
}

void start(Machine& m, const InputState& idle) {
  InputState right = idle;
  right.keys.set(static_cast<std::size_t>(Key::Right));
  m.step(right);
  m.step(idle);
}

// A built board with the bets placed and a few idle frames run.
void ready_with_bets(Machine& m, const InputState& in) {
  m.build_board();
  place_bets(m);
  for (int i = 0; i < 10; ++i) m.step(in);
}

void BM_FrameIdleWithBets(benchmark::State& state) {
  Machine m;
  const InputState in;
  ready_with_bets(m, in);
  for (auto _ : state) m.step(in);
}
BENCHMARK(BM_FrameIdleWithBets);

void BM_FrameRunning(benchmark::State& state) {
  Machine m;
  const InputState in;
  ready_with_bets(m, in);
  start(m, in);
  // Each time the light stops the run begins again from its first frame, so that every stage of
  // the run is timed in proportion.
  const Store running = m.s;
  for (auto _ : state) {
    m.step(in);
    if (m.s.phase == 3) m.s = running;
  }
}
BENCHMARK(BM_FrameRunning);

void BM_FrameStopped(benchmark::State& state) {
  Machine m;
  const InputState in;
  ready_with_bets(m, in);
  start(m, in);
  for (int i = 0; i < 400 && m.s.phase != 3; ++i) m.step(in);
  for (int i = 0; i < 10; ++i) m.step(in);
  for (auto _ : state) m.step(in);
}
BENCHMARK(BM_FrameStopped);

}  // namespace
}  // namespace fr

BENCHMARK_MAIN();
