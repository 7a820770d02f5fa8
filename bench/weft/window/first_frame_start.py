#!/usr/bin/env python3
"""Starts Quillet on an empty store in a real window, traced with --native --trace, in rounds of a
first start and a warm one, and prints the main thread's time of each start's first frames.

    tests/services/service with display -- \\
        bench/weft/window/first_frame_start.py build/release/bin/quillet [ROUNDS] [--cold-driver]

Each round has a cache folder of its own, so its first start finds no pipeline record and no
pipeline cache. The GPU driver's own shader cache is shared by the rounds (after a start that fills
it, not counted), as it is on a machine where any Vulkan program ran before; with --cold-driver
each round has an empty one too. Times are the trace's `cpu_ms`: the frame's step and the
hand-over of its present.
"""

import os
import subprocess
import sys
import tempfile

from million_row_start import start_once


def main():
    words = [word for word in sys.argv[1:] if not word.startswith("--")]
    program = words[0]
    rounds = int(words[1]) if len(words) > 1 else 6
    cold_driver = "--cold-driver" in sys.argv
    with tempfile.TemporaryDirectory() as scratch:
        driver_cache = os.path.join(scratch, "driver")
        for round_number in range(-1 if not cold_driver else 0, rounds):
            folder = os.path.join(scratch, f"round{round_number}")
            home = os.path.join(folder, "home")
            os.makedirs(home, mode=0o700)
            os.environ["XDG_CACHE_HOME"] = os.path.join(folder, "cache")
            os.environ["MESA_SHADER_CACHE_DIR"] = (
                os.path.join(folder, "driver") if cold_driver else driver_cache)
            starts = []
            for kind in ("first start", "warm"):
                drawn = start_once(program, home, os.path.join(folder, f"{kind}.jsonl"))
                starts.append(f"{kind} {', '.join(f'{ms:.1f}' for ms, _ in drawn[:2])} ms")
            if round_number >= 0:
                print("; ".join(starts), flush=True)


if __name__ == "__main__":
    main()
