#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in build/fuzz
# and runs them all at once for SECONDS each (default 60) on top of the checked-in corpus and the
# reliability inputs. A crash, a leak, a hang or a slow input stops its target and fails the run;
# its input is left in build/fuzz/artifacts. Without clang and its fuzzer runtime it says so and
# skips.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
clangxx=$(command -v clang++ || true)
if [ -z "$clangxx" ] || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  "$clangxx" -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz: skipped: clang++ with its libFuzzer runtime is not installed (./scripts/setup installs both)"
  exit 0
fi
CXX=$clangxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRUITRING_FUZZ=ON \
  -DFRUITRING_GAME=OFF -DFRUITRING_TESTS=OFF -DFRUITRING_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_state_bytes fuzz_state_values \
  fuzz_settings_bytes fuzz_scenario_bytes fuzz_books_bytes fuzz_floor_message >/dev/null
mkdir -p "$build/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
pids=() names=()
for target in state_bytes state_values settings_bytes scenario_bytes books_bytes floor_message; do
  # The working corpus grows in the build directory; the checked-in one and the reliability inputs
  # are read as seeds and stay as they are.
  work="$build/corpus/$target"
  mkdir -p "$work"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len=65536 -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$work" tests/fuzz/corpus/"$target" tests/repro \
    >"$build/$target.log" 2>&1 &
  pids+=($!) names+=("$target")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$build/${names[$i]}.log" | tail -1 |
      grep -o '[0-9]*$' || echo '?')
    echo "fuzz: ${names[$i]}: nothing found in $runs inputs"
  else
    echo "fuzz: ${names[$i]}: FOUND A FAULT; see $build/${names[$i]}.log and $build/artifacts"
    tail -40 "$build/${names[$i]}.log"
    failed=1
  fi
done
exit $failed
