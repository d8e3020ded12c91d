"""Probing records in one browser: a fresh browser context and page per record, the profile's
DevTools commands applied before the probe page loads, and what the page and the server saw.
"""

from __future__ import annotations

import time
import uuid
from collections.abc import Iterable, Iterator
from typing import Any

from Guise._devtools import Browser, BrowserError, CommandError
from Guise._probe_server import PROBE_SCRIPT, ProbeServer

__all__ = ["probe", "probe_many", "script_value"]


def script_value(result: dict[str, Any]) -> Any:
    """The JSON value of a Runtime.evaluate result; CommandError when the script threw."""
    if "exceptionDetails" in result:
        details = result["exceptionDetails"]
        text = details.get("exception", {}).get("description") or details.get("text")
        raise CommandError(f"the page script failed: {text}")
    return result["result"].get("value")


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
        page = script_value(result)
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
