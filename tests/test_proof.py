"""The proof set: 32 phone records (iPhone and Android, every locale pair) and every desktop
record, each applied to a real headless Chromium through every documented way -- the
package's own DevTools commands (the probe's runner), the Puppeteer recipe and the Node
Playwright recipe -- and read in every scope the probe page opens.  Every value is judged
from the record itself (its agent string, viewport and locale pair), not from the profile
made of it, and must match, except the profile's stated limits and, for a recipe, the
limits its documentation states.

It belongs to the browser group (label "browser"): `ctest --preset browser` runs it, CI too,
and it prints the time of each way.  It needs Chromium, Node and the two clients
(GUISE_NODE_MODULES), and is skipped without them unless GUISE_REQUIRE_BROWSER=1 makes that a
failure.
"""

import json
import os
import re
import select
import subprocess
import time
import unittest
import uuid
from collections import defaultdict
from pathlib import Path

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import browser_support
from Guise import _hints, _probe_compare, _probe_run
from Guise._devtools import Browser
from Guise._probe_compare import same_time_zone
from Guise._probe_server import NOOPENER_SCRIPT, POPUP_SCRIPT, PROBE_SCRIPT, ProbeServer
from Guise._scopes import DOCUMENT_SCOPES, SCOPES
from Guise.automation import browser_profile, cdp_commands, seeded

HERE = Path(__file__).resolve().parent
BROWSER_PATH = NODE = NODE_MODULES = None
SERVER = None


def setUpModule():
    global BROWSER_PATH, NODE, NODE_MODULES, SERVER
    BROWSER_PATH = browser_support.browser_path()
    NODE, NODE_MODULES = browser_support.node_clients()
    SERVER = ProbeServer(timeout=10.0)


def tearDownModule():
    if SERVER is not None:
        SERVER.close()


def proof_records():
    """32 phone records, one per locale pair and two more, iPhone and Android by turns, with
    both engine versions and the odd screens (the iPhone 11 at scale 2, a resolution written
    long side first, a viewport taller than its screen, a tablet); then every desktop
    record."""
    odd = {0: "iPhone 11", 1: "Sony Xperia 1 V", 3: "Samsung Galaxy Z Fold5"}
    with seeded(1212):
        iphones = [orchard.get_random_device(False) for _ in range(400)]
        androids = [robot.get_random_android_device(False) for _ in range(400)]
        draws = {name: [(name, orchard.get_user_agent(name, False) if i == 0
                         else robot.get_android_user_agent(False, name)) for _ in range(300)]
                 for i, name in odd.items()}
        extra = [orchard.get_random_device(True), robot.get_random_android_device(True)]
    pairs = []
    for i, locale in enumerate(orchard.LOCALES):
        pool = draws[odd[i]] if i in odd else iphones if i % 2 == 0 else androids
        pairs.append(next(p for p in pool if p[1]["locale"] == locale))
    return pairs + extra + list(bureau.USER_AGENTS.items())


# --- what the record says a browser shows --------------------------------------------------

