"""The command line: print randomised agents or device names, or probe a browser with them.

Run it as ``python -m Guise`` (or ``guise`` once installed); ``--help`` tells the rest.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import sys
from collections.abc import Callable, Sequence
from typing import Any

from . import OrchardMask, RobotMask, _probe, automation
from ._catalogue import UnknownDevice, draw_among, resolve_name

DESCRIPTION = """\
Print randomised in-app web-view user agents with their device facts, or the names of a
device catalogue, or check records against a real Chromium (probe). Every draw goes through
Python's random module, so --seed N repeats the same output at every run."""

OUTPUT = """\
output:
  One JSON object per agent, one per line, keys in this order:
    name      the catalogue name of the device (or of the desktop profile)
    kind      "iphone", "android" or "desktop"
    ua        the user-agent string
    viewport  [width, height] of the web view in CSS pixels
    mobile    true, or false for a desktop agent
    locale    [locale code, language], such as ["en_US", "en"]
    ios       iPhone only: the iOS version, such as "18_0"
    android   Android only: the Android version, such as "15"
    model     Android only: the model code written into the string
  With --ua, the agent strings alone, one per line.

  --format FORM prints each agent in another form, still one JSON value per line:
    json        the object above (the default)
    playwright  keyword arguments for Playwright's new_context
    puppeteer   agent string, metadata, viewport, time zone and headers for Puppeteer
    profile     the browser profile: everything a page can read, for a phone record
    cdp         the DevTools commands that apply the profile, as [method, params] pairs
    chromium    the Chromium launch flags that carry what flags can, as a list of strings
  profile, cdp and chromium take iPhone and Android records only: `any` refuses them, as it
  may draw a desktop agent, whose browser is the one its agent string names.

exit status:
  0  success
  1  the output could not be written: standard output closed or full (a message says
     why on standard error), or the reader of a pipe gone, as in `... | head` (quietly)
  2  a bad option, an unknown device name, or filters that no device passes (the
     message goes to standard error)
  probe has statuses of its own: see `probe --help`."""

EXAMPLES = """\
examples:
  one random iPhone agent:
    %(prog)s iphone
  that model three times, with English locales:
    %(prog)s iphone --device "iPhone 15 Pro" --en -n 3
  five Android agent strings, the same at every run:
    %(prog)s android --seed 7 -n 5 --ua
  a Samsung with Android 14 or later, and a tablet:
    %(prog)s android --maker samsung --min-os 14
    %(prog)s android --form tablet
  ten agents of random kinds (iPhone, Android or desktop):
    %(prog)s any -n 10
  the Playwright options and the Chromium flags of the same Android agent:
    %(prog)s android --seed 7 --format playwright
    %(prog)s android --seed 7 --format chromium
  the Android device names, and those of the foldables:
    %(prog)s list android
    %(prog)s list android --form foldable
  three Android records shown to the local Chromium, value against value:
    %(prog)s probe android --seed 7 -n 3"""

FILTERS = """\
With filters, each agent is of a device drawn among those that pass them all (its record
then meets --min-os too); --device and the filters exclude each other."""

Record = dict[str, Any]
Draw = Callable[[], tuple[str, Record]]

#: The catalogues by command: how they are named in messages and how to read their names.
CATALOGUES: dict[str, tuple[str, Callable[[], list[str]]]] = {
    "iphone": ("iPhone", lambda: OrchardMask.list_devices()),
    "android": ("Android", lambda: RobotMask.list_android_devices()),
}

#: Filter option destinations, in the order of the filter arguments of automation.find_devices.
FILTER_KEYS = ("maker", "min_os", "form", "min_width", "max_width")


def _record_line(name: str, record: Record) -> dict[str, Any]:
    return {"name": name, "kind": _kind(record), **record}


def _cdp(name: str, record: Record) -> list[Any]:
    return automation.cdp_commands(automation.browser_profile(name, record))


def _chromium(name: str, record: Record) -> list[str]:
    return automation.chromium_args(automation.browser_profile(name, record))


#: The --format choices: how to shape an agent pair for printing, and whether the form needs
#: a phone record (a browser profile).
FORMATS: dict[str, tuple[Callable[[str, Record], Any], bool]] = {
    "json": (_record_line, False),
    "playwright": (automation.playwright_options, False),
    "puppeteer": (automation.puppeteer_options, False),
    "profile": (automation.browser_profile, True),
    "cdp": (_cdp, True),
    "chromium": (_chromium, True),
}


class UsageError(Exception):
    """A request the command cannot serve: its message goes to standard error, with status 2."""


class Parser(argparse.ArgumentParser):
    """An argument parser that lets a failed write of --help or --version to standard output
    reach :func:`main` (the base class would drop the error and exit with 0)."""

    def _print_message(self, message: str, file: Any = None) -> None:
        if message and file is not None and file is sys.stdout:
            file.write(message)
        else:
            super()._print_message(message, file)


