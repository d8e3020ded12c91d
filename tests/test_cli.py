"""The command line, `python -m Guise`: what each command prints, that a seed repeats the draws
of the module functions themselves, and the exit statuses.

Most commands need no process of their own: one child interpreter runs them all in turn, each
as `-m Guise` would (its own argument list, its output captured, its exit status taken from
SystemExit). The tests about processes themselves (exit statuses, an output that is closed,
full or a pipe whose reader left, the same output at every run) start one `python -m Guise`
per command.
"""

import contextlib
import io
import json
import os
import random
import subprocess
import textwrap
import unittest

import Guise
import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
from Guise import cli
from Guise.automation import (
    browser_profile,
    cdp_commands,
    chromium_args,
    draw_device,
    find_devices,
    playwright_options,
    puppeteer_options,
)

from golden import ENGLISH_PAIRS
from support import PYTHON, PYTHON_313, child_env, run_python

#: How the command names itself in its messages.
PROG = f"{os.path.basename(PYTHON)} -m Guise"

#: Modules that no command but the one that needs them may import: the package metadata
#: (--version) and the DevTools client (probe).
LAZY_MODULES = ("importlib.metadata", "Guise._devtools")


def run(*args, **kwargs):
    """`python -m Guise args` in a process of its own."""
    return run_python("-m", "Guise", *args, timeout=120, **kwargs)


#: Runs each argument list of argv[1] (JSON) as `-m Guise` would, and prints a JSON list of
#: [exit status, stdout, stderr, the modules of LAZY_MODULES (argv[2]) imported by then].
BATCH = textwrap.dedent("""
    import contextlib, io, json, runpy, sys
    lazy = json.loads(sys.argv[2])
    outcomes = []
    for args in json.loads(sys.argv[1]):
        sys.argv[1:] = args
        out, err = io.StringIO(), io.StringIO()
        status = None
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                runpy.run_module("Guise", run_name="__main__", alter_sys=True)
            except SystemExit as exc:
                status = exc.code
        outcomes.append([status, out.getvalue(), err.getvalue(),
                         [name for name in lazy if name in sys.modules]])
    sys.stdout.write(json.dumps(outcomes))
""")


class Outcome:
    def __init__(self, returncode, stdout, stderr, lazy_imported):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr
        self.lazy_imported = lazy_imported


_outcomes = {}


def run_batched(*args):
    """The outcome of `python -m Guise args`, run in the one child with every other command
    of COMMANDS (all of them the first time one is asked for)."""
    if not _outcomes:
        proc = run_python("-c", BATCH, json.dumps(COMMANDS), json.dumps(LAZY_MODULES))
        assert proc.returncode == 0, proc.stderr
        for command, outcome in zip(COMMANDS, json.loads(proc.stdout), strict=True):
            _outcomes[tuple(command)] = Outcome(*outcome)
    return _outcomes[args]


def kind_of(name):
    """The kind of agent a name stands for, by the catalogue that holds it."""
    for kind, names in (("iphone", orchard.list_devices()),
                        ("android", robot.list_android_devices()),
                        ("desktop", list(bureau.USER_AGENTS))):
        if name in names:
            return kind
    raise AssertionError(f"{name!r} is in no catalogue")


def expected_lines(seed, count, draw):
    """The JSON objects the command should print: the same draws made here after seeding."""
    random.seed(seed)
    pairs = [draw() for _ in range(count)]
    # Through JSON and back, so that tuples compare as the lists the command prints.
    return [{"name": name, "kind": kind_of(name), **json.loads(json.dumps(record))}
            for name, record in pairs]


def seeded(args, seed, count, *more):
    return [*args, "--seed", str(seed), "-n", str(count), *more]


def english(draw):
    """The draw made again while its record is not English, as --en draws."""
    def draw_english():
        while True:
            name, record = draw()
            if record["locale"][1] == "en":
                return name, record
    return draw_english


