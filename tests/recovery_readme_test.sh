#!/usr/bin/env bash
# The README's recovery of the books, followed as written: its two commands are taken from its
# "Recovering the books" section (a change there changes what runs here), run on damaged books and
# a damaged state file, and each outcome it promises is checked: the start refused, the check
# failing, the damaged files kept aside byte for byte, the machine resumed with the credits its
# books last held, the lifetime meters gone on, the rebuild said in the books, healthy books left
# alone, a running machine's books never rebuilt.
#   recovery_readme_test.sh FRUITRING_RUN FRUITRING_AUDIT README OUT_DIR
set -uo pipefail
run=$1 audit=$2 readme=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The commands of the section's first code block, without their comments: one a line.
mapfile -t commands < <(awk '/^### Recovering the books/ { s = 1; next }
  s && /^#/ { exit } s && /^```/ { if (b) exit; b = 1; next }
  b { sub(/[ \t]*#.*/, ""); if ($0 != "") print }' "$readme")
[ "${#commands[@]}" -eq 2 ] || { echo "FAIL: the recovery section shows ${#commands[@]} commands, not 2"; exit 1; }
# The README's command with the state directory filled in and the program of this build.
readme_command() {  # WORD DIR: the command whose subcommand is WORD
  local c
  for c in "${commands[@]}"; do
    [[ " $c " == *" $1 "* ]] || continue
    c=${c//DIR/\'$2\'}
    echo "${c/#fruitring-audit/\'$audit\'}"
    return
  done
  echo "false README-has-no-$1-command"
}
follow() {  # WORD DIR: runs the README's command; its output in $said, its status returned
  said=$(eval "$(readme_command "$1" "$2")" 2>&1)
}

# Two rounds settled and collected, a third left on its stopped board with its won points.
round='key down Q
key down W
key down E
frames 6
key up Q
key up W
key up E
key down Right
frames 1
key up Right
until datbaslai == 1 max 3000
frames 600
'
collect=$'key down Up\nframes 1\nkey up Up\nframes 30\n'
printf '%s%s%s%s%s' "$round" "$collect" "$round" "$collect" "$round" >"$out/play.scn"
printf 'frames 2\ndump sotien1 sotien2 sotien3 tiendutru diemtrung1 diemtrung2 diemtrung3\n' >"$out/look.scn"
"$run" --state-dir "$out/played" "$out/play.scn" >/dev/null 2>&1 || { echo "FAIL: the play"; exit 1; }
"$run" --state-dir "$out/played" "$out/look.scn" >"$out/played.look" 2>&1 || { echo "FAIL: a look"; exit 1; }
# A copy of the books three rounds ago, to put back.
cp -a "$out/played" "$out/older"
"$run" --state-dir "$out/played" "$out/play.scn" >/dev/null 2>&1
"$run" --state-dir "$out/played" "$out/look.scn" >"$out/played.look" 2>&1
meters=$("$audit" --state-dir "$out/played" meters)
# The money in a dump or a state file: each seat's credits and won points, the reserve.
money() { grep -o '"\(sotien[123]\|tiendutru\|diemtrung[123]\)": [-0-9.]*' "$1" | sort | tr '\n' ' '; }
shown=$(money "$out/played.look")
# What the state file holds: written at rest only, so a round since (here the last, on its
# stopped board) is only in the books.
in_state_file=$(money "$out/played/sys1")

edit_row() {
  python3 -c "import sqlite3, sys; db = sqlite3.connect(sys.argv[1])
db.execute(\"UPDATE meters SET value = value + 7 WHERE name = 'coins_in' AND seat = 0\"); db.commit()" \
    "$1"
}
# The damage, what the start and the check must say, and what the rebuild resumes from.
cases=(
  "an edited row|edit_row|meter coins_in|books"
  "books truncated to nothing|truncate -s 0|empty|state"
  "books deleted with their lock|rm -f DIR/audit.sqlite3-wal DIR/audit.sqlite3-shm DIR/lock; rm -f|missing|state"
  "an older copy put back|rm -f DIR/audit.sqlite3-wal DIR/audit.sqlite3-shm; cp OLDER/audit.sqlite3|rolled back|state"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name damage says from <<<"$c"
  dir="$out/case" && rm -rf "$dir" && cp -a "$out/played" "$dir"
  damage=${damage//OLDER/$out/older}
  eval "${damage//DIR/$dir} '$dir/audit.sqlite3'"
  [ -e "$dir/audit.sqlite3" ] && sum=$(sha256sum <"$dir/audit.sqlite3") || sum=none
  start=$("$run" --state-dir "$dir" "$out/look.scn" 2>&1) && fail "$name: the machine started: $start"
  [[ $start == *"$says"* ]] || fail "$name: the start said: $start"
  [[ $start == *sotien1* ]] && fail "$name: it played"
  if [ -e "$dir/audit.sqlite3" ] && [ -s "$dir/audit.sqlite3" ]; then
    follow check "$dir" && fail "$name: check passed: $said"
  fi
  follow rebuild "$dir" || fail "$name: rebuild failed: $said"
  kept=$(ls "$dir" | grep -c '^audit\.sqlite3\.damaged-[0-9]\{8\}T[0-9]\{6\}Z$')
  if [ "$sum" != none ]; then
    [ "$kept" -eq 1 ] || fail "$name: the damaged books are not kept aside: $(ls "$dir")"
    [ "$(sha256sum <"$dir"/audit.sqlite3.damaged-*)" = "$sum" ] || fail "$name: the kept books changed"
    [ "$name" = "an edited row" ] && ! ls "$dir" | grep -q '^books\.last\.damaged-' &&
      fail "$name: the record of the last commit was not moved aside with them"
  fi
  follow check "$dir" || fail "$name: check after the rebuild: $said"
  "$audit" --state-dir "$dir" events | grep -q '"books_rebuilt"' || fail "$name: no books_rebuilt"
  "$audit" --state-dir "$dir" events | grep -q '"books_began"' || fail "$name: no books_began"
  look=$("$run" --state-dir "$dir" "$out/look.scn" 2>&1) || fail "$name: no start after the rebuild: $look"
  wanted=$shown
  [ "$from" = state ] && wanted=$in_state_file
  [ "$(money <(echo "$look"))" = "$wanted" ] ||
    fail "$name: resumed with $(money <(echo "$look")), not the $from's $wanted"
  # The lifetime meters go on, as the books last held them (an edited meter does not).
  if [ "$from" = books ]; then
    [ "$("$audit" --state-dir "$dir" meters)" = "$meters" ] ||
      fail "$name: the meters did not go on: $("$audit" --state-dir "$dir" meters), were $meters"
  fi
  echo "$name: refused ($says), check failed, rebuilt from the $from; resumed with $wanted"
done

# A damaged state file beside good books: the start goes on from the books' last commit.
dir="$out/case" && rm -rf "$dir" && cp -a "$out/played" "$dir"
printf 'x' >>"$dir/sys1"
look=$("$run" --state-dir "$dir" "$out/look.scn" 2>&1) || fail "a damaged state file stopped the start: $look"
[[ $look == *"is damaged"* ]] || fail "a damaged state file was not named: $look"
[ "$(money <(echo "$look"))" = "$shown" ] || fail "a damaged state file: resumed with $(money <(echo "$look"))"
"$audit" --state-dir "$dir" events | grep -q '"state_file_damaged"' || fail "no state_file_damaged"
ls "$dir" | grep -q '^sys1\.damaged-' || fail "the damaged state file is not kept aside: $(ls "$dir")"
follow check "$dir" || fail "the books after a damaged state file: $said"
echo "a damaged state file: named, kept aside, resumed with $shown"

# Healthy books are left alone: the rebuild refuses, nothing moves.
before=$(ls "$dir")
follow rebuild "$dir" && fail "healthy books were rebuilt: $said"
[ "$(ls "$dir")" = "$before" ] || fail "a refused rebuild moved files"
"$audit" --state-dir "$dir" events | grep -q '"books_rebuilt"' && fail "a refused rebuild was booked"

# "with the machine stopped": on a running machine's directory it refuses at once, with 2.
printf 'frames 100000000\n' >"$out/idle.scn"
"$run" --state-dir "$dir" "$out/idle.scn" >/dev/null 2>&1 &
machine=$!
sleep 1
said=$(eval "$(readme_command rebuild "$dir") --force" 2>&1)
status=$?
kill "$machine"
wait "$machine" 2>/dev/null
[ "$status" -eq 2 ] || fail "rebuild beside a running machine ended with $status: $said"
ls "$dir" | grep -q 'damaged-.*Z$' && ls "$dir" | grep -q '^audit\.sqlite3\.damaged-' &&
  fail "rebuild beside a running machine moved its books"
echo "healthy books left alone; a running machine's books refused to rebuild ($said)"

# A game's key lives beside its settings file: with another machine's key where the game's
# default settings would be, check and rebuild name it instead of calling the rows changed.
dir="$out/game" && rm -rf "$dir" && cp -a "$out/played" "$dir"
mkdir -p "$out/elsewhere" "$out/config/fruitring"
mv "$dir/state.key" "$out/elsewhere/state.key"
printf 'state_dir = "%s"\n' "$dir" >"$out/elsewhere/settings.toml"
"$run" --state-dir "$out/other" "$out/look.scn" >/dev/null 2>&1
cp "$out/other/state.key" "$out/config/fruitring/state.key"
export XDG_CONFIG_HOME="$out/config"
follow check "$dir" && fail "check with another machine's key passed"
[[ $said == *"another machine's"* && $said != *"was changed"* ]] ||
  fail "check with another machine's key said: $said"
follow rebuild "$dir" && fail "rebuild with another machine's key went ahead"
ls "$dir" | grep -q 'damaged-' && fail "rebuild with another machine's key moved files: $(ls "$dir")"
said=$("$audit" --settings "$out/elsewhere/settings.toml" check 2>&1) ||
  fail "check with the game's --settings: $said"
echo "another machine's key named; with the game's --settings the books pass"

[ "$failures" -eq 0 ] && echo "the README's recovery holds" || exit 1
