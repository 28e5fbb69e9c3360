// The exposure tables are rebuilt every frame: this measures one rebuild on a busy table.

#include <benchmark/benchmark.h>

#include "outcome/controller.h"
#include "state/squares.h"

namespace {

void BM_UpdateExposure(benchmark::State& state) {
  fr::Machine m;
  double amount = 1;
  for (int k : fr::kBettableSquares) {
    m.s.avd_n[static_cast<std::size_t>(k)] = amount;
    m.s.cvd_n[static_cast<std::size_t>(k)] = amount * 2;
    amount += 3;
  }
  for (auto _ : state) {
    fr::update_exposure(m);
    benchmark::DoNotOptimize(m.s.bas2);
  }
}
BENCHMARK(BM_UpdateExposure);

}  // namespace

BENCHMARK_MAIN();