# (command-line arguments, seed, count, the in-process draw they stand for)
DRAW_CASES = [
    (["iphone"], 5, 3, lambda: orchard.get_random_device(False)),
    (["iphone", "--en"], 6, 2, english(lambda: orchard.get_random_device(True))),
    (["iphone", "--device", "iPhone 15 Pro", "--en"], 7, 2,
     lambda: ("iPhone 15 Pro", orchard.get_user_agent("iPhone 15 Pro", True))),
    (["android"], 8, 3, lambda: robot.get_random_android_device(False)),
    (["android", "--device", "Google Pixel 9", "--en"], 9, 2,
     lambda: ("Google Pixel 9", robot.get_android_user_agent(True, "Google Pixel 9"))),
    (["android", "--device", "Samsung Galaxy Tab S8"], 10, 1,
     lambda: ("Samsung Galaxy Tab S8",
              robot.get_android_user_agent(False, "Samsung Galaxy Tab S8"))),
    # a name in another letter case is the catalogue's name
    (["android", "--device", "google PIXEL 9"], 9, 2,
     lambda: ("Google Pixel 9", robot.get_android_user_agent(False, "Google Pixel 9"))),
    (["any"], 11, 40, lambda: robot.get_random_agent(False)),
    # filters: the filtered draw of the automation helpers
    (["android", "--maker", "Samsung", "--min-os", "14", "--en"], 13, 4,
     lambda: draw_device(kind="android", maker="Samsung", min_os="14", en=True)),
    (["android", "--form", "Foldable", "--min-width", "700"], 14, 2,
     lambda: draw_device(kind="android", form="foldable", min_width=700)),
    (["iphone", "--min-os", "18.5", "--max-width", "400"], 15, 3,
     lambda: draw_device(kind="iphone", min_os="18.5", max_width=400)),
    # the iPhone 12 and 13 Mini: only the 13 Mini can be English
    (["iphone", "--max-width", "360", "--en"], 16, 4,
     lambda: draw_device(kind="iphone", max_width=360, en=True)),
]

UNSEEDED = ["android", "--en"]
ENGLISH_ANY = ["any", "--en", "--seed", "12", "-n", "150"]
ENGLISH_IPHONE = ["iphone", "--en", "--seed", "3", "-n", "300"]


def profile_commands(name, record):
    return cdp_commands(browser_profile(name, record))


def profile_flags(name, record):
    return chromium_args(browser_profile(name, record))


# (command-line arguments, seed, count, the in-process draw, the helper that shapes its pairs)
FORMAT_CASES = [
    (["iphone", "--format", "playwright"], 21, 3,
     lambda: orchard.get_random_device(False), playwright_options),
    (["android", "--format", "puppeteer"], 22, 3,
     lambda: robot.get_random_android_device(False), puppeteer_options),
    (["iphone", "--device", "iphone 11", "--format", "profile"], 23, 2,
     lambda: ("iPhone 11", orchard.get_user_agent("iPhone 11", False)), browser_profile),
    (["android", "--format", "PROFILE"], 24, 3,
     lambda: robot.get_random_android_device(False), browser_profile),
    (["android", "--maker", "google", "--en", "--format", "cdp"], 25, 2,
     lambda: draw_device(kind="android", maker="google", en=True), profile_commands),
    (["iphone", "--format", "cdp"], 26, 2,
     lambda: orchard.get_random_device(False), profile_commands),
    (["android", "--form", "tablet", "--format", "chromium"], 27, 2,
     lambda: draw_device(kind="android", form="tablet"), profile_flags),
    (["iphone", "--en", "--format", "chromium"], 28, 2,
     lambda: orchard.get_random_device(True), profile_flags),
    # any: desktop agents among them, which every form takes too
    *((["any", "--format", form], 11, 40, lambda: robot.get_random_agent(False), shape)
      for form, shape in (("playwright", playwright_options), ("puppeteer", puppeteer_options),
                          ("profile", browser_profile), ("cdp", profile_commands),
                          ("chromium", profile_flags))),
]

JSON_FORMS = [seeded(["android"], 3, 2, "--format", "json"), seeded(["android"], 3, 2)]

# (arguments after `list`, the names they stand for)
LIST_CASES = [
    (["iphone"], orchard.list_devices()),
    (["android"], robot.list_android_devices()),
    (["android", "--form", "tablet"], find_devices(kind="android", form="tablet")),
    (["iphone", "--min-os", "26_2", "--min-width", "400"],
     find_devices(kind="iphone", min_os="26_2", min_width=400)),
]

