"""How fast the DevTools pipe client takes a long reply, starts a browser and stops it, against
the fake browser of the tests (tests/fake_browser.py), so that no Chromium is needed.

Prints figures and asserts nothing: the start (spawn and the version check), one reply of
``--size`` bytes from the command to its decoded result (the fake makes and writes it in the
meantime), and the polite close; the best of ``-n`` runs each.

    PYTHONPATH=build python3.12 bench/bench_devtools.py [--size BYTES] [-n RUNS]
"""

import argparse
import os
import sys
import time
from pathlib import Path

from Guise._devtools import Browser

FAKE = str(Path(__file__).resolve().parent.parent / "tests" / "fake_browser.py")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=40_000_000,
                        help="bytes of the long reply (default 40000000)")
    parser.add_argument("-n", type=int, default=5, help="runs (default 5)")
    args = parser.parse_args()
    env = dict(os.environ, GUISE_FAKE_BROWSER="big", GUISE_FAKE_SIZE=str(args.size),
               GUISE_FAKE_PYTHON=sys.executable)
    starts, replies, closes = [], [], []
    for _ in range(args.n):
        began = time.perf_counter()
        browser = Browser(FAKE, env=env)
        started = time.perf_counter()
        result = browser.send("Fake.data")
        answered = time.perf_counter()
        browser.close()
        closed = time.perf_counter()
        assert len(result["data"]) > args.size - 64
        starts.append(started - began)
        replies.append(answered - started)
        closes.append(closed - answered)
    mib = args.size / (1 << 20)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; best of {args.n}")
    print(f"start (spawn and version check): {min(starts) * 1000:.0f} ms")
    print(f"reply of {mib:.1f} MiB: {min(replies) * 1000:.0f} ms "
          f"({mib / min(replies):.0f} MiB/s)")
    print(f"close (asked, then the run's processes hunted down): {min(closes) * 1000:.0f} ms")


if __name__ == "__main__":
    main()
