#!/usr/bin/env bash
# Writes docs/rng-report.md: the outcome stream's raw output through dieharder (every test, for
# several seeds, each test run on a stream of its own that no other run's overlaps), with a verdict
# on the whole battery against a reference generator's run through the same pipe with the same
# tests, seeds and streams (FAILED rows, the count of WEAK ones, the spread of every p-value); the
# scaled draws the rules make through chi-square, runs, serial-correlation and gap tests at 99%;
# and the draws as a playing machine makes them, interleaved. --quick runs a few dieharder tests and
# smaller samples, for CI; --stream takes an rng-stream already built instead of building one in
# build/release.
#
#   scripts/rng-report.sh [--quick] [--seed N] [--seeds K] [--out FILE] [--stream PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
stream=
seed=20261225
seeds=
out=docs/rng-report.md
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --seed) seed="$2"; shift ;;
    --seeds) seeds="$2"; shift ;;
    --out) out="$2"; shift ;;
    --stream) stream="$2"; shift ;;
    *) echo "rng-report: unknown argument $1 (--quick, --seed N, --seeds K, --out FILE, --stream PATH)" >&2; exit 2 ;;
  esac
  shift
done

command -v dieharder >/dev/null || { echo "rng-report: dieharder is missing: run scripts/setup" >&2; exit 1; }
command -v parallel >/dev/null || { echo "rng-report: GNU parallel is missing: run scripts/setup" >&2; exit 1; }
if [ -z "$stream" ]; then
  build=build/release
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target rng-stream -j "$(nproc)" >/dev/null
  stream="$build/rng-stream"
fi
stream=$(realpath "$stream")

# One job per test and tuple size, as `dieharder -a` runs them (its tuple loops written out), so
# that the battery runs on every core; job K of a seed reads that seed's stream K, 2^128 words past
# stream K - 1, so that no two runs read the same words.
if [ "$quick" -eq 1 ]; then
  jobs=("0" "2" "100" "101" "202 2")
  samples=100000
  rounds=20000
  seeds=${seeds:-2}
  mode="quick: diehard_birthdays, diehard_rank_32x32, sts_monobit, sts_runs, rgb_permutations"
else
  jobs=()
  for d in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 100 101 102; do jobs+=("$d"); done
  for n in $(seq 1 12); do jobs+=("200 $n"); done
  for n in 2 3 4 5; do jobs+=("201 $n"); done
  for n in 2 3 4 5; do jobs+=("202 $n"); done
  for n in $(seq 0 32); do jobs+=("203 $n"); done
  for d in 204 205 206 207 208 209; do jobs+=("$d"); done
  samples=2000000
  rounds=200000
  seeds=${seeds:-3}
  mode="every test of \`dieharder -a\`, with its tuple sizes"
fi
seed_list=()
for i in $(seq 0 $((seeds - 1))); do seed_list+=($((seed + i))); done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
one_test() {  # generator (machine or reference), seed, stream, test number, tuple size (optional)
  local n=() ref=()
  [ -n "${5:-}" ] && n=(-n "$5")
  [ "$1" = reference ] && ref=(--reference)
  ( "$stream" raw "${ref[@]}" --seed "$2" --stream "$3" || true ) | dieharder -g 200 -d "$4" "${n[@]}" 2>&1 |
    sed -E "s/^( *[a-z_0-9]+\|)/$1|$2|$3|\1/"
}
export -f one_test
export stream
started=$(date +%s)
for g in machine reference; do
  for s in "${seed_list[@]}"; do
    k=0
    for j in "${jobs[@]}"; do echo "$g $s $k $j"; k=$((k + 1)); done
  done