# (command, typed name, the closest names the message offers)
UNKNOWN_DEVICE_CASES = [
    ("android", "pixel 9", ["Google Pixel 9", "Google Pixel 9a", "Google Pixel 9 Pro",
                            "Google Pixel 9 Pro XL", "Google Pixel 9 Pro Fold"]),
    ("android", "Samsung Galaxy Z Fold 5", ["Samsung Galaxy Z Fold5"]),
    ("iphone", "iphone 15 pro maxx", ["iPhone 15 Pro Max"]),
    ("iphone", "Nokia 3310", []),
]

# (arguments, the message after "error: ")
UNSERVABLE_CASES = [
    (["android", "--form", "tablet", "--maker", "google"],
     "no Android device matches maker='google', form='tablet'"),
    (["list", "iphone", "--form", "foldable"],
     "no iPhone device matches form='foldable'"),
    (["iphone", "--min-os", "17.x"],
     "not an OS version: '17.x' (write it as '17', '17.4' or '17_4')"),
    (["android", "--device", "Google Pixel 9", "--min-os", "15"],
     "--device names one device; the filters choose among many: give one or the other"),
    # profiles that fix locales of other languages only
    *((["iphone", "--device", typed, "--en"],
      "--en: 'iPhone 12 Mini' cannot have an English locale (its profiles fix other "
      "languages): leave out --en or name another device")
      for typed in ("iPhone 12 Mini", "iphone 12 MINI")),
    (["iphone", "--max-width", "360", "--min-os", "18.4", "--en"],
     "no iPhone device that matches min_os='18.4', max_width=360 can have an English locale"),
]

BAD_USAGE = [
    [],                                   # no command
    ["windows"],                          # unknown command
    ["any", "--device", "iPhone 15"],     # any picks its own device
    ["iphone", "-n", "0"],
    ["iphone", "-n", "two"],
    ["android", "--seed", "x"],
    ["list"],
    ["list", "desktop"],
    ["iphone", "--device"],
    ["android", "--form", "square"],
    ["list", "android", "--min-width", "wide"],
    ["any", "--maker", "samsung"],        # any draws no filtered device
    ["iphone", "--format", "xml"],
    ["android", "--ua", "--format", "cdp"],  # two forms at once
]

SUBCOMMANDS = ("iphone", "android", "any", "list")

#: The commands that take the shared options --en, -n and --seed (and all but `any`, --device).
SHARED_COMMANDS = ("iphone", "android", "any", "probe")


def _batched_commands():
    commands = [
        *(seeded(args, seed, count) for args, seed, count, _ in DRAW_CASES),
        *(seeded(args, seed, count, "--ua") for args, seed, count, _ in DRAW_CASES[::3]),
        UNSEEDED, ENGLISH_ANY, ENGLISH_IPHONE,
        *(seeded(args, seed, count) for args, seed, count, _, _ in FORMAT_CASES),
        *JSON_FORMS,
        *(["list", *args] for args, _ in LIST_CASES),
        *([command, "--device", typed, "--en"] for command, typed, _ in UNKNOWN_DEVICE_CASES),
        *(args for args, _ in UNSERVABLE_CASES),
        *BAD_USAGE,
        ["--help"], *([command, "--help"] for command in (*SUBCOMMANDS, "probe")),
        *([command, "-n", "0"] for command in SHARED_COMMANDS),
        *([command, "--seed", "x"] for command in SHARED_COMMANDS),
    ]
    unique = list(dict.fromkeys(map(tuple, commands)))
    # Last: the tests check that no command before it reads the version.
    return [list(command) for command in unique] + [["--version"]]


COMMANDS = _batched_commands()


