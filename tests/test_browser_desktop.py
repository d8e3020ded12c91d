"""Desktop profiles, and commands sent after a client's own options, shown to a real Chromium.

The browser is `chromium` from the PATH (or GUISE_BROWSER).  Without one the module is
skipped, unless GUISE_REQUIRE_BROWSER=1 (set by CI, which installs the browser) makes that a
failure; GUISE_NO_BROWSER=1 skips it on purpose, and so does the sanitized build
(GUISE_SANITIZED=1), where the browser would exercise nothing of the extension modules.
"""

import unittest

import Guise.BureauMask as bureau
import Guise.RobotMask as robot
import browser_support
from Guise import _probe_compare, _probe_run, _probe_server
from Guise._devtools import Browser, CommandError
from Guise._probe_server import ProbeServer
from Guise.automation import browser_profile, cdp_commands, chromium_args, seeded

BROWSER_PATH = None
BROWSER = None
SERVER = None


def setUpModule():
    global BROWSER_PATH, BROWSER, SERVER
    BROWSER_PATH = browser_support.browser_path()
    BROWSER = Browser(BROWSER_PATH)
    SERVER = ProbeServer()


def tearDownModule():
    if SERVER is not None:
        SERVER.close()
    if BROWSER is not None:
        BROWSER.close()


def differences(profile, seen):
    return [(r["what"], r["expected"], r["seen"])
            for r in _probe_compare.compare(profile, seen) if not r["ok"]]


class DesktopProfileTest(unittest.TestCase):
    def test_what_the_flags_carry_for_a_desktop(self):
        profile = browser_profile("Edge Windows", bureau.USER_AGENTS["Edge Windows"])
        with Browser(BROWSER_PATH, args=tuple(chromium_args(profile))) as browser:
            seen = _probe_run.probe(browser, SERVER, [])
        page, headers = seen["page"], seen["headers"]
        self.assertEqual((page["userAgent"], headers["user-agent"]),
                         (profile["user_agent"], profile["user_agent"]))
        self.assertEqual(page["languages"][:2], profile["languages"])
        # A 1920x1080 laptop screen at 125 %.
        self.assertEqual((page["screenWidth"], page["screenHeight"], page["devicePixelRatio"]),
                         (1536, 864, 1.25))
        self.assertFalse(page["touchEvents"])
        # What FLAG_LIMITS says flags cannot do: the host's platform and the browser's brands.
        self.assertEqual(page["platform"], "Linux x86_64")
        self.assertNotIn("Microsoft Edge", headers["sec-ch-ua"])


def playwright_context_commands(profile):
    """What Playwright sends on a page of a context made with playwright_options: the agent
    string with the bare locale as languages and metadata of its own making (no brands, so the
    browser's own, and a platform read from the agent string), the sizes, touch without a
    count, the locale and the time zone."""
    agent = profile["user_agent"]
    platform = ("Android" if "Android" in agent else "macOS" if "Mac OS X" in agent
                else "Windows")
    return [
        ("Emulation.setUserAgentOverride", {
            "userAgent": agent, "acceptLanguage": profile["locale"],
            "userAgentMetadata": {"mobile": profile["mobile"], "model": "",
                                  "architecture": "x86", "platform": platform,
                                  "platformVersion": ""}}),
        cdp_commands(profile)[1],
        ("Emulation.setTouchEmulationEnabled", {"enabled": profile["touch"]}),
        ("Emulation.setLocaleOverride", {"locale": profile["locale"]}),
        ("Emulation.setTimezoneOverride", {"timezoneId": profile["timezone"]}),
    ]


class AfterAClientTest(unittest.TestCase):
    """A client's own session sets its options on a page; the commands for after it go on a
    second session, as Playwright's new_cdp_session opens one."""

    def show(self, first, second):
        """Send two lists of commands on two sessions of one fresh page; load the probe page
        and return what it saw."""
        ids = browser_support.open_page(BROWSER)
        try:
            for method, params in first:
                BROWSER.send(method, params, session_id=ids[2])
            later = BROWSER.send("Target.attachToTarget",
                                 {"targetId": ids[1], "flatten": True})["sessionId"]
            for method, params in second:
                BROWSER.send(method, params, session_id=later)
            token = SERVER.issue()
            browser_support.load(BROWSER, later, SERVER.url(token))
            return {"page": browser_support.evaluate(BROWSER, later,
                                                     _probe_server.PROBE_SCRIPT),
                    "headers": SERVER.headers(token)}
        finally:
            browser_support.close_page(BROWSER, *ids)

    def test_commands_after_playwrights_options(self):
        with seeded(7):
            android = robot.get_random_android_device(False)
        pairs = [android, ("Safari macOS", bureau.USER_AGENTS["Safari macOS"])]
        for name, record in pairs:
            profile = browser_profile(name, record)
            with self.subTest(name=name):
                seen = self.show(playwright_context_commands(profile),
                                 cdp_commands(profile, after="playwright"))
                self.assertEqual(differences(profile, seen), [])
        # The whole list fails there: the locale is set already.
        with self.assertRaises(CommandError) as caught:
            self.show(playwright_context_commands(profile), cdp_commands(profile))
        self.assertIn("Emulation.setLocaleOverride", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
