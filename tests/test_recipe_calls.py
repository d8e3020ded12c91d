"""The Python Playwright recipe (examples/recipes/playwright.py) makes the Node recipe's
client calls, call for call, in Python Playwright's spelling: the same context options, the
same pages, sessions and DevTools commands.  Python Playwright drives the same Node driver
with those calls, so its DevTools traffic is the Node recipe's, which tests/test_proof.py runs
for real.  Both recipes are run on stand-in browsers that record the calls.
"""

import importlib.util
import json
import subprocess
import unittest
from pathlib import Path

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import browser_support
from Guise.automation import browser_profile, seeded

HERE = Path(__file__).resolve().parent


def python_recipe():
    spec = importlib.util.spec_from_file_location(
        "playwright_recipe", HERE.parent / "examples" / "recipes" / "playwright.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class StandIn:
    """Python Playwright's browser, context, page and session, recording the calls made on
    them with Node's names (Python keyword arguments become Node's option names)."""

    def __init__(self, names):
        self.calls, self.names, self.pages, self.listeners = [], names, 0, []

    def new_context(self, **options):
        unknown = set(options) - set(self.names)
        if unknown:
            raise AssertionError(f"options with no Node name: {sorted(unknown)}")
        self.calls.append(["newContext", {self.names[k]: v for k, v in options.items()}])
        return self

    def on(self, event, listener):
        if event == "page":
            self.listeners.append(listener)

    def new_page(self):
        self.pages += 1
        page = self.pages
        self.calls.append(["newPage", page])
        for listener in self.listeners:
            listener(page)
        return page

    def new_cdp_session(self, page):
        self.calls.append(["newCDPSession", page])
        recorder = self

        class Session:
            def send(self, method, params=None):
                recorder.calls.append(["send", page, method, params])
        return Session()


class RecipeCallsTest(unittest.TestCase):

    def test_python_recipe_makes_the_node_recipes_calls(self):
        node, modules = browser_support.node_clients()
        with seeded(3):
            pairs = [orchard.get_random_device(False), robot.get_random_android_device(False)]
        pairs += [(name, bureau.USER_AGENTS[name]) for name in ("Edge Windows", "Firefox Linux")]
        profiles = [browser_profile(name, record) for name, record in pairs]
        done = subprocess.run([node, str(HERE / "recipe_calls.js")], input=json.dumps(profiles),
                              capture_output=True, text=True, timeout=60,
                              env={"NODE_PATH": str(modules), "PATH": "/usr/bin:/bin"})
        self.assertEqual(done.returncode, 0, done.stderr)
        node_calls = json.loads(done.stdout)
        recipe = python_recipe()
        for profile, expected in zip(profiles, node_calls, strict=True):
            with self.subTest(kind=profile["kind"], name=profile["name"]):
                browser = StandIn(recipe.OPTION_NAMES)
                recipe.apply_profile(browser, profile).new_page()
                self.assertEqual(json.loads(json.dumps(browser.calls)), expected)
                # Each page gets the agent (with platform and languages) and the touch points.
                self.assertEqual([c[2] for c in expected if c[0] == "send"],
                                 ["Emulation.setUserAgentOverride",
                                  "Emulation.setTouchEmulationEnabled"])


if __name__ == "__main__":
    unittest.main()
