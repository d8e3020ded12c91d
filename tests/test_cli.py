"""The command line, `python -m Guise`, run in child processes: what each command prints, that a
seed repeats the draws of the module functions themselves, and the exit statuses."""

import json
import os
import random
import subprocess
import unittest

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot

from support import BUILD_DIR, PYTHON

ENV = {**os.environ, "PYTHONPATH": BUILD_DIR}


def run(*args, **kwargs):
    return subprocess.run([PYTHON, "-m", "Guise", *args], capture_output=True, text=True,
                          env=ENV, timeout=120, **kwargs)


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


class DrawCommandTest(unittest.TestCase):

    def test_seeded_output_equals_the_module_functions(self):
        for args, seed, count, draw in DRAW_CASES:
            with self.subTest(args=args):
                result = run(*args, "--seed", str(seed), "-n", str(count))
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
                result = run(*args, "--seed", str(seed), "-n", str(count), "--ua")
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
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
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
                result = run("list", catalogue)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout.splitlines(), names)


class ErrorTest(unittest.TestCase):

    def test_unknown_device_prints_the_catalogue_message(self):
        cases = [
            ("iphone", lambda: orchard.get_user_agent("Nokia 3310", True)),
            ("android", lambda: robot.get_android_user_agent(True, "Nokia 3310")),
        ]
        for command, call in cases:
            with self.subTest(command=command):
                with self.assertRaises(ValueError) as cm:
                    call()
                result = run(command, "--device", "Nokia 3310", "--en")
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"{cm.exception}\n")

    def test_bad_usage_exits_2_with_usage(self):
        cases = [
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
        for args in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("usage: "), result.stderr)
                self.assertIn(" error: ", result.stderr)

    def test_help(self):
        result = run("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        for word in ("iphone", "android", "any", "list", "examples:", "output:", "--seed"):
            self.assertIn(word, result.stdout)
        for command in ("iphone", "android", "any", "list"):
            with self.subTest(command=command):
                result = run(command, "--help")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith("usage: "), result.stdout)
                self.assertIn(f"-m Guise {command} ", result.stdout)


if __name__ == "__main__":
    unittest.main()
