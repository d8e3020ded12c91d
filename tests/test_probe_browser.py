"""The probe command on a real Chromium: the sessions docs/automation.md shows, and values
that differ standing out.  It belongs to the browser group (label "browser"), which CI runs;
tests/test_probe.py holds what a stand-in browser shows.

The browser is `chromium` from the PATH (or GUISE_BROWSER).  Without one the module is
skipped, unless GUISE_REQUIRE_BROWSER=1 (set by CI, which installs the browser) makes that a
failure; GUISE_NO_BROWSER=1 skips it on purpose, and so does the sanitized build.
"""

import re
import unittest
import unittest.mock
from pathlib import Path

import browser_support
from Guise import _devtools, _probe, automation
from test_probe import run_main

REPO = Path(__file__).resolve().parent.parent


BROWSER_PATH = None


def need_browser():
    global BROWSER_PATH
    BROWSER_PATH = browser_support.browser_path()


class _Lent:
    """The class's browser, lent to one run of the command: closing it is left to the class."""

    def __init__(self, browser):
        self._browser = browser

    def __getattr__(self, name):
        return getattr(self._browser, name)

    def close(self, grace=0.0):
        pass


def console_blocks(path):
    text = Path(path).read_text()
    return re.findall(r"^```console\n(.*?)^```$", text, re.M | re.S)


class RealBrowserTest(unittest.TestCase):
    """The command on one real Chromium, shared by the runs of this class."""

    @classmethod
    def setUpClass(cls):
        need_browser()
        # Launched as the command launches its own.
        cls.browser = _devtools.Browser(BROWSER_PATH, args=_probe.ISOLATION)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def run_probe(self, args):
        """The command run in this process on the shared browser."""
        paths = []

        def start(path, timeout, args=()):
            # The probe turns site isolation on: its cross-site frame runs out of process.
            self.assertIn("--site-per-process", args)
            paths.append(path)
            return _Lent(self.browser)

        with unittest.mock.patch.object(_devtools, "Browser", start):
            result = run_main(args)
        self.assertEqual(paths, [BROWSER_PATH])
        return result

    def test_the_documented_session(self):
        (block,) = [b for b in console_blocks(REPO / "docs" / "automation.md") if " probe " in b]
        sessions = re.split(r"(?m)^\$ ", block)[1:]
        self.assertTrue(sessions)
        version = re.escape(self.browser.version["product"])
        for session in sessions:
            command, expected = session.split("\n", 1)
            with self.subTest(command=command):
                args = command.split()
                self.assertEqual(args[:3], ["python3.12", "-m", "Guise"])
                args = [BROWSER_PATH if a == "/usr/bin/chromium" else a for a in args[3:]]
                status, out, err = self.run_probe(args)
                self.assertEqual((status, err), (0, ""))
                # The browser's own version is this one's.
                out = re.sub(rf"(?m)^browser: {version} \({re.escape(repr(BROWSER_PATH))}\)$",
                             "browser: ...", out)
                expected = re.sub(r"(?m)^browser: .*$", "browser: ...", expected)
                self.assertEqual(out, expected)

    def test_values_that_differ_stand_out(self):
        # Leave out the agent-string override: the browser then shows its own values.
        commands = automation.cdp_commands
        with unittest.mock.patch.object(automation, "cdp_commands", lambda p: commands(p)[1:]):
            status, text, err = self.run_probe(["probe", "android", "--seed", "2",
                                                "--browser", BROWSER_PATH])
        self.assertEqual((status, err), (1, ""))
        lines = text.splitlines()
        self.assertTrue(all(len(line) <= _probe.WIDTH for line in lines), text)
        diffs = re.findall(r"^DIFF  (\S+(?: \S+)?) +record ", text, re.M)
        self.assertIn("navigator.userAgent", diffs)
        self.assertIn("navigator.platform", diffs)
        self.assertIn("header Sec-CH-UA", diffs)
        self.assertRegex(text, r"(?m)^ok    Intl timeZone ")
        # Every scope the page opens lost the agent string too.
        self.assertIn("scope popup", diffs)
        self.assertIn("scope worker", diffs)
        self.assertRegex(lines[2], rf"^.* \(android\): {len(diffs)} of 39 values differ$")
        self.assertEqual(lines[-1], "0 of 1 records matched")


if __name__ == "__main__":
    unittest.main()
