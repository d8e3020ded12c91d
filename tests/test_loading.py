"""Loading OrchardMask: one module object per process, refused re-initialisation, one
interpreter per process, and the version warning under a newer host.

The module object lives as long as the process, so every scenario runs in a new process;
the child prints one JSON object on its last line of output.
"""

import json
import os
import shutil
import textwrap
import unittest

from support import run_fresh

PYTHON_313_PATH = "/root/.pyenv/versions/3.13.0/bin/python3.13"


def find_python_313():
    if os.access(PYTHON_313_PATH, os.X_OK):
        return PYTHON_313_PATH
    return shutil.which("python3.13")


class LoadingTest(unittest.TestCase):

    def run_scenario(self, code, python=None, options=()):
        result = run_fresh(textwrap.dedent(code), python=python, options=options)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.strip().splitlines()
        self.assertTrue(lines, result.stderr)
        return json.loads(lines[-1]), result

    def test_importing_again_returns_the_same_object_with_its_state(self):
        out, _ = self.run_scenario("""
            import importlib, json, sys
            import Guise.OrchardMask as first
            import Guise.OrchardMask as second
            out = {"same": first is second}
            first.LOCALES = [("xx_XX", "xx")]
            del first.DEVICE_CONFIGS["iPhone 17 Air"]
            # The import machinery refreshes some dunder attributes; the body's names must stay.
            before = {k: v for k, v in vars(first).items() if not k.startswith("__")}
            del sys.modules["Guise.OrchardMask"]
            again = importlib.import_module("Guise.OrchardMask")
            out["same_after_removal"] = again is first
            out["registered"] = sys.modules["Guise.OrchardMask"] is first
            out["unchanged"] = sorted(k for k, v in before.items() if vars(again).get(k) is not v)
            out["locale"] = list(again.get_locale(False))
            out["devices"] = len(again.list_devices())
            out["ua"] = again.get_user_agent("iPhone 15", False)["ua"]
            print(json.dumps(out))
        """)
        self.assertTrue(out["same"])
        self.assertTrue(out["same_after_removal"])
        self.assertTrue(out["registered"])
        # The body did not run again: every name is bound to the very object it was before.
        self.assertEqual(out["unchanged"], [])
        self.assertEqual(out["locale"], ["xx_XX", "xx"])
        self.assertEqual(out["devices"], 26)
        self.assertIn("; xx_XX; xx; ", out["ua"])

    def test_second_module_object_cannot_be_initialised(self):
        out, _ = self.run_scenario("""
            import importlib.util, json, sys
            spec = importlib.util.find_spec("Guise.OrchardMask")
            a = importlib.util.module_from_spec(spec)
            b = importlib.util.module_from_spec(spec)
            out = {"distinct": a is not b}
            spec.loader.exec_module(a)
            out["registered"] = sys.modules.get("Guise.OrchardMask") is a
            try:
                spec.loader.exec_module(b)
                out["error"] = None
            except RuntimeError as e:
                out["error"] = [type(e).__name__, str(e)]
            out["b_filled"] = "get_build" in vars(b)
            # Running the exec step again on the object already held changes nothing.
            a.LOCALES = [("xx_XX", "xx")]
            functions = a.get_build
            spec.loader.exec_module(a)
            out["kept"] = a.LOCALES == [("xx_XX", "xx")] and a.get_build is functions
            out["create_again"] = importlib.util.module_from_spec(spec) is a
            import Guise.OrchardMask as imported
            out["import"] = imported is a
            print(json.dumps(out))
        """)
        self.assertEqual(out, {
            "distinct": True,
            "registered": True,
            "error": ["RuntimeError", "Module 'OrchardMask' has already been imported. "
                                      "Re-initialisation is not supported."],
            "b_filled": False,
            "kept": True,
            "create_again": True,
            "import": True,
        })

    def test_second_interpreter_is_refused(self):
        out, result = self.run_scenario("""
            import json, os
            import Guise.OrchardMask as m
            read_end, write_end = os.pipe()
            code = (
                "import os\\n"
                "try:\\n"
                "    import Guise.OrchardMask\\n"
                "    message = 'imported'\\n"
                "except BaseException as e:\\n"
                "    message = type(e).__name__ + ': ' + str(e)\\n"
                f"os.write({write_end}, message.encode())\\n"
            )
            try:
                from test.support import run_in_subinterp
            except ImportError:
                run_in_subinterp = None
            if run_in_subinterp is not None:
                run_in_subinterp(code)
            else:
                try:
                    import _xxsubinterpreters as interpreters
                except ImportError:
                    print(json.dumps({"skip": "no way to start a subinterpreter"}))
                    raise SystemExit(0)
                interp = interpreters.create(isolated=False)
                interpreters.run_string(interp, code)
                interpreters.destroy(interp)
            os.close(write_end)
            out = {"sub": os.read(read_end, 65536).decode()}
            import Guise.OrchardMask as again
            out["main_same"] = again is m
            out["main_works"] = m.get_user_agent("iPhone 15", True)["ua"].startswith("Mozilla/5.0")
            print(json.dumps(out))
        """)
        if "skip" in out:
            self.skipTest(out["skip"])
        self.assertEqual(out["sub"], "ImportError: Interpreter change detected - this module can "
                                     "only be loaded into one interpreter per process.")
        self.assertTrue(out["main_same"])
        self.assertTrue(out["main_works"])

    def test_no_warning_under_the_build_version(self):
        out, result = self.run_scenario("""
            import json, sys
            import Guise.OrchardMask as m
            print(json.dumps({"version": list(sys.version_info[:2]), "n": len(m.list_devices())}))
        """, options=("-W", "error"))
        self.assertEqual(out, {"version": [3, 12], "n": 27})
        self.assertEqual(result.stderr, "")


