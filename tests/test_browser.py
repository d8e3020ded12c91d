"""Browser profiles shown to a real Chromium: every value a page or a server can read must be
the profile's.  One headless browser serves the whole module, with a fresh browser context and
page per record.

The browser is `chromium` from the PATH (or GUISE_BROWSER).  Without one the module is
skipped, unless GUISE_REQUIRE_BROWSER=1 (set by CI, which installs the browser) makes that a
failure; GUISE_NO_BROWSER=1 skips it on purpose, and so does the sanitized build
(GUISE_SANITIZED=1), where the browser would exercise nothing of the extension modules.
"""

import contextlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import types
import unittest
import uuid
from pathlib import Path

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import browser_support
from Guise import _devtools, _hints, _probe_compare, _probe_run, _probe_server, automation
from Guise._devtools import Browser, BrowserError
from Guise._probe_server import ProbeServer
from Guise.automation import browser_profile, cdp_commands, seeded


REPO = Path(__file__).resolve().parent.parent

BROWSER_PATH = None
BROWSER = None
SERVER = None


def setUpModule():
    global BROWSER_PATH, BROWSER, SERVER
    BROWSER_PATH = browser_support.browser_path()
    # Site isolation on, as the probe command runs it: the cross-site frame is out of process.
    BROWSER = Browser(BROWSER_PATH, args=("--site-per-process",))
    SERVER = ProbeServer()


def tearDownModule():
    if SERVER is not None:
        SERVER.close()
    if BROWSER is not None:
        BROWSER.close()


