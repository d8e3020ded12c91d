"""Holding a browser profile in every target of a browser context, before the target runs.

Chromium applies the DevTools overrides per target: a page's overrides do not reach its
popups, its out-of-process frames or its shared and service workers, and only partly its
dedicated workers.  :class:`ScopeKeeper` turns on browser-level auto-attach with
``waitForDebuggerOnStart``, so that every new target of the browser (and, through the same
setting on each new session, every frame and worker of those targets) is paused when it
appears; the keeper then gives it the profile's commands that its kind of target takes and
lets it run.

Three things decide the order of the commands (each seen to fail otherwise):

* The commands of a new session are posted at once, the resume last, with no answer awaited
  in between: a paused page whose navigation is under way does not answer
  ``Target.setAutoAttach`` until it runs, so awaiting that answer first hangs the page.
* A page the client creates itself starts at about:blank and is navigated only once the
  answers to its overrides are in (:meth:`ScopeKeeper.ready`): a navigation sent right
  behind them commits with subresource loaders that do not carry them yet, and a page
  created with its URL sends its first request before anything can be applied.
* Each target gets its overrides from one session only: a second session attached later
  resets ``navigator.platform`` to the host's.  The runner therefore uses the session the
  keeper was given, and never attaches to a target itself.

:data:`Guise._scopes.SCOPE_LIMITS` lists what Chromium shows in some scopes whatever the
commands.
"""

from __future__ import annotations

import time
from collections.abc import Mapping
from typing import Any

from Guise._devtools import Browser, BrowserError, CommandError

__all__ = ["ScopeKeeper", "TAKES", "AUTO_ATTACH"]

Command = tuple[str, dict[str, Any]]

#: Auto-attach with every new target paused until it is resumed; flat sessions, as the pipe
#: client addresses sessions by id.
AUTO_ATTACH = {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}

#: The commands each kind of target takes, None for all.  An out-of-process frame refuses
#: the metrics ("top-level targets" only); workers refuse metrics and touch.
TAKES: dict[str, frozenset[str] | None] = {
    "page": None,
    "iframe": frozenset({"Emulation.setUserAgentOverride", "Emulation.setTouchEmulationEnabled",
                         "Emulation.setLocaleOverride", "Emulation.setTimezoneOverride"}),
    "worker": frozenset({"Emulation.setUserAgentOverride", "Emulation.setLocaleOverride",
                         "Emulation.setTimezoneOverride"}),
}
TAKES["shared_worker"] = TAKES["service_worker"] = TAKES["worker"]

#: Refusals that change nothing: the locale and time zone overrides hold per renderer
#: process and are already there; a session may be gone before its commands are carried
#: out (a service worker attaches to the browser and to its page, and one of the two ends).
HARMLESS = ("Another locale override is already in effect",
            "Timezone override is already in effect",
            "Session with given id not found")

def commands_for(kind: str, commands: list[Command]) -> list[Command] | None:
    """The commands a kind of target takes; None for a kind that takes none (a tab, an
    auction worklet...), which is resumed as it is."""
    if kind not in TAKES:
        return None
    wanted = TAKES[kind]
    return [(m, p) for m, p in commands if wanted is None or m in wanted]


