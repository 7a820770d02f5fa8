#!/usr/bin/env python3
"""Starts Quillet on a store that holds one SQLite file of a million rows, as a user would, in a
real window traced with --native --trace, and prints the main thread's time of the first frames
and of the frames of the start's fade ("Reading tables…" fading out, the rows fading in), and the
process's peak and resident memory three seconds in.

    tests/services/service with display port7337 -- \\
        bench/weft/window/million_row_start.py build/release/bin/quillet [STARTS] [--cold-driver]

The services give it a home of its own, so the first start finds no pipeline record and no
pipeline cache (a first start); the later ones find what the earlier left (warm). The GPU driver's
own shader cache is not in that home: Mesa keeps it in the user's folder from the password
database, where every earlier run of the program left what it compiled, as on a machine where the
program ran before. With --cold-driver the starts have a shader cache of their own, empty at the
first. The agent server's port is held by the service while it runs. Times are the trace's
`cpu_ms`: the frame's step and the hand-over of its present. Memory is `VmHWM` and `VmRSS`, read
from /proc just before the program is ended: what the kernel reports after the exit can fall short.
"""

import json
import os
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def make_store(folder):
    database = os.path.join(folder, "big.sqlite")
    with sqlite3.connect(database) as db:
        db.execute("CREATE TABLE events (id INTEGER PRIMARY KEY, kind TEXT, amount REAL, note TEXT)")
        db.execute(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
            "INSERT INTO events SELECT x, 'kind' || (x % 17), x * 0.37, 'note number ' || x FROM c"
        )
    connections = [{"id": "7a110000-0000-4000-8000-0000000000aa", "name": "big",
                    "dialect": "sqlite", "path": database}]
    path = os.path.join(folder, "connections.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump(connections, file)
    os.chmod(path, 0o600)
    os.chmod(database, 0o600)
    os.chmod(folder, 0o700)


def frames(trace):
    """(main-thread ms, whether it moved) of each drawn frame, in order."""
    drawn = []
    with open(trace, encoding="utf-8") as lines:
        for line in lines:
            record = json.loads(line)
            quality = record.get("quality")
            if quality and quality["cpu_ms"] > 0:
                drawn.append((quality["cpu_ms"], quality["animating"]))
    return drawn


def memory_mib(pid):
    """(peak, resident) of the running process."""
    fields = {}
    with open(f"/proc/{pid}/status", encoding="utf-8") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmHWM", "VmRSS"):
                fields[name] = int(value.split()[0]) / 1024
    return fields["VmHWM"], fields["VmRSS"]


def start_once(program, home, trace, memory=None):
    child = subprocess.Popen([program, "--native", "--trace", trace],
                             env=dict(os.environ, QUILLET_HOME=home),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    if memory is not None:
        memory.append(memory_mib(child.pid))
    child.send_signal(signal.SIGTERM)
    child.wait()
    return frames(trace)


def main():
    words = [word for word in sys.argv[1:] if not word.startswith("--")]
    program = words[0]
    starts = int(words[1]) if len(words) > 1 else 4
    with tempfile.TemporaryDirectory() as scratch:
        if "--cold-driver" in sys.argv:
            os.environ["MESA_SHADER_CACHE_DIR"] = os.path.join(scratch, "driver")
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        make_store(home)
        for start in range(starts):
            memory = []
            drawn = start_once(program, home, os.path.join(scratch, f"trace{start}.jsonl"), memory)
            fading = [ms for ms, moving in drawn[3:] if moving]
            kind = "first start" if start == 0 else "warm"
            peak, resident = memory[0]
            first = (f"{kind}: peak {peak:.1f} MiB, resident {resident:.1f}; "
                     f"first frames {', '.join(f'{ms:.1f}' for ms, _ in drawn[:3])} ms")
            if not fading:
                print(f"{first}; no frames of a fade")
                continue
            print(f"{first}; {len(fading)} fade frames, median {statistics.median(fading):.2f} ms, "
                  f"slowest {max(fading):.1f} ms, {sum(ms > 4 for ms in fading)} over 4 ms")


if __name__ == "__main__":
    main()
