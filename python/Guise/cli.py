"""The command line: print randomised agents or device names, or probe a browser with them.

Run it as ``python -m Guise`` (or ``guise`` once installed); ``--help`` tells the rest.

A plain draw (``iphone``, ``android`` or ``any`` with --device, --en, -n, --seed, --ua or
--format) and a plain ``list`` are read and run without argparse, json or the browser helpers,
which take longer to import than such a command takes to run; every other command line,
including each one the quick reading cannot vouch for, goes through the full argparse parser,
so what is accepted and every message stay the parser's own.
"""

from __future__ import annotations

import os
import sys

if sys.version_info >= (3, 13):
    import warnings

    # The extension modules are built once for the stable ABI of 3.12 and load unchanged in
    # later versions, where each one warns at import that it was compiled for another version.
    # That notice says nothing to someone running the command: drop it, and only it.
    warnings.filterwarnings(
        "ignore", category=RuntimeWarning,
        message=r"compile time Python version \d+\.\d+ of module "
                r"'Guise\.(?:OrchardMask|RobotMask)' does not match runtime version \d+\.\d+\Z")

TYPE_CHECKING = False
if TYPE_CHECKING:
    from argparse import ArgumentParser, Namespace
    from collections.abc import Callable, Sequence
    from types import ModuleType
    from typing import Any

    Record = dict[str, Any]
    Draw = Callable[[], tuple[str, Record]]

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
    profile     the browser profile: everything a page can read
    cdp         the DevTools commands that apply the profile, as [method, params] pairs
    chromium    the Chromium launch flags that carry what flags can, as a list of strings
  Every form takes every kind of agent, desktop ones included.

exit status:
  0  success
  1  the output could not be written: standard output closed or full (a message says
     why on standard error), or the reader of a pipe gone, as in `... | head` (quietly)
  2  a bad option, an unknown device name, filters that no device passes, or --en for
     a device that has no English locale (the message goes to standard error)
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


#: The commands that draw agents, and every command: a command line names one first.
DRAW_COMMANDS = ("iphone", "android", "any")
COMMANDS = (*DRAW_COMMANDS, "list", "probe")

#: How messages name the catalogue of each phone command.
LABELS = {"iphone": "iPhone", "android": "Android"}

#: The --format choices.
FORMS = ("json", "playwright", "puppeteer", "profile", "cdp", "chromium")

#: Filter option destinations, in the order of the filter arguments of find_devices.
FILTER_KEYS = ("maker", "min_os", "form", "min_width", "max_width")


class UsageError(Exception):
    """A request the command cannot serve: its message goes to standard error, with status 2."""


class Arguments:
    """The options of a command line as attributes, as argparse's Namespace holds them."""

    def __init__(self, **values: Any) -> None:
        self.__dict__.update(values)


# --- the catalogues ----------------------------------------------------------------------


def _module(command: str) -> ModuleType:
    """The extension module that draws for a command, imported on first use: OrchardMask
    for iphone, RobotMask for android and any."""
    if command == "iphone":
        from . import OrchardMask as module
    else:
        from . import RobotMask as module
    return module


def _names(command: str) -> list[str]:
    """The device names of a phone catalogue, in catalogue order."""
    module = _module(command)
    return module.list_devices() if command == "iphone" else module.list_android_devices()


def _device_name(prog: str, command: str, typed: str) -> str:
    """The catalogue's own spelling of a device name typed in any letter case."""
    from ._catalogue import UnknownDevice, resolve_name

    try:
        return resolve_name(command, typed)
    except UnknownDevice as error:
        count = len(_names(command))
        raise UsageError(f"{error}\n`{prog} list {command}` prints all {count} names") from None


def _filters(args: Arguments | Namespace) -> dict[str, Any]:
    """The filter options given, as keyword arguments of the catalogue helpers."""
    return {key: getattr(args, key) for key in FILTER_KEYS if getattr(args, key) is not None}


def _described(filters: dict[str, Any]) -> str:
    return ", ".join(f"{key}={value!r}" for key, value in filters.items())


