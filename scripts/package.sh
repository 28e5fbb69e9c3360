#!/usr/bin/env bash
# Builds the release programs and makes the Debian package fruitring_VERSION_ARCH.deb (the version
# of CMakeLists.txt's project() line) in the current directory, or in DIR with --out DIR.
# On the machine:  sudo apt-get install ./fruitring_*.deb
# FRUITRING_PACKAGE_BUILD names the build directory (build/package by default);
# FRUITRING_NO_SETUP=1 skips the installation of the build's own packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$PWD
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--out DIR]" >&2; exit 2 ;;
  esac
done
[ "${FRUITRING_NO_SETUP:-0}" = 1 ] || "$root/scripts/setup"
build=${FRUITRING_PACKAGE_BUILD:-$root/build/package}
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
# A package carries plain optimized programs: no sanitizers, no tests or benchmarks. The prefix
# is the one Debian packages install under, and the unit names the game there.
"$cmake" -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DFRUITRING_SANITIZE=OFF -DFRUITRING_TESTS=OFF -DFRUITRING_BENCH=OFF >/dev/null
"$cmake" --build "$build" -j "$(nproc)"
rm -f "$build"/fruitring_*.deb
(cd "$build" && "$cpack" -G DEB >/dev/null)
mkdir -p "$out"
for deb in "$build"/fruitring_*.deb; do
  mv -f "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