done | SHELL=/bin/bash parallel -k -j "$(nproc)" --colsep ' ' one_test {1} {2} {3} {4} {5} > "$tmp/both.txt"
minutes=$(( ($(date +%s) - started + 59) / 60 ))
runs=$(( ${#jobs[@]} * ${#seed_list[@]} ))
grep -vE '^reference\|' "$tmp/both.txt" | sed -E 's/^machine\|//' > "$tmp/dieharder.txt"
grep -E '^reference\|' "$tmp/both.txt" | sed -E 's/^reference\|//' > "$tmp/reference.txt"
draws_sound=1
"$stream" draws --seed "$seed" --samples "$samples" > "$tmp/draws.md" || draws_sound=0

rows=$(grep -E '^[0-9]+\|[0-9]+\| *[a-z_0-9]+\|' "$tmp/dieharder.txt" | grep -v 'test_name' | grep -v 'stdin_input_raw' |
  awk -F'|' '{for (i = 1; i <= NF; i++) gsub(/^ +| +$/, "", $i); printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8}')
ref_rows=$(grep -E '^[0-9]+\|[0-9]+\| *[a-z_0-9]+\|' "$tmp/reference.txt" | grep -v 'test_name' | grep -v 'stdin_input_raw' |
  awk -F'|' '{for (i = 1; i <= NF; i++) gsub(/^ +| +$/, "", $i); printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8}')
awk -F'|' '{print $4 "|" $5 "|" $6 "|" $7 "|" $8 "|" $9}' <<<"$rows" > "$tmp/machine.rows"
awk -F'|' '{print $4 "|" $5 "|" $6 "|" $7 "|" $8 "|" $9}' <<<"$ref_rows" > "$tmp/reference.rows"
battery_sound=1
{
  printf 'The machine'"'"'s stream: '
  "$stream" battery < "$tmp/machine.rows" || true
  printf '\nThe reference: '
  "$stream" battery < "$tmp/reference.rows" || true
  echo
  "$stream" compare "$tmp/machine.rows" "$tmp/reference.rows" || battery_sound=0
} > "$tmp/battery.md"
machine_sound=1
"$stream" machine --seed "$seed" --rounds "$rounds" > "$tmp/machine.md" || machine_sound=0
# Every run ends in at least one row with a verdict; one that did not ran no test.
for f in dieharder reference; do
  ran=$(grep -cE '(PASSED|WEAK|FAILED) *$' "$tmp/$f.txt" || true)
  if [ "$ran" -lt "$runs" ]; then
    echo "rng-report: only $ran results from $runs dieharder runs ($f); their output:" >&2
    cat "$tmp/$f.txt" >&2
    exit 1
  fi
done
ref_weak=$(grep -c 'WEAK' <<<"$ref_rows" || true)
ref_failed=$(grep -c 'FAILED' <<<"$ref_rows" || true)
passed=$(grep -c 'PASSED' <<<"$rows" || true)
weak=$(grep -c 'WEAK' <<<"$rows" || true)
failed=$(grep -c 'FAILED' <<<"$rows" || true)
version=$(dieharder -h 2>&1 | grep -o 'dieharder version [0-9.]*' | head -1 || true)

mkdir -p "$(dirname "$out")"
{
  echo "# Randomness of the outcome stream"
  echo
  echo "Made by \`scripts/rng-report.sh$([ "$quick" -eq 1 ] && echo " --quick")\` with seeds ${seed_list[*]}."
  echo "The outcome stream is the machine's xoshiro256** source (\`src/platform/random.*\`);"
  echo "a study or a test seeds it from \`--seed\`."
  echo
  echo "## The seeding path"
  echo
  echo "A playing machine seeds its two streams from 512 bits of the operating system's randomness"
  echo "(getrandom, 256 for the outcome stream; \`src/assembly/os_seed.*\`). There is no weaker"
  echo "stand-in: when getrandom fails, the game does not start and says why (\"cannot seed the"
  echo "random streams (getrandom: REASON); not starting\"), which the test suite checks with a"
  echo "failing source. The stream tested below is the same generator from a seed's 256-bit state."
  echo
  echo "## The raw stream through dieharder"
  echo
  echo "${version:-dieharder}, generator 200 (raw 64-bit words on standard input), $mode,"
  echo "for each of ${#seed_list[@]} seeds: $runs runs, and as many of the reference, in parallel on $(nproc) cores, about $minutes min."
  echo "Run K of a seed reads the seed's stream K: the generator jumped K times by 2^128 words, so"
  echo "that no two runs read the same words. Verdicts: $passed passed, $weak weak, $failed failed."
  echo
  echo "dieharder's p-values are not all uniform for a sound generator: some of its tests lean, and"
  echo "a test that gives two p-values gives them from the same words, so a count of WEAK against the"
  echo "1% chance gives, or every p-value against the uniform law, can fail a generator nobody doubts"
  echo "(see the reference's own figures below). The same tests"
  echo "with the same seeds and streams are therefore run on a reference through the same pipe:"
  echo "ChaCha20's keystream (libsodium), keyed by a hash of the seed, with stream K as its nonce"
  echo "(reference: $ref_weak weak, $ref_failed failed). The verdict is that nothing FAILED and"
  echo "that the machine's p-values (two-sample Kolmogorov-Smirnov) and its count of WEAK (Fisher's"
  echo "exact test) are not told apart from the reference's at 99%."
  echo
  cat "$tmp/battery.md"
  echo
  echo "| seed | stream | test | ntup | tsamples | psamples | p-value | verdict |"
  echo "|---|---|---|---|---|---|---|---|"
  echo "$rows"
  echo
  echo "### The reference, through the same tests"
  echo
  echo "| seed | stream | test | ntup | tsamples | psamples | p-value | verdict |"
  echo "|---|---|---|---|---|---|---|---|"
  echo "$ref_rows"
  echo
  echo "## The scaled draws the rules make"
  echo
  echo "Every range the rules draw is uniform(0, k): the stop square and the square draw 0 to 23,"
  echo "the group and variant draws 0 to 3, the outcome-kind draw 0 to 20, the side draw 0 to 1, and"
  echo "a list's draw 0 to n - 1 for a list of n = 2 to 24 entries. Each range below is drawn"
  echo "$samples times from one stream through \`Random::uniform\`, as the machine draws."
  echo "Tests at 99% confidence: chi-square of the value counts (k degrees of freedom), runs above"
  echo "and below the middle of the range (Wald-Wolfowitz, normal approximation), lag-one serial"
  echo "correlation against zero, and the gaps between draws of 0 against the geometric law"
  echo "(chi-square). A sound stream has about one p-value in a hundred below 0.01, so the verdict is"
  echo "on the whole table: whether the count of low p-values, and the spread of all of them, are"
  echo "what chance gives."
  echo
  cat "$tmp/draws.md"
  echo
  echo "## The draws as a playing machine makes them"
  echo
  echo "A machine with the \`random\` bettors played $rounds rounds with seed $seed, every outcome draw"
  echo "taken from the stream through the machine's own draw hook, in the order the rules make them"
  echo "(the latched draws, the lists' draws of every length, the start's stop square): each range's"
  echo "values by chi-square, and the whole interleaved sequence (each draw as the middle of its"
  echo "value's slice of [0, 1)) by its lag-one serial correlation."
  echo
  cat "$tmp/machine.md"
} > "$out"
echo "rng-report: wrote $out ($passed passed, $weak weak, $failed failed in dieharder, battery" \
  "$([ "$battery_sound" -eq 1 ] && echo pass || echo fail); the scaled draws" \
  "$([ "$draws_sound" -eq 1 ] && echo pass || echo fail); the machine's draws" \
  "$([ "$machine_sound" -eq 1 ] && echo pass || echo fail))"
# A report is written either way; a failing stream still fails the run.
[ "$draws_sound" -eq 1 ] && [ "$battery_sound" -eq 1 ] && [ "$machine_sound" -eq 1 ]
