"""The ``probe`` command: show agent records to a real Chromium and compare what it shows back.

For each record the command builds the browser profile, opens a fresh browser context in one
headless browser, applies the profile through the DevTools protocol, loads a probe page from
a loopback HTTP server of its own and prints, value by value, the record's value against the
browser's.  Exit status 0 means every value matched.
"""

from __future__ import annotations

import argparse
import json
import random
import shutil
import sys
from collections.abc import Iterator
from typing import IO, Any

from . import OrchardMask, RobotMask
from . import automation

#: Exit statuses besides 0 (all matched) and 2 (bad usage or input, as argparse uses it).
MISMATCH = 1
BROWSER_FAILED = 3

DESCRIPTION = """\
Launch a Chromium headless, apply each record's browser profile through the DevTools
protocol (over --remote-debugging-pipe), load a built-in probe page from a loopback server,
and print the record's values against what the page and the server saw. Each record gets a
fresh browser context in one browser process. The iPhone limits (what Chromium cannot make
Safari-like) are listed apart and do not count as mismatches."""

EPILOG = """\
exit status:
  0 every compared value matched; 1 some value differs; 2 bad usage, an unknown device name
  or a record that does not fit its catalogue; 3 the browser is missing, is not a Chromium,
  crashed or did not answer in time (it is stopped either way).

examples:
  %(prog)s android --seed 7 -n 3
  %(prog)s iphone --device "iPhone 15 Pro" --browser /usr/bin/chromium
  python3.12 -m Guise android -n 5 | %(prog)s --record -"""

BROWSER_NAMES = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")


def add_parser(commands: Any, count: Any) -> argparse.ArgumentParser:
    """Add the ``probe`` subcommand to the command line's subparsers (``count`` checks -n)."""
    sub = commands.add_parser(
        "probe", formatter_class=argparse.RawDescriptionHelpFormatter,
        help="check records against a real Chromium", description=DESCRIPTION,
        epilog=EPILOG)
    sub.add_argument("kind", nargs="?", choices=("iphone", "android"),
                     help="the kind of record to draw (not with --record)")
    sub.add_argument("--device", metavar="NAME", help="a device name of that kind")
    sub.add_argument("--en", action="store_true",
                     help="English locale only (en_US or en_GB); else any of the 30 locales")
    sub.add_argument("-n", dest="count", metavar="COUNT", type=count, default=1,
                     help="how many records to draw and probe (default 1)")
    sub.add_argument("--seed", metavar="N", type=int,
                     help="seed Python's random module with N first, as the draw commands do")
    sub.add_argument("--record", metavar="FILE",
                     help="probe the records of a file of JSON lines, as the draw commands "
                          "print them ('-' for standard input), instead of drawing")
    sub.add_argument("--browser", metavar="PATH",
                     help="the Chromium executable (default: the first of "
                          f"{', '.join(BROWSER_NAMES)} on the PATH)")
    sub.add_argument("--timeout", metavar="SECONDS", type=float, default=30.0,
                     help="how long to wait for any answer of the browser (default 30)")
    sub.set_defaults(probe_parser=sub)
    return sub


def _draws(args: argparse.Namespace) -> Iterator[tuple[str, dict[str, Any]]]:
    if args.seed is not None:
        random.seed(args.seed)
    for _ in range(args.count):
        if args.kind == "iphone":
            if args.device is None:
                yield OrchardMask.get_random_device(args.en)
            else:
                yield args.device, OrchardMask.get_user_agent(args.device, args.en)
        elif args.device is None:
            yield RobotMask.get_random_android_device(args.en)
        else:
            yield args.device, RobotMask.get_android_user_agent(args.en, args.device)


def _read_records(source: IO[str]) -> list[tuple[str, dict[str, Any]]]:
    pairs = []
    for number, line in enumerate(source, 1):
        if not line.strip():
            continue
        try:
            obj = json.loads(line)
        except ValueError as exc:
            raise ValueError(f"line {number}: not JSON ({exc})") from None
        if not isinstance(obj, dict) or not isinstance(obj.get("name"), str):
            raise ValueError(f"line {number}: expected an object with a \"name\", as "
                             "`python -m Guise android` prints")
        name = obj.pop("name")
        obj.pop("kind", None)
        for key in ("viewport", "locale"):
            if isinstance(obj.get(key), list):
                obj[key] = tuple(obj[key])
        pairs.append((name, obj))
    return pairs


