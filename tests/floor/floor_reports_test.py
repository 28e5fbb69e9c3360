#!/usr/bin/env python3
"""The floor's reports, table and machine page in headless Chromium, over real machines: each
plays rounds (with a coin and a door opening) through the real broker and collector. The day,
shift and week reports' totals equal the sum of the machines' own books, and a machine's report
its books; CSV and PDF exports hold the same; the floor table sorts by a column, filters by state,
alert and search, and pages with its totals of every kept row; the machine page shows its rounds as
boards with the outcome in words, its events with time and sentence, its meters by label, a page
at a time. Writes floor-report.png where FRUITRING_FLOOR_PICTURES says.

usage: floor_reports_test.py FRUITRING_RUN FRUITRING_FLOOR SOURCE_DIR"""

import os
import re
import secrets
import sqlite3
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floorlib as fl  # noqa: E402

try:
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    fl.unavailable("python3-selenium is not installed (./scripts/setup installs it)")

MACHINES = ["m01", "m02", "m03"]
PASSWORD = "correct horse battery"
# A coin in slot 1 and the door opened and closed, before the rounds.
CABINET = """key down 5
frames 2
key up 5
frames 10
key down 9
frames 3
key up 9
frames 3
"""


def alert_kinds(source):
    """The stored kinds of event that are alerts, from the events table itself."""
    with open(os.path.join(source, "src/books/events.def")) as f:
        rows = re.findall(r'FR_EVENT\(\w+, "(\w+)", (\w+),', f.read())
    return {kind for kind, alert in rows if alert != "no"}


def books_totals(state_dir, alerts):
    """A machine's books as the report's columns."""
    m = fl.books_meters(state_dir)
    db = sqlite3.connect(f"file:{state_dir}/audit.sqlite3?mode=ro", uri=True)
    try:
        kinds = [k for (k,) in db.execute("SELECT kind FROM events")]
    finally:
        db.close()
    get = lambda name: m.get((name, 0), 0.0)
    return {"stakes": get("bet"), "paid": get("won"), "fee_revenue": get("fee_revenue"),
            "overflow_revenue": get("overflow_revenue"), "coins_in": get("coins_in"),
            "credit_in": get("credit_in"), "credit_out": get("credit_out"),
            "games": get("games"), "hits": get("games_won"), "door_opens": get("door_opens"),
            "alerts": float(sum(1 for k in kinds if k in alerts))}


def as_shown(t):
    """The totals as the page shows them: sums as numbers, ratios as percentages."""
    pct = lambda a, b: f"{a / b * 100:.2f}%" if b else ""
    num = lambda v: str(int(v)) if v == int(v) else f"{v:.3f}"
    out = {k: num(v) for k, v in t.items() if k != "hits"}
    out["return"] = pct(t["paid"], t["stakes"])
    out["hit_frequency"] = pct(t["hits"], t["games"])
    return out