class ScopeKeeper:
    """Gives every target of the browser contexts it keeps their profile's commands before
    the target runs.

    ``commands_by_context`` maps a browser context id to the commands of its profile (as
    :func:`Guise.automation.cdp_commands` gives them); the caller may add and remove
    contexts while the keeper runs.  Targets of other contexts are resumed untouched.

    The browser has no thread of its own: whoever pumps its pipe calls :meth:`service`
    after each message (or each round), which handles the attach and detach events received
    so far and collects the answers to the commands sent.  Refusals other than the harmless
    ones are kept per context in ``errors``.
    """

    def __init__(self, browser: Browser, commands_by_context: Mapping[str, list[Command]]
                 | None = None):
        self.browser = browser
        self.commands_by_context: dict[str, list[Command]] = dict(commands_by_context or {})
        #: session id -> (target id, kind, browser context id or None)
        self.sessions: dict[str, tuple[str, str, str | None]] = {}
        #: session id -> the session it was attached through (None: the browser's)
        self.parents: dict[str, str | None] = {}
        #: target id -> the session the keeper applied the profile on (pages only)
        self.pages: dict[str, str] = {}
        #: (command id, method, session id, context id) of answers not yet collected
        self.pending: list[tuple[int, str, str, str | None]] = []
        #: context id -> refusals of its commands
        self.errors: dict[str, list[str]] = {}
        self.started = False

    def start(self) -> None:
        """Turn on auto-attach for the browser (waits for the answer)."""
        self.browser.send("Target.setAutoAttach", AUTO_ATTACH)
        self.started = True

    def stop(self) -> None:
        """Turn auto-attach off again, so that targets made later by others run at once."""
        if self.started and not self.browser.closed:
            self.started = False
            self.browser.send("Target.setAutoAttach",
                              {"autoAttach": False, "waitForDebuggerOnStart": False,
                               "flatten": True})
        for session_id in list(self.sessions):
            self.browser.drop_events(session_id)
        self.sessions.clear()
        self.parents.clear()
        self.pages.clear()

    def service(self) -> None:
        """Handle the attach and detach events received so far, of the browser session and
        of every session the keeper knows, and collect the answers that came."""
        browser = self.browser
        for parent in [None, *self.sessions]:
            while (event := browser.take_event("Target.attachedToTarget", parent)) is not None:
                self._attached(event, parent)
            while (event := browser.take_event("Target.detachedFromTarget", parent)) is not None:
                gone = event.get("sessionId")
                if isinstance(gone, str) and gone in self.sessions:
                    self._forget_session(gone)
        still = []
        for entry in self.pending:
            command_id, method, session_id, context = entry
            if not browser.answered(command_id):
                if browser.waiting(command_id):
                    still.append(entry)
                continue
            try:
                browser.answer(command_id, method, 0.0)
            except CommandError as exc:
                if not any(text in str(exc) for text in HARMLESS) and context is not None:
                    self.errors.setdefault(context, []).append(str(exc))
        self.pending = still

    def _forget_session(self, gone: str) -> None:
        """Forget a detached session and the sessions attached through it (their own
        detach events came on it, and may have been dropped with it)."""
        doomed, i = [gone], 0
        while i < len(doomed):
            doomed += [s for s, p in self.parents.items() if p == doomed[i]]
            i += 1
        for session_id in doomed:
            self.sessions.pop(session_id, None)
            self.parents.pop(session_id, None)
            self.browser.drop_events(session_id)
        self.pages = {t: s for t, s in self.pages.items() if s not in doomed}

    def _attached(self, event: dict[str, Any], parent: str | None) -> None:
        session_id = event.get("sessionId")
        info = event.get("targetInfo")
        if not isinstance(session_id, str) or not isinstance(info, dict):
            raise BrowserError("the browser's Target.attachedToTarget event has no sessionId "
                               "or targetInfo")
        kind = info.get("type")
        context = info.get("browserContextId")
        if not isinstance(context, str) and parent in self.sessions:
            context = self.sessions[parent][2]
        target_id = info.get("targetId")
        self.parents[session_id] = parent
        self.sessions[session_id] = (target_id if isinstance(target_id, str) else "",
                                     kind if isinstance(kind, str) else "",
                                     context if isinstance(context, str) else None)
        commands = self.commands_by_context.get(context) if isinstance(context, str) else None
        wanted = None if commands is None else commands_for(kind, commands)
        post = self.browser.post
        sent: list[tuple[int, str]] = []
        if wanted is not None:
            # All at once: the resume goes last, and no answer is awaited before it.
            sent.append((post("Target.setAutoAttach", AUTO_ATTACH, session_id),
                         "Target.setAutoAttach"))
            sent += [(post(method, params, session_id), method) for method, params in wanted]
        sent.append((post("Runtime.runIfWaitingForDebugger", {}, session_id),
                     "Runtime.runIfWaitingForDebugger"))
        self.pending += [(i, m, session_id, context if wanted is not None else None)
                         for i, m in sent]
        if kind == "page" and isinstance(target_id, str):
            self.pages[target_id] = session_id

    def ready(self, target_id: str) -> str | None:
        """The session of a page once every command the keeper sent it was answered; None
        while the page is not attached or an answer is still out."""
        self.service()
        session_id = self.pages.get(target_id)
        if session_id is None or any(p[2] == session_id for p in self.pending):
            return None
        return session_id

    def forget(self, context: str) -> list[str]:
        """Stop keeping a context; the refusals its commands met."""
        self.commands_by_context.pop(context, None)
        return self.errors.pop(context, [])

    def pump(self, deadline: float, waiting_for: str, turn: bool = False) -> None:
        """Read one message from the browser (as :meth:`Browser.pump` does), then serve what
        it brought."""
        self.browser.pump(deadline, waiting_for, turn)
        self.service()

    def wait_ready(self, target_id: str, timeout: float | None = None) -> str:
        """Wait for :meth:`ready` (bounded by the browser's timeout)."""
        deadline = time.monotonic() + (self.browser.timeout if timeout is None else timeout)
        while (session_id := self.ready(target_id)) is None:
            self.pump(deadline, "the new page's overrides")
        return session_id
