#!/usr/bin/env bash
# The randomness report from a built rng-stream, in its quick form: every dieharder row and every
# range of the scaled draws carries its p-values and verdict, and the whole gets a verdict.
#   tests/rng_report_test.sh SOURCE_DIR RNG_STREAM
set -euo pipefail
src=$1
stream=$2
command -v dieharder >/dev/null && command -v parallel >/dev/null || {
  echo "dieharder or GNU parallel missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$src/scripts/rng-report.sh" --quick --stream "$stream" --out "$tmp/report.md"
report="$tmp/report.md"
p='[01]\.[0-9]+'
diehard=$(grep -cE "^\| [a-z_0-9]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \| $p \| (PASSED|WEAK|FAILED) \|$" "$report")
draws=$(grep -cE "^\| uniform\(0, [0-9]+\) \| [0-9]+ \|( $p \|){4} (yes|no) \|$" "$report")
[ "$diehard" -eq 5 ] || { echo "expected 5 dieharder rows, found $diehard"; cat "$report"; exit 1; }
[ "$draws" -eq 23 ] || { echo "expected 23 ranges, found $draws"; cat "$report"; exit 1; }
grep -q '^\*\*Verdict on the scaled draws at 99%: pass' "$report" || { cat "$report"; exit 1; }
echo "rng report: 5 dieharder rows, 23 ranges, verdict pass"