def processes_mentioning(text):
    """The ids of running processes whose command line contains ``text``."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().decode(errors="replace")
        except OSError:
            continue
        if text in cmdline and int(entry) != os.getpid():
            found.append(int(entry))
    return found


def differences(rows):
    return [(r["what"], r["expected"], r["seen"]) for r in rows if not r["ok"]]


class RecordsInBrowserTest(unittest.TestCase):

    def test_grease_brand_of_the_installed_browser(self):
        # Unemulated, the browser shows its own brand list: a plain Chromium build lists the
        # GREASE brand and "Chromium" for its own major version.
        seen = _probe_run.probe(BROWSER, SERVER, [])
        product = BROWSER.version["product"].split("/")[1]
        major = BROWSER.major_version
        brands = _hints.brands(major, None, str(major))
        full = _hints.brands(major, None, product, ".0.0.0")
        data = seen["page"]["userAgentData"]
        self.assertEqual(data["brands"], brands)
        self.assertEqual(data["fullVersionList"], full)
        self.assertEqual(seen["headers"]["sec-ch-ua"], _hints.sec_ch_ua(brands))

    def test_a_failing_probe_closes_every_context(self):
        def failing_input():
            # The second probe has asked for its context when the input fails.
            yield []
            yield []
            raise ValueError("bad input")

        # A probe fails midway, or the input fails before a running probe's context is known;
        # no browser context stays open.
        cases = [([[("Emulation.noSuchCommand", {})], []], _devtools.CommandError,
                  "Emulation.noSuchCommand"),
                 (failing_input(), ValueError, "bad input")]
        for lists, error, fragment in cases:
            with self.subTest(error=error.__name__):
                with self.assertRaises(error) as caught:
                    list(_probe_run.probe_many(BROWSER, SERVER, lists, at_once=3))
                self.assertIn(fragment, str(caught.exception))
                self.assertEqual(
                    BROWSER.send("Target.getBrowserContexts")["browserContextIds"], [])


class ScopesTest(unittest.TestCase):

    def test_the_profile_holds_in_every_scope_but_the_limits(self):
        with seeded(7):
            pairs = [robot.get_random_android_device(False), orchard.get_random_device(False)]
        profiles = [browser_profile(*pair) for pair in pairs]
        results = _probe_run.probe_many(BROWSER, SERVER, map(cdp_commands, profiles))
        for profile, seen in zip(profiles, results):
            with self.subTest(kind=profile["kind"]):
                rows = _probe_compare.scope_rows(profile, seen)
                self.assertEqual([r["what"] for r in rows],
                                 [f"scope {s}" for s in _probe_server.SCOPES])
                self.assertEqual([(r["what"], differences(r["details"])) for r in rows
                                  if not r["ok"]], [])
                # Each limit is what the browser really shows there: were one lifted, its
                # scope would go unchecked for nothing.
                scopes = seen["scopes"]
                values = {scope: scopes[scope]["values"] for scope in scopes}
                for scope in ("worker", "nested-worker", "shared", "service"):
                    self.assertNotEqual(values[scope]["platform"], profile["platform"])
                    self.assertNotIn("sec-ch-ua", scopes[scope]["headers"])
                for scope in ("shared", "service"):
                    self.assertNotEqual(values[scope]["userAgent"], profile["user_agent"])
                for scope in ("service", "nested-worker"):
                    self.assertNotEqual(scopes[scope]["script"]["user-agent"],
                                        profile["user_agent"])
                self.assertNotEqual(values["cross-frame"]["screenWidth"],
                                    profile["screen"]["width"])
                self.assertNotEqual(scopes["noopener-popup"]["script"].get("sec-ch-ua"),
                                    profile["client_hints"].get("Sec-CH-UA"))
                self.assertNotEqual(values["self-navigation"]["platform"], profile["platform"])
                limits = _probe_compare.scope_limit_rows(profile, seen)
                self.assertEqual("navigator.userAgentData" in {r["property"] for r in limits},
                                 profile["kind"] == "iphone")


class FlagsTest(unittest.TestCase):

    def test_what_the_flags_carry(self):
        with seeded(5):
            name, record = robot.get_random_android_device(False)
        profile = browser_profile(name, record)
        env = dict(os.environ, TZ=profile["timezone"])
        with Browser(BROWSER_PATH, args=tuple(automation.chromium_args(profile)),
                     env=env) as browser:
            seen = _probe_run.probe(browser, SERVER, [], scopes=False)
        page, headers = seen["page"], seen["headers"]
        self.assertEqual((page["userAgent"], headers["user-agent"]),
                         (record["ua"], record["ua"]))
        languages = profile["languages"]
        self.assertEqual(page["languages"][:len(languages)], languages)
        self.assertTrue(headers["accept-language"].startswith(profile["accept_language"]))
        self.assertEqual((page["screenWidth"], page["screenHeight"], page["devicePixelRatio"]),
                         (profile["screen"]["width"], profile["screen"]["height"],
                          profile["device_scale_factor"]))
        self.assertTrue(page["touchEvents"])
        self.assertTrue(_probe_compare.same_time_zone(page["timeZone"], profile["timezone"]))
        # What FLAG_LIMITS says flags cannot do.
        self.assertEqual(page["platform"], "Linux x86_64")
        self.assertNotEqual(headers.get("sec-ch-ua-platform"), '"Android"')


class BrowserFailureTest(unittest.TestCase):

    def test_hang_then_crash_are_reported_and_cleaned_up(self):
        browser = Browser(BROWSER_PATH, timeout=5)
        try:
            self.assertTrue(processes_mentioning(browser.profile_dir))
            # A browser that stops answering: the wait is bounded.
            os.kill(browser.pid, signal.SIGSTOP)
            with self.assertRaises(BrowserError) as caught:
                browser.send("Browser.getVersion", timeout=1.5)
            self.assertIn("no answer to Browser.getVersion in time", str(caught.exception))
            # Woken up, it answers again (the late reply is passed over), then crashes.
            os.kill(browser.pid, signal.SIGCONT)
            self.assertEqual(browser.send("Browser.getVersion")["product"],
                             BROWSER.version["product"])
            with self.assertRaises(BrowserError):
                browser.send("Browser.crash")
            with self.assertRaises(BrowserError) as caught:
                browser.send("Browser.getVersion")
            self.assertRegex(str(caught.exception), "went away|exited|closed its pipe")
        finally:
            browser.close()
        self.assertEqual(processes_mentioning(browser.profile_dir), [])
        self.assertFalse(os.path.exists(browser.profile_dir))
        with self.assertRaises(BrowserError):
            browser.send("Browser.getVersion")

    def test_not_a_chromium(self):
        with tempfile.TemporaryDirectory() as tmp:
            hang = fake_browser(tmp, "hang", "exec sleep 60")
            plain = os.path.join(tmp, "plain.txt")
            Path(plain).write_text("")
            # path, a fragment of the error
            cases = [
                ("/bin/true", "did not start as a Chromium"),
                (hang, "in time"),
                (os.path.join(tmp, "missing"), "not found"),
                (plain, "not an executable"),
                (tmp, "not an executable"),
            ]
            for path, fragment in cases:
                with self.subTest(path=path):
                    with self.assertRaises(BrowserError) as caught:
                        Browser(path, timeout=1)
                    self.assertIn(fragment, str(caught.exception))
                    self.assertEqual(processes_mentioning(hang), [])


def fake_browser(directory, prefix, body):
    """An executable shell script in `directory` that runs `body` ({path} stands for the
    script's own path); its name is unique to this run, so that its processes can be found."""
    path = os.path.join(directory, f"{prefix}-{uuid.uuid4().hex}")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body.format(path=path) + "\n")
    os.chmod(path, 0o755)
    return path


