#!/usr/bin/python3
"""The cabinet on the real game: the game under Xvfb (with and without openbox), its cabinet keys
driven through XTest at real timing by this one process, its books read with fruitring-audit.

  cabinet_test.py FRUITRING FRUITRING_AUDIT OUT_DIR [CASE...]

Each case has a display of its own, so the cases run side by side. Under CI=true a missing tool
fails the test; otherwise it is skipped (77)."""

import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

try:
    from Xlib import X, XK, display as xdisplay
    from Xlib.ext import xtest
except ImportError:
    xdisplay = None

GAME, AUDIT, OUT = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
ONLY = sys.argv[4:]
SCREEN = (1280, 1024)


class Fail(Exception):
    pass


def need(cond, what):
    if not cond:
        raise Fail(what)


class Xserver:
    """Xvfb on a display number of its own, and openbox on it when asked."""

    def __init__(self, wm, log):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
             "-noreset"], pass_fds=[w], stdout=log, stderr=log)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        need(number, "Xvfb did not start")
        self.name = ":" + number
        self.wm = None
        self.d = xdisplay.Display(self.name)
        if wm:
            self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.name),
                                       stdout=log, stderr=log)
            self.wait(lambda: self.wm_running(), 10, "openbox did not start")

    def wm_running(self):
        atom = self.d.intern_atom("_NET_SUPPORTING_WM_CHECK", True)
        return atom != 0 and self.d.screen().root.get_full_property(atom, X.AnyPropertyType)

    def wait(self, cond, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            v = cond()
            if v:
                return v
            time.sleep(0.05)
        raise Fail(what)

    def windows(self):
        """Every window with a name, with its size, depth first."""
        out = []

        def walk(w):
            try:
                name = w.get_wm_name()
                g = w.get_geometry()
                attrs = w.get_attributes()
            except Exception:
                return
            if name and attrs.map_state == X.IsViewable:
                out.append((name, g.width, g.height))
            for c in w.query_tree().children:
                walk(c)
        walk(self.d.screen().root)
        return out

    def window_named(self, name):
        return next((w for w in self.windows() if w[0] == name), None)

    def code(self, key):
        return self.d.keysym_to_keycode(XK.string_to_keysym(key))

    def edge(self, key, down):
        xtest.fake_input(self.d, X.KeyPress if down else X.KeyRelease, self.code(key))
        self.d.sync()

    def train(self, key, on_ms, off_ms, count):
        """count pulses, each edge sent at its own time from one clock; the period really sent."""
        code = self.code(key)
        start = time.monotonic()
        downs = []
        for i in range(count):
            at = start + i * (on_ms + off_ms) / 1000
            sleep_until(at)
            downs.append(time.monotonic())
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
            sleep_until(at + on_ms / 1000)
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()
        gaps = sorted(b - a for a, b in zip(downs, downs[1:]))
        return gaps[len(gaps) // 2] * 1000 if gaps else 0

    def close(self):
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def sleep_until(t):
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.002) if left > 0.003 else 0)


