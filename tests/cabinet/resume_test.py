#!/usr/bin/python3
"""What the screen showed is what resumes: the real game under Xvfb, played through XTest at real
timing (coins, bets, starts, a win, a collect), killed with SIGKILL at the moment the screen shows
a change, restarted on the same state directory. The witness is the X server's own pixels, not
the game: the regions of the credits, won points and bet labels grabbed from the root window the
instant before the kill must come back pixel for pixel after the restart.

  resume_test.py FRUITRING FRUITRING_AUDIT OUT_DIR [CASE...]

Under CI=true a missing tool fails the test; otherwise it is skipped (77)."""

import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cabinet_test as cabinet  # noqa: E402  (reads the same three arguments)
from cabinet_test import Fail, need  # noqa: E402

X = cabinet.X
try:
    from Xlib.error import XError
except ImportError:
    XError = Exception

# Board points to screen pixels: the full-screen window's board at 1280x1024 (as the game's own
# --layout reports it: the board's shown area starts at (-12.28, -35.2) and is 1048 points wide).
SCALE = cabinet.SCREEN[0] / 1048.0


def pixels(bx, by):
    return int(round((bx + 12.28) * SCALE)), int(round((by + 35.2) * SCALE))


def regions():
    """Each money text's box on the board. The bet labels of the top row are left out: the
    airship flies across them."""
    r = {"SD": (20, 14, 180, 38), "SDT": (20, 38, 140, 60)}
    for seat in range(3):
        y = 240 + 176 * seat
        r["SD%d" % (seat + 1)] = (20, y - 5, 184, y + 22)
        r["ST%d" % (seat + 1)] = (20, y + 43, 184, y + 70)
    for lx, ly in [(830, 250), (830, 330), (830, 485), (830, 560), (830, 750), (650, 750),
                   (580, 750), (500, 750), (410, 750), (330, 750), (200, 750), (200, 560),
                   (200, 485), (200, 330), (200, 250)]:
        r["bet %d,%d" % (lx, ly)] = (lx - 1, ly, lx + 68, ly + 18)
    return r


REGIONS = regions()
# The fruits whose bet labels lie in the regions above (the sides and the bottom row); not X,
# whose hold opens the reset password box.
BET_KEYS = ["s", "d", "f", "g", "h", "j", "k", "l", "z", "c", "a", "i", "o", "p"]
SETTINGS = 'coin_keys = ["5"]\nresume = true\n'


