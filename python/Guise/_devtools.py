"""A small DevTools-protocol client for Chromium, on the standard library alone.

The browser is started with ``--remote-debugging-pipe``: it reads commands from its file
descriptor 3 and writes replies and events to its file descriptor 4, each message one JSON
text ended by a NUL byte.  No WebSocket is involved, so nothing beyond the standard library
is needed, and no port is opened.

:class:`Browser` starts and stops one headless browser process (with a fresh temporary
profile) and sends commands to it.
"""

from __future__ import annotations

import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from collections.abc import Iterator
from typing import Any

__all__ = ["BrowserError", "CommandError", "Browser"]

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
