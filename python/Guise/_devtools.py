"""A small DevTools-protocol client for Chromium, on the standard library alone.

The browser is started with ``--remote-debugging-pipe``: it reads commands from its file
descriptor 3 and writes replies and events to its file descriptor 4, each message one JSON
text ended by a NUL byte.  No WebSocket is involved, so nothing beyond the standard library
is needed, and no port is opened.

:class:`Browser` starts and stops one headless browser process (with a fresh temporary
profile) and sends commands to it.  Whatever the browser does (exits, hangs, stops reading,
floods, answers nonsense), a caller sees a :class:`BrowserError` with a one-line message in
bounded time, and :meth:`Browser.close` leaves no process and no file of the run behind.
"""

from __future__ import annotations

import fcntl
import json
import math
import os
import re
import select
import shutil
import signal
import tempfile
import time
import uuid
from collections import deque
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

#: The largest message taken from the browser, in bytes; a longer one is an error rather than
#: a reason to grow the buffer without end.  Screenshots and page dumps stay well below it.
MAX_MESSAGE = 64 << 20

#: The most events kept that nobody has taken yet.  One more is an error ("flooded"): the
#: probe takes or drops its events as it goes, so a queue this long means the browser sends
#: events nobody asked for, and dropping old ones instead could lose the one a caller waits
#: for, turning the flood into a puzzling timeout later.
MAX_EVENTS = 1000

#: How much of the end of the browser's output an error message may quote from.
LOG_TAIL = 4096

#: How long :meth:`Browser.close` spends at most hunting down the run's processes after the
#: polite request's grace, in seconds.
KILL_TIME = 2.0

#: The environment variable whose value marks every process of one run, so that processes
#: that left the browser's group and lost their parent can still be found and ended.
RUN_MARKER = "GUISE_BROWSER_RUN"

_PRODUCT = re.compile(r"(?:Chrome|HeadlessChrome|Chromium)/(\d+)\.")

_JSON_TYPES = {dict: "an object", list: "an array", str: "a string", int: "a whole number",
               float: "a number", bool: "true or false", type(None): "null"}


class BrowserError(RuntimeError):
    """The browser could not be started, stopped answering, crashed, broke the protocol or
    is not a Chromium."""


class CommandError(RuntimeError):
    """The browser answered a command with an error."""


