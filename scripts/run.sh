#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the game.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRUITRING_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/fruitring" ]; then
  exec "$build/fruitring" "$@"
fi
echo "run.sh: the window front end is not built yet; running a short demo scenario with fruitring-run"
exec "$build/fruitring-run" tests/scenarios/demo.scn
