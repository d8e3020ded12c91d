"""The probe command (`python -m Guise probe`): what it refuses before a browser starts, its
loopback server, how it stops on a signal, that it draws records as it needs them, and its
report.  No real browser: a small stand-in speaks the DevTools pipe as far as a probe goes
(tests/test_probe_browser.py runs the command on a real Chromium).
"""

import contextlib
import http.client
import io
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock
import uuid
from pathlib import Path

import Guise.BureauMask as bureau
import Guise.RobotMask as robot
from Guise import _devtools, _probe, _targets, automation, cli
from Guise._probe_server import MAX_HEADER_BYTES, SCOPES, ProbeServer
from Guise.automation import seeded

from support import BUILD_DIR, PYTHON

REPO = Path(__file__).resolve().parent.parent
ENV = {**os.environ, "PYTHONPATH": BUILD_DIR}

#: A stand-in browser on the DevTools pipe (descriptors 3 and 4, JSON + NUL), run as
#: `fake.py MODE MARK`.  It answers Browser.getVersion and the Target commands; on a page's
#: session, "silent" never answers (and touches MARK.waiting when the first command comes),
#: "no-session" leaves the sessionId out of the Target.attachedToTarget event that follows
#: Target.createTarget, and the page modes load the page from the probe's server on
#: Page.navigate (and post each scope's report, as the page's frames and workers would) and
#: answer Runtime.evaluate with PAGE: whole ("page"), without innerWidth ("page-missing"),
#: with a string for maxTouchPoints ("page-wrong") or with userAgentData lacking its brands
#: ("data-missing").
FAKE = r'''
import json, os, sys, urllib.parse, urllib.request
mode, mark = sys.argv[1], sys.argv[2]
PAGE = {"userAgent": "Fake", "platform": "Linux x86_64", "language": "en-US",
        "languages": ["en-US"], "maxTouchPoints": 0, "innerWidth": 800, "innerHeight": 600,
        "screenWidth": 800, "screenHeight": 600, "devicePixelRatio": 1, "locale": "en-US",
        "timeZone": "UTC", "vendor": "Google Inc.", "hasChromeObject": True,
        "standalone": None, "touchEvents": False, "oscpu": None, "buildID": None,
        "productSub": "20030107", "userAgentData": None}
if mode == "page-missing":
    del PAGE["innerWidth"]
elif mode == "page-wrong":
    PAGE["maxTouchPoints"] = "5"
elif mode == "data-missing":
    PAGE["userAgentData"] = {"mobile": True, "platform": "Android"}
TARGET = {"Browser.getVersion": {"product": "HeadlessChrome/999.0.0.0"},
          "Target.createBrowserContext": {"browserContextId": "C"},
          "Target.createTarget": {"targetId": "T"}}
SCOPES = SCOPE_NAMES
VALUES = {k: PAGE.get(k) for k in ("userAgent", "platform", "languages", "maxTouchPoints",
          "screenWidth", "screenHeight", "devicePixelRatio", "locale", "timeZone")}
VALUES["userAgentData"] = None
def report(url, scopes):
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    base = url.split("/scope?")[0].split("/probe?")[0].replace("localhost", "127.0.0.1")
    for scope in scopes:
        urllib.request.urlopen(urllib.request.Request(
            f"{base}/report?t={query['t'][0]}&s={scope}", json.dumps(VALUES).encode(),
            method="POST"), timeout=10).read()
out = os.fdopen(4, "wb", buffering=0)
def send(message):
    out.write(json.dumps(message).encode() + b"\0")
buffer = b""
while True:
    chunk = os.read(3, 65536)
    if not chunk:
        sys.exit(0)
    buffer += chunk
    while b"\0" in buffer:
        raw, buffer = buffer.split(b"\0", 1)
        message = json.loads(raw)
        method, session = message["method"], message.get("sessionId")
        if method == "Browser.close":
            sys.exit(0)
        result = TARGET.get(method, {})
        if session is not None:
            if mode == "silent":
                open(mark + ".waiting", "w").close()
                continue
            if method == "Page.navigate":
                url = message["params"]["url"]
                urllib.request.urlopen(url, timeout=10).read()
                # A scope's document reports that scope; the probe page, every scope it
                # opens (the second page and the later navigation come by themselves).
                later = ("new-page", "self-navigation", "navigation")
                report(url, urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)["s"]
                       if "/scope?" in url else [s for s in SCOPES if s not in later])
            elif (method == "Runtime.evaluate"
                  and "location.href" in message["params"]["expression"]):
                # The page navigating itself: the scope's document loads and reports.
                url = json.loads(message["params"]["expression"].split(" = ", 1)[1])
                urllib.request.urlopen(url, timeout=10).read()
                report(url, urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)["s"])
            elif method == "Runtime.evaluate":
                result = {"result": {"type": "object", "value": PAGE}}
        send({"id": message["id"], "result": result, **({"sessionId": session} if session else {})})
        if method == "Target.createTarget":
            attached = {"targetInfo": {"targetId": "T", "type": "page", "browserContextId": "C"},
                        "waitingForDebugger": True}
            if mode != "no-session":
                attached["sessionId"] = "S"
            send({"method": "Target.attachedToTarget", "params": attached})
        if method == "Page.navigate":
            send({"method": "Page.loadEventFired", "params": {}, "sessionId": session})
'''.replace("SCOPE_NAMES", repr(SCOPES))