def _find(command: str, filters: dict[str, Any]) -> list[str]:
    """The names of a catalogue that pass the filters; a bad filter or no name is an error."""
    from ._catalogue import find_devices

    try:
        names = find_devices(kind=command, **filters)
    except (TypeError, ValueError) as error:
        raise UsageError(str(error)) from None
    if not names:
        raise UsageError(f"no {LABELS[command]} device matches {_described(filters)}")
    return names


# --- drawing -----------------------------------------------------------------------------


#: How many draws in a row may give a record of another language before --en gives up: with
#: the catalogues' few devices of fixed other languages, a chance too small ever to happen,
#: but a bound all the same, should a catalogue leave no device that can be English.
MAX_REDRAWS = 1000


def _english(draw: Draw) -> Draw:
    """The module's own draw made again while it gives a record whose locale is not English:
    a device or desktop profile whose locale is fixed to another language is drawn again, not
    printed. (``_catalogue.english_record`` draws the same, but importing that module costs
    more than a plain draw takes.)"""

    def english() -> tuple[str, Record]:
        for _ in range(MAX_REDRAWS):
            name, record = draw()
            if record["locale"][1] == "en":
                return name, record
        raise RuntimeError(f"{MAX_REDRAWS} draws in a row gave no English record")

    return english


def _drawer(prog: str, args: Arguments | Namespace) -> Draw:
    """The call that yields one (name, record) pair for the chosen command."""
    en, command = args.en, args.command
    filters = {} if command == "any" else _filters(args)
    if command != "any" and args.device is not None:
        if filters:
            raise UsageError("--device names one device; the filters choose among many: "
                             "give one or the other")
        from ._catalogue import can_be_english, english_record

        device = _device_name(prog, command, args.device)
        module = _module(command)
        if not en:
            if command == "iphone":
                return lambda: (device, module.get_user_agent(device, False))
            return lambda: (device, module.get_android_user_agent(False, device))
        if not can_be_english(device):
            raise UsageError(f"--en: {device!r} cannot have an English locale (its profiles "
                             "fix other languages): leave out --en or name another device")
        return lambda: english_record(command, device)
    if filters:
        from ._catalogue import can_be_english, draw_among

        # The names are found once, before any output; each agent is then drawn among them
        # as draw_device draws (with en, among those that can be English, until it is).
        names, min_os = _find(command, filters), filters.get("min_os")
        if en and not any(map(can_be_english, names)):
            raise UsageError(f"no {LABELS[command]} device that matches {_described(filters)} "
                             "can have an English locale")
        return lambda: draw_among(names, min_os, en)
    module = _module(command)
    draw = {"iphone": lambda: module.get_random_device(en),
            "android": lambda: module.get_random_android_device(en),
            "any": lambda: module.get_random_agent(en)}[command]
    return _english(draw) if en else draw


# --- output ------------------------------------------------------------------------------

#: How JSON writes the characters a string cannot hold as they are: the escapes of
#: json.dumps(..., ensure_ascii=False), which leaves every other character as it is.
_ESCAPES = {code: f"\\u{code:04x}" for code in range(0x20)}
_ESCAPES.update({ord('"'): '\\"', ord("\\"): "\\\\", ord("\b"): "\\b", ord("\f"): "\\f",
                 ord("\n"): "\\n", ord("\r"): "\\r", ord("\t"): "\\t"})


class _NotPlain(Exception):
    """A value of a type :func:`_plain_json` leaves to the json module."""


def _plain_json(value: Any) -> str:
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    kind = type(value)
    if kind is str:
        return f'"{value.translate(_ESCAPES)}"'
    if kind is int:
        return int.__repr__(value)
    if kind is list or kind is tuple:
        return f"[{', '.join(map(_plain_json, value))}]"
    if kind is dict and all(type(key) is str for key in value):
        return "{%s}" % ", ".join(f"{_plain_json(key)}: {_plain_json(item)}"
                                  for key, item in value.items())
    raise _NotPlain


def json_text(value: Any) -> str:
    """``json.dumps(value, ensure_ascii=False)``, written here for the types a record holds
    (str, int, bool, None, lists, tuples and dicts with str keys), since the json module
    imports re and takes longer to import than a plain draw takes to run; any other value
    goes to json itself."""
    try:
        return _plain_json(value)
    except _NotPlain:
        import json

        return json.dumps(value, ensure_ascii=False)


