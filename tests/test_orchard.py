"""The iPhone agent composer, its draws, and the device catalogue of OrchardMask.

Draws are observed through stand-ins for ``random`` bound as the module's ``random``
attribute; a ``random.Random`` instance bound the same way lets a test replay the very
same draws by hand and rebuild the expected agent string piece by piece.
"""

import builtins
import random
import sys
import unittest

import Guise.OrchardMask as m

from golden import (
    APP_BUILDS, APP_MAJORS, APP_PATCH1, APP_PATCH2, APP_VERSION_DRAWS as APP_DRAWS,
    BUILD_NUMBERS as STAMPS, DEFAULT_BUILD, ENGLISH_PAIRS as ENGLISH, IOS_KEYS,
    IPHONE_NAMES as NAMES, IPHONE_PROFILE_KEYS as PROFILE_KEYS, IPHONE_ROWS as ROWS,
    IPHONE_RECORD_KEYS, IPHONE_UA_PIECES, LOCALES, SOME_SINGLE_BUILDS, TWO_BUILDS, lay_out,
)
from support import (
    CallRecorder, RecordingRandom, ScriptedRandom, StrSub, TupleSub, delete_attr, replace_attr,
    use_random,
)

def agent_string(ios_key, build, bcn, mid, lang_region, lang, scale, resolution, ts):
    """The iPhone agent string from its varying pieces, each already in text form."""
    return lay_out(IPHONE_UA_PIECES, locals())


def replay_ua(rng, machine_id, ios_key, scale, resolution, locale=None):
    """Draw from ``rng`` what the composer draws, and build the string it should give."""
    if not locale:
        locale = rng.choice(ENGLISH)
    lang_region, lang = locale
    mid = rng.choice(machine_id) if isinstance(machine_id, list) else machine_id
    build = rng.choice(m.IOS_BUILDS.get(ios_key, [DEFAULT_BUILD]))
    bcn = "%d.0.%d.%d.%d" % (rng.choice(APP_MAJORS), rng.randint(*APP_PATCH1),
                             rng.choice(APP_PATCH2), rng.choice(APP_BUILDS))
    ts = rng.choice(STAMPS)
    return agent_string(ios_key, build, bcn, format(mid, ""), format(lang_region, ""),
                        format(lang, ""), scale, resolution, format(ts, ""))


def replay_user_agent(rng, name, is_en):
    cfg = rng.choice(m.DEVICE_CONFIGS[name])
    ios = rng.choice(cfg["ios_pool"])
    locale = cfg["locale"] or rng.choice(ENGLISH if is_en else LOCALES)
    ua = replay_ua(rng, cfg["machine"], ios, cfg["scale"], cfg["resolution"], locale)
    return {"ua": ua, "viewport": cfg["viewport"], "mobile": True, "locale": locale, "ios": ios}


def missing_model_message(name):
    return ("Appareil '" + name + "' introuvable.\nDisponibles :\n  - "
            + "\n  - ".join(NAMES))


class IntSub(int):
    pass


