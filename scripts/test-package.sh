#!/usr/bin/env bash
# Installs the Debian packages in a fresh Debian 12 root made with mmdebstrap and checks them there
# as a machine gets them: systemd runs as the root's first process (in namespaces of its own), apt
# installs the packages with their dependencies, the installed runner plays a scenario,
# `fruitring-audit verify` checks the programs, the kiosk user prints its settings, both units start
# under their sandboxes (the floor service on a real broker and database, the game on a virtual
# display) and stop, and removal and purge leave nothing behind but the operator's data.
#   scripts/test-package.sh [--debs DIR] [--work DIR] [-j N]
# Without --debs, scripts/package.sh builds the packages first. FRUITRING_PACKAGE_ROOT_TAR names a
# tarball of the fresh root to reuse (made there when missing): a cache for one run's repeated uses.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
debs="" work="" jobs=()
while [ $# -gt 0 ]; do
  case $1 in
    --debs) debs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -j) jobs=(-j "$2"); shift 2 ;;
    -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--debs DIR] [--work DIR] [-j N]" >&2; exit 2 ;;
  esac
done
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || fail "the Debian root needs root (mmdebstrap, namespaces, chroot)"
for tool in mmdebstrap unshare nsenter Xvfb mosquitto mosquitto_pub; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pg_bin/initdb" ] || fail "PostgreSQL is not installed (scripts/setup installs it)"
started=$(date +%s)
work=${work:-$(mktemp -d /tmp/fruitring-package-test.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  if [ -n "${pg_data:-}" ] && [ -d "$pg_data" ]; then
    su postgres -s /bin/sh -c "$pg_bin/pg_ctl -D $pg_data -m immediate stop" >/dev/null 2>&1 || true
    rm -rf "$pg_data"
  fi
  for pid in "${pids[@]}"; do while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done; done
}
trap cleanup EXIT
step() { echo "== $* ($(($(date +%s) - started)) s)"; }

step "the packages"
if [ -z "$debs" ]; then
  debs=$work/out
  FRUITRING_NO_SETUP=1 "$src/scripts/package.sh" --out "$debs" "${jobs[@]}" >"$work/package.log" 2>&1 ||
    { tail -30 "$work/package.log"; fail "scripts/package.sh failed"; }
fi
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
packages=(fruitring fruitring-tools fruitring-doc)
# The documentation is the same on every architecture.
deb_of() { if [ "$1" = fruitring-doc ]; then echo "$debs/${1}_${version}_all.deb"; else echo "$debs/${1}_${version}_${arch}.deb"; fi; }
for p in "${packages[@]}"; do
  [ -f "$(deb_of "$p")" ] || fail "no $(basename "$(deb_of "$p")") in $debs"
done

step "a fresh Debian 12 root"
tarball=${FRUITRING_PACKAGE_ROOT_TAR:-}
if [ -z "$tarball" ]; then
  # No cache: a root as new as this run.
  tarball=$work/bookworm.tar
  rm -f "$tarball"
fi
if [ ! -s "$tarball" ]; then
  # This machine's own package sources where it has them (a mirror or a proxy it reaches).
  mirror=()
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    if [ -s "$f" ] && grep -q bookworm "$f"; then mirror=("$f"); break; fi
  done
  mmdebstrap --quiet --variant=apt --format=tar --include=systemd,dbus bookworm "$tarball.part" \
    "${mirror[@]}" \
    >"$work/mmdebstrap.log" 2>&1 || { tail -20 "$work/mmdebstrap.log"; fail "mmdebstrap failed"; }
  mv "$tarball.part" "$tarball"
fi
rm -rf "$root"
mkdir -p "$root"
tar -xf "$tarball" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# A broker and a database on this machine's loopback, which the root shares, and a number for the
# virtual display (started once the root has booted).
display=""
for n in $(seq 40 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
[ -n "$display" ] || fail "no free display number"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
broker_port=$(free_port) pg_port=$(free_port) http_port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$broker_port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
disown
# In a directory of its own that the postgres user reaches, wherever the work directory is.
pg_data=$(mktemp -d /tmp/fruitring-package-pg.XXXXXX)
chown postgres: "$pg_data"
su postgres -s /bin/sh -c "$pg_bin/initdb -D $pg_data -A trust -U postgres >/dev/null &&
  $pg_bin/pg_ctl -D $pg_data -o '-p $pg_port -k $pg_data -c listen_addresses=127.0.0.1' \
    -l $pg_data/log -w start >/dev/null" || fail "PostgreSQL did not start: $(tail -5 "$pg_data/log")"
psql=("$pg_bin/psql" -h 127.0.0.1 -p "$pg_port" -U postgres -qAt)
"${psql[@]}" -c 'create role "fruitring-floor" login' -c 'create database floor owner "fruitring-floor"' >/dev/null

step "systemd as the root's first process"
# The root becomes / of new mount, PID, UTS and IPC namespaces, with the virtual display's socket
# directory (its own, never this machine's /tmp/.X11-unix, which the root's boot would empty) in
# its /tmp; systemd needs a root that is a mount point, hence pivot_root rather than chroot.
rm -rf "$work/x11"
mkdir -m 1777 "$work/x11"
cat >"$work/boot.sh" <<EOF
#!/bin/bash
set -e
mount --make-rprivate /
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
touch "$work/console.log"
mount --bind "$work/console.log" "$root/dev/console"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
mkdir "$root/tmp/.X11-unix"
mount --bind "$work/x11" "$root/tmp/.X11-unix"
cd "$root"
mkdir -p oldroot
pivot_root . oldroot
umount -l /oldroot
rmdir /oldroot
export container=fruitring-test
exec /lib/systemd/systemd
EOF
chmod +x "$work/boot.sh"
unshare --pid --fork --mount --uts --ipc "$work/boot.sh" </dev/null >"$work/boot.log" 2>&1 &
pids+=($!)
disown
init=""
for _ in $(seq 100); do
  init=$(pgrep -P "${pids[-1]}" || true)
  [ -n "$init" ] && [ "$(cat "/proc/$init/comm" 2>/dev/null)" = systemd ] && break
  init=""
  sleep 0.1
done
[ -n "$init" ] || fail "systemd did not start in the root: $(cat "$work/boot.log")"
pids=("$init" "${pids[@]}")
in_root() { nsenter -t "$init" -m -p -u -i -r -w -- "$@"; }
state=""
for _ in $(seq 100); do
  state=$(in_root systemctl is-system-running 2>/dev/null || true)
  case $state in running | degraded) break ;; esac
  sleep 0.2
done
case $state in running | degraded) ;; *) fail "systemd in the root is '$state'" ;; esac
echo "systemd is $state"

