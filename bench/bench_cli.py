"""What a cold run of the command line costs, against a bare interpreter.

Each round starts one ``python -c pass`` and one process per command, in turns, so that both
see the same machine load; the figures are the wall time of each whole process (start, run,
exit), as its parent waits for it, and the CPU time (user and system) the kernel charged it.
The package's byte-compiled files are written first and PYTHONDONTWRITEBYTECODE is left
unset, as an installed package runs.

    PYTHONPATH=build python3.12 bench/bench_cli.py [--rounds N] [--python PATH] [COMMAND ...]

With no COMMAND it runs ``iphone`` alone; each COMMAND is one shell-quoted argument list,
such as "android --ua" or "list iphone".
"""

import argparse
import compileall
import os
import shlex
import statistics
import subprocess
import sys
import time


def package_root():
    """The folder that holds the package this interpreter imports (build/, or site-packages)."""
    import Guise

    return os.path.dirname(os.path.dirname(os.path.abspath(Guise.__file__)))


def timed(argv, env):
    """(wall seconds, CPU seconds) of one process run to its end, its output dropped."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{shlex.join(argv)} exited with status {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("commands", nargs="*", metavar="COMMAND",
                        help='arguments of `-m Guise`, one quoted string each (default "iphone")')
    parser.add_argument("--rounds", type=int, default=60,
                        help="how many times each process is started (default 60)")
    parser.add_argument("--python", default=sys.executable,
                        help="the interpreter to start (default: this one)")
    args = parser.parse_args()
    commands = args.commands or ["iphone"]

    root = package_root()
    compileall.compile_dir(os.path.join(root, "Guise"), quiet=1)
    env = dict(os.environ, PYTHONPATH=root)
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    env.pop("PYTHONSTARTUP", None)

    runs = {"-c pass": [args.python, "-c", "pass"]}
    for command in commands:
        runs[f"-m Guise {command}"] = [args.python, "-m", "Guise", *shlex.split(command)]
    for argv in runs.values():          # warm the page cache; not counted
        timed(argv, env)
    walls = {label: [] for label in runs}
    cpus = {label: [] for label in runs}
    for _ in range(args.rounds):
        for label, argv in runs.items():
            wall, cpu = timed(argv, env)
            walls[label].append(wall)
            cpus[label].append(cpu)

    print(f"{args.python}, {args.rounds} rounds, package in {root}")
    print(f"{'process':<34}{'wall min':>10}{'median':>9}{'ratios':>13}"
          f"{'cpu min':>10}{'median':>9}{'ratios':>13}")
    for label in runs:
        cells = []
        for times in (walls, cpus):
            low, middle = min(times[label]), statistics.median(times[label])
            base_low, base_middle = min(times["-c pass"]), statistics.median(times["-c pass"])
            cells.append(f"{low * 1e3:>8.1f}ms{middle * 1e3:>7.1f}ms"
                         f"{low / base_low:>7.2f}x{middle / base_middle:>5.2f}x")
        print(f"{label:<34}{''.join(cells)}")
    print("ratios: the minimum and the median against those of `-c pass`")


if __name__ == "__main__":
    main()