class ComposerTest(unittest.TestCase):

    def test_worked_example(self):
        stub = use_random(self, m, ScriptedRandom(
            ["iPhone14,5", "21E219", 423, 12, 57, 85, 922050745]))
        ua = m._ua(["iPhone14,5"], "17_4", "3.00", "1170x2532", ("en_US", "en"))
        self.assertEqual(
            ua,
            "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 "
            "(KHTML, like Gecko) Mobile/21E219 Barcelona 423.0.12.57.85 (iPhone14,5; iOS 17_4; "
            "en_US; en; scale=3.00; 1170x2532; IABMV/1; 922050745)")
        self.assertEqual(stub.summary(),
                         [("choice", ["iPhone14,5"]), ("choice", ["21E219"])] + APP_DRAWS
                         + [("choice", STAMPS)])
        self.assertEqual(stub.unused(), [])

    def test_pieces_come_from_the_module_functions_by_name(self):
        # Each piece is fetched from the module namespace at call time and put in its place.
        get_locale = CallRecorder(("ll_LL", "ll"))
        get_build = CallRecorder("BUILD")
        version = CallRecorder("VERSION")
        stamp = CallRecorder(31337)
        for name, fake in (("get_locale", get_locale), ("get_build", get_build),
                           ("generate_barcelona_version", version), ("generate_timestamp", stamp)):
            replace_attr(self, m, name, fake)
        stub = use_random(self, m, RecordingRandom())
        ua = m._ua("MID", "KEY", "SCALE", "RES")
        self.assertEqual(ua, agent_string("KEY", "BUILD", "VERSION", "MID", "ll_LL", "ll",
                                          "SCALE", "RES", "31337"))
        self.assertEqual(get_locale.calls, [((True,), {})])
        self.assertIs(get_locale.calls[0][0][0], True)
        self.assertEqual(get_build.calls, [(("KEY",), {})])
        self.assertEqual(version.calls, [((), {})])
        self.assertEqual(stamp.calls, [((), {})])
        self.assertEqual(stub.calls, [])

    def test_string_matches_a_replay_of_the_draws(self):
        # Different inputs, including non-string pieces, which go in as format(value, "").
        class Formatted:
            def __format__(self, spec):
                return "formatted" + spec

            def __str__(self):
                return "plain str"

        cases = [
            (["iPhone14,5", "iPhone13,2", "iPhone14,7"], "17_0", "3.00", "1170x2532", None),
            (["iPhone18,4"], "26_3", "3.00", "1260x2730", ()),
            ("iPhone12,1", "16_6", "2.00", "828x1792", ("fr_FR", "fr")),
            (["iPhone15,2"], "99_9", "3.00", "1179x2556", ("de_DE", "de")),
            (["iPhone15,2"], "", "3.00", "1179x2556", None),
            (("iPhone14,5", "iPhone13,2"), "17_4", "3.00", "1170x2532", None),
            (42, "17_4", "3.00", "1170x2532", (1, 2.5)),
            (Formatted(), "17_4", "3.00", "1170x2532", ("ja_JP", Formatted())),
            (["iPhone\u00e9\u20ac\udcff"], "17_4", "3.00\u00e9", "\U0001f4f1x\udcff",
             ("xx_\udc80", "\u0436")),
            ([None], "17_4", "", "", ("", "")),
            # Longer than any agent string the catalogue makes, ASCII and not.
            (["iPhone14,5"], "17_4", "3.00", "1170x2532" * 600, None),
            (["iPhone14,5"], "17_4", "\u00e9" * 3000, "1170x2532", ("en_US", "en")),
        ]
        for machine, key, scale, resolution, locale in cases:
            for seed in range(3):
                with self.subTest(machine=machine, key=key, locale=locale, seed=seed):
                    use_random(self, m, random.Random(seed))
                    expected = replay_ua(random.Random(seed), machine, key, scale, resolution,
                                         locale)
                    self.assertEqual(m._ua(machine, key, scale, resolution, locale), expected)

    def test_timestamp_piece_uses_format(self):
        replace_attr(self, m, "generate_timestamp", lambda: True)
        use_random(self, m, RecordingRandom())
        ua = m._ua("M", "17_4", "3.00", "R", ("en_US", "en"))
        self.assertTrue(ua.endswith("; IABMV/1; True)"), ua)

    def test_locale_pair_unpacking_errors_draw_nothing(self):
        cases = [
            (("en_US", "en", "x"), "too many values to unpack (expected 2)"),
            (("a", "b", "c", "d"), "too many values to unpack (expected 2)"),
            (("en_US",), "need more than 1 value to unpack"),
        ]
        for locale, message in cases:
            with self.subTest(locale=locale):
                stub = use_random(self, m, RecordingRandom())
                with self.assertRaises(ValueError) as cm:
                    m._ua(["iPhone14,5"], "17_4", "3.00", "1170x2532", locale)
                self.assertEqual(str(cm.exception), message)
                self.assertEqual(stub.calls, [])

    def test_empty_machine_list_fails_in_the_draw(self):
        for locale, draws_before in ((None, [("choice", ENGLISH)]), (("fr_FR", "fr"), [])):
            with self.subTest(locale=locale):
                stub = use_random(self, m, RecordingRandom())
                with self.assertRaises(IndexError):
                    m._ua([], "17_4", "3.00", "1170x2532", locale)
                self.assertEqual(stub.summary(), draws_before + [("choice", [])])


