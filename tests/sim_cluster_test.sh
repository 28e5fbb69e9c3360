#!/usr/bin/env bash
# A sharded study on a real scheduler, run with the command lines that README gives: Slurm (a
# one-node cluster started here, with its own munge, ports and directories) or GNU parallel on local
# job slots. The merged summary must equal a single-process run of the same study, byte for byte.
#
#   sim_cluster_test.sh slurm|parallel FRUITRING_SIM SOURCE_DIR WORK_DIR
#
# Exits 77 (skipped) when the scheduler cannot run here: not root, a program missing, or daemons
# that do not come up.
set -euo pipefail
[ -n "${SIM_TEST_TRACE:-}" ] && { PS4='+ $SECONDS '; set -x; }
mode=$1
sim=$(realpath "$2")
src=$(realpath "$3")
work=$4
skip=77

# A small study; README's study line names a large one, the other lines are the same.
study="--rounds 800 --seed 7 --machines 16 --policy random"

rm -rf "$work"
mkdir -p "$work/bin" "$work/tools"
work=$(cd "$work" && pwd)
ln -s "$sim" "$work/bin/fruitring-sim"
ln -s "$src/tools/sim-slurm.sbatch" "$work/tools/sim-slurm.sbatch"
export PATH="$work/bin:$PATH"
cd "$work"

# Each line must stand in README as written, so that the documented commands are the tested ones.
documented() {
  if ! grep -qxF -- "$1" "$src/README.md"; then
    echo "FAIL: README does not give the command line: $1" >&2
    exit 1
  fi
}

# Every report file that is text, between the merged report and the single run.
check_report() {
  fruitring-sim $study --out single >/dev/null
  for f in summary.json summary.txt squares.csv reserve.csv; do
    if ! cmp "single/$f" "out/report/$f"; then
      echo "FAIL: the merged $f differs from a single run's" >&2
      exit 1
    fi
  done
  echo "merged report equals the single run's"
}

run_parallel() {
  command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed"; exit $skip; }
  local lines=(
    'mkdir -p out/shards'
    'parallel --jobs 8 fruitring-sim $study --jobs $(( ($(nproc) + 7) / 8 )) --shard {}/8 --out out/shards/shard-{}.json ::: $(seq 8)'
    'fruitring-sim merge out/shards/shard-*.json --out out/report'
  )
  for line in "${lines[@]}"; do documented "$line"; done
  for line in "${lines[@]}"; do eval "$line"; done
  check_report
}

tmp=""
stop_daemons() {
  [ -n "$tmp" ] || return 0
  local f pid
  for f in slurmd slurmctld munged; do
    [ -s "$tmp/$f.pid" ] || continue
    pid=$(cat "$tmp/$f.pid")
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  mkdir -p "$work/logs"
  cp "$tmp"/*.log "$tmp/slurm.conf" "$work/logs/" 2>/dev/null || true  # kept for a look afterwards
  rm -rf "$tmp"
}

show_logs() {
  local f
  for f in "$tmp"/*.log; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  return 0
}

# A free TCP port from a random start (other runs of this test may hold some).
free_port() {
  local p=$((20000 + RANDOM % 30000))
  while ss -Htln "sport = :$p" | grep -q . || ss -Htln "sport = :$((p + 1))" | grep -q .; do
    p=$((p + 2))
  done
  echo "$p"
}

run_slurm() {
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: a Slurm cluster needs root"; exit $skip; }
  local p
  for p in munged slurmctld slurmd sbatch srun sinfo ss; do
    command -v "$p" >/dev/null || PATH="$PATH:/usr/sbin" command -v "$p" >/dev/null ||
      { echo "SKIP: $p is not installed"; exit $skip; }
  done
  export PATH="$PATH:/usr/sbin"
  tmp=$(mktemp -d /tmp/fruitring-slurm.XXXXXX)
  trap stop_daemons EXIT
  trap 'exit 143' TERM INT HUP  # a timeout's signal still stops the daemons
  mkdir -p "$tmp/state" "$tmp/spool" "$tmp/munge"
  chmod 755 "$tmp" "$tmp/munge"  # munged wants its socket's directories open to all

  # munge with its own key and socket, so that it meets no other munged on the machine.
  head -c 1024 /dev/urandom >"$tmp/munge.key"
  chmod 400 "$tmp/munge.key"
  if ! munged --socket="$tmp/munge/socket" --key-file="$tmp/munge.key" \
    --pid-file="$tmp/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" \
    2>"$tmp/munged.err.log"; then
    show_logs
    echo "SKIP: munged does not start here"
    exit $skip
  fi

  local host port
  host=$(hostname -s)
  port=$(free_port)
  cat >"$tmp/slurm.conf" <<EOF
ClusterName=fruitring
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$tmp/munge/socket
SlurmUser=root
SlurmdUser=root
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
# Schedule at once and often: the test's jobs take a second.
SchedulerParameters=batch_sched_delay=0,sched_interval=1,sched_min_interval=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=sim Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF="$tmp/slurm.conf"
  if ! slurmctld -f "$SLURM_CONF" || ! slurmd -f "$SLURM_CONF"; then
    show_logs
    echo "SKIP: the Slurm daemons do not start here"
    exit $skip
  fi
  local state=""
  for _ in $(seq 100); do
    state=$(sinfo -h -o %T 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.1
  done
  if [ "$state" != idle ]; then
    show_logs
    echo "SKIP: the Slurm node did not become idle (state: ${state:-none})"
    exit $skip
  fi
  # The controller's first scheduling pass comes a few seconds after it starts: wait for it with
  # a job step (srun returns as soon as its step ends; sbatch --wait polls at growing intervals).
  if ! timeout 30 srun --quiet true; then
    show_logs
    echo "SKIP: the Slurm cluster runs no job here"
    exit $skip
  fi

  local lines=(
    'jid=$(sbatch --parsable --array=1-8 tools/sim-slurm.sbatch out $study)'
    'sbatch --wait --dependency=afterok:$jid --kill-on-invalid-dep=yes --wrap "fruitring-sim merge out/shards/shard-*.json --out out/report"'
  )
  for line in "${lines[@]}"; do documented "$line"; done
  local jid
  for line in "${lines[@]}"; do
    if ! eval "$line"; then
      cat slurm-*.out 2>/dev/null || true
      show_logs
      echo "FAIL: $line" >&2
      exit 1
    fi
  done
  local shards
  shards=$(ls out/shards | wc -l)
  [ "$shards" -eq 8 ] || { echo "FAIL: $shards shard files, not 8" >&2; exit 1; }
  check_report
}

case "$mode" in
  slurm) run_slurm ;;
  parallel) run_parallel ;;
  *)
    echo "usage: $0 slurm|parallel FRUITRING_SIM SOURCE_DIR WORK_DIR" >&2
    exit 2
    ;;
esac
