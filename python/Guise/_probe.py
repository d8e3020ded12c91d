"""The ``probe`` command: show agent records to a real Chromium and compare what it shows back.

For each record the command builds the browser profile, opens a fresh browser context in one
headless browser, applies the profile through the DevTools protocol, loads a probe page from
a loopback HTTP server of its own and prints, value by value, the record's value against the
browser's.  Records are drawn (or taken from the checked input) one at a time, as the probes
need them, so the first report comes as soon as its probe is done.
"""

from __future__ import annotations

import argparse
import itertools
import json
import math
import random
import shutil
import signal
import sys
import textwrap
import threading
from collections import deque
from collections.abc import Callable, Iterable, Iterator
from typing import IO, Any

from . import OrchardMask, RobotMask, automation
from ._catalogue import UnknownDevice, can_be_english, english_record, record_kind, resolve_name

#: Exit statuses besides 0 (all matched): 2 is bad usage or input, as argparse uses it; a
#: signal that stops the probe gives 128 and its number.
MISMATCH = 1
BAD_INPUT = 2
BROWSER_FAILED = 3

#: The widest line of the report.
WIDTH = 120

#: The longest line of a --record file, in bytes (its line end left out).
MAX_LINE = 1 << 20

#: The flag that puts cross-site frames in processes of their own (the pipe client turns
#: site isolation off by default).
ISOLATION = ("--site-per-process",)

#: The signals that stop a probe cleanly.
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

DESCRIPTION = """\
Show agent records to a real Chromium and compare what it shows back. The command launches
the browser headless, and for each record opens a fresh browser context, applies the record's
browser profile through the DevTools protocol (over --remote-debugging-pipe), loads a
built-in page from a loopback server of its own and prints the record's values against what
the page read and the server saw. Records are drawn as the iphone and android commands draw
them (--device, --en, -n and --seed mean the same), or read with --record."""

EPILOG = """\
output:
  For each record: a summary line ("<name> (<kind>): all 39 values match", or "3 of 39
  values differ"), the agent string, then a line per compared value: "ok" and the value,
  or "DIFF" at the start of a line with the record's value and, below it, the browser's.
  The page opens frames (same-origin and cross-site), popups (with and without an
  opener), workers (dedicated, nested, shared, service), a second page, its own
  navigation to the site of its cross-site frame and a later one; each such scope is one
  "scope NAME" row, its values that differ shown when one does. Lines fit in 120 columns:
  long values are wrapped or cut short with "…" where they differ. An iPhone record (and a
  desktop Firefox or Safari) adds its limits: what Chromium cannot show as that browser
  does, with both values, not compared; every record adds its scope limits: what Chromium
  shows in some scopes whatever the profile, not compared. The last line counts the
  records that matched. --quiet prints the summary lines alone. --json prints one JSON
  object per record instead: name, kind, user_agent, values (what, expected, seen,
  verdict), limits (property, expected: the named browser's value, seen: this browser's as
  text, note), scopes (each scope's values), scope_limits (property, scopes, expected: the
  profile's value, seen, note), summary, matched.

input:
  --record FILE reads JSON lines as the iphone, android and any commands print them ('-'
  for standard input), desktop records too; blank lines are skipped, and with -n COUNT
  the first COUNT records are probed (the rest is not read). Every record is checked
  before a browser starts: a line that is not UTF-8 or not JSON, longer than 1 MiB or
  nested too deep, a field of the wrong type, or a record that does not fit its catalogue
  or that has no browser profile (the automation helpers' browser_profile) stops the
  command, naming the file, the line and the field.

exit status:
  0    every compared value matched
  1    some value differs
  2    bad usage or input, found before any browser starts: an unknown device name, a
       --timeout that is not a positive number, a record file that cannot be read or a
       record that does not fit
  3    the browser is missing, is not a Chromium, crashed, answered something unexpected or
       did not answer in time (it is stopped either way)
  129, 130, 143
       stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: within 2 seconds the browser and
       every process it started are ended and its files removed

examples:
  %(prog)s android --seed 7 -n 3
  %(prog)s iphone --device "iPhone 15 Pro" --browser /usr/bin/chromium
  %(prog)s android -n 20 --quiet
  python3.12 -m Guise android -n 5 > records.jsonl
  %(prog)s --record records.jsonl --json"""

BROWSER_NAMES = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")