class DrawTest(unittest.TestCase):

    def test_lists_drawn_from_are_whole_and_unshared_at_every_call(self):
        # A draw function may keep the list it is given, or spoil it: later calls must still
        # get every item, in a list that no earlier caller holds.
        valid = [ENGLISH, APP_MAJORS, APP_PATCH2, APP_BUILDS, STAMPS]
        seen, kept, reused = [], [], []

        class Hostile:
            def __init__(self):
                self.turn = 0

            def choice(self, seq):
                seen.append(list(seq))
                reused.append(any(seq is k for k in kept))
                value = seq[0]
                self.turn += 1
                if self.turn % 2:
                    kept.append(seq)  # holds on to it
                else:
                    seq[:] = ["spoilt"] * len(seq)  # spoils it, keeping its length
                return value

            def randint(self, a, b):
                return a

        use_random(self, m, Hostile())
        for _ in range(4):
            m.get_locale(True)
            m.generate_barcelona_version()
            m.generate_timestamp()
        for items in seen:
            self.assertIn(items, valid)
        self.assertEqual(len(seen), 4 * 5)
        self.assertNotIn(True, reused)

    def test_get_locale(self):
        cases = [(flag, ENGLISH) for flag in (True, 1, "no", "False", [0], 0.5)]
        cases += [(flag, LOCALES) for flag in (False, 0, None, "", [], (), 0.0)]
        for flag, pool in cases:
            with self.subTest(flag=flag):
                stub = use_random(self, m, RecordingRandom())
                result = m.get_locale(flag)
                self.assertEqual(stub.summary(), [("choice", pool)])
                self.assertIs(result, stub.results[0])
                if pool is LOCALES:
                    self.assertIs(stub.calls[0][1][0], m.LOCALES)

    def test_get_build(self):
        cases = [("17_0", ["21A329", "21A331"]), ("26_3", ["23D77", "23D127"]),
                 ("18_1", ["22B83"]), ("13_0", ["17A577"]),
                 ("99_9", [DEFAULT_BUILD]), ("", [DEFAULT_BUILD]), ("17_0 ", [DEFAULT_BUILD])]
        for key, builds in cases:
            with self.subTest(key=key):
                stub = use_random(self, m, RecordingRandom())
                result = m.get_build(key)
                self.assertEqual(stub.summary(), [("choice", builds)])
                self.assertIs(result, stub.results[0])

    def test_generate_barcelona_version(self):
        cases = [([421, 0, 48, 66], "421.0.0.48.66"),
                 ([424, 57, 109, 109], "424.0.57.109.109"),
                 ([423, 7, 80, 77], "423.0.7.80.77")]
        for script, expected in cases:
            with self.subTest(expected=expected):
                stub = use_random(self, m, ScriptedRandom(script))
                self.assertEqual(m.generate_barcelona_version(), expected)
                self.assertEqual(stub.summary(), APP_DRAWS)

    def test_generate_timestamp(self):
        stub = use_random(self, m, ScriptedRandom([918016277]))
        result = m.generate_timestamp()
        self.assertIs(type(result), int)
        self.assertEqual(result, 918016277)
        self.assertEqual(stub.summary(), [("choice", STAMPS)])

    def test_ua(self):
        class Machines(list):
            pass

        machines = ["iPhone14,5", "iPhone13,2"]
        sub = Machines(machines)
        tail = [("choice", ["21E219"])] + APP_DRAWS + [("choice", STAMPS)]
        cases = [
            (machines, None, [("choice", ENGLISH), ("choice", machines)]),
            (machines, (), [("choice", ENGLISH), ("choice", machines)]),
            (machines, ("fr_FR", "fr"), [("choice", machines)]),
            (sub, ("fr_FR", "fr"), [("choice", machines)]),
            ("iPhone14,5", ("fr_FR", "fr"), []),
            ("iPhone14,5", None, [("choice", ENGLISH)]),
            (tuple(machines), ("fr_FR", "fr"), []),
        ]
        for machine, locale, head in cases:
            with self.subTest(machine=machine, locale=locale):
                stub = use_random(self, m, RecordingRandom())
                m._ua(machine, "17_4", "3.00", "1170x2532", locale)
                self.assertEqual(stub.summary(), head + tail)
                if isinstance(machine, list):
                    self.assertIs(stub.calls[len(head) - 1][1][0], machine)

    def test_get_user_agent(self):
        for name in NAMES:
            for flag in (True, False):
                with self.subTest(name=name, flag=flag):
                    stub = use_random(self, m, RecordingRandom(seed=len(name)))
                    record = m.get_user_agent(name, flag)
                    cfg, ios = stub.results[0], stub.results[1]
                    expected = [("choice", m.DEVICE_CONFIGS[name]), ("choice", cfg["ios_pool"])]
                    if name != "iPhone 12 Mini":
                        expected.append(("choice", ENGLISH if flag else LOCALES))
                    expected += [("choice", cfg["machine"]), ("choice", m.IOS_BUILDS[ios])]
                    expected += APP_DRAWS + [("choice", STAMPS)]
                    self.assertEqual(stub.summary(), expected)
                    self.assertEqual(len(stub.calls), 9 if name == "iPhone 12 Mini" else 10)
                    self.assertIs(stub.calls[0][1][0], m.DEVICE_CONFIGS[name])
                    self.assertIs(stub.calls[2 if name == "iPhone 12 Mini" else 3][1][0],
                                  cfg["machine"])

                    self.assertEqual(list(record), IPHONE_RECORD_KEYS)
                    self.assertIs(record["viewport"], cfg["viewport"])
                    self.assertIs(record["mobile"], True)
                    self.assertEqual(record["ios"], ios)
                    locale = cfg["locale"] or stub.results[2]
                    self.assertEqual(record["locale"], locale)

    def test_iphone_12_mini_keeps_its_own_locale_whatever_the_flag(self):
        profiles = [(("id_ID", "id"), ["18_0", "18_1", "18_2", "18_3", "18_4"]),
                    (("pt_BR", "pt"), ["17_1", "17_3", "17_4"])]
        for index, (locale, pool) in enumerate(profiles):
            for flag in (True, False):
                with self.subTest(profile=index, flag=flag):
                    get_locale = CallRecorder(("xx_XX", "xx"))
                    replace_attr(self, m, "get_locale", get_locale)
                    profile = m.DEVICE_CONFIGS["iPhone 12 Mini"][index]
                    use_random(self, m, ScriptedRandom([profile, pool[-1]], strict=False))
                    ua = CallRecorder("UA")
                    replace_attr(self, m, "_ua", ua)
                    record = m.get_user_agent("iPhone 12 Mini", flag)
                    self.assertEqual(record["locale"], locale)
                    self.assertEqual(record["ios"], pool[-1])
                    self.assertEqual(get_locale.calls, [])
                    self.assertEqual(ua.calls[0][0][4], locale)

    def test_get_user_agent_calls_get_locale_and_ua_by_name(self):
        for flag, converted in (("yes", True), (0, False), ([1], True)):
            with self.subTest(flag=flag):
                get_locale = CallRecorder(("xx_XX", "xx"))
                ua = CallRecorder("THE AGENT")
                replace_attr(self, m, "get_locale", get_locale)
                replace_attr(self, m, "_ua", ua)
                stub = use_random(self, m, RecordingRandom())
                record = m.get_user_agent("iPhone 15", flag)
                cfg, ios = stub.results
                self.assertEqual(get_locale.calls, [((converted,), {})])
                self.assertIs(get_locale.calls[0][0][0], converted)
                self.assertEqual(
                    ua.calls, [((cfg["machine"], ios, "3.00", "1179x2556", ("xx_XX", "xx")), {})])
                self.assertIs(ua.calls[0][0][0], cfg["machine"])
                self.assertIs(record["ua"], ua.result)
                self.assertIs(record["locale"], get_locale.result)

    def test_get_random_device(self):
        for seed in range(5):
            for flag in (True, False):
                with self.subTest(seed=seed, flag=flag):
                    stub = use_random(self, m, RecordingRandom(seed))
                    name, record = m.get_random_device(flag)
                    self.assertEqual(stub.summary()[0], ("choice", NAMES))
                    self.assertIs(type(stub.calls[0][1][0]), list)
                    self.assertEqual(name, stub.results[0])

                    # The same draws as one name draw followed by get_user_agent.
                    replay = RecordingRandom(seed)
                    replay.choice(list(NAMES))
                    use_random(self, m, replay)
                    self.assertEqual(m.get_user_agent(name, flag), record)
                    self.assertEqual(replay.calls, stub.calls)

    def test_get_random_device_hands_the_flag_on_unconverted(self):
        class Flag:
            def __bool__(self):
                raise AssertionError("the flag must not be converted here")

        flag = Flag()
        fake = CallRecorder({"fake": "record"})
        replace_attr(self, m, "get_user_agent", fake)
        stub = use_random(self, m, RecordingRandom())
        result = m.get_random_device(flag)
        self.assertEqual(len(stub.calls), 1)
        self.assertEqual(fake.calls, [((stub.results[0],), {"isEn": flag})])
        self.assertIs(fake.calls[0][1]["isEn"], flag)
        self.assertIs(type(result), tuple)
        self.assertEqual(len(result), 2)
        self.assertEqual(result[0], stub.results[0])
        self.assertIs(result[1], fake.result)

    def test_list_devices(self):
        stub = use_random(self, m, RecordingRandom())
        first = m.list_devices()
        self.assertEqual(first, NAMES)
        self.assertIs(type(first), list)
        first.clear()
        self.assertEqual(m.list_devices(), NAMES)
        self.assertEqual(list(m.DEVICE_CONFIGS), NAMES)
        self.assertEqual(stub.calls, [])


