"""The probe's loopback HTTP server and the page it serves.

:class:`ProbeServer` serves the probe page on 127.0.0.1 to the requests it expects (one per
token it issued) and keeps the headers each of them carried; :data:`PROBE_SCRIPT` reads, in
the page, every value the comparison needs, and :data:`PAGE_TYPES` says what each must be.
The page opens the scopes of :data:`SCOPES` (frames, a popup, workers, a later navigation);
each runs :data:`SCOPE_SCRIPT` and posts what it read to the server, which keeps it with the
headers of that request (:data:`SCOPE_TYPES` says what each value must be).
"""

from __future__ import annotations

import http.server
import json
import secrets
import socket
import sys
import threading
from collections import OrderedDict
from typing import Any
from urllib.parse import parse_qs, urlsplit

from Guise._scopes import DOCUMENT_SCOPES as ALL_DOCUMENT_SCOPES, SCOPES as ALL_SCOPES

__all__ = ["ProbeServer", "PROBE_PAGE", "PROBE_SCRIPT", "PAGE_TYPES", "AGENT_DATA_TYPES",
           "SCOPES", "DOCUMENT_SCOPES", "SCOPE_TYPES", "LATER_SCOPES", "POPUP_SCRIPT",
           "NOOPENER_SCRIPT"]

#: The scopes the probe page opens besides its own document (see :data:`Guise._scopes.SCOPES`),
#: each reporting its values to the server.  The cross-site frame and the later navigation are
#: served from localhost, another site than 127.0.0.1.
SCOPES = tuple(scope for scope in ALL_SCOPES if scope != "page")

#: The scopes that are documents (the others are workers: no screen, no touch points).
DOCUMENT_SCOPES = frozenset(ALL_DOCUMENT_SCOPES) - {"page"}

#: The scopes the runner loads after the others reported.
LATER_SCOPES = frozenset({"new-page", "self-navigation", "navigation"})

#: The probe page: its frames and workers start as it loads (the popup is opened by the
#: runner, with a user gesture).  {t} is the token, {port} the server's port.
PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>probe</title></head><body>probe
<iframe src="/scope?t={t}&amp;s=frame"></iframe>
<iframe src="http://localhost:{port}/scope?t={t}&amp;s=cross-frame"></iframe>
<script>
new Worker("/worker.js?t={t}&s=worker");
new SharedWorker("/worker.js?t={t}&s=shared");
navigator.serviceWorker.register("/worker.js?t={t}&s=service").catch(e => fetch(
  "/report?t={t}&s=service", {{method: "POST", body: JSON.stringify({{error: String(e)}})}}));
</script></body></html>
"""

#: The probe page of a probe of the top document alone.
PLAIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>probe</title></head><body>probe</body></html>
"""

#: The document of a frame, the popup or the later navigation.
SCOPE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>scope</title><script>{script}</script></head><body>scope</body></html>
"""

#: What every scope runs from its first line: its values, posted to the server (whose
#: record of that request's headers is the scope's).  ``{report}`` is the report's URL.
SCOPE_SCRIPT = """(async () => {
  const n = self.navigator, d = n.userAgentData, f = Intl.DateTimeFormat().resolvedOptions();
  const r = {
    userAgent: n.userAgent, platform: n.platform, languages: Array.from(n.languages),
    maxTouchPoints: "maxTouchPoints" in n ? n.maxTouchPoints : null,
    screenWidth: self.screen ? screen.width : null,
    screenHeight: self.screen ? screen.height : null,
    devicePixelRatio: self.devicePixelRatio ?? null,
    locale: f.locale, timeZone: f.timeZone, userAgentData: null,
  };
  if (d) {
    const high = await d.getHighEntropyValues(["model", "platformVersion", "fullVersionList"]);
    r.userAgentData = {
      brands: d.brands.map(b => ({brand: b.brand, version: b.version})),
      mobile: d.mobile, platform: d.platform,
      model: high.model ?? null, platformVersion: high.platformVersion ?? null,
      fullVersionList: (high.fullVersionList || []).map(
        b => ({brand: b.brand, version: b.version})),
    };
  }
  return r;
})().catch(e => ({error: String(e)})).then(r => fetch("{report}",
  {method: "POST", body: JSON.stringify(r)}));
