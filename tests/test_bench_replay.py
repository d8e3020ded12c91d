"""The benchmark's floor replays exactly the draws a call makes, and its check can tell when not."""

import os
import sys
import unittest

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker

from support import BUILD_DIR

sys.path.insert(0, os.path.join(BUILD_DIR, "bench"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))

import floor  # noqa: E402

SEED = 4321


class ReplayTest(unittest.TestCase):
    def setUp(self):
        self.floor = floor.Floor([orchard, robot])
        self.addCleanup(tracker.clear)

    def script(self, func, args, calls, extra=()):
        floor.host_random.seed(SEED)
        return self.floor.steps(self.floor.record(func, args, calls), args, extra)

    def test_replay_makes_the_recorded_draws(self):
        cases = [
            # 40 picks reach all three branches, hence keys, items and fresh lists.
            (robot.get_random_agent, (False,), 40, ((floor.STAMP, robot, None),)),
            (orchard.get_random_device, (True,), 3, ()),
            (robot.get_android_user_agent, (False, "Google Pixel 9"), 3, ()),
            (orchard._ua, (["iPhone14,5", "iPhone14,2"], "17_4", "3.00", "1170x2532"), 3, ()),
            (robot.list_android_devices, (), 2,
             ((floor.KEYS_RESULT, robot, "_ANDROID_DEVICE_CONFIGS"),)),
        ]
        for func, args, calls, extra in cases:
            with self.subTest(func=func.__name__):
                steps, expected = self.script(func, args, calls, extra)
                self.assertTrue(steps)
                self.assertEqual(self.floor.mismatches(steps, expected, SEED), [])
        kinds = {s[0] for s in self.script(*cases[0])[0]}
        self.assertLessEqual({floor.DRAW_HELD, floor.DRAW_FRESH, floor.DRAW_KEYS,
                              floor.DRAW_ITEMS, floor.DRAW_NAMED, floor.DRAW_PATH,
                              floor.LOOKUP, floor.STAMP}, kinds)

    def test_called_functions_are_looked_up_by_name(self):
        steps, _ = self.script(orchard.get_random_device, (False,), 1)
        self.assertEqual([s[3] for s in steps if s[0] == floor.LOOKUP],
                         ["get_user_agent", "get_locale", "_ua", "get_build",
                          "generate_barcelona_version", "generate_timestamp"])
        # The recording leaves the namespace as it found it.
        self.assertIs(type(orchard._ua), type(orchard.get_build))
        self.assertIs(orchard.random, floor.host_random)

    def test_pools_are_reached_as_the_call_reaches_them(self):
        ua_args = (["iPhone14,5", "iPhone14,2"], "17_4", "3.00", "1170x2532")
        cases = [
            # The profile list from the catalogue by name, the pools from the drawn profile,
            # the build pool from its table by the drawn key.
            (orchard.get_user_agent, ("iPhone 15", False),
             [("DEVICE_CONFIGS", "iPhone 15"), (None, "ios_pool"), (None, "machine"),
              ("IOS_BUILDS", None)]),
            (robot.get_android_user_agent, (False, "Google Pixel 9"),
             [("_ANDROID_DEVICE_CONFIGS", "Google Pixel 9"), (None, "model_pool"),
              ("_ANDROID_BUILDS", "google"), (None, "android_pool")]),
            # A list the caller passed is held as it is.
            (orchard._ua, ua_args, [("IOS_BUILDS", "17_4")]),
        ]
        for func, args, want in cases:
            with self.subTest(func=func.__name__):
                steps, _ = self.script(func, args, 1)
                paths = [(s[3], s[4][-1]) for s in steps if s[0] == floor.DRAW_PATH]
                self.assertEqual([(t, k if w is not None else None)
                                  for (t, k), (_, w) in zip(paths, want)], want)
        steps, _ = self.script(orchard._ua, ua_args, 1)
        self.assertTrue(any(s[0] == floor.DRAW_HELD and s[4] == (ua_args[0],) for s in steps))

    def test_replay_from_another_seed_is_caught(self):
        steps, expected = self.script(robot.get_android_user_agent, (False,), 3)
        self.assertNotEqual(self.floor.mismatches(steps, expected, SEED + 1), [])

    def test_replay_reports_the_tracker_stamp(self):
        steps, _ = self.script(robot.get_random_agent, (True,), 2, ((floor.STAMP, robot, None),))
        tracker.clear()
        floor.helper.check(floor.helper.prepare(steps))
        self.assertEqual(len(tracker.recent()), 2)
        self.assertTrue(all(s.endswith("+00:00") for s in tracker.recent()))


if __name__ == "__main__":
    unittest.main()
