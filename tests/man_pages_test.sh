#!/usr/bin/env bash
# Every shipped program's manual page, in its section (6 for the game, 8 for the floor service, 1
# for the other tools), names every command and option that the program's own command line takes
# (its hidden --list-options, made from the same definitions as its parsing).
#   tests/man_pages_test.sh SOURCE_DIR PROGRAM...   (the built programs, by path)
set -uo pipefail
src=$1
shift
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
section_of() {
  case $1 in
    fruitring) echo 6 ;;
    fruitring-floor) echo 8 ;;
    *) echo 1 ;;
  esac
}
# A name as a manual page writes it: every '-' as '\-', and the regex's own characters escaped.
man_text() { sed -e 's/-/\\\\-/g' <<<"$1"; }

pages=0
for program in "$@"; do
  name=$(basename "$program")
  section=$(section_of "$name")
  page=$src/docs/man/$name.$section
  if [ ! -f "$page" ]; then
    fail "$name has no manual page $page"
    continue
  fi
  pages=$((pages + 1))
  for other in "$src"/docs/man/"$name".[0-9]; do
    [ "$other" = "$page" ] || fail "$name has a page in another section too: $other"
  done
  title=$(man_text "$name" | tr '[:lower:]' '[:upper:]')
  grep -qE "^\.TH $title $section " "$page" || fail "$page: its .TH line is not '.TH $title $section ...'"
  listed=$("$program" --list-options) || fail "$name --list-options failed"
  while read -r scope kind option _; do
    text=$(man_text "$option")
    case $kind in
      flag | option)
        # The whole option, not the start of a longer one (--floor within --floor\-wait).
        grep -qE -- "$text([^a-zA-Z0-9\\\\]|\\\\f|\$)" "$page" ||
          fail "$page does not name $option$([ "$scope" = - ] || echo " of $scope")"
        ;;
      command)
        grep -qE -- "^\.B[IR]? \"?$text([ \"]|\$)" "$page" ||
          fail "$page does not name the command $option (a .B, .BR or .BI line beginning with it)"
        ;;
    esac
  done <<<"$listed"
done
[ "$pages" -gt 0 ] || fail "no program given"
echo "$pages manual pages checked, $failures failures"
[ "$failures" = 0 ]
