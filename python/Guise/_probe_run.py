"""Probing records in one browser: a fresh browser context and page per record, the profile's
DevTools commands applied to every target of the context before it runs (by a
:class:`~Guise._targets.ScopeKeeper`), and what the page, each scope it opens and the server
saw.
"""

from __future__ import annotations

import json
import time
from collections.abc import Iterable, Iterator
from typing import Any

from Guise._devtools import Browser, BrowserError, CommandError
from Guise._probe_server import (AGENT_DATA_TYPES, LATER_SCOPES, NOOPENER_SCRIPT, PAGE_TYPES,
                                 POPUP_SCRIPT, PROBE_SCRIPT, SCOPE_AGENT_DATA_TYPES,
                                 SCOPE_TYPES, SCOPES, ProbeServer)
from Guise._targets import ScopeKeeper

__all__ = ["probe", "probe_many", "script_value", "check_page", "check_scope"]

Command = tuple[str, dict[str, Any]]


def script_value(result: Any) -> Any:
    """The JSON value of a Runtime.evaluate result; CommandError when the script threw,
    BrowserError for an answer of another shape."""
    if not isinstance(result, dict):
        raise BrowserError("the browser answered Runtime.evaluate with no object")
    if "exceptionDetails" in result:
        details = result["exceptionDetails"]
        text = None
        if isinstance(details, dict):
            exception = details.get("exception")
            text = (exception.get("description") if isinstance(exception, dict) else None) \
                or details.get("text")
        raise CommandError(f"the page script failed: {text}")
    remote = result.get("result")
    if not isinstance(remote, dict):
        raise BrowserError("the browser answered Runtime.evaluate without a result")
    return remote.get("value")


def _is(value: Any, kind: str) -> bool:
    """Whether a JSON value is of a kind named as PAGE_TYPES names them."""
    if kind.endswith(" or null"):
        return value is None or _is(value, kind[:-len(" or null")])
    if kind == "string":
        return isinstance(value, str)
    if kind == "boolean":
        return isinstance(value, bool)
    if kind == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if kind == "strings":
        return isinstance(value, list) and all(isinstance(item, str) for item in value)
    if kind == "brands":
        return isinstance(value, list) and all(
            isinstance(item, dict) and isinstance(item.get("brand"), str)
            and isinstance(item.get("version"), str) for item in value)
    if kind == "object":
        return isinstance(value, dict)
    raise AssertionError(f"no such kind: {kind}")


def _check_keys(value: Any, types: dict[str, str], where: str) -> None:
    if not isinstance(value, dict):
        raise BrowserError(f"the probe page returned {_json_kind(value)} for {where}, "
                           "not an object")
    for key, kind in types.items():
        if key not in value:
            raise BrowserError(f"the probe page returned {where} without {key!r}")
        if not _is(value[key], kind):
            raise BrowserError(f"the probe page returned {where} with {key!r} "
                               f"{_json_kind(value[key])}, not {_article(kind)}")


def _json_kind(value: Any) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, (int, float)):
        return "a number"
    if isinstance(value, str):
        return "a string"
    if isinstance(value, list):
        return "a list"
    return "an object" if isinstance(value, dict) else type(value).__name__


def _article(kind: str) -> str:
    if kind in ("strings", "brands") or kind.startswith(("strings ", "brands ")):
        return f"a list of {kind}"
    return ("an " if kind[0] in "aeiou" else "a ") + kind


def check_page(page: Any) -> dict[str, Any]:
    """The page's values when they have every key of PROBE_SCRIPT, each of its type;
    BrowserError naming the first that is missing or wrong."""
    _check_keys(page, PAGE_TYPES, "its values")
    if page["userAgentData"] is not None:
        _check_keys(page["userAgentData"], AGENT_DATA_TYPES, "userAgentData")
    return page