class ReproducibilityTest(unittest.TestCase):

    def setUp(self):
        state = random.getstate()
        self.addCleanup(random.setstate, state)

    def test_every_model_matches_an_independent_replay(self):
        for name in NAMES:
            for flag in (True, False):
                for seed in range(3):
                    with self.subTest(name=name, flag=flag, seed=seed):
                        use_random(self, m, random.Random(seed))
                        record = m.get_user_agent(name, flag)
                        expected = replay_user_agent(random.Random(seed), name, flag)
                        self.assertEqual(list(record.items()), list(expected.items()))

    def test_same_seed_same_results(self):
        def run():
            return [
                m.get_random_device(True), m.get_random_device(False),
                m.get_user_agent("iPhone 13", False), m.get_user_agent("iPhone 12 Mini", True),
                m._ua(["iPhone14,5", "iPhone13,2"], "17_0", "3.00", "1170x2532"),
                m.generate_barcelona_version(), m.generate_timestamp(),
                m.get_build("26_0"), m.get_locale(False),
            ]

        random.seed(2024)
        first = run()
        random.seed(2024)
        self.assertEqual(run(), first)

    def test_get_random_device_matches_a_manual_replay(self):
        for seed in range(10):
            for flag in (True, False):
                with self.subTest(seed=seed, flag=flag):
                    random.seed(seed)
                    result = m.get_random_device(flag)
                    random.seed(seed)
                    name = random.choice(m.list_devices())
                    self.assertEqual(result, (name, m.get_user_agent(name, flag)))


