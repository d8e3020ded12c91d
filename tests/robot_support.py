"""Helpers for the RobotMask tests: the Android agent layout and stand-ins routed to both
modules."""

import os
import shutil
import tempfile

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker

from golden import ANDROID_NAMES as DEVICE_NAMES  # noqa: F401
from golden import ANDROID_UA_PIECES, lay_out
from support import BUILD_DIR, CallRecorder, RecordingRandom, ScriptedRandom, replace_attr  # noqa: F401

def expected_ua(**values):
    """The Android agent string laid out with the given values (rendered by ``format``)."""
    return lay_out(ANDROID_UA_PIECES, values)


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
