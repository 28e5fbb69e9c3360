// Rounds per second of the simulator's fast path on one core (items per second): a plain round
// (one seat, a few squares), a round with bets on every square by three seats, and rounds whose
// draws are set so that they end in each outcome of the selector.

#include <benchmark/benchmark.h>

#include "sim/sim_machine.h"

namespace fr::sim {
namespace {

Stakes plain_stakes() {
  Stakes st{};
  for (int k : {0, 3, 12}) st[0][static_cast<std::size_t>(k)] = 1;
  return st;
}

Stakes full_stakes() {
  Stakes st{};
  for (auto& seat : st)
    for (std::size_t k = 0; k < 24; ++k)
      if (k != 9 && k != 21) seat[k] = 1;
  return st;
}

// Keeps every seat able to pay its stakes, as a bettor that tops up would.
void top_up(SimMachine& sm) {
  Store& s = sm.machine().s;
  for (double* c : {&s.seats[0].credits, &s.seats[1].credits, &s.seats[2].credits})
    if (*c < 1000) *c += 100000;
}

void run(benchmark::State& state, const Stakes& stakes, const SimMachine::BeforeStart& force) {
  SimMachine sm({}, 7, {}, true);
  long rounds = 0;
  for (auto _ : state) {
    top_up(sm);
    const RoundResult r = sm.play(stakes, force);
    benchmark::DoNotOptimize(r.reserve);
    ++rounds;
  }
  state.SetItemsProcessed(rounds);
}

void BM_plain_round(benchmark::State& state) { run(state, plain_stakes(), {}); }
BENCHMARK(BM_plain_round);

void BM_all_squares_three_seats(benchmark::State& state) { run(state, full_stakes(), {}); }
BENCHMARK(BM_all_squares_three_seats);

// The outcome-kind draw (stored as rand4) set before the start: each value leads to one kind of ending (an
// ordinary win, a refund, a lamp show, the all-lamps show, a flight, a character show ...), when
// the table allows it.
void BM_selector(benchmark::State& state) {
  const double selector = static_cast<double>(state.range(0));
  run(state, plain_stakes(), [selector](Machine& m) {
    Store& s = m.s;
    s.outcome_kind_draw = selector;
    s.outcome_kind_draw_latched = 1;
  });
}
BENCHMARK(BM_selector)->DenseRange(0, 10);

}  // namespace
}  // namespace fr::sim

BENCHMARK_MAIN();
