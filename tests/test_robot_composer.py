"""The Android agent composer: _build_android_ua and its helpers _locale, _timestamp and
_barcelona_version."""

import re
import unittest

from golden import APP_VERSION_DRAWS, BUILD_NUMBERS, CHROME_VERSIONS, ENGLISH_PAIRS
from robot_support import CallRecorder, expected_ua, orchard, recording, robot, scripted
from support import delete_attr, replace_attr

#: The device facts of a Galaxy S25 Ultra, in parameter order.
S25 = dict(
    model="SM-S938B", build="AP3A.240905.015.A1", android_version="15", api_level="35",
    dpi="500", resolution="1440x3120", manufacturer="samsung", codename="q6q", chipset="qcom",
)

#: Scripted draws giving engine 146.0.7680.164, app version 423.0.12.57.85, build 922050745.
S25_DRAWS = ["146.0.7680.164", 423, 12, 57, 85, 922050745]


class FormatOnly:
    """A value that renders differently under format(value, "") and str(value)."""

    def __init__(self, tag):
        self.tag = tag

    def __format__(self, format_spec):
        if format_spec != "":
            raise AssertionError(f"unexpected format {format_spec!r}")
        return f"<{self.tag}>"

    def __str__(self):
        return "wrong-rendering"

    __repr__ = __str__


class BuildAndroidUaTest(unittest.TestCase):

    def test_worked_example(self):
        stub = scripted(self, S25_DRAWS)
        ua = robot._build_android_ua(**S25, locale=("en_US", "en"))
        self.assertEqual(
            ua,
            "Mozilla/5.0 (Linux; Android 15; SM-S938B Build/AP3A.240905.015.A1; wv) "
            "AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/146.0.7680.164 "
            "Mobile Safari/537.36 Barcelona 423.0.12.57.85 Android (35/15; 500dpi; 1440x3120; "
            "samsung; SM-S938B; q6q; qcom; en_US; 922050745)",
        )
        # A given locale costs no draw: engine version, app version, build number.
        self.assertEqual(
            stub.summary(),
            [("choice", CHROME_VERSIONS), *APP_VERSION_DRAWS, ("choice", BUILD_NUMBERS)],
        )
        self.assertEqual(stub.unused(), [])

    def test_positional_call_places_every_parameter(self):
        # Distinct markers show that each parameter lands in its own slots, and nothing else is
        # added between the pieces; empty strings are taken as they are.
        markers = {name: f"<{name}>" for name in S25}
        empties = dict.fromkeys(S25, "")
        for label, facts in (("markers", markers), ("empty strings", empties)):
            with self.subTest(label):
                scripted(self, S25_DRAWS)
                ua = robot._build_android_ua(*facts.values(), ("xx_YY", "xx"))
                self.assertEqual(ua, expected_ua(
                    **facts, chrome="146.0.7680.164", bcn="423.0.12.57.85",
                    lang_region="xx_YY", ts=922050745,
                ))

    def test_empty_pieces_leave_separators_back_to_back(self):
        scripted(self, S25_DRAWS)
        ua = robot._build_android_ua(**dict(S25, chipset="", dpi=""), locale=("en_US", "en"))
        self.assertIn("Android (35/15; dpi; 1440x3120;", ua)
        self.assertIn("; q6q; ; en_US; 922050745)", ua)

    def test_missing_locale_draws_an_english_pair_first(self):
        for locale in (None, ()):
            for seed in range(6):
                with self.subTest(locale=locale, seed=seed):
                    stub = recording(self, seed)
                    ua = robot._build_android_ua(**S25, locale=locale)
                    self.assertEqual(stub.summary(), [
                        ("choice", ENGLISH_PAIRS), ("choice", CHROME_VERSIONS),
                        *APP_VERSION_DRAWS, ("choice", BUILD_NUMBERS),
                    ])
                    code = stub.results[0][0]
                    self.assertIn(code, [code for code, _ in ENGLISH_PAIRS])
                    self.assertTrue(ua.endswith(f"; qcom; {code}; {stub.results[-1]})"))

    def test_none_and_empty_locale_give_the_same_string(self):
        codes = set()
        for seed in range(8):
            with self.subTest(seed=seed):
                recording(self, seed)
                with_none = robot._build_android_ua(**S25, locale=None)
                recording(self, seed)
                with_empty = robot._build_android_ua(**S25, locale=())
                self.assertEqual(with_none, with_empty)
                codes.add(re.search(r"; qcom; (\w+); \d+\)$", with_none).group(1))
        self.assertLessEqual(codes, {code for code, _ in ENGLISH_PAIRS})

    def test_given_locale_is_used_and_its_language_left_out(self):
        stub = recording(self, 3)
        ua = robot._build_android_ua(**S25, locale=("fr_FR", "zz-language"))
        self.assertEqual(stub.calls[0], ("choice", (robot._ANDROID_CHROME_VERSIONS,)))
        self.assertEqual(len(stub.calls), 6)
        self.assertTrue(ua.endswith(f"; qcom; fr_FR; {stub.results[-1]})"))
        self.assertNotIn("zz-language", ua)

    def test_locale_of_wrong_length_fails_before_any_draw(self):
        cases = [
            (("de_DE",), "need more than 1 value to unpack"),
            (("a", "b", "c"), "too many values to unpack (expected 2)"),
            (("a", "b", "c", "d"), "too many values to unpack (expected 2)"),
        ]
        for locale, message in cases:
            with self.subTest(locale=locale):
                stub = scripted(self, [])
                with self.assertRaises(ValueError) as caught:
                    robot._build_android_ua(**S25, locale=locale)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(stub.calls, [])

    def test_drawn_values_are_rendered_by_format(self):
        # The engine version, app version, locale code and build number need not be str:
        # each is written as format(value, "") writes it.
        scripted(self, [FormatOnly("engine"), 925944384.0], strict=False)
        replace_attr(self, robot, "generate_barcelona_version", lambda: None)
        ua = robot._build_android_ua(**S25, locale=(FormatOnly("code"), "en"))
        self.assertEqual(ua, expected_ua(
            **S25, chrome="<engine>", bcn="None", lang_region="<code>", ts=925944384,
        ))

    def test_engine_versions_are_looked_up_at_call_time(self):
        replace_attr(self, robot, "_ANDROID_CHROME_VERSIONS", ["1.2.3.4"])
        stub = scripted(self, ["1.2.3.4", 421, 0, 48, 66, 918016277])
        ua = robot._build_android_ua(**S25, locale=("en_US", "en"))
        self.assertIn(" Chrome/1.2.3.4 Mobile ", ua)
        self.assertEqual(stub.summary()[0], ("choice", ["1.2.3.4"]))


