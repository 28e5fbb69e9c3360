// The exposure tables are rebuilt every frame: this measures one rebuild on a busy table.

#include <benchmark/benchmark.h>

#include "outcome/controller.h"
#include "state/squares.h"

namespace {

void BM_UpdateExposure(benchmark::State& state) {
  fr::Machine m;
  double amount = 1;
  for (int k : fr::kBettableSquares) {
    m.s.seats[0].stakes[static_cast<std::size_t>(k)] = amount;
    m.s.seats[2].stakes[static_cast<std::size_t>(k)] = amount * 2;
    amount += 3;
  }
  for (auto _ : state) {
    fr::update_exposure(m);
    benchmark::DoNotOptimize(m.s.min_uncovered_square);
  }
}
BENCHMARK(BM_UpdateExposure);

}  // namespace

BENCHMARK_MAIN();
