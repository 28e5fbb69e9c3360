#!/usr/bin/env bash
# The floor under load: light machines (default 1,000, one round every 3 s each) publish through
# one Mosquitto broker into one fruitring-floor collector and PostgreSQL (fsync on), all on this
# host. Prints the 99th percentile from a machine's commit to the row in PostgreSQL, and the
# collector's CPU. Usage: scripts/bench-floor.sh [MACHINES] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
machines=${1:-1000}
seconds=${2:-60}
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target fruitring-floor floor-load >/dev/null
exec python3 - "$build" "$machines" "$seconds" <<'PY'
import os, subprocess, sys, time
sys.path.insert(0, "tests/floor")
import floorlib as fl

build, machines, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
root = fl.TempRoot("fruitring-bench-floor")
pg = broker = floor = None
try:
    pg = fl.Postgres(root.path)
    pg.start(durable=True)
    pg.create_db()
    broker = fl.Broker(root.path, ".", {}, anonymous=True)
    broker.start()
    floor = fl.Floor(os.path.join(build, "fruitring-floor"), root.path, broker, pg.url, "-")
    floor.start()
    time.sleep(1)
    ticks = os.sysconf("SC_CLK_TCK")
    def cpu():
        with open(f"/proc/{floor.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / ticks
    warm = min(10.0, seconds / 4)
    load = subprocess.Popen([os.path.join(build, "floor-load"), "--port", str(broker.port),
                             "--machines", str(machines), "--interval", "3",
                             "--duration", str(seconds)])
    time.sleep(warm)
    c0, t0 = cpu(), time.time()
    since = int(t0 * 1000)
    time.sleep(seconds - warm)
    c1, t1 = cpu(), time.time()
    load.wait(timeout=120)
    # Let the collector finish what is queued before reading the rows.
    time.sleep(3)
    rows = pg.sql(f"""SELECT count(*),
        percentile_cont(0.5) WITHIN GROUP (ORDER BY extract(epoch FROM received) * 1000 - time),
        percentile_cont(0.99) WITHIN GROUP (ORDER BY extract(epoch FROM received) * 1000 - time),
        max(extract(epoch FROM received) * 1000 - time)
        FROM records WHERE time >= {since} AND time < {int(t1 * 1000)}""")[0]
    total = pg.sql("SELECT count(*) FROM records")[0][0]
    n, p50, p99, worst = int(rows[0]), float(rows[1]), float(rows[2]), float(rows[3])
    print(f"machines: {machines}, one round every 3 s each ({machines / 3:.0f} records/s)")
    print(f"records stored: {total}; measured over {t1 - t0:.0f} s after {warm:.0f} s warm-up: {n}")
    print(f"commit to row: median {p50:.1f} ms, p99 {p99:.1f} ms, worst {worst:.1f} ms")
    print(f"collector CPU: {(c1 - c0) / (t1 - t0):.2f} cores")
finally:
    if floor: floor.stop()
    if broker: broker.stop()
    if pg: pg.stop("immediate")
    root.cleanup()
PY
