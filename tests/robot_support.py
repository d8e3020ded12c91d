"""Helpers for the RobotMask tests: reference data, the Android agent layout and stand-ins."""

import os
import shutil
import subprocess
import tempfile

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker

from support import BUILD_DIR, PYTHON, RecordingRandom, ScriptedRandom, replace_attr

#: The Android catalogue's device names, in the order callers see them.
DEVICE_NAMES = [
    "Samsung Galaxy S25 Ultra", "Samsung Galaxy S25+", "Samsung Galaxy S25",
    "Samsung Galaxy S24 Ultra", "Samsung Galaxy S24+", "Samsung Galaxy S24",
    "Samsung Galaxy S23 Ultra", "Samsung Galaxy S23", "Samsung Galaxy A55", "Samsung Galaxy A35",
    "Google Pixel 9 Pro XL", "Google Pixel 9 Pro", "Google Pixel 9", "Google Pixel 9 Pro Fold",
    "Google Pixel 8 Pro", "Google Pixel 8", "Google Pixel 7a", "OnePlus 13", "OnePlus 12",
    "OnePlus 13R", "OnePlus Nord 4", "Xiaomi 15", "Xiaomi 14 Pro", "Xiaomi 14",
    "Redmi Note 14 Pro+", "OPPO Find X8 Pro", "OPPO Find X6 Pro", "realme GT 7 Pro", "realme GT 6",
    "Samsung Galaxy Z Fold5", "Samsung Galaxy Z Flip5", "Samsung Galaxy A54", "Google Pixel 7 Pro",
    "Google Pixel 7", "Google Pixel 6a", "OnePlus 11", "OnePlus Nord 3", "Xiaomi 13",
    "Redmi Note 13 Pro", "Vivo X90 Pro", "Huawei P60 Pro", "Motorola Edge 40 Pro",
    "Sony Xperia 1 V", "Asus ROG Phone 7", "Nothing Phone 2", "Samsung Galaxy Tab S9 Ultra",
    "Samsung Galaxy Tab S8", "Google Pixel 5", "Google Pixel 4", "Google Pixel 3",
    "Google Pixel 2", "Samsung Galaxy S20", "Samsung Galaxy Note 20", "Samsung Galaxy S10",
    "Samsung Galaxy Note 10", "Xiaomi Mi 10", "Xiaomi Mi 9", "POCO F2 Pro", "Redmi Note 8 Pro",
    "OnePlus 8 Pro", "OnePlus 8", "Google Pixel 9a", "Google Pixel 10 Pro XL",
    "Google Pixel 10 Pro", "Google Pixel 10", "Google Pixel 10 Pro Fold", "Xiaomi 15 Ultra",
    "Redmi Note 15 Pro+", "Redmi Note 15 Pro", "OnePlus 14", "Nothing Phone 3", "Xiaomi 16",
    "Xiaomi 15T", "Xiaomi 12", "OnePlus 10 Pro", "Redmi Note 11 Pro",
]

ENGLISH_PAIRS = [("en_US", "en"), ("en_GB", "en")]

CHROME_VERSIONS = ["145.0.7478.30", "146.0.7680.164"]

BUILD_NUMBERS = [922050745, 918016277, 925944384]

#: The draws of one app version, as a recording stand-in summarises them.
APP_VERSION_DRAWS = [
    ("choice", [421, 423, 424]),
    ("randint", (0, 57)),
    ("choice", [48, 57, 72, 80, 99, 109]),
    ("choice", [66, 77, 85, 109]),
]

#: The Android agent string, piece by piece: literals, and the names of the values between them.
UA_PIECES = [
    "Mozilla/5.0 (Linux; Android ", ("android_version",), "; ", ("model",), " Build/", ("build",),
    "; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/", ("chrome",),
    " Mobile Safari/537.36 Barcelona ", ("bcn",), " Android (", ("api_level",), "/",
    ("android_version",), "; ", ("dpi",), "dpi; ", ("resolution",), "; ", ("manufacturer",), "; ",
    ("model",), "; ", ("codename",), "; ", ("chipset",), "; ", ("lang_region",), "; ", ("ts",), ")",
]


def expected_ua(**values):
    """The agent string laid out from ``UA_PIECES`` with the given values (rendered by ``format``)."""
    return "".join(
        piece if isinstance(piece, str) else format(values[piece[0]], "") for piece in UA_PIECES
    )


def draw_on_both(testcase, stub):
    """Route the draws of both modules (RobotMask, and OrchardMask's app version) to ``stub``."""
    replace_attr(testcase, robot, "random", stub)
    replace_attr(testcase, orchard, "random", stub)
    return stub


def recording(testcase, seed=0):
    return draw_on_both(testcase, RecordingRandom(seed))


def scripted(testcase, values, strict=True):
    return draw_on_both(testcase, ScriptedRandom(values, strict))


class PinnedRandom(RecordingRandom):
    """A recording stand-in whose ``random()`` returns a fixed value; other draws are seeded."""

    def __init__(self, value, seed=0):
        super().__init__(seed)
        self._value = value

    def random(self):
        self.calls.append(("random", ()))
        self.results.append(self._value)
        return self._value


def fresh_tracker(testcase):
    """Start the usage tracker empty and leave it empty after the test."""
    tracker.clear()
    testcase.addCleanup(tracker.clear)


class CallRecorder:
    """A replacement function that logs (args, kwargs) and returns a fixed value or raises."""

    def __init__(self, result=None, error=None):
        self.result = result
        self.error = error
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if self.error is not None:
            raise self.error
        return self.result


class PackageCopy:
    """A throw-away copy of the built package, for child processes that import from it."""

    def __init__(self, testcase):
        self.root = tempfile.mkdtemp(prefix="guise-robot-")
        testcase.addCleanup(shutil.rmtree, self.root, True)
        self.package = os.path.join(self.root, "Guise")
        shutil.copytree(
            os.path.join(BUILD_DIR, "Guise"), self.package,
            ignore=shutil.ignore_patterns("__pycache__"),
        )

    def path(self, name):
        return os.path.join(self.package, name)


def run_child(code, pythonpath=BUILD_DIR, timeout=300):
    """Run ``code`` in a new interpreter with ``pythonpath`` as its PYTHONPATH."""
    env = dict(os.environ)
    env["PYTHONPATH"] = pythonpath
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.pop("PYTHONSTARTUP", None)
    return subprocess.run(
        [PYTHON, "-c", code], env=env, capture_output=True, text=True, timeout=timeout,
    )

