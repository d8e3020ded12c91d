"""Android device selection (get_android_user_agent, get_random_android_device,
list_android_devices) and the mixed picker get_random_agent."""

import math
import unittest
from datetime import datetime, timedelta, timezone

import Guise.BureauMask as bureau
from Guise.cli import picker_odds

from golden import (
    ANDROID_NAMES as DEVICE_NAMES, APP_VERSION_DRAWS, BUILD_NUMBERS, CHROME_VERSIONS,
    ENGLISH_PAIRS,
)
from robot_support import (
    CallRecorder, PinnedRandom, draw_on_both, expected_ua, fresh_tracker, orchard, recording,
    robot, scripted, tracker,
)
from support import delete_attr, replace_attr

# Where the mixed picker's draw turns from iPhone to Android and from Android to desktop.
THRESHOLDS = (picker_odds()[0] / 100, (picker_odds()[0] + picker_odds()[1]) / 100)


def unknown_device_message(name):
    return f"Appareil Android '{name}' introuvable.\nDisponibles : {DEVICE_NAMES}"


class AndroidUserAgentTest(unittest.TestCase):

    def expected_draws(self, name, flag):
        """The draws one call makes for ``name`` once the name is known, as a summary."""
        profiles = robot._ANDROID_DEVICE_CONFIGS[name]
        profile = profiles[0]
        return [
            ("choice", profiles),
            ("choice", profile["model_pool"]),
            ("choice", robot._ANDROID_BUILDS[profile["build_family"]]),
            ("choice", profile["android_pool"]),
            ("choice", ENGLISH_PAIRS if flag else robot.LOCALES),
            ("choice", CHROME_VERSIONS),
            *APP_VERSION_DRAWS,
            ("choice", BUILD_NUMBERS),
        ]

    def expected_record(self, stub, name):
        """The record that the recorded draws (name already chosen) should produce."""
        profile, (model, codename), build, (android, api), locale, chrome, *rest = stub.results
        major, patch1, patch2, app_build, ts = rest
        self.assertIs(profile, robot._ANDROID_DEVICE_CONFIGS[name][0])
        ua = expected_ua(
            model=model, build=build["build"], android_version=android, api_level=api,
            dpi=profile["dpi"], resolution=profile["resolution"],
            manufacturer=profile["manufacturer"], codename=codename, chipset=profile["chipset"],
            chrome=chrome, bcn=f"{major}.0.{patch1}.{patch2}.{app_build}",
            lang_region=locale[0], ts=ts,
        )
        return [("ua", ua), ("viewport", profile["viewport"]), ("mobile", True),
                ("locale", locale), ("android", android), ("model", model)]

    def test_named_device_record(self):
        name = "Samsung Galaxy S25 Ultra"
        profile = robot._ANDROID_DEVICE_CONFIGS[name][0]
        for seed in range(8):
            with self.subTest(seed=seed):
                stub = recording(self, seed)
                record = robot.get_android_user_agent(True, name)
                self.assertEqual(stub.summary(), self.expected_draws(name, True))
                self.assertEqual(list(record.items()), self.expected_record(stub, name))
                self.assertIn(record["model"], ("SM-S938B", "SM-S938U"))
                self.assertIn(record["android"], ("15", "16"))
                self.assertIn(record["locale"], ENGLISH_PAIRS)
                self.assertIs(record["mobile"], True)
                self.assertIs(record["viewport"], profile["viewport"])
                self.assertIs(record["locale"], stub.results[4])
                ua = record["ua"]
                self.assertEqual(ua.count(record["model"]), 2)
                self.assertIn(f"Android {record['android']}; {record['model']} Build/", ua)
                self.assertIn(f"/{record['android']}; 500dpi; 1440x3120; samsung;", ua)
                self.assertIn(f"; q6q; qcom; {record['locale'][0]}; ", ua)

    def test_random_device_draws_the_name_first(self):
        for flag in (True, False):
            for seed in range(6):
                with self.subTest(flag=flag, seed=seed):
                    stub = recording(self, seed)
                    record = robot.get_android_user_agent(flag)
                    name = stub.results[0]
                    self.assertEqual(stub.summary(),
                                     [("choice", DEVICE_NAMES), *self.expected_draws(name, flag)])
                    self.assertIs(type(stub.calls[0][1][0]), list)
                    stub.results.pop(0)
                    self.assertEqual(list(record.items()), self.expected_record(stub, name))

    def test_false_flag_draws_from_all_locales(self):
        stub = recording(self, 2)
        record = robot.get_android_user_agent([], "Google Pixel 8")
        self.assertIs(stub.calls[4][1][0], robot.LOCALES)
        self.assertIs(record["locale"], stub.results[4])

    def test_omitted_and_none_device_name_agree(self):
        for seed in range(4):
            with self.subTest(seed=seed):
                omitted_stub = recording(self, seed)
                omitted = robot.get_android_user_agent(True)
                none_stub = recording(self, seed)
                given_none = robot.get_android_user_agent(isEN=True, device_name=None)
                self.assertEqual(omitted, given_none)
                self.assertEqual(omitted_stub.summary(), none_stub.summary())

    def test_unknown_names_fail_before_any_draw(self):
        for name in ("samsung galaxy s25 ultra", "SAMSUNG GALAXY S25 ULTRA",
                     " Samsung Galaxy S25 Ultra", "Samsung Galaxy S25 Ultra ", "", "Foo",
                     "Samsung Galaxy Z Fold 5", "SM-S938B"):
            with self.subTest(name=name):
                stub = scripted(self, [])
                with self.assertRaises(ValueError) as caught:
                    robot.get_android_user_agent(True, name)
                self.assertEqual(str(caught.exception), unknown_device_message(name))
                self.assertEqual(stub.calls, [])

    def test_message_names_follow_the_table(self):
        # The list in the message is the key list at call time, not a fixed text.
        configs = {"Only Phone": robot._ANDROID_DEVICE_CONFIGS["Google Pixel 9"]}
        replace_attr(self, robot, "_ANDROID_DEVICE_CONFIGS", configs)
        with self.assertRaises(ValueError) as caught:
            robot.get_android_user_agent(True, "Foo")
        self.assertEqual(str(caught.exception),
                         "Appareil Android 'Foo' introuvable.\nDisponibles : ['Only Phone']")

    def test_given_profile_locale_is_used_without_a_draw(self):
        pair = ("fr_FR", "fr")
        profile = dict(robot._ANDROID_DEVICE_CONFIGS["Google Pixel 9"][0], locale=pair)
        replace_attr(self, robot, "_ANDROID_DEVICE_CONFIGS", {"Edited": [profile]})
        stub = recording(self, 1)
        record = robot.get_android_user_agent(True, "Edited")
        self.assertIs(record["locale"], pair)
        self.assertEqual(stub.summary()[4], ("choice", CHROME_VERSIONS))
        self.assertEqual(len(stub.calls), 10)
        self.assertIn("; google; fr_FR; ", record["ua"])

    def test_broken_tables_raise_at_the_step_that_reads_them(self):
        base = robot._ANDROID_DEVICE_CONFIGS["Google Pixel 9"][0]
        real_builds = robot._ANDROID_BUILDS
        without_dpi = {key: value for key, value in base.items() if key != "dpi"}
        cases = [
            # (profile, builds table or None for the real one, error, message or key)
            (dict(base, model_pool=[("Pixel 9",)]), None,
             ValueError, "need more than 1 value to unpack"),
            (dict(base, model_pool=[("Pixel 9", "komodo", "extra")]), None,
             ValueError, "too many values to unpack (expected 2)"),
            (dict(base, android_pool=[("16",)]), None,
             ValueError, "need more than 1 value to unpack"),
            (dict(base, android_pool=[("16", "36", "x")]), None,
             ValueError, "too many values to unpack (expected 2)"),
            (dict(base, build_family="nowhere"), None, KeyError, "nowhere"),
            (base, {"google": [{"models": []}]}, KeyError, "build"),
            (without_dpi, None, KeyError, "dpi"),
        ]
        for profile, builds, error, detail in cases:
            with self.subTest(error=error.__name__, detail=detail):
                replace_attr(self, robot, "_ANDROID_DEVICE_CONFIGS", {"Edited": [profile]})
                replace_attr(self, robot, "_ANDROID_BUILDS", builds or real_builds)
                recording(self)
                with self.assertRaises(error) as caught:
                    robot.get_android_user_agent(True, "Edited")
                if error is KeyError:
                    self.assertEqual(caught.exception.args, (detail,))
                else:
                    self.assertEqual(str(caught.exception), detail)


