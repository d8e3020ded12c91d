"""How soon the probe command reports, and how soon a signal stops it, on a real Chromium.

Prints figures and asserts nothing: for `probe android -n COUNT --quiet` (records drawn as
their probes start), the time from the command's start to its first report line and the
command's peak memory by then, then the time from SIGINT to its exit and its exit status.

    PYTHONPATH=build python3.12 bench/bench_probe.py [--browser PATH] [-n COUNT] [--runs R]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time


def peak_kib(pid: int) -> int:
    """The peak resident memory of a process, in KiB (VmHWM), or 0 when unknown."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--browser", default=shutil.which("chromium"))
    parser.add_argument("-n", type=int, default=100_000, help="records asked for (100000)")
    parser.add_argument("--runs", type=int, default=3, help="runs per figure (default 3)")
    args = parser.parse_args()
    if args.browser is None:
        sys.exit("no chromium on the PATH: name one with --browser")
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    for run in range(args.runs):
        started = time.perf_counter()
        child = subprocess.Popen(
            [sys.executable, "-m", "Guise", "probe", "android", "-n", str(args.n), "--quiet",
             "--browser", args.browser],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = child.stdout.readline()
        reported = time.perf_counter()
        memory = peak_kib(child.pid)
        child.send_signal(signal.SIGINT)
        stopping = time.perf_counter()
        child.communicate(timeout=60)
        stopped = time.perf_counter()
        print(f"run {run + 1}: first report {reported - started:.2f} s "
              f"({first.strip() or 'none'}), peak memory {memory / 1024:.0f} MiB; "
              f"SIGINT to exit {stopped - stopping:.2f} s, status {child.returncode}")


if __name__ == "__main__":
    main()
