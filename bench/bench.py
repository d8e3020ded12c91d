"""Cost of every module call against its floor, and of the import against pure Python.

    PYTHONPATH=build python3.12 bench/bench.py [--calls N] [--rounds N] [--imports N]
    cmake --build build --target bench

Per call, the floor is what any implementation has to do: the call's own draws, recorded
and replayed from C through the namespace's `random` (bench/floor.py says exactly what a
step does), plus the host work the call cannot skip. Both the call and its floor run in a
C loop of the helper `_guise_bench` (built into build/bench/), from the same seed, so the
replay makes the very same draws; the benchmark checks that it does before measuring.

Figures: instructions per call under callgrind, when valgrind is on the PATH, which repeat
to within about 0.1 % (string hashing is fixed for those runs); and nanoseconds per call (the fastest of the
rounds, compiled and floor rounds interleaved), which swing with the machine. The import of both modules is compared with a pure-Python package
generated from the modules' attributes (the same tables as literals, the same imports, and
functions with the same signatures, docstrings and annotations but empty bodies), imported
from its .pyc; each import runs in a fresh process.

Nothing here asserts a speed: it prints figures.
"""

import argparse
import gc
import importlib.util
import json
import os
import pathlib
import py_compile
import shutil
import statistics
import subprocess
import sys
import threading
import tempfile

import Guise

HELPER_DIR = pathlib.Path(Guise.__file__).resolve().parent.parent / "bench"
sys.path.insert(0, str(HELPER_DIR))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import _guise_bench as helper  # noqa: E402
import floor  # noqa: E402
import Guise.OrchardMask as orchard  # noqa: E402
import Guise.RobotMask as robot  # noqa: E402
import Guise.tracker as tracker  # noqa: E402

SEED = 20240611
MEASURED = "guise_bench_measured"

CASES = [
    ("OrchardMask.get_build", orchard.get_build, ("17_4",), ()),
    ("OrchardMask.get_locale", orchard.get_locale, (False,), ()),
    ("OrchardMask.generate_barcelona_version", orchard.generate_barcelona_version, (), ()),
    ("OrchardMask.generate_timestamp", orchard.generate_timestamp, (), ()),
    ("OrchardMask._ua", orchard._ua,
     (["iPhone14,5", "iPhone14,2"], "17_4", "3.00", "1170x2532"), ()),
    ("OrchardMask.get_user_agent", orchard.get_user_agent, ("iPhone 15", False), ()),
    ("OrchardMask.get_random_device", orchard.get_random_device, (False,), ()),
    ("OrchardMask.list_devices", orchard.list_devices, (),
     ((floor.KEYS_RESULT, orchard, "DEVICE_CONFIGS"),)),
    ("RobotMask._locale", robot._locale, (False,), ()),
    ("RobotMask._barcelona_version", robot._barcelona_version, (), ()),
    ("RobotMask._timestamp", robot._timestamp, (), ()),
    ("RobotMask._build_android_ua", robot._build_android_ua,
     ("SM-S938B", "AP3A.240905.015.A1", "15", "35", "500", "1440x3120", "samsung", "q6q", "qcom",
      ("en_US", "en")), ()),
    ("RobotMask.get_android_user_agent", robot.get_android_user_agent,
     (False, "Google Pixel 9"), ()),
    ("RobotMask.get_android_user_agent (random)", robot.get_android_user_agent, (False,), ()),
    ("RobotMask.get_random_android_device", robot.get_random_android_device, (False,), ()),
    ("RobotMask.list_android_devices", robot.list_android_devices, (),
     ((floor.KEYS_RESULT, robot, "_ANDROID_DEVICE_CONFIGS"),)),
    ("RobotMask.get_random_agent", robot.get_random_agent, (False,),
     ((floor.STAMP, robot, None),)),
]


def scripts(calls):
    """(label, func, args, script) per case, each script checked against its recording."""
    rec = floor.Floor([orchard, robot])
    out = []
    for label, func, args, extra in CASES:
        floor.host_random.seed(SEED)
        tracker.clear()
        steps, expected = rec.steps(rec.record(func, args, calls), args, extra)
        bad = rec.mismatches(steps, expected, SEED)
        if bad:
            raise SystemExit(f"{label}: the replay differs from the recorded draws: {bad[:3]}")
        out.append((label, func, args, helper.prepare(steps)))
    tracker.clear()
    return out


def run_pair(func, args, script, calls):
    """One measured loop of `calls` calls, then one of their floor, from the same seed.
    Returns their nanoseconds."""
    floor.host_random.seed(SEED)
    tracker.clear()
    compiled = helper.calls(func, args, calls)
    floor.host_random.seed(SEED)
    tracker.clear()
    base = helper.replay(script, 1)
    tracker.clear()
    return compiled, base


