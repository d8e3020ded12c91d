"""A small DevTools-protocol client for Chromium, on the standard library alone.

The browser is started with ``--remote-debugging-pipe``: it reads commands from its file
descriptor 3 and writes replies and events to its file descriptor 4, each message one JSON
text ended by a NUL byte.  No WebSocket is involved, so nothing beyond the standard library
is needed, and no port is opened.

:class:`Browser` starts and stops one headless browser process (with a fresh temporary
profile) and sends commands to it; :class:`ProbeServer` is a loopback HTTP server that serves
the probe page and remembers the request headers it saw; :func:`probe` opens a fresh
browser context and page, applies a list of DevTools commands, loads the probe page and
returns what the page and the server saw; :func:`probe_many` does so for many lists, a few
side by side.
"""

from __future__ import annotations

import http.server
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from collections.abc import Iterable, Iterator, Mapping
from typing import Any

__all__ = ["BrowserError", "CommandError", "Browser", "ProbeServer", "probe", "probe_many",
           "compare", "limit_rows", "same_time_zone", "PROBE_SCRIPT"]

#: Flags for a quiet, offline, headless browser that runs as root in a container.  Site
#: isolation and the spare renderer are off: each browser context still gets a renderer
#: process of its own, and a probe starts far fewer processes.  No startup window: every
#: page is opened over the pipe, and a first blank page would only cost a renderer (and the
#: GPU process it starts) that nothing uses.
LAUNCH_FLAGS = (
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-extensions",
    "--disable-dev-shm-usage",
    "--mute-audio",
    "--disable-site-isolation-trials",
    "--disable-features=SpareRendererForSitePerProcess,IsolateOrigins,site-per-process",
    "--no-startup-window",
    "--remote-debugging-pipe",
)


class BrowserError(RuntimeError):
    """The browser could not be started, stopped answering, crashed, or is not a Chromium."""


class CommandError(RuntimeError):
    """The browser answered a command with an error."""


