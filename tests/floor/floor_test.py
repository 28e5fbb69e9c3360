#!/usr/bin/env python3
"""A floor of 20 machines playing while the broker, the collector and PostgreSQL are killed and
restarted and machines are killed mid-play: at the end every machine's meters in PostgreSQL equal
its own books exactly, with every record stored once, and `fruitring-floor check` says so.

usage: floor_test.py FRUITRING_RUN FRUITRING_FLOOR SOURCE_DIR WORK_DIR"""

import os
import random
import secrets
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402

MACHINES = 20


def main():
    run, floor_program, source = sys.argv[1], sys.argv[2], sys.argv[3]
    root = fl.TempRoot("fruitring-floor-test")
    procs = {}
    pg = broker = floor = None
    try:
        ids = [f"m{i:02d}" for i in range(1, MACHINES + 1)]
        passwords = {m: secrets.token_hex(12) for m in ids}
        pg, broker, floor, _ = fl.start_floor(root.path, source, floor_program, passwords)

        dirs = {}
        for m in ids:
            d = os.path.join(root.path, m)
            os.makedirs(d)
            fl.machine_settings(os.path.join(d, "settings.toml"), broker.url, m, passwords[m],
                                secrets.token_hex(32))
            dirs[m] = d
        scn = os.path.join(root.path, "rounds.scn")
        fl.rounds_scenario(scn, 6)
        empty = os.path.join(root.path, "empty.scn")
        with open(empty, "w") as f:
            f.write("frames 1\n")

        def play(m, seed, scenario=scn, wait=2000):
            return subprocess.Popen(
                [run, "--state-dir", os.path.join(dirs[m], "state"), "--settings",
                 os.path.join(dirs[m], "settings.toml"), "--seed", str(seed),
                 "--floor-wait", str(wait), scenario],
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(dirs[m], "log"), "a"))

        rng = random.Random(7)
        # Each phase plays a run on every machine while one part of the floor goes away.
        disruptions = ["none", "broker", "collector", "postgres", "machines", "broker+collector",
                       "none"]
        for phase, what in enumerate(disruptions):
            for m in ids:
                procs[m] = play(m, phase * 100 + int(m[1:]))
            time.sleep(0.3)
            if what in ("broker", "broker+collector"):
                broker.stop()
            if what in ("collector", "broker+collector"):
                floor.stop()
            if what == "postgres":
                pg.stop("immediate")
            if what == "machines":
                for m in rng.sample(ids, 5):
                    fl.kill(procs[m])
            time.sleep(1.0)
            if what in ("broker", "broker+collector"):
                broker.start()
            if what in ("collector", "broker+collector"):
                floor.start()
            if what == "postgres":
                pg.start()
            for m in ids:
                procs[m].wait(timeout=300)
            print(f"phase {phase} ({what}) played", flush=True)

        # Every machine comes back with the floor whole and sends what it still holds, and what
        # the floor asks for again (records a killed broker or collector had taken and lost).
        deadline = time.time() + 120
        passes = 0
        while True:
            passes += 1
            for m in ids:
                procs[m] = play(m, 9999, empty, 20000)
            for m in ids:
                procs[m].wait(timeout=300)
            want = {m: fl.books_last_seq(os.path.join(dirs[m], "state")) for m in ids}
            time.sleep(1)
            got = {r[0]: (int(r[1]), int(r[2])) for r in pg.sql(
                "SELECT m.id, g.stored_seq, (SELECT count(*) FROM records r WHERE r.machine = m.id) "
                "FROM machines m JOIN generations g ON g.machine = m.id "
                "AND g.generation = m.generation")}
            if all(got.get(m) == (want[m], want[m]) for m in ids) or time.time() > deadline:
                break
        print(f"caught up after {passes} pass(es) of the machines", flush=True)
        failures = []
        for m in ids:
            if got.get(m) != (want[m], want[m]):
                failures.append(f"{m}: the books hold {want[m]} records, the floor "
                                f"(stored without a gap, stored) {got.get(m)}")
        for m in ids:
            books = fl.books_meters(os.path.join(dirs[m], "state"))
            floor_meters = {(r[0], int(r[1])): float(r[2]) for r in pg.sql(
                f"SELECT meter, seat, value FROM meters WHERE machine = '{m}'")}
            for key in set(books) | set(floor_meters):
                if books.get(key, 0.0) != floor_meters.get(key, 0.0):
                    failures.append(f"{m}: meter {key}: books {books.get(key)}, floor "
                                    f"{floor_meters.get(key)}")
            if books.get(("games", 0), 0) < 6:
                failures.append(f"{m}: only {books.get(('games', 0))} rounds played")
        c = floor.command("check", "--db", pg.url)
        if c.returncode != 0:
            failures.append("fruitring-floor check: " + c.stdout + c.stderr)
        # The check sees a meter that differs from the records.
        pg.sql("UPDATE meters SET value = value + 1 WHERE machine = 'm01' AND meter = 'bet' "
               "AND seat = 0")
        c = floor.command("check", "--db", pg.url)
        if c.returncode != 1 or "m01: meter bet" not in c.stdout:
            failures.append("check missed a changed meter: " + c.stdout + c.stderr)
        pg.sql("UPDATE meters SET value = value - 1 WHERE machine = 'm01' AND meter = 'bet' "
               "AND seat = 0")
        gaps = pg.sql("SELECT count(*), count(cleared) FROM alerts WHERE kind = 'sequence gap'")[0]
        if gaps[0] != gaps[1]:
            failures.append(f"gap alerts left open: {gaps}")
        print(f"sequence gaps seen and filled again: {gaps[1]}")
        total = sum(want.values())
        print(f"{MACHINES} machines, {total} records, "
              f"{sum(int(r[0]) for r in pg.sql('SELECT count(*) FROM rounds'))} rounds on the floor")
        if failures:
            print("\n".join(failures), file=sys.stderr)
            with open(floor.logfile) as f:
                print(f.read()[-3000:], file=sys.stderr)
            return 1
        return 0
    finally:
        for p in procs.values():
            fl.kill(p)
        fl.stop_floor(pg, broker, floor, root)


if __name__ == "__main__":
    sys.exit(main())