def _shape(form: str) -> Callable[[str, Record], Any]:
    """The helper that turns an agent pair into a --format form other than json."""
    from . import automation

    if form == "cdp":
        return lambda name, record: automation.cdp_commands(
            automation.browser_profile(name, record))
    if form == "chromium":
        return lambda name, record: automation.chromium_args(
            automation.browser_profile(name, record))
    return {"playwright": automation.playwright_options,
            "puppeteer": automation.puppeteer_options,
            "profile": automation.browser_profile}[form]


def _liner(args: Arguments | Namespace) -> Callable[[str, Record], str]:
    """The call that makes the output line of an agent pair, in the form the options ask for."""
    if args.ua:
        return lambda name, record: record["ua"]
    if args.format != "json":
        shape = _shape(args.format)
        return lambda name, record: json_text(shape(name, record))
    if args.command != "any":
        kind = args.command
        return lambda name, record: json_text({"name": name, "kind": kind, **record})
    from ._kinds import record_kind

    return lambda name, record: json_text(
        {"name": name, "kind": record_kind(record).lower(), **record})


def _run(prog: str, args: Arguments | Namespace) -> None:
    if args.command == "list":
        filters = _filters(args)
        names = _find(args.catalogue, filters) if filters else _names(args.catalogue)
        _out().writelines(f"{name}\n" for name in names)
        return
    draw = _drawer(prog, args)
    line = _liner(args)
    if args.seed is not None:
        import random

        random.seed(args.seed)
    out = _out()
    for _ in range(1 if args.count is None else args.count):
        name, record = draw()
        out.write(line(name, record) + "\n")


class OutputClosed(OSError):
    """Standard output was closed before the command started (as by ``>&-``)."""


def _out() -> Any:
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


# --- reading the command line ------------------------------------------------------------


def _whole(text: str) -> int | None:
    try:
        return int(text)
    except ValueError:
        return None


def _count(text: str) -> int:
    """-n as argparse reads it: a whole number of 1 or more."""
    value = _whole(text)
    if value is None or value < 1:
        import argparse

        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}" if value is None
                                         else f"must be 1 or more, not {value}")
    return value


def _quick_count(text: str) -> int | None:
    value = _whole(text)
    return value if value is not None and value >= 1 else None


def _quick_form(text: str) -> str | None:
    form = text.lower()
    return form if form in FORMS else None


#: The options of a plain draw that take a value: where the value goes and how it is read
#: (None for a value the parser would refuse).
_QUICK_VALUES: dict[str, tuple[str, Callable[[str], Any]]] = {
    "--device": ("device", str),
    "-n": ("count", _quick_count),
    "--seed": ("seed", _whole),
    "--format": ("format", _quick_form),
}


def quick_args(argv: Sequence[str]) -> Arguments | None:
    """The options of a plain draw or list command, read without argparse; None for any
    other command line.

    Only ``list iphone``, ``list android`` and a draw command followed by options spelled out
    in full (no abbreviation, no ``--option=value``), each at most once, with values that do
    not start with "-" and that the parser accepts, are read here; the result is what the
    parser gives for them. Everything else (help, filters, repeated options, mistakes) is None
    and goes to the parser, which accepts or reports it in its own words.
    """
    if len(argv) == 2 and argv[0] == "list" and argv[1] in LABELS:
        return Arguments(command="list", catalogue=argv[1], **dict.fromkeys(FILTER_KEYS))
    if not argv or argv[0] not in DRAW_COMMANDS:
        return None
    command = argv[0]
    values: dict[str, Any] = {"command": command, "en": False, "count": None, "seed": None,
                              "ua": False, "format": "json"}
    if command != "any":
        values.update(dict.fromkeys(("device", *FILTER_KEYS)))
    seen = set()
    rest = iter(argv[1:])
    for option in rest:
        if option in seen:
            return None
        seen.add(option)
        if option in ("--en", "--ua"):
            values[option[2:]] = True
            continue
        if option not in _QUICK_VALUES or (option == "--device" and command == "any"):
            return None
        text = next(rest, None)
        if text is None or text.startswith("-"):
            return None
        dest, read = _QUICK_VALUES[option]
        value = read(text)
        if value is None:
            return None
        values[dest] = value
    if values["ua"] and "--format" in seen:
        return None
    return Arguments(**values)


