#!/usr/bin/env bash
# Makes the Debian package with scripts/package.sh (from a release build of its own), unpacks it
# into a fresh directory and checks what a machine gets from it: the files, the control fields, a
# dependency for every library the programs load, programs that run from where the package puts
# them and play the checked-in scenarios exactly as expected, and a unit that systemd accepts.
#   package_test.sh SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
src=$1 work=$2 version=$3
if ! command -v dpkg-deb >/dev/null; then
  echo "SKIP: dpkg-deb is not installed, so there is no package to check"
  exit 77
fi
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
mkdir -p "$work"
rm -rf "$work/out" "$work/root" "$work/home" "$work/scenarios"

echo "== the package"
# The release build stays between runs: only what changed is built again.
if ! FRUITRING_NO_SETUP=1 FRUITRING_PACKAGE_BUILD="$work/build" "$src/scripts/package.sh" \
  --out "$work/out" >"$work/package.log" 2>&1; then
  tail -40 "$work/package.log"
  fail "scripts/package.sh failed"
fi
arch=$(dpkg --print-architecture)
deb=$work/out/fruitring_${version}_${arch}.deb
[ -f "$deb" ] || fail "scripts/package.sh made $(ls "$work/out"), not $(basename "$deb")"
dpkg-deb -I "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fruitring ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), the project says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The names alone, without their versions.
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g')
# What the game reads at run time besides its libraries, and the books' database.
for p in fontconfig fonts-dejavu-core fonts-dejavu-extra libsqlite3-0; do
  grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(field Depends)"
done
# Installing the package must not start anything: no maintainer scripts, no enabled unit.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'inst$|rm$' || true)
[ -z "$scripts" ] || fail "the package runs maintainer scripts: $scripts"

echo "== the files"
dpkg -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/fruitring bin/fruitring-run; do
  [ -x "$usr/$f" ] || fail "no program $f"
done
for f in share/applications/fruitring.desktop share/doc/fruitring/copyright \
  share/doc/fruitring/README.md lib/systemd/system/fruitring.service; do
  [ -f "$usr/$f" ] || fail "no $f"
done
if find "$work/root" -path '*/etc/systemd/*' | grep -q .; then fail "the package enables a unit"; fi
# Every picture the README shows comes with it.
for pic in $(grep -o 'docs/[A-Za-z0-9_.-]*\.png' "$src/README.md"); do
  [ -f "$usr/share/doc/fruitring/$pic" ] || fail "the README's $pic is missing"
done
# The icon at every size, each a PNG of that size (the width and height of its header).
for s in 16 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${s}x${s}/apps/fruitring.png
  [ -f "$png" ] || fail "no ${s}x$s icon"
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  [ "$w" = "$s" ] && [ "$h" = "$s" ] || fail "the ${s}x$s icon is ${w}x$h"
done
desktop=$usr/share/applications/fruitring.desktop
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$usr/bin/$exec_program" ] || fail "the menu entry starts '$exec_program', which is not installed"
grep -qx 'Icon=fruitring' "$desktop" || fail "the menu entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then
  said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
  [ -z "$said" ] || fail "desktop-file-validate: $said"
