#!/usr/bin/env bash
# The floor under load, all on this host: MACHINES machines (default 1,000), each with its own
# account, replay a real machine's journal (recorded from the runner: a round and the rows
# around it every 3 s each) through Mosquitto with the shipped configuration and ACL into
# COLLECTORS fruitring-floor collectors (default 1) and PostgreSQL (fsync on), for SECONDS
# (default 60). The last line:
#   machines N collectors C records R stored S p50_ms X p99_ms Y collector_cores Z
# (R published, S of them in PostgreSQL; X and Y from a machine's send to the row, after a
# warm-up; Z the busiest collector's CPU). Raises its descriptor limit as far as it may.
#   scripts/bench-floor.sh [MACHINES] [SECONDS] [COLLECTORS]
set -euo pipefail
cd "$(dirname "$0")/.."
machines=${1:-1000}
seconds=${2:-60}
collectors=${3:-1}
build=build/release
# The broker holds one descriptor a machine; each load process (at most 2,500 machines) three.
want=$((machines + 1024))
[ "$want" -lt 8000 ] && want=8000
ulimit -n "$want" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt "$want" ]; then
  echo "bench-floor: $machines machines need $want descriptors; this shell may open $(ulimit -n)" >&2
  exit 1
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target fruitring-floor floor-load fruitring-run >/dev/null
exec python3 - "$build" "$machines" "$seconds" "$collectors" <<'PY'
import json, os, secrets, sqlite3, subprocess, sys, time
sys.path.insert(0, "tests/floor")
import floorlib as fl

build, machines, seconds, ncoll = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
root = fl.TempRoot("fruitring-bench-floor")
pg = broker = None
floors = []
try:
    # A real machine's journal: rounds of three bets played by the runner.
    scn = os.path.join(root.path, "rounds.scn")
    fl.rounds_scenario(scn, 12)
    state = os.path.join(root.path, "recorded")
    subprocess.run([os.path.join(build, "fruitring-run"), "--state-dir", state, "--seed", "5", scn],
                   check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(os.path.join(state, "audit.sqlite3"))
    journal = os.path.join(root.path, "journal.jsonl")
    rows = [r[0] for r in db.execute("SELECT body FROM journal ORDER BY seq")]
    db.close()
    with open(journal, "w") as f:
        f.write("\n".join(rows) + "\n")
    rounds = sum(1 for r in rows if json.loads(r)["type"] == "round")
    pg = fl.Postgres(root.path)
    pg.start(durable=True)
    pg.create_db()
    password = secrets.token_hex(8)
    names = ["fruitring-floor"] + [f"fruitring-floor-{i}" for i in range(2, ncoll + 1)]
    accounts = {f"load{i}": password for i in range(machines)}
    accounts.update({n: password for n in names})
    broker = fl.Broker(root.path, ".", accounts, collectors=names)
    broker.start()
    for i, n in enumerate(names):
        f = fl.Floor(os.path.join(build, "fruitring-floor"), root.path, broker, pg.url, password,
                     name=f"floor{i + 1}", username=n)
        f.start()
        floors.append(f)
    time.sleep(4)  # every collector's lease seen by the others
    ticks = os.sysconf("SC_CLK_TCK")
    def cpu_of(pid):
        with open(f"/proc/{pid}/stat") as fh:
            fields = fh.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / ticks
    def cpu(f):
        return cpu_of(f.proc.pid)
    per = 2500
    loads = [subprocess.Popen([os.path.join(build, "floor-load"), "--port", str(broker.port),
                               "--machines", str(min(per, machines - first)), "--first",
                               str(first), "--interval", "3", "--duration", str(seconds),
                               "--journal", journal, "--password", password],
                              stdout=subprocess.PIPE, text=True)
             for first in range(0, machines, per)]
    warm = min(10.0, seconds / 4)
    time.sleep(warm + 2)
    # The broker's and the load's too: either may be what holds the floor back.
    others = lambda: [cpu_of(broker.proc.pid), sum(cpu_of(l.pid) for l in loads)]
    c0, o0, t0 = [cpu(f) for f in floors], others(), time.time()
    since = int(t0 * 1000)
    time.sleep(max(1.0, seconds - warm))
    c1, o1, t1 = [cpu(f) for f in floors], others(), time.time()
    load_average = os.getloadavg()[0]
    published = resent = 0
    for load in loads:
        out, _ = load.communicate(timeout=400)
        if out.startswith("published"):
            published += int(out.split()[1])
            resent += int(out.split()[6])
    # What is still on its way is given a moment, as long as it keeps coming.
    stored, last = -1, -2
    for _ in range(30):
        stored = int(pg.sql("SELECT count(*) FROM records")[0][0])
        if stored >= published or stored == last:
            break
        last = stored
        time.sleep(1)
    lat = pg.sql(f"""SELECT count(*),
        percentile_cont(0.5) WITHIN GROUP (ORDER BY extract(epoch FROM received) * 1000 - time),
        percentile_cont(0.99) WITHIN GROUP (ORDER BY extract(epoch FROM received) * 1000 - time)
        FROM records WHERE time >= {since} AND time < {int(t1 * 1000)}""")[0]
    doubles = pg.sql("SELECT count(*) FROM alerts WHERE kind IN ('record changed')")[0][0]
    gaps = pg.sql("SELECT count(*) FROM machines m JOIN generations g ON g.machine = m.id "
                  "AND g.generation = m.generation WHERE g.stored_seq <> m.records")[0][0]
    cores = max((b - a) / (t1 - t0) for a, b in zip(c0, c1))
    print(f"journal: {len(rows)} rows for {rounds} rounds; {machines} machines, one round every "
          f"3 s each ({machines * len(rows) / rounds / 3:.0f} records/s)")
    print(f"measured over {t1 - t0:.0f} s after {warm:.0f} s warm-up: {lat[0]} records; "
          f"machines with records missing below the newest: {gaps}; changed records: {doubles}; "
          f"sent again by the machines (asked for, or unanswered past their wait): {resent}")
    print("collector cores: " + ", ".join(f"{(b - a) / (t1 - t0):.2f}" for a, b in zip(c0, c1)) +
          f"; broker {(o1[0] - o0[0]) / (t1 - t0):.2f}; load {(o1[1] - o0[1]) / (t1 - t0):.2f}"
          f"; this host's load average {load_average:.1f}")
    print(f"machines {machines} collectors {ncoll} records {published} stored {stored} "
          f"p50_ms {float(lat[1]):.0f} p99_ms {float(lat[2]):.0f} collector_cores {cores:.2f}")
finally:
    for f in floors:
        f.stop()
    if broker: broker.stop()
    if pg: pg.stop("immediate")
    if os.environ.get("FLOOR_TEST_KEEP") != "1":
        root.cleanup()
PY