def _count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def _filter_options() -> argparse.ArgumentParser:
    """The filter options shared by the iphone, android and list commands."""
    options = argparse.ArgumentParser(add_help=False)
    group = options.add_argument_group(
        "filters", "Keep the devices that pass every filter given.")
    group.add_argument("--maker", metavar="NAME",
                       help='the maker, any letter case: "samsung", "google", "apple", ...')
    group.add_argument("--min-os", metavar="VERSION",
                       help='the lowest OS version, such as 14, "17.4" or "17_4"')
    group.add_argument("--form", type=str.lower, choices=("phone", "foldable", "tablet"),
                       help="the shape of the screen: a phone, the open screen of a foldable "
                            "(nearly square), or a tablet")
    group.add_argument("--min-width", metavar="PX", type=int,
                       help="the narrowest viewport width in CSS pixels")
    group.add_argument("--max-width", metavar="PX", type=int,
                       help="the widest viewport width in CSS pixels")
    return options


def build_parser(prog: str | None = None) -> argparse.ArgumentParser:
    formatter = argparse.RawDescriptionHelpFormatter
    parser = Parser(
        prog=prog, description=DESCRIPTION, epilog=f"{OUTPUT}\n\n{EXAMPLES}",
        formatter_class=formatter)
    parser.add_argument("--version", action=_Version,
                        help="show program's version number and exit")

    draws = argparse.ArgumentParser(add_help=False)
    draws.add_argument("--en", action="store_true",
                       help="English locales only: en_US or en_GB for phones (else any of "
                            "the 30 locales) and, with any, only the desktop profiles whose "
                            "locale is English")
    draws.add_argument("-n", dest="count", metavar="COUNT", type=_count, default=1,
                       help="how many agents to print (default 1)")
    draws.add_argument("--seed", metavar="N", type=int,
                       help="seed Python's random module with N first, for repeatable output")
    shown = draws.add_mutually_exclusive_group()
    shown.add_argument("--ua", action="store_true",
                       help="print the agent strings alone, not JSON records")
    shown.add_argument("--format", metavar="FORM", type=str.lower, choices=tuple(FORMATS),
                       default="json",
                       help=f"the form of each line: {', '.join(FORMATS)} (default json; "
                            "the command line's own --help describes each)")
    filters = _filter_options()

    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    iphone = commands.add_parser(
        "iphone", parents=[draws, filters], formatter_class=formatter, help="iPhone agents",
        description="Print iPhone agents: of a random model, of the model --device names,\n"
                    f"or of a random model that passes the filters.\n\n{FILTERS}")
    android = commands.add_parser(
        "android", parents=[draws, filters], formatter_class=formatter, help="Android agents",
        description="Print Android agents: of a random device, of the device --device names,\n"
                    f"or of a random device that passes the filters.\n\n{FILTERS}")
    for sub, command in ((iphone, "iphone"), (android, "android")):
        sub.add_argument("--device", metavar="NAME",
                         help=f"a device name, as `list {command}` prints them (any letter "
                              "case)")
    commands.add_parser(
        "any", parents=[draws], formatter_class=formatter,
        help="a random kind of agent: iPhone, Android or desktop",
        description="Print agents of a random kind each: iPhone 51, Android 39 and desktop 10\n"
                    "times in 100. A desktop agent is named after its browser profile. With\n"
                    "--en, a desktop profile whose locale is not English is drawn again, which\n"
                    "leaves desktop about 7 times in 100.")
    lister = commands.add_parser(
        "list", parents=[filters], formatter_class=formatter,
        help="print the device names of a catalogue, one per line",
        description="Print the device names of a catalogue, one per line, in catalogue order:\n"
                    "all of them, or those that pass the filters.")
    lister.add_argument("catalogue", choices=("iphone", "android"))
    _probe.add_parser(commands, _count)
    return parser


class _Version(argparse.Action):
    """--version: the version is looked up only when asked for, since reading the package
    metadata costs more than the rest of a run."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: Any) -> None:
        super().__init__(option_strings, dest, nargs=0, **kwargs)

    def __call__(self, parser: argparse.ArgumentParser, *args: Any) -> None:
        parser._print_message(f"{parser.prog} {_version()}\n", sys.stdout)
        parser.exit()


def _version() -> str:
    from . import _installed_version

    return _installed_version() or "(not installed)"


def _kind(record: Record) -> str:
    if "ios" in record:
        return "iphone"
    if "android" in record:
        return "android"
    return "desktop"


def _device_name(prog: str, command: str, typed: str) -> str:
    """The catalogue's own spelling of a device name typed in any letter case."""
    try:
        return resolve_name(command, typed)
    except UnknownDevice as error:
        count = len(CATALOGUES[command][1]())
        raise UsageError(f"{error}\n`{prog} list {command}` prints all {count} names") from None


def _filters(args: argparse.Namespace) -> dict[str, Any]:
    """The filter options given, as keyword arguments of the automation helpers."""
    return {key: getattr(args, key) for key in FILTER_KEYS if getattr(args, key) is not None}


