"""Argument binding of every function of both modules: counts, keywords, type checks, flag
conversion.

Every case runs through each way a call can reach a function (a compiled call site, a call
with unpacked ``*args``/``**kwargs``, ``functools.partial``, a raw vectorcall, and keyword
names that are equal to but not the same object as the parameter names), with a recording
stand-in for ``random`` in place in both modules, so that a failing binding is also seen to
draw nothing (and, for the mixed picker, to report no use to the tracker).
"""

import functools
import unittest

import Guise.OrchardMask as m
import Guise.RobotMask as robot
import Guise.tracker as tracker

from golden import FUNCTIONS, LOCALES
from support import RecordingRandom, StrSub, TupleSub, use_random

try:
    import _testcapi
except ImportError:  # a build of the host without its test module
    _testcapi = None


class FlagError(Exception):
    pass


class RaisingFlag:
    """A flag whose truth test fails with one particular exception object."""

    def __init__(self):
        self.error = FlagError("no truth value here")

    def __bool__(self):
        raise self.error


def fresh_name(name):
    """An equal string that is a different object from ``name`` (and so not interned)."""
    copy = "".join([name[:1], name[1:]])
    assert copy == name and copy is not name
    return copy


def call_plain(f, args, kwargs):
    """Call through a call site compiled from source, as ordinary code would."""
    names = {"f": f}
    parts = []
    for i, value in enumerate(args):
        names[f"a{i}"] = value
        parts.append(f"a{i}")
    for i, (key, value) in enumerate(kwargs.items()):
        names[f"k{i}"] = value
        parts.append(f"{key}=k{i}")
    return eval(f"f({', '.join(parts)})", names)


def call_star(f, args, kwargs):
    return f(*args, **kwargs)


def call_partial(f, args, kwargs):
    return functools.partial(f, *args[:1], **kwargs)(*args[1:])


def call_vector(f, args, kwargs):
    return _testcapi.pyobject_vectorcall(
        f, tuple(args) + tuple(kwargs.values()), tuple(kwargs) if kwargs else None)


def call_star_fresh(f, args, kwargs):
    return f(*args, **{fresh_name(k): v for k, v in kwargs.items()})


def call_vector_fresh(f, args, kwargs):
    return call_vector(f, args, {fresh_name(k): v for k, v in kwargs.items()})


CALL_PATHS = [
    ("plain", call_plain),
    ("star", call_star),
    ("partial", call_partial),
    ("star, fresh keyword names", call_star_fresh),
]
if _testcapi is not None and hasattr(_testcapi, "pyobject_vectorcall"):
    CALL_PATHS += [
        ("vectorcall", call_vector),
        ("vectorcall, fresh keyword names", call_vector_fresh),
    ]

MACHINE = ["iPhone14,5"]
BAD_FLAG = RaisingFlag()

#: The nine device facts of _build_android_ua, before its locale.
FACTS = ("SM-S938B", "AP3A.240905.015.A1", "15", "35", "500", "1440x3120", "samsung", "q6q",
         "qcom")

