#!/usr/bin/env bash
# Makes the pictures in docs/ that the README shows, from the game's scenarios under a virtual
# display (tests/game/docs_*.scn) and from the simulator's report, so that they always show the
# current art. The table below is the one list of them; tests/docs_pictures_test.sh checks that
# every picture the README shows is in it.
#   scripts/docs-pictures.sh              make every picture (Release build in build/release)
#   scripts/docs-pictures.sh NAME...      make only these (docs/round.png or round)
#   scripts/docs-pictures.sh --floor      also the floor pages' pictures (their browser test)
#   scripts/docs-pictures.sh --list       print the table (picture, how it is made), make nothing
set -euo pipefail
cd "$(dirname "$0")/.."

# picture | screen | how: "scenario FILE [KEY]" plays FILE (then opens the page of KEY) and takes
# the last frame, with the settings of FILE's .toml beside it when there is one; "scenario-vi FILE
# [KEY]" the same with the `language` setting vi (the others are taken in English); "sim" the
# simulator's report; "art" the sheet of every picture frame; "floor"
# the floor page's browser test. A scenario that is not there yet (a page still being made) leaves
# its picture out of the list until it is.
table() {
  cat <<'TABLE'
docs/round.png | 1280x1024 | scenario tests/game/docs_round.scn
docs/bonus.png | 1280x1024 | scenario tests/game/docs_bonus.scn
docs/help.png | 1280x960 | scenario tests/game/docs_help.scn
docs/win.png | 1280x960 | scenario tests/game/docs_win.scn
docs/history.png | 1280x960 | scenario tests/game/docs_history.scn
docs/recall.png | 1280x1024 | scenario tests/game/docs_recall.scn
docs/audit_meters.png | 1024x768 | scenario tests/game/docs_audit.scn F3
docs/audit_recall.png | 1024x768 | scenario tests/game/docs_audit.scn F4
docs/audit_events.png | 1024x768 | scenario tests/game/docs_audit.scn F5
docs/audit_meters_full_hd.png | 1920x1080 | scenario tests/game/docs_audit.scn F3
docs/audit_recall_full_hd.png | 1920x1080 | scenario tests/game/docs_audit.scn F4
docs/audit_events_full_hd.png | 1920x1080 | scenario tests/game/docs_audit.scn F5
docs/service.png | 1024x768 | scenario tests/game/docs_service.scn
docs/service_meters.png | 1024x768 | scenario tests/game/docs_service_meters.scn
docs/attract.png | 1024x768 | scenario tests/game/docs_attract.scn
docs/help.vi.png | 1280x960 | scenario-vi tests/game/docs_help.scn
docs/audit_meters.vi.png | 1024x768 | scenario-vi tests/game/docs_audit.scn F3
docs/audit_recall.vi.png | 1024x768 | scenario-vi tests/game/docs_audit.scn F4
docs/audit_events.vi.png | 1024x768 | scenario-vi tests/game/docs_audit.scn F5
docs/service.vi.png | 1024x768 | scenario-vi tests/game/docs_service.scn
docs/art.png | - | art
docs/sim_rtp.png | - | sim rtp
docs/sim_squares.png | - | sim squares
docs/sim_reserve.png | - | sim reserve
docs/floor.png | - | floor
docs/floor-machine.png | - | floor
docs/floor-report.png | - | floor
TABLE
}

# The rows whose source is there, as "picture<TAB>screen<TAB>how".
rows() {
  table | while IFS='|' read -r pic screen how; do
    pic=$(echo $pic) screen=$(echo $screen) how=$(echo $how)
    set -- $how
    if [ "${1%-vi}" = scenario ] && [ ! -f "$2" ]; then continue; fi
    printf '%s\t%s\t%s\n' "$pic" "$screen" "$how"
  done
}

list=0 floor=0 only=()
for a in "$@"; do
  case "$a" in
    --list) list=1 ;;
    --floor) floor=1 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "docs-pictures.sh: unknown option $a" >&2; exit 2 ;;
    *) only+=("$a") ;;
  esac
done
if [ "$list" = 1 ]; then
  rows
  exit 0