class Screen:
    def __init__(self, x):
        self.root = x.d.screen().root

    def grab(self, names=None):
        out = {}
        for name in names or REGIONS:
            b = REGIONS[name]
            (x0, y0), (x1, y1) = pixels(b[0], b[1]), pixels(b[2], b[3])
            out[name] = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap,
                                            0xffffffff).data
        return out

    def wait_change(self, before, names, seconds, what):
        """The regions named once every one of them shows something else than before."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = self.grab(names)
            if all(now[n] != before[n] for n in names):
                return now
        raise Fail(what)

    def steady(self, seconds=0.3, limit=5):
        """The regions once they have not changed for a while (after a start's first frames)."""
        last, since = self.grab(), time.monotonic()
        end = time.monotonic() + limit
        while time.monotonic() < end:
            time.sleep(0.02)
            now = self.grab()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= seconds:
                return now
        raise Fail("the board did not come to rest")


def save_png(path, data, w, h):
    import struct
    import zlib
    rows = b"".join(b"\0" + bytes(v for i in range(y * w * 4, (y + 1) * w * 4, 4)
                                  for v in (data[i + 2], data[i + 1], data[i])) for y in range(h))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def region_size(name):
    b = REGIONS[name]
    (x0, y0), (x1, y1) = pixels(b[0], b[1]), pixels(b[2], b[3])
    return x1 - x0, y1 - y0


class Machine:
    """The game on one state directory, killed and started again."""

    def __init__(self, x, case_dir):
        self.x, self.dir, self.screen = x, case_dir, Screen(x)
        self.log = open(os.path.join(case_dir, "game.log"), "a")
        self.kills = []
        self.start()

    def start(self):
        # The killed game's window goes first (a window walk that meets it half gone fails).
        end = time.monotonic() + 10
        while time.monotonic() < end:
            try:
                if not self.x.window_named("fruitring"):
                    break
            except XError:
                pass
            time.sleep(0.02)
        self.game = cabinet.Game(self.x, self.dir, SETTINGS, log=self.log)
        self.game.wait_shown()
        # A click beside the board sends the welcome pointer away: it rests over the labels.
        d = self.x.d
        cabinet.xtest.fake_input(d, X.MotionNotify, x=4, y=4)
        cabinet.xtest.fake_input(d, X.ButtonPress, 1)
        cabinet.xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()

    def press(self, key, held=0.1):
        self.x.edge(key, True)
        time.sleep(held)
        self.x.edge(key, False)

    def kill_and_compare(self, moment, shown):
        """SIGKILL now; after the restart the board must show what `shown` holds."""
        os.kill(self.game.p.pid, signal.SIGKILL)
        self.game.p.wait(30)
        for key in BET_KEYS + ["Right", "Up", "5"]:  # nothing stays held into the next run
            self.x.edge(key, False)
        self.start()
        after = self.screen.grab()
        # The first frames after the window appears may still be coming: the picture it settles on.
        deadline = time.monotonic() + 3
        while after != shown and time.monotonic() < deadline:
            time.sleep(0.02)
            after = self.screen.grab()
        lost = [n for n in REGIONS if after[n] != shown[n]]
        if lost:
            for n in lost:
                w, h = region_size(n)
                tag = "%s-%s" % (moment, n.replace(" ", "_").replace(",", "_"))
                save_png(os.path.join(self.dir, tag + "-before.png"), shown[n], w, h)
                save_png(os.path.join(self.dir, tag + "-after.png"), after[n], w, h)
        need(not lost, "killed %s (kill %d): after the restart %s differ from what the screen "
             "showed (pictures in %s)" % (moment, len(self.kills) + 1, ", ".join(lost), self.dir))
        self.kills.append(moment)


def campaign(x, case_dir):
    m = Machine(x, case_dir)
    s = m.screen
    rest = s.steady()
    # A coin, again and again: killed the moment its credit is on the screen. Only the regions
    # that move are grabbed after it, so that the kill comes within a millisecond or so.
    for _ in range(8):
        rest = s.steady()
        m.x.edge("5", True)
        now = s.wait_change(rest, ["SD1", "SD"], 3, "a coin was not shown")
        m.kill_and_compare("just after a coin", dict(rest, **now))
    # Three coins in a quick train, killed once the third is shown (a coin counts when its pulse
    # ends: a frame or two after the last edge).
    s.steady()
    m.x.train("5", 30, 60, 3)
    m.kill_and_compare("just after three coins", s.steady(0.05))
    # A bet key held: killed the moment its label first moves, the key still down.
    for _ in range(4):
        rest = s.steady()
        m.x.edge("s", True)
        now = s.wait_change(rest, ["bet 830,750", "SD1", "SD"], 3, "a bet was not shown")
        m.kill_and_compare("while a bet key is held", dict(rest, **now))
    # Every side and bottom fruit bet, then the light started and killed while it runs.
    for k in BET_KEYS:
        m.x.edge(k, True)
    time.sleep(0.4)
    for k in BET_KEYS:
        m.x.edge(k, False)
    s.steady()
    m.press("Right")
    time.sleep(1.0)
    shown = s.grab()
    m.kill_and_compare("while the light runs", shown)
    # Rounds until a win is shown (the resumed one first); killed the moment the won points appear.
    base = s.grab()
    for _ in range(12):
        try:
            s.wait_change(base, ["ST1"], 15, "")
            break
        except Fail:
            m.press("Right")  # again from the stopped board, the same bets
            time.sleep(0.3)
            base = s.grab()
    else:
        raise Fail("no win in 12 rounds")
    # The totals above the seats follow the seats' texts a frame later: two frames to show them.
    time.sleep(0.04)
    shown = s.grab()
    m.kill_and_compare("just after a win is shown", shown)
    # The collect: killed the moment the credits take the won points.
    rest = s.steady(0.5, 30)
    m.press("Up", 0.05)
    s.wait_change(rest, ["SD1"], 5, "the collect was not shown")
    shown = s.grab()
    m.kill_and_compare("just after a collect", shown)
    m.game.end()
    r = subprocess.run([cabinet.AUDIT, "--settings", m.game.settings, "check"],
                       capture_output=True, text=True, timeout=60)
    need(r.stdout == "integrity: ok\nidentities: ok\nseals: ok\n", "the books: %s" % r.stdout)
    print("%s: %d kills, each resumed as shown: %s" % (
        os.path.basename(case_dir), len(m.kills),
        "; ".join("%s %d" % (k, m.kills.count(k)) for k in dict.fromkeys(m.kills))))


CASES = {"kills": (False, campaign), "kills_wm": (True, campaign)}


def run_case(name):
    wm, body = CASES[name]
    case_dir = os.path.join(cabinet.OUT, name)
    shutil.rmtree(case_dir, ignore_errors=True)
    os.makedirs(case_dir)
    with open(os.path.join(case_dir, "x.log"), "w") as log:
        x = None
        try:
            x = cabinet.Xserver(wm, log)
            body(x, case_dir)
            return name, None
        except Exception as e:
            return name, str(e) if isinstance(e, Fail) else traceback.format_exc()
        finally:
            if x:
                x.close()


def main():
    return cabinet.run_cases(CASES, run_case, 2)


if __name__ == "__main__":
    sys.exit(main())
