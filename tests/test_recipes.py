"""The client recipes in examples/recipes run for real as the programs they document (`node
puppeteer.js PROFILE.json URL`): each applies a profile with the real puppeteer-core or
playwright-core to a headless Chromium, opens a loopback test site whose page drives itself
through frames, workers, a popup and a navigation, and every scope's values and request
headers must be the record's, except the limits listed below with their scope.  (test_proof
drives the recipes' functions through the probe's page for the whole proof set; both carry
the label "browser".)

Node comes from the PATH and the packages from GUISE_NODE_MODULES (a node_modules folder,
default /opt/guise-node/node_modules).  Without Node, the packages or a browser the module is
skipped, unless GUISE_REQUIRE_BROWSER=1 (set by CI, which installs all three) makes that a
failure; GUISE_NO_BROWSER=1 skips it on purpose, and so does the sanitized build
(GUISE_SANITIZED=1), where the browser would exercise nothing of the extension modules.
"""

import http.server
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid
from pathlib import Path

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
from Guise import _hints
from Guise.automation import browser_profile, seeded

import browser_support


REPO = Path(__file__).resolve().parent.parent
RECIPES = REPO / "examples" / "recipes"

NODE = None
NODE_MODULES = None
BROWSER_PATH = None
SITE = None


def setUpModule():
    global NODE, NODE_MODULES, BROWSER_PATH, SITE
    BROWSER_PATH = browser_support.browser_path()
    NODE, NODE_MODULES = browser_support.node_clients()
    SITE = Site()


def tearDownModule():
    if SITE is not None:
        SITE.close()


# What every scope reads about itself on its first line, then a plain fetch (for its request
# headers) and the report.  Window scopes add the screen.
PROBE = r"""
self.report = async function report(scope) {
  const n = navigator, r = Intl.DateTimeFormat().resolvedOptions();
  const v = {ua: n.userAgent, platform: n.platform, languages: Array.from(n.languages),
             maxTouchPoints: typeof window === 'undefined' ? null : n.maxTouchPoints,
             locale: r.locale, timeZone: r.timeZone,
             uad: n.userAgentData ? {brands: n.userAgentData.brands.map(b => ({...b})),
                                     mobile: n.userAgentData.mobile,
                                     platform: n.userAgentData.platform} : null};
  if (typeof window !== 'undefined')
    v.screen = [screen.width, screen.height, devicePixelRatio];
  await fetch('/ping?s=' + scope);
  await fetch('/report?s=' + scope, {method: 'POST', body: JSON.stringify(v)});
};
"""

# The page drives itself, so that both recipes' mains need only open it (both clients launch
# Chromium with popup blocking off).  The top page opens a same-site frame, a cross-site frame (localhost beside 127.0.0.1: an
# out-of-process frame), a dedicated worker, a shared worker and a window.open popup; once
# each has reported it navigates itself to the other site.
TOP = """<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<script src="/probe.js?s=top"></script>
<script>
report('top');
const waiting = new Set(['iframe-same', 'iframe-cross', 'worker', 'shared', 'popup']);
function done(name) {
  waiting.delete(name);
  if (!waiting.size) location.href = 'http://localhost:PORT/child.html?s=nav';
}
addEventListener('message', e => done(e.data));
new Worker('/worker.js?s=worker').onmessage = e => done(e.data);
const shared = new SharedWorker('/shared.js?s=shared');
shared.port.onmessage = e => done(e.data);
window.open('/child.html?s=popup');
</script></head><body>
<iframe src="/child.html?s=iframe-same"></iframe>
<iframe src="http://localhost:PORT/child.html?s=iframe-cross"></iframe>
</body></html>"""

CHILD = """<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<script src="/probe.js?s=SCOPE"></script>
<script>
report('SCOPE').then(() => (window.opener || window.parent).postMessage('SCOPE', '*'));
</script></head><body>SCOPE</body></html>"""

SCRIPTS = {
    "/worker.js": "importScripts('/probe.js?s=worker');"
                  "report('worker').then(() => postMessage('worker'));",
    "/shared.js": "importScripts('/probe.js?s=shared');"
                  "const reported = report('shared');"
                  "onconnect = e => reported.then(() => e.ports[0].postMessage('shared'));",
    "/probe.js": PROBE,
}

SCOPES = ("top", "iframe-same", "iframe-cross", "worker", "shared", "popup", "nav")
WORKERS = ("worker", "shared")


