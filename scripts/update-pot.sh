#!/usr/bin/env bash
# Makes po/fruitring.pot, the texts a person reads on the machine and on the floor's page, from the
# sources: tr() and N_() in the game's screens, in fruitring-audit (its help and messages) and in
# the floor service (tools/floor, where tr takes the request's language first), W_() in the core's
# texts that the game draws translated (the service menu's, the settings' allowed values and the
# floor link's state), the event sentences of src/books/events.def, the meters' labels of
# src/books/meters.def, the settings' meanings of src/state/settings.def and the game keys' uses
# of src/state/game_keys.def. Then brings po/*.po up to it (msgmerge), so that a new or changed
# text shows as untranslated or fuzzy there until it is translated.
#   scripts/update-pot.sh            write po/fruitring.pot and merge it into po/*.po
#   scripts/update-pot.sh --pot OUT  write the template to OUT only (the test compares it)
set -euo pipefail
cd "$(dirname "$0")/.."
out=po/fruitring.pot merge=1
if [ "${1:-}" = --pot ]; then
  out=$2 merge=0
fi
# Files only, no line numbers: a line moved elsewhere in a file leaves the template as it is.
sources=$(ls src/game/*.cpp tools/fruitring_audit.cpp tools/floor/*.cpp tools/floor/*.h src/books/events.def \
  src/books/meters.def src/operator/service_menu.cpp src/config/settings_file.cpp src/config/settings_text.cpp \
  src/state/settings.def src/state/game_keys.cpp src/state/game_keys.def src/state/service_state.h \
  src/floor_link/machine_floor.cpp | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 --add-location=file --sort-by-file \
  --keyword= --keyword=tr:1,1t --keyword=tr:2,2t --keyword=N_ --keyword=W_ --keyword=FR_EVENT:5 \
  --keyword=FR_METER:3 --keyword=SETTING:7 --keyword=GAME_KEY:2 \
  --package-name=fruitring --msgid-bugs-address="fruitring developers" --copyright-holder="fruitring developers" \
  --add-comments=TRANSLATORS: -o "$out" $sources
if [ "$merge" = 1 ]; then
  for po in po/*.po; do
    [ -f "$po" ] || continue
    msgmerge --quiet --update --backup=none --add-location=file --sort-by-file "$po" "$out"
  done
fi
