#!/usr/bin/env bash
# Starts the real game under a virtual display with the dummy audio driver, plays scripted rounds
# with --scenario, and checks the screenshots at known board points.
#   game_test.sh FRUITRING GAME_TEST_CHECK SCENARIO_DIR OUT_DIR
set -euo pipefail
game=$1 check=$2 scenarios=$3 out=$4
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.out
export SDL_AUDIODRIVER=dummy
# The game's settings and saves stay inside the test's own directory.
export XDG_CONFIG_HOME="$out/config" XDG_STATE_HOME="$out/state"
# Every run here starts from the start values: what one run saves is not the next one's board.
rm -rf "$out/state"
mkdir -p "$out/config/fruitring"
echo "resume = false" >"$out/config/fruitring/settings.toml"
# System libraries (the X client, the GL driver) keep a few allocations until exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
run() { xvfb-run -a -s "-screen 0 1280x1024x24" "$game" --seed 7 "$@"; }
value() { grep -o "\"$1\": -\?[0-9.]*" "$2" | tail -1 | awk '{print $2}'; }

echo "== the board at rest"
run --frames 3 --screenshot "$out/idle.png" >"$out/idle.out"
"$check" "$out/idle.png" notblank

echo "== bets on square 3 with the popup up"
# The mixer writes what it plays to a file here: the bets' beeps must be in it.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/bets.raw" \
  run --scenario "$scenarios/bets.scn" --screenshot "$out/bets.png" >"$out/bets.out" 2>"$out/bets.err" ||
  { cat "$out/bets.err"; exit 1; }
"$check" --audio "$out/bets.raw" 3000
cat "$out/bets.out"
[ "$(value vd3 "$out/bets.out")" -ge 10 ] || { echo "FAIL: the bets were not made"; exit 1; }
[ "$(value vd0 "$out/bets.out")" -eq 0 ]
# The label of square 3 shows a two-digit bet where it showed 0; square 0's label is unchanged;
# the popup box carries red text.
"$check" "$out/bets.png" notblank number-grew "$out/idle.png" 3 number-same "$out/idle.png" 0 \
  red 370 395 720 495 300

if command -v xdotool >/dev/null; then
  echo "== the real mouse and keyboard"
  # F6 is held long enough to open the code prompt and let go while it is open; Escape closes it
  # and it must stay closed (the game would stand still in it and never end). Then seat 2's lamp
  # is clicked and the R key is held for two seconds: seat 2 bets on square 3 (ten bets or more even
  # when a loaded machine runs the game at half its frame rate). The window fills the
  # 1280 by 1024 screen: board point (x, y) is about pixel (15 + 1.22 x, 43 + 1.22 y).
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    timeout 60 "$1" --seed 7 --frames 240 --screenshot "$2" & game=$!
    xdotool search --sync --name "^fruitring$" >/dev/null  # the title once the board is up
    sleep 0.5
    xdotool keydown F6; sleep 0.4; xdotool keyup F6; sleep 0.3; xdotool key Escape
    sleep 0.4
    xdotool mousemove 137 524 click 1
    sleep 0.4
    xdotool keydown r; sleep 2; xdotool keyup r
    wait $game' _ "$game" "$out/input.png" >"$out/input.out"
  "$check" "$out/input.png" glow 100 394 40 6 noglow 100 218 40 6 number-grew "$out/idle.png" 3

  # Q is held to bet and F6 opens a prompt over it; both are let go while the prompt is open. The
  # game must see Q released: a few bets on square 0, not one every third frame to the end.
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    timeout 60 "$1" --seed 7 --frames 200 --screenshot "$2" & game=$!
    xdotool search --sync --name "^fruitring$" >/dev/null  # the title once the board is up
    sleep 0.5
    xdotool keydown q; sleep 0.3; xdotool keydown F6; sleep 0.4
    xdotool keyup q keyup F6; sleep 0.3; xdotool key Escape
    wait $game' _ "$game" "$out/held.png" >"$out/held.out"
  "$check" "$out/held.png" number-short "$out/idle.png" 0

  # TERM, INT and HUP end the full-screen game as the exit button does: status 0, the bets saved,
  # and the next start gives them back.
  printf 'resume = true\nstate_dir = "%s"\n' "$out/signals" >"$out/signals.toml"
  printf 'dump sotien1 avd0\n' >"$out/signals.scn"
  for sig in TERM INT HUP; do
    rm -rf "$out/signals"
    status=0
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      timeout 60 "$1" --seed 7 --settings "$2" & game=$!
      xdotool search --sync --name "^fruitring$" >/dev/null
      sleep 0.5
      xdotool keydown q; sleep 0.5; xdotool keyup q; sleep 0.2
      kill -'$sig' $game
      wait $game' _ "$game" "$out/signals.toml" >"$out/signals.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { echo "FAIL: SIG$sig ended the game with status $status"; exit 1; }
    run --settings "$out/signals.toml" --scenario "$out/signals.scn" >"$out/signals.out"
    credits=$(value sotien1 "$out/signals.out") bet=$(value avd0 "$out/signals.out")
    [ "$credits" -lt 2000 ] && [ "$bet" -gt 0 ] && [ "$((credits + bet))" -eq 2000 ] ||
      { echo "FAIL: after SIG$sig the restart gave back credits $credits, bet $bet"; exit 1; }
    echo "SIG$sig: exit 0, credits $credits and bet $bet given back"
  done