class Browser:
    """One headless Chromium process driven over its DevTools pipe.

    ``path`` is the browser's executable (a bare name is looked up on the PATH); ``args``
    are further flags and ``env`` the environment, the caller's when None.  The process gets
    a private folder for the run (its profile, its output log and its temporary files, with
    ``TMPDIR`` pointed there) and a session and process group of its own; it inherits no
    descriptor but its standard input (``/dev/null``), output and error (the log) and the
    two pipe ends.  :meth:`close` (or leaving a ``with`` block) ends it and every process it
    started, and removes the folder.

    ``timeout`` (a finite number of seconds above 0, else ValueError) bounds every wait for
    an answer and every write of a command: a wait that runs out raises BrowserError, as
    does a browser that exits, closes its pipe, stops reading, sends a message that breaks
    the protocol or more than :data:`MAX_EVENTS` events nobody takes.  After a protocol
    break or a stalled write every further command raises the same error.  A browser that
    does not start as a Chromium, or whose start is interrupted by any exception, is
    stopped before the error goes on.
    """

    def __init__(self, path: str, timeout: float = 30.0, args: tuple[str, ...] = (),
                 env: dict[str, str] | None = None):
        if (isinstance(timeout, bool) or not isinstance(timeout, (int, float))
                or not math.isfinite(timeout) or timeout <= 0):
            raise ValueError(f"timeout must be a finite number of seconds above 0, "
                             f"not {timeout!r}")
        self.timeout = timeout
        self._next_id = 0
        self._buffer = bytearray()
        self._messages: deque[bytes] = deque()
        # Events not taken yet, by (method, session id), each in the order received; the
        # keeper looks for two methods on every session after each message, so a search
        # through one list of every event grew with the square of a probe's traffic.
        self._events: dict[tuple[str, str | None], deque[dict[str, Any]]] = {}
        self._event_count = 0
        self._waiting: set[int] = set()
        self._replies: dict[int, dict[str, Any]] = {}
        self._process: _Process | None = None
        self._write_fd: int | None = None
        self._read_fd: int | None = None
        self._poller: Any = None
        self._write_poller: Any = None
        self._broken: str | None = None
        self._write_broken = False
        self._closed = False
        self._finished = False
        self._token = uuid.uuid4().hex
        self._home: str | None = None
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
        self._log_path = os.path.join(self._home, "output.log")
        try:
            self._start(path, args, env)
            try:
                version = self.send("Browser.getVersion")
            except CommandError as exc:
                raise BrowserError(f"{path} does not speak the DevTools protocol: "
                                   f"{exc}") from None
            except BrowserError as exc:
                raise BrowserError(f"{path} did not start as a Chromium: {exc}") from None
            product = version.get("product")
            if not isinstance(product, str) or not _PRODUCT.match(product):
                raise BrowserError(f"{path} is not a Chromium: it calls itself "
                                   f"{_snippet(product)}")
            self.version = version
        except BaseException:
            # Whatever stopped the start (an error, an interrupt), nothing of it stays.
            self.close(grace=0.0)
            raise

    def _start(self, path: str, args: tuple[str, ...], env: dict[str, str] | None) -> None:
        # Chromium's own temporary folders go to the run's folder, which close() removes
        # (killed, the browser leaves them behind), and the marker names the run's processes.
        temp = os.path.join(self._home, "tmp")
        child_env = dict(os.environ if env is None else env)
        child_env.update(TMPDIR=temp, TMP=temp, TEMP=temp)
        child_env[RUN_MARKER] = self._token
        argv = [path, *LAUNCH_FLAGS, f"--user-data-dir={self.profile_dir}", *args]
        try:
            os.mkdir(temp)
            to_browser_r, self._write_fd = os.pipe()
            try:
                self._read_fd, from_browser_w = os.pipe()
                _widen(self._read_fd)
                try:
                    pid = _spawn(path, argv, child_env, self._log_path, to_browser_r,
                                 from_browser_w)
                finally:
                    os.close(from_browser_w)
            finally:
                os.close(to_browser_r)
        except OSError as exc:
            raise BrowserError(f"cannot start {path}: {exc}") from None
        self._process = _Process(pid)
        # Writes wait with a deadline (a browser that stops reading must not block post());
        # waits use poll(), which takes descriptors of any number, unlike select().
        os.set_blocking(self._write_fd, False)
        self._write_poller = select.poll()
        self._write_poller.register(self._write_fd, select.POLLOUT)
        self._poller = select.poll()
        self._poller.register(self._read_fd, select.POLLIN)

    @property
    def pid(self) -> int | None:
        return None if self._process is None else self._process.pid

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` was called (no command can be sent any more)."""
        return self._closed

    @property
    def major_version(self) -> int:
        """The major version of the browser, from its product string."""
        return int(_PRODUCT.match(self.version["product"])[1])

    def __enter__(self) -> Browser:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    # --- messages ---

    def post(self, method: str, params: dict[str, Any] | None = None,
             session_id: str | None = None, timeout: float | None = None) -> int:
        """Send one command without waiting; returns its id for :meth:`answer`.

        Commands for one session are carried out in the order they were sent, so several
        can be sent before the first answer is read: one round trip instead of several.
        The write itself is bounded by ``timeout`` (the browser's by default).
        """
        if self._closed:
            raise BrowserError("the browser is closed")
        if self._broken is not None:
            raise BrowserError(self._broken)
        self._next_id += 1
        message: dict[str, Any] = {"id": self._next_id, "method": method,
                                   "params": params or {}}
        if session_id is not None:
            message["sessionId"] = session_id
        data = json.dumps(message).encode() + b"\0"
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        self._write(data, deadline, method)
        self._waiting.add(self._next_id)
        return self._next_id

    def _write(self, data: bytes, deadline: float, method: str) -> None:
        """Write one whole message before the deadline, or fail for good: a message cut
        short leaves the browser's stream out of step."""
        view = memoryview(data)
        try:
            while view:
                try:
                    view = view[os.write(self._write_fd, view):]
                    continue
                except BlockingIOError:
                    pass
                left = deadline - time.monotonic()
                if left <= 0:
                    self._write_broken = True
                    self._fail(f"the browser stopped reading its commands: {method} could "
                               f"not be sent in time{self._status()}")
                self._write_poller.poll(min(left, 0.5) * 1000)
        except OSError as exc:
            self._write_broken = True
            self._fail(f"the browser went away before {method} ({exc.strerror})"
                       f"{self._status()}")
        except BrowserError:
            raise
        except BaseException:
            if 0 < len(view) < len(data):  # an interrupt between two parts of the message
                self._write_broken = True
                self._broken = f"sending {method} was interrupted halfway"
            raise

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
            code = error.get("code")
            raise CommandError(f"{method}: {_one_line(error['message'], 300)}"
                               + ("" if code is None else f" ({_snippet(code)})"))
        return reply["result"]

    def answered(self, command_id: int) -> bool:
        """Whether the answer to a posted command has arrived."""
        return command_id in self._replies

    def waiting(self, command_id: int) -> bool:
        """Whether a posted command's answer is still awaited (neither taken by
        :meth:`answer` nor given up on)."""
        return command_id in self._waiting

    def send(self, method: str, params: dict[str, Any] | None = None,
             session_id: str | None = None, timeout: float | None = None) -> dict[str, Any]:
        """Send one command and return its result; raise CommandError for an error answer."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        return self.answer(self.post(method, params, session_id, timeout), method, deadline)

    @staticmethod
    def field(result: dict[str, Any], name: str, kind: type | tuple[type, ...],
              method: str) -> Any:
        """``result[name]`` when it is there and of the type ``kind`` (true and false do not
        count as numbers), else a BrowserError that names the command and the field."""
        if name not in result:
            raise BrowserError(f"the browser's answer to {method} has no {name}")
        value = result[name]
        kinds = kind if isinstance(kind, tuple) else (kind,)
        if not isinstance(value, kinds) or (isinstance(value, bool) and bool not in kinds):
            wanted = " or ".join(_JSON_TYPES.get(k, k.__name__) for k in kinds)
            raise BrowserError(f"the browser's answer to {method} has {_json_type(value)} "
                               f"as {name}, not {wanted}: {_snippet(value)}")
        return value

    def take_event(self, method: str, session_id: str | None = None) -> dict[str, Any] | None:
        """The params of the first event of this method (for this session) received so far,
        which is then forgotten; None when there is none yet."""
        queue = self._events.get((method, session_id))
        if not queue:
            return None
        event = queue.popleft()
        if not queue:
            del self._events[(method, session_id)]
        self._event_count -= 1
        return event.get("params", {})

    def wait_event(self, method: str, session_id: str | None = None,
                   timeout: float | None = None) -> dict[str, Any]:
        """Wait for an event of this method (for this session), and return its params."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while (params := self.take_event(method, session_id)) is None:
            self.pump(deadline, method)
        return params

    def drop_events(self, session_id: str | None) -> None:
        """Forget the events received for a session (after it is closed)."""
        for key in [key for key in self._events if key[1] == session_id]:
            self._event_count -= len(self._events.pop(key))

    def pump(self, deadline: float, waiting_for: str, turn: bool = False) -> bool:
        """Read one message and keep it: an answer somebody waits for, or an event.  Answers
        to commands nobody waits for any more (their wait ran out) are passed over.

        BrowserError when nothing came by the deadline; with ``turn`` True the deadline
        only ends a turn of a longer wait, and the call returns False instead (no error is
        made, nor the browser's state looked up for one)."""
        message = self._receive(deadline, waiting_for, turn)
        if message is None:
            return False
        if "id" in message:
            if message["id"] in self._waiting:
                self._replies[message["id"]] = message
        elif self._event_count >= MAX_EVENTS:
            raise BrowserError(f"the browser flooded the client with more than {MAX_EVENTS} "
                               f"events nobody took (the last {_snippet(message['method'])}) "
                               f"during {waiting_for}")
        else:
            key = (message["method"], message.get("sessionId"))
            self._events.setdefault(key, deque()).append(message)
            self._event_count += 1
        return True

    def _receive(self, deadline: float, waiting_for: str,
                 turn: bool = False) -> dict[str, Any] | None:
        if self._closed:
            raise BrowserError("the browser is closed")
        if self._broken is not None:
            raise BrowserError(self._broken)
        while not self._messages:
            left = deadline - time.monotonic()
            if left <= 0:
                if turn:
                    return None
                raise BrowserError(f"no answer to {waiting_for} in time{self._status()}")
            if not self._poller.poll(min(left, 0.5) * 1000):
                if self._process.poll() is not None:
                    raise BrowserError(f"the browser exited during {waiting_for}"
                                       f"{self._status()}")
                continue
            try:
                chunk = os.read(self._read_fd, 1 << 20)
            except OSError as exc:
                self._fail(f"cannot read from the browser during {waiting_for} "
                           f"({exc.strerror}){self._status()}")
            if not chunk:
                raise BrowserError(f"the browser closed its pipe during {waiting_for}"
                                   f"{self._status()}")
            self._take(chunk, waiting_for)
        return self._parse(self._messages.popleft(), waiting_for)

    def _take(self, chunk: bytes, waiting_for: str) -> None:
        """Add a chunk to the buffer and queue the messages it completes.  Only the new chunk
        is searched for their ends (the buffer before it holds none), so a long message costs
        time in proportion to its length."""
        buffer = self._buffer  # always the start of a message not yet complete
        start, search = 0, len(buffer)
        buffer += chunk
        too_long = False
        with memoryview(buffer) as view:
            while (stop := buffer.find(b"\0", search)) >= 0:
                if stop - start > MAX_MESSAGE:
                    too_long = True
                    break
                self._messages.append(bytes(view[start:stop]))
                start = search = stop + 1
        del buffer[:start]
        if too_long or len(buffer) > MAX_MESSAGE:
            self._fail(f"the browser sent a message over {MAX_MESSAGE >> 20} MiB during "
                       f"{waiting_for}")

    def _parse(self, data: bytes, waiting_for: str) -> dict[str, Any]:
        """One message as a reply or an event of the right shape, else a BrowserError."""
        try:
            message = json.loads(data.decode("utf-8"))
        except UnicodeDecodeError:
            self._fail(f"the browser sent a message that is not UTF-8 during {waiting_for}: "
                       f"{_snippet(data)}")
        except RecursionError:
            self._fail(f"the browser sent JSON nested too deeply during {waiting_for}")
        except ValueError:
            self._fail(f"the browser sent something that is not JSON during {waiting_for}: "
                       f"{_snippet(data)}")
        problem = _message_problem(message)
        if problem is not None:
            self._fail(f"the browser broke the protocol during {waiting_for}: {problem}")
        return message

    def _fail(self, reason: str) -> None:
        """Raise a BrowserError that every later command raises too: the stream of messages
        can no longer be trusted."""
        self._broken = reason
        raise BrowserError(reason)

    def _status(self) -> str:
        """What the process's state and its last line of output say, for error messages."""
        if self._process is None or not self._process.wait(0.2):
            return ""
        tail = ""
        try:
            # Only the end of the log: the browser may have written gigabytes.
            with open(self._log_path, "rb") as log:
                size = log.seek(0, os.SEEK_END)
                log.seek(max(0, size - LOG_TAIL))
                lines = log.read(LOG_TAIL).decode(errors="replace").splitlines()
            last = next((line for line in map(_printable, reversed(lines)) if line.strip()),
                        "")
            if last:
                tail = "; its last output: " + last.strip()[:200]
        except OSError:
            pass
        return f" ({self._process.describe()}{tail})"

    # --- ending ---

    def close(self, grace: float = 1.0) -> None:
        """End the browser and every process it started, and remove the run's folder.

        The browser is first asked to close and given ``grace`` seconds; then its process
        group is killed, then any process that left the group (found by its ancestry or by
        the run's mark in its environment), for at most :data:`KILL_TIME` seconds more.
        Calling it again does nothing, unless an exception (an interrupt) cut the first call
        short: then it finishes what is left.
        """
        if self._finished:
            return
        polite = not self._closed
        self._closed = True
        # Each step runs even when the one before was cut short by an exception.
        try:
            if polite and grace > 0:
                self._ask_to_close(grace)
        finally:
            try:
                if self._process is not None:
                    _end_run(self._process, self._token, KILL_TIME)
            finally:
                for name in ("_write_fd", "_read_fd"):
                    fd = getattr(self, name)
                    setattr(self, name, None)
                    if fd is not None:
                        try:
                            os.close(fd)
                        except OSError:
                            pass
                if self._home is not None:
                    shutil.rmtree(self._home, ignore_errors=True)
        self._finished = True

    def _ask_to_close(self, grace: float) -> None:
        process = self._process
        if process is None or process.poll() is not None or self._write_broken:
            return
        self._next_id += 1
        message = json.dumps({"id": self._next_id, "method": "Browser.close"}).encode()
        deadline = time.monotonic() + grace
        try:
            self._write(message + b"\0", deadline, "Browser.close")
        except BrowserError:
            return
        process.wait(max(0.0, deadline - time.monotonic()))


class _Process:
    """The browser process, as far as this client needs it.

    Its exit is seen without reaping it (``WNOWAIT``): while the client has not reaped it,
    its id cannot be reused, so signals to it and to its process group cannot reach a
    stranger.  :meth:`reap` is the last step of closing.
    """

    def __init__(self, pid: int):
        self.pid = pid
        self.returncode: int | None = None
        self.reaped = False  # its id is free for reuse: nothing may be sent to it
        self._exited = False
        self._lost = False

    def poll(self) -> int | None:
        """The exit status (minus the signal number for a killed process) once it has
        exited, else None; 255 when something else reaped it and the status is lost."""
        if not self._exited:
            try:
                info = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
            except ChildProcessError:
                self._exited = self.reaped = self._lost = True
                self.returncode = 255
                return self.returncode
            if info is None:
                return None
            self._exited = True
            self.returncode = (info.si_status if info.si_code == os.CLD_EXITED
                               else -info.si_status)
        return self.returncode

    def wait(self, timeout: float) -> bool:
        """Wait up to ``timeout`` seconds for the process to exit; whether it has."""
        deadline = time.monotonic() + timeout
        pause = 0.002
        while self.poll() is None:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            time.sleep(min(pause, left))
            pause = min(pause * 2, 0.05)
        return True

    def describe(self) -> str:
        code = self.returncode
        if self._lost:
            return "exit status unknown"
        if code is not None and code < 0:
            try:
                return f"killed by {signal.Signals(-code).name}"
            except ValueError:
                return f"killed by signal {-code}"
        return f"exit status {code}"

    def kill(self) -> None:
        if not self.reaped:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def reap(self) -> None:
        if self.poll() is not None and not self.reaped:
            self.reaped = True
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass


def _spawn(path: str, argv: list[str], env: dict[str, str], log_path: str,
           command_fd: int, reply_fd: int) -> int:
    """Start the browser with ``posix_spawn``: the pipe ends at descriptors 3 and 4, standard
    input from /dev/null, output and error to the log, a session (and so a process group)
    of its own, and no other descriptor of this process."""
    # Above 4 first, so that neither move to 3 or 4 overwrites the other end.
    high: list[int] = []
    try:
        for fd in (command_fd, reply_fd):
            high.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 5))
        actions: list[tuple[Any, ...]] = []
        close_from = getattr(os, "POSIX_SPAWN_CLOSEFROM", None)
        if close_from is None:
            # Descriptors marked close-on-exec go by themselves; the inheritable ones are
            # closed one by one.  (Where the platform can close a whole range, that is done
            # at the end instead, which also covers descriptors another thread opens now.)
            actions += [(os.POSIX_SPAWN_CLOSE, fd) for fd in _inheritable_fds() if fd > 4]
        actions += [
            (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
            (os.POSIX_SPAWN_DUP2, 1, 2),
            (os.POSIX_SPAWN_DUP2, high[0], 3),
            (os.POSIX_SPAWN_DUP2, high[1], 4),
        ]
        if close_from is not None:
            actions.append((close_from, 5))
        # As subprocess does: signals this interpreter ignores (a broken pipe, a file too
        # large) are the browser's to handle, and no signal stays blocked.
        return os.posix_spawn(path, argv, env, file_actions=actions, setsid=True,
                              setsigmask=(), setsigdef=(signal.SIGPIPE, signal.SIGXFSZ))
    finally:
        for fd in high:
            os.close(fd)


def _widen(fd: int) -> None:
    """Let a pipe hold up to 1 MiB: a long reply then takes far fewer reads and switches
    between the processes.  Where that is refused (a lower system limit), it stays as it is."""
    try:
        fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 1 << 20)
    except (OSError, AttributeError):
        pass


def _inheritable_fds() -> list[int]:
    """This process's descriptors that a new program would inherit."""
    try:
        names = os.listdir("/proc/self/fd")
    except OSError:
        names = os.listdir("/dev/fd")
    found = []
    for name in names:
        fd = int(name)
        try:
            if os.get_inheritable(fd):
                found.append(fd)
        except OSError:  # the listing's own descriptor, closed by now
            pass
    return found


def _end_run(process: _Process, token: str, budget: float) -> None:
    """Kill the browser's process group and every process of the run that left it, until
    none is left or ``budget`` seconds have passed, then reap the browser."""
    deadline = time.monotonic() + budget
    while True:
        # The first look is taken before anything is killed: a process that left the group
        # is still found by its ancestry while its parents live; after that, by the mark.
        # Once the browser is reaped (by an earlier call cut short), its id may be another
        # process's: then the mark alone counts.
        root = None if process.reaped else process.pid
        found = _run_processes(root, token)
        if root is not None and process.poll() is None:
            found.add(root)
        if not found:
            break
        if root is not None:
            try:
                os.killpg(root, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        for pid in found:
            if pid == root:
                process.kill()
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
        if time.monotonic() >= deadline:
            break
        time.sleep(0.01)
    process.wait(max(0.0, deadline - time.monotonic()))
    process.reap()


def _run_processes(root: int | None, token: str) -> set[int]:
    """The live processes of a run other than the browser (``root``, None when unknown):
    those of its process group or session, those descended from it, and those whose
    environment carries the run's mark."""
    marker = f"{RUN_MARKER}={token}".encode()
    me = os.getpid()
    parents: dict[int, int] = {}
    found: set[int] = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            state, ppid, pgid, sid = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        except (OSError, IndexError, ValueError):
            continue
        if state in (b"Z", b"X") or pid == me:
            continue
        parents[pid] = ppid
        if root is not None and root in (pid, pgid, sid):
            found.add(pid)
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    found.add(pid)
        except OSError:
            pass
    for pid in parents if root is not None else ():
        seen = pid
        for _ in range(64):  # a bound against a loop seen in a changing /proc
            seen = parents.get(seen, 0)
            if seen == root:
                found.add(pid)
                break
            if seen not in parents:
                break
    found.discard(root)
    return found


def _message_problem(message: Any) -> str | None:
    """What makes a decoded message neither a reply nor an event, or None when it is one."""
    if not isinstance(message, dict):
        return f"it sent {_json_type(message)} where a message object belongs"
    if "id" in message:
        command_id = message["id"]
        if type(command_id) is not int:
            return f"a reply's id is {_json_type(command_id)}: {_snippet(command_id)}"
        if "error" in message:
            error = message["error"]
            if not isinstance(error, dict) or not isinstance(error.get("message"), str):
                return (f"the error of reply {command_id} is not an object with a message: "
                        f"{_snippet(error)}")
            return None
        if "result" not in message:
            return f"reply {command_id} has neither a result nor an error"
        if not isinstance(message["result"], dict):
            return (f"the result of reply {command_id} is {_json_type(message['result'])}, "
                    f"not an object")
        return None
    method = message.get("method")
    if not isinstance(method, str):
        return f"a message is neither a reply nor an event: {_snippet(message)}"
    if not isinstance(message.get("params", {}), dict):
        return f"the params of event {_snippet(method)} are not an object"
    if not isinstance(message.get("sessionId", ""), str):
        return f"the session id of event {_snippet(method)} is not a string"
    return None


def _json_type(value: Any) -> str:
    return _JSON_TYPES.get(type(value), type(value).__name__)


def _printable(text: str) -> str:
    return "".join(ch if ch.isprintable() else "?" for ch in text.replace("\0", ""))


def _one_line(text: str, limit: int) -> str:
    text = _printable(" ".join(text.split()))
    return text if len(text) <= limit else text[:limit - 3] + "..."


def _snippet(value: Any, limit: int = 80) -> str:
    """A short one-line rendering of a value from the browser, for error messages."""
    if isinstance(value, (bytes, bytearray)):
        return repr(bytes(value[:limit])) + ("..." if len(value) > limit else "")
    try:
        text = json.dumps(value)
    except (TypeError, ValueError, RecursionError):
        text = object.__repr__(value)
    return _one_line(text, limit)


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