Pair = tuple[str, dict[str, Any]]


def add_parser(commands: Any, count: Any = None, *,
               parents: Iterable[argparse.ArgumentParser] = ()) -> argparse.ArgumentParser:
    """Add the ``probe`` subcommand to the command line's subparsers.

    ``parents`` give the options the probe shares with the draw commands: --device, --en,
    -n (dest ``count``, None when not given) and --seed.  ``count`` is not used: -n comes
    checked with the parents.
    """
    sub = commands.add_parser(
        "probe", parents=list(parents), formatter_class=argparse.RawDescriptionHelpFormatter,
        help="check records against a real Chromium", description=DESCRIPTION,
        epilog=EPILOG)
    sub.add_argument("kind", nargs="?", choices=("iphone", "android"),
                     help="the kind of record to draw (not with --record)")
    sub.add_argument("--record", metavar="FILE",
                     help="probe the records of a file of JSON lines, as the draw commands "
                          "print them ('-' for standard input), instead of drawing")
    sub.add_argument("--browser", metavar="PATH",
                     help="the Chromium executable (default: the first of "
                          f"{', '.join(BROWSER_NAMES)} on the PATH)")
    sub.add_argument("--timeout", metavar="SECONDS", type=float, default=30.0,
                     help="how long to wait for any answer of the browser (default 30)")
    shown = sub.add_mutually_exclusive_group()
    shown.add_argument("--json", action="store_true",
                       help="print one JSON object per record instead of the report")
    shown.add_argument("--quiet", action="store_true",
                       help="print the summary lines only")
    sub.set_defaults(probe_parser=sub)
    return sub


# --- input ---------------------------------------------------------------------------------


class BadInput(ValueError):
    """Input the probe refuses; the message is one line, for standard error."""


def _escaped(text: str) -> str:
    """Text with every unprintable character written as its escape, so that no control
    character from a file, a browser or an argument reaches the terminal."""
    if text.isprintable():
        return text
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def _short_repr(value: str, limit: int = 60) -> str:
    """repr of a string from the input, cut short when long."""
    return repr(value) if len(value) <= limit else repr(value[:limit]) + "…"


def _json_kind(value: Any) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return "a number"
    if isinstance(value, str):
        return "a string"
    return "a list" if isinstance(value, list) else "an object"


def _is_string(value: Any) -> bool:
    return isinstance(value, str)


def _is_size(value: Any) -> bool:
    return (isinstance(value, list) and len(value) == 2
            and all(isinstance(v, int) and not isinstance(v, bool) for v in value))


def _is_locale(value: Any) -> bool:
    return (isinstance(value, list) and len(value) == 2
            and all(isinstance(v, str) for v in value))


#: The fields of a record line: how to tell a good value, and what it must be.
FIELDS: dict[str, tuple[Callable[[Any], bool], str]] = {
    "name": (_is_string, "a string"),
    "kind": (_is_string, "a string"),
    "ua": (_is_string, "a string"),
    "viewport": (_is_size, "[width, height], two whole numbers"),
    "mobile": (lambda v: isinstance(v, bool), "true or false"),
    "locale": (_is_locale, "[code, language], two strings"),
    "ios": (_is_string, "a string"),
    "android": (_is_string, "a string"),
    "model": (_is_string, "a string"),
}

#: The kinds a line may state, as the draw commands write them.
KINDS = ("iphone", "android", "desktop")


def _lines(source: Any) -> Iterator[bytes]:
    """The lines of a binary or text stream as bytes, each read with a bound: a line longer
    than MAX_LINE comes back as MAX_LINE + 1 bytes without its end."""
    while True:
        line = source.readline(MAX_LINE + 1)
        if not line:
            return
        if isinstance(line, str):
            line = line.encode("utf-8", "surrogateescape")
        yield line