# --- the snippets of docs/automation.md ------------------------------------------------------


def snippets(path):
    """(language, code) of every fenced block of a Markdown file, in order."""
    text = Path(path).read_text()
    return [(m[1], m[2]) for m in re.finditer(r"^```(\w+)\n(.*?)^```$", text, re.M | re.S)]


class _StandInPage:
    """A Playwright page on a real page of the shared browser, applying the context options
    with the DevTools commands Playwright sends for them."""

    def __init__(self, options):
        self.ids = browser_support.open_page(BROWSER)
        send = self.cdp_send
        send("Emulation.setUserAgentOverride",
             {"userAgent": options["user_agent"], "acceptLanguage": options["locale"]})
        send("Emulation.setDeviceMetricsOverride", {
            "width": options["viewport"]["width"], "height": options["viewport"]["height"],
            "deviceScaleFactor": options["device_scale_factor"],
            "mobile": options["is_mobile"], "screenWidth": options["screen"]["width"],
            "screenHeight": options["screen"]["height"]})
        send("Emulation.setTouchEmulationEnabled", {"enabled": options["has_touch"]})
        send("Emulation.setLocaleOverride", {"locale": options["locale"]})
        send("Emulation.setTimezoneOverride", {"timezoneId": options["timezone_id"]})
        send("Network.enable")
        send("Network.setExtraHTTPHeaders", {"headers": options["extra_http_headers"]})

    def cdp_send(self, method, params=None):
        return BROWSER.send(method, params, session_id=self.ids[2])

    def goto(self, url):
        browser_support.load(BROWSER, self.ids[2], url)

    def evaluate(self, expression):
        return browser_support.evaluate(BROWSER, self.ids[2], expression)


def standin_playwright(pages):
    """A ``playwright.sync_api`` module whose Chromium is the shared browser."""
    context_type = type("Context", (), {
        "new_page": lambda self: pages.append(_StandInPage(self.options)) or pages[-1],
        "new_cdp_session": lambda self, page: types.SimpleNamespace(send=page.cdp_send),
    })
    # close() leaves the pages open, for the test to read them after the snippet.
    browser = types.SimpleNamespace(
        new_context=lambda **options: type("C", (context_type,), {"options": options})(),
        close=lambda: None)
    engines = types.SimpleNamespace(chromium=types.SimpleNamespace(launch=lambda: browser))
    module = types.ModuleType("playwright.sync_api")
    module.sync_playwright = lambda: contextlib.nullcontext(engines)
    return module


