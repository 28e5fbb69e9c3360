// A whole frame of the board while a flying figure crosses the ring (the touch phase at its
// busiest), and one call of a lamp show.

#include <benchmark/benchmark.h>

#include "board/board.h"
#include "outcome/bonus.h"
#include "state/machine.h"
#include "state/object_kind.h"

namespace {

void BM_FrameDuringSpinFlight(benchmark::State& state) {
  fr::Machine m;
  build_board(m);
  fr::Object& sun = *fr::find_object(m.engine, fr::ObjectKind::sun);
  const fr::InputState idle;
  for (auto _ : state) {
    if (!sun.on_path) m.s.sun_flight_request = 1;
    run_frame(m, idle);
    benchmark::DoNotOptimize(m.s.settled_rounds);
  }
}
BENCHMARK(BM_FrameDuringSpinFlight);

void BM_LampShowCall(benchmark::State& state) {
  fr::Machine m;
  for (int i = 1; i <= 9; ++i) m.s.unbet_squares[static_cast<std::size_t>(i)] = i;
  m.s.min_uncovered_square = 12;
  double timer = 180;
  for (auto _ : state) {
    m.s.round_timer = timer;
    fr::run_lamp_show(m, 9, 21, 1, fr::OutcomeKind::lamp_bonus);
    timer = timer >= 700 ? 180 : timer + 1;
    if (timer == 180) m.s.winnings_credited = 0;
    benchmark::DoNotOptimize(m.s.result_display_done);
  }
}
BENCHMARK(BM_LampShowCall);

}  // namespace

BENCHMARK_MAIN();