fi
# A manual page for every program in its section (6 the game, 8 the floor service, 1 the other
# tools), one that groff reads without a warning.
for program in "$usr"/bin/*; do
  name=$(basename "$program")
  case $name in fruitring) section=6 ;; fruitring-floor) section=8 ;; *) section=1 ;; esac
  page=$usr/share/man/man$section/$name.$section.gz
  [ -f "$page" ] || fail "$name has no manual page in section $section"
  if command -v groff >/dev/null; then
    warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "groff on $name.$section: $warnings"
  fi
done
# The bash completion of every program, where bash-completion loads it from.
for program in "$usr"/bin/*; do
  name=$(basename "$program")
  completion=$usr/share/bash-completion/completions/$name
  [ -f "$completion" ] || fail "$name has no bash completion"
  grep -qx "complete -F _fruitring_complete $name" "$completion" ||
    fail "the bash completion of $name does not register it"
done
head -1 "$usr/share/doc/fruitring/copyright" | grep -q '^Format: ' || fail "copyright is not machine-readable"

echo "== a dependency for every library the programs load"
for program in "$usr"/bin/*; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "$program needs no library: is it an ELF program?"
  # Where this machine finds each library the program names itself (not their own ones).
  resolved=$(ldd "$program" | awk -v needed="$needed" '
    BEGIN { n = split(needed, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    $2 == "=>" && ($1 in want) { print $1, $3 }')
  while read -r soname path; do
    case $soname in libasan* | libubsan* | libtsan*) fail "$program is a sanitizer build" ;; esac
    [ "$path" != not ] || fail "$(basename "$program"): $soname is not found here"
    owners=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
    owners=$(sed 's/: .*//; s/:[a-z0-9]*//g' <<<"$owners" | tr ',' '\n' | sed 's/[[:space:]]//g')
    [ -n "$owners" ] || fail "no Debian package holds $soname ($path)"
    found=0
    for o in $owners; do if grep -qx "$o" <<<"$depends"; then found=1; fi; done
    [ "$found" = 1 ] || fail "$(basename "$program") loads $soname from $owners, which is not in Depends"
  done <<<"$resolved"
  [ "$(wc -l <<<"$resolved")" = "$(wc -l <<<"$needed")" ] ||
    fail "$(basename "$program"): ldd does not show every library it names: $needed"
done

echo "== the installed programs"
for program in "$usr"/bin/*; do
  name=$(basename "$program")
  got=$("$program" --version)
  [ "$got" = "$name $version" ] || fail "$name --version says '$got'"
done
# The scenarios give the output and status that the test build gives; the release build must not
# differ in any of them.
played=0
for scn in "$src"/tests/scenarios/*.scn; do
  expected=${scn%.scn}.out
  [ -f "$expected" ] || continue
  want_status=$(sed -n '1s/^# status: //p' "$scn")
  status=0
  # A scenario that needs settings of its own has them beside it, as NAME.toml.
  settings=()
  [ -f "${scn%.scn}.toml" ] && settings=(--settings "${scn%.scn}.toml")
  "$usr/bin/fruitring-run" "${settings[@]}" "$scn" >"$work/got.out" 2>/dev/null || status=$?
  [ "$status" = "${want_status:-0}" ] || fail "$(basename "$scn"): status $status"
  cmp -s "$work/got.out" "$expected" ||
    fail "$(basename "$scn"): the installed fruitring-run prints otherwise: $(diff "$expected" "$work/got.out" | head -20)"
  played=$((played + 1))
done
[ "$played" -gt 0 ] || fail "no scenario with an expected output in $src/tests/scenarios"
echo "$played scenarios played as expected"
if command -v xvfb-run >/dev/null; then
  # The game as the unit starts it, for a second, with its settings and saves kept here.
  # fontconfig's debug output names every font file it gives the game.
  mkdir -p "$work/home"
  XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" SDL_AUDIODRIVER=dummy \
    FC_DEBUG=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$usr/bin/fruitring" --kiosk --seed 7 \
    --frames 30 --screenshot "$work/kiosk.png" >"$work/kiosk.log" 2>&1 ||
    { grep -v '^[[:space:]]' "$work/kiosk.log" | tail -20; fail "the installed game did not run"; }
  [ -s "$work/kiosk.png" ] || fail "the installed game wrote no picture"
  fonts=$(sed -n 's/.*file: "\([^"]*\)".*/\1/p' "$work/kiosk.log" | sort -u)
  [ -n "$fonts" ] || fail "the game opened no font through fontconfig"
  for font in $fonts; do
    owner=$(dpkg -S "$font" 2>/dev/null | sed 's/: .*//; s/:[a-z0-9]*//g' || true)
    [ -n "$owner" ] && grep -qx "$owner" <<<"$depends" ||
      fail "the game reads $font from '${owner:-no package}', which is not in Depends"
  done