def _english_agent() -> tuple[str, Record]:
    """An agent of a random kind with an English locale: the mixed picker's draw, made again
    while it gives a desktop profile of another locale."""
    while True:
        name, record = RobotMask.get_random_agent(True)
        if record["locale"][1] == "en":
            return name, record


def _drawer(prog: str, args: argparse.Namespace) -> Draw:
    """The call that yields one (name, record) pair for the chosen command."""
    en, command = args.en, args.command
    if command == "any":
        return _english_agent if en else lambda: RobotMask.get_random_agent(False)
    filters = _filters(args)
    if args.device is not None:
        if filters:
            raise UsageError("--device names one device; the filters choose among many: "
                             "give one or the other")
        device = _device_name(prog, command, args.device)
        if command == "iphone":
            return lambda: (device, OrchardMask.get_user_agent(device, en))
        return lambda: (device, RobotMask.get_android_user_agent(en, device))
    if filters:
        # The names are found once, before any output; each agent is then drawn among them
        # as draw_device draws.
        names, min_os = _find(command, filters), filters.get("min_os")
        return lambda: draw_among(names, min_os, en)
    if command == "iphone":
        return lambda: OrchardMask.get_random_device(en)
    return lambda: RobotMask.get_random_android_device(en)


def _find(catalogue: str, filters: dict[str, Any]) -> list[str]:
    """The names of a catalogue that pass the filters; a bad filter or no name is an error."""
    try:
        names = automation.find_devices(kind=catalogue, **filters)
    except (TypeError, ValueError) as error:
        raise UsageError(str(error)) from None
    if not names:
        described = ", ".join(f"{key}={value!r}" for key, value in filters.items())
        raise UsageError(f"no {CATALOGUES[catalogue][0]} device matches {described}")
    return names


def _line(name: str, record: Record, args: argparse.Namespace) -> str:
    """One output line for an agent pair, in the form the options ask for."""
    if args.ua:
        return record["ua"]
    shape, _ = FORMATS[args.format]
    return json.dumps(shape(name, record), ensure_ascii=False)


def _run(prog: str, args: argparse.Namespace) -> None:
    if args.command == "list":
        filters = _filters(args)
        if filters:
            names = _find(args.catalogue, filters)
        else:
            names = CATALOGUES[args.catalogue][1]()
        _out().writelines(f"{name}\n" for name in names)
        return
    if args.command == "any" and FORMATS[args.format][1]:
        raise UsageError(f"--format {args.format} needs a phone record, and `any` may draw a "
                         "desktop agent: use `iphone` or `android`, or --format json, "
                         "playwright or puppeteer")
    draw = _drawer(prog, args)
    if args.seed is not None:
        random.seed(args.seed)
    out = _out()
    for _ in range(args.count):
        name, record = draw()
        out.write(_line(name, record, args) + "\n")


class OutputClosed(OSError):
    """Standard output was closed before the command started (as by ``>&-``)."""


def _out():
    if sys.stdout is None:
        raise OutputClosed("standard output is closed")
    return sys.stdout


def _flush() -> None:
    if sys.stdout is not None:
        sys.stdout.flush()


def _say(message: str) -> None:
    """Write a line to standard error, if there is one to write to."""
    try:
        if sys.stderr is not None:
            sys.stderr.write(message + "\n")
            sys.stderr.flush()
    except (OSError, ValueError):
        pass


def _drop_output() -> None:
    """Point standard output at the null device, so that the interpreter's final flush of
    what is still buffered does not fail again on the way out."""
    try:
        fd = sys.stdout.fileno()
        devnull = os.open(os.devnull, os.O_WRONLY)
    except (AttributeError, OSError, ValueError):
        return
    try:
        os.dup2(devnull, fd)
    finally:
        os.close(devnull)


def main(argv: Sequence[str] | None = None, prog: str | None = None) -> int:
    """Run the command line with argv (default: sys.argv[1:]); returns the exit status."""
    parser = build_parser(prog)
    try:
        try:
            args = parser.parse_args(argv)
        except SystemExit as stop:
            # --help or --version printed (status 0), or a usage message did (status 2).
            _flush()
            return stop.code if isinstance(stop.code, int) else 2
        if args.command == "probe":
            # The probe command has exit statuses of its own (see `probe --help`).
            try:
                status = _probe.run(args.probe_parser, args, _out(), sys.stderr)
            except SystemExit as stop:
                # A usage error found after parsing, reported through the probe's parser.
                status = stop.code if isinstance(stop.code, int) else 2
            _flush()
            return status
        try:
            _run(parser.prog, args)
        except UsageError as error:
            _say(f"{parser.prog} {args.command}: error: {error}")
            return 2
        _flush()
    except OutputClosed as error:
        _say(f"{parser.prog}: {error}")
        return 1
    except BrokenPipeError:
        # The reader went away (`... | head`): stop quietly.
        _drop_output()
        return 1
    except OSError as error:
        _drop_output()
        _say(f"{parser.prog}: cannot write to standard output: "
             f"{error.strerror or error}")
        return 1
    return 0