class Browser:
    """One headless Chromium process driven over its DevTools pipe.

    ``path`` is the browser's executable (a bare name is looked up on the PATH); ``args``
    are further flags and ``env`` the environment, the caller's when None.  The process gets
    a fresh temporary profile and its own process group; :meth:`close` (or leaving a
    ``with`` block) ends it and every process it started, and removes the profile.

    ``timeout`` bounds every wait for an answer, in seconds: a wait that runs out raises
    BrowserError, as does a browser that exits or closes its pipe.  A browser that does not
    start as a Chromium (no answer, an exit, another product) is stopped before the error
    is raised; otherwise stopping is the caller's :meth:`close`.
    """

    def __init__(self, path: str, timeout: float = 30.0, args: tuple[str, ...] = (),
                 env: dict[str, str] | None = None):
        self.timeout = timeout
        self._next_id = 0
        self._buffer = b""
        self._events: list[dict[str, Any]] = []
        self._waiting: set[int] = set()
        self._replies: dict[int, dict[str, Any]] = {}
        self._process: subprocess.Popen | None = None
        self._closed = False
        if not isinstance(path, str) or not path:
            raise BrowserError(f"no browser path given: {path!r}")
        if os.sep not in path:  # a bare name: look it up on the PATH
            path = shutil.which(path) or path
        if not os.path.exists(path):
            raise BrowserError(f"browser not found: {path}")
        if os.path.isdir(path) or not os.access(path, os.X_OK):
            raise BrowserError(f"not an executable file: {path}")
        self._home = tempfile.mkdtemp(prefix="guise-browser-")
        self.profile_dir = os.path.join(self._home, "profile")
        self._log_path = os.path.join(self._home, "stderr.log")
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        try:
            with open(self._log_path, "wb") as log:
                self._process = subprocess.Popen(
                    [path, *LAUNCH_FLAGS, f"--user-data-dir={self.profile_dir}", *args],
                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                    # Descriptors 3 and 4 are set up by _pipe_fds; the pipe's own ends are
                    # not inheritable, so nothing else leaks into the browser.
                    close_fds=False,
                    preexec_fn=_pipe_fds(to_browser_r, from_browser_w),
                    start_new_session=True, env=env)
        except OSError as exc:
            for fd in (to_browser_r, to_browser_w, from_browser_r, from_browser_w):
                os.close(fd)
            shutil.rmtree(self._home, ignore_errors=True)
            raise BrowserError(f"cannot start {path}: {exc}") from None
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._write_fd, self._read_fd = to_browser_w, from_browser_r
        try:
            self.version = self.send("Browser.getVersion")
        except CommandError as exc:
            self.close()
            raise BrowserError(f"{path} does not speak the DevTools protocol: {exc}") from None
        except BrowserError as exc:
            self.close()
            raise BrowserError(f"{path} did not start as a Chromium: {exc}") from None
        except BaseException:
            # An interrupt or a failed read: stop the process group and drop the profile.
            self.close()
            raise
        product = str(self.version.get("product", ""))
        if not product.startswith(("Chrome/", "HeadlessChrome/", "Chromium/")):
            self.close()
            raise BrowserError(f"{path} is not a Chromium: it calls itself {product!r}")

    @property
    def pid(self) -> int | None:
        return None if self._process is None else self._process.pid

    @property
    def major_version(self) -> int:
        """The major version of the browser, from its product string."""
        return int(self.version["product"].split("/")[1].split(".")[0])

    def __enter__(self) -> Browser:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    # --- messages ---

    def post(self, method: str, params: dict[str, Any] | None = None,
             session_id: str | None = None) -> int:
        """Send one command without waiting; returns its id for :meth:`answer`.

        Commands for one session are carried out in the order they were sent, so several
        can be sent before the first answer is read: one round trip instead of several.
        """
        if self._closed:
            raise BrowserError("the browser is closed")
        self._next_id += 1
        message: dict[str, Any] = {"id": self._next_id, "method": method,
                                   "params": params or {}}
        if session_id is not None:
            message["sessionId"] = session_id
        data = json.dumps(message).encode() + b"\0"
        try:
            while data:
                data = data[os.write(self._write_fd, data):]
        except OSError:
            raise BrowserError(f"the browser went away before {method}{self._status()}") from None
        self._waiting.add(self._next_id)
        return self._next_id

    def answer(self, command_id: int, method: str, deadline: float) -> dict[str, Any]:
        """Wait (until the ``time.monotonic()`` deadline) for the answer to a posted command
        and return its result; raise CommandError for an error answer."""
        try:
            while command_id not in self._replies:
                self.pump(deadline, method)
        finally:
            self._waiting.discard(command_id)
        reply = self._replies.pop(command_id)
        if "error" in reply:
            error = reply["error"]
            raise CommandError(f"{method}: {error.get('message')} ({error.get('code')})")
        return reply.get("result", {})

    def answered(self, command_id: int) -> bool:
        """Whether the answer to a posted command has arrived."""
        return command_id in self._replies

    def send(self, method: str, params: dict[str, Any] | None = None,
             session_id: str | None = None, timeout: float | None = None) -> dict[str, Any]:
        """Send one command and return its result; raise CommandError for an error answer."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        return self.answer(self.post(method, params, session_id), method, deadline)

    def take_event(self, method: str, session_id: str | None = None) -> dict[str, Any] | None:
        """The params of the first event of this method (for this session) received so far,
        which is then forgotten; None when there is none yet."""
        for i, event in enumerate(self._events):
            if event["method"] == method and event.get("sessionId") == session_id:
                del self._events[i]
                return event.get("params", {})
        return None

    def wait_event(self, method: str, session_id: str | None = None,
                   timeout: float | None = None) -> dict[str, Any]:
        """Wait for an event of this method (for this session), and return its params."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while (params := self.take_event(method, session_id)) is None:
            self.pump(deadline, method)
        return params

    def drop_events(self, session_id: str | None) -> None:
        """Forget the events received for a session (after it is closed)."""
        self._events = [e for e in self._events if e.get("sessionId") != session_id]

    def pump(self, deadline: float, waiting_for: str) -> None:
        """Read one message and keep it: an answer somebody waits for, or an event.  Answers
        to commands nobody waits for any more (their wait ran out) are passed over."""
        message = self._receive(deadline, waiting_for)
        if message.get("id") in self._waiting:
            self._replies[message["id"]] = message
        elif "method" in message:
            self._events.append(message)

    def _receive(self, deadline: float, waiting_for: str) -> dict[str, Any]:
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError(f"no answer to {waiting_for} in time{self._status()}")
            ready, _, _ = select.select([self._read_fd], [], [], min(left, 0.5))
            if not ready:
                if self._process is not None and self._process.poll() is not None:
                    raise BrowserError(f"the browser exited during {waiting_for}"
                                       f"{self._status()}")
                continue
            chunk = os.read(self._read_fd, 1 << 16)
            if not chunk:
                raise BrowserError(f"the browser closed its pipe during {waiting_for}"
                                   f"{self._status()}")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        try:
            return json.loads(text)
        except ValueError:
            raise BrowserError(f"the browser wrote something that is not JSON: "
                               f"{text[:80]!r}") from None

    def _status(self) -> str:
        """What the process's state and its last lines of output say, for error messages."""
        if self._process is None:
            return ""
        try:
            self._process.wait(timeout=0.2)
        except subprocess.TimeoutExpired:
            return ""
        tail = ""
        try:
            with open(self._log_path, "rb") as log:
                lines = log.read().decode(errors="replace").strip().splitlines()
            if lines:
                tail = "; its last output: " + lines[-1][:200]
        except OSError:
            pass
        return f" (exit status {self._process.returncode}{tail})"

    # --- ending ---

    def close(self, grace: float = 0.0) -> None:
        """End the browser and every process it started, and remove its profile.

        With ``grace`` the browser is first asked to close and given that many seconds; the
        profile is a throwaway one, so by default the process group is killed at once.
        """
        if self._closed:
            return
        self._closed = True
        process = self._process
        if process is not None and process.poll() is None and grace > 0:
            try:
                message = json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0"
                os.write(self._write_fd, message)
                process.wait(timeout=grace)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if process is not None:
            # Helper processes share the browser's process group; end any that stay behind.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            except PermissionError:
                process.kill()  # the group is out of reach: at least the browser itself
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            _wait_group_gone(process.pid, 5.0)
        for fd in (getattr(self, "_write_fd", None), getattr(self, "_read_fd", None)):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        shutil.rmtree(self._home, ignore_errors=True)


