#!/usr/bin/env bash
# Makes the Debian packages with scripts/package.sh (dpkg-buildpackage, a release build of its own),
# unpacks them into a fresh directory and checks what a machine gets from them: lintian's verdict,
# the files, the control fields and maintainer scripts, a dependency for every library the programs
# load, programs that run from where the packages put them and play the checked-in scenarios
# exactly as expected, and units that systemd accepts and scores as sandboxed.
#   package_test.sh SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
src=$1 work=$2 version=$3
if ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null; then
  echo "SKIP: dpkg-dev or debhelper is not installed, so there is no package to check"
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
tools_deb=$work/out/fruitring-tools_${version}_${arch}.deb
doc_deb=$work/out/fruitring-doc_${version}_all.deb
for d in "$deb" "$tools_deb" "$doc_deb"; do
  [ -f "$d" ] || fail "scripts/package.sh made $(ls "$work/out"), not $(basename "$d")"
done
dpkg-deb -I "$deb"

if command -v lintian >/dev/null; then
  # Every tag lintian gives is a fault to mend, or an override in debian/ that says why.
  lintian --pedantic -E -I --fail-on none "$deb" "$tools_deb" "$doc_deb" >"$work/lintian.out" 2>&1
  if grep -E '^[EWIX]: ' "$work/lintian.out"; then fail "lintian has the tags above"; fi
  echo "lintian --pedantic: no tag"
else
  echo "(lintian is not installed: the packages are not linted)"
fi

field() { dpkg-deb -f "$1" "$2"; }
for d in "$deb" "$tools_deb"; do
  name=$(basename "$d")
  [ "$(field "$d" Package)" = "${name%%_*}" ] || fail "Package: $(field "$d" Package)"
  [ "$(field "$d" Version)" = "$version" ] || fail "$name: Version $(field "$d" Version), the project says $version"
  [ "$(field "$d" Architecture)" = "$arch" ] || fail "$name: Architecture: $(field "$d" Architecture)"
  [ -n "$(field "$d" Maintainer)" ] || fail "$name: no Maintainer"