"""

#: What the runner evaluates in the probe page (with a user gesture) to open the popup, and
#: the popup without an opener (window.open gives null for that one).
POPUP_SCRIPT = 'window.open("/scope?t={t}&s=popup") !== null'
NOOPENER_SCRIPT = 'window.open("/scope?t={t}&s=noopener-popup", "_blank", "noopener") === null'

#: The keys of a scope's report and their kinds (as PAGE_TYPES names them).
SCOPE_TYPES: dict[str, str] = {
    "userAgent": "string", "platform": "string", "languages": "strings",
    "maxTouchPoints": "number or null", "screenWidth": "number or null",
    "screenHeight": "number or null", "devicePixelRatio": "number or null",
    "locale": "string", "timeZone": "string", "userAgentData": "object or null",
}

#: The keys of a scope's userAgentData.
SCOPE_AGENT_DATA_TYPES: dict[str, str] = {
    "brands": "brands", "mobile": "boolean", "platform": "string",
    "model": "string or null", "platformVersion": "string or null",
    "fullVersionList": "brands",
}

#: The most bytes of a scope's report that are read.
MAX_REPORT_BYTES = 64 * 1024


def _worker_script(token: str, scope: str) -> str:
    script = SCOPE_SCRIPT.replace("{report}", f"/report?t={token}&s={scope}")
    if scope == "worker":
        script += f'new Worker("/worker.js?t={token}&s=nested-worker");\n'
    if scope == "shared":
        script += "onconnect = () => {};\n"
    return script

#: The values a page can read, as one JSON-able object (run with awaitPromise).  A value the
#: browser leaves undefined is written as null, so that every key is there.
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
    oscpu: navigator.oscpu ?? null,
    buildID: navigator.buildID ?? null,
    productSub: navigator.productSub ?? null,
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
      architecture: high.architecture ?? null,
      bitness: high.bitness ?? null,
      formFactors: high.formFactors === undefined ? null : Array.from(high.formFactors),
      uaFullVersion: high.uaFullVersion ?? null,
      fullVersionList: (high.fullVersionList || []).map(
        b => ({brand: b.brand, version: b.version})),
      model: high.model ?? null,
      platformVersion: high.platformVersion ?? null,
      wow64: high.wow64 ?? null,
    };
  }
  return r;
})()"""

#: What each key of PROBE_SCRIPT's object must hold, as a description for messages and the
#: types it may be.  "number" excludes true and false; "brands" is a list of objects with a
#: string "brand" and "version".
PAGE_TYPES: dict[str, str] = {
    "userAgent": "string", "platform": "string", "language": "string",
    "languages": "strings", "maxTouchPoints": "number", "innerWidth": "number",
    "innerHeight": "number", "screenWidth": "number", "screenHeight": "number",
    "devicePixelRatio": "number", "locale": "string", "timeZone": "string",
    "vendor": "string", "hasChromeObject": "boolean", "standalone": "boolean or null",
    "touchEvents": "boolean", "oscpu": "string or null", "buildID": "string or null",
    "productSub": "string or null", "userAgentData": "object or null",
}

#: The same for the keys of "userAgentData" when it is an object.
AGENT_DATA_TYPES: dict[str, str] = {
    "brands": "brands", "mobile": "boolean", "platform": "string",
    "architecture": "string or null", "bitness": "string or null",
    "formFactors": "strings or null", "uaFullVersion": "string or null",
    "fullVersionList": "brands", "model": "string or null",
    "platformVersion": "string or null", "wow64": "boolean or null",
}

#: The most header bytes (names and values) kept of one request; later headers are dropped.
MAX_HEADER_BYTES = 64 * 1024


def _keep(headers: Any, limit: int) -> dict[str, str]:
    """The request's headers with names in lower case, as many as fit in ``limit`` bytes."""
    kept: dict[str, str] = {}
    size = 0
    for name, value in headers.items():
        size += len(name) + len(value)
        if size > limit:
            break
        kept[name.lower()] = value
    return kept


