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

from . import OrchardMask, RobotMask, _probe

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

exit status:
  0 on success; 2 for a bad option or an unknown device name (the catalogue's message,
  which lists the known names, goes to standard error)."""

EXAMPLES = """\
examples:
  one random iPhone agent:
    %(prog)s iphone
  that model three times, with English locales:
    %(prog)s iphone --device "iPhone 15 Pro" --en -n 3
  five Android agent strings, the same at every run:
    %(prog)s android --seed 7 -n 5 --ua
  ten agents of random kinds (iPhone, Android or desktop):
    %(prog)s any -n 10
  the Android device names:
    %(prog)s list android
  three Android records shown to the local Chromium, value against value:
    %(prog)s probe android --seed 7 -n 3"""

Record = dict[str, Any]
Draw = Callable[[], tuple[str, Record]]


def _count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def build_parser(prog: str | None = None) -> argparse.ArgumentParser:
    formatter = argparse.RawDescriptionHelpFormatter
    parser = argparse.ArgumentParser(
        prog=prog, description=DESCRIPTION, epilog=f"{OUTPUT}\n\n{EXAMPLES}",
        formatter_class=formatter)
    parser.add_argument("--version", action=_Version,
                        help="show program's version number and exit")

    draws = argparse.ArgumentParser(add_help=False)
    draws.add_argument("--en", action="store_true",
                       help="English locale only (en_US or en_GB); else any of the 30 locales")
    draws.add_argument("-n", dest="count", metavar="COUNT", type=_count, default=1,
                       help="how many agents to print (default 1)")
    draws.add_argument("--seed", metavar="N", type=int,
                       help="seed Python's random module with N first, for repeatable output")
    draws.add_argument("--ua", action="store_true",
                       help="print the agent strings alone, not JSON records")

    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    iphone = commands.add_parser(
        "iphone", parents=[draws], formatter_class=formatter, help="iPhone agents",
        description="Print iPhone agents: of a random model, or of the model --device names.")
    android = commands.add_parser(
        "android", parents=[draws], formatter_class=formatter, help="Android agents",
        description="Print Android agents: of a random device, or of the device --device names.")
    for sub, command in ((iphone, "iphone"), (android, "android")):
        sub.add_argument("--device", metavar="NAME",
                         help=f"a device name, as `list {command}` prints them")
    commands.add_parser(
        "any", parents=[draws], formatter_class=formatter,
        help="a random kind of agent: iPhone, Android or desktop",
        description="Print agents of a random kind each: iPhone 51, Android 39 and desktop 10 "
                    "times in 100. A desktop agent is named after its browser profile.")
    lister = commands.add_parser(
        "list", help="print the device names of a catalogue, one per line",
        description="Print the device names of a catalogue, one per line, in catalogue order.")
    lister.add_argument("catalogue", choices=("iphone", "android"))
    _probe.add_parser(commands, _count)
    return parser


class _Version(argparse.Action):
    """--version: the version is looked up only when asked for."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: Any) -> None:
        super().__init__(option_strings, dest, nargs=0, **kwargs)

    def __call__(self, parser: argparse.ArgumentParser, *args: Any) -> None:
        from . import __version__

        sys.stdout.write(f"{parser.prog} {__version__}\n")
        parser.exit()


def _kind(record: Record) -> str:
    if "ios" in record:
        return "iphone"
    if "android" in record:
        return "android"
    return "desktop"


def _drawer(args: argparse.Namespace) -> Draw:
    """The call that yields one (name, record) pair for the chosen command."""
    en, device = args.en, getattr(args, "device", None)
    if args.command == "iphone":
        if device is None:
            return lambda: OrchardMask.get_random_device(en)
        return lambda: (device, OrchardMask.get_user_agent(device, en))
    if args.command == "android":
        if device is None:
            return lambda: RobotMask.get_random_android_device(en)
        return lambda: (device, RobotMask.get_android_user_agent(en, device))
    return lambda: RobotMask.get_random_agent(en)


def _format(name: str, record: Record, ua_only: bool) -> str:
    if ua_only:
        return record["ua"]
    return json.dumps({"name": name, "kind": _kind(record), **record}, ensure_ascii=False)


def _run(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    out = sys.stdout
    if args.command == "list":
        names = (OrchardMask.list_devices() if args.catalogue == "iphone"
                 else RobotMask.list_android_devices())
        out.writelines(f"{name}\n" for name in names)
        return
    draw = _drawer(args)
    if args.seed is not None:
        random.seed(args.seed)
    for _ in range(args.count):
        try:
            name, record = draw()
        except ValueError as exc:
            if getattr(args, "device", None) is None:
                raise
            # The catalogue's own message: the unknown name and the list of known ones.
            parser.exit(2, f"{exc}\n")
        out.write(_format(name, record, args.ua) + "\n")


def main(argv: Sequence[str] | None = None, prog: str | None = None) -> int:
    """Run the command line with argv (default: sys.argv[1:]); returns the exit status."""
    parser = build_parser(prog)
    args = parser.parse_args(argv)
    if args.command == "probe":
        return _probe.run(args.probe_parser, args, sys.stdout, sys.stderr)
    try:
        _run(parser, args)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (`... | head`): stop quietly, and keep the interpreter's
        # final flush from failing again on the closed pipe.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    return 0