else
  echo "(xdotool is not installed: the real mouse and keyboard are not tried)"
fi

if command -v xdotool >/dev/null && command -v xprop >/dev/null; then
  echo "== kiosk mode"
  # Window managers read a window's frame from its Motif hints; SDL writes them only where the
  # hints' atom exists, as it does once a window manager runs, so the test makes it first (and
  # keeps the server from resetting it away). The third value is the decorations: none in kiosk.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
    xprop -root -f _MOTIF_WM_HINTS 32c -set _MOTIF_WM_HINTS 0
    timeout 60 "$1" --seed 7 --frames 90 --kiosk & game=$!
    w=$(xdotool search --sync --name "^fruitring$" | head -1)
    xdotool getwindowgeometry "$w"
    xprop -id "$w" _MOTIF_WM_HINTS
    wait $game' _ "$game" >"$out/kiosk.out"
  cat "$out/kiosk.out"
  grep -q "Position: 0,0" "$out/kiosk.out" && grep -q "Geometry: 1280x1024" "$out/kiosk.out" ||
    { echo "FAIL: the kiosk window does not cover the screen"; exit 1; }
  grep -q "_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0," "$out/kiosk.out" ||
    { echo "FAIL: the kiosk window asks for a frame"; exit 1; }
  if "$game" --kiosk --windowed --frames 1 2>/dev/null; then
    echo "FAIL: --kiosk with --windowed was taken"
    exit 1
  fi
fi

echo "== a kiosk a player cannot end"
# A click on EXIT leaves the game running; with an operator display mode on it ends it.
run --kiosk --scenario "$scenarios/kiosk_exit.scn" >"$out/kiosk_exit.out"
cat "$out/kiosk_exit.out"
grep -q '"hienthi": 0' "$out/kiosk_exit.out" || { echo "FAIL: EXIT ended the kiosk for a player"; exit 1; }
grep -q '"exit": true' "$out/kiosk_exit.out" || { echo "FAIL: EXIT did not end it for an operator"; exit 1; }
if command -v xdotool >/dev/null; then
  # A bad settings file at a kiosk: the reason full screen (no modal box that only a mouse could
  # close); Return closes it and the game ends with 2.
  printf 'frame_rate = 0\n' >"$out/bad.toml"
  # The game's own status, written down inside: xvfb-run's may be its clean-up's.
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    timeout 40 "$1" --kiosk --settings "$2" & game=$!
    xdotool search --sync --name "^fruitring cannot start$" >/dev/null
    sleep 0.3
    xdotool key Return
    status=0
    wait $game || status=$?
    echo $status >"$3"' _ "$game" "$out/bad.toml" "$out/bad.status" 2>"$out/bad.err" || true
  status=$(cat "$out/bad.status" 2>/dev/null || echo none)
  [ "$status" = 2 ] || { cat "$out/bad.err"; echo "FAIL: a bad settings file ended with $status"; exit 1; }
fi

if command -v xdotool >/dev/null; then
  echo "== full screen and back without a window manager"
  # F11 leaves full screen for a window inside the screen, Alt+Enter goes back; nothing but the
  # game answers these here. The 1280 by 960 window is centred in the 1280 by 1024 screen.
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    timeout 60 "$1" --seed 7 --frames 150 & game=$!
    w=$(xdotool search --sync --name "^fruitring$" | head -1)
    sleep 0.3
    xdotool getwindowgeometry "$w"
    xdotool key F11; sleep 0.5; xdotool getwindowgeometry "$w"
    xdotool key alt+Return; sleep 0.5; xdotool getwindowgeometry "$w"
    wait $game' _ "$game" >"$out/full_screen.out"
  tr -d '\n' <"$out/full_screen.out" | sed 's/Window/\nWindow/g' | grep Window >"$out/full_screen.txt" || true
  cat "$out/full_screen.txt"
  [ "$(grep -c 'Position: 0,0 (screen: 0)  Geometry: 1280x1024' "$out/full_screen.txt")" -eq 2 ] &&
    sed -n 2p "$out/full_screen.txt" | grep -q 'Position: 0,32 (screen: 0)  Geometry: 1280x960' ||
    { echo "FAIL: F11 and Alt+Enter do not leave and enter full screen"; exit 1; }
