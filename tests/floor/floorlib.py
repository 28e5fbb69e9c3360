"""Real servers for the floor's tests: PostgreSQL, Mosquitto (with the shipped ACL and a password
file) and fruitring-floor, each on a loopback port in a temporary directory, stopped by its pid."""

import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

SKIP = 77
PG_BIN = "/usr/lib/postgresql/15/bin"


def unavailable(why):
    """A server that cannot start: a failure under CI, a skip elsewhere."""
    print("floor test: " + why, file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") == "true" else SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def kill(proc, sig=signal.SIGKILL):
    if proc and proc.poll() is None:
        os.kill(proc.pid, sig)
        proc.wait(timeout=20)


class TempRoot:
    def __init__(self, name):
        # Readable by the postgres user, who runs the database from a directory of its own inside.
        self.path = tempfile.mkdtemp(prefix=name + "-")
        os.chmod(self.path, 0o755)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Postgres:
    def __init__(self, root):
        self.dir = os.path.join(root, "pg")
        self.port = free_port()
        self.as_root = os.geteuid() == 0
        if not os.path.exists(os.path.join(PG_BIN, "initdb")):
            unavailable("PostgreSQL is not installed (./scripts/setup installs it)")
        os.makedirs(self.dir)
        if self.as_root:
            shutil.chown(self.dir, "postgres", "postgres")
        os.chmod(self.dir, 0o700)
        r = self._run(f"{PG_BIN}/initdb -D {self.dir} -A trust -U postgres")
        if r.returncode != 0:
            unavailable("initdb failed: " + r.stderr[-500:])
        self.url = f"postgresql://postgres@127.0.0.1:{self.port}/floor"

    def _run(self, cmd):
        if self.as_root:
            cmd = ["su", "postgres", "-s", "/bin/sh", "-c", cmd]
        else:
            cmd = ["/bin/sh", "-c", cmd]
        return subprocess.run(cmd, capture_output=True, text=True, cwd="/")

    def start(self, durable=False):
        # The tests need no power-loss safety; the benchmark measures with it.
        extra = "" if durable else " -c fsync=off"
        r = self._run(
            f"{PG_BIN}/pg_ctl -D {self.dir} -o '-p {self.port} -k {self.dir} "
            f"-c listen_addresses=127.0.0.1{extra}' -l {self.dir}/log -w start")
        if r.returncode != 0:
            unavailable("PostgreSQL did not start: " + r.stdout[-500:] + r.stderr[-500:])

    def create_db(self):
        r = subprocess.run(["psql", "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres",
                            "-c", "create database floor"], capture_output=True, text=True)
        if r.returncode != 0:
            unavailable("cannot create the database: " + r.stderr)

    def stop(self, mode="fast"):
        self._run(f"{PG_BIN}/pg_ctl -D {self.dir} -m {mode} -w stop")

    def sql(self, query):
        r = subprocess.run(["psql", "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres",
                            "-d", "floor", "-At", "-F", "\t", "-c", query],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        return [line.split("\t") for line in r.stdout.splitlines() if line]


def shipped_broker_conf(source_dir, port, directory, passwd, acl, anonymous=False):
    """The shipped mosquitto.conf with this test's port, files and directory; without its TLS
    listener (the certificates are the site's)."""
    out = []
    tls = ("certfile", "keyfile", "cafile", "tls_version")
    in_tls = False
    with open(os.path.join(source_dir, "packaging/floor/mosquitto.conf")) as f:
        for line in f:
            key = line.split(" ", 1)[0].strip()
            if key == "listener":
                in_tls = line.startswith("listener 8883")
            if in_tls and (key in tls or key in ("listener", "use_username_as_clientid")):
                continue
            if line.startswith("listener "):
                line = f"listener {port} 127.0.0.1\n"
            elif key == "password_file":
                line = "" if anonymous else f"password_file {passwd}\n"
            elif key == "acl_file":
                line = "" if anonymous else f"acl_file {acl}\n"
            elif key == "allow_anonymous" and anonymous:
                line = "allow_anonymous true\n"
            elif key == "persistence_location":
                line = f"persistence_location {directory}/\n"
            out.append(line)
    return "".join(out)


class Broker:
    """Mosquitto with the shipped ACL and a password file of the floor and the machines."""

    def __init__(self, root, source_dir, accounts, anonymous=False, collectors=("fruitring-floor",)):
        if not shutil.which("mosquitto") or not shutil.which("mosquitto_passwd"):
            unavailable("Mosquitto is not installed (./scripts/setup installs it)")
        self.dir = os.path.join(root, "broker")
        os.makedirs(self.dir)
        self.port = free_port()
        self.passwd = os.path.join(self.dir, "passwd")
        if not anonymous:
            # Written in clear, then hashed in place at once (one process for any number).
            with open(self.passwd, "w") as f:
                for user, password in accounts.items():
                    f.write(f"{user}:{password}\n")
            os.chmod(self.passwd, 0o600)
            subprocess.run(["mosquitto_passwd", "-U", self.passwd], check=True,
                           capture_output=True)
        acl = os.path.join(self.dir, "acl")
        with open(os.path.join(source_dir, "packaging/floor/mosquitto.acl")) as f:
            shipped = f.read()
        # The shipped collector's block again for every further collector's own account.
        block = shipped[shipped.index("user fruitring-floor"):shipped.index("\n\n", shipped.index(
            "user fruitring-floor"))]
        with open(acl, "w") as f:
            f.write(shipped)
            for c in collectors:
                if c != "fruitring-floor":
                    f.write("\n" + block.replace("user fruitring-floor", "user " + c) + "\n")
        os.chmod(acl, 0o600)
        self.conf = os.path.join(self.dir, "mosquitto.conf")
        with open(self.conf, "w") as f:
            # As root, the broker would change to its own user, who cannot read these files.
            f.write(f"user {pwd.getpwuid(os.geteuid()).pw_name}\n")
            f.write(shipped_broker_conf(source_dir, self.port, self.dir, self.passwd, acl,
                                        anonymous))
        self.proc = None
        self.url = f"mqtt://127.0.0.1:{self.port}"

    def start(self):
        self.log = open(os.path.join(self.dir, "log"), "a")
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        if not wait_port(self.port):
            unavailable("Mosquitto did not start")

    def stop(self, sig=signal.SIGKILL):
        kill(self.proc, sig)


class Floor:
    """fruitring-floor: the collector and the page."""

    def __init__(self, program, root, broker, db_url, password, name="floor",
                 username="fruitring-floor"):
        self.program, self.broker, self.db = program, broker, db_url
        self.username = username
        self.port = free_port()
        self.name = name
        self.pwfile = os.path.join(root, name + "-broker-password")
        with open(self.pwfile, "w") as f:
            f.write(password + "\n")
        os.chmod(self.pwfile, 0o600)
        self.logfile = os.path.join(root, name + ".log")
        self.proc = None

    def start(self):
        self.log = open(self.logfile, "a")
        env = dict(os.environ)
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"),
                                                     "suppressions=" + supp]))
        self.proc = subprocess.Popen(
            [self.program, "--broker", self.broker.url, "--db", self.db, "--http",
             f"127.0.0.1:{self.port}", "--username", self.username, "--password-file",
             self.pwfile],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)
        if not wait_port(self.port, 20):
            raise RuntimeError("fruitring-floor did not start; see " + self.logfile)

    def stop(self, sig=signal.SIGKILL):
        kill(self.proc, sig)

    def command(self, *args, stdin=""):
        return subprocess.run([self.program] + list(args), input=stdin, capture_output=True,
                              text=True)