class DrawCommandTest(unittest.TestCase):

    def test_seeded_output_equals_the_module_functions(self):
        for args, seed, count, draw in DRAW_CASES:
            with self.subTest(args=args):
                result = run_batched(*seeded(args, seed, count))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                printed = [json.loads(line) for line in result.stdout.splitlines()]
                expected = expected_lines(seed, count, draw)
                self.assertEqual(printed, expected)
                # Key order: name and kind first, then the record's own keys in its order.
                self.assertEqual([list(obj) for obj in printed],
                                 [list(obj) for obj in expected])
                if args == ["any"]:
                    # The seed makes these picks cover every kind, desktop included.
                    self.assertEqual({obj["kind"] for obj in printed},
                                     {"iphone", "android", "desktop"})

    def test_ua_prints_the_agent_strings_alone(self):
        for args, seed, count, draw in DRAW_CASES[::3]:
            with self.subTest(args=args):
                result = run_batched(*seeded(args, seed, count, "--ua"))
                self.assertEqual(result.returncode, 0, result.stderr)
                expected = [obj["ua"] for obj in expected_lines(seed, count, draw)]
                self.assertEqual(result.stdout, "".join(f"{ua}\n" for ua in expected))

    def test_unseeded_draw_prints_one_record_by_default(self):
        result = run_batched(*UNSEEDED)
        self.assertEqual(result.returncode, 0, result.stderr)
        (line,) = result.stdout.splitlines()
        obj = json.loads(line)
        self.assertEqual(obj["kind"], "android")
        self.assertIn(obj["name"], robot.list_android_devices())
        self.assertIn(tuple(obj["locale"]), ENGLISH_PAIRS)

    def test_en_gives_english_records_of_every_kind(self):
        # The mixed picker's English draws, less the desktop profiles of other locales.
        random.seed(12)
        draws = [robot.get_random_agent(True) for _ in range(400)]
        english = [pair for pair in draws if pair[1]["locale"][1] == "en"]
        self.assertLess(len(english), len(draws))  # the seed does draw such profiles
        expected = expected_lines(12, 150, iter(english).__next__)
        result = run_batched(*ENGLISH_ANY)
        self.assertEqual(result.returncode, 0, result.stderr)
        printed = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(printed, expected)
        self.assertIn("desktop", {obj["kind"] for obj in printed})

    def test_en_gives_english_iphone_records(self):
        # The module's English draws, less those of the iPhone 12 Mini, whose profiles fix
        # other locales: the seed draws it.
        random.seed(3)
        draws = [orchard.get_random_device(True) for _ in range(400)]
        self.assertIn("iPhone 12 Mini", {name for name, record in draws
                                         if record["locale"][1] != "en"})
        expected = expected_lines(3, 300, english(iter(draws).__next__))
        result = run_batched(*ENGLISH_IPHONE)
        self.assertEqual(result.returncode, 0, result.stderr)
        printed = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(printed, expected)
        self.assertEqual({obj["locale"][1] for obj in printed}, {"en"})


class FormatTest(unittest.TestCase):

    def test_each_form_is_its_helper_on_the_seeded_record(self):
        for args, seed, count, draw, shape in FORMAT_CASES:
            with self.subTest(args=args):
                random.seed(seed)
                pairs = [draw() for _ in range(count)]
                if args[0] == "any":
                    self.assertIn("desktop", {kind_of(name) for name, _ in pairs})
                expected = [json.loads(json.dumps(shape(*pair))) for pair in pairs]
                result = run_batched(*seeded(args, seed, count))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                # One JSON value a line, one line a record.
                self.assertEqual([json.loads(line) for line in result.stdout.splitlines()],
                                 expected)

    def test_json_is_the_default(self):
        explicit, default = (run_batched(*args).stdout for args in JSON_FORMS)
        self.assertEqual(explicit, default)


class ListCommandTest(unittest.TestCase):

    def test_list_prints_the_catalogue_names(self):
        for args, names in LIST_CASES:
            with self.subTest(args=args):
                self.assertTrue(names)
                result = run_batched("list", *args)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout.splitlines(), names)