def _pipe_fds(command_fd: int, reply_fd: int):
    """In the child: put the two pipe ends at the descriptors 3 and 4 the browser expects."""

    def move() -> None:
        # Park both ends above 4 first, so that neither overwrites the other.
        high_command = os.dup(command_fd) if command_fd <= 4 else command_fd
        high_reply = os.dup(reply_fd) if reply_fd <= 4 else reply_fd
        while high_command <= 4:
            high_command = os.dup(high_command)
        while high_reply <= 4:
            high_reply = os.dup(high_reply)
        os.dup2(high_command, 3)
        os.dup2(high_reply, 4)

    return move


def group_processes(pgid: int) -> Iterator[list[bytes]]:
    """The fields of /proc/PID/stat after the command name (state first) of each process of
    a process group."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == pgid:
            yield fields


def _group_running(pgid: int) -> bool:
    """Whether a process of the group still runs (zombies awaiting their reaper do not)."""
    return any(fields[0] not in (b"Z", b"X") for fields in group_processes(pgid))


def _wait_group_gone(pgid: int, timeout: float) -> None:
    """Wait until no process of a process group runs any more (killed ones take a moment)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and _group_running(pgid):
        time.sleep(0.02)


# --- the loopback server ---------------------------------------------------------------------

PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>probe</title></head><body>probe</body></html>
"""

#: The values a page can read, as one JSON-able object (run with awaitPromise).
PROBE_SCRIPT = """(async () => {
  const d = navigator.userAgentData;
  const r = {
    userAgent: navigator.userAgent,
    platform: navigator.platform,
    language: navigator.language,
    languages: Array.from(navigator.languages),
    maxTouchPoints: navigator.maxTouchPoints,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    screenWidth: screen.width,
    screenHeight: screen.height,
    devicePixelRatio: window.devicePixelRatio,
    locale: Intl.DateTimeFormat().resolvedOptions().locale,
    timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    vendor: navigator.vendor,
    hasChromeObject: typeof window.chrome === "object",
    standalone: navigator.standalone === undefined ? null : navigator.standalone,
    touchEvents: "ontouchstart" in window,
    userAgentData: null,
  };
  if (d) {
    const high = await d.getHighEntropyValues(
      ["architecture", "bitness", "formFactors", "fullVersionList", "model",
       "platformVersion", "uaFullVersion", "wow64"]);
    r.userAgentData = {
      brands: d.brands.map(b => ({brand: b.brand, version: b.version})),
      mobile: d.mobile,
      platform: d.platform,
      architecture: high.architecture,
      bitness: high.bitness,
      formFactors: high.formFactors === undefined ? null : Array.from(high.formFactors),
      uaFullVersion: high.uaFullVersion,
      fullVersionList: (high.fullVersionList || []).map(
        b => ({brand: b.brand, version: b.version})),
      model: high.model,
      platformVersion: high.platformVersion,
      wow64: high.wow64,
    };
  }
  return r;
})()"""


class _QuietServer(http.server.ThreadingHTTPServer):
    """A threading HTTP server that lets a browser drop a connection without a word.

    The browser may close a connection before a reply is written (an abandoned favicon
    request, a page torn down with its context); the default handler prints a traceback to
    stderr for that, which would mix into the probe's own output.
    """

    def handle_error(self, request: Any, client_address: Any) -> None:
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class ProbeServer:
    """A loopback HTTP server that serves the probe page and keeps each request's headers.

    ``url(token)`` gives the address of the page for one probe; ``headers(token)`` the
    headers of the request that fetched it (names in lower case), or None.
    """

    def __init__(self) -> None:
        seen: dict[str, dict[str, str]] = {}
        self._seen = seen
        lock = threading.Lock()
        self._lock = lock

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:  # noqa: N802 (the library's name)
                path, _, token = self.path.partition("?t=")
                if path != "/probe" or not token:
                    self.send_error(404)
                    return
                with lock:
                    seen[token] = {k.lower(): v for k, v in self.headers.items()}
                body = PROBE_PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args: Any) -> None:
                pass

        self._server = _QuietServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def port(self) -> int:
        return self._server.server_address[1]

    def url(self, token: str) -> str:
        return f"http://127.0.0.1:{self.port}/probe?t={token}"

    def headers(self, token: str) -> dict[str, str] | None:
        with self._lock:
            return self._seen.get(token)

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()

    def __enter__(self) -> ProbeServer:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()


# --- one probe ------------------------------------------------------------------------------


def open_page(browser: Browser) -> tuple[str, str, str]:
    """Open a fresh browser context with one blank page; return (context, target, session)."""
    context = browser.send("Target.createBrowserContext", {"disposeOnDetach": True})
    context_id = context["browserContextId"]
    target = browser.send("Target.createTarget",
                          {"url": "about:blank", "browserContextId": context_id})
    target_id = target["targetId"]
    session = browser.send("Target.attachToTarget", {"targetId": target_id, "flatten": True})
    return context_id, target_id, session["sessionId"]


def close_page(browser: Browser, context_id: str, target_id: str, session_id: str) -> None:
    """Close a page and its browser context opened by :func:`open_page`."""
    try:
        browser.send("Target.closeTarget", {"targetId": target_id})
        browser.send("Target.disposeBrowserContext", {"browserContextId": context_id})
    finally:
        browser.drop_events(session_id)


def load(browser: Browser, session_id: str, url: str) -> None:
    """Navigate a page and wait for its load event."""
    browser.send("Page.enable", session_id=session_id)
    result = browser.send("Page.navigate", {"url": url}, session_id=session_id)
    if result.get("errorText"):
        raise BrowserError(f"cannot load {url}: {result['errorText']}")
    browser.wait_event("Page.loadEventFired", session_id)


def _script_value(result: dict[str, Any]) -> Any:
    """The JSON value of a Runtime.evaluate result; CommandError when the script threw."""
    if "exceptionDetails" in result:
        details = result["exceptionDetails"]
        text = details.get("exception", {}).get("description") or details.get("text")
        raise CommandError(f"the page script failed: {text}")
    return result["result"].get("value")


def evaluate(browser: Browser, session_id: str, expression: str) -> Any:
    """Run a script in the page (awaiting a promise) and return its JSON value."""
    return _script_value(browser.send("Runtime.evaluate",
                                      {"expression": expression, "awaitPromise": True,
                                       "returnByValue": True}, session_id=session_id))


class _Probe:
    """One record's probe as a series of steps that :func:`probe_many` interleaves with
    other probes.  :meth:`steps` yields either a list of (method, params, session) commands,
    sent together and answered with the list of their results, or a (method, session) event
    to wait for, answered with its params.  The context stays known until it is disposed
    of, and the page's session until its events are dropped."""

    def __init__(self, server: ProbeServer, commands: list[tuple[str, dict[str, Any]]]):
        self.server = server
        self.commands = commands
        self.context_id: str | None = None
        self.session_id: str | None = None
        self.result: dict[str, Any] | None = None

    def steps(self) -> Iterator[Any]:
        (context,) = yield [("Target.createBrowserContext", {"disposeOnDetach": True}, None)]
        self.context_id = context["browserContextId"]
        (target,) = yield [("Target.createTarget",
                            {"url": "about:blank", "browserContextId": self.context_id}, None)]
        (session,) = yield [("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, None)]
        session_id = self.session_id = session["sessionId"]
        token = uuid.uuid4().hex
        url = self.server.url(token)
        yield [*((method, params, session_id) for method, params in self.commands),
               ("Page.enable", {}, session_id)]
        # Only once the page has taken every override (the renderer answers for its part of
        # them) does it navigate: sent together, the navigation could start first.
        (navigation,) = yield [("Page.navigate", {"url": url}, session_id)]
        if navigation.get("errorText"):
            raise BrowserError(f"cannot load {url}: {navigation['errorText']}")
        yield ("Page.loadEventFired", session_id)
        (result,) = yield [("Runtime.evaluate", {"expression": PROBE_SCRIPT,
                                                 "awaitPromise": True, "returnByValue": True},
                            session_id)]
        page = _script_value(result)
        headers = self.server.headers(token)
        if headers is None:
            raise BrowserError("the probe page loaded without a request to the server")
        # Disposing of the context closes its page too.
        yield [("Target.disposeBrowserContext", {"browserContextId": self.context_id}, None)]
        self.context_id = None
        self.result = {"page": page, "headers": headers}


_PENDING = object()


def probe(browser: Browser, server: ProbeServer,
          commands: list[tuple[str, dict[str, Any]]]) -> dict[str, Any]:
    """Apply commands to a fresh page, load the probe page, and return what was seen.

    The result has the page's values (as :data:`PROBE_SCRIPT` reads them) under "page" and
    the headers of the page request under "headers".
    """
    return next(probe_many(browser, server, [commands]))


def probe_many(browser: Browser, server: ProbeServer,
               command_lists: Iterable[list[tuple[str, dict[str, Any]]]],
               at_once: int = 3) -> Iterator[dict[str, Any]]:
    """Probe each list of commands in a fresh browser context and page, yielding the results
    (as :func:`probe` returns them) in order.

    Up to ``at_once`` probes run side by side, each in a renderer process of its own, so the
    browser works on one while it waits for another; the commands of each step of a probe
    are sent together.  Every wait is bounded by the browser's timeout.
    """
    lists = iter(command_lists)
    # Each entry: [probe, its steps, posted command ids or the awaited event, deadline].
    running: list[list[Any]] = []

    def advance(entry: list[Any], value: Any) -> None:
        try:
            step = entry[1].send(value)
        except StopIteration:
            entry[2] = None
            return
        if isinstance(step, list):
            entry[2] = [(browser.post(method, params, session), method)
                        for method, params, session in step]
        else:
            entry[2] = step
        entry[3] = time.monotonic() + browser.timeout

    def ready(entry: list[Any]) -> Any:
        """The answer to an entry's step when it has arrived, else _PENDING."""
        waiting = entry[2]
        if isinstance(waiting, list):
            if not all(browser.answered(command_id) for command_id, _ in waiting):
                return _PENDING
            answers, error = [], None
            for command_id, method in waiting:
                try:
                    answers.append(browser.answer(command_id, method, 0.0))
                except CommandError as exc:
                    error = error or exc
            if error is not None:
                raise error
            return answers
        params = browser.take_event(*waiting)
        return _PENDING if params is None else params

    try:
        while True:
            while sum(entry[0].result is None for entry in running) < at_once:
                commands = next(lists, None)
                if commands is None:
                    break
                probe_ = _Probe(server, commands)
                entry = [probe_, probe_.steps(), None, 0.0]
                running.append(entry)
                advance(entry, None)
            if not running:
                return
            if running[0][0].result is not None:
                done = running.pop(0)[0]
                browser.drop_events(done.session_id)
                yield done.result
                continue
            progressed = False
            for entry in running:
                if entry[0].result is None:
                    answer = ready(entry)
                    if answer is not _PENDING:
                        advance(entry, answer)
                        progressed = True
            if not progressed:
                waiting = [entry for entry in running if entry[0].result is None]
                first = min(waiting, key=lambda entry: entry[3])
                what = first[2][0][1] if isinstance(first[2], list) else first[2][0]
                browser.pump(first[3], what)
    finally:
        for entry in running:
            probe_, waiting = entry[0], entry[2]
            if (probe_.context_id is None and isinstance(waiting, list)
                    and waiting[0][0] in browser._waiting and not browser._closed):
                # A context asked for and not yet known: wait for it, to dispose of it too.
                try:
                    probe_.context_id = browser.answer(
                        waiting[0][0], waiting[0][1], entry[3])["browserContextId"]
                except (BrowserError, CommandError, KeyError):
                    pass
            if probe_.session_id is not None:
                browser.drop_events(probe_.session_id)
            if probe_.context_id is not None and not browser._closed:
                try:
                    browser.send("Target.disposeBrowserContext",
                                 {"browserContextId": probe_.context_id})
                except (BrowserError, CommandError):
                    break


# --- comparing ------------------------------------------------------------------------------

#: Where the system keeps its time zone files.
ZONE_DIR = os.environ.get("TZDIR") or "/usr/share/zoneinfo"


def same_time_zone(a: str, b: str) -> bool:
    """Whether two zone names are one zone: equal, or linked to one file by the system.

    Browsers may answer with an older name (Europe/Kiev for Europe/Kyiv, Asia/Calcutta for
    Asia/Kolkata); the system's time zone database links such names to one file.
    """
    if a == b:
        return True
    if not all(isinstance(z, str) and z and ".." not in z for z in (a, b)):
        return False
    paths = [os.path.join(ZONE_DIR, z) for z in (a, b)]
    if not all(os.path.isfile(path) for path in paths):
        return False
    return os.path.samefile(*paths)


def _brand_list(value: Any) -> Any:
    return [{"brand": b.get("brand"), "version": b.get("version")} for b in value or []]


def compare(profile: Mapping[str, Any], seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """Compare a profile with what a probe saw; one row per value.

    Each row is ``{"what": ..., "expected": ..., "seen": ..., "ok": bool}``.  Headers the
    profile does not send (the client hints of an iPhone profile) are expected to be absent
    (None).
    """
    page, headers = seen["page"], seen["headers"]
    rows = []

    def row(what: str, expected: Any, got: Any, ok: bool | None = None) -> None:
        rows.append({"what": what, "expected": expected, "seen": got,
                     "ok": expected == got if ok is None else ok})

    row("navigator.userAgent", profile["user_agent"], page["userAgent"])
    row("navigator.platform", profile["platform"], page["platform"])
    row("navigator.language", profile["languages"][0], page["language"])
    row("navigator.languages", list(profile["languages"]), page["languages"])
    row("navigator.maxTouchPoints", profile["max_touch_points"], page["maxTouchPoints"])
    row("innerWidth", profile["viewport"]["width"], page["innerWidth"])
    row("innerHeight", profile["viewport"]["height"], page["innerHeight"])
    row("screen.width", profile["screen"]["width"], page["screenWidth"])
    row("screen.height", profile["screen"]["height"], page["screenHeight"])
    row("devicePixelRatio", profile["device_scale_factor"], page["devicePixelRatio"])
    row("Intl locale", profile["locale"], page["locale"])
    row("Intl timeZone", profile["timezone"], page["timeZone"],
        same_time_zone(profile["timezone"], page["timeZone"]))
    metadata = profile.get("user_agent_metadata")
    if metadata is not None:
        data = page.get("userAgentData") or {}
        row("userAgentData.brands", _brand_list(metadata["brands"]),
            _brand_list(data.get("brands")))
        row("userAgentData.mobile", metadata["mobile"], data.get("mobile"))
        row("userAgentData.platform", metadata["platform"], data.get("platform"))
        for key in ("model", "platformVersion", "architecture", "bitness", "wow64",
                    "formFactors"):
            row(f"userAgentData {key}", metadata[key], data.get(key))
        row("userAgentData uaFullVersion", metadata["fullVersion"], data.get("uaFullVersion"))
        row("userAgentData fullVersionList", _brand_list(metadata["fullVersionList"]),
            _brand_list(data.get("fullVersionList")))
    hints = profile.get("client_hints") or {}
    expected_headers = {"User-Agent": profile["user_agent"],
                        "Accept-Language": profile["accept_language"]}
    for name in ("Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform"):
        expected_headers[name] = hints.get(name)
    for name, value in expected_headers.items():
        row(f"header {name}", value, headers.get(name.lower()))
    return rows


def _safari_view(value: Any) -> str:
    return "(none)" if value is None else json.dumps(value)


def limit_rows(profile: Mapping[str, Any], seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """The profile's limits with what this browser shows for each: rows of
    ``{"property": ..., "safari": ..., "seen": ..., "note": ...}`` (values as text)."""
    page = seen["page"]
    data = page.get("userAgentData")
    shown = {
        "navigator.userAgentData": "(none)" if data is None else json.dumps(
            {"brands": data.get("brands"), "mobile": data.get("mobile"),
             "platform": data.get("platform")}),
        "navigator.vendor": json.dumps(page.get("vendor")),
        "window.chrome": "an object" if page.get("hasChromeObject") else "(none)",
        "navigator.standalone": _safari_view(page.get("standalone")),
        "engine": "Blink",
    }
    return [{"property": limit["property"], "safari": _safari_view(limit["safari"]),
             "seen": shown.get(limit["property"], "?"), "note": limit["note"]}
            for limit in profile.get("limits") or []]