@unittest.skipUnless(find_python_313(), "no Python 3.13 interpreter")
class NewerHostTest(unittest.TestCase):

    WARNING = ("compile time Python version 3.12 of module 'Guise.OrchardMask' "
               "does not match runtime version 3.13")

    def run_313(self, code, options=()):
        result = run_fresh(textwrap.dedent(code), python=find_python_313(), options=options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout.strip().splitlines()[-1])

    def test_imports_with_a_warning_and_works(self):
        out = self.run_313("""
            import json, sys, warnings
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                import Guise.OrchardMask as m
            out = {"version": list(sys.version_info[:2])}
            out["warnings"] = [[w.category.__name__, str(w.message)] for w in caught]
            record = m.get_user_agent("iPhone 15", True)
            out["ua"] = record["ua"].startswith("Mozilla/5.0 (iPhone; CPU iPhone OS ")
            out["devices"] = len(m.list_devices())
            print(json.dumps(out))
        """)
        self.assertEqual(out, {"version": [3, 13],
                               "warnings": [["RuntimeWarning", self.WARNING]],
                               "ua": True, "devices": 27})

    def test_warning_as_error_fails_the_import(self):
        out = self.run_313("""
            import json, sys, warnings
            out = {}
            try:
                import Guise.OrchardMask
                out["error"] = None
            except RuntimeWarning as e:
                out["error"] = [type(e).__name__, str(e)]
            out["registered"] = "Guise.OrchardMask" in sys.modules
            # A later import starts afresh and runs the whole body.
            warnings.simplefilter("ignore", RuntimeWarning)
            import Guise.OrchardMask as m
            out["later"] = m.list_devices()[-1]
            print(json.dumps(out))
        """, options=("-W", "error::RuntimeWarning"))
        self.assertEqual(out, {"error": ["RuntimeWarning", self.WARNING],
                               "registered": False, "later": "iPhone 17 Air"})


if __name__ == "__main__":
    unittest.main()
