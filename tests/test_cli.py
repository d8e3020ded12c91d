"""The command line, `python -m Guise`: what each command prints, that a seed repeats the draws
of the module functions themselves, and the exit statuses.

Most commands need no process of their own: one child interpreter runs them all in turn, each
as `-m Guise` would (its own argument list, its output captured, its exit status taken from
SystemExit). The tests about processes themselves (exit statuses, a closed pipe, the same
output at every run) start one `python -m Guise` per command.
"""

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

from support import PYTHON, child_env, run_python


def run(*args):
    """`python -m Guise args` in a process of its own."""
    return run_python("-m", "Guise", *args, timeout=120)


#: Runs each argument list of argv[1] (JSON) as `-m Guise` would, and prints a JSON list of
#: [exit status, stdout, stderr, whether importlib.metadata was imported by then].
BATCH = textwrap.dedent("""
    import contextlib, io, json, runpy, sys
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
                         "importlib.metadata" in sys.modules])
    sys.stdout.write(json.dumps(outcomes))
""")


class Outcome:
    def __init__(self, returncode, stdout, stderr, metadata_imported):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr
        self.metadata_imported = metadata_imported


_outcomes = {}


def run_batched(*args):
    """The outcome of `python -m Guise args`, run in the one child with every other command
    of COMMANDS (all of them the first time one is asked for)."""
    if not _outcomes:
        proc = run_python("-c", BATCH, json.dumps(COMMANDS), timeout=300)
        assert proc.returncode == 0, proc.stderr
        for command, outcome in zip(COMMANDS, json.loads(proc.stdout)):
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


# (command-line arguments, seed, count, the in-process draw they stand for)
DRAW_CASES = [
    (["iphone"], 5, 3, lambda: orchard.get_random_device(False)),
    (["iphone", "--en"], 6, 2, lambda: orchard.get_random_device(True)),
    (["iphone", "--device", "iPhone 15 Pro", "--en"], 7, 2,
     lambda: ("iPhone 15 Pro", orchard.get_user_agent("iPhone 15 Pro", True))),
    (["android"], 8, 3, lambda: robot.get_random_android_device(False)),
    (["android", "--device", "Google Pixel 9", "--en"], 9, 2,
     lambda: ("Google Pixel 9", robot.get_android_user_agent(True, "Google Pixel 9"))),
    (["android", "--device", "Samsung Galaxy Tab S8"], 10, 1,
     lambda: ("Samsung Galaxy Tab S8",
              robot.get_android_user_agent(False, "Samsung Galaxy Tab S8"))),
    (["any"], 11, 40, lambda: robot.get_random_agent(False)),
    (["any", "--en"], 12, 5, lambda: robot.get_random_agent(True)),
]


def seeded(args, seed, count, *more):
    return [*args, "--seed", str(seed), "-n", str(count), *more]


UNKNOWN_DEVICE = [
    ("iphone", lambda: orchard.get_user_agent("Nokia 3310", True)),
    ("android", lambda: robot.get_android_user_agent(True, "Nokia 3310")),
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
]

COMMANDS = [
    *(seeded(args, seed, count) for args, seed, count, _ in DRAW_CASES),
    *(seeded(args, seed, count, "--ua") for args, seed, count, _ in DRAW_CASES[::3]),
    ["list", "iphone"], ["list", "android"],
    *([command, "--device", "Nokia 3310", "--en"] for command, _ in UNKNOWN_DEVICE),
    *BAD_USAGE,
    ["--help"], *([command, "--help"] for command in ("iphone", "android", "any", "list")),
    ["--version"],  # last: the tests check that no command before it reads the version
]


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

    def test_same_seed_same_output(self):
        first, second = (run("any", "--seed", "2024", "-n", "5") for _ in range(2))
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(first.stdout, second.stdout)
        self.assertEqual(len(first.stdout.splitlines()), 5)

    def test_unseeded_draw_prints_one_record_by_default(self):
        result = run("android", "--en")
        self.assertEqual(result.returncode, 0, result.stderr)
        (line,) = result.stdout.splitlines()
        obj = json.loads(line)
        self.assertEqual(obj["kind"], "android")
        self.assertIn(obj["name"], robot.list_android_devices())
        self.assertIn(obj["locale"], [["en_US", "en"], ["en_GB", "en"]])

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


class ListCommandTest(unittest.TestCase):

    def test_list_prints_the_catalogue_names(self):
        for catalogue, names in (("iphone", orchard.list_devices()),
                                 ("android", robot.list_android_devices())):
            with self.subTest(catalogue=catalogue):
                result = run_batched("list", catalogue)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout.splitlines(), names)


class ErrorTest(unittest.TestCase):

    def test_unknown_device_prints_the_catalogue_message(self):
        for command, call in UNKNOWN_DEVICE:
            with self.subTest(command=command):
                with self.assertRaises(ValueError) as cm:
                    call()
                result = run_batched(command, "--device", "Nokia 3310", "--en")
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"{cm.exception}\n")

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
        for word in ("iphone", "android", "any", "list", "examples:", "output:", "--seed"):
            self.assertIn(word, result.stdout)
        for command in ("iphone", "android", "any", "list"):
            with self.subTest(command=command):
                result = run_batched(command, "--help")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith("usage: "), result.stdout)
                self.assertIn(f"-m Guise {command} ", result.stdout)


class VersionTest(unittest.TestCase):

    def test_version_is_read_only_when_asked_for(self):
        *before, version = [run_batched(*command) for command in COMMANDS]
        self.assertEqual([outcome.metadata_imported for outcome in before],
                         [False] * len(before))
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        self.assertEqual(version.stdout,
                         f"{os.path.basename(PYTHON)} -m Guise {Guise.__version__}\n")
        self.assertTrue(version.metadata_imported)


class ProcessTest(unittest.TestCase):
    """What only a process of its own shows: its exit status."""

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


if __name__ == "__main__":
    unittest.main()
