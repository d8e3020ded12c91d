"""The DevTools pipe client against a fake browser (fake_browser.py) that misbehaves on
purpose: whatever it does, the caller sees a BrowserError with a one-line message within a
bounded time, and once the client is closed no process and no file of the run is left.

No real browser is needed (test_browser.py drives Chromium).  Skipped in the sanitized build
(GUISE_SANITIZED=1): the client is pure Python and exercises no extension code.
"""

import contextlib
import fcntl
import math
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import unittest.mock
import uuid
from pathlib import Path

from Guise import _devtools
from Guise._devtools import Browser, BrowserError

import browser_support
from support import PYTHON, child_env

FAKE = str(Path(__file__).resolve().with_name("fake_browser.py"))

#: A bound on any one scenario, to catch a hang; far above what a scenario takes.
HANG = 10.0


def setUpModule():
    if os.environ.get("GUISE_SANITIZED") == "1":
        raise unittest.SkipTest("the sanitized build: the pipe client runs no extension code")


@contextlib.contextmanager
def interrupted_after(seconds):
    """Raise KeyboardInterrupt from a timer signal after ``seconds``, as Ctrl-C would."""

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def marked_processes(mark):
    """The live processes whose environment holds GUISE_TEST_MARK=mark."""
    return browser_support.marked_processes("GUISE_TEST_MARK", mark)