class ErrorTest(unittest.TestCase):

    def test_unknown_device_names_the_closest(self):
        for command, typed, closest in UNKNOWN_DEVICE_CASES:
            with self.subTest(typed=typed):
                # The module's own message stays as it is: a ValueError of its own wording.
                with self.assertRaises(ValueError) as caught:
                    if command == "iphone":
                        orchard.get_user_agent(typed, True)
                    else:
                        robot.get_android_user_agent(True, typed)
                result = run_batched(command, "--device", typed, "--en")
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertNotIn(str(caught.exception), result.stderr)
                lines = result.stderr.splitlines()
                label = {"iphone": "iPhone", "android": "Android"}[command]
                self.assertEqual(lines[0],
                                 f"{PROG} {command}: error: unknown {label} device {typed!r}")
                count = len(orchard.list_devices() if command == "iphone"
                            else robot.list_android_devices())
                self.assertEqual(lines[-1], f"`{PROG} list {command}` prints all {count} names")
                if closest:
                    self.assertEqual(len(lines), 3)
                    offered = lines[1].removeprefix("closest names: ")
                    self.assertEqual(offered.split(", ")[:len(closest)],
                                     [repr(name) for name in closest])
                else:
                    self.assertEqual(len(lines), 2)

    def test_requests_no_device_can_serve(self):
        for args, message in UNSERVABLE_CASES:
            with self.subTest(args=args):
                result = run_batched(*args)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"{PROG} {args[0]}: error: {message}\n")

    def test_bad_usage_exits_2_with_usage(self):
        for args in BAD_USAGE:
            with self.subTest(args=args):
                result = run_batched(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("usage: "), result.stderr)
                self.assertIn(" error: ", result.stderr)

    def test_help(self):
        result = run_batched("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        for word in ("iphone", "android", "any", "list", "examples:", "output:", "--seed",
                     "--format FORM", "chromium ",
                     "exit status:\n  0  success\n  1  ", "\n  2  "):
            self.assertIn(word, result.stdout)
        for command in SUBCOMMANDS:
            with self.subTest(command=command):
                result = run_batched(command, "--help")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith("usage: "), result.stdout)
                self.assertIn(f"-m Guise {command} ", result.stdout)


class LazyImportTest(unittest.TestCase):

    def test_version_and_browser_client_are_imported_only_when_needed(self):
        *before, version = [run_batched(*command) for command in COMMANDS]
        self.assertEqual([outcome.lazy_imported for outcome in before], [[]] * len(before))
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        # The build folder's copy, which no installed metadata describes, says so.
        installed = Guise.__version__ != "0+unknown"
        self.assertEqual(version.stdout,
                         f"{PROG} {Guise.__version__ if installed else '(not installed)'}\n")
        self.assertEqual(version.lazy_imported, ["importlib.metadata"])


class ProcessTest(unittest.TestCase):
    """What only a process of its own shows: its exit status, what it does with an output
    that fails, and that a seed gives the same output at every run."""

    def test_exit_statuses(self):
        # The same as the batched run of the command reports.
        for args, status in ((["list", "iphone"], 0), (["windows"], 2),
                             (["iphone", "--device", "Nokia 3310", "--en"], 2)):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                batched = run_batched(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (batched.returncode, batched.stdout, batched.stderr))

    def test_same_seed_same_output(self):
        first, second = (run("any", "--seed", "2024", "-n", "5") for _ in range(2))
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(first.stdout, second.stdout)
        self.assertEqual(len(first.stdout.splitlines()), 5)

    def test_closed_pipe_ends_quietly(self):
        # As in `python -m Guise iphone -n 100000 | head -1`.
        process = subprocess.Popen([PYTHON, "-m", "Guise", "iphone", "-n", "100000"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=child_env())
        json.loads(process.stdout.readline())
        process.stdout.close()
        stderr = process.stderr.read().decode()
        process.stderr.close()
        self.assertEqual(process.wait(timeout=120), 1)
        self.assertEqual(stderr, "")


class OutputFailureTest(unittest.TestCase):
    """An output that cannot be written ends the command with status 1 and one line saying
    why, never a traceback (nor a second complaint when the interpreter exits)."""

    COMMANDS = [["iphone"], ["any", "-n", "3000"], ["list", "android"], ["--help"],
                ["--version"]]

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_output(self):
        with open("/dev/full", "w") as full:
            for args in self.COMMANDS:
                with self.subTest(args=args):
                    result = run(*args, stdout=full)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, f"{PROG}: cannot write to standard "
                                                    "output: No space left on device\n")

    def test_closed_output(self):
        for args in self.COMMANDS[:3]:
            with self.subTest(args=args):
                result = run(*args, stdout=None, preexec_fn=lambda: os.close(1))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"{PROG}: standard output is closed\n")


def option_help(text, option):
    """The help entry of an option in a --help text, its words joined by single spaces."""
    lines = text.splitlines()
    for number, line in enumerate(lines):
        if line.startswith("  -") and line.split()[0] == option:
            entry = [line]
            for more in lines[number + 1:]:
                if not more.startswith("   "):
                    break
                entry.append(more)
            return " ".join(" ".join(entry).split())
    return None