def check_scope(scope: str, report: Any) -> dict[str, Any]:
    """A scope's reported values when they have every key of SCOPE_TYPES, each of its type;
    BrowserError naming the scope and what is wrong (or the error its script met)."""
    where = f"its {scope} values"
    if isinstance(report, dict) and isinstance(report.get("error"), str):
        raise BrowserError(f"the probe's {scope} failed: {report['error'][:200]}")
    _check_keys(report, SCOPE_TYPES, where)
    if report["userAgentData"] is not None:
        _check_keys(report["userAgentData"], SCOPE_AGENT_DATA_TYPES, f"{scope} userAgentData")
    return report


class _Until:
    """A step that waits for a condition (polled; None while it does not hold), and says
    what it waits for in messages (``what`` is a string or a function giving one)."""

    def __init__(self, what: Any, condition: Any):
        self.what, self.condition = what, condition

    @property
    def method(self) -> str:
        return self.what() if callable(self.what) else self.what


class _Event:
    """A step that waits for an event of a page's session."""

    def __init__(self, method: str, session_id: str):
        self.method, self.session_id = method, session_id


class _Probe:
    """One record's probe in a browser, as a series of steps that :func:`probe_many`
    interleaves with those of other probes.

    A step is a list of commands sent together (answered with the list of their results) or
    an event to wait for (answered with its params).  The probe keeps what it must undo when
    given up: the browser context it asked for (and the command asking for it while no answer
    came), the page's session and the server's token.
    """

    def __init__(self, browser: Browser, server: ProbeServer, commands: list[Command],
                 keeper: ScopeKeeper, scopes: bool = True):
        self.browser, self.server, self.commands = browser, server, commands
        self.keeper, self.scopes = keeper, scopes
        self.context_id: str | None = None
        self.session_id: str | None = None
        self.token: str | None = None
        self.result: dict[str, Any] | None = None
        #: (id, method) of each command of the current step; or the event it waits for.
        self.posted: list[tuple[int, str]] = []
        self.event: _Event | _Until | None = None
        #: When the browser's answer to the current step is late (time.monotonic()).
        self.deadline = 0.0
        self._steps = self._run()
        self._advance(None)

    @property
    def done(self) -> bool:
        return self.result is not None

    @property
    def waiting_for(self) -> str:
        """What the current step waits for, for messages."""
        return self.event.method if self.event is not None else self.posted[0][1]

    def _advance(self, answer: Any) -> None:
        self.posted, self.event = [], None
        try:
            step = self._steps.send(answer)
        except StopIteration:
            return
        self.deadline = time.monotonic() + self.browser.timeout
        if isinstance(step, (_Event, _Until)):
            self.event = step
        else:
            for method, params, session_id in step:
                self.posted.append((self.browser.post(method, params, session_id), method))

    def poll(self) -> bool:
        """Go on to the next step if the answer to this one has arrived; whether it had."""
        if isinstance(self.event, _Until):
            value = self.event.condition()
            if value is None:
                return False
            self._advance(value)
            return True
        if self.event is not None:
            params = self.browser.take_event(self.event.method, self.event.session_id)
            if params is None:
                return False
            self._advance(params)
            return True
        if not all(self.browser.answered(command_id) for command_id, _ in self.posted):
            return False
        answers, error = [], None
        for command_id, method in self.posted:
            try:
                answers.append(self.browser.answer(command_id, method, 0.0))
            except CommandError as exc:
                error = error or exc
        if error is not None:
            raise error
        self._advance(answers)
        return True

    def _run(self) -> Iterator[Any]:
        create = "Target.createBrowserContext"
        (context,) = yield [(create, {"disposeOnDetach": True}, None)]
        self.context_id = self.browser.field(context, "browserContextId", str, create)
        # The keeper gives every target of the context the commands, the page included.
        self.keeper.commands_by_context[self.context_id] = self.commands
        (target,) = yield [("Target.createTarget",
                            {"url": "about:blank", "browserContextId": self.context_id}, None)]
        target_id = self.browser.field(target, "targetId", str, "Target.createTarget")
        # The page was attached (and paused) by the keeper; it is navigated only once it
        # has taken every override (the renderer answers for its part of them): sent
        # together, the navigation could start first.
        session_id = self.session_id = yield _Until(
            "the new page's overrides", lambda: self.keeper.ready(target_id))
        self.token = token = self.server.issue(self.scopes)
        url = self.server.url(token)
        yield [("Page.enable", {}, session_id)]
        (navigation,) = yield [("Page.navigate", {"url": url}, session_id)]
        if navigation.get("errorText"):
            raise BrowserError(f"cannot load {url}: {navigation['errorText']}")
        yield _Event("Page.loadEventFired", session_id)
        # The popups need a user gesture each; the keeper serves them while the script waits.
        # The one without an opener goes first: opening it after the other does not happen.
        popup = [("Runtime.evaluate", {"expression": script.format(t=token),
                                       "userGesture": True, "returnByValue": True},
                  session_id)
                 for script in (NOOPENER_SCRIPT, POPUP_SCRIPT)] if self.scopes else []
        *_opened, result = yield [
            *popup, ("Runtime.evaluate", {"expression": PROBE_SCRIPT, "awaitPromise": True,
                                          "returnByValue": True}, session_id)]
        page = check_page(script_value(result))
        if self.scopes:
            scopes = yield from self._scopes(token, session_id)
        else:
            scopes = {}
        headers = self.server.headers(token)
        if headers is None:
            raise BrowserError("the probe page loaded without a request to the server")
        self.token = None
        errors = self.keeper.forget(self.context_id)
        if errors:
            raise CommandError("; ".join(dict.fromkeys(errors)))
        # Disposing of the context closes its pages and workers too.
        yield [("Target.disposeBrowserContext", {"browserContextId": self.context_id}, None)]
        self.context_id = None
        self.result = {"page": page, "headers": headers, "scopes": scopes}

    def _scopes(self, token: str, session_id: str) -> Iterator[Any]:
        """The steps that wait for the scopes' reports (a second page and the page's two
        navigations last); returns each scope's values, the headers of its report and of its
        script or document."""
        first = [scope for scope in SCOPES if scope not in LATER_SCOPES]
        yield self._reports_of(first)
        # A second page of the context, opened by the client as the first was.
        (target,) = yield [("Target.createTarget",
                            {"url": "about:blank", "browserContextId": self.context_id}, None)]
        target_id = self.browser.field(target, "targetId", str, "Target.createTarget")
        other = yield _Until("the second page's overrides", lambda: self.keeper.ready(target_id))
        (loaded,) = yield [("Page.navigate",
                            {"url": self.server.scope_url(token, "new-page")}, other)]
        if loaded.get("errorText"):
            raise BrowserError(f"cannot load the second page: {loaded['errorText']}")
        # The page navigates itself (as a link does) to the site of its cross-site frame;
        # then the client navigates it back to the first site.
        url = self.server.scope_url(token, "self-navigation")
        yield [("Runtime.evaluate", {"expression": f"location.href = {json.dumps(url)}"},
                session_id)]
        yield self._reports_of(["self-navigation"])
        (navigation,) = yield [("Page.navigate",
                                {"url": self.server.scope_url(token, "navigation", "127.0.0.1")},
                                session_id)]
        if navigation.get("errorText"):
            raise BrowserError(f"cannot load the later navigation: {navigation['errorText']}")
        reports = yield self._reports_of(SCOPES)
        return {scope: {"values": check_scope(scope, reports[scope]["values"]),
                        "headers": reports[scope]["headers"],
                        "script": reports[scope].get("script")} for scope in SCOPES}

    def _reports_of(self, scopes: Any) -> _Until:
        """A step that waits until every scope named has reported."""
        token = self.token

        def done() -> dict[str, Any] | None:
            reports = self.server.reports(token)
            return reports if all(scope in reports for scope in scopes) else None

        def what() -> str:
            reports = self.server.reports(token)
            missing = ", ".join(scope for scope in scopes if scope not in reports)
            return f"the reports of the probe's scopes (missing: {missing})"

        return _Until(what, done)

    def give_up(self, browser_usable: bool) -> bool:
        """Undo what the probe left in the browser and the server; with ``browser_usable``
        False only the bookkeeping.  Returns whether the browser is still usable."""
        if self.token is not None:
            self.server.forget(self.token)
        if self.context_id is not None:
            self.keeper.forget(self.context_id)
        browser = self.browser
        if self.session_id is not None:
            browser.drop_events(self.session_id)
        if not browser_usable or browser.closed:
            return False
        try:
            if self.context_id is None and self.posted \
                    and self.posted[0][1] == "Target.createBrowserContext" \
                    and browser.waiting(self.posted[0][0]):
                # A context asked for and not yet known: wait for it, to dispose of it too.
                answer = browser.answer(*self.posted[0], self.deadline)
                self.context_id = browser.field(answer, "browserContextId", str,
                                                self.posted[0][1])
            if self.context_id is not None:
                browser.send("Target.disposeBrowserContext",
                             {"browserContextId": self.context_id})
                self.context_id = None
        except CommandError:
            pass
        except BrowserError:
            return False
        return True


