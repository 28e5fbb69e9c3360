#!/usr/bin/env python3
"""Running a hall from the page, in headless Chromium against real machines (fruitring-run through
the real broker): alerts with their severity acknowledged and resolved with a note and kept in
the history (an event's alert outlasting its day, a condition's ending by itself); a disable
shown pending while the machine is off, then applied once it is back, the floor's 'disabled'
shown while it is off again, and the enable; a command that cannot be sent, and one the machine
drops (another key), shown failed with its reason; each role held to its rights (a viewer
refused a command with 403, a manager allowed), every action in the operator log; the page in
Vietnamese. Writes its screenshots where FRUITRING_FLOOR_PICTURES says, else in a temporary
directory.

usage: floor_ops_test.py FRUITRING_RUN FRUITRING_FLOOR SOURCE_DIR"""

import json
import os
import re
import secrets
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402
from floor_page_test import fetch  # noqa: E402

try:
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    fl.unavailable("python3-selenium is not installed (./scripts/setup installs it)")

PASSWORD = "correct horse battery"
ROLES = {"vera": "viewer", "ann": "attendant", "max": "manager"}


def main():
    run, floor_program, source = sys.argv[1:4]
    fl.need_chromium()
    root = fl.TempRoot("fruitring-floor-ops")
    pictures = os.environ.get("FRUITRING_FLOOR_PICTURES") or root.path
    pg = broker = floor = driver = None
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL: " + what, file=sys.stderr)
        return cond

    try:
        machines = ("m01", "m02")
        passwords = {m: secrets.token_hex(12) for m in machines}
        pg, broker, floor, _ = fl.start_floor(root.path, source, floor_program, passwords)
        base = f"http://127.0.0.1:{floor.port}"
        for name, role in ROLES.items():
            r = floor.command("add-operator", name, "--role", role, "--db", pg.url,
                              stdin=PASSWORD + "\n")
            expect(r.returncode == 0 and f"role {role}" in r.stdout, f"{name}: {r.stderr}")
        r = floor.command("add-operator", "x", "--role", "owner", "--db", pg.url,
                          stdin=PASSWORD + "\n")
        expect(r.returncode == 2 and "owner" in r.stderr, f"a role nobody has: {r.stderr}")
        # A new password keeps the role; no --role for a new account is the least one.
        r = floor.command("add-operator", "ann", "--db", pg.url, stdin=PASSWORD + "\n")
        expect("role attendant" in r.stdout, f"a new password changed ann's role: {r.stdout}")
        # m01 has its command key; m02 is on the floor without one.
        key = secrets.token_hex(32)
        floor.command("machine-key", "m01", "--db", pg.url, stdin=key + "\n")
        dirs = {}
        for m in machines:
            dirs[m] = os.path.join(root.path, m)
            os.makedirs(dirs[m])
            fl.machine_settings(os.path.join(dirs[m], "settings.toml"), broker.url, m,
                                passwords[m], key if m == "m01" else secrets.token_hex(32))
        idle = os.path.join(root.path, "idle.scn")
        with open(idle, "w") as f:
            f.write("frames 120\n")

        def on(m):
            """The machine on the floor for a moment: it takes its commands and says its state."""
            r = subprocess.run([run, "--state-dir", os.path.join(dirs[m], "state"), "--settings",
                                os.path.join(dirs[m], "settings.toml"), "--floor-settle", "3000",
                                "--floor-wait", "10000", idle],
                               capture_output=True, text=True, timeout=120)
            expect(r.returncode == 0, f"{m} ran with status {r.returncode}: {r.stderr[-300:]}")

        for m in machines:
            on(m)

        driver = fl.chromium(height=900, lang="en-US")
        wait = WebDriverWait(driver, 20)

        def fresh(read):
            # The live part of a page is replaced when the floor changes: find it again.
            for _ in range(20):
                try:
                    return read()
                except StaleElementReferenceException:
                    time.sleep(0.2)
            raise RuntimeError("the page kept changing")

        def until(what, cond, timeout=20):
            try:
                WebDriverWait(driver, timeout).until(lambda d: fresh(cond))
                return True
            except Exception:
                return expect(False, what)

        def log_in(name):
            driver.delete_all_cookies()
            driver.get(base + "/login")
            driver.find_element(By.ID, "name").send_keys(name)
            driver.find_element(By.ID, "password").send_keys(PASSWORD)
            driver.find_element(By.ID, "login").click()
            wait.until(lambda d: d.find_elements(By.ID, "machines"))
            return "fr_session=" + driver.get_cookie("fr_session")["value"]

        def csrf():
            return driver.find_element(By.CSS_SELECTOR, "header input[name=csrf]").get_attribute(
                "value")

        def badges(machine):
            return fresh(lambda: [(b.get_attribute("data-severity"), b.text) for b in
                                  driver.find_elements(
                                      By.CSS_SELECTOR, f'tr[data-machine="{machine}"] .alert')])

        # Alerts. Both machines are off: each has its 'offline' warning, with shape and word.
        log_in("ann")
        until("the machines are not shown offline",
              lambda: all(any("offline" in t for _, t in badges(m)) for m in machines))
        expect(("warning", "◆ WARNING offline") in badges("m01"), f"m01: {badges('m01')}")
        # An event the events table makes an alert of, booked yesterday: it is open today, and
        # critical (books that cannot be written) whatever the warning (books rebuilt) after it.
        yesterday = int(time.time() * 1000) - 26 * 3600 * 1000
        for seq, kind in ((900001, "books_write_failed"), (900002, "books_rebuilt")):
            pg.sql(f"INSERT INTO events VALUES('m02', {seq}, {yesterday}, '{kind}', '{{}}')")
        driver.get(base + "/alerts")
        until("books damaged is not an open critical alert",
              lambda: driver.find_elements(By.CSS_SELECTOR, '.alert[data-severity="critical"]'))
        row = lambda: driver.find_element(By.XPATH, "//tr[td//span[@data-severity='critical']]")
        expect("▲ CRITICAL books damaged" in fresh(lambda: row().text),
               f"the critical alert: {fresh(lambda: row().text)}")
        expect(len(pg.sql("SELECT 1 FROM alerts WHERE kind = 'books damaged'")) == 1,
               "two events raised two alerts")
        # The attendant acknowledges it with a note, then resolves it with another.
        fresh(lambda: row().find_element(By.CSS_SELECTOR, "form input[name=note]").send_keys(
            "books copied for the auditor"))
        fresh(lambda: row().find_element(By.CSS_SELECTOR, "button.acknowledge").click())
        until("the acknowledgement is not shown",
              lambda: "by ann" in row().text and "books copied for the auditor" in row().text)
        driver.save_screenshot(os.path.join(pictures, "floor-alerts.png"))
        fresh(lambda: row().find_element(
            By.CSS_SELECTOR, "form[action$=resolve] input[name=note]").send_keys(
            "disk replaced"))
        fresh(lambda: row().find_element(By.CSS_SELECTOR, "button.resolve").click())
        until("the resolved alert is still open", lambda: not driver.find_elements(
            By.CSS_SELECTOR, '#open-alerts .alert[data-severity="critical"]'))
        driver.get(base + "/alerts/history?machine=m02")
        hist = driver.find_element(By.ID, "history").text
        expect("books damaged" in hist and "books copied for the auditor" in hist and
               "disk replaced" in hist and "by ann" in hist, f"the history: {hist}")
        # A condition's alert cannot be resolved by hand, and a note is needed; the old event,
        # seen again, raises nothing more.
        cookie = "fr_session=" + driver.get_cookie("fr_session")["value"]
        offline_id = pg.sql("SELECT id FROM alerts WHERE kind = 'offline' AND machine = 'm01' "
                            "AND cleared IS NULL")[0][0]
        for path, note, want in ((f"/alert/{offline_id}/resolve", "x", 409),
                                 (f"/alert/{offline_id}/acknowledge", "  ", 400),
                                 (f"/alert/{offline_id}/acknowledge", "a\x00b", 400),
                                 (f"/alert/{offline_id}/acknowledge", "é" * 300, 400),
                                 ("/alert/999999/acknowledge", "x", 404)):
            status, _, body, _ = fetch(base + path, {"csrf": csrf(), "note": note}, cookie)
            expect(status == want, f"{path} with {note[:8]!r}: {status}, not {want}")
        time.sleep(1.5)
        expect(len(pg.sql("SELECT 1 FROM alerts WHERE kind = 'books damaged'")) == 1,
               "the resolved event's alert was raised again")

        # Roles. The viewer sees, and is refused every action, a forged form too (403).
        cookie = log_in("vera")
        driver.get(base + "/machine/m01")
        expect(not driver.find_elements(By.ID, "disable"), "a viewer is offered the disable")
        for path, data in (("/machine/m01/command", {"command": "disable"}),
                           (f"/alert/{offline_id}/acknowledge", {"note": "seen"}),
                           ("/operators/role", {"name": "vera", "role": "manager"})):
            status, _, body, _ = fetch(base + path, {**data, "csrf": csrf()}, cookie)
            expect(status == 403 and 'id="refused"' in body, f"a viewer's {path}: {status}")
        for path in ("/log", "/operators"):
            status, _, _, _ = fetch(base + path, cookie=cookie)
            expect(status == 403, f"a viewer read {path}: {status}")
        expect(not pg.sql("SELECT 1 FROM commands"), "a viewer's command was booked")

        # Commands. The manager disables m01 while it is off: pending, and said to wait.
        cookie = log_in("max")
        driver.get(base + "/machine/m01")
        driver.find_element(By.ID, "disable").click()
        state = lambda: driver.find_element(By.CSS_SELECTOR, "#command-list tr[data-command]")
        until("the disable is not shown pending",
              lambda: state().get_attribute("data-state") == "pending")
        expect("pending" in fresh(lambda: state().text) and "off the floor" in fresh(
            lambda: state().text), f"the pending disable: {fresh(lambda: state().text)}")
        driver.save_screenshot(os.path.join(pictures, "floor-command-pending.png"))
        driver.get(base + "/")
        cell = lambda: driver.find_element(By.CSS_SELECTOR, 'tr[data-machine="m01"] td:nth-child(2)')
        expect("disable pending" in fresh(lambda: cell().text), f"the floor: {fresh(lambda: cell().text)}")
        # The machine comes on, takes it and says so: applied; off again, still shown disabled.
        driver.get(base + "/machine/m01")
        on("m01")
        until("the disable is not shown applied",
              lambda: state().get_attribute("data-state") == "applied")
        expect("disabled" in fresh(lambda: driver.find_element(By.ID, "play-state").text).lower(),
               "the machine page does not say play is disabled")
        driver.save_screenshot(os.path.join(pictures, "floor-command-applied.png"))
        driver.get(base + "/")
        until("m01 off and disabled is not shown so",
              lambda: "offline" in cell().text and "disabled" in cell().text)
        # The enable, the same way.
        driver.get(base + "/machine/m01")
        driver.find_element(By.ID, "enable").click()
        until("the enable is not pending", lambda: state().get_attribute("data-state") == "pending")
        on("m01")
        until("the enable is not applied", lambda: state().get_attribute("data-state") == "applied")
        expect(pg.sql("SELECT floor_disabled FROM machines WHERE id = 'm01'") == [["f"]],
               "the floor still holds m01 disabled")
        # A machine without a command key: failed at once, with the reason.
        driver.get(base + "/machine/m02")
        driver.find_element(By.ID, "disable").click()
        until("the command without a key is not failed",
              lambda: state().get_attribute("data-state") == "failed")
        expect("no command key" in fresh(lambda: state().text), f"m02: {fresh(lambda: state().text)}")
        # A key other than the machine's: the machine drops the command without a word. Heard
        # from for a while after it (the clock moved on by 40 s here), it is failed with the reason.
        floor.command("machine-key", "m02", "--db", pg.url, stdin=secrets.token_hex(32) + "\n")
        driver.find_element(By.ID, "disable").click()
        until("the disable of m02 is not pending",
              lambda: state().get_attribute("data-state") == "pending")
        on("m02")
        deadline = time.time() + 20
        while time.time() < deadline and not pg.sql(
                "SELECT 1 FROM commands WHERE machine = 'm02' AND heard IS NOT NULL"):
            time.sleep(0.2)
        expect(pg.sql("SELECT 1 FROM commands WHERE machine = 'm02' AND heard IS NOT NULL"),
               "m02 was on, but the floor did not mark the command heard: " + str(pg.sql(
                   "SELECT c.issued, m.heard, m.status FROM commands c JOIN machines m ON "
                   "m.id = c.machine WHERE c.machine = 'm02'")))
        expect(pg.sql("SELECT state FROM commands WHERE machine = 'm02' ORDER BY id DESC LIMIT 1")
               == [["pending"]] and pg.sql("SELECT floor_disabled FROM machines WHERE id = 'm02'")
               == [["f"]], "m02 took a command signed with another key")
        pg.sql("UPDATE commands SET issued = issued - interval '40 seconds', heard = heard - "
               "interval '40 seconds' WHERE machine = 'm02' AND state = 'pending'")
        fl.publish(broker, "m02", passwords["m02"], "fruitring/m02/status",
                   json.dumps({"status": "online", "time": int(time.time() * 1000),
                               "interval": 15, "disabled": False}), retain=True)
        until("the command m02 did not confirm is not failed",
              lambda: state().get_attribute("data-state") == "failed")
        expect("did not confirm" in fresh(lambda: state().text),
               f"m02: {fresh(lambda: state().text)}; " + str(pg.sql(
                   "SELECT c.state, c.issued, c.heard, m.status, m.heard, now() FROM commands c "
                   "JOIN machines m ON m.id = c.machine WHERE c.machine = 'm02'")))
        fl.publish(broker, "m02", passwords["m02"], "fruitring/m02/status",
                   json.dumps({"status": "offline"}), retain=True)
        # Two commands within a millisecond still take growing nonces.
        nonces = [int(n[0]) for n in pg.sql("SELECT nonce FROM commands ORDER BY id")]
        expect(nonces == sorted(set(nonces)), f"nonces not growing: {nonces}")
        # The last manager is not made anything less.
        status, _, body, _ = fetch(base + "/operators/role",
                                   {"csrf": csrf(), "name": "max", "role": "viewer"}, cookie)
        expect(status == 409, f"the last manager was demoted: {status}")
        status, _, _, _ = fetch(base + "/operators/role",
                                {"csrf": csrf(), "name": "vera", "role": "attendant"}, cookie)
        expect(status == 303 and pg.sql("SELECT role FROM operators WHERE name = 'vera'") ==
               [["attendant"]], f"a manager set a role: {status}")
        # A condition's alert ends by itself when the condition does: m02 says it is online
        # (its own account at the broker, as a machine would), and its 'offline' is history.
        fl.publish(broker, "m02", passwords["m02"], "fruitring/m02/status",
                   json.dumps({"status": "online", "time": int(time.time() * 1000),
                               "interval": 15}), retain=True)
        driver.get(base + "/alerts/history?machine=m02")
        until("m02's offline did not end by itself", lambda: any(
            "offline" in r.text and "by itself" in r.text for r in driver.find_elements(
                By.CSS_SELECTOR, "#history tr[data-alert]")) or driver.refresh(), timeout=15)
        rows = [r.text for r in driver.find_elements(By.CSS_SELECTOR, "#history tr[data-alert]")]
        expect(all("m02" in r for r in rows), f"the history of m02 shows others': {rows}")
        fl.publish(broker, "m02", passwords["m02"], "fruitring/m02/status",
                   json.dumps({"status": "offline"}), retain=True)
        # Every action in the operator log.
        driver.get(base + "/log")
        actions = [(r.get_attribute("data-action"), r.text) for r in
                   driver.find_elements(By.CSS_SELECTOR, "#log tr[data-action]")]
        kinds = [a for a, _ in actions]
        for want in ("login", "acknowledge", "resolve", "disable", "enable", "role", "account"):
            expect(want in kinds, f"the operator log lacks {want}: {kinds}")
        expect(any(a == "acknowledge" and "ann" in t and "books copied" in t for a, t in actions),
               "the acknowledgement is not booked with its operator and note")

        # The page in Vietnamese: the header's link, then every page after it.
        driver.get(base + "/alerts/history")
        driver.find_element(By.CSS_SELECTOR, 'header a[hreflang="vi"]').click()
        wait.until(lambda d: d.find_element(By.TAG_NAME, "html").get_attribute("lang") == "vi")
        text = driver.find_element(By.TAG_NAME, "body").text
        for words in ("Lịch sử cảnh báo", "NGHIÊM TRỌNG", "sổ sách bị hỏng", "Đăng xuất"):
            expect(words in text, f"the Vietnamese history lacks {words!r}")
        driver.save_screenshot(os.path.join(pictures, "floor-alerts.vi.png"))
        driver.get(base + "/machine/m02")
        text = " ".join(driver.find_element(By.ID, i).text for i in ("commands", "open-alerts"))
        for words in ("Tắt lượt chơi", "thất bại", "máy chưa có khóa lệnh", "Phát sinh lúc"):
            expect(words in text, f"the Vietnamese machine page lacks {words!r}")
        for english in ("Disable", "failed", "offline", "Acknowledge", "pending"):
            expect(not re.search(rf"\b{english}\b", text), f"{english!r} left in English")
        driver.save_screenshot(os.path.join(pictures, "floor-machine.vi.png"))
    finally:
        fl.end_browser_test(failures, pg, broker, floor, driver, root)
    if failures:
        return 1
    print("floor operations test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
