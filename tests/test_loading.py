"""Loading the two modules: one module object per process, refused re-initialisation, one
interpreter per process, the namespace a fresh import makes, the version warning under a newer
host, and (for RobotMask) the companion modules it imports from its package.

A module object lives as long as its process, so every scenario runs in a new interpreter,
once for each module; the child prints one JSON value on its last line of output.
"""

import json
import os
import textwrap
import unittest

from robot_support import DEVICE_NAMES as ANDROID_NAMES
from robot_support import PackageCopy
from support import BUILD_DIR, IPHONE_NAMES, PYTHON_313, run_python


class Module:
    """What the scenarios need to know of one module: its names, the calls that show it works,
    the companion extension modules its import loads, and its namespace after the import."""

    def __init__(self, short, devices, lister, catalogue, locale_call, ua_call, loads,
                 namespace):
        self.short = short
        self.name = f"Guise.{short}"
        self.devices = devices
        self.lister = lister
        self.catalogue = catalogue
        self.locale_call = locale_call
        self.ua_call = ua_call
        self.loads = loads
        self.namespace = namespace

    def __repr__(self):
        return self.short

    def warning(self, name=None):
        return (f"compile time Python version 3.12 of module '{name or self.name}' does not "
                "match runtime version 3.13")


ORCHARD = Module(
    "OrchardMask", IPHONE_NAMES, "list_devices", "DEVICE_CONFIGS", "m.get_locale(False)",
    'm.get_user_agent("iPhone 15", False)["ua"]', ["Guise.OrchardMask"],
    ["random", "IOS_BUILDS", "LOCALES", "get_build", "get_locale", "generate_barcelona_version",
     "generate_timestamp", "_ua", "DEVICE_CONFIGS", "get_user_agent", "get_random_device",
     "list_devices"])
ROBOT = Module(
    "RobotMask", ANDROID_NAMES, "list_android_devices", "_ANDROID_DEVICE_CONFIGS",
    "m._locale(False)", 'm.get_android_user_agent(False, "Google Pixel 9")["ua"]',
    # Its body imports the iPhone module (for the draws both share) after its own.
    ["Guise.RobotMask", "Guise.OrchardMask"],
    ["random", "datetime", "timezone", "USER_AGENTS", "get_random_device",
     "generate_barcelona_version", "track_usage", "_ANDROID_CHROME_VERSIONS", "LOCALES",
     "_locale", "_ANDROID_BUILDS", "_barcelona_version", "_timestamp", "_build_android_ua",
     "_ANDROID_DEVICE_CONFIGS", "get_android_user_agent", "get_random_android_device",
     "list_android_devices", "get_random_agent"])
MODULES = [ORCHARD, ROBOT]

#: Child prelude: ``attempt`` tries one import and tells how it went; ``loaded`` names the
#: extension modules the process holds.
PRELUDE = textwrap.dedent("""\
    import importlib, json, sys
    out = {}

    def attempt(name):
        try:
            importlib.import_module(name)
        except BaseException as error:
            return [type(error).__name__, str(error), getattr(error, "name", None)]
        return None

    def loaded():
        return sorted(name for name in ("Guise.RobotMask", "Guise.OrchardMask")
                      if name in sys.modules)
""")


def child(testcase, code, module=None, python=None, options=(), pythonpath=BUILD_DIR):
    """Run the prelude and ``code`` in a new interpreter; it must succeed and print one JSON
    value last. In ``code``, {name}, {lister}, ... stand for the module's own names."""
    code = textwrap.dedent(code)
    if module is not None:
        code = code.format(**vars(module))
    result = run_python(*options, "-c", PRELUDE + code, python=python, pythonpath=pythonpath)
    testcase.assertEqual(result.returncode, 0, result.stderr)
    lines = result.stdout.strip().splitlines()
    testcase.assertTrue(lines, result.stderr)
    return json.loads(lines[-1]), result