class DocSnippetTest(unittest.TestCase):

    def test_automation_doc_snippets_run(self):
        namespace, outputs, pages, pairs = {}, [], [], []
        token = SERVER.issue()
        namespace["url"] = SERVER.url(token)
        package = types.ModuleType("playwright")
        package.sync_api = standin_playwright(pages)
        blocks = snippets(REPO / "docs" / "automation.md")
        self.assertEqual({language for language, _ in blocks}, {"python", "js", "console"})
        saved = {name: sys.modules.get(name) for name in ("playwright", "playwright.sync_api")}
        sys.modules.update({"playwright": package, "playwright.sync_api": package.sync_api})
        try:
            for number, (language, code) in enumerate(blocks):
                with self.subTest(block=number, language=language):
                    out = io.StringIO()
                    if language == "python":
                        with contextlib.redirect_stdout(out):
                            exec(compile(code, f"docs/automation.md block {number}", "exec"),
                                 namespace)
                        outputs.append(out.getvalue())
                        pairs.append((namespace.get("name"), namespace.get("record")))
                    elif language == "js":
                        self.run_js(code, outputs[-1], pairs[-1])
                    # The console session of the probe command runs in test_probe.
        finally:
            for name, module in saved.items():
                if module is None:
                    sys.modules.pop(name, None)
                else:
                    sys.modules[name] = module
        # The Playwright recipe leaves a page that shows the profile, value for value.
        (page,) = pages
        try:
            profile = browser_profile(*pairs[2])  # the pair of the Playwright snippet
            seen = {"page": page.evaluate(_probe_server.PROBE_SCRIPT),
                    "headers": SERVER.headers(token)}
        finally:
            browser_support.close_page(BROWSER, *page.ids)
        self.assertEqual(differences(_probe_compare.compare(profile, seen)), [])
        # The pair the profile snippet's comments show, and what the snippets print: the five
        # methods, and the platform the page read.
        self.assertEqual(pairs[1][0], "Google Pixel 7 Pro")
        self.assertEqual(outputs[1].split(), [m for m, _ in cdp_commands(profile)])
        self.assertEqual(outputs[2], "Linux armv81\n")

    def run_js(self, code, printed, pair):
        """Run the Node snippet with a stand-in page that records its calls, then replay them
        on a real page and check that it shows the profile."""
        node = shutil.which("node") or shutil.which("nodejs")
        if node is None:
            self.fail("node is needed to run the documented Node snippet (apt-get install nodejs)")
        token = SERVER.issue()
        harness = textwrap.dedent("""\
            const input = process.argv[1], url = process.argv[2], calls = [];
            const page = {
              createCDPSession: async () => ({send: async (m, p) => { calls.push([m, p]); }}),
              goto: async (u) => { calls.push(["goto", u]); },
            };
            (async () => {
            %s
            console.log(JSON.stringify(calls));
            })().catch((e) => { console.error(e); process.exit(1); });
            """) % code
        result = subprocess.run([node, "-e", harness, printed, SERVER.url(token)],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        calls = json.loads(result.stdout)
        ids = browser_support.open_page(BROWSER)
        try:
            for method, params in calls:
                if method == "goto":
                    browser_support.load(BROWSER, ids[2], params)
                else:
                    BROWSER.send(method, params, session_id=ids[2])
            seen = {"page": browser_support.evaluate(BROWSER, ids[2], _probe_server.PROBE_SCRIPT),
                    "headers": SERVER.headers(token)}
        finally:
            browser_support.close_page(BROWSER, *ids)
        commands = json.loads(printed)["commands"]
        self.assertEqual(calls[:-1], commands)
        self.assertEqual(differences(_probe_compare.compare(browser_profile(*pair), seen)), [])


if __name__ == "__main__":
    unittest.main()