def stand_in(directory, mode):
    """An executable that runs the stand-in browser in `mode`; its path, unique to this run,
    stands in the command line of every process it starts, so that they can be found."""
    fake = os.path.join(directory, "fake.py")
    if not os.path.exists(fake):
        Path(fake).write_text(FAKE)
    path = os.path.join(directory, f"browser-{mode}-{uuid.uuid4().hex}")
    Path(path).write_text(f'#!/bin/sh\nexec "{PYTHON}" -S "{fake}" {mode} "{path}"\n')
    os.chmod(path, 0o755)
    return path


def processes_mentioning(text):
    """The ids of running processes whose command line contains ``text``."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def probe(*args, stdin=None, env=None, **kwargs):
    """`python -m Guise probe args` in a process of its own."""
    return subprocess.run([PYTHON, "-m", "Guise", "probe", *args], capture_output=True,
                          input=stdin, env=env or ENV, timeout=120, **kwargs)


def run_main(args, stdin=b""):
    """The command line run in this process: (exit status, standard output, standard error)."""
    out, err = io.StringIO(), io.StringIO()
    fake_stdin = io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8")
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err), \
            unittest.mock.patch.object(sys, "stdin", fake_stdin):
        try:
            status = cli.main(args)
        except SystemExit as exc:
            status = exc.code
    return status, out.getvalue(), err.getvalue()


def record_lines(*pairs):
    return "".join(json.dumps({"name": n, **r}) + "\n" for n, r in pairs).encode()


class BadInputTest(unittest.TestCase):
    """Input the probe refuses: status 2 and one line naming the file, the line and the field,
    before any browser starts."""

    def test_bad_input_is_one_line_before_any_browser(self):
        with seeded(4):
            pairs = [robot.get_random_android_device(True) for _ in range(2)]
        name, record = pairs[0]
        good = record_lines(*pairs)
        line = json.loads(good.splitlines()[0])
        with tempfile.TemporaryDirectory() as tmp:
            never = os.path.join(tmp, f"never-{uuid.uuid4().hex}")
            Path(never).write_text(f"#!/bin/sh\ntouch '{never}.started'\nexec sleep 60\n")
            os.chmod(never, 0o755)
            path = os.path.join(tmp, "records.jsonl")
            shown = repr(path)
            # the lines of the record file (or None: none written), the options, a fragment
            cases = [
                (good + b"\xff\xfe\n", [], f"{shown} line 3: not UTF-8"),
                (good + b"{nope\n", [], f"{shown} line 3: not JSON"),
                (b"[" * 200_000 + b"\n", [], f"{shown} line 1: nested too deep"),
                (b" " * (2 << 20) + b"\n", [], f"{shown} line 1: longer than 1 MiB"),
                (b"[1, 2]\n", [], f"{shown} line 1: expected a JSON object"),
                (good + json.dumps(dict(line, viewport="393x851")).encode(), [],
                 f"{shown} line 3: field 'viewport' must be [width, height]"),
                (json.dumps(dict(line, mobile=1)).encode(), [],
                 "line 1: field 'mobile' must be true or false"),
                (json.dumps(dict(line, kind="ipad")).encode(), [], "unknown kind 'ipad'"),
                (json.dumps(dict(line, kind="iphone")).encode(), [],
                 "line 1: kind 'iphone', but the fields are those of an Android record"),
                (json.dumps(dict(line, model="Pixel 99")).encode(), [],
                 f"line 1: the record does not fit {name!r}: "),
                (b"\n\n", [], f"no records in {shown}"),
                (None, ["--record", os.path.join(tmp, "no\x1bsuch")],
                 "cannot read '" + os.path.join(tmp, "no\\x1bsuch'")),
                (None, ["android", "--device", "Nokia\x1b3310"],
                 "unknown Android device 'Nokia\\x1b3310'"),
                (None, ["iphone", "--device", "pixel 9"], "unknown iPhone device 'pixel 9'"),
                (None, ["iphone", "--device", "iphone 12 mini", "--en"],
                 "--en: 'iPhone 12 Mini' cannot have an English locale"),
                (None, ["android", "--timeout", "inf"], "--timeout must be"),
                (None, ["android", "--timeout", "nan"], "--timeout must be"),
                (None, ["android", "--timeout", "-1"], "--timeout must be"),
            ]
            for content, options, fragment in cases:
                with self.subTest(fragment=fragment):
                    if content is not None:
                        Path(path).write_bytes(content)
                        options = ["--record", path]
                    result = probe(*options, "--browser", never)
                    err = result.stderr.decode()
                    self.assertEqual(result.returncode, 2, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn(fragment, err)
                    self.assertNotIn("\x1b", err)
                    self.assertEqual(result.stdout, b"")
            self.assertFalse(os.path.exists(f"{never}.started"))

    def test_usage_errors(self):
        for args in (["--browser", "x"], ["android", "--record", "-"],
                     ["--record", "-", "--seed", "1"], ["desktop"],
                     ["android", "--json", "--quiet"]):
            with self.subTest(args=args):
                status, out, err = run_main(["probe", *args])
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("usage: "), err)


class StandInBrowserTest(unittest.TestCase):
    """The probe against the stand-in browser: wrong answers, signals, and records drawn as
    they are needed."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_browser_failures_exit_3(self):
        hang = os.path.join(self.tmp, f"hang-{uuid.uuid4().hex}")
        Path(hang).write_text("#!/bin/sh\nexec sleep 60\n")
        os.chmod(hang, 0o755)
        # the browser, a fragment of the one line on standard error
        cases = [
            (os.path.join(self.tmp, "missing"), "browser not found"),
            ("/bin/true", "did not start as a Chromium"),
            (hang, "in time"),
            (stand_in(self.tmp, "no-session"),
             "Target.attachedToTarget event has no sessionId"),
            (stand_in(self.tmp, "page-missing"),
             "the probe page returned its values without 'innerWidth'"),
            (stand_in(self.tmp, "page-wrong"), "with 'maxTouchPoints' a string, not a number"),
            (stand_in(self.tmp, "data-missing"),
             "the probe page returned userAgentData without 'brands'"),
        ]
        for path, fragment in cases:
            with self.subTest(browser=os.path.basename(path)):
                status, out, err = run_main(["probe", "iphone", "--seed", "1", "--timeout", "1",
                                             "--browser", path])
                self.assertEqual(status, 3, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(fragment, err)
                self.assertNotIn("records matched", out)
                self.assertEqual(processes_mentioning(path), [])

    def test_a_signal_stops_the_probe_and_cleans_up(self):
        for signum, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130),
                               (signal.SIGHUP, 129)):
            with self.subTest(signal=signum.name):
                path = stand_in(self.tmp, "silent")
                tmpdir = tempfile.mkdtemp(dir=self.tmp)
                child = subprocess.Popen(
                    [PYTHON, "-m", "Guise", "probe", "android", "-n", "5", "--timeout", "60",
                     "--browser", path],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                    env={**ENV, "TMPDIR": tmpdir},
                    # Whatever this test runs under, the child starts with default handlers.
                    preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                        _probe.STOP_SIGNALS])
                try:
                    deadline = time.monotonic() + 30
                    while not os.path.exists(f"{path}.waiting"):
                        self.assertIsNone(child.poll(), "the probe ended early")
                        self.assertLess(time.monotonic(), deadline, "the probe did not start")
                        time.sleep(0.05)
                    child.send_signal(signum)
                    out, err = child.communicate(timeout=5)
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.wait()
                self.assertEqual(child.returncode, status, err)
                self.assertEqual(err, f"{os.path.basename(PYTHON)} -m Guise probe: "
                                      f"interrupted ({signum.name})\n")
                self.assertIn("browser: HeadlessChrome/999.0.0.0", out)
                self.assertEqual(os.listdir(tmpdir), [])
                self.assertEqual(processes_mentioning(path), [])

    def test_records_are_drawn_as_the_probes_need_them(self):
        path = stand_in(self.tmp, "page")
        build = automation.browser_profile
        for draw in (["android", "--seed", "5", "-n", "4"],
                     ["iphone", "--seed", "3", "-n", "3", "--en"],
                     ["iphone", "--device", "IPHONE 15", "--seed", "1", "-n", "2", "--en"]):
            with self.subTest(draw=draw):
                built, first_report = [], []

                def counted(name, record):
                    built.append(name)
                    return build(name, record)

                class Output(io.StringIO):
                    def write(self, text):
                        if not first_report and "values" in text:
                            first_report.append(len(built))
                        return super().write(text)

                out = Output()
                with unittest.mock.patch.object(automation, "browser_profile", counted), \
                        contextlib.redirect_stdout(out):
                    status = cli.main(["probe", *draw, "--quiet", "--browser", path])
                # The stand-in shows none of the profile: every record differs.
                self.assertEqual(status, 1)
                # The first report comes before a second record is made.
                self.assertEqual(first_report, [1])
                # The records are those the draw command prints with the same options.
                _status, printed, _err = run_main(draw)
                names = [json.loads(line)["name"] for line in printed.splitlines()]
                self.assertEqual(built, names)
                kind = draw[0]
                self.assertEqual(
                    re.findall(rf"(?m)^(.*) \({kind}\): \d+ of \d+ values differ$",
                               out.getvalue()), names)
                self.assertTrue(out.getvalue().endswith(f"\n0 of {len(names)} records matched\n"))

    def test_count_with_record_probes_the_first_records(self):
        with seeded(4):
            pair = robot.get_random_android_device(True)

        class OneLine:
            """Standard input that holds more, but fails the test when read past its first
            line: -n 1 must not wait for a line it does not probe."""

            def __init__(self):
                self.lines = [record_lines(pair)]

            def readline(self, limit=-1):
                if not self.lines:
                    raise AssertionError("standard input read past the record wanted")
                return self.lines.pop()

        out = io.StringIO()
        with unittest.mock.patch.object(sys, "stdin", OneLine()), \
                contextlib.redirect_stdout(out):
            status = cli.main(["probe", "--record", "-", "-n", "1", "--json",
                               "--browser", stand_in(self.tmp, "page")])
        self.assertEqual(status, 1)
        (line,) = out.getvalue().splitlines()
        report = json.loads(line)
        self.assertEqual((report["name"], report["kind"], report["matched"]),
                         (pair[0], "android", False))
        agent = next(v for v in report["values"] if v["what"] == "navigator.userAgent")
        self.assertEqual(agent, {"what": "navigator.userAgent", "expected": pair[1]["ua"],
                                 "seen": "Fake", "verdict": "differs"})


    def test_desktop_records_are_probed(self):
        names = ["Firefox Windows", "Chrome Windows"]
        lines = record_lines(*((n, dict(bureau.USER_AGENTS[n])) for n in names))
        status, out, err = run_main(["probe", "--record", "-", "--quiet",
                                     "--browser", stand_in(self.tmp, "page")], lines)
        self.assertEqual((status, err), (1, ""))
        self.assertEqual(re.findall(r"(?m)^(.*) \(desktop\): ", out), names)