fi

echo "== a round to its stop"
run --scenario "$scenarios/round.scn" --screenshot "$out/round.png" >"$out/round.out"
cat "$out/round.out"
stop=$(value d2 "$out/round.out")
[ "$(value cambas "$out/round.out")" -eq 3 ]
"$check" "$out/round.png" notblank lamp-lit "$stop" number-grew "$out/idle.png" 3 \
  number-grew "$out/idle.png" 0
"$check" "$out/idle.png" lamp-dark "$stop"
echo "== the service menu over the door's message"
# The door held open puts DOOR OPEN in the machine's message box (red-edged, mid-board); the menu
# that the service button opens then must cover the box, or the box hides the menu's lines.
{ echo "resume = false"; cat "$scenarios/docs_service.toml"; } >"$out/service.toml"
printf 'key down Home\nframes 9\n' >"$out/door.scn"
{ cat "$scenarios/docs_service.scn"; echo "frames 3"; } >"$out/service.scn"
for shot in door service; do
  rm -rf "$out/state"
  run --settings "$out/service.toml" --scenario "$out/$shot.scn" --screenshot "$out/$shot.png" \
    >/dev/null
done
"$check" "$out/door.png" red 455 392 612 508 20
"$check" "$out/service.png" nored 455 392 612 508

echo "== repainting what changed shows what repainting everything shows"
# On the software renderer, every frame's pixels of a round, a bonus show and the help screen.
printf 'renderer = "software"\nresume = false\n' >"$out/software.toml"
for scn in redraw docs_bonus; do
  for mode in full incremental; do
    # Another settings file has another state key: the books of the runs before are not its own.
    rm -rf "$out/state"
    run --settings "$out/software.toml" --redraw "$mode" --scenario "$scenarios/$scn.scn" \
      --frame-hashes "$out/${scn}_$mode.hashes" >/dev/null 2>&1
  done
  frames=$(wc -l <"$out/${scn}_full.hashes")
  [ "$frames" -gt 100 ] || { echo "FAIL: only $frames frames of $scn"; exit 1; }
  cmp "$out/${scn}_full.hashes" "$out/${scn}_incremental.hashes" ||
    { echo "FAIL: $scn differs between the full and the incremental redraw"; exit 1; }
  echo "$scn: $frames frames the same"
done

echo "== a clean board at every aspect, with an operator mode on and off, and a win"
# Each picture's named elements (lamps, badges, labels, controls and their labels, the seat and
# operator texts, the history strip, the win banner, the multiplier, the cabinet's prints) must lie
# inside the window and none may cover another; the controls and the statistics column lie inside
# the control deck, the seats' texts in their panels, the banner and the multiplier in the centre
# frame; every text is at least 11 pixels high; under a tenth of the window is left black. The
# machine reads the window's own size as its display, as it does on a cabinet, so that what it
# shows beside the board at that aspect is laid out too.
for size in 1920x1080 1280x1024 1024x768 1366x768 800x600 1080x1920 2560x1080; do
  for view in player operator operator_full win messages; do
    scn="$scenarios/${view}_view.scn" wanted="" settings=()
    [ "$view" = win ] && scn="$scenarios/docs_win.scn" wanted="win-banner multiplier"
    [ "$view" = messages ] && wanted="message-box message" settings=(--settings "$scenarios/messages.toml")
    { echo "display ${size/x/ }"; cat "$scn"; } >"$out/layout_$view.scn"
    rm -rf "$out/state"
    xvfb-run -a -s "-screen 0 2600x2000x24" "$game" --seed 7 --windowed --window-size "$size" \
      "${settings[@]}" --scenario "$out/layout_$view.scn" --screenshot "$out/layout_${view}_$size.png" \
      --layout "$out/layout_${view}_$size.txt" >/dev/null
    # shellcheck disable=SC2086
    "$check" --layout "$out/layout_${view}_$size.txt" $wanted ||
      { echo "FAIL: layout at $size ($view)"; exit 1; }
    "$check" "$out/layout_${view}_$size.png" black-share 10 >/dev/null ||
      { echo "FAIL: black beside the board at $size ($view)"; exit 1; }
  done
done

echo "== the same picture from a scenario as from the live game"
# Full screen at 1920x1080: the scenario's picture shows the cabinet's sides as the game does.
# A state directory of its own: the books of the default one are bound to the key of the settings
# files the steps before ran with, and another machine's books are never played on.
XDG_STATE_HOME="$out/state-full-hd" xvfb-run -a -s "-screen 0 1920x1080x24" "$game" --seed 7 \
  --scenario "$scenarios/player_view.scn" --screenshot "$out/scenario_full_hd.png" >/dev/null
"$check" "$out/scenario_full_hd.png" black-share 1

echo "game test passed; screenshots in $out"
