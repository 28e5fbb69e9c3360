#!/usr/bin/env bash
# The game against a bare clear-and-present SDL loop, side by side under Xvfb at 1280x1024 and 30
# frames per second, interleaved so that a busy machine weighs on both alike. Prints the CPU of
# all threads per frame for the bare loop, the game at rest and the game in a round (bets, a run of
# the light, the stop), their ratios, the time to the first frame and the peak RSS.
#   scripts/bench-frontend.sh [rounds]      (Release build in build/release)
#   scripts/bench-frontend.sh --start [runs] [OTHER_GAME]
#     only the time to the first frame (warm caches) over several starts, with the medians; given
#     another build of the game (an older commit's), the two start by turns in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
start_only=0
if [ "${1:-}" = --start ]; then
  start_only=1
  shift
fi
rounds=${1:-3}
other=${2:-}
./scripts/setup
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRUITRING_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fruitring fruitring-bare-loop >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache"

if [ "$start_only" = 1 ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -s "$build/fruitring" "$rounds" "$work" "$other" <<'START'
set -euo pipefail
game=$1 runs=$2 work=$3 other=$4
# Each game keeps its own caches, filled by a first start: every start measured is warm.
first_frame() {
  XDG_CACHE_HOME="$work/cache-$1" XDG_STATE_HOME="$work/state-$1" "$2" --seed 7 --frames 5 \
    --report-start 2>&1 >/dev/null | sed -n 's/.*first frame shown \([0-9]*\) ms.*/\1/p'
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
first_frame this "$game" >/dev/null
[ -z "$other" ] || first_frame other "$other" >/dev/null
for r in $(seq "$runs"); do
  t=$(first_frame this "$game")
  o=$([ -z "$other" ] || first_frame other "$other")
  echo "$t ${o:--}" >>"$work/starts"
  echo "start $r: first frame $t ms${other:+, the other game $o ms}"
done
echo "median of $runs starts (1280x1024, warm caches): $(awk '{print $1}' "$work/starts" | median) ms"
[ -z "$other" ] || echo "  the other game ($other): $(awk '{print $2}' "$work/starts" | median) ms"
START
  exit 0
fi

xvfb-run -a -s "-screen 0 1280x1024x24" bash -s "$build" "$rounds" "$work" <<'INNER'
set -euo pipefail
build=$1 rounds=$2 work=$3
tick=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime + stime of every thread, in ticks
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
now() { date +%s.%N; }
# CPU milliseconds per frame at 30 fps over a window of $2 seconds of process $1.
measure() {
  local c0 t0 c1 t1
  c0=$(cpu "$1"); t0=$(now)
  sleep "$2"
  c1=$(cpu "$1"); t1=$(now)
  awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v k="$tick" \
    'BEGIN {printf "%.2f", c * 1000 / k / ((t1 - t0) * 30)}'
}
wait_title() { xdotool search --sync --name "^$1\$" >/dev/null; }

# A first start fills the atlas cache: every start measured below is warm.
"$build/fruitring" --seed 7 --frames 10 >/dev/null 2>&1

for r in $(seq "$rounds"); do
  "$build/fruitring-bare-loop" software 400 30 & pid=$!
  sleep 2
  bare=$(measure $pid 8)
  wait $pid

  "$build/fruitring" --seed 7 --frames 400 --report-start 2>"$work/start.err" & pid=$!
  wait_title fruitring
  sleep 2
  idle=$(measure $pid 8)
  idle_rss=$(hwm $pid)
  wait $pid
  start=$(sed -n 's/.*first frame shown \([0-9]*\) ms.*/\1/p' "$work/start.err")
  choice=$(sed -n 's/^fruitring: renderer //p' "$work/start.err")

  # A round: seat 1 bets on a fruit (R held), START (the Right arrow); the light runs and stops.
  "$build/fruitring" --seed 7 --frames 480 2>/dev/null & pid=$!
  wait_title fruitring
  sleep 1
  xdotool keydown r; sleep 1; xdotool keyup r
  xdotool keydown Right; sleep 0.2; xdotool keyup Right
  sleep 0.3
  round=$(measure $pid 8)
  round_rss=$(hwm $pid)
  wait $pid

  echo "$bare $idle $round $start $idle_rss $round_rss" >>"$work/runs"
  echo "round $r: bare $bare ms, game at rest $idle ms, in a round $round ms a frame;" \
    "first frame $start ms; peak RSS $((idle_rss / 1024)) / $((round_rss / 1024)) MiB"
done
echo "renderer: $choice"
sort_median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
col() { awk -v c="$1" '{print $c}' "$work/runs" | sort_median; }
bare=$(col 1) idle=$(col 2) round=$(col 3) start=$(col 4)
rss=$(awk '{m = ($5 > m) ? $5 : m; m = ($6 > m) ? $6 : m} END {print m}' "$work/runs")
echo "medians of $rounds rounds (CPU of all threads per frame at 30 fps, 1280x1024):"
awk -v b="$bare" -v i="$idle" -v r="$round" 'BEGIN {
  printf "  bare loop        %6.2f ms\n", b
  printf "  game at rest     %6.2f ms  (%.2fx the bare loop)\n", i, i / b
  printf "  game in a round  %6.2f ms  (%.2fx the bare loop)\n", r, r / b }'
echo "  first frame      $start ms after the start (warm atlas cache)"
echo "  peak RSS         $((rss / 1024)) MiB ($rss KiB)"
INNER