class _ScriptedBrowser:
    """The part of the pipe client the scope keeper uses: events are queued by the test,
    commands recorded as (method, session) and answered when the test says so."""

    timeout = 1.0
    closed = False

    def __init__(self):
        self.events, self.posted, self.replies, self.taken = [], [], {}, set()

    def post(self, method, params=None, session_id=None):
        self.posted.append((method, session_id))
        return len(self.posted)

    def send(self, method, params=None, session_id=None):
        self.post(method, params, session_id)
        return {}

    def take_event(self, method, session_id=None):
        for i, (m, s, params) in enumerate(self.events):
            if (m, s) == (method, session_id):
                del self.events[i]
                return params
        return None

    def drop_events(self, session_id):
        self.events = [e for e in self.events if e[1] != session_id]

    def answered(self, command_id):
        return command_id in self.replies

    def waiting(self, command_id):
        return command_id <= len(self.posted) and command_id not in self.taken

    def answer(self, command_id, method, deadline):
        self.taken.add(command_id)
        error = self.replies.pop(command_id)
        if error:
            raise _devtools.CommandError(f"{method}: {error}")
        return {}

    def answer_all(self, errors=None):
        for i, (method, _session) in enumerate(self.posted, 1):
            if i not in self.taken:
                self.replies[i] = (errors or {}).get(method)

    def attach(self, session, kind, context, parent=None):
        info = {"targetId": "target-" + session, "type": kind}
        if context is not None:
            info["browserContextId"] = context
        self.events.append(("Target.attachedToTarget", parent,
                            {"sessionId": session, "targetInfo": info,
                             "waitingForDebugger": True}))


