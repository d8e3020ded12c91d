"""Per-call cost of every function, with the host's `random` and with a C-builtin stand-in.

The stand-in's choice, randint and random are C builtins that do almost nothing, so the
second figure is the modules' own cost. Nothing here asserts a time: it prints figures.

    PYTHONPATH=build python3.12 bench/bench.py [--rounds N]
"""

import argparse
import gc
import operator
import os
import statistics
import subprocess
import sys
import threading
import time
import types

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker

STAND_IN = types.SimpleNamespace(choice=operator.itemgetter(0), randint=min, random=float)

CASES = [
    ("OrchardMask.get_build", orchard.get_build, ("17_4",)),
    ("OrchardMask.get_locale", orchard.get_locale, (False,)),
    ("OrchardMask.generate_barcelona_version", orchard.generate_barcelona_version, ()),
    ("OrchardMask.generate_timestamp", orchard.generate_timestamp, ()),
    ("OrchardMask._ua", orchard._ua, (["iPhone14,5", "iPhone14,2"], "17_4", "3.00", "1170x2532")),
    ("OrchardMask.get_user_agent", orchard.get_user_agent, ("iPhone 15", False)),
    ("OrchardMask.get_random_device", orchard.get_random_device, (False,)),
    ("OrchardMask.list_devices", orchard.list_devices, ()),
    ("RobotMask._locale", robot._locale, (False,)),
    ("RobotMask._barcelona_version", robot._barcelona_version, ()),
    ("RobotMask._timestamp", robot._timestamp, ()),
    ("RobotMask._build_android_ua", robot._build_android_ua,
     ("SM-S938B", "AP3A.240905.015.A1", "15", "35", "500", "1440x3120", "samsung", "q6q", "qcom",
      ("en_US", "en"))),
    ("RobotMask.get_android_user_agent", robot.get_android_user_agent, (False, "Google Pixel 9")),
    ("RobotMask.get_android_user_agent (random)", robot.get_android_user_agent, (False,)),
    ("RobotMask.get_random_android_device", robot.get_random_android_device, (False,)),
    ("RobotMask.list_android_devices", robot.list_android_devices, ()),
    ("RobotMask.get_random_agent", robot.get_random_agent, (False,)),
]


def per_call_ns(func, args, rounds, number):
    """Median nanoseconds per call over `rounds` timed loops of `number` calls."""
    for _ in range(number):  # warm-up
        func(*args)
    results = []
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(rounds):
            start = time.perf_counter_ns()
            for _ in range(number):
                func(*args)
            results.append((time.perf_counter_ns() - start) / number)
            tracker.clear()
    finally:
        if gc_was_enabled:
            gc.enable()
    return statistics.median(results)


def import_us(runs):
    """Median microseconds to import both modules in a fresh process, with random, datetime,
    the package and its two Python siblings already imported."""
    code = (
        "import random, datetime, time, Guise, Guise.BureauMask, Guise.tracker\n"
        "t = time.perf_counter_ns()\n"
        "import Guise.RobotMask\n"
        "print((time.perf_counter_ns() - t) / 1000)\n"
    )
    times = []
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                             text=True, env=dict(os.environ)).stdout
        times.append(float(out))
    return statistics.median(times)


def seeded_costs(rounds, number):
    """Nanoseconds per get_random_agent call: with no seeded block open anywhere, inside a
    block, and outside any block while another thread holds one open (the dispatcher bound)."""
    from Guise.automation import seeded

    func, args = robot.get_random_agent, (False,)
    costs = {"no block open anywhere": per_call_ns(func, args, rounds, number)}
    with seeded(1):
        costs["inside a seeded block"] = per_call_ns(func, args, rounds, number)
    opened, done = threading.Event(), threading.Event()

    def hold_a_block():
        with seeded(2):
            opened.set()
            done.wait()

    holder = threading.Thread(target=hold_a_block)
    holder.start()
    opened.wait()
    try:
        costs["outside, another thread in a block"] = per_call_ns(func, args, rounds, number)
    finally:
        done.set()
        holder.join()
    return costs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--number", type=int, default=2000)
    parser.add_argument("--imports", type=int, default=15)
    opts = parser.parse_args()

    print(f"{'function':44} {'real ns':>9} {'own ns':>9} {'own/real':>9}")
    for label, func, args in CASES:
        real = per_call_ns(func, args, opts.rounds, opts.number)
        saved = orchard.random, robot.random
        orchard.random = robot.random = STAND_IN
        try:
            own = per_call_ns(func, args, opts.rounds, opts.number)
        finally:
            orchard.random, robot.random = saved
        print(f"{label:44} {real:9.0f} {own:9.0f} {own / real:9.1%}")
    print("\nRobotMask.get_random_agent and Guise.automation.seeded:")
    costs = seeded_costs(opts.rounds, opts.number)
    base = costs["no block open anywhere"]
    for label, ns in costs.items():
        print(f"  {label:42} {ns:9.0f} ns  {ns / base:6.1%}")
    print(f"\nimport of both modules, fresh process: {import_us(opts.imports):.0f} us")


if __name__ == "__main__":
    main()