class BothModulesTest(unittest.TestCase):
    """Each scenario, once for each module."""

    def test_importing_again_returns_the_same_object_with_its_state(self):
        for module in MODULES:
            with self.subTest(module):
                out, _ = child(self, """
                    import {name} as first
                    import {name} as second
                    out["same"] = first is second
                    first.LOCALES = [("xx_XX", "xx")]
                    last = first.{lister}()[-1]
                    del first.{catalogue}[last]
                    # The import machinery refreshes some dunder attributes; the body's names
                    # must stay.
                    before = {{k: v for k, v in vars(first).items() if not k.startswith("__")}}
                    del sys.modules["{name}"]
                    m = importlib.import_module("{name}")
                    out["same_after_removal"] = m is first
                    out["registered"] = sys.modules["{name}"] is first
                    out["unchanged"] = sorted(k for k, v in before.items()
                                              if vars(m).get(k) is not v)
                    out["locale"] = list({locale_call})
                    out["devices"] = m.{lister}()
                    out["ua"] = {ua_call}
                    print(json.dumps(out))
                """, module)
                self.assertTrue(out["same"])
                self.assertTrue(out["same_after_removal"])
                self.assertTrue(out["registered"])
                # The body did not run again: every name is bound to the very object it was.
                self.assertEqual(out["unchanged"], [])
                self.assertEqual(out["locale"], ["xx_XX", "xx"])
                self.assertEqual(out["devices"], module.devices[:-1])
                self.assertIn("; xx_XX; ", out["ua"])

    def test_second_module_object_cannot_be_initialised(self):
        for module in MODULES:
            with self.subTest(module):
                out, _ = child(self, """
                    import importlib.util
                    spec = importlib.util.find_spec("{name}")
                    a = importlib.util.module_from_spec(spec)
                    b = importlib.util.module_from_spec(spec)
                    out["distinct"] = a is not b
                    spec.loader.exec_module(a)
                    out["registered"] = sys.modules.get("{name}") is a
                    try:
                        spec.loader.exec_module(b)
                        out["error"] = None
                    except RuntimeError as e:
                        out["error"] = [type(e).__name__, str(e)]
                    out["b_filled"] = "{lister}" in vars(b)
                    # Running the exec step again on the object already held changes nothing.
                    a.LOCALES = [("xx_XX", "xx")]
                    function = a.{lister}
                    spec.loader.exec_module(a)
                    out["kept"] = a.LOCALES == [("xx_XX", "xx")] and a.{lister} is function
                    out["create_again"] = importlib.util.module_from_spec(spec) is a
                    import {name} as imported
                    out["import"] = imported is a
                    print(json.dumps(out))
                """, module)
                self.assertEqual(out, {
                    "distinct": True,
                    "registered": True,
                    "error": ["RuntimeError", f"Module '{module.short}' has already been "
                                              "imported. Re-initialisation is not supported."],
                    "b_filled": False,
                    "kept": True,
                    "create_again": True,
                    "import": True,
                })

    def test_second_interpreter_is_refused(self):
        for module in MODULES:
            with self.subTest(module):
                out, _ = child(self, """
                    import os
                    import {name} as m
                    read_end, write_end = os.pipe()
                    code = (
                        "import os, sys\\n"
                        "try:\\n"
                        "    import {name}\\n"
                        "    outcome = ['imported', '']\\n"
                        "except BaseException as e:\\n"
                        "    outcome = [type(e).__name__, str(e)]\\n"
                        "outcome += sorted(n for n in sys.modules if n.endswith('Mask'))\\n"
                        f"os.write({{write_end}}, repr(outcome).encode())\\n"
                    )
                    try:
                        from test.support import run_in_subinterp
                    except ImportError:
                        print(json.dumps({{"skip": "the host has no test.support"}}))
                        raise SystemExit(0)
                    out["status"] = run_in_subinterp(code)
                    os.close(write_end)
                    out["sub"] = eval(os.read(read_end, 65536).decode())
                    out["main_same"] = importlib.import_module("{name}") is m
                    out["main_loaded"] = loaded()
                    out["main_devices"] = len(m.{lister}())
                    out["main_works"] = ({ua_call}).startswith("Mozilla/5.0")
                    print(json.dumps(out))
                """, module)
                if "skip" in out:
                    self.skipTest(out["skip"])
                self.assertEqual(out, {
                    "status": 0,
                    # Nothing of the package is left in the second interpreter.
                    "sub": ["ImportError", "Interpreter change detected - this module can only "
                                           "be loaded into one interpreter per process."],
                    # The first interpreter's module is untouched and keeps working.
                    "main_same": True,
                    "main_loaded": sorted(module.loads),
                    "main_devices": len(module.devices),
                    "main_works": True,
                })

    def test_fresh_import_without_warnings(self):
        for module in MODULES:
            with self.subTest(module):
                out, result = child(self, """
                    import {name} as m
                    out["version"] = list(sys.version_info[:2])
                    out["loaded"] = loaded()
                    out["devices"] = len(m.{lister}())
                    out["names"] = list(vars(m))
                    out["doc"] = m.__doc__
                    print(json.dumps(out))
                """, module, options=("-W", "error"))
                self.assertEqual(result.stderr, "")
                self.assertEqual(out["version"], [3, 12])
                self.assertEqual(out["loaded"], sorted(module.loads))
                self.assertEqual(out["devices"], len(module.devices))
                self.assertIsNone(out["doc"])
                # The body's names in the order it binds them, after the host's own.
                names = out["names"]
                self.assertEqual(names[-len(module.namespace):], module.namespace)
                host = names[:-len(module.namespace)]
                self.assertTrue(all(n.startswith("__") and n.endswith("__") for n in host), host)
                self.assertLessEqual({"__name__", "__doc__", "__package__", "__loader__",
                                      "__file__", "__builtins__"}, set(host))


