#!/usr/bin/env bash
# Builds the Debian package fruitring_VERSION_ARCH.deb from the source package in debian/ with
# dpkg-buildpackage (debhelper and CMake) and puts it, with its debug symbols' package and the
# .buildinfo, in the current directory, or in DIR with --out DIR.
# On the machine:  sudo apt-get install ./fruitring_*.deb
set -euo pipefail
usage() {
  cat <<'EOF'
usage: scripts/package.sh [--out DIR] [-j N | --jobs N] [--clean] [--help]
  --out DIR   where the packages go (the current directory by default)
  -j, --jobs  parallel build jobs (by default DEB_BUILD_OPTIONS' parallel=N, else every core)
  --clean     build everything again instead of reusing the last build's objects
Environment: FRUITRING_PACKAGE_BUILD names the build directory (build/package by default);
FRUITRING_NO_SETUP=1 skips the installation of the build's own packages (scripts/setup).
The version is debian/changelog's, which must be the one of CMakeLists.txt's project() line.
EOF
}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$PWD jobs="" clean=0
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift 2 ;;
    -j | --jobs) [ $# -ge 2 ] || { usage >&2; exit 2; }; jobs=$2; shift 2 ;;
    -j[0-9]*) jobs=${1#-j}; shift ;;
    --clean) clean=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
if [ -z "$jobs" ]; then
  jobs=$(sed -n 's/.*\bparallel=\([0-9][0-9]*\).*/\1/p' <<<"${DEB_BUILD_OPTIONS:-}")
  jobs=${jobs:-$(nproc)}
fi
case $jobs in '' | *[!0-9]* | 0) echo "package.sh: --jobs takes a number of jobs, not '$jobs'" >&2; exit 2 ;; esac
[ "${FRUITRING_NO_SETUP:-0}" = 1 ] || "$root/scripts/setup"

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
project=$(sed -n 's/^project(fruitring VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ "$version" != "$project" ]; then
  echo "package.sh: debian/changelog says $version, CMakeLists.txt's project() $project:" \
    "add a changelog entry (dch -v $project)" >&2
  exit 1
fi

# dpkg-buildpackage builds in the source tree and writes beside it: it gets a copy of the sources
# of its own (the checkout's files, committed or not, without build trees), in the build directory.
build=${FRUITRING_PACKAGE_BUILD:-$root/build/package}
src=$build/fruitring-$version
mkdir -p "$build"
objects=$build/objects obj=obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
rm -rf "$objects"
if [ "$clean" = 0 ] && [ -d "$src/$obj" ]; then mv "$src/$obj" "$objects"; fi
rm -rf "$src"
mkdir -p "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked and new files alike, but nothing that .gitignore leaves out, and none since deleted.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  (cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$src"
fi
if [ -d "$objects" ]; then mv "$objects" "$src/$obj"; fi
rm -f "$build"/fruitring*_"$version"_*.deb "$build"/fruitring_"$version"_*.{buildinfo,changes}
# -nc keeps the objects of the last build, when there are any (the rest of it went with the copy).
keep=()
if [ -d "$src/$obj" ]; then keep=(-nc); fi
(cd "$src" && dpkg-buildpackage -us -uc -b "-j$jobs" "${keep[@]}")
mkdir -p "$out"
for f in "$build"/fruitring*_"$version"_*.deb "$build"/fruitring_"$version"_*.buildinfo; do
  [ -e "$f" ] || continue
  mv -f "$f" "$out/"
  echo "$out/$(basename "$f")"
done
