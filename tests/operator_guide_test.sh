#!/usr/bin/env bash
# The operator's guide, in every language and as the manual page (made from it by
# scripts/guide-man.py, and still the one it makes), names every key of the game's key
# table (src/state/game_keys.def) and every message that stops play or the start, and each message
# it names is one the program still says.
#   operator_guide_test.sh SOURCE_DIR
set -euo pipefail
src=$1
fail=0
guides=("$src/docs/operator-guide.md" "$src/docs/operator-guide.vi.md"
  "$src/docs/man/fruitring-operator.7" "$src/docs/man/vi/fruitring-operator.7")

# The keys, by the names the key table gives them; the guide writes Question as "?".
keys=$(sed -n 's/^GAME_KEY(\([A-Za-z0-9]*\),.*/\1/p' "$src/src/state/game_keys.def")
[ -n "$keys" ] || { echo "no keys read from game_keys.def" >&2; exit 1; }
for g in "${guides[@]}"; do
  [ -f "$g" ] || { echo "missing: $g" >&2; fail=1; continue; }
  for k in $keys; do
    word=$k
    [ "$k" = Question ] && word='?'
    # Bold in the Markdown guides (**F1**), in the manual pages \fBF1\fR.
    if ! grep -qF -e "**$word**" -e "\\fB$word\\fR" "$g"; then
      echo "$(basename "$g"): does not name the key $word (bold)" >&2
      fail=1
    fi
  done
done

# Every hold of the play gate has its message in the guide: a new hold needs its row here and in
# the troubleshooting section.
declare -A hold_message=(
  [program_check]="PROGRAM CHECK FAILED"
  [critical_error]="Critical memory error"
  [books_not_writable]="it goes on once it can write"
  [door_open]="DOOR OPEN"
  [floor_disabled]="OUT OF SERVICE"
  [service_menu]="service menu"
)
holds=$(sed -n '/^enum class Hold/,/^};/s/^ *\([a-z_]*\),.*/\1/p' "$src/src/books/play_gate.h")
[ -n "$holds" ] || { echo "no holds read from play_gate.h" >&2; exit 1; }
messages=()
for h in $holds; do
  if [ -z "${hold_message[$h]:-}" ]; then
    echo "the play gate's hold $h has no message in this test: add it and its troubleshooting row" >&2
    fail=1
  else
    messages+=("${hold_message[$h]}")
  fi
done
# What the board shows in red while something holds (the core's messages), and what stops the start.
while IFS= read -r m; do messages+=("$m"); done < <(
  sed -n 's/.*kRed, "\([A-Z][A-Z ]*[A-Z]\)".*/\1/p' "$src/src/display/board_text.cpp")
messages+=("Play is stopped" "rolled back" "is in use by another fruitring"
  "no display to open a window on" "fruitring cannot start" "reset-failed")

for m in "${messages[@]}"; do
  # Each is still said by the program (or, for the start limit, by the README's unit steps).
  if ! grep -rqF -- "$m" "$src/src" "$src/README.md"; then
    echo "\"$m\" is no longer said anywhere: update the guide and this test" >&2
    fail=1
  fi
  for g in "${guides[@]}"; do
    [ -f "$g" ] || continue
    # The manual pages escape a hyphen as \-.
    if ! grep -qF -e "$m" -e "${m//-/\\-}" "$g"; then
      echo "$(basename "$(dirname "$g")")/$(basename "$g"): does not name \"$m\"" >&2
      fail=1
    fi
  done
done
# The manual pages are the ones the guides make.
python3 "$src/scripts/guide-man.py" --check || fail=1
exit $fail