def _text(value: Any) -> str:
    return value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)


def _table(rows: list[list[str]]) -> list[str]:
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]) - 1)]
    return ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)) + "  " + row[-1]
            for row in rows]


def _report(out: IO[str], name: str, profile: dict[str, Any], rows: list[dict[str, Any]],
            limits: list[dict[str, Any]]) -> None:
    failed = sum(not row["ok"] for row in rows)
    verdict = "all match" if not failed else f"{failed} of {len(rows)} differ"
    out.write(f"{name} ({profile['kind']}): {verdict}\n")
    lines = [["", "value", "record", "browser"]]
    for row in rows:
        lines.append(["ok" if row["ok"] else "DIFF", row["what"], _text(row["expected"]),
                      _text(row["seen"])])
    out.writelines(f"  {line.rstrip()}\n" for line in _table(lines))
    if limits:
        out.write("  limits (Chromium cannot make these Safari-like; not compared):\n")
        lines = [["property", "Safari", "browser", "note"]]
        lines += [[lim["property"], lim["safari"], lim["seen"], lim["note"]] for lim in limits]
        out.writelines(f"    {line.rstrip()}\n" for line in _table(lines))
    out.write("\n")


def run(parser: argparse.ArgumentParser, args: argparse.Namespace,
        out: IO[str], err: IO[str]) -> int:
    """Run the probe command; returns the exit status."""
    if (args.kind is None) == (args.record is None):
        parser.error("probe needs a kind (iphone or android) or --record FILE, not both")
    if args.record is not None and (args.device or args.en or args.seed is not None):
        parser.error("--record takes its records from the file: no --device, --en or --seed")
    if not args.timeout > 0:
        parser.error("--timeout must be more than 0")
    browser_path = args.browser
    if browser_path is None:
        browser_path = next(filter(None, map(shutil.which, BROWSER_NAMES)), None)
        if browser_path is None:
            err.write(f"no Chromium found on the PATH (looked for {', '.join(BROWSER_NAMES)}); "
                      "name one with --browser PATH\n")
            return BROWSER_FAILED
    # Every record and profile is made first, so bad input stops before a browser starts.
    try:
        if args.record is None:
            pairs = list(_draws(args))
        elif args.record == "-":
            pairs = _read_records(sys.stdin)
        else:
            with open(args.record, encoding="utf-8") as source:
                pairs = _read_records(source)
        profiles = [(name, automation.browser_profile(name, record)) for name, record in pairs]
    except (ValueError, TypeError, OSError) as exc:
        err.write(f"{exc}\n")
        return 2
    if not profiles:
        err.write("no records to probe\n")
        return 2
    # Imported here, not at the top: the DevTools client and its HTTP server take longer to
    # import than the other commands take to run, and only this command needs them.
    from . import _devtools, _probe_compare, _probe_run, _probe_server

    failed = 0
    try:
        with _devtools.Browser(browser_path, timeout=args.timeout) as browser, \
                _probe_server.ProbeServer() as server:
            out.write(f"browser: {browser.version.get('product')} ({browser_path})\n\n")
            seen_all = _probe_run.probe_many(
                browser, server, (automation.cdp_commands(p) for _n, p in profiles))
            for (name, profile), seen in zip(profiles, seen_all):
                rows = _probe_compare.compare(profile, seen)
                failed += any(not row["ok"] for row in rows)
                _report(out, name, profile, rows, _probe_compare.limit_rows(profile, seen))
    except (_devtools.BrowserError, _devtools.CommandError) as exc:
        err.write(f"browser failure: {exc}\n")
        return BROWSER_FAILED
    out.write(f"{len(profiles) - failed} of {len(profiles)} records matched\n")
    return MISMATCH if failed else 0