class SharedOptionTest(unittest.TestCase):
    """--device, --en, -n and --seed read and behave alike in the draw commands and probe."""

    def test_same_help_in_every_command(self):
        helps = {command: run_batched(command, "--help").stdout for command in SHARED_COMMANDS}
        for option in ("--device", "--en", "-n", "--seed"):
            with self.subTest(option=option):
                entries = {command: option_help(text, option) for command, text in helps.items()}
                if option == "--device":
                    self.assertIsNone(entries.pop("any"))   # any picks its own devices
                self.assertNotIn(None, entries.values(), entries)
                self.assertEqual(len(set(entries.values())), 1, entries)

    def test_same_values_and_errors(self):
        parser = cli.build_parser("guise")
        given = ["--en", "-n", "3", "--seed", "-4"]
        for command in SHARED_COMMANDS:
            with self.subTest(command=command):
                kind = ["iphone"] if command == "probe" else []
                default = vars(parser.parse_args([command, *kind]))
                self.assertEqual({key: default.get(key, "absent")
                                  for key in ("en", "count", "seed", "device")},
                                 {"en": False, "count": None, "seed": None,
                                  "device": "absent" if command == "any" else None})
                options = vars(parser.parse_args([command, *kind, *given]))
                self.assertEqual((options["en"], options["count"], options["seed"]),
                                 (True, 3, -4))
                for bad, message in ((["-n", "0"], "argument -n: must be 1 or more, not 0"),
                                     (["--seed", "x"],
                                      "argument --seed: invalid int value: 'x'")):
                    result = run_batched(command, *bad)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr.splitlines()[-1],
                                     f"{PROG} {command}: error: {message}")


# Command lines the quick reading takes, and what it must leave to the parser.
QUICK_CASES = [
    ["iphone"], ["android"], ["any"],
    ["iphone", "--device", "iPhone 15 Pro", "--en", "-n", "3", "--seed", "7"],
    ["android", "--seed", "0", "--ua", "-n", "12", "--device", "google pixel 9"],
    ["any", "--en", "--format", "PlayWright"],
    ["iphone", "--device", ""],              # an empty name is a value all the same
    ["android", "--seed", "\u0663"],         # int() reads any decimal digits, for both
    ["list", "android"],
]
PARSER_ONLY = [
    ["iphone", "--seed", "-5"],              # a value that starts like an option
    ["iphone", "--dev", "iPhone 15"],        # an abbreviation
    ["iphone", "--seed=5"], ["iphone", "-n3"],
    ["iphone", "--en", "--en"],              # an option given twice
    ["iphone", "-n", "0"], ["iphone", "-n", "x"], ["iphone", "--seed", "1.5"],
    ["iphone", "-n"], ["iphone", "--"], ["iphone", "-h"], ["iphone", "stray"],
    ["any", "--device", "iPhone 15"],
    ["android", "--ua", "--format", "json"],
    ["iphone", "--format", "xml"],
    ["iphone", "--maker", "apple"],
    ["list", "iphone", "--form", "phone"], ["list"], ["list", "desktop"],
    ["probe", "iphone"], ["--version"], ["--help"], [],
]


class QuickReadingTest(unittest.TestCase):
    """A plain draw is read without argparse: what it reads must be what argparse reads, and
    the parser of one command must read that command as the whole parser does."""

    def test_quick_reading_is_the_parsers(self):
        parser = cli.build_parser("guise")
        for args in QUICK_CASES:
            with self.subTest(args=args):
                quick = cli.quick_args(args)
                self.assertIsNotNone(quick)
                self.assertEqual(vars(quick), vars(parser.parse_args(args)))
        for args in PARSER_ONLY:
            with self.subTest(args=args):
                self.assertIsNone(cli.quick_args(args))

    def test_one_command_parser_reads_as_the_whole(self):
        def outcome(parser, args):
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                try:
                    # The probe's own parser, kept in its options, compared by its name.
                    values = {key: getattr(value, "prog", value)
                              for key, value in vars(parser.parse_args(args)).items()}
                    return values, out.getvalue(), err.getvalue()
                except SystemExit as stop:
                    return stop.code, out.getvalue(), err.getvalue()

        for args in [*QUICK_CASES, *PARSER_ONLY]:
            if args and args[0] in cli.COMMANDS:
                with self.subTest(args=args):
                    whole = outcome(cli.build_parser("guise"), args)
                    alone = outcome(cli.build_parser("guise", only=args[0]), args)
                    self.assertEqual(alone, whole)

    def test_json_text_is_json_dumps(self):
        name, record = robot.get_random_agent(False)
        values = [
            {"name": name, "kind": "any", **record},
            {"text": 'quote " backslash \\ slash / \n\r\t\b\f \x00\x1f\x7f é 😀 \u2028 \ud800'},
            [], {}, "", (1, (2, [True, False, None])), -0, 10 ** 30,
            {"ratio": 1.5}, {1: "an int key"}, [float("nan")],   # left to json itself
        ]
        for value in values:
            with self.subTest(value=value):
                self.assertEqual(cli.json_text(value), json.dumps(value, ensure_ascii=False))