def shared_options(device: bool = True) -> ArgumentParser:
    """The options the draw commands and probe share, declared once as a parent parser:
    --device NAME (left out for `any`, which picks its own devices), --en, -n COUNT and
    --seed N. -n stays None when it is not given, so that a command can tell; the draw
    commands then print one agent."""
    import argparse

    options = argparse.ArgumentParser(add_help=False)
    if device:
        options.add_argument("--device", metavar="NAME",
                             help="a device name, as `list iphone` or `list android` prints "
                                  "them (any letter case)")
    options.add_argument("--en", action="store_true",
                         help="English locales only: en_US or en_GB (else any of the 30 "
                              "locales); a device whose locale is fixed to another language "
                              "is drawn again, or refused when --device names it; with any, "
                              "only the desktop profiles whose locale is English")
    options.add_argument("-n", dest="count", metavar="COUNT", type=_count,
                         help="how many records to draw (default 1); with probe --record, "
                              "how many records of the file to probe (default all)")
    options.add_argument("--seed", metavar="N", type=int,
                         help="seed Python's random module with N first, for repeatable "
                              "output")
    return options


def _filter_options() -> ArgumentParser:
    """The filter options shared by the iphone, android and list commands."""
    import argparse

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


def _output_options() -> ArgumentParser:
    """--ua and --format, the forms a draw command prints in."""
    import argparse

    options = argparse.ArgumentParser(add_help=False)
    shown = options.add_mutually_exclusive_group()
    shown.add_argument("--ua", action="store_true",
                       help="print the agent strings alone, not JSON records")
    shown.add_argument("--format", metavar="FORM", type=str.lower, choices=FORMS,
                       default="json",
                       help=f"the form of each line: {', '.join(FORMS)} (default json; "
                            "the command line's own --help describes each)")
    return options


def picker_odds() -> tuple[int, int, int]:
    """How many times in a hundred ``RobotMask.get_random_agent`` picks an iPhone, an Android
    and a desktop agent: the package's picker_odds.inc, which the module's tables include."""
    with open(os.path.join(os.path.dirname(__file__), "picker_odds.inc"), encoding="ascii") as f:
        text = "".join(line for line in f if not line.lstrip().startswith("//"))
    iphone, android, desktop = (int(number) for number in text.split(","))
    return iphone, android, desktop


def _any_description() -> str:
    """The any command's description, its figures made from the picker's odds (read only when
    the help is printed). With --en the whole pick is made again while its locale is of
    another language: each kind keeps the share of its names or profiles that can be
    English."""
    from ._catalogue import can_be_english
    from .BureauMask import USER_AGENTS

    odds = picker_odds()
    english = [[can_be_english(name) for name in _names("iphone")],
               [can_be_english(name) for name in _names("android")],
               [profile["locale"][1] == "en" for profile in USER_AGENTS.values()]]
    kept = [n * sum(can) / len(can) for n, can in zip(odds, english)]
    iphone, android, desktop = odds
    return (f"Print agents of a random kind each: iPhone {iphone}, Android {android} and desktop "
            f"{desktop}\ntimes in 100. A desktop agent is named after its browser profile. With"
            f"\n--en, a desktop profile whose locale is not English is drawn again, which\n"
            f"leaves desktop about {round(100 * kept[2] / sum(kept))} times in 100.")


