#!/usr/bin/env python3
"""The floor's faults, with no machine coming back to repair them: each machine plays one run and
then only waits, idle, for the floor to take its records, while the broker is killed with the
machines idle afterwards (the tail), the collector is killed between receiving records and
storing them, PostgreSQL stops in the middle of a batch, messages of every poison kind arrive,
a collector is stopped with SIGTERM while records arrive, one of two collectors is killed, and a
machine's books are rebuilt. At the end, within a minute and with no machine restarted, every
machine's meters in PostgreSQL equal its books and `fruitring-floor check` says so.

usage: floor_faults_test.py FRUITRING_RUN FRUITRING_FLOOR FRUITRING_AUDIT SOURCE_DIR"""

import json
import os
import secrets
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402

MACHINES = [f"m{i:02d}" for i in range(1, 7)]
NOW = int(time.time() * 1000)


def poison(seq_hint):
    """(what, payload, leaf, retained) of every kind that once stalled or crashed the collector."""
    good = {"seq": seq_hint, "time": NOW, "type": "round", "generation": 0,
            "record": {"round": 1, "seat": 1, "stop": 3, "kind": "loss", "bets": [[1]],
                       "payouts": [0]}, "meters": [], "delta": []}

    def but(**change):
        body = json.loads(json.dumps(good))
        for k, v in change.items():
            if k.startswith("record_"):
                body["record"][k[7:]] = v
            else:
                body[k] = v
        return json.dumps(body)

    deep = "[" * 100000 + "]" * 100000
    return [
        ("status as a number", json.dumps({"status": 1}), "status", True),
        ("time as text", but(time="noon"), "records", False),
        ("round as text", but(record_round="one"), "records", False),
        ("stop as text", but(record_stop="three"), "records", False),
        ("seat as text", but(record_seat="one"), "records", False),
        ("200 KB nested 100,000 deep", '{"seq": 5, "record": ' + deep + "}", "records", False),
        ("nested 5,000 deep", '{"seq": 5, "record": ' + "[" * 5000 + "]" * 5000 + "}", "records",
         False),
        ("larger than 64 KB", but(record_kind="x" * 70000), "records", False),
        ("reserve as text", but(state={"reserve": "lots"}), "records", False),
        ("seq 2^63-1", but(seq=2 ** 63 - 1), "records", False),
        ("seq -5", but(seq=-5), "records", False),
        ("not JSON", "\x00\xff not json", "records", False),
    ]


class Machines:
    """One run per machine: a few rounds, then an idle wait for the floor (never restarted)."""

    def __init__(self, root, run, broker, passwords, keys):
        self.root, self.run, self.dirs, self.procs = root, run, {}, {}
        for m in MACHINES:
            d = os.path.join(root, m)
            os.makedirs(d)
            fl.machine_settings(os.path.join(d, "settings.toml"), broker.url, m, passwords[m],
                                keys[m])
            self.dirs[m] = d
        self.scn = os.path.join(root, "rounds.scn")
        fl.rounds_scenario(self.scn, 5)

    def play(self, seed):
        for m in MACHINES:
            self.procs[m] = subprocess.Popen(
                [self.run, "--state-dir", self.state(m), "--settings",
                 os.path.join(self.dirs[m], "settings.toml"), "--seed", str(seed + int(m[1:])),
                 "--floor-wait", "90000", self.scn],
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dirs[m], "log"), "a"))

    def state(self, m):
        return os.path.join(self.dirs[m], "state")

    def last_seq(self, m):
        try:
            return fl.books_last_seq(self.state(m))
        except Exception:  # not made yet
            return 0

    def played(self):
        """Waits until every machine has played its rounds and idles, waiting for the floor."""
        seen = {}
        for _ in range(600):
            now = {m: self.last_seq(m) for m in MACHINES}
            if now == seen and all(now.values()):
                return
            seen = now
            time.sleep(0.5)

    def finished(self, failures, what):
        for m, p in self.procs.items():
            if p.wait(timeout=180) != 0:
                failures.append(f"{what}: {m} ended with status {p.returncode}")

    def kill(self):
        for p in self.procs.values():
            fl.kill(p)


def compare(pg, machines, failures, what):
    for m in MACHINES:
        books = fl.books_meters(machines.state(m))
        floor = fl.floor_meters(pg, m)
        for key in sorted(set(books) | set(floor)):
            if books.get(key, 0.0) != floor.get(key, 0.0):
                failures.append(f"{what}: {m}: meter {key}: books {books.get(key)}, floor "
                                f"{floor.get(key)}")


