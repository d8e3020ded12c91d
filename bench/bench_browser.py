"""How long a real Chromium takes to start, to probe one record and to stop.

Prints figures and asserts nothing: the start of a headless browser over its DevTools pipe,
the time per record of the probe (fresh browser context and page, the profile's commands,
the probe page, the script) in wall time and in the browser's CPU time (which the load of
other programs does not change), one record at a time or several side by side, and the stop.

    PYTHONPATH=build python3.12 bench/bench_browser.py [--browser PATH] [-n RECORDS]
"""

import argparse
import os
import shutil
import time

import Guise.RobotMask as robot
from Guise import _devtools, _probe_run, _probe_server
from Guise.automation import browser_profile, cdp_commands, seeded


def group_cpu(pgid: int) -> float:
    """CPU seconds used so far by a process group's processes and the children they reaped."""
    ticks = sum(sum(int(v) for v in fields[11:15])  # utime stime cutime cstime
                for fields in _devtools.group_processes(pgid))
    return ticks / os.sysconf("SC_CLK_TCK")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--browser", default=shutil.which("chromium"))
    parser.add_argument("-n", type=int, default=12, help="records per figure (default 12)")
    args = parser.parse_args()
    with seeded(1):
        pairs = [robot.get_random_agent(False) for _ in range(4 * args.n)]
    commands = [cdp_commands(browser_profile(n, r)) for n, r in pairs if r["mobile"]][:args.n]

    started = time.perf_counter()
    browser = _devtools.Browser(args.browser)
    launched = time.perf_counter()
    print(f"{browser.version['product']}: start {launched - started:.2f} s")
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    with _probe_server.ProbeServer() as server:
        for at_once in (1, 2, 3):
            begin, cpu = time.perf_counter(), group_cpu(browser.pid)
            for _ in _probe_run.probe_many(browser, server, commands, at_once=at_once):
                pass
            per = (time.perf_counter() - begin) / len(commands)
            per_cpu = (group_cpu(browser.pid) - cpu) / len(commands)
            print(f"probe, {at_once} record(s) at once: {per:.3f} s per record, browser CPU "
                  f"{per_cpu:.3f} s per record ({len(commands)} records)")
    stopping = time.perf_counter()
    browser.close()
    print(f"stop {time.perf_counter() - stopping:.2f} s")


if __name__ == "__main__":
    main()