else
  echo "(xvfb-run is not installed: the installed game is not started)"
fi

echo "== program verification"
manifest=$usr/share/fruitring/programs.sha256
[ -f "$manifest" ] || fail "no program manifest"
for program in "$usr"/bin/*; do
  grep -q "  bin/$(basename "$program")\$" "$manifest" || fail "the manifest lacks $(basename "$program")"
done
"$usr/bin/fruitring-audit" verify >"$work/verify.out" || { cat "$work/verify.out"; fail "the installed tree does not verify"; }
grep -q '^bin/fruitring [0-9a-f]\{64\} ok$' "$work/verify.out" || fail "verify does not show the game: $(cat "$work/verify.out")"
grep -q '^overall [0-9a-f]\{64\} ok$' "$work/verify.out" || fail "verify shows no overall hash"
# A changed program file: verify names it and ends with 1, and the game starts locked for it.
cp "$usr/bin/fruitring-run" "$work/fruitring-run.kept"
printf 'x' >>"$usr/bin/fruitring-run"
status=0
"$usr/bin/fruitring-audit" verify >"$work/verify.out" || status=$?
[ "$status" = 1 ] || fail "verify of a changed file ended with $status"
grep -q '^bin/fruitring-run [0-9a-f]\{64\} MISMATCH$' "$work/verify.out" ||
  fail "verify does not name the changed file: $(cat "$work/verify.out")"
if command -v xvfb-run >/dev/null; then
  XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$usr/bin/fruitring" --kiosk --seed 7 --frames 5 \
    >"$work/locked.log" 2>&1 || fail "the installed game did not run: $(tail -5 "$work/locked.log")"
  grep -q 'program check failed for bin/fruitring-run; the machine is locked' "$work/locked.log" ||
    fail "the game started unlocked with a changed program file: $(tail -5 "$work/locked.log")"
fi
cp "$work/fruitring-run.kept" "$usr/bin/fruitring-run"

echo "== the unit"
unit=$usr/lib/systemd/system/fruitring.service
value() { sed -n "s/^$1=//p" "$unit"; }
user=$(value User)
[ -n "$user" ] && [ "$user" != root ] && [ "$user" != 0 ] || fail "the unit runs the game as '${user:-root}'"
exec_start=$(value ExecStart)
[ "$exec_start" = "/usr/bin/fruitring --kiosk" ] || fail "ExecStart=$exec_start"
[ -x "$work/root${exec_start%% *}" ] || fail "the unit starts ${exec_start%% *}, which is not installed"
# Every end but the operator's exit (status 0) starts it again.
[ "$(value Restart)" = always ] || fail "Restart=$(value Restart)"
[ "$(value RestartPreventExitStatus)" = 0 ] || fail "RestartPreventExitStatus=$(value RestartPreventExitStatus)"
[ "$(value KillSignal)" = SIGTERM ] || fail "KillSignal=$(value KillSignal)"
[ -n "$(value StartLimitBurst)" ] && [ -n "$(value StartLimitIntervalSec)" ] || fail "no start limit"
if command -v systemd-analyze >/dev/null; then
  # The game is checked where the package put it, and the manual page the unit names with it.
  mkdir -p "$work/verify"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$usr/bin/|" "$unit" >"$work/verify/fruitring.service"
  # verify warns about what it ignores and still ends with 0: any word from it is a failure.
  said=$(MANPATH=$usr/share/man systemd-analyze verify "$work/verify/fruitring.service" 2>&1) ||
    fail "systemd-analyze verify: $said"
  [ -z "$said" ] || fail "systemd-analyze verify: $said"
  echo "systemd-analyze verify: no complaint"
else
  echo "(systemd-analyze is not installed: the unit is not verified)"
fi
echo "package test passed: $deb"