@unittest.skipUnless(PYTHON_313, "no CPython 3.13 found by the build")
class NewerHostTest(unittest.TestCase):
    """Under 3.13, each module loaded warns once that it was built for 3.12, and works."""

    def test_imports_with_a_warning_and_works(self):
        for module in MODULES:
            with self.subTest(module):
                out, _ = child(self, """
                    import warnings
                    with warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        import {name} as m
                    out["version"] = list(sys.version_info[:2])
                    out["warnings"] = [[w.category.__name__, str(w.message)] for w in caught]
                    out["devices"] = m.{lister}()
                    out["ua"] = ({ua_call}).startswith("Mozilla/5.0 (")
                    print(json.dumps(out))
                """, module, python=PYTHON_313)
                self.assertEqual(out, {
                    "version": [3, 13],
                    "warnings": [["RuntimeWarning", module.warning(name)]
                                 for name in module.loads],
                    "devices": module.devices,
                    "ua": True,
                })

    def test_warning_as_error_fails_the_import(self):
        for module in MODULES:
            with self.subTest(module):
                out, _ = child(self, """
                    import warnings
                    out["error"] = attempt("{name}")[:2]
                    out["loaded"] = loaded()
                    # A later import starts afresh and runs the whole body.
                    warnings.simplefilter("ignore", RuntimeWarning)
                    import {name} as m
                    out["later"] = m.{lister}()
                    print(json.dumps(out))
                """, module, python=PYTHON_313, options=("-W", "error::RuntimeWarning"))
                self.assertEqual(out, {"error": ["RuntimeWarning", module.warning()],
                                       "loaded": [], "later": module.devices})


