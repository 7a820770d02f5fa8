#!/usr/bin/env python3
"""Two things a user meets on a store of one SQLite table, in a real window traced with
--native --trace: the first colour emoji the process draws, scrolled into view by the wheel, and
the table opened again from the sidebar. Prints the main thread's slowest frames of the scroll,
and how many frames the opening drew and how long after the press the last came.

    tests/services/service with display port7337 -- \\
        bench/weft/window/first_emoji_and_open.py build/release/bin/quillet [STARTS]

The first start finds no pipeline record; the later ones find what the earlier left (warm).
Times are the trace's `cpu_ms`: the frame's step and the hand-over of its present.
"""

import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time


def make_store(folder):
    database = os.path.join(folder, "gifts.sqlite")
    with sqlite3.connect(database) as db:
        db.execute("CREATE TABLE events (id INTEGER PRIMARY KEY, kind TEXT, amount REAL, note TEXT)")
        db.executemany("INSERT INTO events VALUES (?, ?, ?, ?)",
                       [(i, f"kind{i % 17}", i * 0.37,
                         f"\U0001F381 gift number {i}" if i >= 80 else f"note number {i}")
                        for i in range(1, 2001)])
    path = os.path.join(folder, "connections.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump([{"id": "7a110000-0000-4000-8000-0000000000ab", "name": "gifts",
                    "dialect": "sqlite", "path": database}], file)
    for each, mode in ((path, 0o600), (database, 0o600), (folder, 0o700)):
        os.chmod(each, mode)


def xdotool(*words):
    return subprocess.run(["xdotool", *words], capture_output=True, text=True, check=False).stdout


def drawn(trace, after_ms):
    """(ms since the first frame, main-thread ms) of each drawn frame after that time."""
    frames = []
    with open(trace, encoding="utf-8") as lines:
        for line in lines:
            record = json.loads(line)
            quality = record.get("quality")
            if quality and quality["cpu_ms"] > 0 and float(record.get("t", 0)) > after_ms:
                frames.append((float(record["t"]), quality["cpu_ms"]))
    return frames


def press_time(trace):
    with open(trace, encoding="utf-8") as lines:
        for line in lines:
            record = json.loads(line)
            if any("press" in event for event in record.get("ev") or []):
                return float(record["t"])
    return None


def start_once(program, home, trace):
    child = subprocess.Popen([program, "--native", "--trace", trace],
                             env=dict(os.environ, QUILLET_HOME=home),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    window = xdotool("search", "--pid", str(child.pid)).split()[-1]
    xdotool("windowactivate", "--sync", window)
    xdotool("mousemove", "--window", window, "700", "400")
    time.sleep(0.3)
    for _ in range(12):
        xdotool("click", "5")
        time.sleep(0.08)
    time.sleep(0.6)
    scrolled = drawn(trace, 1000)
    # The sidebar's only table, opened again.
    xdotool("mousemove", "--window", window, "100", "210", "click", "1")
    time.sleep(1.5)
    child.send_signal(signal.SIGTERM)
    child.wait()
    pressed = press_time(trace)
    opening = drawn(trace, pressed) if pressed is not None else []
    return scrolled, opening, pressed


def main():
    words = [word for word in sys.argv[1:] if not word.startswith("--")]
    program = words[0]
    starts = int(words[1]) if len(words) > 1 else 4
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        make_store(home)
        for start in range(starts):
            scrolled, opening, pressed = start_once(program, home,
                                                    os.path.join(scratch, f"trace{start}.jsonl"))
            kind = "first start" if start == 0 else "warm"
            slowest = sorted(ms for _, ms in scrolled)[-3:]
            last = f"{opening[-1][0] - pressed:.0f} ms" if opening else "none"
            print(f"{kind}: scroll {len(scrolled)} frames, slowest "
                  f"{', '.join(f'{ms:.1f}' for ms in slowest)} ms; opening {len(opening)} frames, "
                  f"last after the press {last}")


if __name__ == "__main__":
    main()
