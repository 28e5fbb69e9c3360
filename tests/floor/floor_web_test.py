#!/usr/bin/env python3
"""The floor's accounts and web service against what an attacker on the floor network can do:
a machine's account that joins a shared group or takes the collector's client id, a wrong name
told apart from a wrong password, an operator kept locked out from elsewhere, slow-header
sockets and many live streams, a second service on a taken port, the page's language chosen per
request; and the heartbeats: a machine
that went quiet, a registered machine that never connected.

usage: floor_web_test.py FRUITRING_RUN FRUITRING_FLOOR SOURCE_DIR"""

import http.client
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402

PASSWORD = "correct horse battery"


def request(port, method, path, body=None, cookie=None, source="127.0.0.1"):
    """(status, headers, body) from a connection of the given source address."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    if cookie:
        headers["Cookie"] = cookie
    c.request(method, path, urllib.parse.urlencode(body) if body else None, headers)
    r = c.getresponse()
    out = r.status, r.headers, r.read().decode()
    c.close()
    return out


def login(port, name, password, source="127.0.0.1"):
    """(status, error shown, seconds, session cookie) of one login through the form."""
    _, headers, body = request(port, "GET", "/login", source=source)
    cookie = headers.get("Set-Cookie", "").split(";")[0]
    token = re.search(r'name="csrf" value="([0-9a-f]+)"', body).group(1)
    t = time.monotonic()
    status, headers, body = request(port, "POST", "/login", {"name": name, "password": password,
                                                             "csrf": token}, cookie, source)
    took = time.monotonic() - t
    error = re.search(r'id="error">([^<]*)<', body)
    session = headers.get("Set-Cookie", "").split(";")[0] if status == 303 else ""
    return status, error.group(1) if error else "", took, session


def main():
    run, floor_program, source = sys.argv[1:4]
    root = fl.TempRoot("fruitring-floor-web")
    pg = broker = floor = None
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL: " + what, file=sys.stderr)

    try:
        passwords = {m: secrets.token_hex(12) for m in ("m01", "m02")}
        pg, broker, floor, _ = fl.start_floor(root.path, source, floor_program, passwords)
        r = floor.command("add-operator", "alice", "--db", pg.url, stdin=PASSWORD + "\n")
        expect(r.returncode == 0, "add-operator: " + r.stderr)

        # The page's language, per request: ?lang= (then kept in a cookie), the cookie, the
        # browser's choice, else English; a language the floor lacks is no choice.
        for path, headers, lang, words in (
                ("/login", {}, "en", "Log in"),
                ("/login", {"Accept-Language": "vi-VN,vi;q=0.9,en;q=0.8"}, "vi", "Đăng nhập"),
                ("/login", {"Accept-Language": "fr, en;q=0.5, vi;q=0.4"}, "en", "Log in"),
                ("/login", {"Accept-Language": "vi;q=0, en;q=0.1"}, "en", "Log in"),
                ("/login?lang=vi", {"Accept-Language": "en"}, "vi", "Mật khẩu"),
                ("/login", {"Cookie": "fr_lang=vi", "Accept-Language": "en"}, "vi", "Mật khẩu"),
                ("/login?lang=xx", {"Cookie": "fr_lang=en", "Accept-Language": "vi"}, "en",
                 "Password"),
                ("/login?lang=%3Cb%3E", {}, "en", "Password")):
            c = http.client.HTTPConnection("127.0.0.1", floor.port, timeout=10)
            c.request("GET", path, headers=headers)
            r = c.getresponse()
            body = r.read().decode()
            kept = [v for k, v in r.getheaders() if k == "Set-Cookie" and "fr_lang" in v]
            c.close()
            expect(f'<html lang="{lang}">' in body and words in body and "<b>" not in body,
                   f"{path} {headers}: not the page in {lang}")
            expect(bool(kept) == path.endswith("lang=vi"), f"{path}: language cookie {kept}")

        # A second service on the same port is refused, not let in beside the first.
        second = fl.Floor(floor_program, root.path, broker, pg.url, "x", name="second")
        second.port = floor.port
        p = subprocess.run([floor_program, "--broker", broker.url, "--db", pg.url, "--http",
                            f"127.0.0.1:{floor.port}"], capture_output=True, text=True,
                           timeout=30)
        expect(p.returncode != 0 and "cannot listen" in p.stderr,
               f"a second service took the port: {p.returncode} {p.stderr[-300:]}")

        # A machine's account that joins shared groups and takes the collector's client id.
        subs = [subprocess.Popen(["mosquitto_sub", "-p", str(broker.port), "-u", "m02", "-P",
                                  passwords["m02"], "-V", "5", "-i", "fruitring-floor", "-t", t],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for t in ("$share/fruitring-floor/fruitring/+/records", "$share/g/fruitring/+/records")]
        time.sleep(1)
        d = os.path.join(root.path, "m01")
        os.makedirs(d)
        fl.machine_settings(os.path.join(d, "settings.toml"), broker.url, "m01", passwords["m01"],
                            secrets.token_hex(32))
        scn = os.path.join(root.path, "rounds.scn")
        fl.rounds_scenario(scn, 4)
        p = subprocess.run([run, "--state-dir", os.path.join(d, "state"), "--settings",
                            os.path.join(d, "settings.toml"), "--floor-wait", "20000", scn],
                           capture_output=True, text=True, timeout=120)
        expect(p.returncode == 0 and "has not taken" not in p.stderr,
               "m01 did not see every record stored: " + p.stderr[-300:])
        held = fl.books_last_seq(os.path.join(d, "state"))
        stored = int(pg.sql("SELECT count(*) FROM records WHERE machine = 'm01'")[0][0])
        expect(stored == held, f"m01: {held} records in its books, {stored} on the floor")
        for s in subs:
            fl.kill(s)
        with open(floor.logfile) as f:
            connects = f.read().count("connected to the broker")
        expect(connects == 1, f"the collector was knocked off: {connects} connections")

        # A wrong name is answered as a wrong password, the same words and about the same time.
        real = [login(floor.port, "alice", "wrong one") for _ in range(2)]
        fake = [login(floor.port, "nobody", "wrong one") for _ in range(2)]
        expect({(s, e) for s, e, _, _ in real} == {(s, e) for s, e, _, _ in fake} ==
               {(401, "wrong name or password")}, f"answers differ: {real} {fake}")
        ratio = max(t for *_, t, _ in real) / max(min(t for *_, t, _ in fake), 1e-3)
        expect(0.2 < ratio < 5, f"a real name takes {ratio:.1f} times as long as a wrong one")
        third_real, third_fake = login(floor.port, "alice", "x"), login(floor.port, "nobody", "x")
        after_real, after_fake = login(floor.port, "alice", "x"), login(floor.port, "nobody", "x")
        expect(after_real[:2] == after_fake[:2] and "too many" in after_real[1],
               f"the back-off tells names apart: {after_real[:2]} {after_fake[:2]}")
        # Locked out from there, alice still logs in from elsewhere.
        status, _, _, session = login(floor.port, "alice", PASSWORD, source="127.0.0.2")
        expect(status == 303 and session, f"alice locked out from elsewhere: {status}")

        # Slow-header sockets and live streams do not take the page down.
        slow = []
        for _ in range(30):
            s = socket.create_connection(("127.0.0.1", floor.port))
            s.sendall(b"GET /login HTTP/1.1\r\nHost: x\r\n")
            slow.append(s)
        streams = []
        refused = 0
        for _ in range(24):
            c = http.client.HTTPConnection("127.0.0.1", floor.port, timeout=10)
            c.request("GET", "/events", headers={"Cookie": session})
            r = c.getresponse()
            if r.status == 503:
                refused += 1
                r.read()
            streams.append(c)
        expect(refused >= 24 - 16, f"{24 - refused} live streams open at once")
        t = time.monotonic()
        status, _, _ = request(floor.port, "GET", "/api/machines", cookie=session)
        expect(status == 200 and time.monotonic() - t < 5,
               f"the API behind slow sockets and streams: {status}")
        for s in slow:
            s.close()
        for c in streams:
            c.close()

        # Heartbeats: a machine that went quiet, a machine registered that never connected.
        r = floor.command("machine-key", "m99", "--db", pg.url, stdin=secrets.token_hex(32) + "\n")
        old = int(time.time() * 1000) - 120000
        fl.publish(broker, "m02", passwords["m02"], "fruitring/m02/status",
                   json.dumps({"status": "online", "seq": 0, "time": old, "interval": 15}), True)
        deadline = time.time() + 20
        while time.time() < deadline:
            _, _, body = request(floor.port, "GET", "/api/machines", cookie=session)
            alerts = {m["id"]: m["alerts"] for m in json.loads(body)}
            if "not heard from" in alerts.get("m02", []) and "never connected" in alerts.get(
                    "m99", []):
                break
            time.sleep(0.5)
        expect("not heard from" in alerts.get("m02", []), f"m02 quiet: {alerts.get('m02')}")
        expect("never connected" in alerts.get("m99", []), f"m99: {alerts.get('m99')}")
        expect("not heard from" not in alerts.get("m01", []), f"m01: {alerts.get('m01')}")
        return 1 if failures else 0
    finally:
        fl.stop_floor(pg, broker, floor, root)


if __name__ == "__main__":
    sys.exit(main())
