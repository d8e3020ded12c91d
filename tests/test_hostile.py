"""Hostile callers: stand-ins for ``random`` that meddle at every draw, hostile tables and
keys, collections, signals, threads, function objects outliving their module, and calls at
interpreter shutdown.

Each scenario runs in a child process of its own (hostile_child.py, which describes them), so
that a crash shows here as a failure naming the scenario: one child imports the package and
forks a process per scenario. After each: no crash, no SystemError,
every outcome as the scenario allows (the very exception raised, or a result that passes the
record checks), the tables as imported, and seeded results equal to an undisturbed process's.
"""

import json
import os
import subprocess
import tempfile
import unittest

from support import run_python

import hostile_child

CHILD = os.path.abspath(hostile_child.__file__)
SHUTDOWN_CALLERS = ("atexit", "weakref finalizer", "finalizer")
#: Signs on stderr of a fault that the host reported without failing the process.
FAULTS = ("Fatal Python error", "SystemError", "Exception ignored")


#: Seconds a scenario may take: a few at most, many more under the sanitizers.
TIMEOUT = 180


def run_scenarios(names):
    """{name: CompletedProcess} of each scenario, run in a process forked from one child."""
    with tempfile.TemporaryDirectory(prefix="guise-hostile-") as folder:
        driver = run_python(CHILD, "--each", folder, TIMEOUT, *names,
                            timeout=TIMEOUT * len(names))
        assert driver.returncode == 0, driver.stderr[-3000:]
        procs = {}
        for line in driver.stdout.splitlines():
            if not line.startswith("ENDED "):
                continue
            ended = json.loads(line.removeprefix("ENDED "))
            output = []
            for suffix in ("out", "err"):
                with open(os.path.join(folder, f"{ended['index']}.{suffix}"),
                          encoding="utf-8", errors="backslashreplace") as f:
                    output.append(f.read())
            status = ended["status"]
            procs[ended["name"]] = subprocess.CompletedProcess(
                ended["name"], f"timed out after {TIMEOUT} s" if status is None else status,
                *output)
    assert sorted(procs) == sorted(names), driver.stdout[-3000:]
    return procs


def summary_of(proc):
    lines = [line for line in proc.stdout.splitlines() if line.startswith("SUMMARY ")]
    return json.loads(lines[-1][len("SUMMARY "):]) if lines else None


class HostileTest(unittest.TestCase):
    def test_scenarios(self):
        procs = run_scenarios(list(hostile_child.SCENARIOS))
        fresh = summary_of(procs.pop("fresh"))
        self.assertIsNotNone(fresh)
        for name, proc in procs.items():
            with self.subTest(name):
                cases = [line for line in proc.stdout.splitlines() if line.startswith("case ")]
                where = cases[-1] if cases else "before the first case"
                self.assertEqual(proc.returncode, 0, f"{where}\n{proc.stderr[-3000:]}")
                for fault in FAULTS:
                    self.assertNotIn(fault, proc.stderr, proc.stderr[-3000:])
                problems = [line for line in proc.stdout.splitlines()
                            if line.startswith("UNEXPECTED")]
                self.assertEqual(problems, [], "\n".join(problems[:20]))
                summary = summary_of(proc)
                self.assertIsNotNone(summary, proc.stdout[-2000:])
                if summary.get("skipped"):
                    self.skipTest(summary["skipped"])
                self.assertEqual(summary["seeded"], fresh["seeded"])
                if name == "shutdown":
                    for caller in SHUTDOWN_CALLERS:
                        self.assertIn(f"{caller}: {len(hostile_child.CALLS)} calls",
                                      proc.stdout.splitlines())
                else:
                    self.assertGreater(summary["checked"], 0)


if __name__ == "__main__":
    unittest.main()
