#!/usr/bin/env bash
# The bash completion the build makes for every program: each file is there and registers its
# program; a table of command lines completes to what the program takes; with bash-completion's
# own loader, a program installed with its completion completes on first use; and typed with Tab
# at an interactive bash (tests/completion_typed.py), readline puts the completion on the line.
#   tests/completion_test.sh COMPLETIONS_DIR PROGRAM...   (the built programs, by path)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "$1" && pwd)
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for program in "$@"; do
  name=$(basename "$program")
  [ -f "$dir/$name" ] || { fail "no completion for $name in $dir"; continue; }
  bash -n "$dir/$name" || fail "$dir/$name is not bash"
  said=$(bash -c '. "$1" && complete -p "$2"' _ "$dir/$name" "$name" 2>&1) ||
    fail "$dir/$name does not register $name: $said"
done

# What bash offers for a command line whose last word is being typed ('|' ends the line: the
# word before it is the one completed, empty after a space).
complete_line() {
  bash -c '
    for f in "$1"/*; do . "$f"; done
    # As bash splits the line: at spaces, and an "=" a word of its own.
    read -ra COMP_WORDS <<<"${2//=/ = }"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _fruitring_complete "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$dir" "$1" | LC_ALL=C sort | xargs
}
mkdir -p "$tmp/files/reports"
touch "$tmp/files/round.scn" "$tmp/files/rounds.jsonl"
cd "$tmp/files" || exit 1
# The line, and what it completes to.
cases=(
  "fruitring-audit re|rebuild recall"
  "fruitring-audit --state-dir /tmp/x ch|check"
  "fruitring-audit --state-dir=/tmp/x ch|check"
  "fruitring-audit |check events export meters rebuild recall verify"
  "fruitring-audit recall --|--help --last"
  "fruitring-audit export --c|--csv"
  "fruitring-audit export --csv rep|reports"
  "fruitring-audit export --csv=rep|reports"
  "fruitring-audit --st|--state-dir"
  "fruitring-audit meters |"
  "fruitring-run --floor-|--floor-settle --floor-wait"
  "fruitring-run --seed 3 rou|round.scn rounds.jsonl"
  "fruitring-run --settings |reports round.scn rounds.jsonl"
  "fruitring-sim m|merge"
  "fruitring-sim --rounds-|--rounds-out"
  "fruitring-sim merge --|--exact --help --out --quiet"
  "fruitring-sim replay rounds.|rounds.jsonl"
  "fruitring --red|--redraw"
  "fruitring --redraw |full incremental"
  "fruitring --redraw=f|full"
  "fruitring --redraw full --fr|--frame-hashes --frames"
  "fruitring --wi|--window-size --windowed"
  "fruitring-floor add|add-operator"
  "fruitring-floor machine-key --|--db --help"
  "rng-stream d|draws"
  "rng-stream draws --s|--samples --seed"
  "settings-tables --w|--write"
  "floor-load --b|--broker"
  "./build/bin/fruitring-audit re|rebuild recall"
)
declare -A built
for program in "$@"; do built[$(basename "$program")]=1; done
for c in "${cases[@]}"; do
  IFS='|' read -r line want <<<"$c"
  first=${line%% *}
  [ -n "${built[${first##*/}]:-}" ] || continue
  got=$(complete_line "$line")
  [ "$got" = "$want" ] || fail "'$line': completes to '$got', not '$want'"
done

# Installed as the package installs them, loaded by bash-completion itself on first use.
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  mkdir -p "$tmp/share/bash-completion/completions"
  for program in "$@"; do cp "$dir/$(basename "$program")" "$tmp/share/bash-completion/completions/"; done
  name=$(basename "$1")
  said=$(XDG_DATA_DIRS=$tmp/share BASH_COMPLETION_USER_DIR=$tmp/none bash -c '
    . "$1"
    __load_completion "$2" && complete -p "$2"' _ "$loader" "$name" 2>&1)
  [[ $said == "complete -F _fruitring_complete $name" ]] ||
    fail "bash-completion does not load the completion of $name: $said"
else
  echo "bash-completion is not installed: its loader not tried"
  [ "${CI:-}" = true ] && fail "bash-completion is missing"
fi
# Typed with Tab at an interactive bash on a terminal.
if command -v python3 >/dev/null; then
  python3 "$here/completion_typed.py" "$dir" || fail "the completion typed at a terminal"
else
  echo "python3 is missing: the completion not typed at a terminal"
  [ "${CI:-}" = true ] && fail "python3 is missing"
fi
echo "$# programs and ${#cases[@]} command lines checked, $failures failures"
[ "$failures" = 0 ]