def measure_wall(cases, calls, rounds):
    results = {}
    gc.disable()
    try:
        for label, func, args, script in cases:
            run_pair(func, args, script, calls)  # warm-up
            pairs = [run_pair(func, args, script, calls) for _ in range(rounds)]
            # The fastest round: whatever else the machine runs only ever adds time.
            results[label] = (min(p[0] for p in pairs) / calls, min(p[1] for p in pairs) / calls)
    finally:
        gc.enable()
    return results


def callgrind(command):
    """Runs `command` under callgrind, each measured loop dumped on its own; returns the
    instructions of each loop in order, and the command's standard output. String hashing
    is fixed, so that dictionary probes, and hence the counts, repeat from run to run."""
    env = dict(os.environ, PYTHONHASHSEED="0")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        proc = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
             f"--zero-before={MEASURED}", f"--dump-after={MEASURED}", *command],
            capture_output=True, text=True, env=env)
        if proc.returncode != 0:
            raise SystemExit(f"callgrind run failed:\n{proc.stderr[-2000:]}")
        counts = []
        n = 1
        while os.path.exists(f"{out}.{n}"):
            with open(f"{out}.{n}") as f:
                counts.append(next(int(line.split()[1]) for line in f
                                   if line.startswith("summary:")))
            n += 1
        return counts, proc.stdout


def measure_instructions(calls):
    """Instructions per call and per floor, from one process under callgrind."""
    counts, stdout = callgrind([sys.executable, __file__, "--worker", "--calls", str(calls)])
    labels = json.loads(stdout.splitlines()[-1])
    # Each case dumps a warm-up pair first, then the measured pair.
    if len(counts) != 4 * len(labels):
        raise SystemExit(f"expected {4 * len(labels)} callgrind dumps, got {len(counts)}")
    return {label: (counts[4 * i + 2] / calls, counts[4 * i + 3] / calls)
            for i, label in enumerate(labels)}


def worker(calls):
    gc.disable()
    cases = scripts(calls)
    for label, func, args, script in cases:
        run_pair(func, args, script, calls)
        run_pair(func, args, script, calls)
    print(json.dumps([c[0] for c in cases]))


# ---- import: compiled modules against pure Python of the same tables ----

SIBLINGS = ("datetime", "Guise.BureauMask", "Guise.OrchardMask", "Guise.tracker")


def _def_source(func):
    """A def with the function's name, parameters, defaults, annotations and docstring, and
    an empty body."""
    head = func.__doc__.split("\n", 1)[0]
    params_text = head[head.index("(") + 1:head.rindex(")")]
    names = [p.split(":")[0].split("=")[0].split()[-1] for p in params_text.split(", ") if p]
    defaults = func.__defaults__ or ()
    notes = func.__annotations__
    parts = []
    for i, name in enumerate(names):
        text = name + (f": {notes[name]!r}" if name in notes else "")
        if i >= len(names) - len(defaults):
            text += f" = {defaults[i - len(names) + len(defaults)]!r}"
        parts.append(text)
    ret = f" -> {notes['return']!r}" if "return" in notes else ""
    return f"def {func.__name__}({', '.join(parts)}){ret}:\n    {func.__doc__!r}\n"


def pure_source(module, package):
    """Python source of `module`'s body: its imports, its tables as literals, its functions
    as empty defs, in namespace order."""
    lines = []
    pending = None  # (source module, [names]) of consecutive from-imports
    for name, value in vars(module).items():
        if name.startswith("__"):
            continue
        origin = None
        if type(value) is type(sys):
            line = f"import {name}"
        else:
            for source in SIBLINGS:
                if getattr(sys.modules.get(source), name, object()) is value:
                    origin = source
            if origin is not None and origin != module.__name__:
                if pending and pending[0] == origin:
                    pending[1].append(name)
                else:
                    if pending:
                        lines.append(f"from {pending[0]} import {', '.join(pending[1])}")
                    pending = (origin, [name])
                continue
            if callable(value):
                line = _def_source(value)
            else:
                line = f"{name} = {value!r}"
        if pending:
            lines.append(f"from {pending[0]} import {', '.join(pending[1])}")
            pending = None
        lines.append(line)
    if pending:
        lines.append(f"from {pending[0]} import {', '.join(pending[1])}")
    text = "\n".join(lines) + "\n"
    return text.replace("from Guise.OrchardMask import", f"from {package}.OrchardMask import")


def write_pure_package(root):
    package = "guise_pure"
    pkg = pathlib.Path(root) / package
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    for module in (orchard, robot):
        (pkg / f"{module.__name__.rsplit('.', 1)[1]}.py").write_text(pure_source(module, package))
    for path in pkg.glob("*.py"):
        py_compile.compile(str(path), cfile=importlib.util.cache_from_source(str(path)),
                           doraise=True)
    return f"{package}.RobotMask"


IMPORT_CHILD = """\
import sys
sys.path[:0] = {paths!r}
import resource, random, datetime, Guise, Guise.BureauMask, Guise.tracker, {package}
import _guise_bench
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
ns = _guise_bench.import_module({name!r})
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
assert {name!r} in sys.modules
print(ns, faults)
"""