class ScopeKeeperTest(unittest.TestCase):

    COMMANDS = [("Emulation.setUserAgentOverride", {}), ("Emulation.setDeviceMetricsOverride", {}),
                ("Emulation.setTouchEmulationEnabled", {}), ("Emulation.setLocaleOverride", {}),
                ("Emulation.setTimezoneOverride", {})]

    def test_each_target_gets_what_its_kind_takes_then_runs(self):
        browser = _ScriptedBrowser()
        keeper = _targets.ScopeKeeper(browser, {"C": self.COMMANDS})
        keeper.start()
        browser.attach("page", "page", "C")
        browser.attach("frame", "iframe", "C", parent="page")
        # A worker's target info may leave out its context: its parent's is taken.
        browser.attach("worker", "worker", None, parent="frame")
        browser.attach("shared", "shared_worker", "C")
        browser.attach("tab", "tab", "C")
        browser.attach("elsewhere", "page", "D")
        # Each round takes the events the last one's sessions brought.
        for _ in range(3):
            keeper.service()
        methods = [m for m, _ in self.COMMANDS]
        auto, run = "Target.setAutoAttach", "Runtime.runIfWaitingForDebugger"
        workers = [methods[0], methods[3], methods[4]]
        # session, what it is sent, in order, before any answer
        for session, sent in [("page", [auto, *methods, run]),
                              ("frame", [auto, methods[0], *methods[2:], run]),
                              ("worker", [auto, *workers, run]),
                              ("shared", [auto, *workers, run]),
                              ("tab", [run]), ("elsewhere", [run])]:
            with self.subTest(session=session):
                self.assertEqual([m for m, s in browser.posted if s == session], sent)
        self.assertEqual(browser.posted[0], (auto, None))
        # The page is ready once every answer of its session came; the harmless refusals
        # are passed over, the others kept for its context.
        self.assertIsNone(keeper.ready("target-page"))
        browser.answer_all({"Emulation.setLocaleOverride":
                            "Another locale override is already in effect",
                            "Emulation.setTouchEmulationEnabled": "Not allowed"})
        self.assertEqual(keeper.ready("target-page"), "page")
        self.assertEqual(keeper.forget("C"),
                         ["Emulation.setTouchEmulationEnabled: Not allowed"] * 2)
        # A detached session is forgotten, with its events and the sessions under it.
        browser.events.append(("Target.detachedFromTarget", "page", {"sessionId": "frame"}))
        browser.events.append(("Page.loadEventFired", "frame", {}))
        keeper.service()
        self.assertEqual(set(keeper.sessions), {"page", "shared", "tab", "elsewhere"})
        self.assertEqual(browser.take_event("Page.loadEventFired", "frame"), None)
        keeper.stop()
        self.assertEqual(browser.posted[-1], (auto, None))
        self.assertEqual(keeper.sessions, {})

    def test_an_attach_event_without_a_session_is_an_error(self):
        browser = _ScriptedBrowser()
        keeper = _targets.ScopeKeeper(browser, {})
        browser.events.append(("Target.attachedToTarget", None, {"targetInfo": {}}))
        with self.assertRaisesRegex(_devtools.BrowserError, "has no sessionId"):
            keeper.service()


