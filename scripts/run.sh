#!/usr/bin/env bash
# Builds the release programs (the game and its tools, so that `cmake --install build/release`
# installs a whole machine) and starts the game full screen. Options go to the game (--windowed,
# --settings FILE, ...). Without a display, --virtual-display runs it under Xvfb, which is useful
# with --frames N --screenshot FILE.png. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
virtual=0
args=()
for a in "$@"; do
  if [ "$a" = "--virtual-display" ]; then virtual=1; else args+=("$a"); fi
done
./scripts/setup
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRUITRING_TESTS=OFF -DFRUITRING_BENCH=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if [ "$virtual" = 1 ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/fruitring" "${args[@]}"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run.sh: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the game's
window cannot open. Either
  - start it from a desktop session on the machine's screen, or
  - run it under a virtual display:  ./scripts/run.sh --virtual-display --frames 150 --screenshot shot.png
    (the picture of the last frame goes to shot.png; sound needs SDL_AUDIODRIVER=dummy there).
MSG
  exit 1
fi
exec "$build/fruitring" "${args[@]}"