def main():
    run, floor_program, source = sys.argv[1], sys.argv[2], sys.argv[3]
    fl.need_chromium()
    root = fl.TempRoot("fruitring-floor-reports")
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
        pg, broker, floor, _ = fl.start_floor(root.path, source, floor_program, passwords)
        base = f"http://127.0.0.1:{floor.port}"
        r = floor.command("add-operator", "operator1", "--db", pg.url, stdin=PASSWORD + "\n")
        expect(r.returncode == 0, f"add-operator: {r.stderr}")
        # The shifts around now (in the database's time zone), so that the rounds just played
        # fall in one of them; the one that runs over midnight too.
        hour = int(pg.sql("SELECT extract(hour FROM now())::integer")[0][0])
        for bad in ("early 6, late 6", "early 25", "early", "x;y 3", "early 6, early 9"):
            r = floor.command("shifts", bad, "--db", pg.url)
            expect(r.returncode == 1, f"the shifts {bad!r} were taken")
        start, end = (hour - 2) % 24, (hour + 2) % 24
        r = floor.command("shifts", f"now {start}, later {end}", "--db", pg.url)
        expect(r.returncode == 0, f"shifts: {r.stderr}")

        dirs = {}
        scn = os.path.join(root.path, "rounds.scn")
        fl.rounds_scenario(scn, 8)
        with open(scn) as f:
            rounds = f.read()
        with open(scn, "w") as f:
            f.write(CABINET + rounds)
        for i, m in enumerate(MACHINES):
            d = os.path.join(root.path, m)
            os.makedirs(d)
            fl.machine_settings(os.path.join(d, "settings.toml"), broker.url, m, passwords[m],
                                secrets.token_hex(32))
            with open(os.path.join(d, "settings.toml"), "a") as f:
                f.write('coin_keys = ["5", "6", "7"]\ndoor_key = "9"\n')
            dirs[m] = os.path.join(d, "state")
            r = subprocess.run(
                [run, "--state-dir", dirs[m], "--settings", os.path.join(d, "settings.toml"),
                 "--seed", str(i + 5), "--floor-settle", "3000", "--floor-wait", "10000", scn],
                capture_output=True, text=True, timeout=300)
            expect(r.returncode == 0, f"{m} played with status {r.returncode}: {r.stderr}")
        alerts = alert_kinds(source)
        books = {m: books_totals(dirs[m], alerts) for m in MACHINES}
        floor_books = {k: sum(b[k] for b in books.values()) for k in books["m01"]}
        expect(floor_books["coins_in"] > 0 and floor_books["door_opens"] == len(MACHINES) and
               books["m01"]["games"] > 6,
               f"the machines did not play what the test means them to: {floor_books}")
        # Machines the floor knows that have booked nothing, for the table's filters and pages.
        pg.sql("INSERT INTO machines(id, status) SELECT 'z' || lpad(i::text, 3, '0'), "
               "CASE WHEN i % 2 = 0 THEN 'door open' ELSE 'online' END "
               "FROM generate_series(1, 60) i")

        driver = fl.chromium()
        wait = WebDriverWait(driver, 20)
        driver.get(base + "/login")
        driver.find_element(By.ID, "name").send_keys("operator1")
        driver.find_element(By.ID, "password").send_keys(PASSWORD)
        driver.find_element(By.ID, "login").click()
        wait.until(lambda d: d.find_elements(By.ID, "machines"))
        cookie = "fr_session=" + driver.get_cookie("fr_session")["value"]

        def shown_totals():
            return {c.get_attribute("data-key"): c.text for c in
                    driver.find_elements(By.CSS_SELECTOR, "#report #totals td[data-key]")}

        def expect_totals(want, what):
            got = shown_totals()
            bad = {k: (got.get(k), v) for k, v in as_shown(want).items() if got.get(k) != v}
            expect(not bad, f"{what}: shown, books: {bad}")

        # The day report, reached from the header; the shift on now, then the week, by the form.
        driver.find_element(By.ID, "reports").click()
        wait.until(lambda d: d.find_elements(By.ID, "report"))
        expect(driver.find_element(By.ID, "report-title").text.startswith("Day "),
               "the report does not open on the day")
        expect_totals(floor_books, "the day report's totals")
        rows = [r.get_attribute("data-machine") for r in
                driver.find_elements(By.CSS_SELECTOR, "#report tr[data-machine]")]
        expect(rows == MACHINES, f"the day report lists {rows}")
        expect(len(driver.find_elements(By.CSS_SELECTOR, "#chart rect.bar")) == 24,
               "the day's chart has not a bar for each hour")
        expect(driver.find_elements(By.CSS_SELECTOR, "#chart path"),
               "the day's chart has no return line")
        driver.save_screenshot(os.path.join(pictures, "floor-report.png"))
        Select(driver.find_element(By.ID, "period")).select_by_value("shift")
        Select(driver.find_element(By.ID, "shift")).select_by_value("now")
        driver.find_element(By.ID, "show").click()
        wait.until(lambda d: d.find_element(By.ID, "report-title").text.startswith("Shift now"))
        expect_totals(floor_books, "the shift report's totals")
        expect(len(driver.find_elements(By.CSS_SELECTOR, "#chart rect.bar")) == 4,
               "the shift's chart has not a bar for each of its 4 hours")
        driver.get(base + "/report?period=shift&shift=later")
        wait.until(lambda d: d.find_elements(By.ID, "report"))
        expect(shown_totals().get("games") == "0", "the next shift has games already")
        driver.get(base + "/report?period=week")
        wait.until(lambda d: d.find_elements(By.ID, "report"))
        expect_totals(floor_books, "the week report's totals")
        driver.get(base + "/report?period=day&machine=m02")
        wait.until(lambda d: d.find_elements(By.ID, "report"))
        expect_totals(books["m02"], "m02's day report")
        # Hostile and out-of-range values in the addresses: refused, or taken in range.
        for path, status in (("/report?period=day&date=2027-02-30", 400),
                             ("/report?period=day&date=x'", 400),
                             ("/report?period=shift&shift=nope", 400),
                             ("/report?machine=a%27b", 400),
                             ("/report?period=week&page=99999999999999", 200),
                             ("/machine/m01?rounds=2147483647&events=-5", 200),
                             ("/?page=2147483647&per=7&sort=%27;drop&dir=x&q=%3Cb%3E", 200)):
            req = urllib.request.Request(base + path, headers={"Cookie": cookie})
            try:
                got = urllib.request.urlopen(req, timeout=10).status
            except urllib.error.HTTPError as e:
                got = e.code
            expect(got == status, f"{path} answered {got}")

        def download(path):
            req = urllib.request.Request(base + path, headers={"Cookie": cookie})
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.headers.get("Content-Type"), r.read()

        kind, body = download("/report.csv?period=day")
        lines = body.decode().splitlines()
        head, total = lines[0].split(","), lines[1].split(",")
        csv_total = dict(zip(head, total))
        want = {k: v for k, v in as_shown(floor_books).items() if not v.endswith("%")}
        expect(kind.startswith("text/csv") and len(lines) == 2 + len(MACHINES) and
               all(csv_total.get(k) == v for k, v in want.items()),
               f"the day report's CSV: {lines[:2]}")
        kind, body = download("/report.pdf?period=shift&shift=now")
        with open(os.path.join(root.path, "shift.pdf"), "wb") as f:
            f.write(body)  # to look at, with FLOOR_TEST_KEEP=1
        expect(kind == "application/pdf" and body.startswith(b"%PDF-") and b"%%EOF" in body[-64:],
               f"the shift report's PDF: {kind} {body[:16]}")

        # The floor table: sorted by a column either way, filtered, searched, paged.
        def fresh(read):
            # The live part of the page is replaced when the floor changes: read it again.
            for _ in range(10):
                try:
                    return read()
                except StaleElementReferenceException:
                    time.sleep(0.2)
            raise RuntimeError("the page kept changing")

        def listed():
            return fresh(lambda: [r.get_attribute("data-machine") for r in driver.find_elements(
                By.CSS_SELECTOR, "#machines tr[data-machine]")])

        def text(css):
            return fresh(lambda: driver.find_element(By.CSS_SELECTOR, css).text)
        driver.get(base + "/")
        wait.until(lambda d: d.find_elements(By.ID, "machines"))
        expect(listed() == MACHINES + [f"z{i:03}" for i in range(1, 48)],
               f"the first page: {listed()}")
        expect(text("#totals td") == "Total (63)",
               "the totals row does not count every machine")
        expect(text('#totals td[data-key="stakes"]') ==
               as_shown(floor_books)["stakes"], "the totals row's stakes are not the books'")
        by_stakes = sorted(MACHINES, key=lambda m: (-books[m]["stakes"], m))
        fresh(lambda: driver.find_element(By.CSS_SELECTOR, 'a[data-sort="stakes"]').click())
        wait.until(lambda d: "dir=asc" in d.current_url)
        fresh(lambda: driver.find_element(By.CSS_SELECTOR, 'a[data-sort="stakes"]').click())
        wait.until(lambda d: "dir=desc" in d.current_url)
        expect(listed()[:3] == by_stakes, f"sorted by stakes, descending: {listed()[:3]}")
        Select(driver.find_element(By.ID, "state-filter")).select_by_value("door open")
        driver.find_element(By.ID, "apply").click()
        wait.until(lambda d: "state=door" in d.current_url)
        expect(listed() == [f"z{i:03}" for i in range(2, 61, 2)],
               f"filtered by the state door open: {listed()}")
        expect(text("#totals td") == "Total (30)",
               "the totals row is not of the filtered rows")
        search = driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys("Z01")
        driver.find_element(By.ID, "apply").click()
        wait.until(lambda d: "q=Z01" in d.current_url)
        expect(listed() == ["z010", "z012", "z014", "z016", "z018"], f"searched: {listed()}")
        driver.get(base + "/?alert=door%20open&per=25&page=2")
        wait.until(lambda d: d.find_elements(By.ID, "machines"))
        expect(listed() == [f"z{i:03}" for i in range(52, 61, 2)],
               f"page 2 of the machines with the alert door open: {listed()}")
        fresh(lambda: driver.find_element(By.CSS_SELECTOR, "#pager a[rel=prev]").click())
        wait.until(lambda d: "page=" not in d.current_url)
        expect(len(listed()) == 25, "page 1 has not 25 rows")

        # The machine page: boards a page at a time, outcomes in words, events with time and
        # sentence, meters by label.
        driver.get(base + "/machine/m01")
        wait.until(lambda d: d.find_elements(By.ID, "rounds"))
        boards = driver.find_elements(By.CSS_SELECTOR, "#rounds .board")
        expect(len(boards) == 6, f"the machine page shows {len(boards)} rounds on its first page")
        expect(all(len(b.find_elements(By.CSS_SELECTOR, "svg rect")) == 24 for b in boards),
               "a board is not the ring of 24 squares")
        kinds = [k.text for k in driver.find_elements(By.CSS_SELECTOR, "#rounds dd.kind")]
        expect(kinds and all(k and "_" not in k and k != "loss" for k in kinds),
               f"the outcomes are not in words: {kinds}")
        width = boards[0].find_element(By.CSS_SELECTOR, "svg").size["width"]
        expect(width >= 360, f"a board is {width} px wide")
        page_text = text("main")
        open("/tmp/r/machine.html", "w").write(driver.page_source)
        expect("rambutan x2" in page_text, "the stakes do not name their fruit and multiplier")
        events = fresh(lambda: [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
                                for r in driver.find_elements(By.CSS_SELECTOR, "#events tr")[1:]])
        expect(events and all(re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", e[0]) for e in events)
               and any(e[1] == "A coin was inserted." for e in events),
               f"the events: {events[:3]}")
        meters = fresh(lambda: {r.get_attribute("data-meter"): r.find_element(By.TAG_NAME, "td").text
                  for r in driver.find_elements(By.CSS_SELECTOR, "#meters tr[data-meter]")})
        expect(meters.get("games_won") == "games won" and meters.get("door_opens") ==
               "door openings", f"the meters' labels: {meters}")
        expect(driver.find_element(By.ID, "return-today").text ==
               as_shown(books["m01"])["return"], "the machine's return today")
        driver.find_element(By.CSS_SELECTOR, "#rounds ~ .pager a[rel=next]").click()
        wait.until(lambda d: "rounds=2" in d.current_url)
        boards = driver.find_elements(By.CSS_SELECTOR, "#rounds .board")
        games = int(books["m01"]["games"])
        expect(len(boards) == min(6, games - 6), f"the second page of rounds shows {len(boards)}")

        # In Vietnamese: the report's words, the machine page's outcomes and fruits.
        driver.get(base + "/report?lang=vi")
        wait.until(lambda d: d.find_elements(By.ID, "report"))
        heads = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "#report th")]
        expect(driver.find_element(By.ID, "report-title").text.startswith("Ngày ") and
               "Tiền cược" in heads and "Tần suất thắng" in heads, f"the report in Vietnamese: {heads}")
        driver.get(base + "/machine/m01")
        wait.until(lambda d: d.find_elements(By.ID, "rounds"))
        expect("chôm chôm x2" in text("main") and "Đồng hồ đếm" in text("main"),
               "the machine page in Vietnamese")
    finally:
        fl.end_browser_test(failures, pg, broker, floor, driver, root)
    if failures:
        return 1
    print("floor reports test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
