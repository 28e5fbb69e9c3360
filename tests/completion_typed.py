#!/usr/bin/env python3
"""The completion as a person meets it: an interactive bash on a terminal (a pty), the completion
files sourced, a command line typed with Tab, and what readline puts on the line read back.
    tests/completion_typed.py COMPLETIONS_DIR
Each case: what is typed (\\t for Tab) and what the echoed line then ends with."""
import os
import pty
import select
import sys
import tempfile
import time

CASES = [
    ("fruitring-audit --state-dir /tmp rec\t", "recall "),
    ("fruitring-audit ex\t--c\t", "export --csv "),
    ("fruitring-run --floor-w\t", "--floor-wait "),
    ("fruitring-sim me\t", "merge "),
    ("fruitring-sim replay rounds.j\t", "rounds.jsonl "),
    # Two choices: the second Tab lists both.
    ("fruitring-audit re\t\t", "rebuild  recall"),
]


def read_for(fd, seconds, until=None):
    out, end = b"", time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
            if until and until in out:
                break
    return out


def main():
    completions = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "rounds.jsonl"), "w").close()
        for typed, want in CASES:
            program = typed.split()[0]
            pid, fd = pty.fork()
            if pid == 0:
                os.chdir(work)
                os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"],
                           {"PATH": os.environ["PATH"], "PS1": "$ ", "TERM": "dumb",
                            "HOME": work, "INPUTRC": "/dev/null"})
            os.write(fd, f". '{completions}/{program}'; echo sourced\n".encode())
            read_for(fd, 5, b"sourced\r\n$ ")
            # Each Tab on its own, so that readline answers the first before the next arrives.
            got = b""
            for part in typed.split("\t")[:-1]:
                os.write(fd, part.encode() + b"\t")
                got += read_for(fd, 1.0)
            os.write(fd, b"\x15exit\n")
            read_for(fd, 2)
            os.waitpid(pid, 0)
            shown = got.decode(errors="replace").replace("\r", "")
            if want not in shown:
                print(f"FAIL: typing {typed!r}: the terminal shows {shown!r}, without {want!r}")
                failures += 1
    print(f"{len(CASES)} typed command lines, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