class CompanionModulesTest(unittest.TestCase):
    """RobotMask imports the iPhone module, the desktop table and the usage tracker from its
    package; a copy of the package with one of them missing or altered shows each failure."""

    def test_orchard_bindings_whichever_module_comes_first(self):
        orders = {
            "orchard first": "import Guise.OrchardMask\nimport Guise.RobotMask\n",
            "robot only": "import Guise.RobotMask\n",
        }
        for label, imports in orders.items():
            with self.subTest(label):
                out, _ = child(self, imports + textwrap.dedent("""
                    robot = sys.modules["Guise.RobotMask"]
                    orchard = sys.modules["Guise.OrchardMask"]
                    print(json.dumps([
                        robot.get_random_device is orchard.get_random_device,
                        robot.generate_barcelona_version is orchard.generate_barcelona_version,
                    ]))
                """))
                self.assertEqual(out, [True, True])

    def test_missing_desktop_table_module_then_supplied(self):
        copy = PackageCopy(self)
        path = copy.path("BureauMask.py")
        with open(path, encoding="utf-8") as source:
            content = source.read()
        os.remove(path)
        out, _ = child(self, f"""
            out["first"] = attempt("Guise.RobotMask")
            out["after first"] = loaded()
            with open({path!r}, "w", encoding="utf-8") as target:
                target.write({content!r})
            importlib.invalidate_caches()
            out["second"] = attempt("Guise.RobotMask")
            robot = sys.modules["Guise.RobotMask"]
            out["after second"] = loaded()
            out["devices"] = robot.list_android_devices()
            out["model"] = robot.get_android_user_agent(True, "Google Pixel 9")["model"]
            out["same"] = (robot.get_random_device
                           is sys.modules["Guise.OrchardMask"].get_random_device)
            print(json.dumps(out))
        """, pythonpath=copy.root)
        self.assertEqual(out["first"][0], "ModuleNotFoundError")
        self.assertEqual(out["first"][2], "Guise.BureauMask")
        self.assertEqual(out["after first"], [])
        self.assertIsNone(out["second"])
        self.assertEqual(out["after second"], ["Guise.OrchardMask", "Guise.RobotMask"])
        self.assertEqual(out["devices"], ANDROID_NAMES)
        self.assertEqual(out["model"], "Pixel 9")
        self.assertTrue(out["same"])

    def test_missing_tracker_leaves_the_iphone_module_usable(self):
        copy = PackageCopy(self)
        os.remove(copy.path("tracker.py"))
        out, _ = child(self, """
            out["error"] = attempt("Guise.RobotMask")
            out["loaded"] = loaded()
            orchard = sys.modules["Guise.OrchardMask"]
            name, record = orchard.get_random_device(True)
            english = orchard.get_user_agent("iPhone 15", True)["locale"][1]
            out["works"] = [name in orchard.list_devices(), english]
            print(json.dumps(out))
        """, pythonpath=copy.root)
        self.assertEqual(out["error"][0], "ModuleNotFoundError")
        self.assertEqual(out["error"][2], "Guise.tracker")
        self.assertEqual(out["loaded"], ["Guise.OrchardMask"])
        self.assertEqual(out["works"], [True, "en"])

    def test_desktop_table_module_without_the_table(self):
        copy = PackageCopy(self)
        with open(copy.path("BureauMask.py"), "w", encoding="utf-8") as target:
            target.write("OTHER_AGENTS = {}\n")
        out, _ = child(self, """
            out["error"] = attempt("Guise.RobotMask")
            out["loaded"] = loaded()
            print(json.dumps(out))
        """, pythonpath=copy.root)
        self.assertEqual(out["error"][:2], ["ImportError", "cannot import name USER_AGENTS"])
        self.assertEqual(out["loaded"], [])

    def test_import_outside_the_package_fails(self):
        # Its companions are imported relative to the package.
        out, _ = child(self, """
            out["error"] = attempt("RobotMask")
            out["loaded"] = "RobotMask" in sys.modules
            print(json.dumps(out))
        """, pythonpath=os.path.join(BUILD_DIR, "Guise"))
        self.assertEqual(out["error"][:2],
                         ["ImportError", "attempted relative import with no known parent package"])
        self.assertFalse(out["loaded"])


if __name__ == "__main__":
    unittest.main()
