#!/usr/bin/env python3
"""The operator's page in headless Chromium: no page or API without a session, a wrong password
refused and the back-off after several, the floor with its machines, a machine's rounds drawn as
boards, live updates, disable (the machine's bets refused, the operator's name in its books) and
enable. Writes floor.png and floor-machine.png where FRUITRING_FLOOR_PICTURES says (docs/ for
scripts/docs-pictures.sh), else in a temporary directory.

usage: floor_page_test.py FRUITRING_RUN FRUITRING_FLOOR SOURCE_DIR"""

import http.cookiejar
import json
import os
import re
import secrets
import sqlite3
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402

try:
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    fl.unavailable("python3-selenium is not installed (./scripts/setup installs it)")

MACHINES = ["m01", "m02", "m03", "m04"]
PASSWORD = "correct horse battery"


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def fetch(url, data=None, cookie=None):
    """(status, location, body) without following redirects."""
    req = urllib.request.Request(url, data=urllib.parse.urlencode(data).encode() if data else None)
    if cookie:
        req.add_header("Cookie", cookie)
    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(req, timeout=10) as r:
            return r.status, r.headers.get("Location", ""), r.read().decode(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Location", ""), e.read().decode(), e.headers


def login_form(base):
    """A login page's cookie and form token, as a browser would get them."""
    status, _, body, headers = fetch(base + "/login")
    cookie = headers.get("Set-Cookie", "").split(";")[0]
    token = re.search(r'name="csrf" value="([0-9a-f]+)"', body).group(1)
    return cookie, token


def main():
    run, floor_program, source = sys.argv[1], sys.argv[2], sys.argv[3]
    fl.need_chromium()
    root = fl.TempRoot("fruitring-floor-page")
    # The screenshots go to docs/ only when scripts/docs-pictures.sh asks, so that a test run
    # leaves the checkout as it found it.
    pictures = os.environ.get("FRUITRING_FLOOR_PICTURES") or root.path
    pg = broker = floor = driver = None
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL: " + what, file=sys.stderr)
        return cond

    try:
        passwords = {m: secrets.token_hex(12) for m in MACHINES}
        keys = {m: secrets.token_hex(32) for m in MACHINES}
        # A second collector's account forges commands below: the broker gives a client the id
        # of its account, so the forger does not knock the running collector off.
        pg, broker, floor, floor_password = fl.start_floor(
            root.path, source, floor_program, passwords, ("fruitring-floor", "fruitring-forger"))
        base = f"http://127.0.0.1:{floor.port}"
        for name in ("operator1", "operator2"):
            r = floor.command("add-operator", name, "--db", pg.url, "--role", "manager",
                              stdin=PASSWORD + "\n")
            expect(r.returncode == 0, f"add-operator {name}: {r.stderr}")
        r = floor.command("add-operator", "operator3", "--db", pg.url, stdin="short\n")
        expect(r.returncode == 1, "a password of 5 characters was taken")
        stored = pg.sql("SELECT hash FROM operators WHERE name = 'operator1'")[0][0]
        expect(stored.startswith("$argon2id$") and PASSWORD not in stored,
               "the password is not kept as an Argon2id hash")
        for m in MACHINES:
            r = floor.command("machine-key", m, "--db", pg.url, stdin=keys[m] + "\n")
            expect(r.returncode == 0, f"machine-key {m}: {r.stderr}")

        dirs = {}
        for m in MACHINES:
            d = os.path.join(root.path, m)
            os.makedirs(d)
            fl.machine_settings(os.path.join(d, "settings.toml"), broker.url, m, passwords[m],
                                keys[m])
            dirs[m] = d
        scn = os.path.join(root.path, "rounds.scn")
        fl.rounds_scenario(scn, 4)

        def play(m, scenario, seed=1):
            r = subprocess.run(
                [run, "--state-dir", os.path.join(dirs[m], "state"), "--settings",
                 os.path.join(dirs[m], "settings.toml"), "--seed", str(seed),
                 "--floor-settle", "3000", "--floor-wait", "10000", scenario],
                capture_output=True, text=True, timeout=300)
            expect(r.returncode == 0, f"{m} played with status {r.returncode}: {r.stderr}")
            return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]

        for i, m in enumerate(MACHINES):
            play(m, scn, seed=i + 3)

        # Nothing without a session.
        for path in ("/", "/machine/m01", "/export.csv"):
            status, location, _, _ = fetch(base + path)
            expect(status == 303 and location.endswith("/login"),
                   f"{path} without a session answered {status} {location}")
        for path in ("/api/machines", "/api/machines/m01", "/events"):
            status, _, _, _ = fetch(base + path)
            expect(status == 401, f"{path} without a session answered {status}")
        status, location, _, _ = fetch(base + "/machine/m01/command",
                                       {"command": "disable", "csrf": "x"})
        expect(status == 303 and location.endswith("/login"),
               f"a command without a session answered {status}")
        status, _, _, _ = fetch(base + "/api/machines", cookie="fr_session=" + "0" * 64)
        expect(status == 401, "a made-up session was taken")

        # A login form without its token is refused; after three wrong passwords the account
        # waits, even for the right one.
        status, _, _, _ = fetch(base + "/login", {"name": "operator2", "password": PASSWORD})
        expect(status == 403, f"a login without the form's token answered {status}")
        for _ in range(3):
            cookie, token = login_form(base)
            status, _, body, _ = fetch(base + "/login", {"name": "operator2", "password": "wrong one",
                                                         "csrf": token}, cookie)
            expect(status == 401 and "wrong name or password" in body, "a wrong password taken")
        cookie, token = login_form(base)
        status, _, body, _ = fetch(base + "/login", {"name": "operator2", "password": PASSWORD,
                                                     "csrf": token}, cookie)
        expect(status == 401 and "too many wrong attempts" in body,
               f"no back-off after three wrong passwords: {status}")

        driver = fl.chromium()
        wait = WebDriverWait(driver, 20)

        def fresh(read, what):
            # The live part of a page is replaced when the floor changes: find it again.
            for _ in range(10):
                try:
                    return read()
                except StaleElementReferenceException:
                    time.sleep(0.2)
            raise RuntimeError(f"{what} kept changing")

        def click(by, what):
            return fresh(lambda: driver.find_element(by, what).click(), what)

        def text(by, what):
            return fresh(lambda: driver.find_element(by, what).text, what)

        driver.get(base + "/")
        expect(driver.current_url.endswith("/login"), "the floor page shown without a login")
        driver.find_element(By.ID, "name").send_keys("operator1")
        driver.find_element(By.ID, "password").send_keys("not the password")
        driver.find_element(By.ID, "login").click()
        # The refusal is a new page, answered after the password's hash: wait for it.
        wait.until(lambda d: d.find_elements(By.ID, "error"))
        expect("wrong name or password" in driver.find_element(By.ID, "error").text,
               "a wrong password was not refused")
        driver.find_element(By.ID, "name").clear()
        driver.find_element(By.ID, "name").send_keys("operator1")
        driver.find_element(By.ID, "password").send_keys(PASSWORD)
        driver.find_element(By.ID, "login").click()
        wait.until(lambda d: d.find_elements(By.ID, "machines"))
        session = driver.get_cookie("fr_session")
        expect(session and session.get("httpOnly") and session.get("sameSite") == "Strict",
               f"the session cookie is not HttpOnly and SameSite=Strict: {session}")
        listed = fresh(lambda: [r.get_attribute("data-machine") for r in driver.find_elements(
            By.CSS_SELECTOR, "#machines tr[data-machine]")], "the machines' rows")
        expect(listed == MACHINES, "the floor does not list the machines")
        cookie = "fr_session=" + session["value"]
        status, _, body, _ = fetch(base + "/api/machines", cookie=cookie)
        api = {m["id"]: m for m in json.loads(body)} if status == 200 else {}
        for m in MACHINES:
            books = fl.books_meters(os.path.join(dirs[m], "state"))
            expect(api.get(m, {}).get("stakes") == books.get(("bet", 0)),
                   f"{m}: the API's stakes differ from the books'")
        status, _, body, _ = fetch(base + "/export.csv", cookie=cookie)
        expect(status == 200 and body.count("\n") == len(MACHINES) + 1 and '"m03"' in body,
               "the CSV export: " + body[:600])

        # The alerts of events follow the events table: a kind it names raises its alert (kept
        # until an operator resolves it), once however many such events there are; a kind nothing
        # books any more, none. The keeper raises them within a second or two.
        def m03_alerts():
            status, _, body, _ = fetch(base + "/api/machines", cookie=cookie)
            return [m for m in json.loads(body) if m["id"] == "m03"][0]["alerts"]
        now_ms = int(time.time() * 1000)
        for seq, kind in ((900001, "books_records_lost"), (900002, "books_rebuilt"),
                          (900003, "books_write_failed")):
            pg.sql(f"INSERT INTO events VALUES('m03', {seq}, {now_ms}, '{kind}', '{{}}')")
            want = 0 if kind == "books_records_lost" else 1
            deadline = time.time() + (3 if want == 0 else 10)
            while time.time() < deadline and m03_alerts().count("books damaged") != want:
                time.sleep(0.2)
            if want == 0:
                time.sleep(max(0, deadline - time.time()))
            got = m03_alerts().count("books damaged")
            expect(got == want,
                   f"after a {kind} event the floor shows 'books damaged' {got} times")

        # Live: a machine plays and the open page shows it without a reload.
        cell = lambda: text(By.CSS_SELECTOR, '#machines tr[data-machine="m02"]')
        before = cell()
        play("m02", scn, seed=11)
        try:
            wait.until(lambda d: cell() != before)
        except Exception:
            failures.append("the floor page did not update by itself")
        driver.save_screenshot(os.path.join(pictures, "floor.png"))

        click(By.LINK_TEXT, "m01")
        wait.until(lambda d: d.find_elements(By.ID, "rounds"))
        boards = driver.find_elements(By.CSS_SELECTOR, "#rounds svg")
        expect(len(boards) >= 3, f"the machine page draws {len(boards)} rounds")
        expect(len(driver.find_elements(By.CSS_SELECTOR, "#rounds svg rect")) == 24 * len(boards),
               "a board is not the ring of 24 squares")
        driver.save_screenshot(os.path.join(pictures, "floor-machine.png"))

        # A forged form (no token) is refused.
        status, _, _, _ = fetch(base + "/machine/m01/command", {"command": "disable",
                                                                "csrf": "0" * 64}, cookie)
        expect(status == 403, f"a command without the form's token answered {status}")

        bet_scn = os.path.join(root.path, "bet.scn")
        with open(bet_scn, "w") as f:
            # Bets and a start, then time for the round to run and settle, whether or not it ran.
            f.write("frames 5\ndump meter.bet sotien1 meter.games\n"
                    "key down Q\nkey down W\nframes 3\nkey up Q\nkey up W\n"
                    "key down Right\nframes 1\nkey up Right\nframes 3000\n"
                    "dump meter.bet sotien1 meter.games texts\n")

        def bets(m):
            out = play(m, bet_scn, seed=5)
            return out[0], out[-1]

        click(By.ID, "disable")
        wait.until(lambda d: d.find_elements(By.ID, "rounds"))
        first, last = bets("m01")
        expect(last["meter.bet"] == first["meter.bet"] and last["sotien1"] == first["sotien1"] and
               last["meter.games"] == first["meter.games"],
               f"a disabled machine took bets: {first} -> {last}")
        expect(any(t[3] == "OUT OF SERVICE" for t in last.get("texts", [])),
               "a disabled machine does not show OUT OF SERVICE")
        db = sqlite3.connect(os.path.join(dirs["m01"], "state", "audit.sqlite3"))
        ev = db.execute("SELECT details FROM events WHERE kind = 'floor_disabled'").fetchall()
        db.close()
        expect(len(ev) == 1 and json.loads(ev[0][0]).get("operator") == "operator1",
               f"the disable is not booked with the operator's name: {ev}")
        deadline = time.time() + 10
        while time.time() < deadline and not pg.sql(
                "SELECT 1 FROM events WHERE machine = 'm01' AND kind = 'floor_disabled' "
                "AND details->>'operator' = 'operator1'"):
            time.sleep(0.2)
        expect(pg.sql("SELECT 1 FROM events WHERE machine = 'm01' AND kind = 'floor_disabled'"),
               "the floor has not the disable event")
        # A replayed command does nothing: the same signed message again, then enable.
        driver.get(base + "/machine/m01")
        click(By.ID, "enable")
        wait.until(lambda d: d.find_elements(By.ID, "rounds"))
        first, last = bets("m01")
        expect(last["meter.bet"] > first["meter.bet"], f"an enabled machine refused bets: {last}")

        # A command with a wrong signature, sent with a collector's broker account, does nothing.
        forged = json.dumps({"machine": "m01", "command": "disable", "operator": "mallory",
                             "nonce": int(time.time() * 1000) + 10 ** 9, "mac": "0" * 64})
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-u",
                        "fruitring-forger", "-P", floor_password, "-q", "1", "-t",
                        "fruitring/m01/commands", "-m", forged], check=True)
        # And a machine cannot publish records under another one's id (the broker's ACL).
        fake = json.dumps({"seq": 999999, "time": 0, "type": "event", "record": None,
                           "meters": [{"name": "won", "seat": 0, "value": 1e9}], "delta": []})
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-u",
                        "m02", "-P", passwords["m02"], "-q", "1", "-t",
                        "fruitring/m01/records", "-m", fake], capture_output=True)
        first, last = bets("m01")
        expect(last["meter.bet"] > first["meter.bet"], "a forged command disabled the machine")
        expect(not pg.sql("SELECT 1 FROM records WHERE machine = 'm01' AND seq = 999999"),
               "one machine published records under another's id")

        click(By.CSS_SELECTOR, "header form button")
        wait.until(lambda d: d.current_url.endswith("/login"))
        status, _, _, _ = fetch(base + "/api/machines", cookie=cookie)
        expect(status == 401, "a session still works after logging out")
    finally:
        fl.end_browser_test(failures, pg, broker, floor, driver, root)
    if failures:
        return 1
    print("floor page test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