class RandomAndroidDeviceTest(unittest.TestCase):

    def test_matches_a_manual_replay(self):
        for flag in (True, False):
            for seed in range(5):
                with self.subTest(flag=flag, seed=seed):
                    stub = recording(self, seed)
                    name, record = robot.get_random_android_device(flag)

                    replay = recording(self, seed)
                    replay_name = replay.choice(robot.list_android_devices())
                    replay_record = robot.get_android_user_agent(flag, replay_name)

                    unnamed = recording(self, seed)
                    unnamed_record = robot.get_android_user_agent(flag)

                    self.assertIn(name, DEVICE_NAMES)
                    self.assertEqual((name, record), (replay_name, replay_record))
                    self.assertEqual(record, unnamed_record)
                    self.assertEqual(stub.summary(), replay.summary())
                    self.assertEqual(stub.summary(), unnamed.summary())

    def test_passes_a_plain_flag_and_the_drawn_name(self):
        seen = []

        def fake(isEN, device_name=None):
            seen.append((isEN, device_name))
            return {"fake": True}

        replace_attr(self, robot, "get_android_user_agent", fake)
        for flag, expected in (("no", True), (1, True), (0, False), (None, False), ([], False)):
            with self.subTest(flag=flag):
                seen.clear()
                stub = recording(self, 7)
                result = robot.get_random_android_device(flag)
                self.assertEqual(stub.summary(), [("choice", DEVICE_NAMES)])
                self.assertIs(type(result), tuple)
                self.assertEqual(len(result), 2)
                self.assertEqual(result[0], stub.results[0])
                self.assertEqual(result[1], {"fake": True})
                self.assertEqual(len(seen), 1)
                self.assertIs(seen[0][0], expected)
                self.assertEqual(seen[0][1], stub.results[0])