class Site:
    """The loopback test site: what each scope reported, and the headers of its requests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.reset()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.serve(self)

            def do_POST(self):
                site.serve(self)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def reset(self):
        self.reports = {}
        self.requests = {}

    def serve(self, handler):
        url = urllib.parse.urlsplit(handler.path)
        scope = urllib.parse.parse_qs(url.query).get("s", [""])[0]
        body = handler.rfile.read(int(handler.headers.get("content-length") or 0))
        with self.lock:
            self.requests.setdefault(scope, []).append((url.path, dict(
                (name, handler.headers.get(name)) for name in HEADERS)))
            if url.path == "/report":
                self.reports[scope] = json.loads(body)
                self.changed.notify_all()
        kind, text = "text/plain", "ok"
        if url.path == "/top.html":
            kind, text = "text/html", TOP.replace("PORT", str(self.port))
        elif url.path == "/child.html":
            kind, text = "text/html", CHILD.replace("SCOPE", scope)
        elif url.path in SCRIPTS:
            kind, text = "text/javascript", SCRIPTS[url.path]
        data = text.encode()
        try:
            handler.send_response(200)
            handler.send_header("content-type", f"{kind}; charset=utf-8")
            handler.send_header("content-length", str(len(data)))
            handler.end_headers()
            handler.wfile.write(data)
        except ConnectionError:
            pass   # the browser closed while a scope's request was under way

    def wait(self, timeout):
        """Wait until every scope has reported (or the time is up); return the reports."""
        with self.lock:
            self.changed.wait_for(lambda: all(s in self.reports for s in SCOPES), timeout)
            return dict(self.reports), {s: list(r) for s, r in self.requests.items()}

    def close(self):
        self.server.shutdown()
        self.server.server_close()


HEADERS = ("User-Agent", "Accept-Language", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform")


def records():
    """Two iPhone and two Android records with four different locales."""
    with seeded(11):
        return [orchard.get_random_device(False), robot.get_random_android_device(False),
                orchard.get_random_device(False), robot.get_random_android_device(False)]


def expected(name, record, profile):
    """What every scope should show, judged from the record (the time zone and the screen,
    which the record does not hold, are the profile's)."""
    locale, language = record["locale"]
    want = {"ua": record["ua"], "languages": [locale.replace("_", "-"), language],
            "platform": "iPhone" if "ios" in record else "Linux armv81",
            "maxTouchPoints": 5, "locale": locale.replace("_", "-"),
            "timeZone": profile["timezone"]}
    want["accept-language"] = f"{want['languages'][0]},{language};q=0.9"
    if "ios" in record:
        want["uad"] = {"brands": [], "mobile": False, "platform": ""}
        want["hints"] = (None, None, None)
    else:
        major = int(record["ua"].split(" Chrome/")[1].split(".")[0])
        brands = _hints.brands(major, "Android WebView", str(major))
        want["uad"] = {"brands": brands, "mobile": True, "platform": "Android"}
        want["hints"] = (_hints.sec_ch_ua(brands), "?1", '"Android"')
    want["screen"] = [profile["screen"]["width"], profile["screen"]["height"],
                      profile["device_scale_factor"]]
    return want


# What a recipe does not hold: (scope, value) -> the kinds of record it concerns.  The scope
# shows something else there, and is not compared.  "headers" are the scope's request headers;
# every value not listed is compared, in every scope.
ALL = ("iphone", "android")
LIMITS = {
    "puppeteer": {
        # Chromium keeps the host's navigator.platform in every worker, whatever is sent.
        ("worker", "platform"): ALL, ("shared", "platform"): ALL,
        # A shared worker takes the agent string only from --user-agent; with no metadata to
        # send (iPhone) its userAgentData stays Chromium's own.
        ("shared", "ua"): ALL, ("shared", "uad"): ("iphone",),
        # The page navigates into the site of its cross-site frame, whose process it then
        # shares; as the frame goes, its session's overrides of that process go with it.
        ("nav", "platform"): ALL, ("nav", "maxTouchPoints"): ALL,
        ("nav", "locale"): ALL, ("nav", "timeZone"): ALL,
    },
    "playwright": {
        # A frame from another site gets only the context options: the browser's own agent
        # string, brands, headers and platform, the locale alone as its languages, one touch
        # point, and the browser's real screen.
        **{("iframe-cross", key): ALL for key in (
            "ua", "platform", "languages", "maxTouchPoints", "uad", "screen", "headers")},
        # A popup has run its first document and scripts by the time context.on('page') gives
        # it a session of its own: what they read and sent is the options' only, or the
        # browser's own (some values arrive in time, some do not).
        **{("popup", key): ALL for key in (
            "ua", "platform", "languages", "maxTouchPoints", "uad", "headers")},
        # A dedicated worker inherits the page's agent string and brands, not its platform
        # (which no command sets in a worker) or its language list.
        ("worker", "platform"): ALL, ("worker", "languages"): ALL,
        # Playwright lets shared workers run without any override: the browser's own agent
        # string, brands, platform, languages and headers.
        **{("shared", key): ALL for key in ("ua", "platform", "languages", "uad", "headers")},
        # As with Puppeteer: the navigation into the cross-site frame's process.
        ("nav", "platform"): ALL, ("nav", "maxTouchPoints"): ALL,
        ("nav", "locale"): ALL, ("nav", "timeZone"): ALL,
    },
}


class RecipeTest(unittest.TestCase):
    maxDiff = None

    def run_recipe(self, recipe, profile):
        """Run a recipe's main on the site's top page; return what the scopes reported and the
        headers of their requests."""
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump(profile, f)
            f.flush()
            SITE.reset()
            # The browser a client launches inherits this mark, so a run cut short (a hang,
            # a failed assertion) can still end every process it started.
            mark = uuid.uuid4().hex
            env = dict(os.environ, NODE_PATH=str(NODE_MODULES), GUISE_RECIPE_RUN=mark)
            if BROWSER_PATH:
                env["GUISE_BROWSER"] = BROWSER_PATH
            child = subprocess.Popen(
                [NODE, str(RECIPES / f"{recipe}.js"), f.name,
                 f"http://127.0.0.1:{SITE.port}/top.html?s=top"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            try:
                reports, requests = SITE.wait(30)
                _, err = child.communicate(b"", timeout=30)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.communicate()
                browser_support.kill_marked(mark)
        self.assertEqual(child.returncode, 0, err.decode(errors="replace"))
        return reports, requests

    def compare(self, recipe, kind, want, reports, requests):
        """Every (scope, value) that differs from `want`, except the recipe's limits."""
        limits = LIMITS[recipe]
        wrong = []
        for scope in SCOPES:
            seen = reports.get(scope)
            if seen is None:
                wrong.append((scope, "no report"))
                continue
            for key in ("ua", "platform", "languages", "maxTouchPoints", "locale", "timeZone",
                        "uad", "screen"):
                if scope in WORKERS and key in ("maxTouchPoints", "screen"):
                    continue
                if kind in limits.get((scope, key), ()):
                    continue
                value = seen[key]
                if key == "screen":
                    ok = value[:2] == want["screen"][:2] and abs(value[2] - want["screen"][2]) < 1e-6
                else:
                    ok = value == want[key]
                if not ok:
                    wrong.append((scope, key, value))
            if kind in limits.get((scope, "headers"), ()):
                continue
            for path, headers in requests.get(scope, []):
                # Chromium sends no client hints with a worker's requests, its script's included.
                hints = (None, None, None) if scope in WORKERS else want["hints"]
                got = (headers["User-Agent"], headers["Accept-Language"],
                       (headers["Sec-CH-UA"], headers["Sec-CH-UA-Mobile"],
                        headers["Sec-CH-UA-Platform"]))
                if got != (want["ua"], want["accept-language"], hints):
                    wrong.append((scope, "headers", path, headers))
        return wrong

    def test_every_scope_holds_the_record(self):
        cases = [(name, record, browser_profile(name, record)) for name, record in records()]
        locales = {record["locale"][0] for _, record, _ in cases}
        self.assertEqual(len(locales), len(cases), "the records should differ in locale")
        started = time.monotonic()
        for recipe in ("puppeteer", "playwright"):
            for name, record, profile in cases:
                with self.subTest(recipe=recipe, device=name, locale=record["locale"][0]):
                    reports, requests = self.run_recipe(recipe, profile)
                    kind = "iphone" if "ios" in record else "android"
                    wrong = self.compare(recipe, kind, expected(name, record, profile),
                                         reports, requests)
                    self.assertEqual(wrong, [])
        print(f"\nrecipes: {2 * len(cases)} browser runs in "
              f"{time.monotonic() - started:.1f} s", flush=True)


if __name__ == "__main__":
    unittest.main()
