#!/usr/bin/env bash
# The floor page at MACHINES machines (default 10,000) with ROUNDS rounds each today (default
# 3,000): the tables filled in PostgreSQL directly (machines, their meters, today's daily meters,
# the hourly meters of every hour of the last seven days, generations, a few alerts and events;
# the rounds themselves in the rounds table), then `/`, `/api/machines`, the day, shift and week
# reports and a machine's page fetched with a session. Prints the median and the slowest of 10
# fetches of each.
#   scripts/bench-floor-page.sh [MACHINES] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
machines=${1:-10000}
rounds=${2:-3000}
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target fruitring-floor >/dev/null
exec python3 - "$build" "$machines" "$rounds" <<'PY'
import http.client, os, re, secrets, statistics, subprocess, sys, time, urllib.parse
sys.path.insert(0, "tests/floor")
import floorlib as fl

build, machines, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
root = fl.TempRoot("fruitring-bench-floor-page")
pg = broker = floor = None
try:
    password = secrets.token_hex(8)
    pg = fl.Postgres(root.path)
    pg.start()
    pg.create_db()
    broker = fl.Broker(root.path, ".", {"fruitring-floor": password})
    broker.start()
    floor = fl.Floor(os.path.join(build, "fruitring-floor"), root.path, broker, pg.url, password)
    floor.start()
    time.sleep(2)
    floor.command("add-operator", "alice", "--db", pg.url, stdin="correct horse battery\n")
    now = int(time.time() * 1000)
    t = time.time()
    pg.sql(f"""
INSERT INTO machines(id, status, last_seen, heard, generation, state, records, status_interval)
  SELECT 'm' || i, 'online', now(), now(), 1,
    '{{"credits": [2000, 2000, 2000], "reserve": 600000}}', {rounds} * 3, 15
  FROM generate_series(1, {machines}) i;
INSERT INTO generations(machine, generation, stored_seq)
  SELECT id, 1, records FROM machines;
INSERT INTO meters(machine, generation, meter, seat, value, seq)
  SELECT m.id, 1, k, s, 1000, 1 FROM machines m,
    unnest(ARRAY['bet', 'won', 'fee_revenue', 'games', 'coins_in']) k, generate_series(0, 3) s;
INSERT INTO daily(machine, day, rounds, stakes, payouts)
  SELECT id, current_date, {rounds}, {rounds} * 3, {rounds} * 2 FROM machines;
INSERT INTO hourly(hour, machine, games, hits, stakes, paid, fee_revenue, coins_in, credit_in)
  SELECT h, m.id, {rounds} / 24, {rounds} / 48, {rounds} / 8, {rounds} / 12, {rounds} / 80, 3, 30
  FROM machines m, generate_series(date_trunc('day', now()) - interval '6 days',
                                   date_trunc('day', now()) + interval '23 hours',
                                   interval '1 hour') h;
INSERT INTO alerts(machine, kind, detail)
  SELECT id, 'books rebuilt', 'the books began again' FROM machines WHERE random() < 0.05;
INSERT INTO rounds(machine, generation, seq, round, time, seat, stop, kind, record)
  SELECT m.id, 1, r * 3, r, {now} - ({rounds} - r) * 3000, 1, r % 24, 'loss',
    '{{"round": 1, "bets": [[1, 1, 1]], "payouts": [0, 0, 0]}}'
  FROM machines m, generate_series(1, {rounds}) r;
ANALYZE;""")
    print(f"filled {machines} machines x {rounds} rounds in {time.time() - t:.0f} s", flush=True)

    def get(path, cookie=""):
        c = http.client.HTTPConnection("127.0.0.1", floor.port, timeout=60)
        c.request("GET", path, headers={"Cookie": cookie})
        r = c.getresponse()
        body = r.read()
        return r, body

    r, body = get("/login")
    cookie = r.getheader("Set-Cookie").split(";")[0]
    token = re.search(rb'name="csrf" value="([0-9a-f]+)"', body).group(1).decode()
    c = http.client.HTTPConnection("127.0.0.1", floor.port, timeout=60)
    c.request("POST", "/login", urllib.parse.urlencode(
        {"name": "alice", "password": "correct horse battery", "csrf": token}),
        {"Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
    session = c.getresponse().getheader("Set-Cookie").split(";")[0]
    for path in ("/", "/?sort=return&dir=desc&alert=any", "/api/machines", "/report?period=day",
                 "/report?period=shift", "/report?period=week", "/machine/m1"):
        times = []
        for _ in range(10):
            t = time.time()
            r, body = get(path, session)
            times.append((time.time() - t) * 1000)
            assert r.status == 200, r.status
        print(f"{path}: {len(body)} bytes, median {statistics.median(times):.0f} ms, "
              f"slowest {max(times):.0f} ms")
finally:
    if floor: floor.stop()
    if broker: broker.stop()
    if pg: pg.stop("immediate")
    root.cleanup()
PY