fi
wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local o
  for o in "${only[@]}"; do
    [ "$o" = "$1" ] || [ "docs/$o.png" = "$1" ] || [ "docs/$o" = "$1" ] && return 0
  done
  return 1
}
if [ ${#only[@]} -gt 0 ]; then
  for o in "${only[@]}"; do
    rows | cut -f1 | grep -qxF -e "$o" -e "docs/$o.png" -e "docs/$o" ||
      { echo "docs-pictures.sh: no picture $o (see --list)" >&2; exit 2; }
  done
fi

./scripts/setup
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRUITRING_TESTS=OFF -DFRUITRING_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(($(nproc) > 8 ? 8 : $(nproc)))" \
  --target fruitring fruitring-sim fruitring-translations >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The game's settings, saves and caches stay in the work directory: every picture starts from the
# start values, whatever was played on this machine before.
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache"
mkdir -p "$work/config/fruitring"
echo "resume = false" >"$work/config/fruitring/settings.toml"

made=0
game_picture() {  # picture screen language scenario [page key]
  local pic=$1 screen=$2 language=$3 scn=$4 key=${5:-}
  local toml=${4%.scn}.toml
  if [ -n "$key" ]; then
    # The page is opened with its key after the scenario's round.
    { cat "$scn"; printf 'key down %s\nframes 2\nkey up %s\nframes 3\n' "$key" "$key"; } \
      >"$work/page.scn"
    scn=$work/page.scn
  fi
  rm -rf "$work/state"
  printf 'resume = false\nlanguage = "%s"\n' "$language" >"$work/config/fruitring/settings.toml"
  if [ -f "$toml" ]; then cat "$toml" >>"$work/config/fruitring/settings.toml"; fi
  xvfb-run -a -s "-screen 0 ${screen}x24" "$build/fruitring" --seed 7 --scenario "$scn" \
    --screenshot "$work/shot.png" </dev/null >"$work/game.out" 2>"$work/game.err" ||
    { cat "$work/game.err" >&2; echo "docs-pictures.sh: $pic failed" >&2; exit 1; }
  mv "$work/shot.png" "$pic"
}
sim_done=0
sim_picture() {  # picture plot
  if [ "$sim_done" = 0 ]; then
    # The README's default study, whose figures the README quotes (the jobs change only its speed).
    "$build/fruitring-sim" --rounds 10000000 --jobs "$(($(nproc) > 6 ? 6 : $(nproc)))" \
      --out "$work/study" </dev/null >/dev/null
    sim_done=1
  fi
  cp "$work/study/$2.png" "$1"
}

floor_note=0
while IFS=$'\t' read -r pic screen how; do
  wanted "$pic" || continue
  set -- $how
  case "$1" in
    scenario) game_picture "$pic" "$screen" en "$2" "${3:-}" ;;
    scenario-vi) game_picture "$pic" "$screen" vi "$2" "${3:-}" ;;
    sim) sim_picture "$pic" "$2" ;;
    art) "$build/fruitring" --art-sheet "$pic" </dev/null ;;
    floor)
      if [ "$floor" = 1 ]; then
        if [ "$floor_note" = 0 ]; then
          # The floor's browser tests (PostgreSQL, Mosquitto, Chromium) write the pictures: the
          # page's test the floor and a machine, the reports' test the day's report.
          cmake --build "$build" -j "$(nproc)" --target fruitring-run fruitring-floor >/dev/null
          for t in floor_page floor_reports; do
            FRUITRING_FLOOR_PICTURES="$PWD/docs" python3 "tests/floor/${t}_test.py" \
              "$build/fruitring-run" "$build/fruitring-floor" "$PWD"
          done
        fi
      elif [ "$floor_note" = 0 ]; then
        echo "docs-pictures.sh: the floor pictures are made by the floor page's browser test" \
          "(ctest -R floor_page, or this script with --floor)"
      fi
      floor_note=1
      continue
      ;;
    *) echo "docs-pictures.sh: $pic: unknown way to make it: $how" >&2; exit 1 ;;
  esac
  echo "made $pic"
  made=$((made + 1))
done < <(rows)
echo "$made pictures made"
