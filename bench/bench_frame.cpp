// One whole frame of the core (every handler, the draw list, no window) in four situations: idle
// with bets on the table, during a run of the light, stopped on a result, and a lamp bonus show.

#include <benchmark/benchmark.h>

#include "board/board.h"
#include "state/machine.h"
#include "state/phase.h"
#include "state/squares.h"
#include "state/store.h"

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
  run_frame(m, right);
  run_frame(m, idle);
}

// A built board with the bets placed and a few idle frames run.
void ready_with_bets(Machine& m, const InputState& in) {
  build_board(m);
  place_bets(m);
  for (int i = 0; i < 10; ++i) run_frame(m, in);
}

void BM_FrameIdleWithBets(benchmark::State& state) {
  Machine m;
  const InputState in;
  ready_with_bets(m, in);
  for (auto _ : state) run_frame(m, in);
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
    run_frame(m, in);
    if (m.s.phase == Phase::stopped) m.s = running;
  }
}
BENCHMARK(BM_FrameRunning);

void BM_FrameStopped(benchmark::State& state) {
  Machine m;
  const InputState in;
  ready_with_bets(m, in);
  start(m, in);
  for (int i = 0; i < 400 && m.s.phase != Phase::stopped; ++i) run_frame(m, in);
  for (int i = 0; i < 10; ++i) run_frame(m, in);
  for (auto _ : state) run_frame(m, in);
}
BENCHMARK(BM_FrameStopped);

// A lamp bonus show, as the docs' picture of one sets it up: the outcome draws a stop on a bonus
// square, bets on most fruits, then frames from the stop on (the show's decoys and paying lamp).
void BM_FrameBonusShow(benchmark::State& state) {
  Machine m;
  const InputState in;
  build_board(m);
  auto set = [&m](const char* name, double v) {
    value_at(*parse_value_ref(name), m.s, m.locals) = v;
  };
  for (const char* name : {"nganc3", "rand6", "nganc5", "rand5", "nganc4", "bvd12"}) set(name, 1);
  set("rand4", 3);
  for (int k : {0, 1, 2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23})
    set(("avd" + std::to_string(k)).c_str(), 1);
  set("sotien1", 1981);
  for (int i = 0; i < 10; ++i) run_frame(m, in);
  start(m, in);
  for (int i = 0; i < 600 && m.s.phase != Phase::stopped; ++i) run_frame(m, in);
  // The show from its start, again each time it has run 240 frames.
  const Store show = m.s;
  const ControllerLocals locals = m.locals;
  int n = 0;
  for (auto _ : state) {
    run_frame(m, in);
    if (++n == 240) {
      state.PauseTiming();
      m.s = show;
      m.locals = locals;
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_FrameBonusShow);

}  // namespace
}  // namespace fr

BENCHMARK_MAIN();