# (function name, positional arguments, keyword arguments, exception, message or the very
#  exception object expected, whether the subclass note is expected)
ERRORS = [
    # Positional counts: "exactly" / "at least" / "at most", singular and plural.
    ("get_build", (), {}, TypeError,
     "get_build() takes exactly 1 positional argument (0 given)", False),
    ("get_build", ("17_0", "17_4"), {}, TypeError,
     "get_build() takes exactly 1 positional argument (2 given)", False),
    ("get_locale", (), {}, TypeError,
     "get_locale() takes exactly 1 positional argument (0 given)", False),
    ("get_random_device", (True, False), {}, TypeError,
     "get_random_device() takes exactly 1 positional argument (2 given)", False),
    ("get_user_agent", (), {}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (0 given)", False),
    ("get_user_agent", ("iPhone 15",), {}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (1 given)", False),
    ("get_user_agent", ("iPhone 15", True, False), {}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (3 given)", False),
    ("_ua", (), {}, TypeError,
     "_ua() takes at least 4 positional arguments (0 given)", False),
    ("_ua", (MACHINE, "17_4", "3.00"), {}, TypeError,
     "_ua() takes at least 4 positional arguments (3 given)", False),
    ("_ua", (MACHINE, "17_4", "3.00", "1170x2532", None, None), {}, TypeError,
     "_ua() takes at most 5 positional arguments (6 given)", False),

    # A missing parameter reports the position of the first one left unfilled.
    ("get_user_agent", (), {"isEn": True}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (0 given)", False),
    ("get_user_agent", (), {"device_name": "iPhone 15"}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (1 given)", False),
    ("_ua", (MACHINE,), {"scale": "3.00", "resolution": "1170x2532", "locale": None}, TypeError,
     "_ua() takes at least 4 positional arguments (1 given)", False),
    ("_ua", (), {"machine_id": MACHINE, "ios_key": "17_4", "scale": "3.00"}, TypeError,
     "_ua() takes at least 4 positional arguments (3 given)", False),
    ("_ua", (), {"ios_key": "17_4", "scale": "3.00", "resolution": "1170x2532"}, TypeError,
     "_ua() takes at least 4 positional arguments (0 given)", False),

    # Positional and keyword arguments that together outnumber the parameters are
    # reported as too many, counting all of them, before any keyword is matched.
    ("get_user_agent", ("iPhone 15", True), {"isEn": False}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (3 given)", False),
    ("get_user_agent", ("iPhone 15", True), {"zz": 1}, TypeError,
     "get_user_agent() takes exactly 2 positional arguments (3 given)", False),
    ("get_locale", (True,), {"isEn": False}, TypeError,
     "get_locale() takes exactly 1 positional argument (2 given)", False),
    ("_ua", (MACHINE, "17_4", "3.00", "1170x2532"), {"locale": None, "zz": 1}, TypeError,
     "_ua() takes at most 5 positional arguments (6 given)", False),

    # Keyword matching; the first offending keyword, in the caller's order, decides.
    ("get_user_agent", ("iPhone 15",), {"device_name": "x"}, TypeError,
     "get_user_agent() got multiple values for keyword argument 'device_name'", False),
    ("get_user_agent", ("iPhone 15",), {"isen": True}, TypeError,
     "get_user_agent() got an unexpected keyword argument 'isen'", False),
    ("get_random_device", (), {"isEN": True}, TypeError,
     "get_random_device() got an unexpected keyword argument 'isEN'", False),
    ("get_build", (), {"key": "17_0"}, TypeError,
     "get_build() got an unexpected keyword argument 'key'", False),
    ("_ua", (MACHINE, "17_4"), {"machine_id": MACHINE, "zz": 1}, TypeError,
     "_ua() got multiple values for keyword argument 'machine_id'", False),
    ("_ua", (MACHINE, "17_4"), {"zz": 1, "machine_id": MACHINE}, TypeError,
     "_ua() got an unexpected keyword argument 'zz'", False),

    # Functions without parameters: keywords are reported first.
    ("list_devices", (1,), {}, TypeError,
     "list_devices() takes no arguments (1 given)", False),
    ("generate_barcelona_version", (None, None), {}, TypeError,
     "generate_barcelona_version() takes no arguments (2 given)", False),
    ("generate_timestamp", (), {"zz": 1}, TypeError,
     "generate_timestamp() takes no keyword arguments", False),
    ("list_devices", (1, 2), {"zz": 1}, TypeError,
     "list_devices() takes no keyword arguments", False),

    # Exact type checks, in parameter order whatever the keyword order.
    ("get_build", (None,), {}, TypeError,
     "Argument 'ios_key' has incorrect type (expected str, got NoneType)", False),
    ("get_build", (), {"ios_key": 17}, TypeError,
     "Argument 'ios_key' has incorrect type (expected str, got int)", False),
    ("get_build", (b"17_0",), {}, TypeError,
     "Argument 'ios_key' has incorrect type (expected str, got bytes)", False),
    ("get_user_agent", (["iPhone 15"], True), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got list)", False),
    ("get_user_agent", (None, False), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got NoneType)", False),
    ("_ua", (MACHINE, 17, "3.00", "1170x2532"), {}, TypeError,
     "Argument 'ios_key' has incorrect type (expected str, got int)", False),
    ("_ua", (MACHINE, "17_4", 3.0, "1170x2532"), {}, TypeError,
     "Argument 'scale' has incorrect type (expected str, got float)", False),
    ("_ua", (MACHINE, "17_4", "3.00", None), {}, TypeError,
     "Argument 'resolution' has incorrect type (expected str, got NoneType)", False),
    ("_ua", (MACHINE, "17_4", "3.00", "1170x2532", ["en_US", "en"]), {}, TypeError,
     "Argument 'locale' has incorrect type (expected tuple, got list)", False),
    ("_ua", (MACHINE, "17_4", "3.00", "1170x2532"), {"locale": "en_US"}, TypeError,
     "Argument 'locale' has incorrect type (expected tuple, got str)", False),
    ("_ua", (None, 1, 2.0, [], 5), {}, TypeError,
     "Argument 'ios_key' has incorrect type (expected str, got int)", False),
    ("_ua", (MACHINE, "17_4"), {"resolution": None, "scale": 1}, TypeError,
     "Argument 'scale' has incorrect type (expected str, got int)", False),

    # Subclasses of the expected type are refused too, with a note on the error.
    ("get_build", (StrSub("17_0"),), {}, TypeError,
     "Argument 'ios_key' has incorrect type (expected str, got StrSub)", True),
    ("get_user_agent", (StrSub("iPhone 15"), True), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got StrSub)", True),
    ("_ua", (MACHINE, "17_4", "3.00", "1170x2532", TupleSub(("en_US", "en"))), {}, TypeError,
     "Argument 'locale' has incorrect type (expected tuple, got TupleSub)", True),

    # The flag is converted before any type check; a failing truth test propagates as is.
    ("get_user_agent", (5, BAD_FLAG), {}, FlagError, BAD_FLAG.error, False),
    ("get_user_agent", (), {"device_name": None, "isEn": BAD_FLAG}, FlagError,
     BAD_FLAG.error, False),
    ("get_locale", (BAD_FLAG,), {}, FlagError, BAD_FLAG.error, False),
    ("get_user_agent", (5, True), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got int)", False),

    # RobotMask, in the same order of concerns: counts ...
    ("_locale", (), {}, TypeError,
     "_locale() takes exactly 1 positional argument (0 given)", False),
    ("_build_android_ua", FACTS, {}, TypeError,
     "_build_android_ua() takes exactly 10 positional arguments (9 given)", False),
    ("_build_android_ua", (*FACTS, None, None), {}, TypeError,
     "_build_android_ua() takes exactly 10 positional arguments (11 given)", False),
    ("_build_android_ua", (), {"locale": None}, TypeError,
     "_build_android_ua() takes exactly 10 positional arguments (0 given)", False),
    ("get_android_user_agent", (), {}, TypeError,
     "get_android_user_agent() takes at least 1 positional argument (0 given)", False),
    ("get_android_user_agent", (True, None, None), {}, TypeError,
     "get_android_user_agent() takes at most 2 positional arguments (3 given)", False),
    ("get_android_user_agent", (), {"device_name": "Google Pixel 9"}, TypeError,
     "get_android_user_agent() takes at least 1 positional argument (0 given)", False),
    ("get_random_android_device", (), {}, TypeError,
     "get_random_android_device() takes exactly 1 positional argument (0 given)", False),
    ("get_random_android_device", (True, False), {}, TypeError,
     "get_random_android_device() takes exactly 1 positional argument (2 given)", False),
    ("get_random_agent", (), {}, TypeError,
     "get_random_agent() takes exactly 1 positional argument (0 given)", False),
    ("get_random_agent", (True, False), {}, TypeError,
     "get_random_agent() takes exactly 1 positional argument (2 given)", False),
    ("get_random_agent", (True,), {"isEn": True}, TypeError,
     "get_random_agent() takes exactly 1 positional argument (2 given)", False),
    ("_locale", (True,), {"isEN": False}, TypeError,
     "_locale() takes exactly 1 positional argument (2 given)", False),

    # ... keywords (the flag is spelled isEN in _locale and get_android_user_agent, isEn in
    # the other two) ...
    ("_locale", (), {"isEn": True}, TypeError,
     "_locale() got an unexpected keyword argument 'isEn'", False),
    ("_build_android_ua", FACTS, {"lang": ("en_US", "en")}, TypeError,
     "_build_android_ua() got an unexpected keyword argument 'lang'", False),
    ("_build_android_ua", FACTS, {"model": "x"}, TypeError,
     "_build_android_ua() got multiple values for keyword argument 'model'", False),
    ("get_android_user_agent", (), {"isEn": True}, TypeError,
     "get_android_user_agent() got an unexpected keyword argument 'isEn'", False),
    ("get_android_user_agent", (True,), {"isEN": False}, TypeError,
     "get_android_user_agent() got multiple values for keyword argument 'isEN'", False),
    ("get_random_android_device", (), {"isEN": True}, TypeError,
     "get_random_android_device() got an unexpected keyword argument 'isEN'", False),
    ("get_random_agent", (), {"isEN": True}, TypeError,
     "get_random_agent() got an unexpected keyword argument 'isEN'", False),

    # ... functions without parameters ...
    ("_barcelona_version", (1,), {}, TypeError,
     "_barcelona_version() takes no arguments (1 given)", False),
    ("_timestamp", (None, None), {}, TypeError,
     "_timestamp() takes no arguments (2 given)", False),
    ("_timestamp", (), {"zz": 1}, TypeError,
     "_timestamp() takes no keyword arguments", False),
    ("list_android_devices", (1,), {}, TypeError,
     "list_android_devices() takes no arguments (1 given)", False),
    ("list_android_devices", (), {"zz": 1}, TypeError,
     "list_android_devices() takes no keyword arguments", False),

    # ... exact types, subclasses with the note ...
    ("_build_android_ua", (*FACTS[:4], 500, *FACTS[5:], None), {}, TypeError,
     "Argument 'dpi' has incorrect type (expected str, got int)", False),
    ("_build_android_ua", (*FACTS, ["en_US", "en"]), {}, TypeError,
     "Argument 'locale' has incorrect type (expected tuple, got list)", False),
    ("_build_android_ua", (*FACTS, TupleSub(("en_US", "en"))), {}, TypeError,
     "Argument 'locale' has incorrect type (expected tuple, got TupleSub)", True),
    ("get_android_user_agent", (5, 7), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got int)", False),
    ("get_android_user_agent", (True, b"x"), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got bytes)", False),
    ("get_android_user_agent", (True, StrSub("Google Pixel 9")), {}, TypeError,
     "Argument 'device_name' has incorrect type (expected str, got StrSub)", True),

    # ... and a failing truth test of the flag, before any type check.
    ("_locale", (BAD_FLAG,), {}, FlagError, BAD_FLAG.error, False),
    ("get_android_user_agent", (BAD_FLAG, 7), {}, FlagError, BAD_FLAG.error, False),
    ("get_random_android_device", (BAD_FLAG,), {}, FlagError, BAD_FLAG.error, False),
    ("get_random_agent", (BAD_FLAG,), {}, FlagError, BAD_FLAG.error, False),
]

#: The module each function of the tables is looked up in.
HOME = {name: {"Guise.OrchardMask": m, "Guise.RobotMask": robot}[module]
        for module, name, *_ in FUNCTIONS}


# Calls that bind, each with the positional call it must be equivalent to.
ACCEPTED = [
    ("get_user_agent", (), {"device_name": "iPhone 15", "isEn": True}, ("iPhone 15", True)),
    ("get_user_agent", (), {"isEn": 0, "device_name": "iPhone 12 Mini"}, ("iPhone 12 Mini", False)),
    ("get_user_agent", ("iPhone 13",), {"isEn": "yes"}, ("iPhone 13", True)),
    ("_ua", (), {"resolution": "RES", "scale": "SC", "ios_key": "17_4", "machine_id": "MID"},
     ("MID", "17_4", "SC", "RES", None)),
    ("_ua", (MACHINE, "17_4", "3.00", "1170x2532"), {"locale": ("fr_FR", "fr")},
     (MACHINE, "17_4", "3.00", "1170x2532", ("fr_FR", "fr"))),
    ("get_build", (), {"ios_key": "26_3"}, ("26_3",)),
    ("get_locale", (), {"isEn": []}, (False,)),
    ("get_random_device", (), {"isEn": 1}, (True,)),
    ("list_devices", (), {}, ()),
    ("generate_timestamp", (), {}, ()),
    ("_locale", (), {"isEN": True}, (True,)),
    ("_build_android_ua", FACTS[:8], {"locale": None, "chipset": "qcom"}, (*FACTS, None)),
    ("_build_android_ua", (), dict(zip(
        ["model", "build", "android_version", "api_level", "dpi", "resolution", "manufacturer",
         "codename", "chipset"], FACTS), locale=("fr_FR", "fr")), (*FACTS, ("fr_FR", "fr"))),
    ("get_android_user_agent", (), {"device_name": "Google Pixel 9", "isEN": 0},
     (False, "Google Pixel 9")),
    ("get_android_user_agent", ([1],), {"device_name": None}, (True,)),
    ("get_random_android_device", (), {"isEn": "yes"}, (True,)),
    ("get_random_agent", (), {"isEn": []}, (False,)),
    ("_barcelona_version", (), {}, ()),
    ("_timestamp", (), {}, ()),
    ("generate_barcelona_version", (), {}, ()),
    ("list_android_devices", (), {}, ()),
]


def use_both(testcase, stub):
    """Make both modules draw from ``stub`` for the rest of one test."""
    use_random(testcase, m, stub)
    return use_random(testcase, robot, stub)


class BindingErrorTest(unittest.TestCase):

    def test_every_function_has_cases(self):
        # A new function of either module gets its wrong calls here too.
        for table, label in ((ERRORS, "ERRORS"), (ACCEPTED, "ACCEPTED")):
            with self.subTest(table=label):
                self.assertEqual({name for name, *_ in table}, set(HOME),
                                 f"every function of FUNCTIONS in tests/golden.py needs cases "
                                 f"in {label} of tests/test_binding.py")

    def test_binding_errors(self):
        tracker.clear()
        self.addCleanup(tracker.clear)
        for name, args, kwargs, exc, expected, note in ERRORS:
            for path, call in CALL_PATHS:
                with self.subTest(function=name, args=args, kwargs=kwargs, path=path):
                    stub = use_both(self, RecordingRandom())
                    with self.assertRaises(exc) as cm:
                        call(getattr(HOME[name], name), args, kwargs)
                    if isinstance(expected, BaseException):
                        self.assertIs(cm.exception, expected)
                    else:
                        self.assertEqual(str(cm.exception), expected)
                    notes = getattr(cm.exception, "__notes__", [])
                    if note:
                        self.assertEqual(len(notes), 1, notes)
                        self.assertIn("PEP 484", notes[0])
                    elif exc is TypeError:
                        self.assertEqual(notes, [])
                    self.assertEqual(stub.calls, [])
                    self.assertEqual(tracker.recent(), [])

    @unittest.skipUnless(_testcapi is not None and hasattr(_testcapi, "pyobject_vectorcall"),
                         "needs _testcapi.pyobject_vectorcall")
    def test_keyword_name_that_is_not_a_string(self):
        # Only a raw vectorcall can hand a non-string keyword name to the function.
        stub = use_random(self, m, RecordingRandom())
        with self.assertRaises(TypeError) as cm:
            _testcapi.pyobject_vectorcall(m.get_build, ("17_0",), (1,))
        self.assertEqual(str(cm.exception), "get_build() keywords must be strings")
        with self.assertRaises(TypeError) as cm:
            _testcapi.pyobject_vectorcall(m.list_devices, ("x",), (1,))
        self.assertEqual(str(cm.exception), "list_devices() takes no keyword arguments")
        self.assertEqual(stub.calls, [])


class BindingAcceptedTest(unittest.TestCase):

    def test_keyword_calls_bind_like_positional_ones(self):
        self.addCleanup(tracker.clear)
        for name, args, kwargs, positional in ACCEPTED:
            f = getattr(HOME[name], name)
            reference_stub = use_both(self, RecordingRandom(seed=7))
            reference = f(*positional)
            for path, call in CALL_PATHS:
                with self.subTest(function=name, args=args, kwargs=kwargs, path=path):
                    stub = use_both(self, RecordingRandom(seed=7))
                    self.assertEqual(call(f, args, kwargs), reference)
                    self.assertEqual(stub.calls, reference_stub.calls)

    def test_flag_truth_test_runs_once_and_its_result_is_used(self):
        class CountingFlag:
            def __init__(self, value):
                self.value = value
                self.tests = 0

            def __bool__(self):
                self.tests += 1
                return self.value

        for value, pool_size in ((True, 2), (False, len(LOCALES))):
            with self.subTest(value=value):
                flag = CountingFlag(value)
                stub = use_random(self, m, RecordingRandom())
                m.get_locale(flag)
                self.assertEqual(flag.tests, 1)
                self.assertEqual([len(args[0]) for _, args in stub.calls], [pool_size])

    def test_truth_test_returning_a_non_bool_propagates_the_host_error(self):
        class Odd:
            def __bool__(self):
                return 2

        stub = use_random(self, m, RecordingRandom())
        with self.assertRaises(TypeError) as cm:
            m.get_locale(Odd())
        self.assertIn("__bool__ should return bool", str(cm.exception))
        self.assertEqual(stub.calls, [])


if __name__ == "__main__":
    unittest.main()