class ServerTest(unittest.TestCase):

    def setUp(self):
        self.server = ProbeServer(timeout=0.3, max_tokens=4)
        self.addCleanup(self.server.close)

    def get(self, path, headers=()):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        try:
            connection.putrequest("GET", path)
            for name, value in headers:
                connection.putheader(name, value)
            connection.endheaders()
            return connection.getresponse().status
        finally:
            connection.close()

    def test_only_issued_tokens_are_served_once(self):
        token = self.server.issue()
        # path, status
        for path, status in [(f"/probe?t={uuid.uuid4().hex}", 404), ("/probe", 404),
                             (f"/other?t={token}", 404), (f"/probe?t={token}&t=x", 404),
                             (f"/probe?t={token}", 200), (f"/probe?t={token}", 404)]:
            with self.subTest(path=path):
                self.assertEqual(self.get(path, [("X-Path", path)]), status)
        # The one request served is the one kept, and only once.
        self.assertEqual(self.server.headers(token)["x-path"], f"/probe?t={token}")
        self.assertIsNone(self.server.headers(token))
        self.assertEqual(self.get(f"/probe?t={token}"), 404)
        # Beyond max_tokens the oldest tokens are forgotten.
        tokens = [self.server.issue() for _ in range(5)]
        self.assertEqual([self.get(f"/probe?t={t}") for t in tokens], [404] + [200] * 4)

    def post(self, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        try:
            connection.request("POST", path, body, {"X-Path": path})
            return connection.getresponse().status
        finally:
            connection.close()

    def test_scopes_report_once_for_issued_tokens(self):
        token = self.server.issue()
        values = json.dumps({"userAgent": "A"})
        # Scripts and documents only for a known scope of an issued token, each of its kind.
        for path, status in [(f"/worker.js?t={token}&s=worker", 200),
                             (f"/scope?t={token}&s=frame", 200),
                             (f"/worker.js?t={token}&s=frame", 404),
                             (f"/scope?t={token}&s=worker", 404),
                             (f"/scope?t={token}&s=other", 404),
                             (f"/worker.js?t={uuid.uuid4().hex}&s=worker", 404)]:
            with self.subTest(path=path):
                self.assertEqual(self.get(path), status)
        # method, path, body, status
        for path, body, status in [(f"/report?t={token}&s=worker", values, 204),
                                   (f"/report?t={token}&s=worker", values, 404),
                                   (f"/report?t={token}&s=shared", "not json", 404),
                                   (f"/report?t={token}&s=nothing", values, 404),
                                   (f"/report?t={uuid.uuid4().hex}&s=popup", values, 404),
                                   (f"/report?t={token}&s=popup", "x" * 70000, 404)]:
            with self.subTest(path=path, body=body[:10]):
                self.assertEqual(self.post(path, body), status)
        reports = self.server.reports(token)
        self.assertEqual(set(reports), {"worker"})
        self.assertEqual(reports["worker"]["values"], {"userAgent": "A"})
        self.assertEqual(reports["worker"]["headers"]["x-path"], f"/report?t={token}&s=worker")
        # A scope that reported is served nothing more; a forgotten token has no reports.
        self.assertEqual(self.get(f"/worker.js?t={token}&s=worker"), 404)
        self.server.forget(token)
        self.assertEqual(self.server.reports(token), {})
        self.assertEqual(self.post(f"/report?t={token}&s=frame", values), 404)

    def test_headers_are_capped(self):
        token = self.server.issue()
        headers = [(f"X-Big-{i}", "v" * 1000) for i in range(90)]
        self.assertEqual(self.get(f"/probe?t={token}", headers), 200)
        kept = self.server.headers(token)
        self.assertLessEqual(sum(len(k) + len(v) for k, v in kept.items()), MAX_HEADER_BYTES)
        self.assertIn("x-big-0", kept)
        self.assertNotIn("x-big-89", kept)

    def connection_threads(self):
        return [t for t in threading.enumerate() if t.name == "guise-probe-connection"]

    def wait_for(self, condition, what):
        deadline = time.monotonic() + 10
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.02)

    def test_stalled_connections_are_bounded(self):
        server = ProbeServer(timeout=1.5, max_connections=2)
        self.addCleanup(server.close)
        stalled = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(3)]
        for s in stalled:
            self.addCleanup(s.close)
            s.sendall(b"GET /probe")
        # Beyond max_connections a connection is closed at once, well before the timeout.
        stalled[2].settimeout(1)
        self.assertEqual(stalled[2].recv(100), b"")
        self.wait_for(lambda: len(self.connection_threads()) == 2, "two connection threads")
        # A stalled connection keeps its thread no longer than the timeout.
        self.wait_for(lambda: not self.connection_threads(), "threads past the timeout")
        self.assertEqual(stalled[0].recv(100), b"")

    def test_close_ends_open_connections(self):
        server = ProbeServer(timeout=60)
        stalled = socket.create_connection(("127.0.0.1", server.port))
        self.addCleanup(stalled.close)
        stalled.sendall(b"GET /probe")
        self.wait_for(self.connection_threads, "a connection thread")
        server.close()
        self.wait_for(lambda: not self.connection_threads(), "threads after close")