def import_command(name, root):
    code = IMPORT_CHILD.format(paths=[str(HELPER_DIR), root], package=name.split(".")[0],
                               name=name)
    return [sys.executable, "-c", code]


def measure_import(runs, with_callgrind):
    root = tempfile.mkdtemp(prefix="guise-bench-")
    try:
        pure = write_pure_package(root)
        variants = {"compiled": "Guise.RobotMask", "pure Python": pure}
        wall = {k: [] for k in variants}
        faults = {k: [] for k in variants}
        for _ in range(runs):
            for key, name in variants.items():
                out = subprocess.run(import_command(name, root), check=True,
                                     capture_output=True, text=True).stdout.split()
                wall[key].append(int(out[0]) / 1000)
                faults[key].append(int(out[1]))
        instr = {}
        if with_callgrind:
            for key, name in variants.items():
                counts, _ = callgrind(import_command(name, root))
                instr[key] = counts[0]
        nan = float("nan")
        return {k: (statistics.median(wall[k]) if wall[k] else nan,
                    min(wall[k]) if wall[k] else nan,
                    statistics.median(faults[k]) if faults[k] else nan, instr.get(k))
                for k in variants}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def seeded_costs(calls, rounds):
    """Nanoseconds per get_random_agent call: with no seeded block open anywhere, inside a
    block, and outside any block while another thread holds one open (the dispatcher bound)."""
    from Guise.automation import seeded

    func, args = robot.get_random_agent, (False,)

    def per_call():
        helper.calls(func, args, calls)  # warm-up
        return min(helper.calls(func, args, calls) for _ in range(rounds)) / calls

    costs = {"no block open anywhere": per_call()}
    with seeded(1):
        costs["inside a seeded block"] = per_call()
    opened, done = threading.Event(), threading.Event()

    def hold_a_block():
        with seeded(2):
            opened.set()
            done.wait()

    holder = threading.Thread(target=hold_a_block)
    holder.start()
    opened.wait()
    try:
        costs["outside, another thread in a block"] = per_call()
    finally:
        done.set()
        holder.join()
    tracker.clear()
    return costs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=200, help="calls per measured loop")
    parser.add_argument("--rounds", type=int, default=15,
                        help="timed loops per call (the fastest counts)")
    parser.add_argument("--imports", type=int, default=21,
                        help="fresh processes per import variant (median)")
    parser.add_argument("--no-callgrind", action="store_true",
                        help="skip the instruction counts even when valgrind is present")
    parser.add_argument("--no-wall", action="store_true",
                        help="skip the wall-time figures (instruction counts only)")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.worker:
        worker(opts.calls)
        return

    with_callgrind = not opts.no_callgrind and shutil.which("valgrind") is not None
    cases = scripts(opts.calls)
    print(f"{len(cases)} calls checked: each replay makes the recorded draws.\n")
    wall = {} if opts.no_wall else measure_wall(cases, opts.calls, opts.rounds)
    instr = measure_instructions(opts.calls) if with_callgrind else {}

    head = f"{'call':44} {'instr':>8} {'floor':>8} {'ratio':>6}  {'ns':>7} {'floor':>7} {'ratio':>6}"
    print(head)
    print("-" * len(head))
    for label, *_ in cases:
        c_ns, f_ns = wall.get(label, (float("nan"), float("nan")))
        if label in instr:
            c_in, f_in = instr[label]
            counts = f"{c_in:8.0f} {f_in:8.0f} {c_in / f_in:6.3f}"
        else:
            counts = f"{'-':>8} {'-':>8} {'-':>6}"
        print(f"{label:44} {counts}  {c_ns:7.0f} {f_ns:7.0f} {c_ns / f_ns:6.3f}")
    if not with_callgrind:
        print("(instruction counts skipped: no valgrind on the PATH, or --no-callgrind)")

    if not opts.no_wall:
        print("\nRobotMask.get_random_agent and Guise.automation.seeded:")
        costs = seeded_costs(opts.calls, opts.rounds)
        base = costs["no block open anywhere"]
        for label, ns in costs.items():
            print(f"  {label:42} {ns:9.0f} ns  {ns / base:6.1%}")

    imports = measure_import(0 if opts.no_wall else opts.imports, with_callgrind)
    print(f"\nimport of both modules, {opts.imports} fresh processes each:")
    print(f"{'':12} {'instr':>10} {'median us':>10} {'fastest us':>11} {'page faults':>12}")
    for key, (us, fast, flt, n) in imports.items():
        print(f"{key:12} {n if n is not None else '-':>10} {us:10.0f} {fast:11.0f} {flt:12.0f}")
    (c_us, c_fast, _, c_n), (p_us, p_fast, _, p_n) = imports.values()
    ratio_instr = f"{c_n / p_n:.3f}" if c_n and p_n else "-"
    print(f"{'ratio':12} {ratio_instr:>10} {c_us / p_us:10.3f} {c_fast / p_fast:11.3f}")


if __name__ == "__main__":
    main()
