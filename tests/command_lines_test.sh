#!/usr/bin/env bash
# Every program's command line in the one form: a usage error (an unknown option or command, a
# missing or malformed value) says "PROGRAM: ..." on standard error and ends with 2; --help and
# --version print on standard output and end with 0.
#   tests/command_lines_test.sh PROGRAM...   (the built programs, by path)
set -uo pipefail
declare -A path
for p in "$@"; do path[$(basename "$p")]=$p; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# PROGRAM, its arguments, the status it ends with, and what its standard error says (a part).
cases=(
  "fruitring|--no-such-flag|2|--no-such-flag"
  "fruitring|--frames abc|2|--frames"
  "fruitring|--frames|2|--frames"
  "fruitring|--redraw sometimes|2|--redraw"
  "fruitring|--window-size 12|2|--window-size"
  "fruitring|--kiosk --windowed|2|--windowed"
  "fruitring-run|--no-such-flag x.scn|2|--no-such-flag"
  "fruitring-run|--seed abc x.scn|2|--seed"
  "fruitring-run|--floor-wait|2|--floor-wait"
  "fruitring-run||2|SCENARIO"
  "fruitring-run|a.scn b.scn|2|b.scn"
  "fruitring-sim|--no-such-flag|2|--no-such-flag"
  "fruitring-sim|--rounds 12x|2|--rounds"
  "fruitring-sim|frobnicate|2|unknown command \"frobnicate\"; the commands are merge, exact or replay"
  "fruitring-sim|merge|2|FILES"
  "fruitring-audit|--no-such-flag meters|2|--no-such-flag"
  "fruitring-audit|--no-such-flag|2|unknown option \"--no-such-flag\""
  "fruitring-audit|frobnicate|2|unknown command \"frobnicate\"; the commands are meters, recall"
  "fruitring-audit||2|a command is required: meters, recall, events, export, check, rebuild or verify"
  "fruitring-audit|recall --last|2|--last"
  "fruitring-audit|recall --last 0|2|--last"
  "fruitring-audit|recall --no-such-flag|2|--no-such-flag"
  "fruitring-audit|export|2|--csv"
  "fruitring-floor|--no-such-flag|2|--no-such-flag"
  "fruitring-floor|frobnicate|2|unknown command \"frobnicate\"; the commands are check, add-operator, machine-key or shifts"
  "fruitring-floor|add-operator --db x|2|NAME"
  "fruitring-floor||2|--db is required"
  "settings-tables|--no-such-flag|2|--no-such-flag"
  "settings-tables|a b|2|b"
  "rng-stream|--no-such-flag|2|--no-such-flag"
  "rng-stream|frobnicate|2|unknown command \"frobnicate\"; the commands are raw, battery, compare, machine or draws"
  "rng-stream|draws --samples 10|2|--samples"
  "floor-load|--no-such-flag|2|--no-such-flag"
  "floor-load|--port abc|2|--port"
  "floor-load|--broker http://host:1883|2|--broker takes mqtt://HOST:PORT"
)
checked=0
for c in "${cases[@]}"; do
  IFS='|' read -r name args want said <<<"$c"
  program=${path[$name]:-}
  [ -n "$program" ] || continue
  checked=$((checked + 1))
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$tmp" && exec "$program" $args) >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  err=$(cat "$tmp/err")
  [ "$status" = "$want" ] || fail "$name $args: status $status, not $want: $err"
  [[ $err == "$name: "* ]] || fail "$name $args: standard error does not begin with '$name: ': $err"
  [[ $err == *"$said"* ]] || fail "$name $args: standard error does not say '$said': $err"
  [ "$(wc -l <"$tmp/err")" -le 1 ] || fail "$name $args: more than one line on standard error: $err"
  [ ! -s "$tmp/out" ] || fail "$name $args: wrote to standard output: $(cat "$tmp/out")"
done

# Every program: --help and --version on standard output with 0; the hidden listing of the
# options names --help.
for name in "${!path[@]}"; do
  program=${path[$name]}
  for flag in --help --version; do
    status=0
    "$program" $flag >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
    [ "$status" = 0 ] || fail "$name $flag: status $status"
    [ -s "$tmp/out" ] || fail "$name $flag: nothing on standard output"
    [ ! -s "$tmp/err" ] || fail "$name $flag: wrote to standard error: $(cat "$tmp/err")"
  done
  grep -q "^$name " "$tmp/out" || fail "$name --version does not begin with its name: $(cat "$tmp/out")"
  "$program" --list-options | grep -qx -- '- flag --help' || fail "$name --list-options lists no --help"
  if "$program" --help | grep -q -- --list-options; then fail "$name --help shows --list-options"; fi
done
# A command's own --help is that command's.
if [ -n "${path[fruitring-audit]:-}" ]; then
  "${path[fruitring-audit]}" recall --help | grep -q -- --last || fail "fruitring-audit recall --help"
fi

# fruitring-audit in Vietnamese, from the locale where the settings say auto, and from the settings
# over the locale: its help and its messages (the catalogue the build made beside it).
if [ -n "${path[fruitring-audit]:-}" ]; then
  audit=${path[fruitring-audit]}
  mkdir -p "$tmp/config/fruitring"
  in_vi() { LANGUAGE=vi LANG=C.UTF-8 XDG_CONFIG_HOME="$tmp/config" "$audit" "$@" </dev/null; }
  in_vi --help | grep -q "đồng hồ đếm, xem lại ván và nhật ký sự kiện của máy" ||
    fail "fruitring-audit --help under LANGUAGE=vi is not in Vietnamese"
  in_vi recall --help | grep -q "bao nhiêu ván" || fail "fruitring-audit recall --help in Vietnamese"
  status=0
  in_vi verify >/dev/null 2>"$tmp/err" || status=$?
  [ "$status" = 2 ] && grep -q "^fruitring-audit: chương trình này chạy từ một cây xây dựng" "$tmp/err" ||
    fail "fruitring-audit verify in a build tree, in Vietnamese: status $status: $(cat "$tmp/err")"
  echo 'language = "en"' >"$tmp/config/fruitring/settings.toml"
  in_vi --help | grep -q "the machine's meters, game recall and event log" ||
    fail "fruitring-audit: the setting language = \"en\" does not win over the locale"
fi

[ "$checked" -gt 0 ] || fail "no program given"
echo "$checked usage errors and ${#path[@]} programs checked, $failures failures"
[ "$failures" = 0 ]