#: Runs `main` for each command (argv[1:], fields split by tabs) and prints, per command, its
#: status and the modules it imported that were not imported before.
IMPORTS = textwrap.dedent("""
    import io, sys
    before = set(sys.modules)
    from Guise import cli
    results = []
    for command in sys.argv[1:]:
        stdout, sys.stdout = sys.stdout, io.StringIO()
        status = cli.main(command.split("\t"))
        sys.stdout = stdout
        results.append([status, sorted(set(sys.modules) - before)])
    import json
    print(json.dumps(results))
""")

#: What the plain commands, read without argparse, have no need to import.
HEAVY = ("argparse", "json", "re", "typing", "difflib", "Guise._catalogue", "Guise.automation",
         "Guise._probe", "Guise._devtools")

# (arguments, the modules that must not be imported by the time the command is done)
IMPORT_CASES = [
    (["iphone"], HEAVY),
    (["android", "--ua", "-n", "2"], HEAVY),
    (["iphone", "--en", "--seed", "3", "-n", "5"], HEAVY),
    (["list", "android"], HEAVY),
    # through the parser of its own command: the probe and the browser helpers stay out
    (["iphone", "--maker", "apple"], ("Guise.automation", "Guise._probe", "Guise._devtools")),
]


class StartUpTest(unittest.TestCase):

    def test_plain_commands_import_little(self):
        result = run_python("-c", IMPORTS, *("\t".join(args) for args, _ in IMPORT_CASES))
        self.assertEqual(result.returncode, 0, result.stderr)
        for (args, absent), (status, imported) in zip(IMPORT_CASES, json.loads(result.stdout),
                                                      strict=True):
            with self.subTest(args=args):
                self.assertEqual(status, 0)
                self.assertIn("Guise.OrchardMask", imported)
                self.assertEqual(sorted(set(absent) & set(imported)), [])


#: A CPython 3.13, when there is one: the build's, else pyenv's.
PYTHON_313_FOUND = PYTHON_313 or next(
    filter(os.path.exists, [os.path.expanduser("~/.pyenv/versions/3.13.0/bin/python3.13")]),
    None)


@unittest.skipUnless(PYTHON_313_FOUND, "no CPython 3.13")
class NewerHostTest(unittest.TestCase):
    """Under 3.13 the modules warn at import that they were built for 3.12: the command line
    drops that notice, and only that one."""

    def test_version_warning_is_dropped(self):
        result = run_python("-m", "Guise", "any", "--seed", "1", "-n", "3",
                            python=PYTHON_313_FOUND)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(len(result.stdout.splitlines()), 3)

    def test_other_warnings_still_show(self):
        result = run_python("-c", textwrap.dedent("""
            import sys, warnings
            from Guise import cli
            cli.main(["any", "-n", "1"])
            warnings.warn("compile time Python version 3.12 of module 'Guise.Other' does not "
                          "match runtime version 3.13", RuntimeWarning)
            warnings.warn("another notice", RuntimeWarning)
        """), python=PYTHON_313_FOUND)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("Guise.OrchardMask", result.stderr)
        self.assertNotIn("Guise.RobotMask", result.stderr)
        self.assertIn("RuntimeWarning: compile time Python version 3.12 of module 'Guise.Other'",
                      result.stderr)
        self.assertIn("RuntimeWarning: another notice", result.stderr)


if __name__ == "__main__":
    unittest.main()