def start_floor(root, source, floor_program, machine_passwords,
                collectors=("fruitring-floor",)):
    """PostgreSQL, the broker with the machines' accounts (and the collectors', all with one
    password) and the first collector, each started and ready; returns them with the collectors'
    broker password."""
    floor_password = secrets.token_hex(12)
    pg = broker = floor = None
    try:
        pg = Postgres(root)
        pg.start()
        pg.create_db()
        broker = Broker(root, source, {**{c: floor_password for c in collectors},
                                       **machine_passwords}, collectors=collectors)
        broker.start()
        floor = Floor(floor_program, root, broker, pg.url, floor_password)
        floor.start()
    except BaseException:
        # What did start is stopped here: the caller has nothing to stop yet.
        stop_floor(pg, broker, floor)
        raise
    return pg, broker, floor, floor_password


def stop_floor(pg, broker, floor, root=None):
    """Stops what start_floor started (any of them may be None), the collector first; then removes
    root, unless FLOOR_TEST_KEEP=1 keeps it to look at."""
    for started in (floor, broker):
        if started:
            started.stop()
    if pg:
        pg.stop("immediate")
    if root and os.environ.get("FLOOR_TEST_KEEP") != "1":
        root.cleanup()


def need_chromium():
    """The browser tests need headless Chromium and its driver (skipped without, failed under CI)."""
    if not os.path.exists("/usr/bin/chromedriver") or not os.path.exists("/usr/bin/chromium"):
        unavailable("chromium and chromium-driver are not installed")