def _record_of(text: str, where: str) -> Pair:
    """The (name, record) pair of one line's text, checked; BadInput says what is wrong."""
    try:
        obj = json.loads(text)
    except RecursionError:
        raise BadInput(f"{where}: nested too deep") from None
    except ValueError as exc:
        raise BadInput(f"{where}: not JSON ({exc})") from None
    if not isinstance(obj, dict):
        raise BadInput(f"{where}: expected a JSON object with a \"name\", as the draw "
                       f"commands print, not {_json_kind(obj)}")
    if "name" not in obj:
        raise BadInput(f"{where}: no field 'name'")
    for key, (good, what) in FIELDS.items():
        if key in obj and not good(obj[key]):
            raise BadInput(f"{where}: field {key!r} must be {what}, not {_json_kind(obj[key])}")
    name, kind = obj["name"], obj.get("kind")
    record = {key: value for key, value in obj.items() if key in FIELDS
              and key not in ("name", "kind")}
    for key in ("viewport", "locale"):
        if key in record:
            record[key] = tuple(record[key])
    if kind is not None and kind not in KINDS:
        raise BadInput(f"{where}: unknown kind {_short_repr(kind)} (iphone or android)")
    try:
        found = record_kind(record)
    except ValueError as exc:
        raise BadInput(f"{where}: {exc}") from None
    if kind is not None and kind != found.lower():
        raise BadInput(f"{where}: kind {kind!r}, but the fields are those of "
                       f"{'an' if found[0] in 'AEIOU' else 'a'} {found} record")
    problems = automation.check_record(name, record)
    if problems:
        raise BadInput(f"{where}: the record does not fit {_short_repr(name)}: "
                       + "; ".join(dict.fromkeys(problems)))
    try:
        automation.browser_profile(name, record)
    except (ValueError, TypeError) as exc:
        raise BadInput(f"{where}: {exc}") from None
    return name, record


def read_records(source: Any, label: str, limit: int | None = None) -> list[Pair]:
    """The records of a stream of JSON lines (binary, or text), each checked as the probe
    needs it, up to ``limit`` of them; BadInput for the first line that is wrong, naming
    ``label`` (the file, shown with repr), the line and the field."""
    pairs: list[Pair] = []
    lines = _lines(source)
    for number in itertools.count(1):
        # The limit is looked at first: no line past the last record wanted is read.
        if limit is not None and len(pairs) >= limit:
            break
        line = next(lines, None)
        if line is None:
            break
        where = f"{label} line {number}"
        if len(line) > MAX_LINE and not line.endswith(b"\n"):
            raise BadInput(f"{where}: longer than {MAX_LINE // (1 << 20)} MiB")
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError:
            raise BadInput(f"{where}: not UTF-8") from None
        if number == 1:
            text = text.removeprefix("\ufeff")
        if not text.strip():
            continue
        pairs.append(_record_of(text, where))
    return pairs


def _file_records(path: str, limit: int | None) -> list[Pair]:
    if path == "-":
        stdin = sys.stdin
        if stdin is None:
            raise BadInput("standard input is closed")
        try:
            return read_records(getattr(stdin, "buffer", stdin), "standard input", limit)
        except OSError as exc:
            raise BadInput(f"cannot read standard input: {exc.strerror or exc}") from None
    try:
        with open(path, "rb") as source:
            return read_records(source, repr(path), limit)
    except OSError as exc:
        raise BadInput(f"cannot read {path!r}: {exc.strerror or exc}") from None


def _draws(kind: str, device: str | None, en: bool, count: int) -> Iterator[Pair]:
    """Records drawn one at a time, as the draw commands draw them: with ``en``, drawn again
    while the locale is not English."""
    for _ in range(count):
        if en:
            yield english_record(kind, device)
        elif kind == "iphone":
            if device is None:
                yield OrchardMask.get_random_device(False)
            else:
                yield device, OrchardMask.get_user_agent(device, False)
        elif device is None:
            yield RobotMask.get_random_android_device(False)
        else:
            yield device, RobotMask.get_android_user_agent(False, device)


# --- the report ----------------------------------------------------------------------------


def _brands(value: Any) -> str | None:
    """A brand list in the Sec-CH-UA header's form, or None for another value."""
    if not isinstance(value, list) or not all(
            isinstance(b, dict) and set(b) == {"brand", "version"} for b in value):
        return None
    return ", ".join(f'"{b["brand"]}";v="{b["version"]}"' for b in value)


def _text(value: Any, agent: str | None = None) -> str:
    """How a compared value reads in the report; the agent string, shown once above the
    values, is named where it stands."""
    if value is None:
        return "(none)"
    if isinstance(value, str):
        if value == agent:
            return "the agent string"
        return _escaped(value) if value else '""'
    if isinstance(value, list) and value:
        brands = _brands(value)
        if brands is not None:
            return _escaped(brands)
    return _escaped(json.dumps(value, ensure_ascii=False))