class FailureTest(unittest.TestCase):

    def test_missing_model(self):
        for name in ("iphone 15", "IPHONE 15", "", "iPhone 15 ", "iPhone 99",
                     "100%s %U %d", "T\u00e9l\u00e9phone \U0001f4f1"):
            with self.subTest(name=name):
                stub = use_random(self, m, RecordingRandom())
                with self.assertRaises(ValueError) as cm:
                    m.get_user_agent(name, True)
                self.assertEqual(str(cm.exception), missing_model_message(name))
                self.assertEqual(stub.calls, [])

    def test_str_and_tuple_result_tests(self):
        # Only a caller's own values in the tables can make these fail; None passes.
        builds = m.IOS_BUILDS["17_4"]
        self.addCleanup(m.IOS_BUILDS.__setitem__, "17_4", builds)

        def build_of(value):
            m.IOS_BUILDS["17_4"] = [value]
            return m.get_build("17_4")

        def locale_of(value):
            replace_attr(self, m, "LOCALES", [value])
            return m.get_locale(False)

        for call, value in ((build_of, None), (locale_of, None)):
            with self.subTest(function=call.__name__, value=value):
                use_random(self, m, RecordingRandom())
                self.assertIsNone(call(value))
        cases = [
            (build_of, 1, "Expected str, got int"),
            (build_of, b"x", "Expected str, got bytes"),
            (build_of, StrSub("x"), "Expected str, got StrSub"),
            (locale_of, ["fr_FR", "fr"], "Expected tuple, got list"),
            (locale_of, TupleSub(("fr_FR", "fr")), "Expected tuple, got TupleSub"),
        ]
        for call, value, message in cases:
            with self.subTest(function=call.__name__, value=value):
                use_random(self, m, RecordingRandom())
                with self.assertRaises(TypeError) as cm:
                    call(value)
                self.assertEqual(str(cm.exception), message)

    def test_timestamp_result_is_converted_to_int(self):
        for drawn, expected in ((3.7, 3), (True, 1), (False, 0), (IntSub(5), 5), (-2.9, -2)):
            with self.subTest(drawn=drawn):
                use_random(self, m, ScriptedRandom([drawn], strict=False))
                result = m.generate_timestamp()
                self.assertIs(type(result), int)
                self.assertEqual(result, expected)
        use_random(self, m, ScriptedRandom([None], strict=False))
        self.assertIsNone(m.generate_timestamp())
        for drawn, message in (("5", "Expected int, got str"), ([1], "Expected int, got list")):
            with self.subTest(drawn=drawn):
                use_random(self, m, ScriptedRandom([drawn], strict=False))
                with self.assertRaises(TypeError) as cm:
                    m.generate_timestamp()
                self.assertEqual(str(cm.exception), message)

    def test_missing_names(self):
        delete_attr(self, m, "LOCALES")
        use_random(self, m, RecordingRandom())
        for call in (lambda: m.get_locale(False), lambda: m.get_user_agent("iPhone 15", False)):
            with self.assertRaises(NameError) as cm:
                call()
            self.assertEqual(str(cm.exception), "name 'LOCALES' is not defined")
        # Asking for English never needs the table.
        self.assertIn(m.get_locale(True), ENGLISH)

        delete_attr(self, m, "random")
        with self.assertRaises(NameError) as cm:
            m.get_build("17_0")
        self.assertEqual(str(cm.exception), "name 'random' is not defined")

    def test_builtins_are_searched_after_the_module(self):
        delete_attr(self, m, "LOCALES")
        replace_attr(self, builtins, "LOCALES", [("bi_BI", "bi")])
        use_random(self, m, RecordingRandom())
        self.assertEqual(m.get_locale(False), ("bi_BI", "bi"))

    def test_error_from_the_builtins_lookup_propagates(self):
        class LookupTrouble(Exception):
            pass

        def failing_getattr(name):
            raise LookupTrouble(name)

        delete_attr(self, m, "LOCALES")
        replace_attr(self, builtins, "__getattr__", failing_getattr)
        use_random(self, m, RecordingRandom())
        with self.assertRaises(LookupTrouble) as cm:
            m.get_locale(False)
        self.assertEqual(cm.exception.args, ("LOCALES",))