class _Server(http.server.HTTPServer):
    """An HTTP server with a thread per connection, at most ``max_connections`` of them: a
    connection beyond that is closed at once.  Each connection's socket reads and writes
    time out after the handler's ``timeout``, so a stalled client costs a thread that long
    at most.  The connections still open are shut down when the server closes."""

    # The port is the system's choice; no second server may take it over.
    allow_reuse_address = False

    def __init__(self, handler: type, max_connections: int) -> None:
        super().__init__(("127.0.0.1", 0), handler)
        self.max_connections = max_connections
        self._open: set[socket.socket] = set()
        self._open_lock = threading.Lock()
        self._closing = False

    def process_request(self, request: Any, client_address: Any) -> None:
        with self._open_lock:
            if self._closing or len(self._open) >= self.max_connections:
                self.shutdown_request(request)
                return
            self._open.add(request)
        thread = threading.Thread(target=self._serve, args=(request, client_address),
                                  name="guise-probe-connection", daemon=True)
        thread.start()

    def _serve(self, request: Any, client_address: Any) -> None:
        try:
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            with self._open_lock:
                self._open.discard(request)
            self.shutdown_request(request)

    def handle_error(self, request: Any, client_address: Any) -> None:
        # The browser may drop a connection before a reply is written (an abandoned favicon
        # request, a page torn down with its context), and a connection may time out; the
        # default prints a traceback to stderr, which would mix into the probe's output.
        if isinstance(sys.exc_info()[1], OSError):
            return
        super().handle_error(request, client_address)

    def close_connections(self) -> None:
        """Refuse new connections and end the open ones, so their threads finish now."""
        with self._open_lock:
            self._closing = True
            open_now = list(self._open)
        for request in open_now:
            try:
                request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class ProbeServer:
    """A loopback HTTP server that serves the probe page once per token it issued, and
    keeps the headers of that request and the reports of the scopes the page opens.

    ``issue()`` gives a fresh token and ``url(token)`` the page's address for it;
    ``headers(token)`` gives the headers of the request that fetched it (names in lower
    case, at most ``MAX_HEADER_BYTES`` of them) once, and forgets the token, or None while
    no request came.  A request for a token not issued (or already served) gets 404 and
    leaves nothing behind.  Each scope of :data:`SCOPES` is served its document or script
    and takes one report (a POST of its values, at most ``MAX_REPORT_BYTES``) while its
    token is issued and it has not reported; :meth:`reports` gives what came.  At most ``max_tokens`` tokens are kept: issuing more forgets the
    oldest.  ``timeout`` bounds every read and write of a connection, in seconds, and at
    most ``max_connections`` are served at once.
    """

    def __init__(self, timeout: float = 5.0, max_connections: int = 64,
                 max_tokens: int = 256) -> None:
        # token -> None while its page request has not come, then that request's headers;
        # and token -> {scope: {"values", "headers", "script"}} of the scopes' reports.
        issued: OrderedDict[str, dict[str, str] | None] = OrderedDict()
        reports: dict[str, dict[str, dict[str, Any]]] = {}
        self._issued, self._reports = issued, reports
        self._max_tokens = max_tokens
        lock = threading.Lock()
        self._lock = lock
        self._closed = False
        server = self

        def pending_scope(query: dict[str, list[str]]) -> tuple[str, str] | None:
            """(token, scope) of a scope request for an issued token whose scope has not
            reported yet."""
            tokens, scopes = query.get("t", []), query.get("s", [])
            if len(tokens) != 1 or len(scopes) != 1 or scopes[0] not in SCOPES:
                return None
            token, scope = tokens[0], scopes[0]
            if token not in reports or "values" in reports[token].get(scope, {}):
                return None
            return token, scope

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:  # noqa: N802 (the library's name)
                url = urlsplit(self.path)
                query = parse_qs(url.query)
                kept = _keep(self.headers, MAX_HEADER_BYTES)
                body = content_type = None
                with lock:
                    if url.path == "/probe":
                        tokens = query.get("t", [])
                        token = tokens[0] if len(tokens) == 1 else None
                        if token is not None and token in issued and issued[token] is None:
                            issued[token] = kept
                            body = (PROBE_PAGE.format(t=token, port=server.port)
                                    if token in reports else PLAIN_PAGE)
                            content_type = "text/html"
                    elif url.path in ("/scope", "/worker.js"):
                        found = pending_scope(query)
                        document = url.path == "/scope"
                        if found is not None and (found[1] in DOCUMENT_SCOPES) == document:
                            token, scope = found
                            reports[token].setdefault(scope, {})["script"] = kept
                            script = _worker_script(token, scope)
                            if document:
                                body = SCOPE_PAGE.format(script=script)
                                content_type = "text/html"
                            else:
                                body, content_type = script, "text/javascript"
                if body is None:
                    self.send_error(404)
                    return
                self._send(200, body.encode(), content_type)

            def do_POST(self) -> None:  # noqa: N802 (the library's name)
                url = urlsplit(self.path)
                try:
                    length = int(self.headers.get("Content-Length", ""))
                except ValueError:
                    length = -1
                if url.path != "/report" or not 0 <= length <= MAX_REPORT_BYTES:
                    self.send_error(404)
                    return
                data = self.rfile.read(length)
                try:
                    values = json.loads(data.decode("utf-8"))
                except (ValueError, RecursionError):
                    values = None
                with lock:
                    found = pending_scope(parse_qs(url.query))
                    if found is not None and values is not None:
                        token, scope = found
                        reports[token].setdefault(scope, {}).update(
                            values=values, headers=_keep(self.headers, MAX_HEADER_BYTES))
                if found is None or values is None:
                    self.send_error(404)
                    return
                self._send(204, b"", None)

            def _send(self, status: int, body: bytes, content_type: str | None) -> None:
                self.send_response(status)
                if content_type is not None:
                    self.send_header("Content-Type", f"{content_type}; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args: Any) -> None:
                pass

        Handler.timeout = timeout
        self._server = _Server(Handler, max_connections)
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.1,),
                                        name="guise-probe-server", daemon=True)
        self._thread.start()

    @property
    def port(self) -> int:
        return self._server.server_address[1]

    def issue(self, scopes: bool = True) -> str:
        """A fresh token, to be served once; with ``scopes`` False its page opens no scope
        (and no scope of it is served)."""
        token = secrets.token_hex(16)
        with self._lock:
            self._issued[token] = None
            if scopes:
                self._reports[token] = {}
            while len(self._issued) > self._max_tokens:
                old, _ = self._issued.popitem(last=False)
                self._reports.pop(old, None)
        return token

    def url(self, token: str) -> str:
        return f"http://127.0.0.1:{self.port}/probe?t={token}"

    def headers(self, token: str) -> dict[str, str] | None:
        """The headers of the token's request, then forgotten; None while none came."""
        with self._lock:
            headers = self._issued.get(token)
            if headers is not None:
                del self._issued[token]
                self._reports.pop(token, None)
            return headers

    def reports(self, token: str) -> dict[str, dict[str, Any]]:
        """The reports of the token's scopes so far: scope -> {"values": what it read,
        "headers": the headers of its report's request, "script": those of its document or
        script request (when the server served it)}."""
        with self._lock:
            return {scope: dict(report) for scope, report in self._reports.get(token, {}).items()
                    if "values" in report}

    def scope_url(self, token: str, scope: str, host: str = "localhost") -> str:
        """The address of a document scope for a token, on the probe page's other site
        (localhost) or on ``host``."""
        return f"http://{host}:{self.port}/scope?t={token}&s={scope}"

    def forget(self, token: str) -> None:
        """Stop expecting a token's request (a probe given up)."""
        with self._lock:
            self._issued.pop(token, None)
            self._reports.pop(token, None)

    def close(self) -> None:
        """Stop serving and end every open connection; a second call does nothing."""
        if self._closed:
            return
        self._closed = True
        self._server.shutdown()
        self._server.close_connections()
        self._server.server_close()
        self._thread.join()

    def __enter__(self) -> ProbeServer:
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()