class Game:
    """The real game on a display, in a directory of its own with these settings."""

    def __init__(self, x, case_dir, settings, args=(), secrets=(), log=None, program=None):
        self.dir = case_dir
        self.state = os.path.join(case_dir, "state")
        os.makedirs(self.state, exist_ok=True)
        self.settings = os.path.join(case_dir, "settings.toml")
        with open(self.settings, "w") as f:
            f.write('state_dir = "%s"\n' % self.state + settings)
        for name, value in secrets:
            r = subprocess.run([GAME, "--settings", self.settings, "--set-secret", name],
                               input="%s\n%s\n" % (value, value), capture_output=True, text=True,
                               timeout=60)
            need(r.returncode == 0, "%s could not be set: %s" % (name, r.stderr))
        env = dict(os.environ, DISPLAY=x.name, SDL_AUDIODRIVER="dummy",
                   XDG_CONFIG_HOME=os.path.join(case_dir, "config"),
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        self.log = open(os.path.join(case_dir, "game.log"), "w") if log is None else log
        self.p = subprocess.Popen([program or GAME, "--seed", "7", "--settings", self.settings, *args],
                                  env=env, stdout=self.log, stderr=self.log)
        self.x = x

    def wait_shown(self, seconds=60):
        # The title says "fruitring" once the board is up.
        self.x.wait(lambda: self.x.window_named("fruitring") or self.p.poll() is not None,
                    seconds, "the board did not come up")
        need(self.p.poll() is None, "the game ended at start (status %s)" % self.p.poll())
        time.sleep(0.5)

    def end(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        status = self.p.wait(30)
        need(status == 0, "the game ended with status %d" % status)

    def audit(self, what):
        r = subprocess.run([AUDIT, "--state-dir", self.state, what], capture_output=True,
                           text=True, timeout=60)
        need(r.returncode == 0, "fruitring-audit %s: %s" % (what, r.stderr.strip()))
        return r.stdout

    def meters(self):
        return json.loads(self.audit("meters"))

    def events(self):
        return [json.loads(line) for line in self.audit("events").splitlines() if line.strip()]


def meter(m, name):
    """A meter from fruitring-audit meters: "coins_in" or a seat's "coins_in.1"."""
    if "." in name:
        what, seat = name.split(".")
        return m["seats"][int(seat) - 1][what]
    return m[name]


COINS = 'coin_keys = ["5", "KP_6", "F12"]\n'.replace("KP_6", "KP6")


def pulse_trains(x, case_dir, fps):
    """20 pulses of each train on its own slot at one frame rate: 20 coins each."""
    g = Game(x, case_dir, COINS + "frame_rate = %d\ncoin_pulse_min_ms = 30\n" % fps)
    g.wait_shown()
    sent = []
    for key, (on, off) in zip(["5", "KP_6", "F12"], [(20, 30), (25, 45), (30, 40)]):
        sent.append((on, off, x.train(key, on, off, 20)))
        time.sleep(0.3)
    time.sleep(0.5)
    g.end()
    m = g.meters()
    got = [meter(m, "coins_in.%d" % s) for s in (1, 2, 3)]
    report = ", ".join("%d/%d ms (period sent %.1f ms): %d" % (on, off, p, c)
                       for (on, off, p), c in zip(sent, got))
    print("%d fps: %s" % (fps, report))
    need(got == [20, 20, 20], "%d fps: coins %s, not 20 of 20 each" % (fps, got))


def hold_jams(x, case_dir):
    g = Game(x, case_dir, COINS + "coin_jam_ms = 2000\n")
    g.wait_shown()
    x.edge("5", True)
    time.sleep(3)
    x.edge("5", False)
    time.sleep(0.5)
    g.end()
    kinds = [e["kind"] for e in g.events() if e["kind"].startswith("coin")]
    need(meter(g.meters(), "coins_in.1") == 1, "a 3 s hold is not one coin")
    need(kinds == ["coin", "coin_jam", "coin_jam_cleared"], "the hold's events: %s" % kinds)


def coins_behind_prompt(x, case_dir):
    """Three coins while the reset password box is open: credited and booked while it stays open,
    nothing typed in it. The password is "555", so coins typed as key 5 would reset the machine."""
    g = Game(x, case_dir, 'coin_keys = ["5"]\n', secrets=[("reset_password", "555")])
    g.wait_shown()
    x.edge("x", True)  # X held opens the reset password box
    time.sleep(0.4)
    x.edge("x", False)
    time.sleep(0.5)
    x.train("5", 30, 70, 3)
    time.sleep(0.1)  # committed within 100 ms, the box still open
    during = meter(g.meters(), "coins_in.1")
    x.edge("Return", True)
    x.edge("Return", False)
    time.sleep(0.5)
    g.end()
    kinds = [e["kind"] for e in g.events()]
    print("behind the password box: %d coins booked while it was open; events %s"
          % (during, [k for k in kinds if k not in ("start", "books_began", "exit")]))
    need(during == 3, "only %d of 3 coins booked while the box was open" % during)
    need(kinds.count("coin") == 3, "%d coin events" % kinds.count("coin"))
    need("reset" not in kinds, "the coins were typed into the box as its password")


def door_behind_prompt(x, case_dir):
    """A door opened while the F6 code box is open, and held after it closes: seen, and its key
    typed nothing into the box: the code is "8", the box's answer stays its "0"."""
    g = Game(x, case_dir, 'door_key = "8"\n', secrets=[("statistics_code", "8")])
    g.wait_shown()
    x.edge("F6", True)  # the code box
    time.sleep(0.4)
    x.edge("F6", False)
    time.sleep(0.3)
    x.edge("8", True)
    time.sleep(0.3)
    during = meter(g.meters(), "door_opens")
    x.edge("Return", True)
    x.edge("Return", False)
    time.sleep(0.5)
    g.end()
    x.edge("8", False)
    m = g.meters()
    kinds = [e["kind"] for e in g.events()]
    need(during == 1, "the door opened behind the box was not booked while it was open")
    need(meter(m, "door_opens") == 1 and "door_closed" not in kinds, "door events: %s" % kinds)
    need("code_accepted" not in kinds and "display_mode" not in kinds,
         "the door's key was typed into the code box: %s" % kinds)


def door_without_focus(x, case_dir):
    """Another window takes the focus; the door opened meanwhile is seen, and so is its closing
    after the game has the focus back."""
    g = Game(x, case_dir, 'door_key = "End"\n')
    g.wait_shown()
    root = x.d.screen().root
    other = root.create_window(0, 0, 200, 200, 0, x.d.screen().root_depth)
    other.set_wm_name("other")
    other.map()
    x.d.sync()
    time.sleep(0.5)
    other.set_input_focus(X.RevertToParent, X.CurrentTime)
    x.d.sync()
    time.sleep(0.6)
    x.edge("End", True)
    time.sleep(0.5)
    unfocused = meter(g.meters(), "door_opens")
    other.destroy()  # the focus goes back
    x.d.sync()
    time.sleep(0.6)
    x.edge("End", False)
    time.sleep(0.5)
    g.end()
    kinds = [e["kind"] for e in g.events() if e["kind"].startswith("door")]
    need(unfocused == 1, "the door opened while another window had the focus was not seen")
    need(kinds == ["door_open", "door_closed"], "door events: %s" % kinds)


def door_at_start(x, case_dir):
    x.edge("Home", True)  # open before the game starts
    g = Game(x, case_dir, 'door_key = "Home"\n', ["--frames", "120", "--screenshot",
                                                   os.path.join(case_dir, "door.png"),
                                                   "--layout", os.path.join(case_dir, "layout")])
    g.p.wait(120)
    x.edge("Home", False)
    need(g.p.returncode == 0, "the game ended with status %d" % g.p.returncode)
    need(meter(g.meters(), "door_opens") == 1, "the door held at start was not seen")
    with open(os.path.join(case_dir, "layout")) as f:
        need("DOOR OPEN" in f.read(), "DOOR OPEN is not on the board")


def text_pixels(x):
    """The pixels of the screen in the failure screen's text colour."""
    w, h = SCREEN
    data = x.d.screen().root.get_image(0, 0, w, h, X.ZPixmap, 0xffffffff).data
    return sum(1 for i in range(0, len(data), 4 * 7)
               if data[i + 2] > 200 and data[i + 1] > 180 and data[i] > 120)


def start_failure(x, case_dir, how):
    """A bad settings file under --kiosk: the reason across the whole screen in readable text; then
    SIGTERM (within 1 s), a closing key, or the 30 s, and the status 2 in every case."""
    g = Game(x, case_dir, "frame_rate = = 3\n", ["--kiosk"])
    shown = x.wait(lambda: x.window_named("fruitring cannot start") or g.p.poll() is not None, 30,
                   "no failure screen")
    need(g.p.poll() is None, "the game ended at once (status %s)" % g.p.poll())
    appeared = time.monotonic()
    # Its text within a few seconds (a loaded machine, a window manager still at work).
    lit = 0
    end = time.monotonic() + 5
    while lit <= 200 and time.monotonic() < end:
        time.sleep(0.2)
        lit = text_pixels(x)
    _, w, h = x.window_named("fruitring cannot start")
    need((w, h) == SCREEN, "the failure screen is %dx%d, the screen %dx%d" % (w, h, *SCREEN))
    need(lit > 200, "the failure screen shows no text (%d pixels of it)" % lit)
    start = time.monotonic()
    if how == "term":
        g.p.send_signal(signal.SIGTERM)
        status = g.p.wait(10)
        took = time.monotonic() - start
        need(took <= 1, "SIGTERM took %.2f s to end the failure screen" % took)
    elif how == "key":
        x.edge("space", True)
        x.edge("space", False)
        status = g.p.wait(10)
        took = time.monotonic() - start
    else:
        status = g.p.wait(60)
        took = time.monotonic() - appeared
        need(28 <= took <= 35, "the failure screen stayed %.1f s, not 30" % took)
    print("start failure (%s): %dx%d, %d text pixels, ended after %.2f s with %d"
          % (how, w, h, lit, took, status))
    need(status == 2, "the failure ended with status %d, not 2" % status)


def manifest_deleted(x, case_dir):
    """The game installed in a tree of its own: with its manifest it starts unlocked; with the
    manifest deleted it starts locked, and the lock is booked."""
    import hashlib
    prefix = os.path.join(case_dir, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(prefix, "share", "fruitring"))
    program = os.path.join(prefix, "bin", "fruitring")
    shutil.copy2(GAME, program)
    manifest = os.path.join(prefix, "share", "fruitring", "programs.sha256")
    with open(program, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(manifest, "w") as f:
        f.write("%s  bin/fruitring\n" % digest)
    seen = {}
    for how in ("kept", "deleted"):
        if how == "deleted":
            os.remove(manifest)
        run_dir = os.path.join(case_dir, how)
        layout = os.path.join(run_dir, "layout")
        os.makedirs(run_dir)
        g = Game(x, run_dir, "", ["--frames", "20", "--layout", layout], program=program)
        need(g.p.wait(120) == 0, "the installed game ended with %d" % g.p.returncode)
        locks = [e for e in g.events() if e["kind"] == "program_mismatch"]
        with open(layout) as f:
            shown = "PROGRAM CHECK FAILED" in f.read()
        seen[how] = (locks, shown)
    need(seen["kept"] == ([], False), "the installed tree with its manifest is locked: %s"
         % (seen["kept"],))
    locks, shown = seen["deleted"]
    need(len(locks) == 1 and "missing" in locks[0].get("file", ""),
         "a deleted manifest booked %s" % locks)
    need(shown, "a deleted manifest does not lock the board")


def kiosk_volume(x, case_dir):
    """Under --kiosk F8 mutes only with an operator display mode on (F6 and its code)."""
    g = Game(x, case_dir, "", ["--kiosk"], secrets=[("statistics_code", "8")])
    g.wait_shown()

    def press(key):
        x.edge(key, True)
        time.sleep(0.15)
        x.edge(key, False)
        time.sleep(0.3)

    def muted():
        with open(g.settings) as f:
            return "muted = true" in f.read()
    press("F8")
    player = muted()
    press("F6")  # the code box: 8, Return
    press("8")
    press("Return")
    press("F8")
    operator = muted()
    g.end()
    need(not player, "a player muted the kiosk with F8")
    need(operator, "F8 did not mute the kiosk in an operator mode")


def coins_behind_pages(x, case_dir):
    """Coins while the help and an operator page (the meters, F3) are open: each one credited."""
    g = Game(x, case_dir, 'coin_keys = ["KP1"]\n', secrets=[("statistics_code", "8")])
    g.wait_shown()

    def press(key):
        x.edge(key, True)
        time.sleep(0.15)
        x.edge(key, False)
        time.sleep(0.3)
    press("F2")
    x.train("KP_1", 20, 30, 5)
    time.sleep(0.2)
    help_coins = meter(g.meters(), "coins_in.1")
    press("F2")
    for key in ("F6", "8", "Return", "F3"):  # an operator mode, then the meters page
        press(key)
    x.train("KP_1", 20, 30, 5)
    time.sleep(0.2)
    page_coins = meter(g.meters(), "coins_in.1") - help_coins
    g.end()
    need((help_coins, page_coins) == (5, 5),
         "coins behind the help %d, behind the meters page %d, of 5 each" % (help_coins, page_coins))


def service_menu(x, case_dir):
    """The door open and the service button: the menu on the real game. A pay-out of seat 1's
    credits, a coin on the input test (a test coin), a setting toggled in place (in the settings
    file), and the service button closes it; the menu's keys bet nothing on the board."""
    g = Game(x, case_dir, 'coin_keys = ["KP1"]\ndoor_key = "Home"\nservice_key = "End"\n')
    g.wait_shown()
    r = subprocess.run([GAME, "--settings", g.settings, "--print-settings"], capture_output=True,
                       text=True, timeout=60)
    keys = [line.split(" = ")[0] for line in r.stdout.splitlines() if " = " in line]
    need("muted" in keys, "no muted in --print-settings: %s" % r.stdout)

    def press(key, wait=0.25):
        x.edge(key, True)
        time.sleep(0.1)
        x.edge(key, False)
        time.sleep(wait)
    x.edge("Home", True)  # the door, held open
    time.sleep(0.3)
    press("End")
    press("Return")  # the input test
    x.train("KP_1", 30, 60, 2)
    time.sleep(0.2)
    press("Escape")
    for _ in range(6):
        press("Down")
    press("Return")  # the pay-out
    press("Return")  # seat 1
    press("Return")  # all of it
    press("Return")  # the receipt confirmed
    press("Escape")
    for _ in range(2):
        press("Up")
    press("Return")  # the settings
    for _ in range(keys.index("muted")):
        press("Down", 0.12)
    press("Return")  # muted: false to true
    press("End")
    time.sleep(0.3)
    x.edge("Home", False)
    time.sleep(0.3)
    g.end()
    m = g.meters()
    kinds = [e["kind"] for e in g.events()]
    paid = [e for e in g.events() if e["kind"] == "payout"]
    need(kinds.count("service_opened") == 1 and kinds.count("service_closed") == 1,
         "the menu's events: %s" % kinds)
    need(len(paid) == 1 and paid[0]["amount"] == 2000 and meter(m, "credit_out.1") == 2000,
         "the pay-out: %s" % paid)
    need(meter(m, "test_coins") == 2 and meter(m, "coins_in") == 0,
         "test coins %s, coins %s" % (meter(m, "test_coins"), meter(m, "coins_in")))
    need(meter(m, "bet") == 0, "the menu's keys bet on the board")
    with open(g.settings) as f:
        text = f.read()
    need("muted = true\n" in text, "the settings file: %s" % text)
    need("setting_changed" in kinds, "the setting's change was not booked: %s" % kinds)


CASES = {
    # The longest first: it waits out the failure screen's 30 s beside the others.
    "start_failure_waits": (False, lambda x, d: start_failure(x, d, "wait")),
    "pulses_15": (False, lambda x, d: pulse_trains(x, d, 15)),
    "pulses_30": (True, lambda x, d: pulse_trains(x, d, 30)),
    "pulses_60": (False, lambda x, d: pulse_trains(x, d, 60)),
    "pulses_240": (True, lambda x, d: pulse_trains(x, d, 240)),
    "hold_jams": (True, hold_jams),
    "coins_behind_prompt": (False, coins_behind_prompt),
    "coins_behind_prompt_wm": (True, coins_behind_prompt),
    "door_behind_prompt": (False, door_behind_prompt),
    "door_behind_prompt_wm": (True, door_behind_prompt),
    "door_without_focus_wm": (True, door_without_focus),
    "door_at_start": (False, door_at_start),
    "door_at_start_wm": (True, door_at_start),
    "start_failure_term": (False, lambda x, d: start_failure(x, d, "term")),
    "start_failure_wm_key": (True, lambda x, d: start_failure(x, d, "key")),
    "manifest_deleted": (False, manifest_deleted),
    "kiosk_volume": (False, kiosk_volume),
    "coins_behind_pages": (True, coins_behind_pages),
    "service_menu": (False, service_menu),
    "service_menu_wm": (True, service_menu),
}


def run_case(name):
    wm, body = CASES[name]
    case_dir = os.path.join(OUT, name)
    shutil.rmtree(case_dir, ignore_errors=True)
    os.makedirs(case_dir)
    with open(os.path.join(case_dir, "x.log"), "w") as log:
        x = None
        try:
            x = Xserver(wm, log)
            body(x, case_dir)
            return name, None
        except Exception as e:
            detail = str(e) if isinstance(e, Fail) else traceback.format_exc()
            return name, detail
        finally:
            if x:
                x.close()


def run_cases(cases, run_case, workers):
    """Every case (or the ones asked for), each on a display of its own, workers at a time; the
    test's exit status (77: skipped where the display's tools are missing, failed under CI)."""
    missing = [t for t in ("Xvfb", "openbox") if not shutil.which(t)]
    if xdisplay is None:
        missing.append("python3-xlib")
    if missing:
        print("missing: %s" % ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    names = ONLY or list(cases)
    failed = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        for name, why in pool.map(run_case, names):
            print("%s: %s" % (name, "ok" if why is None else "FAIL: " + why), flush=True)
            if why is not None:
                failed.append(name)
    return 1 if failed else 0


def main():
    return run_cases(CASES, run_case, 4)


if __name__ == "__main__":
    sys.exit(main())
