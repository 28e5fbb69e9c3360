#!/usr/bin/env python3
"""Secrets stay where they are meant to be. A machine and a floor on real Mosquitto and
PostgreSQL, every secret set to a value of its own (the machine's broker password and command
key in its settings file, the hashed codes and reset password, the collector's broker password,
the floor operator's password, codes typed at the machine's prompts, right and wrong), then
driven through a start, --print-settings, settings errors on the secret lines, a broker that is
not there, a wrong password, a good run with a code refused and one accepted, a crash, the books
read every way, the floor page: no secret may appear in anything said, any file written, any
table, any page or log, but where it is meant to be (the settings file, the collector's password
file, the floor's table of command keys).

usage: secrets_test.py FRUITRING FRUITRING_RUN FRUITRING_AUDIT FRUITRING_FLOOR SOURCE_DIR"""

import os
import secrets
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402
from floor_web_test import login, request  # noqa: E402


def main():
    game, run, audit, floor_program, source = sys.argv[1:6]
    root = fl.TempRoot("fruitring-secrets")
    pg = broker = floor = None
    said = []  # (what, text) of every output
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL: " + what, file=sys.stderr)

    def do(what, args, stdin="", timeout=120, env=None):
        p = subprocess.run(args, input=stdin, capture_output=True, text=True, timeout=timeout,
                           env=env)
        said.append((what, p.stdout + p.stderr))
        return p

    # Each value distinct and long enough that it cannot turn up by chance.
    machine_pw = "mpw-" + secrets.token_hex(10)
    command_key = secrets.token_hex(32)
    reset_pw = "rpw-" + secrets.token_hex(8)
    codes = {name: str(secrets.randbelow(9 * 10**8) + 10**8)
             for name in ("statistics_code", "operator_code_1")}
    wrong_code = str(secrets.randbelow(9 * 10**8) + 10**8)
    operator_pw = "opw-" + secrets.token_hex(10)
    try:
        pg, broker, floor, collector_pw = fl.start_floor(root.path, source, floor_program,
                                                          {"m01": machine_pw})
        wanted = {"the machine's broker password": machine_pw, "the command key": command_key,
                  "the command key (upper case)": command_key.upper(),
                  "the reset password": reset_pw, "a wrong code typed": wrong_code,
                  "the collector's broker password": collector_pw,
                  "the floor operator's password": operator_pw}
        wanted.update({"the " + k.replace("_", " "): v for k, v in codes.items()})

        r = do("add-operator", [floor_program, "add-operator", "alice", "--db", pg.url],
               operator_pw + "\n")
        expect(r.returncode == 0, "add-operator: " + r.stderr)
        r = do("machine-key", [floor_program, "machine-key", "m01", "--db", pg.url],
               command_key + "\n")
        expect(r.returncode == 0, "machine-key: " + r.stderr)

        d = os.path.join(root.path, "m01")
        os.makedirs(d)
        settings = os.path.join(d, "settings.toml")
        state = os.path.join(d, "state")

        def machine(broker_url, password):
            fl.machine_settings(settings, broker_url, "m01", password, command_key)
            with open(settings, "a") as f:
                f.write('state_dir = "%s"\n' % state)
            for name, value in [("reset_password", reset_pw)] + list(codes.items()):
                r = do("--set-secret " + name, [game, "--settings", settings, "--set-secret", name],
                       "%s\n%s\n" % (value, value))
                expect(r.returncode == 0, "--set-secret %s: %s" % (name, r.stderr))

        machine(broker.url, machine_pw)
        do("--print-settings", [game, "--settings", settings, "--print-settings"])
        # Each secret line written wrong: the message names the line, never its value.
        for bad in ('floor_password = %s\n' % machine_pw, 'floor_password = "%s\n' % machine_pw,
                    'floor_command_key = %s\n' % command_key,
                    'floor_command_key = "%s"\n' % (command_key[:-1] + "z")):
            path = os.path.join(d, "bad.toml")
            with open(path, "w") as f:
                f.write('floor_broker = "%s"\nfloor_machine_id = "m01"\n' % broker.url + bad)
            os.chmod(path, 0o600)
            r = do("a bad secret line", [run, "--settings", path, "--state-dir",
                                          os.path.join(d, "bad-state"), "-"], "frames 1\n")
            expect(r.returncode != 0, "a bad secret line was taken: " + bad.split(" ")[0])

        scn = os.path.join(root.path, "play.scn")
        fl.rounds_scenario(scn, 2)
        with open(scn, "a") as f:
            # The statistics code refused, then accepted; the reset password typed, then refused.
            f.write("answer %s\nkey down F6\nframes 2\nkey up F6\nframes 5\n" % wrong_code)
            f.write("answer %s\nkey down F6\nframes 2\nkey up F6\nframes 5\n"
                    % codes["statistics_code"])
        plays = [("a broker that is not there", "mqtt://127.0.0.1:%d" % fl.free_port(),
                  machine_pw),
                 ("a wrong broker password", broker.url, "wrong-" + machine_pw),
                 ("the floor", broker.url, machine_pw)]
        for what, url, password in plays:
            machine(url, password)
            p = do(what, [run, "--settings", settings, "--state-dir", state, "--floor-wait",
                          "5000", scn])
            if what == "a wrong broker password":
                # Refused, and said so: not taken for a broker that is away.
                expect("wrong user name or password" in p.stderr,
                       "a refused password went unsaid: " + p.stderr)
        r = subprocess.run(["psql", "-h", "127.0.0.1", "-p", str(pg.port), "-U", "postgres",
                            "-d", "floor", "-Atc", "SELECT count(*) FROM records"],
                           capture_output=True, text=True)
        expect(r.stdout.strip() not in ("", "0"), "the floor took no records: " + r.stdout)
        # A crash: the machine aborted in the middle of a run.
        p = subprocess.Popen([run, "--settings", settings, "--state-dir", state, "-"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        p.stdin.write("frames 100000000\n")
        p.stdin.close()
        time.sleep(1.5)
        os.kill(p.pid, signal.SIGSEGV)
        said.append(("a crash", p.stdout.read()))
        p.wait(30)
        # The books, every way they are read.
        for cmd in (["meters"], ["events"], ["recall"], ["check"],
                    ["export", "--csv", os.path.join(root.path, "csv")]):
            do("fruitring-audit " + cmd[0], [audit, "--state-dir", state] + cmd)
        # The floor: its pages and API, its tables (the command keys but where they belong).
        status, _, _, session = login(floor.port, "alice", operator_pw)
        expect(status == 303, "no login to the floor page: %s" % status)
        login(floor.port, "alice", "not-" + operator_pw)
        for path in ("/", "/machine/m01", "/api/machines", "/api/machines/m01",
                     "/export.csv"):
            status, _, body = request(floor.port, "GET", path, cookie=session)
            said.append(("the floor's " + path, body))
            expect(status == 200, "the floor's %s: %s" % (path, status))
        tables = [t[0] for t in pg.sql("SELECT tablename FROM pg_tables WHERE schemaname = "
                                       "'public'")]
        for t in tables:
            rows = pg.sql("SELECT (to_jsonb(t) - 'command_key')::text FROM %s t" % t)
            said.append(("the floor's table " + t, "\n".join(r[0] for r in rows)))
        keys = pg.sql("SELECT command_key FROM machines WHERE id = 'm01'")
        expect(keys and keys[0][0] == command_key, "the command key is not where it belongs")
    finally:
        fl.stop_floor(pg, broker, floor)
    # Every file written, but the three where secrets belong.
    meant = {settings, os.path.join(d, "bad.toml"), floor.pwfile, scn}
    for top, dirs, files in os.walk(root.path):
        if top == root.path and "pg" in dirs:
            dirs.remove("pg")  # PostgreSQL's own files: its tables are read above, its log here
            files = files + [os.path.join("pg", "log")]
        for name in files:
            path = os.path.join(top, name)
            if path in meant or os.path.islink(path):
                continue
            try:
                with open(path, "rb") as f:
                    said.append(("the file " + os.path.relpath(path, root.path),
                                 f.read().decode("latin-1")))
            except OSError:
                pass  # the database's own files, owned by its user
    outputs = dict(said)
    for what, wanted_text in [("fruitring-audit events", '"code_refused"'),
                              ("fruitring-audit events", '"code_accepted"'),
                              ("the file broker/log", "not authorised")]:
        expect(wanted_text in outputs.get(what, ""), "%s does not say %s: %s"
               % (what, wanted_text, outputs.get(what, "")[-300:]))
    found = 0
    for what, text in said:
        for name, value in wanted.items():
            if value in text:
                found += 1
                at = text.index(value)
                expect(False, "%s in %s: ...%s..." % (name, what, text[max(0, at - 80):at + 40]))
    print("%d outputs, files, pages and tables searched for %d secrets: %d found"
          % (len(said), len(wanted), found))
    root.cleanup()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
