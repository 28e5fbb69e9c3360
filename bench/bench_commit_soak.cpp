// A long soak of play with its books committed: 100,000 frames of bets, starts, re-bets and
// collects with the audit database and the state file written beside the frame loop, as the game
// runs. Reports the slowest frame (slowest_frame_ms): the frame must never wait on a disk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "board/board.h"
#include "books/books.h"
#include "books_db/machine_books.h"
#include "storage/persistence.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

void BM_SoakWithCommits(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("fruitring-bench-soak-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(dir);
    Settings settings;
    settings.state_dir = dir;
    Machine m{.settings = settings, .rng = RandomStreams(7)};
    build_board(m);
    Books books(m);
    MachineStore store;
    std::ostringstream quiet;
    if (std::string why = open_machine_store(m, books, "bench", true, quiet, store); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    // 0: no saving at all (the frame alone), 1: the state file only, 2: every commit.
    const auto mode = state.range(0);
    std::optional<Persistence> p;
    if (mode > 0)
      p.emplace(m, Persistence::Writing::beside_frames, &quiet,
                mode == 2 ? store.recorder.get() : nullptr, store.state_file_hash);
    std::mt19937 rng(11);
    InputState held;
    int left = 0;
    double slowest = 0, total = 0;
    long over_2ms = 0;  // on a loaded machine the scheduler alone makes a few
    long commits_waiting_max = 0;
    constexpr long kFrames = 100000;
    for (long frame = 0; frame < kFrames; ++frame) {
      if (left == 0) {
        held = InputState{};
        const int what = std::uniform_int_distribution<int>(0, 99)(rng);
        const int sq = kBettableSquares[static_cast<std::size_t>(
            std::uniform_int_distribution<int>(0, 21)(rng))];
        if (what < 50)
          held.keys.set(static_cast<std::size_t>(*square(sq).key));
        else if (what < 75)
          held.keys.set(static_cast<std::size_t>(Key::Right));
        else if (what < 90)
          held.keys.set(static_cast<std::size_t>(Key::Up));
        left = std::uniform_int_distribution<int>(1, 20)(rng);
        // A frame with nothing held first, so that the next key is a press.
        const auto t0 = std::chrono::steady_clock::now();
        run_frame(m, InputState{});
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        slowest = std::max(slowest, ms);
        total += ms;
        over_2ms += ms > 2;
        continue;
      }
      --left;
      const auto t0 = std::chrono::steady_clock::now();
      run_frame(m, held);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      slowest = std::max(slowest, ms);
      total += ms;
      over_2ms += ms > 2;
      if (p) commits_waiting_max = std::max(commits_waiting_max, static_cast<long>(p->waiting()));
    }
    if (p) p->flush();
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["mean_frame_ms"] = total / kFrames;
    state.counters["frames_over_2ms"] = static_cast<double>(over_2ms);
    state.counters["games"] = books.meters().games;
    state.counters["most_commits_waiting"] = static_cast<double>(commits_waiting_max);
    state.counters["balanced"] = books.balance().balanced() ? 1 : 0;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SoakWithCommits)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fr

BENCHMARK_MAIN();