def build_parser(prog: str | None = None, only: str | None = None) -> ArgumentParser:
    """The argparse parser of the command line. With ``only``, one of COMMANDS, the parser
    holds that command alone, which reads a command line that starts with it as the whole
    parser does, without building (or importing) the others."""
    import argparse

    class Parser(argparse.ArgumentParser):
        """An argument parser that lets a failed write of --help or --version to standard
        output reach :func:`main` (the base class would drop the error and exit with 0).
        ``describe``, when given, makes the description when the help is first formatted."""

        def __init__(self, *args: Any, describe: Callable[[], str] | None = None,
                     **kwargs: Any) -> None:
            super().__init__(*args, **kwargs)
            self._describe = describe

        def format_help(self) -> str:
            if self._describe is not None:
                self.description, self._describe = self._describe(), None
            return super().format_help()

        def _print_message(self, message: str, file: Any = None) -> None:
            if message and file is not None and file is sys.stdout:
                file.write(message)
            else:
                super()._print_message(message, file)

    class Version(argparse.Action):
        """--version: the version is looked up only when asked for, since reading the
        package metadata costs more than the rest of a run."""

        def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: Any) -> None:
            super().__init__(option_strings, argparse.SUPPRESS, nargs=0,
                             default=argparse.SUPPRESS, **kwargs)

        def __call__(self, parser: ArgumentParser, *args: Any) -> None:
            parser._print_message(f"{parser.prog} {_version()}\n", sys.stdout)
            parser.exit()

    formatter = argparse.RawDescriptionHelpFormatter
    parser = Parser(
        prog=prog, description=DESCRIPTION, epilog=f"{OUTPUT}\n\n{EXAMPLES}",
        formatter_class=formatter)
    parser.add_argument("--version", action=Version,
                        help="show program's version number and exit")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for command, device in (("iphone", "model"), ("android", "device")):
        if only in (None, command):
            commands.add_parser(
                command, parents=[shared_options(), _output_options(), _filter_options()],
                formatter_class=formatter, help=f"{LABELS[command]} agents",
                description=f"Print {LABELS[command]} agents: of a random {device}, of the "
                            f"{device} --device names,\nor of a random {device} that passes "
                            f"the filters.\n\n{FILTERS}")
    if only in (None, "any"):
        commands.add_parser(
            "any", parents=[shared_options(device=False), _output_options()],
            formatter_class=formatter, help="a random kind of agent: iPhone, Android or desktop",
            describe=_any_description)
    if only in (None, "list"):
        lister = commands.add_parser(
            "list", parents=[_filter_options()], formatter_class=formatter,
            help="print the device names of a catalogue, one per line",
            description="Print the device names of a catalogue, one per line, in catalogue "
                        "order:\nall of them, or those that pass the filters.")
        lister.add_argument("catalogue", choices=("iphone", "android"))
    if only in (None, "probe"):
        from . import _probe

        _probe.add_parser(commands, parents=[shared_options()])
    return parser


def _version() -> str:
    from . import _installed_version

    return _installed_version() or "(not installed)"


def main(argv: Sequence[str] | None = None, prog: str | None = None) -> int:
    """Run the command line with argv (default: sys.argv[1:]); returns the exit status."""
    argv = sys.argv[1:] if argv is None else list(argv)
    if prog is None:
        prog = os.path.basename(sys.argv[0])   # the name argparse gives the program itself
    try:
        args: Arguments | Namespace | None = quick_args(argv)
        if args is None:
            parser = build_parser(prog, argv[0] if argv and argv[0] in COMMANDS else None)
            try:
                args = parser.parse_args(argv)
            except SystemExit as stop:
                # --help or --version printed (status 0), or a usage message did (status 2).
                _flush()
                return stop.code if isinstance(stop.code, int) else 2
        if args.command == "probe":
            from . import _probe

            # The probe command has exit statuses of its own (see `probe --help`).
            try:
                status = _probe.run(args.probe_parser, args, _out(), sys.stderr)
            except SystemExit as stop:
                # A usage error found after parsing, reported through the probe's parser.
                status = stop.code if isinstance(stop.code, int) else 2
            _flush()
            return status
        try:
            _run(prog, args)
        except UsageError as error:
            _say(f"{prog} {args.command}: error: {error}")
            return 2
        _flush()
    except OutputClosed as error:
        _say(f"{prog}: {error}")
        return 1
    except BrokenPipeError:
        # The reader went away (`... | head`): stop quietly.
        _drop_output()
        return 1
    except OSError as error:
        _drop_output()
        _say(f"{prog}: cannot write to standard output: {error.strerror or error}")
        return 1
    return 0