class ListAndroidDevicesTest(unittest.TestCase):

    def test_new_list_each_call(self):
        stub = scripted(self, [])
        first = robot.list_android_devices()
        self.assertIs(type(first), list)
        self.assertEqual(first, DEVICE_NAMES)
        first.clear()
        first.append("Phony")
        second = robot.list_android_devices()
        self.assertIsNot(first, second)
        self.assertEqual(second, DEVICE_NAMES)
        self.assertEqual(list(robot._ANDROID_DEVICE_CONFIGS), DEVICE_NAMES)
        self.assertEqual(stub.calls, [])


class RandomAgentTest(unittest.TestCase):

    def setUp(self):
        fresh_tracker(self)

    def fake_branches(self, desktop=None):
        iphone = CallRecorder(("iPhone X", {"kind": "iphone"}))
        android = CallRecorder(("Droid", {"kind": "android"}))
        replace_attr(self, robot, "get_random_device", iphone)
        replace_attr(self, robot, "get_random_android_device", android)
        replace_attr(self, robot, "USER_AGENTS", desktop or {"Desk": {"kind": "desktop"}})
        return iphone, android

    def test_branch_boundaries(self):
        # Both sides of each threshold of the packaged odds (51 and 39 in a hundred: 0.51, 0.9).
        first, second = THRESHOLDS
        cases = [(0.0, "iphone"), (first / 2, "iphone"), (math.nextafter(first, 0), "iphone"),
                 (first, "android"), (math.nextafter(second, 0), "android"),
                 (second, "desktop"), (0.99, "desktop"), (math.nextafter(1.0, 0), "desktop")]
        for value, branch in cases:
            with self.subTest(value=value):
                iphone, android = self.fake_branches()
                stub = draw_on_both(self, PinnedRandom(value))
                result = robot.get_random_agent(True)
                expected = {
                    "iphone": ("iPhone X", {"kind": "iphone"}),
                    "android": ("Droid", {"kind": "android"}),
                    "desktop": ("Desk", {"kind": "desktop"}),
                }[branch]
                self.assertEqual(result, expected)
                self.assertIs(type(result), tuple)
                self.assertEqual(len(iphone.calls), branch == "iphone")
                self.assertEqual(len(android.calls), branch == "android")
                draws = [("random", ())]
                if branch == "desktop":
                    draws.append(("choice", [("Desk", {"kind": "desktop"})]))
                self.assertEqual(stub.summary(), draws)

    def test_branches_get_a_plain_keyword_flag(self):
        for flag, expected in (("no", True), (1, True), ("False", True), (True, True),
                               (0, False), (None, False), ([], False), (False, False)):
            for value in (0.2, 0.7):
                with self.subTest(flag=flag, value=value):
                    iphone, android = self.fake_branches()
                    draw_on_both(self, PinnedRandom(value))
                    robot.get_random_agent(flag)
                    (args, kwargs), = (iphone if value < THRESHOLDS[0] else android).calls
                    self.assertEqual(args, ())
                    self.assertEqual(list(kwargs), ["isEn"])
                    self.assertIs(kwargs["isEn"], expected)

    def test_one_uniform_draw_then_only_the_branch_draws(self):
        def desktop(isEn):
            return robot.random.choice(list(bureau.USER_AGENTS.items()))

        branches = [(0.3, orchard.get_random_device), (0.6, robot.get_random_android_device),
                    (0.95, desktop)]
        for value, branch in branches:
            for flag in (True, False):
                for seed in range(3):
                    with self.subTest(value=value, flag=flag, seed=seed):
                        stub = draw_on_both(self, PinnedRandom(value, seed))
                        result = robot.get_random_agent(flag)
                        replay = draw_on_both(self, PinnedRandom(value, seed))
                        replay.random()
                        self.assertEqual(result, branch(isEn=flag))
                        self.assertEqual(stub.summary(), replay.summary())
                        self.assertEqual([name for name, _ in stub.calls].count("random"), 1)

    def test_desktop_branch_draws_over_the_desktop_table(self):
        self.assertIs(robot.USER_AGENTS, bureau.USER_AGENTS)
        stub = draw_on_both(self, PinnedRandom(0.95, 3))
        result = robot.get_random_agent(False)
        _, (name, (pool,)) = stub.calls
        self.assertEqual(name, "choice")
        self.assertIs(type(pool), list)
        self.assertEqual(pool, list(bureau.USER_AGENTS.items()))
        self.assertIs(result, stub.results[1])
        self.assertIs(type(result), tuple)

    def test_each_successful_call_reports_a_utc_time_stamp(self):
        self.assertIs(robot.track_usage, tracker.track_usage)
        self.fake_branches()
        before = datetime.now(timezone.utc)
        for count, value in enumerate((0.1, 0.6, 0.95), start=1):
            draw_on_both(self, PinnedRandom(value))
            robot.get_random_agent(True)
            self.assertEqual(len(tracker.recent()), count)
        after = datetime.now(timezone.utc)
        for stamp in tracker.recent():
            self.assertIs(type(stamp), str)
            self.assertTrue(stamp.endswith("+00:00"), stamp)
            moment = datetime.fromisoformat(stamp)
            self.assertEqual(moment.utcoffset(), timedelta(0))
            # The current time (with a margin for clock adjustments), not a fixed value.
            self.assertTrue(before - timedelta(seconds=5) <= moment <= after + timedelta(seconds=5))

    def test_time_stamp_comes_from_the_module_clock(self):
        self.fake_branches()
        draw_on_both(self, PinnedRandom(0.1))
        now_calls = []

        class Moment:
            def isoformat(self, *args, **kwargs):
                now_calls.append(("isoformat", args, kwargs))
                return "STAMP"

        class Clock:
            @staticmethod
            def now(*args, **kwargs):
                now_calls.append(("now", args, kwargs))
                return Moment()

        class Zones:
            utc = "UTC-MARK"

        replace_attr(self, robot, "datetime", Clock)
        replace_attr(self, robot, "timezone", Zones)
        reporter = CallRecorder("ignored")
        replace_attr(self, robot, "track_usage", reporter)
        self.assertEqual(robot.get_random_agent(True), ("iPhone X", {"kind": "iphone"}))
        self.assertEqual(now_calls, [("now", ("UTC-MARK",), {}), ("isoformat", (), {})])
        self.assertEqual(reporter.calls, [(("STAMP",), {})])

    def test_failures_before_the_time_stamp_report_nothing(self):
        def failing_android():
            replace_attr(self, robot, "get_random_android_device",
                         CallRecorder(error=RuntimeError("no device")))

        def empty_desktop():
            replace_attr(self, robot, "USER_AGENTS", {})

        def listless_desktop():
            replace_attr(self, robot, "USER_AGENTS", [("a", "b")])

        def missing_desktop():
            delete_attr(self, robot, "USER_AGENTS")

        cases = [
            (failing_android, 0.7, RuntimeError, "no device"),
            (empty_desktop, 0.95, IndexError, None),
            (listless_desktop, 0.95, AttributeError, None),
            (missing_desktop, 0.95, NameError, "name 'USER_AGENTS' is not defined"),
        ]
        for breakage, value, error, message in cases:
            with self.subTest(breakage.__name__):
                breakage()
                draw_on_both(self, PinnedRandom(value))
                with self.assertRaises(error) as caught:
                    robot.get_random_agent(True)
                if message is not None:
                    self.assertEqual(str(caught.exception), message)
                self.assertEqual(tracker.recent(), [])

    def test_result_is_tested_after_the_report(self):
        cases = [(["iPhone X", {}], "Expected tuple, got list"),
                 ({"a": 1}, "Expected tuple, got dict"),
                 (None, None)]
        for returned, message in cases:
            with self.subTest(returned=returned):
                tracker.clear()
                replace_attr(self, robot, "get_random_device", CallRecorder(returned))
                draw_on_both(self, PinnedRandom(0.1))
                if message is None:
                    self.assertIsNone(robot.get_random_agent(True))
                else:
                    with self.assertRaises(TypeError) as caught:
                        robot.get_random_agent(True)
                    self.assertEqual(str(caught.exception), message)
                self.assertEqual(len(tracker.recent()), 1)

    def test_tracker_failures_propagate(self):
        self.fake_branches()
        reporter = CallRecorder(error=RuntimeError("tracker down"))
        replace_attr(self, robot, "track_usage", reporter)
        draw_on_both(self, PinnedRandom(0.6))
        with self.assertRaises(RuntimeError) as caught:
            robot.get_random_agent(True)
        self.assertEqual(str(caught.exception), "tracker down")
        self.assertEqual(len(reporter.calls), 1)
        (args, kwargs), = reporter.calls
        self.assertEqual(kwargs, {})
        self.assertEqual(len(args), 1)
        self.assertTrue(args[0].endswith("+00:00"))

        delete_attr(self, robot, "track_usage")
        with self.assertRaises(NameError) as caught:
            robot.get_random_agent(True)
        self.assertEqual(str(caught.exception), "name 'track_usage' is not defined")


if __name__ == "__main__":
    unittest.main()