class ReportTest(unittest.TestCase):
    """The text report of values that differ, without a browser."""

    def test_long_differences_stay_in_view_within_the_width(self):
        with seeded(2):
            name, record = robot.get_random_android_device(False)
        profile = automation.browser_profile(name, record)
        agent = profile["user_agent"]
        rows = [
            {"what": "navigator.userAgent", "expected": agent,
             "seen": agent[:150] + "X" + agent[151:], "ok": False},
            {"what": "navigator.languages", "expected": ["uk-UA", "uk"],
             "seen": ["uk-UA", "uk\x1b[2J"], "ok": False},
            {"what": "userAgentData fullVersionList", "expected": [{"brand": "B" * 60,
             "version": "1"}] * 3, "seen": [{"brand": "B" * 60, "version": "1"}] * 3,
             "ok": True},
        ]
        lines = _probe._report(name, profile, rows, [])
        self.assertEqual(lines[0], f"{name} (android): 2 of 3 values differ")
        self.assertTrue(all(len(line) <= _probe.WIDTH for line in lines), lines)
        self.assertNotIn("\x1b", "".join(lines))
        diffs = [i for i, line in enumerate(lines) if line.startswith("DIFF")]
        self.assertEqual(len(diffs), 2)
        ua_record, ua_browser = lines[diffs[0]], lines[diffs[0] + 1]
        self.assertIn("record   the agent string", ua_record)
        # The browser's agent string is cut so that the changed character shows.
        self.assertIn(agent[140:150] + "X" + agent[151:160], ua_browser)
        self.assertTrue(ua_browser.lstrip().startswith("browser  …"))
        # The agent string is shown whole, once, wrapped.
        agent_lines = [line[6:] for line in lines[1:diffs[0]]]
        self.assertEqual("".join(agent_lines).replace(" ", ""), agent.replace(" ", ""))


if __name__ == "__main__":
    unittest.main()
