"""Hostile callers: stand-ins for ``random`` that meddle at every draw, hostile tables and
keys, collections, signals, threads, function objects outliving their module, and calls at
interpreter shutdown.

Each scenario runs in a child process of its own (hostile_child.py, which describes them), so
that a crash shows here as a failure naming the scenario. After each: no crash, no SystemError,
every outcome as the scenario allows (the very exception raised, or a result that passes the
record checks), the tables as imported, and seeded results equal to an undisturbed process's.
"""

import concurrent.futures
import json
import os
import subprocess
import unittest

from support import BUILD_DIR, PYTHON

import hostile_child

CHILD = os.path.abspath(hostile_child.__file__)
SHUTDOWN_CALLERS = ("atexit", "weakref finalizer", "finalizer")
#: Signs on stderr of a fault that the host reported without failing the process.
FAULTS = ("Fatal Python error", "SystemError", "Exception ignored")


#: Seconds a scenario may take: a few at most, many more under the sanitizers.
TIMEOUT = 180


def run_scenario(name):
    env = dict(os.environ)
    env["PYTHONPATH"] = BUILD_DIR
    env.pop("PYTHONSTARTUP", None)
    try:
        return subprocess.run([PYTHON, CHILD, name], env=env, capture_output=True, text=True,
                              errors="backslashreplace", timeout=TIMEOUT)
    except subprocess.TimeoutExpired as exc:
        out = exc.stdout.decode("utf-8", "backslashreplace") if exc.stdout else ""
        return subprocess.CompletedProcess(exc.cmd, f"timed out after {TIMEOUT} s", out, "")


def summary_of(proc):
    lines = [line for line in proc.stdout.splitlines() if line.startswith("SUMMARY ")]
    return json.loads(lines[-1][len("SUMMARY "):]) if lines else None


class HostileTest(unittest.TestCase):
    def test_scenarios(self):
        fresh = summary_of(run_scenario("fresh"))
        self.assertIsNotNone(fresh)
        names = [name for name in hostile_child.SCENARIOS if name != "fresh"]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            procs = dict(zip(names, pool.map(run_scenario, names)))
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
