#!/usr/bin/env bash
# The game's window on real X servers, with openbox and without a window manager: --windowed and
# full screen left with F11 give a window whose frame lies wholly on the screen, no smaller than
# 800x600 where the screen has room for it; without a manager a smaller window is raised to that.
# Read with xwininfo (the window) and xprop (the frame openbox says it drew).
#   window_placement_test.sh FRUITRING OUT_DIR
set -euo pipefail
game=$1 out=$2
mkdir -p "$out"
for tool in xvfb-run xwininfo xprop xdotool openbox; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$out/config" XDG_STATE_HOME="$out/state"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$out/config/fruitring"
echo "resume = false" >"$out/config/fruitring/settings.toml"

# Runs on a virtual screen of SIZE, with openbox when WM is 1: the game with ARGS, then STEPS
# (shell lines with $w the game's window and `geometry` printing where it is), writing to FILE.
# geometry prints "x y w h  left right top bottom": the window and the frame round it.
on_screen() {  # SIZE WM FILE STEPS ARGS...
  local size=$1 wm=$2 file=$3 steps=$4
  shift 4
  # A second try where the virtual server did not start (another test took its display number).
  for _ in 1 2; do
    rm -rf "$out/state"
    xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    wm=$1 steps=$2; shift 2
    if [ "$wm" = 1 ]; then
      openbox >/dev/null 2>&1 & manager=$!
      for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" && break; sleep 0.1; done
    fi
    geometry() {
      local g e
      g=$(timeout 20 xwininfo -id "$w" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4}
        /Width:/{ww=\$2} /Height:/{h=\$2} END{print x, y, ww, h}")
      e=$(timeout 20 xprop -id "$w" _NET_FRAME_EXTENTS | grep -o "[0-9, ]*$" | tr -d ,)
      echo "$g  ${e:-0 0 0 0}"
    }
    timeout 150 "$@" & game=$!
    # The search can meet a window that goes while it looks (the renderer probe): again then.
    w=""
    for _ in $(seq 20); do
      w=$(timeout 60 xdotool search --sync --name "^fruitring$" 2>/dev/null | head -1)
      [ -n "$w" ] && break
      sleep 0.5
    done
    [ -n "$w" ] || { echo "the game'"'"'s window never came up" >&2; kill $game; exit 1; }
    sleep 1
    eval "$steps"
    kill $game 2>/dev/null || echo "the game ended before it was looked at" >&2
    wait $game || true
    [ -z "${manager:-}" ] || kill $manager' _ "$wm" "$steps" "$@" >"$file" 2>"$file.err" || true
    [ -s "$file" ] && break
  done
}

failures=0
# Each line of FILE: the frame wholly on the SIZE screen, the window at least the minimum that
# the screen has room for with that frame.
check_on_screen() {  # FILE SIZE WHAT
  local file=$1 size=$2 what=$3 sw=${2%x*} sh=${2#*x}
  [ -s "$file" ] || { echo "FAIL: $what: nothing read (see $file.err)"; failures=$((failures + 1)); return; }
  while read -r x y w h l r t b; do
    local minw=$((sw - l - r < 800 ? sw - l - r : 800)) minh=$((sh - t - b < 600 ? sh - t - b : 600))
    echo "$what on $size: window ${w}x${h} at $x,$y, frame $l $r $t $b"
    if [ $((x - l)) -lt 0 ] || [ $((y - t)) -lt 0 ] || [ $((x + w + r)) -gt "$sw" ] ||
      [ $((y + h + b)) -gt "$sh" ]; then
      echo "FAIL: $what on $size: the window's frame is not wholly on the screen"
      failures=$((failures + 1))
    fi
    if [ "$w" -lt "$minw" ] || [ "$h" -lt "$minh" ]; then
      echo "FAIL: $what on $size: ${w}x${h} is below the ${minw}x${minh} the screen has room for"
      failures=$((failures + 1))
    fi
  done <"$file"
}

for size in ${SIZES:-1024x768 800x600 1366x768 1280x1024}; do
  # --windowed: the default 1280x960 window, then a small screen's own.
  on_screen "$size" 1 "$out/windowed_$size" 'geometry' "$game" --seed 7 --windowed --frames 3000
  check_on_screen "$out/windowed_$size" "$size" "--windowed under openbox"
  # Full screen (covering the screen), F11 to a window, F11 back.
  on_screen "$size" 1 "$out/f11_$size" 'geometry; xdotool key F11; sleep 1.5; geometry
    xdotool key F11; sleep 1.5; geometry' "$game" --seed 7 --frames 3000
  sed -n 2p "$out/f11_$size" >"$out/f11_window_$size"
  check_on_screen "$out/f11_window_$size" "$size" "F11 out of full screen under openbox"
  for n in 1 3; do
    sed -n "${n}p" "$out/f11_$size" | grep -q "^0 0 ${size/x/ } " ||
      { echo "FAIL: full screen on $size under openbox: $(sed -n "${n}p" "$out/f11_$size")"
        failures=$((failures + 1)); }
  done
done

# Without a manager nothing holds the minimum but the game: a 640x480 window is asked for, and the
# window is then made smaller from outside.
on_screen 1280x1024 0 "$out/bare_small" 'geometry; xdotool windowsize "$w" 500 400; sleep 1
  geometry' "$game" --seed 7 --windowed --window-size 640x480 --frames 3000
check_on_screen "$out/bare_small" 1280x1024 "--window-size 640x480 without a manager"
on_screen 800x600 0 "$out/bare_800" 'geometry; xdotool key F11; sleep 1; geometry' \
  "$game" --seed 7 --windowed --frames 3000
check_on_screen "$out/bare_800" 800x600 "--windowed without a manager"
on_screen 1024x768 0 "$out/bare_f11" 'xdotool key F11; sleep 1; geometry' "$game" --seed 7 --frames 3000
check_on_screen "$out/bare_f11" 1024x768 "F11 out of full screen without a manager"

[ "$failures" = 0 ] || { echo "$failures window placement checks failed"; exit 1; }
echo "window placement passed"