def probe(browser: Browser, server: ProbeServer, commands: list[Command],
          scopes: bool = True) -> dict[str, Any]:
    """Apply commands to every target of a fresh browser context, load the probe page in a
    page of it, and return what was seen.

    The result has the page's values (as :data:`PROBE_SCRIPT` reads them, each checked
    against :data:`PAGE_TYPES`) under "page", the headers of the page request under
    "headers", and under "scopes" what each scope of :data:`SCOPES` reported: its
    "values" (checked against :data:`SCOPE_TYPES`), the "headers" of its report's request
    and the "script" headers of its document or script request.  With ``scopes`` False the
    page opens no scope and "scopes" is empty.
    """
    return next(probe_many(browser, server, [commands], scopes=scopes))


def probe_many(browser: Browser, server: ProbeServer, command_lists: Iterable[list[Command]],
               at_once: int = 3, scopes: bool = True) -> Iterator[dict[str, Any]]:
    """Probe each list of commands in a fresh browser context and page, yielding the results
    (as :func:`probe` returns them) in order.

    A list is taken from ``command_lists`` only when its probe starts.  The first probe runs
    alone, so that its result comes as soon as it can; after it, up to ``at_once`` run side
    by side, each in a renderer process of its own, so the browser works on one while it
    waits for another.  The commands of each step of a probe are sent together, and every
    wait is bounded by the browser's timeout.

    A wrong answer raises BrowserError (or CommandError for an error answer); the contexts
    of the probes still running are then disposed of.  An interrupt (an exception that is
    not an Exception) sends the browser nothing more: its caller closes it.
    """
    lists = iter(command_lists)
    running: list[_Probe] = []
    yielded = False
    keeper = ScopeKeeper(browser)
    try:
        keeper.start()
        while True:
            keeper.service()
            # Until the first result is out, that probe runs alone (and a finished probe
            # still counts): the first report then comes before a second record is made.
            while (sum(not p.done for p in running) < at_once if yielded
                   else not running):
                commands = next(lists, None)
                if commands is None:
                    break
                running.append(_Probe(browser, server, commands, keeper, scopes))
            if not running:
                break
            if running[0].done:
                finished = running.pop(0)
                browser.drop_events(finished.session_id)
                yielded = True
                yield finished.result
                continue
            progressed = False
            for probe_ in running:
                if not probe_.done and probe_.poll():
                    progressed = True
            if not progressed:
                first = min((p for p in running if not p.done), key=lambda p: p.deadline)
                if not any(isinstance(p.event, _Until) for p in running if not p.done):
                    keeper.pump(first.deadline, first.waiting_for)
                    continue
                # Some probe waits for its server or its keeper: read the browser in short
                # turns, and let the wait run out only at its deadline.
                turn_end = time.monotonic() + 0.05
                if turn_end < first.deadline:
                    keeper.pump(turn_end, first.waiting_for, turn=True)
                else:
                    keeper.pump(first.deadline, first.waiting_for)
        keeper.stop()
    except BaseException as exc:
        usable = isinstance(exc, (Exception, GeneratorExit))
        for probe_ in running:
            usable = probe_.give_up(usable)
        if usable:
            try:
                keeper.stop()
            except (BrowserError, CommandError):
                pass
        raise