class RebindingTest(unittest.TestCase):

    def test_new_locales_list_is_used_by_the_next_calls(self):
        new = [("xx_XX", "xx")]
        replace_attr(self, m, "LOCALES", new)
        stub = use_random(self, m, RecordingRandom())
        self.assertIs(m.get_locale(False), new[0])
        self.assertIs(stub.calls[0][1][0], new)
        record = m.get_user_agent("iPhone 15", False)
        self.assertEqual(record["locale"], ("xx_XX", "xx"))
        self.assertIn("; xx_XX; xx; scale=", record["ua"])
        # The English pairs are a constant of get_locale, not taken from the table.
        self.assertIn(m.get_locale(True), ENGLISH)

    def test_ios_builds_may_be_any_object_with_get(self):
        class Builds:
            def __init__(self, table):
                self.table = table
                self.calls = []

            def get(self, key, default):
                self.calls.append((key, default))
                return self.table.get(key, default)

        builds = Builds({"17_4": ["Z1"]})
        replace_attr(self, m, "IOS_BUILDS", builds)
        use_random(self, m, RecordingRandom())
        self.assertEqual(m.get_build("17_4"), "Z1")
        self.assertEqual(m.get_build("99_9"), DEFAULT_BUILD)
        self.assertEqual(builds.calls, [("17_4", [DEFAULT_BUILD]), ("99_9", [DEFAULT_BUILD])])

    def test_new_catalogue_is_used_by_the_next_calls(self):
        profile = {"machine": ["Test1,1"], "ios_pool": ["17_4"], "scale": "1.00",
                   "resolution": "10x20", "viewport": (10, 20), "locale": ("fr_FR", "fr")}
        replace_attr(self, m, "DEVICE_CONFIGS", {"Test": [profile]})
        use_random(self, m, random.Random(1))
        self.assertEqual(m.list_devices(), ["Test"])
        name, record = m.get_random_device(True)
        self.assertEqual(name, "Test")
        rng = random.Random(1)
        rng.choice(["Test"])
        rng.choice([profile])
        rng.choice(["17_4"])
        self.assertEqual(record["ua"],
                         replay_ua(rng, ["Test1,1"], "17_4", "1.00", "10x20", ("fr_FR", "fr")))
        self.assertEqual(record["locale"], ("fr_FR", "fr"))
        with self.assertRaises(ValueError) as cm:
            m.get_user_agent("iPhone 15", True)
        self.assertEqual(str(cm.exception),
                         "Appareil 'iPhone 15' introuvable.\nDisponibles :\n  - Test")


