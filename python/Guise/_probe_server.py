"""The probe's loopback HTTP server and the page it serves.

:class:`ProbeServer` serves the probe page on 127.0.0.1 to the requests it expects (one per
token it issued) and keeps the headers each of them carried; :data:`PROBE_SCRIPT` reads, in
the page, every value the comparison needs, and :data:`PAGE_TYPES` says what each must be.
"""

from __future__ import annotations

import http.server
import secrets
import socket
import sys
import threading
from collections import OrderedDict
from typing import Any
from urllib.parse import parse_qs, urlsplit

__all__ = ["ProbeServer", "PROBE_PAGE", "PROBE_SCRIPT", "PAGE_TYPES", "AGENT_DATA_TYPES"]


PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>probe</title></head><body>probe</body></html>
"""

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
    keeps the headers of that request.

    ``issue()`` gives a fresh token and ``url(token)`` the page's address for it;
    ``headers(token)`` gives the headers of the request that fetched it (names in lower
    case, at most ``MAX_HEADER_BYTES`` of them) once, and forgets the token, or None while
    no request came.  A request for a token not issued (or already served) gets 404 and
    leaves nothing behind.  At most ``max_tokens`` tokens are kept: issuing more forgets the
    oldest.  ``timeout`` bounds every read and write of a connection, in seconds, and at
    most ``max_connections`` are served at once.
    """

    def __init__(self, timeout: float = 5.0, max_connections: int = 16,
                 max_tokens: int = 256) -> None:
        # token -> None while its request has not come, then that request's headers.
        issued: OrderedDict[str, dict[str, str] | None] = OrderedDict()
        self._issued = issued
        self._max_tokens = max_tokens
        lock = threading.Lock()
        self._lock = lock
        self._closed = False

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:  # noqa: N802 (the library's name)
                url = urlsplit(self.path)
                tokens = parse_qs(url.query).get("t", [])
                token = tokens[0] if url.path == "/probe" and len(tokens) == 1 else None
                with lock:
                    expected = token is not None and token in issued and issued[token] is None
                    if expected:
                        issued[token] = _keep(self.headers, MAX_HEADER_BYTES)
                if not expected:
                    self.send_error(404)
                    return
                body = PROBE_PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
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

    def issue(self) -> str:
        """A fresh token, to be served once."""
        token = secrets.token_hex(16)
        with self._lock:
            self._issued[token] = None
            while len(self._issued) > self._max_tokens:
                self._issued.popitem(last=False)
        return token

    def url(self, token: str) -> str:
        return f"http://127.0.0.1:{self.port}/probe?t={token}"

    def headers(self, token: str) -> dict[str, str] | None:
        """The headers of the token's request, then forgotten; None while none came."""
        with self._lock:
            headers = self._issued.get(token)
            if headers is not None:
                del self._issued[token]
            return headers

    def forget(self, token: str) -> None:
        """Stop expecting a token's request (a probe given up)."""
        with self._lock:
            self._issued.pop(token, None)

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