def main():
    run, floor_program, audit, source = sys.argv[1:5]
    root = fl.TempRoot("fruitring-floor-faults")
    pg = broker = floor = machines = second = None
    failures = []
    try:
        passwords = {m: secrets.token_hex(12) for m in MACHINES}
        keys = {m: secrets.token_hex(32) for m in MACHINES}
        pg, broker, floor, floor_password = fl.start_floor(
            root.path, source, floor_program, passwords, ("fruitring-floor", "fruitring-floor-2"))
        machines = Machines(root.path, run, broker, passwords, keys)

        # The tail: the collector is gone while the machines play, so their records wait at the
        # broker; the machines go idle; then the broker is killed and comes back empty.
        floor.stop()
        machines.play(100)
        machines.played()
        broker.stop()
        time.sleep(0.5)
        broker.start()
        floor.start()
        machines.finished(failures, "the tail")
        compare(pg, machines, failures, "the tail")
        print("tail case done", flush=True)

        # Killed between receiving and storing: the database is away while the collector takes
        # the records in, and the collector dies holding them.
        machines.play(200)
        time.sleep(0.3)
        pg.stop("immediate")
        machines.played()
        time.sleep(1)
        floor.stop()
        pg.start()
        floor.start()
        machines.finished(failures, "collector killed")
        compare(pg, machines, failures, "collector killed")
        print("collector killed before storing: done", flush=True)

        # PostgreSQL stopped in the middle of the batches, and every kind of poison on the way.
        machines.play(300)
        time.sleep(0.2)
        pg.stop("immediate")
        time.sleep(1)
        pg.start()
        for what, payload, leaf, retain in poison(7):
            fl.publish(broker, "m01", passwords["m01"], f"fruitring/m01/{leaf}", payload, retain)
        machines.finished(failures, "postgres stopped and poison")
        compare(pg, machines, failures, "postgres stopped and poison")
        refused = {r[0] for r in pg.sql("SELECT reason FROM quarantine")}
        kinds = len(poison(7))
        if len(refused) < kinds - 3 or int(pg.sql("SELECT count(*) FROM quarantine")[0][0]) < kinds:
            failures.append(f"{kinds} poison messages, quarantined: {sorted(refused)}")
        # A record that comes again with other content is kept as it was, and said.
        first = pg.sql("SELECT body::text FROM records WHERE machine = 'm02' AND seq = 1")[0][0]
        changed = json.loads(first)
        changed["delta"] = [{"name": "bet", "seat": 0, "change": 1000}]
        fl.publish(broker, "m02", passwords["m02"], "fruitring/m02/records", json.dumps(changed))
        print("postgres stopped mid-batch, poison: done", flush=True)

        # A collector stopped with SIGTERM while records arrive: it stores what it took (or
        # leaves it unacknowledged) and ends of itself.
        machines.play(350)
        time.sleep(0.3)
        t = time.time()
        floor.stop(signal.SIGTERM)
        if floor.proc.returncode != 0 or time.time() - t > 35:
            failures.append(f"SIGTERM: the collector ended with {floor.proc.returncode} after "
                            f"{time.time() - t:.0f} s")
        floor.start()
        machines.finished(failures, "collector stopped")
        compare(pg, machines, failures, "collector stopped")
        print("collector stopped with SIGTERM: done", flush=True)

        # Two collectors share the machines; one is killed and its share moves to the other
        # within a minute (its lease lapses, its machines send again what was not taken).
        second = fl.Floor(floor_program, root.path, broker, pg.url, floor_password,
                          name="floor2", username="fruitring-floor-2")
        second.start()
        time.sleep(4)
        owners = pg.sql("SELECT count(*) FROM collectors")[0][0]
        if owners != "2":
            failures.append(f"{owners} collectors with a lease, not 2")
        machines.play(370)
        time.sleep(0.3)
        t = time.time()
        floor.stop()
        machines.finished(failures, "a collector of two killed")
        if time.time() - t > 60:
            failures.append(f"the share of a killed collector moved in {time.time() - t:.0f} s")
        compare(pg, machines, failures, "a collector of two killed")
        floor.start()
        second.stop(signal.SIGTERM)
        print(f"a collector of two killed: its share moved in {time.time() - t:.0f} s", flush=True)

        # A machine whose books are rebuilt starts a new generation at record 1.
        r = subprocess.run([audit, "--state-dir", machines.state("m06"), "rebuild", "--force"],
                           capture_output=True, text=True)
        if r.returncode != 0:
            failures.append("fruitring-audit rebuild: " + r.stderr)
        machines.play(400)
        machines.finished(failures, "rebuilt")
        print("rebuilt books: done", flush=True)

        # Within a minute, with no machine restarted: the floor equals the books, and says so.
        deadline = time.time() + 60
        while True:
            late = []
            compare(pg, machines, late, "at the end")
            c = floor.command("check", "--db", pg.url)
            if (not late and c.returncode == 0) or time.time() > deadline:
                break
            time.sleep(2)
        failures += late
        if c.returncode != 0:
            failures.append("fruitring-floor check: " + c.stdout + c.stderr)
        alerts = {(r[0], r[1]) for r in pg.sql("SELECT machine, kind FROM alerts")}
        for want in [("m06", "books rebuilt"), ("m02", "record changed"),
                     ("m01", "message refused")]:
            if want not in alerts:
                failures.append(f"no alert {want}: {sorted(alerts)}")
        kept = pg.sql("SELECT body::text FROM records WHERE machine = 'm02' AND seq = 1")[0][0]
        if json.loads(kept) != json.loads(first):
            failures.append("a record that came again with other content replaced the first")
        if failures:
            print("\n".join(failures), file=sys.stderr)
            with open(floor.logfile) as f:
                print(f.read()[-3000:], file=sys.stderr)
            return 1
        return 0
    finally:
        if machines:
            machines.kill()
        if second:
            second.stop()
        fl.stop_floor(pg, broker, floor, root)


if __name__ == "__main__":
    sys.exit(main())
