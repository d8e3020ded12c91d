"""The probe's loopback HTTP server and the page it serves.

:class:`ProbeServer` serves the probe page on 127.0.0.1 and keeps the request headers each
probe's page request carried; :data:`PROBE_SCRIPT` reads, in the page, every value the
comparison needs.
"""

from __future__ import annotations

import http.server
import sys
import threading
from typing import Any

__all__ = ["ProbeServer", "PROBE_PAGE", "PROBE_SCRIPT"]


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
