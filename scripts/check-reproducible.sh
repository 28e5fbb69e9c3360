#!/usr/bin/env bash
# Builds the packages twice from clean clones of one commit (HEAD by default), at two different
# paths, one after the other and in another time zone and locale, and compares them byte for
# byte: what an inspector's rebuild of a release relies on. Prints each package's SHA-256 and ends
# with 1 when the two builds differ.
#   scripts/check-reproducible.sh [-j N] [COMMIT]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=()
if [ "${1:-}" = -j ]; then jobs=(-j "$2"); shift 2; fi
commit=$(git -C "$src" rev-parse "${1:-HEAD}")
work=$(mktemp -d /tmp/fruitring-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$src/scripts/setup"
build() {
  local dir=$1
  shift
  git clone -q "$src" "$dir"
  git -C "$dir" checkout -q "$commit"
  (cd "$dir" && env "$@" FRUITRING_NO_SETUP=1 ./scripts/package.sh "${jobs[@]}" --out "$dir.out") \
    >"$dir.log" 2>&1 || { tail -20 "$dir.log"; echo "the build in $dir failed" >&2; exit 1; }
}
build "$work/a" TZ=UTC LC_ALL=C.UTF-8
build "$work/another/much/longer/path" TZ=Asia/Tokyo LC_ALL=C
status=0
for deb in "$work"/a.out/*.deb; do
  name=$(basename "$deb")
  other=$work/another/much/longer/path.out/$name
  if cmp -s "$deb" "$other"; then
    echo "$(sha256sum "$deb" | cut -d' ' -f1)  $name"
  else
    echo "DIFFERENT: $name ($(sha256sum <"$deb" | cut -c1-16) and $(sha256sum <"$other" | cut -c1-16))"
    status=1
  fi
done
exit "$status"