class ReferenceTest(unittest.TestCase):

    def test_calls_release_what_they_hold(self):
        # Successful and failing calls alike must leave the reference counts of their
        # arguments and of the tables they read as they found them.
        ios_key = StrSub("17_0")
        machine = ["iPhone14,5", "iPhone13,2"]
        locale = ("fr_FR", "fr")
        odd_locale = TupleSub(locale)
        long_locale = ("fr_FR", "fr", "x")
        missing = "iPhone " + "99"
        profile = m.DEVICE_CONFIGS["iPhone 15"][0]
        watched = [ios_key, machine, locale, odd_locale, long_locale, missing, profile,
                   profile["viewport"], profile["machine"], m.LOCALES, m.LOCALES[5],
                   m.IOS_BUILDS, m.IOS_BUILDS["17_4"], m.DEVICE_CONFIGS]
        calls = [
            lambda: m.get_build(ios_key),
            lambda: m.get_build("17_4"),
            lambda: m._ua(machine, "17_4", "3.00", "1170x2532", locale),
            lambda: m._ua(machine, "17_4", "3.00", "1170x2532", odd_locale),
            lambda: m._ua(machine, "17_4", "3.00", "1170x2532", long_locale),
            lambda: m._ua(machine, "17_4", "3.00", "1170x2532"),
            lambda: m.get_user_agent(missing, True),
            lambda: m.get_user_agent("iPhone 15", False),
            lambda: m.get_random_device(False),
            lambda: m.get_locale(False),
            lambda: m.list_devices(),
        ]
        use_random(self, m, random.Random(3))

        def run_all():
            for call in calls:
                try:
                    call()
                except (TypeError, ValueError):
                    pass

        run_all()  # anything created once and kept on purpose is made now
        before = [sys.getrefcount(obj) for obj in watched]
        for _ in range(50):
            run_all()
        self.assertEqual([sys.getrefcount(obj) for obj in watched], before)


