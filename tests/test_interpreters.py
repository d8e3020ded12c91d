"""Guise.RobotMask in a second interpreter of the process, and under a newer host."""

import ast
import json
import os
import subprocess
import sys
import textwrap
import unittest

import Guise.RobotMask as robot  # the main interpreter loads it first

from support import BUILD_DIR

try:
    from test.support import run_in_subinterp
except ImportError:  # a host installed without its test package
    run_in_subinterp = None

PYTHON_313 = "/root/.pyenv/versions/3.13.0/bin/python3.13"
REFUSED = ("Interpreter change detected - this module can only be loaded into one interpreter "
           "per process.")


def version_warning(name):
    return (f"compile time Python version 3.12 of module '{name}' does not match runtime "
            "version 3.13")


def run_313(code, *options):
    env = dict(os.environ)
    env["PYTHONPATH"] = BUILD_DIR
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.pop("PYTHONSTARTUP", None)
    return subprocess.run([PYTHON_313, *options, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=300)


def works():
    """The module answers as usual."""
    record = robot.get_android_user_agent(True, "Google Pixel 9")
    return (len(robot.list_android_devices()), list(record), record["model"],
            type(robot.get_random_agent(False)).__name__)


WORKING = (76, ["ua", "viewport", "mobile", "locale", "android", "model"], "Pixel 9", "tuple")


class SubinterpreterTest(unittest.TestCase):
    @unittest.skipIf(run_in_subinterp is None, "the host has no test.support")
    def test_second_interpreter_is_refused(self):
        self.assertEqual(works(), WORKING)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        code = textwrap.dedent(f"""
            import os, sys
            try:
                import Guise.RobotMask
            except BaseException as exc:
                outcome = (type(exc).__name__, str(exc))
            else:
                outcome = ("imported", "")
            outcome += ("Guise.RobotMask" in sys.modules, "Guise.OrchardMask" in sys.modules)
            os.write({write_end}, repr(outcome).encode())
            os.close({write_end})
        """)
        status = run_in_subinterp(code)
        self.assertEqual(status, 0)
        outcome = ast.literal_eval(os.read(read_end, 1 << 16).decode())
        self.assertEqual(outcome, ("ImportError", REFUSED, False, False))
        # The first interpreter's module is untouched and keeps working.
        self.assertIs(sys.modules["Guise.RobotMask"], robot)
        self.assertEqual(works(), WORKING)


@unittest.skipUnless(os.path.exists(PYTHON_313), "no CPython 3.13 here")
class NewerHostTest(unittest.TestCase):
    def test_warns_once_per_module_and_works(self):
        proc = run_313("""
            import json, warnings
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                import Guise.RobotMask as robot
            record = robot.get_android_user_agent(True, "Google Pixel 9")
            print(json.dumps({
                "warnings": [[w.category.__name__, str(w.message)] for w in caught
                             if issubclass(w.category, RuntimeWarning)],
                "devices": len(robot.list_android_devices()),
                "keys": list(record),
                "agent": type(robot.get_random_agent(True)).__name__,
                "iphones": len(robot.get_random_device.__globals__["DEVICE_CONFIGS"]),
            }))
        """)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        result = json.loads(proc.stdout)
        self.assertEqual(result["warnings"], [
            ["RuntimeWarning", version_warning("Guise.RobotMask")],
            ["RuntimeWarning", version_warning("Guise.OrchardMask")],
        ])
        self.assertEqual(result["devices"], 76)
        self.assertEqual(result["keys"], list(WORKING[1]))
        self.assertEqual(result["agent"], "tuple")
        self.assertEqual(result["iphones"], 27)

    def test_warning_as_error_fails_the_import(self):
        proc = run_313("""
            import json, sys, warnings
            try:
                import Guise.RobotMask
            except BaseException as exc:
                outcome = [type(exc).__name__, str(exc)]
            else:
                outcome = ["imported", ""]
            outcome += ["Guise.RobotMask" in sys.modules, "Guise.OrchardMask" in sys.modules]
            # Without the filter, the next import runs the whole module again and works.
            warnings.simplefilter("ignore")
            import Guise.RobotMask as robot
            outcome.append(len(robot.list_android_devices()))
            print(json.dumps(outcome))
        """, "-W", "error::RuntimeWarning")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout), [
            "RuntimeWarning", version_warning("Guise.RobotMask"), False, False, 76])


if __name__ == "__main__":
    unittest.main()