class FakeBrowserTest(unittest.TestCase):
    """Each test gets a private temporary folder (this process's and the fake's TMPDIR), so
    that whatever a run leaves behind shows up there, and a mark in the fake's environment
    that its processes and theirs inherit, so that they can be found."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="guise-devtools-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        patcher = unittest.mock.patch.object(tempfile, "tempdir", self.tmp)
        patcher.start()
        self.addCleanup(patcher.stop)
        self.mark = uuid.uuid4().hex

    def env(self, modes, **extra):
        return {**os.environ, "TMPDIR": self.tmp, "GUISE_TEST_MARK": self.mark,
                "GUISE_FAKE_PYTHON": PYTHON, "GUISE_FAKE_BROWSER": modes, **extra}

    def start(self, modes, timeout=5.0, **extra):
        browser = Browser(FAKE, timeout=timeout, env=self.env(modes, **extra))
        self.addCleanup(browser.close)
        return browser

    def assertNothingLeft(self):
        left = marked_processes(self.mark)
        for pid in left:  # so that a failure leaves nothing running either
            os.kill(pid, signal.SIGKILL)
        self.assertEqual(left, [], "processes of the fake browser outlived the client")
        self.assertEqual(os.listdir(self.tmp), [], "files of the run outlived the client")

    def assertOneLineBrowserError(self, exc, pattern):
        self.assertIs(type(exc), BrowserError, repr(exc))
        self.assertNotIn("\n", str(exc))
        self.assertRegex(str(exc), pattern)


class FaultTest(FakeBrowserTest):

    def test_misbehaving_browsers(self):
        # behaviours, extra environment, what fails (the start or the first command), a
        # pattern of the message
        cases = [
            ("exit", {}, "start",
             r"did not start as a Chromium: the browser (went away|closed its pipe|exited)"),
            ("silent,escape", {}, "start", r"no answer to Browser\.getVersion in time"),
            ("firefox", {}, "start", r"is not a Chromium: it calls itself \"Firefox/140\.0\"$"),
            # A log of 256 GiB (sparse): read whole, it would exhaust the memory.
            ("last-words", {"GUISE_FAKE_SIZE": str(1 << 38)}, "start",
             r"\(exit status 7; its last output: the last words\)$"),
            ("null", {}, "command", r"sent null where a message object belongs"),
            ("number", {}, "command", r"sent a whole number where a message object belongs"),
            ("list", {}, "command", r"sent an array where a message object belongs"),
            ("result-list", {}, "command", r"result of reply 2 is an array, not an object"),
            ("result-null", {}, "command", r"result of reply 2 is null, not an object"),
            ("id-list", {}, "command", r"a reply's id is an array: \[2\]"),
            ("error-string", {}, "command",
             r"error of reply 2 is not an object with a message: \"it broke\""),
            ("error-no-message", {}, "command",
             r"error of reply 2 is not an object with a message: \{\"code\": -32000\}"),
            ("no-result", {}, "command", r"reply 2 has neither a result nor an error"),
            ("deep", {}, "command", r"JSON nested too deeply during Target\.createTarget$"),
            ("bad-utf8", {}, "command", r"not UTF-8 during Target\.createTarget"),
            ("not-json", {}, "command", r"not JSON during Target\.createTarget: b'<html>"),
            ("big", {"GUISE_FAKE_SIZE": str(_devtools.MAX_MESSAGE + 1)}, "command",
             r"sent a message over 64 MiB during Target\.createTarget$"),
            ("flood", {"GUISE_FAKE_SIZE": str(_devtools.MAX_EVENTS + 10)}, "command",
             r"flooded the client with more than 1000 events nobody took"),
        ]
        for modes, extra, when, pattern in cases:
            with self.subTest(modes=modes):
                began = time.monotonic()
                error = again = None
                try:
                    browser = self.start(modes, timeout=1.0 if when == "start" else 5.0,
                                         **extra)
                except Exception as exc:
                    error, failed = exc, "start"
                else:
                    failed = "command"
                    try:
                        browser.send("Target.createTarget", {"url": "about:blank"})
                    except Exception as exc:
                        error = exc
                        # The stream is out of step (or still flooding): the next command
                        # fails alike.
                        try:
                            browser.send("Target.createTarget", {"url": "about:blank"})
                        except Exception as exc2:
                            again = exc2
                    finally:
                        browser.close()
                self.assertLess(time.monotonic() - began, HANG)
                self.assertEqual(failed, when)
                self.assertOneLineBrowserError(error, pattern)
                if when == "command":
                    self.assertOneLineBrowserError(again, pattern)
                self.assertNothingLeft()

    def test_a_large_reply_arrives_whole(self):
        size = 40_000_000
        browser = self.start("big", GUISE_FAKE_SIZE=str(size))
        began = time.monotonic()
        result = browser.send("Target.createTarget", {"url": "about:blank"})
        self.assertLess(time.monotonic() - began, HANG)
        self.assertEqual(len(result["data"]), size - len('{"id": 2, "result": {"data": ""}}'))
        self.assertEqual(browser.send("Fake.report")["tmpdir"],
                         os.path.join(os.path.dirname(browser.profile_dir), "tmp"))
        browser.close()
        self.assertNothingLeft()

    def test_a_browser_that_stops_reading(self):
        browser = self.start("deaf", timeout=1.0)
        began = time.monotonic()
        # Far more than a pipe holds: the write has to wait for a reader that never comes.
        with self.assertRaises(BrowserError) as caught:
            browser.post("Fake.upload", {"data": "x" * (4 << 20)})
        self.assertLess(time.monotonic() - began, HANG)
        self.assertOneLineBrowserError(caught.exception,
                                       r"stopped reading its commands: Fake\.upload could not")
        # Half a message went out: nothing more can be sent.
        with self.assertRaises(BrowserError) as again:
            browser.post("Browser.getVersion")
        self.assertEqual(str(again.exception), str(caught.exception))
        browser.close()
        self.assertLess(time.monotonic() - began, HANG)
        self.assertNothingLeft()

    def test_only_the_pipes_and_standard_streams_are_inherited(self):
        # A descriptor of the caller's that a new program would inherit, above the numbers
        # the browser's own descriptors take (a lower one would be replaced, not leaked).
        low = os.open(os.devnull, os.O_RDONLY)
        extra = fcntl.fcntl(low, fcntl.F_DUPFD, 20)
        os.close(low)
        self.addCleanup(os.close, extra)
        os.set_inheritable(extra, True)
        browser = self.start("")
        home = os.path.dirname(browser.profile_dir)
        fds = browser.send("Fake.report")["fds"]
        self.assertEqual(sorted(fds), ["0", "1", "2", "3", "4"], fds)
        self.assertEqual(fds["0"], "/dev/null")
        self.assertEqual(fds["1"], fds["2"])
        self.assertTrue(fds["1"].startswith(home + os.sep), fds)
        self.assertRegex(fds["3"] + fds["4"], r"^pipe:\[\d+\]pipe:\[\d+\]$")
        browser.close()
        self.assertNothingLeft()

    def test_close_ends_processes_that_left_the_group(self):
        browser = self.start("escape")
        report = browser.send("Fake.report")
        home = os.path.dirname(browser.profile_dir)
        # The fake, its child in a session of its own and an orphan whose parent has exited.
        self.assertEqual(len(marked_processes(self.mark)), 3)
        # Chromium's temporary folder is made in the run's folder, not the caller's TMPDIR.
        self.assertTrue(report["chromium_temp"].startswith(os.path.join(home, "tmp") + os.sep))
        self.assertTrue(os.path.isdir(report["chromium_temp"]))
        browser.close()
        self.assertNothingLeft()
        browser.close()  # again: nothing to do
        self.assertTrue(browser.closed)
        with self.assertRaises(BrowserError) as caught:
            browser.send("Browser.getVersion")
        self.assertOneLineBrowserError(caught.exception, "the browser is closed")

    def test_close_asks_the_browser_first(self):
        notes = tempfile.mkdtemp(dir=os.path.dirname(self.tmp))
        self.addCleanup(shutil.rmtree, notes, True)
        # The polite fake exits when asked; the deaf one never reads the request and is killed.
        for modes in ("", "deaf"):
            with self.subTest(modes=modes):
                note = os.path.join(notes, f"{modes or 'polite'}.txt")
                browser = self.start(modes, GUISE_FAKE_NOTE=note)
                began = time.monotonic()
                browser.close(grace=0.5)
                self.assertLess(time.monotonic() - began, HANG)
                self.assertNothingLeft()
                with open(note) as f:
                    expected = ["Browser.getVersion"] + (["Browser.close"] if not modes else [])
                    self.assertEqual(f.read().split(), expected)

    def test_an_interrupted_write_stops_further_commands(self):
        browser = self.start("deaf")

        class InterruptedPoll:
            # Ctrl-C while the client waits for the pipe to take more of the command: the
            # first wait comes only after a part of the message went out, whatever the load.
            def poll(self, timeout):
                raise KeyboardInterrupt

        browser._write_poller = InterruptedPoll()
        with self.assertRaises(KeyboardInterrupt):
            browser.post("Fake.upload", {"data": "x" * (4 << 20)}, timeout=5.0)
        # Part of the command went out: what followed it would be read as its remainder.
        with self.assertRaises(BrowserError) as caught:
            browser.post("Browser.getVersion")
        self.assertOneLineBrowserError(caught.exception,
                                       r"^sending Fake\.upload was interrupted halfway$")
        browser.close()
        self.assertNothingLeft()

    def test_an_interrupt_during_close_still_cleans_up(self):
        browser = self.start("deaf,escape")
        # The interrupt comes while close() waits out its grace.
        with self.assertRaises(KeyboardInterrupt), interrupted_after(0.2):
            browser.close(grace=5.0)
        self.assertNothingLeft()
        self.assertTrue(browser.closed)
        browser.close()
        with self.assertRaises(BrowserError):
            browser.post("Browser.getVersion")

    def test_an_interrupted_start_leaves_nothing(self):
        with unittest.mock.patch.object(Browser, "pump", side_effect=KeyboardInterrupt):
            with self.assertRaises(KeyboardInterrupt):
                self.start("escape")
        self.assertNothingLeft()

    def test_timeouts_must_be_finite_and_above_zero(self):
        for timeout in (0, -1.0, math.nan, math.inf, True, None, "5"):
            with self.subTest(timeout=timeout):
                with self.assertRaises(ValueError):
                    Browser(FAKE, timeout=timeout, env=self.env(""))
        self.assertNothingLeft()

    def test_fields_of_a_result(self):
        result = {"browserContextId": "C1", "count": 3, "flag": True, "list": []}
        self.assertEqual(Browser.field(result, "browserContextId", str, "Target.x"), "C1")
        self.assertEqual(Browser.field(result, "count", (int, float), "Target.x"), 3)
        self.assertIs(Browser.field(result, "flag", bool, "Target.x"), True)
        # name, type, a pattern of the message
        cases = [
            ("targetId", str, r"^the browser's answer to Target\.x has no targetId$"),
            ("count", str, r"has a whole number as count, not a string: 3$"),
            ("flag", int, r"has true or false as flag, not a whole number: true$"),
            ("list", dict, r"has an array as list, not an object: \[\]$"),
        ]
        for name, kind, pattern in cases:
            with self.subTest(name=name, kind=kind):
                with self.assertRaises(BrowserError) as caught:
                    Browser.field(result, name, kind, "Target.x")
                self.assertOneLineBrowserError(caught.exception, pattern)


class ProbeCommandTest(FakeBrowserTest):

    def test_a_broken_browser_exits_3_with_one_line(self):
        env = {**child_env(), **self.env("escape,result-null")}
        result = subprocess.run(
            [PYTHON, "-m", "Guise", "probe", "android", "--seed", "1", "--browser", FAKE,
             "--timeout", "3"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertRegex(result.stderr,
                         r"^(?:.*probe: )?browser failure: .*result of reply \d+ is null")
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        self.assertNothingLeft()


if __name__ == "__main__":
    unittest.main()
