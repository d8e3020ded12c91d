"""Cost of the record and profile checks, on records the modules make and on hostile ones.

    PYTHONPATH=build python3.12 bench/bench_checks.py [--rounds N]

Prints microseconds per call (the fastest of the rounds) for check_record on an Android
record, on agent strings built to make a backtracking pattern slow (one over the length
bound, one just under it), and for the agent-string patterns alone on a string far over the
bound; then check_profile and cdp_commands on a profile.  Nothing here asserts a speed.
"""

import argparse
import time

import Guise.RobotMask as robot
from Guise import _checks
from Guise.automation import browser_profile, cdp_commands, check_profile, check_record, seeded


def fastest(call, rounds, number):
    """Microseconds per call: the fastest of ``rounds`` runs of ``number`` calls."""
    best = float("inf")
    for _ in range(rounds):
        started = time.perf_counter()
        for _ in range(number):
            call()
        best = min(best, (time.perf_counter() - started) / number)
    return best * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5, help="rounds per figure")
    opts = parser.parse_args()
    with seeded(1):
        name, record = robot.get_random_android_device(True)
    prefix = "Mozilla/5.0 (Linux; Android 13; "
    long_ua = prefix + "x Build/" * 8000
    short_ua = (prefix + "x Build/" * 200)[:_checks.MAX_AGENT]
    huge_ua = prefix + "x Build/" * 32000
    profile = browser_profile(name, record)
    figures = [
        ("check_record, a module record", lambda: check_record(name, record), 2000),
        (f"check_record, a {len(long_ua)}-character agent string",
         lambda: check_record(name, dict(record, ua=long_ua)), 2000),
        (f"check_record, a {len(short_ua)}-character agent string",
         lambda: check_record(name, dict(record, ua=short_ua)), 2000),
        (f"both agent patterns alone, {len(huge_ua)} characters",
         lambda: [p.fullmatch(huge_ua) for p in _checks.AGENT_LAYOUTS.values()], 20),
        ("check_profile", lambda: check_profile(profile), 2000),
        ("cdp_commands (with its check)", lambda: cdp_commands(profile), 2000),
    ]
    for label, call, number in figures:
        print(f"{fastest(call, opts.rounds, number):12.1f} us  {label}")


if __name__ == "__main__":
    main()