def _wrap(text: str, width: int, max_lines: int = 3, at_commas: bool = False) -> list[str]:
    """Text in lines of at most ``width`` characters, broken at spaces, or with
    ``at_commas`` between the items of a list where it can; past ``max_lines`` the last
    line ends with "…"."""
    if not at_commas:
        lines = textwrap.wrap(text, width, break_on_hyphens=False) or [""]
    else:
        lines = []
        for item in text.split(", "):
            if lines and len(lines[-1]) + 2 + len(item) <= width:
                lines[-1] += ", " + item
                continue
            if lines:
                lines[-1] += ","
            lines += textwrap.wrap(item, width - 1, break_on_hyphens=False) or [""]
    if len(lines) > max_lines:
        lines = lines[:max_lines]
        lines[-1] = lines[-1][:width - 1] + "…"
    return lines


def _around(text: str, other: str, width: int) -> str:
    """``text`` in at most ``width`` characters, cut with "…" so that the first place where
    it differs from ``other`` stays in view."""
    if len(text) <= width:
        return text
    at = next((i for i, (a, b) in enumerate(zip(text, other)) if a != b),
              min(len(text), len(other)))
    start = max(0, min(at - width // 3, len(text) - (width - 1)))
    if start == 0:
        return text[:width - 1] + "…"
    end = start + width - 2
    return "…" + text[start:end] + ("…" if end < len(text) else text[end:end + 1])


def summary(rows: list[dict[str, Any]]) -> str:
    failed = sum(not row["ok"] for row in rows)
    if not failed:
        return f"all {len(rows)} values match"
    return f"{failed} of {len(rows)} values differ"


def _report(name: str, profile: dict[str, Any], rows: list[dict[str, Any]],
            limits: list[dict[str, Any]],
            scope_limits: list[dict[str, Any]] = ()) -> list[str]:
    """The lines of one record's report, none wider than WIDTH."""
    agent = profile["user_agent"]
    lines = [f"{_escaped(name)} ({profile['kind']}): {summary(rows)}"]
    lines += [f"{'agent' if i == 0 else '':6}{part}"
              for i, part in enumerate(_wrap(_escaped(agent), WIDTH - 6, max_lines=8))]
    what_width = max(len(row["what"]) for row in rows) + 2
    indent = " " * (6 + what_width)
    room = WIDTH - len(indent)
    for row in rows:
        expected, seen = _text(row["expected"], agent), _text(row["seen"], agent)
        head = f"{'ok' if row['ok'] else 'DIFF':6}{row['what']:{what_width}}"
        if row["ok"]:
            # Equal values may read apart (3.0 and 3); a time zone matches under another name.
            same = expected == seen or row["expected"] == row["seen"]
            value = expected if same else f"{expected} (browser: {seen})"
            wrapped = _wrap(value, room, at_commas=isinstance(row["expected"], list))
            lines.append(head + wrapped[0])
            lines += [indent + part for part in wrapped[1:]]
        else:
            # Each is cut where it leaves the other's full text, not the name of the agent.
            full_expected, full_seen = _text(row["expected"]), _text(row["seen"])
            lines.append(head + "record   " + _around(expected, full_seen, room - 9))
            lines.append(indent + "browser  " + _around(seen, full_expected, room - 9))
    if limits:
        own = _own_browser(name, profile)
        lines += _limit_table(f"limits (what Chromium cannot show as {own} does; not compared):",
                              limits, "expected", own)
    if scope_limits:
        lines += _limit_table("scope limits (what Chromium shows there whatever the profile; "
                              "not compared):", scope_limits, "scopes", "scopes")
    return lines


def _limit_table(title: str, limits: list[dict[str, Any]], key: str,
                 heading: str) -> list[str]:
    """The lines of a table of limits: each limit's property, its ``key`` column (headed
    ``heading``) and what this browser showed, then its note."""
    widths = [max(len(text) for text in [head, *(limit[k] for limit in limits)]) + 2
              for k, head in (("property", "property"), (key, heading))]
    seen_room = WIDTH - 6 - sum(widths)
    lines = [title, f"{'':6}{'property':{widths[0]}}{heading:{widths[1]}}this browser"]
    for limit in limits:
        lines.append(f"limit {limit['property']:{widths[0]}}{limit[key]:{widths[1]}}"
                     + _around(_escaped(limit["seen"]), "", seen_room))
        lines += [" " * 8 + part for part in _wrap(limit["note"], WIDTH - 8)]
    return lines


def _own_browser(name: str, profile: dict[str, Any]) -> str:
    """The browser whose values the limits give: Safari for an iPhone, else the browser a
    desktop name starts with ("Firefox Windows")."""
    if profile["kind"] == "iphone":
        return "Safari"
    first = name.split(" ", 1)[0]
    return first if first in ("Safari", "Firefox", "Chrome", "Edge") else "its browser"


def _json_report(name: str, profile: dict[str, Any], rows: list[dict[str, Any]],
                 limits: list[dict[str, Any]],
                 scope_limits: list[dict[str, Any]] = ()) -> dict[str, Any]:
    return {
        "name": name,
        "kind": profile["kind"],
        "user_agent": profile["user_agent"],
        "values": [{"what": row["what"], "expected": row["expected"], "seen": row["seen"],
                    "verdict": "match" if row["ok"] else "differs"} for row in rows],
        "limits": [{"property": limit["property"], "expected": limit["value"],
                    "seen": limit["seen"], "note": limit["note"]} for limit in limits],
        "scopes": {row["what"].removeprefix("scope "): [
            {"what": d["what"], "expected": d["expected"], "seen": d["seen"],
             "verdict": "match" if d["ok"] else "differs"} for d in row["details"]]
            for row in rows if "details" in row},
        "scope_limits": [{"property": limit["property"], "scopes": limit["scopes"],
                          "expected": limit["expected"], "seen": limit["seen"],
                          "note": limit["note"]} for limit in scope_limits],
        "summary": summary(rows),
        "matched": all(row["ok"] for row in rows),
    }


# --- signals -------------------------------------------------------------------------------


class Interrupted(BaseException):
    """A stop signal arrived: raised in the main thread by the handler of :class:`_Signals`."""

    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum


class _Signals:
    """While the probe runs, SIGINT, SIGTERM and SIGHUP raise :class:`Interrupted` in the
    main thread; the handlers that were there are put back after.  A signal that the
    command was started with ignored (nohup, a background job) stays ignored.

    Only the first signal raises: once the probe is closing (:meth:`defer`), signals are
    only noted in ``caught``, so that the closing itself is never cut short.
    """

    def __init__(self) -> None:
        self.caught: int | None = None
        self._deferred = False
        self._saved: dict[int, Any] = {}

    def __enter__(self) -> _Signals:
        if threading.current_thread() is not threading.main_thread():
            return self
        for signum in STOP_SIGNALS:
            previous = signal.getsignal(signum)
            if previous == signal.SIG_IGN:
                continue
            signal.signal(signum, self._handle)
            self._saved[signum] = signal.SIG_DFL if previous is None else previous
        return self

    def _handle(self, signum: int, _frame: Any) -> None:
        if self.caught is None:
            self.caught = signum
        if not self._deferred:
            self._deferred = True
            raise Interrupted(signum)

    def defer(self) -> None:
        """From now on, only note signals."""
        self._deferred = True

    def __exit__(self, *exc_info: Any) -> None:
        self._deferred = True
        for signum, previous in self._saved.items():
            signal.signal(signum, previous)


# --- the command ---------------------------------------------------------------------------


def _say(err: IO[str], message: str) -> None:
    line = _escaped(message.replace("\n", "; "))
    if len(line) > 2000:
        line = line[:1999] + "…"
    try:
        err.write(line + "\n")
        err.flush()
    except (OSError, ValueError, AttributeError):
        pass


def run(parser: argparse.ArgumentParser, args: argparse.Namespace,
        out: IO[str], err: IO[str]) -> int:
    """Run the probe command; returns the exit status.

    A usage error found by the parser exits through it (SystemExit, status 2); every other
    error is one line on ``err``.
    """
    prog = parser.prog
    if (args.kind is None) == (args.record is None):
        parser.error("probe needs a kind (iphone or android) or --record FILE, not both")
    if args.record is not None and (args.device is not None or args.en
                                    or args.seed is not None):
        parser.error("--record takes its records from the file: no --device, --en or --seed")
    signals = _Signals()
    status = None
    with signals:
        try:
            status = _run(prog, args, out, err, signals)
        except Interrupted:
            pass
        except BadInput as exc:
            _say(err, f"{prog}: error: {exc}")
            status = BAD_INPUT
    if signals.caught is not None:
        _say(err, f"{prog}: interrupted ({signal.Signals(signals.caught).name})")
        return 128 + signals.caught
    assert status is not None
    return status


def _run(prog: str, args: argparse.Namespace, out: IO[str], err: IO[str],
         signals: _Signals) -> int:
    if not (math.isfinite(args.timeout) and args.timeout > 0):
        raise BadInput(f"--timeout must be a number of seconds above 0, not {args.timeout!r}")
    # Everything the input holds is checked before a browser starts.
    pairs: Iterable[Pair]
    if args.record is not None:
        pairs = _file_records(args.record, args.count)
        if not pairs:
            raise BadInput(f"no records in {'standard input' if args.record == '-' else repr(args.record)}")
    else:
        device = args.device
        if device is not None:
            try:
                device = resolve_name(args.kind, device)
            except UnknownDevice as exc:
                raise BadInput(str(exc)) from None
            if args.en and not can_be_english(device):
                raise BadInput(f"--en: {device!r} cannot have an English locale (its profiles "
                               "fix other languages): leave out --en or name another device")
        if args.seed is not None:
            random.seed(args.seed)
        pairs = _draws(args.kind, device, args.en, 1 if args.count is None else args.count)
    browser_path = args.browser
    if browser_path is None:
        browser_path = next(filter(None, map(shutil.which, BROWSER_NAMES)), None)
        if browser_path is None:
            _say(err, f"{prog}: no Chromium found on the PATH (looked for "
                      f"{', '.join(BROWSER_NAMES)}); name one with --browser PATH")
            return BROWSER_FAILED
    # Imported here, not at the top: the DevTools client and its HTTP server take longer to
    # import than the other commands take to run, and only this command needs them.
    from . import _devtools, _probe_compare, _probe_run, _probe_server

    # The records whose probes have started and not yet been reported, oldest first.
    started: deque[tuple[str, dict[str, Any]]] = deque()

    def command_lists() -> Iterator[list[tuple[str, dict[str, Any]]]]:
        for name, record in pairs:
            profile = automation.browser_profile(name, record)
            started.append((name, profile))
            yield automation.cdp_commands(profile)

    browser = server = results = None
    matched = total = 0
    try:
        # Site isolation on, as for real users: the cross-site frame runs out of process.
        browser = _devtools.Browser(browser_path, timeout=args.timeout, args=ISOLATION)
        server = _probe_server.ProbeServer()
        if not (args.json or args.quiet):
            out.write(f"browser: {_escaped(str(browser.version.get('product')))} "
                      f"({browser_path!r})\n\n")
            out.flush()
        results = _probe_run.probe_many(browser, server, command_lists())
        for seen in results:
            name, profile = started.popleft()
            rows = _probe_compare.compare(profile, seen)
            limits = _probe_compare.limit_rows(profile, seen)
            scope_limits = _probe_compare.scope_limit_rows(profile, seen)
            total += 1
            matched += all(row["ok"] for row in rows)
            if args.json:
                out.write(json.dumps(_json_report(name, profile, rows, limits, scope_limits),
                                     ensure_ascii=False) + "\n")
            elif args.quiet:
                out.write(f"{_escaped(name)} ({profile['kind']}): {summary(rows)}\n")
            else:
                out.writelines(line + "\n" for line in _report(name, profile, rows, limits,
                                                                scope_limits))
                out.write("\n")
            out.flush()
    except (_devtools.BrowserError, _devtools.CommandError) as exc:
        _say(err, f"{prog}: browser failure: {exc}")
        return BROWSER_FAILED
    finally:
        try:
            signals.defer()
            _close(browser, results, server, signals.caught is not None)
        except Interrupted:
            # The signal came as the closing began, before it was deferred: close now.
            _close(browser, results, server, True)
    if not args.json:
        out.write(f"{matched} of {total} records matched\n")
    return 0 if matched == total else MISMATCH


def _close(browser: Any, results: Any, server: Any, interrupted: bool) -> None:
    """End the browser first (its close is bounded; asked politely unless a signal came),
    then the probes' bookkeeping (which sends nothing to a closed browser) and the server."""
    if browser is not None:
        if interrupted:
            browser.close(grace=0)
        else:
            browser.close()
    if results is not None:
        results.close()
    if server is not None:
        server.close()