done
[ "$(field "$deb" Section)" = games ] || fail "the game's package is in section $(field "$deb" Section)"
# The names alone, without their versions, of one package's Depends.
depends_of() { field "$1" Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g'; }
depends=$(depends_of "$deb")
tools_depends=$(depends_of "$tools_deb")
# What the game reads at run time besides its libraries, the books' database, and the tools of
# the same build (the program manifest names them).
for p in fontconfig fonts-dejavu-core fonts-dejavu-extra libsqlite3-0; do
  grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(field "$deb" Depends)"
done
field "$deb" Depends | grep -q "fruitring-tools (= $version)" ||
  fail "the game does not depend on its own build's tools: $(field "$deb" Depends)"
# The maintainer scripts make the system users and their homes and tell systemd about the units,
# and enable none: installing starts nothing (scripts/test-package.sh installs them for real).
for d in "$deb" "$tools_deb"; do
  dpkg-deb -e "$d" "$work/control"
  grep -q '^   systemd-sysusers .*\.conf$' "$work/control/postinst" || fail "$(basename "$d") makes no user"
  grep -q 'systemd-tmpfiles .*--create' "$work/control/postinst" || fail "$(basename "$d") makes no home"
  # A unit is enabled again only where it was installed (and enabled) before: never on a first
  # installation.
  checks=$(grep -c 'deb-systemd-helper --quiet was-enabled' "$work/control/postinst" || true)
  guarded=$(grep -c 'if deb-systemd-helper debian-installed' "$work/control/postinst" || true)
  [ "$checks" -gt 0 ] || fail "$(basename "$d") has no unit handling"
  [ "$checks" = "$guarded" ] || fail "$(basename "$d") enables a unit on its first installation"
  rm -rf "$work/control"
done

echo "== the files"
dpkg -x "$deb" "$work/root"
dpkg -x "$tools_deb" "$work/root"
dpkg -x "$doc_deb" "$work/root"
usr=$work/root/usr
for f in games/fruitring bin/fruitring-run bin/fruitring-audit bin/fruitring-sim; do
  [ -x "$usr/$f" ] || fail "no program $f"
done
for f in share/applications/fruitring.desktop share/doc/fruitring/copyright \
  share/doc/fruitring/changelog.gz share/doc/fruitring-doc/README.md.gz \
  share/doc/fruitring-tools/copyright share/doc/fruitring-doc/copyright; do
  [ -f "$usr/$f" ] || fail "no $f"
done
[ -f "$work/root/lib/systemd/system/fruitring.service" ] || fail "no unit fruitring.service"
if find "$work/root" -path '*/etc/systemd/*' | grep -q .; then fail "the package enables a unit"; fi
# Every picture the README shows comes with it.
for pic in $(grep -o 'docs/[A-Za-z0-9_.-]*\.png' "$src/README.md"); do
  [ -f "$usr/share/doc/fruitring-doc/$pic" ] || fail "the README's $pic is missing"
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
[ -x "$usr/games/$exec_program" ] || fail "the menu entry starts '$exec_program', which is not in /usr/games"
grep -qx 'Icon=fruitring' "$desktop" || fail "the menu entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then
  said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
  [ -z "$said" ] || fail "desktop-file-validate: $said"
fi
programs=("$usr"/games/* "$usr"/bin/*)
# A manual page for every program in its section (6 the game, 8 the floor service, 1 the other
# tools), one that groff reads without a warning.
for program in "${programs[@]}"; do
  name=$(basename "$program")
  case $name in fruitring) section=6 ;; fruitring-floor) section=8 ;; *) section=1 ;; esac
  page=$usr/share/man/man$section/$name.$section.gz
  [ -f "$page" ] || fail "$name has no manual page in section $section"
  if command -v groff >/dev/null; then
    warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "groff on $name.$section: $warnings"
  fi
done
# The operator's guide as a manual page, the pages in Vietnamese (UTF-8, read through preconv as
# man does) and the Vietnamese catalogue of the game's screens.
[ -f "$usr/share/man/man7/fruitring-operator.7.gz" ] || fail "no manual page fruitring-operator(7)"
[ -f "$usr/share/locale/vi/LC_MESSAGES/fruitring.mo" ] || fail "no Vietnamese catalogue"
vi_pages=0
for page in "$usr"/share/man/vi/man*/*.gz; do
  [ -f "$page" ] || continue
  vi_pages=$((vi_pages + 1))
  if command -v groff >/dev/null; then
    warnings=$(zcat "$page" | groff -k -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "groff on vi/$(basename "$page"): $warnings"
  fi
done
[ "$vi_pages" -gt 0 ] || fail "no manual pages in Vietnamese"
for f in operator-guide.md operator-guide.vi.md; do
  # dh_compress keeps a long document compressed.
  [ -f "$usr/share/doc/fruitring-doc/docs/$f" ] || [ -f "$usr/share/doc/fruitring-doc/docs/$f.gz" ] ||
    fail "the README's docs/$f is missing"
done
# The bash completion of every program, where bash-completion loads it from.
for program in "${programs[@]}"; do
  name=$(basename "$program")
  completion=$usr/share/bash-completion/completions/$name
  [ -f "$completion" ] || fail "$name has no bash completion"
  grep -qx "complete -F _fruitring_complete $name" "$completion" ||
    fail "the bash completion of $name does not register it"
done
head -1 "$usr/share/doc/fruitring/copyright" | grep -q '^Format: ' || fail "copyright is not machine-readable"

echo "== a dependency for every library the programs load"
for program in "${programs[@]}"; do
  # Each program's libraries are its own package's dependencies.
  case $program in "$usr"/games/*) own_depends=$depends ;; *) own_depends=$tools_depends ;; esac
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
    for o in $owners; do if grep -qx "$o" <<<"$own_depends"; then found=1; fi; done
    [ "$found" = 1 ] || fail "$(basename "$program") loads $soname from $owners, which is not in Depends"
  done <<<"$resolved"
  [ "$(wc -l <<<"$resolved")" = "$(wc -l <<<"$needed")" ] ||
    fail "$(basename "$program"): ldd does not show every library it names: $needed"
done

echo "== the installed programs"
for program in "${programs[@]}"; do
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
    FC_DEBUG=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$usr/games/fruitring" --kiosk --seed 7 \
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
for program in "${programs[@]}"; do
  grep -q "  ${program#"$usr"/}\$" "$manifest" || fail "the manifest lacks ${program#"$usr"/}"
done
[ "$(wc -l <"$manifest")" = "${#programs[@]}" ] || fail "the manifest names other files: $(cat "$manifest")"
"$usr/bin/fruitring-audit" verify >"$work/verify.out" || { cat "$work/verify.out"; fail "the installed tree does not verify"; }
grep -q '^games/fruitring [0-9a-f]\{64\} ok$' "$work/verify.out" || fail "verify does not show the game: $(cat "$work/verify.out")"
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
    xvfb-run -a -s "-screen 0 1280x1024x24" "$usr/games/fruitring" --kiosk --seed 7 --frames 5 \
    >"$work/locked.log" 2>&1 || fail "the installed game did not run: $(tail -5 "$work/locked.log")"
  grep -q 'program check failed for bin/fruitring-run; the machine is locked' "$work/locked.log" ||
    fail "the game started unlocked with a changed program file: $(tail -5 "$work/locked.log")"
fi
cp "$work/fruitring-run.kept" "$usr/bin/fruitring-run"

echo "== the units"
units=$work/root/lib/systemd/system
unit=$units/fruitring.service
value() { sed -n "s/^$1=//p" "$unit"; }
user=$(value User)
[ "$user" = fruitring ] || fail "the unit runs the game as '${user:-root}', not the package's user"
exec_start=$(value ExecStart)
[ "$exec_start" = "/usr/games/fruitring --kiosk" ] || fail "ExecStart=$exec_start"
[ -x "$work/root${exec_start%% *}" ] || fail "the unit starts ${exec_start%% *}, which is not installed"
# Every end but the operator's exit (status 0) starts it again.
[ "$(value Restart)" = always ] || fail "Restart=$(value Restart)"
[ "$(value RestartPreventExitStatus)" = 0 ] || fail "RestartPreventExitStatus=$(value RestartPreventExitStatus)"
[ "$(value KillSignal)" = SIGTERM ] || fail "KillSignal=$(value KillSignal)"
[ -n "$(value StartLimitBurst)" ] && [ -n "$(value StartLimitIntervalSec)" ] || fail "no start limit"
unit=$units/fruitring-floor.service
[ "$(value User)" = fruitring-floor ] || fail "the floor service runs as '$(value User)'"
[ "$(value ExecStart | cut -d' ' -f1)" = /usr/bin/fruitring-floor ] || fail "the floor unit starts $(value ExecStart)"
if command -v systemd-analyze >/dev/null; then
  # Each unit is checked with its program where the package put it, and the manual page it names.
  # The sandbox's score (0 for none open to 10 for all) stays within the bound of each: the game
  # needs the display, sound and the graphics card, the floor service only its network.
  mkdir -p "$work/verify"
  for bound in fruitring:4.5 fruitring-floor:3.0; do
    name=${bound%%:*} most=${bound#*:}
    sed "s|^ExecStart=/usr/|ExecStart=$usr/|" "$units/$name.service" >"$work/verify/$name.service"
    # verify warns about what it ignores and still ends with 0: any word from it is a failure.
    said=$(MANPATH=$usr/share/man systemd-analyze verify "$work/verify/$name.service" 2>&1) ||
      fail "systemd-analyze verify $name.service: $said"
    [ -z "$said" ] || fail "systemd-analyze verify $name.service: $said"
    score=$(systemd-analyze security --offline=true "$work/verify/$name.service" 2>&1 |
      sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
    [ -n "$score" ] || fail "systemd-analyze security gives no score for $name.service"
    awk -v s="$score" -v m="$most" 'BEGIN { exit !(s <= m) }' ||
      fail "$name.service scores $score, more exposed than $most"
    echo "$name.service: systemd-analyze verify has no complaint; security $score (at most $most)"
  done
else
  echo "(systemd-analyze is not installed: the units are not verified)"
fi
echo "package test passed: $deb $tools_deb"
