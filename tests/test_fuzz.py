"""Hostile arguments, tables, stand-ins and bindings make both modules raise, never crash; a
call that cannot bind raises exactly the error its arguments call for.

The fuzz loop itself is fuzz_child.py, run in child processes so that a crash shows here as a
failure naming the seed and the case it was running.
"""

import json
import os
import textwrap
import unittest

from support import ANDROID_NAMES, run_python

SANITIZED = bool(os.environ.get("GUISE_SANITIZED"))
CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_child.py")

#: Fixed seeds, one child process each, so that one crash does not hide the other chunks.
SEEDS = (1, 2, 3, 4)
CASES_PER_SEED = 1000 if SANITIZED else 1500


class FuzzTest(unittest.TestCase):
    def test_only_the_expected_exceptions_come_out(self):
        problems = []
        cases = 0
        for seed in SEEDS:
            proc = run_python(CHILD, seed, CASES_PER_SEED, timeout=600)
            lines = proc.stdout.splitlines()
            started = [line for line in lines if line.startswith("case ")]
            where = f"seed {seed}, {started[-1] if started else 'before the first case'}"
            if proc.returncode != 0:
                problems.append(f"{where}: exit status {proc.returncode}\n"
                                f"{proc.stderr[-3000:]}")
                continue
            problems += [f"seed {seed}: {line}" for line in lines
                         if line.startswith("UNEXPECTED")]
            cases += len(started)
        self.assertEqual(problems, [], "\n\n".join(problems))
        self.assertEqual(cases, len(SEEDS) * CASES_PER_SEED)


class DrawnNameTest(unittest.TestCase):
    """A device name drawn by a stand-in for ``random`` that is not a str is written into
    the missing-device message as its text, like any other name; one that cannot be a key
    fails the lookup as the host's dict does."""

    CODE = textwrap.dedent("""
        import json, sys
        import Guise.RobotMask as robot

        class Draw:
            def choice(self, seq):
                return NAME

        robot.random = Draw()
        outcomes = []
        for NAME in eval(sys.argv[1]):
            try:
                robot.get_android_user_agent(True)
                outcomes.append(None)
            except Exception as exc:
                outcomes.append([type(exc).__name__, str(exc)])
        print(json.dumps(outcomes))
    """)

    def test_name_of_another_type(self):
        names = ["(1, 2)", "7", "2.5", "frozenset()", "None", "[1]"]
        proc = run_python("-c", self.CODE, f"[{', '.join(names)}]", timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        missing = "' introuvable.\nDisponibles : " + str(ANDROID_NAMES)
        expected = [["ValueError", f"Appareil Android '{eval(name)}{missing}"]
                    for name in names[:-1]]
        expected.append(["TypeError", "unhashable type: 'list'"])
        self.assertEqual(dict(zip(names, json.loads(proc.stdout))), dict(zip(names, expected)))


if __name__ == "__main__":
    unittest.main()