class LocaleTest(unittest.TestCase):

    def test_flag_chooses_the_pool(self):
        for flag in (None, 0, False, "", [], 1, "x", True, "False", [0]):
            with self.subTest(flag=flag):
                stub = recording(self, 1)
                pair = robot._locale(flag)
                self.assertEqual(len(stub.calls), 1)
                (pool,) = stub.calls[0][1]
                if flag:
                    self.assertEqual(pool, ENGLISH_PAIRS)
                    self.assertIsInstance(pool, list)
                else:
                    self.assertIs(pool, robot.LOCALES)
                self.assertIs(pair, stub.results[0])

    def test_english_pairs_are_a_new_list_each_call(self):
        stub = recording(self)
        replace_attr(self, robot, "LOCALES", [("xx_XX", "xx")])
        robot._locale(True)
        first = stub.calls[0][1][0]
        first.clear()
        robot._locale(True)
        second = stub.calls[1][1][0]
        self.assertIsNot(first, second)
        self.assertEqual(second, ENGLISH_PAIRS)

    def test_failing_truth_test_propagates_before_any_draw(self):
        class Unsure:
            def __bool__(self):
                raise ZeroDivisionError("no truth")

        stub = scripted(self, [])
        with self.assertRaises(ZeroDivisionError):
            robot._locale(Unsure())
        self.assertEqual(stub.calls, [])

    def test_deleted_locales_table_raises_name_error(self):
        recording(self)
        delete_attr(self, robot, "LOCALES")
        with self.assertRaises(NameError) as caught:
            robot._locale(False)
        self.assertEqual(str(caught.exception), "name 'LOCALES' is not defined")
        with self.assertRaises(NameError):
            robot.get_android_user_agent(False, "Google Pixel 9")
        # The English pairs do not depend on the table.
        self.assertIn(robot._locale(True), ENGLISH_PAIRS)

    def test_new_locales_table_is_used_by_later_calls(self):
        recording(self)
        replace_attr(self, robot, "LOCALES", [("xx_XX", "xx")])
        self.assertEqual(robot._locale(0), ("xx_XX", "xx"))
        record = robot.get_android_user_agent(False, "Google Pixel 9")
        self.assertEqual(record["locale"], ("xx_XX", "xx"))
        self.assertIn("; google; xx_XX; ", record["ua"])


class TimestampAndVersionTest(unittest.TestCase):

    def test_timestamp_draws_one_of_three_build_numbers(self):
        for seed in range(6):
            with self.subTest(seed=seed):
                stub = recording(self, seed)
                value = robot._timestamp()
                self.assertEqual(stub.summary(), [("choice", BUILD_NUMBERS)])
                self.assertIs(type(value), int)
                self.assertEqual(value, stub.results[0])

    def test_barcelona_version_calls_the_module_binding(self):
        self.assertIs(robot.generate_barcelona_version, orchard.generate_barcelona_version)
        replacement = CallRecorder("9.0.1.2.3")
        replace_attr(self, robot, "generate_barcelona_version", replacement)
        self.assertEqual(robot._barcelona_version(), "9.0.1.2.3")
        self.assertEqual(replacement.calls, [((), {})])

    def test_barcelona_version_draws_only_through_the_orchard_function(self):
        stub = recording(self, 4)
        version = robot._barcelona_version()
        self.assertEqual(stub.summary(), APP_VERSION_DRAWS)
        major, patch1, patch2, build = stub.results
        self.assertEqual(version, f"{major}.0.{patch1}.{patch2}.{build}")

    def test_result_tests(self):
        def rebind_draw(value):
            scripted(self, [value], strict=False)

        def rebind_version(value):
            replace_attr(self, robot, "generate_barcelona_version", lambda: value)

        cases = [
            # (function, rebinding, value drawn or made, expected result or error message)
            (robot._timestamp, rebind_draw, 918016277.9, 918016277),
            (robot._timestamp, rebind_draw, True, 1),
            (robot._timestamp, rebind_draw, None, None),
            (robot._timestamp, rebind_draw, "918016277", "Expected int, got str"),
            (robot._barcelona_version, rebind_version, 5, "Expected str, got int"),
            (robot._barcelona_version, rebind_version, None, None),
            (robot._locale, rebind_draw, ["en_US", "en"], "Expected tuple, got list"),
            (robot._locale, rebind_draw, None, None),
        ]
        for function, rebind, value, expected in cases:
            with self.subTest(function=function.__name__, value=value):
                rebind(value)
                args = (True,) if function is robot._locale else ()
                if isinstance(expected, str):
                    with self.assertRaises(TypeError) as caught:
                        function(*args)
                    self.assertEqual(str(caught.exception), expected)
                else:
                    result = function(*args)
                    self.assertEqual(result, expected)
                    self.assertIs(type(result), type(expected))


if __name__ == "__main__":
    unittest.main()