step "apt-get install"
mkdir -p "$root/srv/debs"
for p in "${packages[@]}"; do cp "$(deb_of "$p")" "$root/srv/debs/$p.deb"; done
find "$root" -xdev -path "$root/proc" -prune -o -print | sed "s|^$root||" | sort >"$work/before.list"
# mmdebstrap leaves no package lists behind.
in_root apt-get update -q >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; fail "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  $(printf '/srv/debs/%s.deb ' "${packages[@]}") >>"$work/install.log" 2>&1 || { tail -30 "$work/install.log"; fail "apt-get install failed"; }
rm -rf "$root/srv/debs"
for p in "${packages[@]}"; do
  in_root dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "$p is not installed"
done
# The system users, their homes, and no unit enabled or started by the installation.
for u in fruitring:/var/lib/fruitring fruitring-floor:/var/lib/fruitring-floor; do
  user=${u%%:*} home=${u#*:}
  entry=$(in_root getent passwd "$user") || fail "no user $user"
  [ "$(cut -d: -f6 <<<"$entry")" = "$home" ] || fail "$user's home: $entry"
  [ "$(cut -d: -f3 <<<"$entry")" -lt 1000 ] || fail "$user is not a system user: $entry"
  [ "$(in_root stat -c '%U %a' "$home")" = "$user 700" ] || fail "$home: $(in_root stat -c '%U %a' "$home")"
done
in_root id -nG fruitring | tr ' ' '\n' | grep -qx audio || fail "the kiosk user is not in audio"
for unit in fruitring.service fruitring-floor.service; do
  [ "$(in_root systemctl is-enabled "$unit" 2>/dev/null)" = disabled ] ||
    fail "$unit is $(in_root systemctl is-enabled "$unit" 2>&1) after the installation"
  [ "$(in_root systemctl is-active "$unit" 2>/dev/null)" = inactive ] || fail "the installation started $unit"
done

step "the installed programs"
scn=$src/tests/scenarios/bet_cup1_hold.scn
cp "$scn" "$root/srv/scenario.scn"
in_root runuser -u nobody -- /usr/bin/fruitring-run /srv/scenario.scn >"$work/scenario.out" ||
  fail "the installed fruitring-run failed"
rm -f "$root/srv/scenario.scn"
cmp -s "$work/scenario.out" "${scn%.scn}.out" ||
  fail "the installed fruitring-run plays $(basename "$scn") otherwise: $(diff "${scn%.scn}.out" "$work/scenario.out" | head)"
in_root fruitring-audit verify >"$work/verify.out" || { cat "$work/verify.out"; fail "fruitring-audit verify failed"; }
for program in games/fruitring bin/fruitring-audit bin/fruitring-run bin/fruitring-sim bin/fruitring-floor; do
  grep -q "^$program [0-9a-f]\{64\} ok$" "$work/verify.out" || fail "verify does not pass $program: $(cat "$work/verify.out")"
done
grep '^overall ' "$work/verify.out"
in_root su -s /bin/sh fruitring -c '/usr/games/fruitring --print-settings' >"$work/settings.out" 2>&1 ||
  fail "fruitring --print-settings as the kiosk user: $(cat "$work/settings.out")"
grep -q '/var/lib/fruitring/.local/state/fruitring' "$work/settings.out" ||
  fail "the kiosk's settings do not keep its state in its home: $(cat "$work/settings.out")"

# A unit is up when it is active and has not been restarted; it must stay so for a while.
stays_up() {
  local unit=$1 n
  for n in 1 2 3 4 5 6; do
    sleep 1
    [ "$(in_root systemctl is-active "$unit")" = active ] &&
      [ "$(in_root systemctl show -P NRestarts "$unit")" = 0 ] ||
      { in_root journalctl -u "$unit" --no-pager -n 30 >&2; fail "$unit did not stay up under its sandbox"; }
  done
}
stops_clean() {
  local unit=$1
  in_root systemctl stop "$unit"
  [ "$(in_root systemctl show -P Result "$unit")" = success ] ||
    { in_root journalctl -u "$unit" --no-pager -n 30 >&2; fail "$unit did not stop cleanly"; }
}

step "fruitring-floor.service"
mkdir -p "$root/etc/fruitring-floor"
cat >"$root/etc/fruitring-floor/floor.env" <<EOF
FLOOR_BROKER=mqtt://127.0.0.1:$broker_port
FLOOR_DB=postgresql://fruitring-floor@127.0.0.1:$pg_port/floor
FLOOR_HTTP=127.0.0.1:$http_port
EOF
printf 'not checked by this broker\n' >"$root/etc/fruitring-floor/broker-password"
in_root chown fruitring-floor: /etc/fruitring-floor/broker-password
chmod 600 "$root/etc/fruitring-floor/broker-password"
in_root systemctl start fruitring-floor.service
answered=0
for _ in $(seq 100); do
  if python3 -c "import urllib.request as u; u.urlopen('http://127.0.0.1:$http_port/login', timeout=1)" 2>/dev/null; then
    answered=1; break
  fi
  sleep 0.2
done
[ "$answered" = 1 ] || { in_root journalctl -u fruitring-floor --no-pager -n 30; fail "the floor's page does not answer"; }
stays_up fruitring-floor.service
# A machine's status reaches the collector, which then opens its database and brings its schema up.
mosquitto_pub -h 127.0.0.1 -p "$broker_port" -q 1 -r -t fruitring/m01/status -m online
tables=0
for _ in $(seq 50); do
  tables=$("${psql[@]}" -d floor -c "select count(*) from pg_tables where tableowner = 'fruitring-floor'")
  [ "$tables" -gt 0 ] && break
  sleep 0.2
done
[ "$tables" -gt 0 ] || { in_root journalctl -u fruitring-floor --no-pager -n 30; fail "the floor service made no table in its database"; }
stops_clean fruitring-floor.service
echo "the floor service served its page and kept its database ($tables tables) under its sandbox"

step "fruitring.service"
# The virtual display puts its socket in the root's /tmp/.X11-unix (and the abstract one that
# X clients try first, in the network namespace that the root shares).
unshare --mount sh -c "mount --bind '$work/x11' /tmp/.X11-unix &&
  exec Xvfb ':$display' -screen 0 1280x1024x24 -nolisten tcp" >"$work/xvfb.log" 2>&1 &
pids+=($!)
disown
for _ in $(seq 50); do [ -S "$work/x11/X$display" ] && break; sleep 0.1; done
[ -S "$work/x11/X$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
# The site's display, as the README's "another display" says: a drop-in for DISPLAY and the wait.
mkdir -p "$root/etc/systemd/system/fruitring.service.d"
cat >"$root/etc/systemd/system/fruitring.service.d/display.conf" <<EOF
[Service]
Environment=DISPLAY=:$display SDL_AUDIODRIVER=dummy
ExecStartPre=
ExecStartPre=/usr/bin/timeout 60 /bin/sh -c 'until [ -S /tmp/.X11-unix/X$display ]; do sleep 1; done'
EOF
in_root systemctl daemon-reload
in_root systemctl start fruitring.service || fail "fruitring.service did not start"
stays_up fruitring.service
in_root journalctl -u fruitring.service --no-pager -o cat | grep -v '^Start' | head -5
stops_clean fruitring.service
books=$(in_root find /var/lib/fruitring -name audit.sqlite3)
[ -n "$books" ] || fail "the game kept no books in its home under its sandbox"
echo "the game ran on display :$display under its sandbox and kept its books in $books"
rm -rf "$root/etc/systemd/system/fruitring.service.d"
in_root systemctl daemon-reload

step "remove and purge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${packages[@]}" >"$work/remove.log" 2>&1 ||
  { tail -20 "$work/remove.log"; fail "apt-get remove failed"; }
# A package with nothing to purge (the documentation keeps no configuration) is gone with its
# removal, and apt no longer knows it by name.
known=()
for p in "${packages[@]}"; do
  if in_root dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qE ' (installed|config-files|half-installed|half-configured|unpacked)$'; then known+=("$p"); fi
done
: >"$work/purge.log"
if [ ${#known[@]} -gt 0 ]; then
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${known[@]}" >"$work/purge.log" 2>&1 ||
    { tail -20 "$work/purge.log"; fail "apt-get purge failed"; }
fi
in_root env DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -q >>"$work/purge.log" 2>&1 ||
  { tail -20 "$work/purge.log"; fail "apt-get autoremove failed"; }
for p in "${packages[@]}"; do
  ! in_root dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q . || fail "dpkg still knows $p"
done
# Left: the operator's data (the kiosk's home with its books, the floor's set-up written above),
# what apt and dpkg keep of any run, and the system users in the account files.
find "$root" -xdev -path "$root/proc" -prune -o -print | sed "s|^$root||" | sort >"$work/after.list"
left=$(comm -13 "$work/before.list" "$work/after.list" |
  grep -Ev '^/var/lib/fruitring(/|$)|^/etc/fruitring-floor(/|$)|^/var/(cache|lib)/(apt|dpkg)/|^/var/log/|^/var/lib/systemd/|^/var/cache/(debconf|ldconfig)/|^/etc/(passwd|group|shadow|gshadow|subuid|subgid)-?$|^/etc/ld\.so\.cache$|^/oldroot$|^/tmp/|^/run/' || true)
[ -z "$left" ] || fail "removal and purge left: $left"
leftover=$(grep -E 'fruitring' "$work/after.list" | grep -Ev '^/var/lib/fruitring(/|$)|^/etc/fruitring-floor(/|$)|^/tmp/' || true)
[ -z "$leftover" ] || fail "purge left: $leftover"
[ -d "$root/var/lib/fruitring" ] || fail "purge removed the kiosk's books"
echo "removed and purged; the kiosk's data stays in /var/lib/fruitring"
cleanup
trap - EXIT
# The root is large: kept only when the test fails, for a look.
rm -rf "$root"
[ -n "${FRUITRING_PACKAGE_ROOT_TAR:-}" ] || rm -f "$tarball"
step "package test in a fresh Debian root passed"
