"""Importing Guise.RobotMask, each scenario in a new interpreter, some with an altered copy of
the package."""

import json
import os
import textwrap
import unittest

from robot_support import PackageCopy, run_child
from support import BUILD_DIR

NAMESPACE = [
    "random", "datetime", "timezone", "USER_AGENTS", "get_random_device",
    "generate_barcelona_version", "track_usage", "_ANDROID_CHROME_VERSIONS", "LOCALES", "_locale",
    "_ANDROID_BUILDS", "_barcelona_version", "_timestamp", "_build_android_ua",
    "_ANDROID_DEVICE_CONFIGS", "get_android_user_agent", "get_random_android_device",
    "list_android_devices", "get_random_agent",
]

#: Child prelude: tries one import and records how it went in ``out``.
TRY_IMPORT = textwrap.dedent("""\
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


class LoadingTest(unittest.TestCase):

    def run_ok(self, code, pythonpath=BUILD_DIR):
        """Run ``code`` in a child; it must succeed and print one JSON value last."""
        done = run_child(TRY_IMPORT + textwrap.dedent(code), pythonpath)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout.strip().splitlines()[-1])

    def test_namespace_order(self):
        out = self.run_ok("""\
            import Guise.RobotMask as robot
            print(json.dumps({"names": list(vars(robot)), "doc": robot.__doc__}))
        """)
        names = out["names"]
        self.assertEqual(names[-len(NAMESPACE):], NAMESPACE)
        host = names[:-len(NAMESPACE)]
        self.assertTrue(all(name.startswith("__") and name.endswith("__") for name in host), host)
        self.assertLessEqual({"__name__", "__doc__", "__package__", "__loader__", "__file__",
                              "__builtins__"}, set(host))
        self.assertIsNone(out["doc"])

    def test_orchard_bindings_whichever_module_comes_first(self):
        orders = {
            "orchard first": "import Guise.OrchardMask\nimport Guise.RobotMask\n",
            "robot only": "import Guise.RobotMask\n",
        }
        for label, imports in orders.items():
            with self.subTest(label):
                out = self.run_ok(imports + textwrap.dedent("""\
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
        out = self.run_ok(f"""\
            out["first"] = attempt("Guise.RobotMask")
            out["after first"] = loaded()
            with open({path!r}, "w", encoding="utf-8") as target:
                target.write({content!r})
            importlib.invalidate_caches()
            out["second"] = attempt("Guise.RobotMask")
            robot = sys.modules["Guise.RobotMask"]
            out["after second"] = loaded()
            out["devices"] = len(robot.list_android_devices())
            out["model"] = robot.get_android_user_agent(True, "Google Pixel 9")["model"]
            out["same"] = robot.get_random_device is sys.modules["Guise.OrchardMask"].get_random_device
            print(json.dumps(out))
        """, copy.root)
        self.assertEqual(out["first"][0], "ModuleNotFoundError")
        self.assertEqual(out["first"][2], "Guise.BureauMask")
        self.assertEqual(out["after first"], [])
        self.assertIsNone(out["second"])
        self.assertEqual(out["after second"], ["Guise.OrchardMask", "Guise.RobotMask"])
        self.assertEqual(out["devices"], 76)
        self.assertEqual(out["model"], "Pixel 9")
        self.assertTrue(out["same"])

    def test_missing_tracker_leaves_the_iphone_module_usable(self):
        copy = PackageCopy(self)
        os.remove(copy.path("tracker.py"))
        out = self.run_ok("""\
            out["error"] = attempt("Guise.RobotMask")
            out["loaded"] = loaded()
            orchard = sys.modules["Guise.OrchardMask"]
            name, record = orchard.get_random_device(True)
            english = orchard.get_user_agent("iPhone 15", True)["locale"][1]
            out["works"] = [name in orchard.list_devices(), english]
            print(json.dumps(out))
        """, copy.root)
        self.assertEqual(out["error"][0], "ModuleNotFoundError")
        self.assertEqual(out["error"][2], "Guise.tracker")
        self.assertEqual(out["loaded"], ["Guise.OrchardMask"])
        self.assertEqual(out["works"], [True, "en"])

    def test_desktop_table_module_without_the_table(self):
        copy = PackageCopy(self)
        with open(copy.path("BureauMask.py"), "w", encoding="utf-8") as target:
            target.write("OTHER_AGENTS = {}\n")
        out = self.run_ok("""\
            out["error"] = attempt("Guise.RobotMask")
            out["loaded"] = loaded()
            print(json.dumps(out))
        """, copy.root)
        self.assertEqual(out["error"][:2], ["ImportError", "cannot import name USER_AGENTS"])
        self.assertEqual(out["loaded"], [])

    def test_import_outside_the_package_fails(self):
        out = self.run_ok("""\
            out["error"] = attempt("RobotMask")
            out["loaded"] = "RobotMask" in sys.modules
            print(json.dumps(out))
        """, os.path.join(BUILD_DIR, "Guise"))
        self.assertEqual(out["error"][:2],
                         ["ImportError", "attempted relative import with no known parent package"])
        self.assertFalse(out["loaded"])


if __name__ == "__main__":
    unittest.main()