def _zones_by_country():
    zones = defaultdict(list)
    with open("/usr/share/zoneinfo/zone.tab", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                country, _coords, zone = line.split("\t")[:3]
                zones[country].append(zone.strip())
    return zones


ZONES = _zones_by_country()


def facts(record):
    """What the device of a record shows, from the record alone."""
    ua = record["ua"]
    locale, language = record["locale"]
    tag = locale.replace("_", "-")
    width, height = record["viewport"]
    want = {"ua": ua, "languages": [tag, language], "locale": tag,
            "accept": f"{tag},{language};q=0.9", "region": locale.split("_")[1],
            "viewport": (width, height), "hints": None, "data": None}
    if "ios" in record:
        scale, w, h = re.search(r"; scale=([\d.]+); (\d+)x(\d+);", ua).groups()
        want.update(kind="iphone", platform="iPhone", touch=5,
                    screen=("exact", int(w) / float(scale), int(h) / float(scale), float(scale)))
    elif "android" in record:
        w, h = sorted(map(int, re.search(r"dpi; (\d+)x(\d+);", ua).groups()))
        major = int(re.search(r" Chrome/(\d+)\.", ua)[1])
        brands = _hints.brands(major, "Android WebView", str(major))
        want.update(kind="android", platform="Linux armv81", touch=5,
                    screen=("phone", width, w, h),
                    data={"brands": brands, "mobile": True, "platform": "Android",
                          "model": re.search(r"; ([^;]+) Build/", ua)[1],
                          "platformVersion": re.search(r"Android (\d+);", ua)[1]},
                    hints=(_hints.sec_ch_ua(brands), "?1", '"Android"'))
    else:
        system = ("Windows" if "Windows NT" in ua else "macOS" if "Macintosh" in ua
                  else "Linux")
        want.update(kind="desktop", touch=0, screen=("desktop", width, height),
                    platform={"Windows": "Win32", "macOS": "MacIntel",
                              "Linux": "Linux x86_64"}[system])
        if " Chrome/" in ua:
            edge = re.search(r" Edg/(\d+)", ua)
            major = int(re.search(r" Chrome/(\d+)", ua)[1])
            brand = "Microsoft Edge" if edge else "Google Chrome"
            brands = _hints.brands(major, brand, edge[1] if edge else str(major))
            want.update(data={"brands": brands, "mobile": False, "platform": system,
                              "model": "", "platformVersion": None},
                        hints=(_hints.sec_ch_ua(brands), "?0", f'"{system}"'))
    return want


def judge(want, scope, entry, skip):
    """The values of one scope that differ from the record's: (scope, what, expected, seen).
    ``entry`` is {"values", "headers" (of its fetch), "load" (of its document or script
    request)}; ``skip`` names what is not compared there."""
    wrong = []
    values = entry["values"]
    document = scope in DOCUMENT_SCOPES

    def check(what, expected, seen, ok=None):
        if what not in skip and not (expected == seen if ok is None else ok):
            wrong.append((scope, what, expected, seen))

    check("navigator.userAgent", want["ua"], values["userAgent"])
    check("navigator.platform", want["platform"], values["platform"])
    check("navigator.languages", want["languages"], values["languages"])
    check("Intl locale", want["locale"], values["locale"])
    zone = values["timeZone"]
    check("Intl timeZone", want["region"], zone,
          any(same_time_zone(z, zone) for z in ZONES[want["region"]]))
    if document:
        check("navigator.maxTouchPoints", want["touch"], values["maxTouchPoints"])
        seen = (values["screenWidth"], values["screenHeight"], values["devicePixelRatio"])
        shape = want["screen"]
        if shape[0] == "exact":
            ok = seen == shape[1:]
        elif shape[0] == "phone":
            # The screen is as wide as the viewport, and at its pixel ratio it is the
            # resolution the agent string states (the height to half a pixel).
            _, width, w, h = shape
            ok = (seen[0] == width and abs(seen[0] * seen[2] - w) < 0.01
                  and abs(seen[1] * seen[2] - h) <= seen[2] / 2)
        else:
            _, width, height = shape
            ok = seen[0] >= width and seen[1] >= height and seen[2] >= 1
        check("screen, devicePixelRatio", shape[1:], seen, ok)
    if scope == "page":
        width, height = want["viewport"]
        seen = (values["innerWidth"], values["innerHeight"])
        # A viewport taller than the screen gets the screen's height.
        check("viewport", (width, height), seen,
              seen[0] == width and seen[1] == min(height, values["screenHeight"]))
    data = values.get("userAgentData")
    if want["data"] is not None:
        got = None if data is None else {
            "brands": data["brands"], "mobile": data["mobile"], "platform": data["platform"],
            "model": data.get("model"), "platformVersion": data.get("platformVersion")}
        expected = dict(want["data"])
        ok = got is not None and all(got[k] == v for k, v in expected.items()
                                     if k != "platformVersion")
        version = expected["platformVersion"]
        ok = ok and (version is None or str(got["platformVersion"]).split(".")[0] == version)
        check("navigator.userAgentData", expected, got, ok)
    elif data is not None:
        # Chromium keeps an empty userAgentData once the agent string is overridden.
        check("navigator.userAgentData", {"brands": [], "mobile": False, "platform": ""},
              {k: data[k] for k in ("brands", "mobile", "platform")})
    hints = want["hints"] if document else None
    for label, sent in (("load", entry["load"]), ("fetch", entry["headers"])):
        if sent is None:
            continue
        if not (label == "load" and "User-Agent, Accept-Language" in skip):
            check("headers", (want["ua"], want["accept"]),
                  (sent.get("user-agent"), sent.get("accept-language")))
        if not (label == "load" and "Sec-CH-UA, -Mobile, -Platform" in skip):
            got = tuple(sent.get(n) for n in ("sec-ch-ua", "sec-ch-ua-mobile",
                                               "sec-ch-ua-platform"))
            check("headers", hints or (None, None, None), got)
    return wrong


# What a recipe does not hold beyond the profile's own limits: scope -> what is not compared
# there (the names `judge` uses), for every kind of record.  docs/recipes.md states each.
WINDOW = ("navigator.userAgent", "navigator.platform", "navigator.languages",
          "navigator.maxTouchPoints", "navigator.userAgentData", "headers")
RECIPE_LIMITS = {
    "devtools": {},
    "puppeteer": {
        # A popup without an opener opens in a tab of its own; Puppeteer resumes the tab
        # before the page in it is attached, so the page's document request and first
        # scripts may leave before the recipe's commands reach it (later ones carry them).
        "noopener-popup": WINDOW + ("Intl locale", "Intl timeZone"),
        # Puppeteer detaches from a service worker soon after it starts, and the worker
        # loses what its session set, at a moment that varies: its requests, languages,
        # locale, time zone and (without metadata to send) brands may be the browser's own.
        "service": ("headers", "navigator.languages", "navigator.userAgentData",
                    "Intl locale", "Intl timeZone"),
    },
    "playwright": {
        # Targets the page's own session does not reach: they get the context options only
        # (the locale as the one language, Chromium's own brands, platform and agent
        # string where the option is left out, one touch point).
        "cross-frame": WINDOW, "popup": WINDOW, "noopener-popup": WINDOW,
        "shared": ("headers", "navigator.languages", "navigator.userAgentData"),
        "service": ("headers", "navigator.languages", "navigator.userAgentData"),
        "worker": ("navigator.languages",), "nested-worker": ("navigator.languages",),
    },
}


def skipped(profile, recipe, scope):
    """What is not compared in a scope: the profile's limits there and the recipe's."""
    names = {limit["property"] for limit in profile["limits"] if scope in limit["scopes"]}
    return names | set(RECIPE_LIMITS[recipe].get(scope, ()))


# --- the three ways ------------------------------------------------------------------------

def by_devtools(profiles, probes):
    """The probe's runner: the package's own commands through its DevTools client.  What
    the probe saw of each record is appended to ``probes`` too."""
    with Browser(BROWSER_PATH, args=("--site-per-process",)) as browser:
        for seen in _probe_run.probe_many(browser, SERVER, map(cdp_commands, profiles)):
            probes.append(seen)
            scopes = {"page": {"values": seen["page"], "headers": None,
                               "load": seen["headers"]}}
            for scope, report in seen["scopes"].items():
                scopes[scope] = {"values": report["values"], "headers": report["headers"],
                                 "load": report.get("script")}
            yield scopes


class Runner:
    """tests/recipe_runner.js for one recipe; every process it started is killed at the end
    (they carry its mark in their environment)."""

    def __init__(self, recipe):
        self.mark = uuid.uuid4().hex
        env = dict(os.environ, NODE_PATH=str(NODE_MODULES), GUISE_BROWSER=BROWSER_PATH,
                   GUISE_RECIPE_RUN=self.mark)
        self.child = subprocess.Popen([NODE, str(HERE / "recipe_runner.js"), recipe],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=env, text=True)

    def say(self, value):
        self.child.stdin.write(value + "\n")
        self.child.stdin.flush()

    def hear(self, timeout=90):
        # A runner that stops answering fails the test instead of holding it to CTest's limit.
        ready, _, _ = select.select([self.child.stdout], [], [], timeout)
        if not ready:
            raise AssertionError(f"the recipe runner gave no answer in {timeout} s")
        line = self.child.stdout.readline()
        if not line:
            self.child.wait(10)
            raise AssertionError(f"the recipe runner ended: {self.child.stderr.read()[-2000:]}")
        return json.loads(line)

    def close(self):
        try:
            self.child.stdin.close()
            self.child.wait(30)
        except (OSError, subprocess.TimeoutExpired):
            pass
        finally:
            if self.child.poll() is None:
                self.child.kill()
                self.child.wait()
            self.child.stdout.close()
            self.child.stderr.close()
            browser_support.kill_marked(self.mark)


def wait_for(token, scopes, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        reports = SERVER.reports(token)
        if all(scope in reports for scope in scopes) or time.monotonic() > deadline:
            return reports
        time.sleep(0.02)


def by_recipe(recipe, profiles):
    runner = Runner(recipe)
    try:
        for profile in profiles:
            token = SERVER.issue()
            runner.say(json.dumps({
                "profile": profile, "page": SERVER.url(token),
                "scripts": [NOOPENER_SCRIPT.format(t=token), POPUP_SCRIPT.format(t=token)],
                "probe": PROBE_SCRIPT, "newPage": SERVER.scope_url(token, "new-page"),
                "selfNavigation": SERVER.scope_url(token, "self-navigation"),
                "navigation": SERVER.scope_url(token, "navigation", "127.0.0.1")}))
            page = runner.hear()["page"]
            later = ("new-page", "self-navigation", "navigation")
            wait_for(token, [s for s in SCOPES if s != "page" and s not in later])
            runner.say("next")
            runner.hear()
            wait_for(token, ["new-page", "self-navigation"])
            runner.say("navigate")
            runner.hear()
            reports = wait_for(token, SCOPES[1:])
            runner.say("close")
            problems = runner.hear()["problems"]
            scopes = {"page": {"values": page, "headers": None,
                               "load": SERVER.headers(token)}}
            for scope in SCOPES[1:]:
                report = reports.get(scope)
                scopes[scope] = None if report is None else {
                    "values": report["values"], "headers": report["headers"],
                    "load": report.get("script")}
            SERVER.forget(token)
            yield scopes, problems
    finally:
        runner.close()


class ProofTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.records = proof_records()
        cls.profiles = [browser_profile(name, record) for name, record in cls.records]

    def test_the_set_is_what_it_claims(self):
        phones = [r for _, r in self.records if "ios" in r or "android" in r]
        self.assertGreaterEqual(len(phones), 30)
        self.assertEqual({tuple(r["locale"]) for r in phones}, set(orchard.LOCALES))
        self.assertEqual({n for n, _ in self.records} & set(bureau.USER_AGENTS),
                         set(bureau.USER_AGENTS))
        self.assertTrue({"iphone", "android", "desktop"}
                        <= {p["kind"] for p in self.profiles})

    def check_way(self, recipe, results):
        started = time.monotonic()
        wrong = defaultdict(set)
        count = 0
        for (name, record), profile, result in zip(self.records, self.profiles, results):
            scopes, problems = result if isinstance(result, tuple) else (result, [])
            want = facts(record)
            with self.subTest(recipe=recipe, name=name, locale=record["locale"][0]):
                found = [("refused", problem, None, None) for problem in problems]
                for scope in SCOPES:
                    entry = scopes.get(scope)
                    if entry is None:
                        found.append((scope, "no report", None, None))
                        continue
                    found += judge(want, scope, entry, skipped(profile, recipe, scope))
                for scope, what, *_ in found:
                    wrong[(scope, what)].add(want["kind"])
                self.assertEqual(found, [])
            count += 1
        self.assertEqual(count, len(self.records))
        print(f"\n{recipe}: {count} records in every scope in "
              f"{time.monotonic() - started:.1f} s; outside the limits: "
              f"{dict(wrong) or 'nothing'}", flush=True)

    def test_devtools_commands(self):
        probes = []
        self.check_way("devtools", by_devtools(self.profiles, probes))
        # The probe's own report of each record: every row matches the profile, and the
        # top document compares what its kind has (17 values without userAgentData, 28
        # with it, besides one row per scope).
        for (name, record), profile, seen in zip(self.records, self.profiles, probes,
                                                  strict=True):
            with self.subTest(report=name, locale=record["locale"][0]):
                rows = _probe_compare.compare(profile, seen)
                self.assertEqual([(r["what"], r["expected"], r["seen"])
                                  for r in rows if not r["ok"]], [])
                metadata = profile["user_agent_metadata"] is not None
                self.assertEqual(len(rows), (28 if metadata else 17) + len(SCOPES) - 1)
                page, headers = seen["page"], seen["headers"]
                if not metadata:
                    # Safari and Firefox send no client hints, and neither does the profiled
                    # Chromium; its userAgentData is left with no brands.
                    self.assertEqual([h for h in headers if h.startswith("sec-ch-ua")], [])
                    self.assertEqual(page["userAgentData"]["brands"], [])
                    limits = {r["property"]: r["seen"]
                              for r in _probe_compare.limit_rows(profile, seen)}
                    self.assertEqual(limits["navigator.vendor"], '"Google Inc."')
                if profile["kind"] == "desktop":
                    self.assertEqual((page["maxTouchPoints"], page["touchEvents"]), (0, False))
                if name in self.SPELT:
                    self.assertEqual(
                        (page["platform"], page["screenWidth"], page["screenHeight"],
                         page["devicePixelRatio"],
                         [b["brand"] for b in page["userAgentData"]["brands"]]),
                        self.SPELT[name])

    # Two desktop profiles' values spelt out, apart from any comparison: platform, screen
    # width and height, pixel ratio, and the brands userAgentData shows
    SPELT = {
        "Chrome Windows": ("Win32", 1920, 1080, 1, ["Google Chrome", "Chromium", "Not_A Brand"]),
        "Safari macOS": ("MacIntel", 1440, 900, 2, []),
    }

    def test_puppeteer_recipe(self):
        self.check_way("puppeteer", by_recipe("puppeteer", self.profiles))

    def test_playwright_recipe(self):
        self.check_way("playwright", by_recipe("playwright", self.profiles))


if __name__ == "__main__":
    unittest.main()