class CatalogueTest(unittest.TestCase):

    def test_model_names_in_order(self):
        self.assertEqual(list(m.DEVICE_CONFIGS), NAMES, "update IPHONE_NAMES in tests/golden.py")

    def test_profiles(self):
        for name, profiles in m.DEVICE_CONFIGS.items():
            with self.subTest(name=name):
                self.assertIs(type(profiles), list)
                self.assertEqual(len(profiles), 2 if name == "iPhone 12 Mini" else 1)
                for p in profiles:
                    self.assertEqual(list(p), PROFILE_KEYS)
                    self.assertTrue(1 <= len(p["machine"]) <= 5)
                    self.assertTrue(all(type(x) is str for x in p["machine"]))
                    self.assertTrue(3 <= len(p["ios_pool"]) <= 7)
                    for key in p["ios_pool"]:
                        self.assertIn(key, m.IOS_BUILDS)
                    self.assertEqual(p["scale"], "2.00" if name == "iPhone 11" else "3.00")
                    width, height = p["viewport"]
                    self.assertIs(type(p["viewport"]), tuple)
                    factor = int(float(p["scale"]))
                    self.assertEqual(p["resolution"], f"{width * factor}x{height * factor}")
                    if name != "iPhone 12 Mini":
                        self.assertIsNone(p["locale"])

    def test_each_machine_id_has_one_screen(self):
        screens = {}
        for profiles in m.DEVICE_CONFIGS.values():
            for p in profiles:
                for machine in p["machine"]:
                    screens.setdefault(machine, set()).add(
                        (p["resolution"], p["viewport"], p["scale"]))
        for machine, seen in screens.items():
            with self.subTest(machine=machine):
                self.assertEqual(len(seen), 1, seen)

    def test_rows(self):
        for name, profiles in ROWS.items():
            with self.subTest(name=name):
                self.assertEqual(m.DEVICE_CONFIGS[name], profiles)

    def test_ios_builds(self):
        self.assertEqual(list(m.IOS_BUILDS), IOS_KEYS)
        for key, builds in m.IOS_BUILDS.items():
            with self.subTest(key=key):
                self.assertIs(type(builds), list)
                self.assertTrue(all(type(b) is str for b in builds))
                if key in TWO_BUILDS:
                    self.assertEqual(builds, TWO_BUILDS[key])
                else:
                    self.assertEqual(len(builds), 1)
                if key in SOME_SINGLE_BUILDS:
                    self.assertEqual(builds, [SOME_SINGLE_BUILDS[key]])

    def test_locales(self):
        self.assertEqual(m.LOCALES, LOCALES, "update LOCALES in tests/golden.py")
        self.assertTrue(all(type(pair) is tuple for pair in m.LOCALES))


if __name__ == "__main__":
    unittest.main()
