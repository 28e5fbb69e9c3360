#!/usr/bin/env bash
# The translations: po/fruitring.pot is the one scripts/update-pot.sh makes from today's sources
# (a text added or changed in the game is in it), and every po/LL.po translates each of its
# messages, none untranslated, none fuzzy, none left over.
#   translations_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
"$src/scripts/update-pot.sh" --pot "$work/now.pot"
# The creation date is the one line that differs from run to run.
if ! diff <(grep -v '^"POT-Creation-Date:' "$src/po/fruitring.pot") \
  <(grep -v '^"POT-Creation-Date:' "$work/now.pot") >"$work/pot.diff"; then
  echo "po/fruitring.pot is stale: run scripts/update-pot.sh and translate what it marks" >&2
  head -40 "$work/pot.diff" >&2
  fail=1
fi
for po in "$src"/po/*.po; do
  name=$(basename "$po")
  stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1) ||
    { echo "$name: msgfmt --check: $stats" >&2; fail=1; continue; }
  echo "$name: $stats"
  case "$stats" in
    *untranslated* | *fuzzy*) echo "$name: not complete: $stats" >&2; fail=1 ;;
  esac
  # Every message of the template is in the catalogue, and nothing else is (obsolete entries).
  msgcmp --use-untranslated "$po" "$work/now.pot" 2>"$work/cmp" ||
    { echo "$name: lacks messages of the template:" >&2; cat "$work/cmp" >&2; fail=1; }
  if grep -q '^#~' "$po"; then
    echo "$name: holds obsolete messages (#~): remove them" >&2
    fail=1
  fi
done
# The board's own texts stay as they are in every language: none of them is a message.
for own in "TDT:   " "PASS XOA:" "PHI GAME" "Nap tien 1:" "phi game:" "TDTmax:"; do
  if grep -qF "msgid \"$own\"" "$src/po/fruitring.pot"; then
    echo "the board's own text \"$own\" is marked for translation" >&2
    fail=1
  fi
done
# A translated manual page names every option and command its English page names (\-\-name, in
# bold), and the game's page every setting of the settings table.
for page in "$src"/docs/man/*/*.[1678]; do
  english=$src/docs/man/$(basename "$page")
  [ -f "$english" ] || continue
  for word in $(grep -oE '^\.B[IR]? +\\-\\-[a-z0-9\\-]+' "$english" | awk '{print $2}' | sort -u); do
    grep -qF -- "$word" "$page" ||
      { echo "$(basename "$(dirname "$page")")/$(basename "$page"): lacks ${word//\\/}" >&2; fail=1; }
  done
  [ "$(head -1 "$page" | cut -d' ' -f1-3)" = "$(head -1 "$english" | cut -d' ' -f1-3)" ] ||
    { echo "$page: its .TH line does not name the English page's title and section" >&2; fail=1; }
done
for page in "$src"/docs/man/*/fruitring.6; do
  for key in $(sed -n 's/^SETTING([a-z0-9_]*, "\([a-z0-9_]*\)".*/\1/p' "$src/src/state/settings.def"); do
    grep -qx "\.B $key" "$page" || { echo "$page: lacks the setting $key" >&2; fail=1; }
  done
done
exit $fail
