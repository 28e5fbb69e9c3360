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
diehard=$(grep -cE "^\| [0-9]+ \| [0-9]+ \| [a-z_0-9]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \| $p \| (PASSED|WEAK|FAILED) \|$" "$report")
streams=$(grep -E "^\| [0-9]+ \| [0-9]+ \| [a-z_0-9]+ \|" "$report" | awk -F'|' '{print $2 $3}' | sort -u | wc -l)
draws=$(grep -cE "^\| uniform\(0, [0-9]+\) \| [0-9]+ \|( $p \|){4} (yes|no) \|$" "$report")
[ "$diehard" -ge 10 ] || { echo "expected 10 dieharder rows, found $diehard"; cat "$report"; exit 1; }
# Two seeds, each run on a stream of its own.
[ "$streams" -eq 10 ] || { echo "expected 10 distinct (seed, stream), found $streams"; cat "$report"; exit 1; }
[ "$draws" -eq 23 ] || { echo "expected 23 ranges, found $draws"; cat "$report"; exit 1; }
for v in "raw stream" "scaled draws" "interleaved draws"; do
  grep -q "^\*\*Verdict on the $v at 99%: pass" "$report" || { echo "no pass for the $v"; cat "$report"; exit 1; }
done
grep -qE 'Kolmogorov-Smirnov D = [0-9.]+, p = [0-9.]+' "$report" || { cat "$report"; exit 1; }
# The machine's battery is judged against a reference generator's, run through the same pipe.
grep -qE '^Against the reference: two-sample Kolmogorov-Smirnov D = [0-9.]+, p = [0-9.]+; WEAK [0-9]+ of [0-9]+ against [0-9]+ of [0-9]+' "$report" || { cat "$report"; exit 1; }
grep -qE '[0-9]+ or more WEAK of [0-9]+ comes with probability' "$report" || { cat "$report"; exit 1; }
echo "rng report: $diehard dieharder rows on $streams streams, 23 ranges, the machine's draws, verdicts pass"