def chromium(height=1000, lang=None):
    """Headless Chromium through selenium, 1400 px wide, as the floor's browser tests drive it."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    opts.add_argument("--headless=new")
    opts.add_argument("--disable-gpu")
    opts.add_argument(f"--window-size=1400,{height}")
    if lang:
        opts.add_argument(f"--lang={lang}")
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)


def end_browser_test(failures, pg, broker, floor, driver, root):
    """A browser test's end, whatever happened: the floor's log when something failed, then the
    browser and every server stopped."""
    if failures and floor:
        with open(floor.logfile) as f:
            print(f.read()[-3000:], file=sys.stderr)
    if driver:
        driver.quit()
    stop_floor(pg, broker, floor, root)


def machine_settings(path, broker_url, machine, password, key):
    with open(path, "w") as f:
        f.write(f'floor_broker = "{broker_url}"\nfloor_machine_id = "{machine}"\n'
                f'floor_username = "{machine}"\nfloor_password = "{password}"\n'
                f'floor_command_key = "{key}"\n')
    os.chmod(path, 0o600)


def books_meters(state_dir):
    """The machine's own books: its meters, every one, from its audit database."""
    db = sqlite3.connect(f"file:{state_dir}/audit.sqlite3?mode=ro", uri=True)
    try:
        return {(n, int(s)): float(v) for n, s, v in
                db.execute("SELECT name, seat, value FROM meters")}
    finally:
        db.close()


def books_last_seq(state_dir):
    db = sqlite3.connect(f"file:{state_dir}/audit.sqlite3?mode=ro", uri=True)
    try:
        return db.execute("SELECT coalesce(max(seq), 0) FROM journal").fetchone()[0]
    finally:
        db.close()


ROUND = """key down Q
key down W
key down E
frames 3
key up Q
key up W
key up E
key down Right
frames 1
key up Right
until cambas == 3 max 3000
frames 400
key down Up
frames 1
key up Up
frames 5
"""


def rounds_scenario(path, rounds):
    with open(path, "w") as f:
        f.write("# rounds of three one-point bets, each started, settled and collected\n")
        f.write(ROUND * rounds)


def publish(broker, user, password, topic, payload, retain=False):
    """One message with a machine's own account, as anything on the floor network could send."""
    args = ["mosquitto_pub", "-p", str(broker.port), "-u", user, "-P", password, "-t", topic,
            "-q", "1", "-s"]
    if retain:
        args.append("-r")
    r = subprocess.run(args, input=payload if isinstance(payload, bytes) else payload.encode(),
                       capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("mosquitto_pub: " + r.stderr.decode())


def floor_meters(pg, machine):
    """A machine's meters on the floor, of its current books generation."""
    return {(r[0], int(r[1])): float(r[2]) for r in pg.sql(
        "SELECT t.meter, t.seat, t.value FROM meters t JOIN machines m ON m.id = t.machine "
        f"AND m.generation = t.generation WHERE t.machine = '{machine}'")}
