// The state save: the part that runs in the frame (the snapshot) and a whole durable save
// (snapshot, text, write, flush, rename, directory flush).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "board/board.h"
#include "storage/durable_file.h"
#include "storage/persistence.h"
#include "storage/state_file.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

const std::string kBenchKey(32, 'k');  // a machine's key: the file is sealed as the game seals it

struct Board {
  Board() {
    build_board(m);
    run_frame(m, {});
  }
  Machine m;
};

void BM_SnapshotInFrame(benchmark::State& state) {
  Board b;
  Snapshot snap;
  for (auto _ : state) {
    take_snapshot(b.m, snap);
    benchmark::DoNotOptimize(snap.objects.data());
  }
  state.counters["objects"] = static_cast<double>(snap.objects.size());
}
BENCHMARK(BM_SnapshotInFrame);

void BM_StateFileText(benchmark::State& state) {
  Board b;
  Snapshot snap;
  take_snapshot(b.m, snap);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = state_file_text(snap, b.m.engine.assets(), kBenchKey);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateFileText);

void BM_WholeDurableSave(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("fruitring-bench-" + std::to_string(std::random_device{}()));
  make_private_dirs(dir);
  Board b;
  Snapshot snap;
  for (auto _ : state) {
    take_snapshot(b.m, snap);
    const std::string why = replace_file_durably(
        state_file_path(dir), state_file_text(snap, b.m.engine.assets(), kBenchKey));
    if (!why.empty()) state.SkipWithError(why.c_str());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_WholeDurableSave)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fr

BENCHMARK_MAIN();
