"""Every call of both modules gives back what it takes: memory blocks and references.

Each path (a successful call of each kind, and each way a call can fail: binding, type tests,
pair unpacking, missing names, result tests, unknown devices, and exceptions raised by the
stand-ins the functions call) is run in measured runs of five hundred calls, up to four, and
the host's count of allocated blocks must not keep growing: a path whose every run grows by
more than a few blocks fails (one block kept in a hundred calls is caught), and the first run
that stays within them clears it.
A few error paths also check that the arguments' reference counts come back to where they were.
"""

import array
import contextlib
import ctypes
import gc
import itertools
import os
import random as host_random
import sys
import unittest

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker
from support import StrSub, TupleSub

try:
    import _testcapi
except ImportError:  # a build of the host without its test module
    _testcapi = None

#: Set by the sanitizer build, whose interpreter hands every allocation to malloc.
SANITIZED = bool(os.environ.get("GUISE_SANITIZED"))

#: Under PYTHONMALLOC=malloc the host does not count its blocks.
BLOCKS_COUNTED = sys.getallocatedblocks() > 0

RUNS = 4
#: Calls per measured run.
CALLS_PER_RUN = 500
#: Calls of each path before measuring it, for the caches of the host and of the modules to
#: settle (every path has also run a few times before the first one is measured).
WARMUP = 100
#: Growth per run tolerated as noise (the host's own caches settle in bursts, which leave
#: some runs untouched). A path fails when every run grows by more: one block
#: kept in every CALLS_PER_RUN / (SLACK + 1) = 125 calls is caught, and one per call by far.
SLACK = 3
#: The seed of the host's generator at the start of each measured run.
RUN_SEED = 20261216
#: Entries of the host's type attribute cache (1 << MCACHE_SIZE_EXP in 3.12 and 3.13).
TYPE_CACHE_SLOTS = 4096
#: Calls per path when only the sanitizers watch (no block count).
SANITIZED_CALLS = 20

DELETE = object()


class Boom(Exception):
    """Raised by the hostile stand-ins below."""


class Truthy:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


class BadBool:
    def __bool__(self):
        raise Boom("__bool__")


class BadFormat:
    def __format__(self, spec):
        raise Boom("__format__")


class Draws:
    """Stands in for ``random``: draws from the host generator, but the draw numbered
    ``fail_at`` of each call raises (the count starts again at ``reset``), and ``random()``
    returns ``pin`` when one is given."""

    def __init__(self, fail_at=None, pin=None):
        self.fail_at = fail_at
        self.pin = pin
        self.count = 0

    def reset(self):
        self.count = 0

    def _tick(self):
        n = self.count
        self.count += 1
        if n == self.fail_at:
            raise Boom(f"draw {n}")

    def choice(self, seq):
        self._tick()
        return host_random.choice(seq)

    def randint(self, a, b):
        self._tick()
        return host_random.randint(a, b)

    def random(self):
        self._tick()
        return host_random.random() if self.pin is None else self.pin


class Returns:
    """Stands in for ``random``: ``choice`` returns one fixed value."""

    def __init__(self, value):
        self.value = value

    def choice(self, seq):
        return self.value


class Case:
    """One path: ``call()`` runs it once; ``error`` is the exception it must raise (None for
    success), ``message`` a text its message must contain; ``bind`` lists the module
    attributes (module, name, value or DELETE) in place while it runs; ``note`` asks for the
    note on the subclass TypeError; ``stub`` is a Draws whose count each call resets."""

    def __init__(self, label, call, error=None, message=None, bind=(), note=False, stub=None):
        self.label = label
        self.error = error
        self.message = message
        self.bind = bind
        self.note = note
        if stub is None:
            self.call = call
        else:
            def counted():
                stub.reset()
                return call()
            self.call = counted


def both_draw_from(stub):
    """Bindings that route every draw of both modules (the app version included) to ``stub``."""
    return ((robot, "random", stub), (orchard, "random", stub))


@contextlib.contextmanager
def bound(bindings):
    """Puts the bindings in place, and the previous ones back afterwards."""
    with contextlib.ExitStack() as stack:
        for module, name, value in bindings:
            namespace = vars(module)
            if name in namespace:
                stack.callback(namespace.__setitem__, name, namespace[name])
            else:
                stack.callback(namespace.pop, name, None)
            if value is DELETE:
                del namespace[name]
            else:
                namespace[name] = value
        yield


# The parameters of each function: (name, kind, a valid value). Kinds: "flag" (truth value),
# "str" and "tuple" (exact types), "any".
SIGNATURES = [
    (robot, "_locale", [("isEN", "flag", True)], 1),
    (robot, "_barcelona_version", [], 0),
    (robot, "_timestamp", [], 0),
    (robot, "_build_android_ua", [
        ("model", "str", "SM-S938B"), ("build", "str", "AP3A.240905.015.A1"),
        ("android_version", "str", "15"), ("api_level", "str", "35"), ("dpi", "str", "500"),
        ("resolution", "str", "1440x3120"), ("manufacturer", "str", "samsung"),
        ("codename", "str", "q6q"), ("chipset", "str", "qcom"),
        ("locale", "tuple", ("en_US", "en")),
    ], 10),
    (robot, "get_android_user_agent",
     [("isEN", "flag", True), ("device_name", "str", "Google Pixel 9")], 1),
    (robot, "get_random_android_device", [("isEn", "flag", True)], 1),
    (robot, "list_android_devices", [], 0),
    (robot, "get_random_agent", [("isEn", "flag", True)], 1),
    (orchard, "get_build", [("ios_key", "str", "17_4")], 1),
    (orchard, "get_locale", [("isEn", "flag", True)], 1),
    (orchard, "generate_barcelona_version", [], 0),
    (orchard, "generate_timestamp", [], 0),
    (orchard, "_ua", [
        ("machine_id", "any", ["iPhone14,5", "iPhone14,2"]), ("ios_key", "str", "17_4"),
        ("scale", "str", "3.00"), ("resolution", "str", "1170x2532"),
        ("locale", "tuple", ("fr_FR", "fr")),
    ], 4),
    (orchard, "get_user_agent",
     [("device_name", "str", "iPhone 15"), ("isEn", "flag", True)], 2),
    (orchard, "get_random_device", [("isEn", "any", True)], 1),
    (orchard, "list_devices", [], 0),
]


def binding_cases():
    """Success by position and by keyword, the function object's own attributes, and every
    binding error, for each function."""
    cases = []
    for module, fname, params, required in SIGNATURES:
        f = getattr(module, fname)
        names = [p[0] for p in params]
        values = [p[2] for p in params]
        n = len(params)
        label = fname + "(): "
        cases.append(Case(label + "positional", lambda f=f, v=values: f(*v)))
        cases.append(Case(label + "metadata", lambda f=f: (
            f.__signature__, repr(f), f.__reduce__(), f.__get__(None, int), f.__defaults__,
            f.__kwdefaults__, f.__annotations__, f.__doc__)))
        if n:
            kwargs = dict(zip(names, values))
            cases.append(Case(label + "keywords", lambda f=f, kw=kwargs: f(**kw)))
        if required < n:
            cases.append(Case(label + "default", lambda f=f, v=values[:required]: f(*v)))
        if n == 0:
            cases += [
                Case(label + "an argument", lambda f=f: f(1), TypeError,
                     "takes no arguments (1 given)"),
                Case(label + "a keyword", lambda f=f: f(x=1), TypeError,
                     "takes no keyword arguments"),
                Case(label + "both", lambda f=f: f(1, x=1), TypeError,
                     "takes no keyword arguments"),
            ]
            continue
        cases += [
            Case(label + "too many", lambda f=f, v=values: f(*v, None), TypeError,
                 f"positional argument{'s' if n > 1 else ''} ({n + 1} given)"),
            Case(label + "none given", lambda f=f: f(), TypeError, "(0 given)"),
            Case(label + "unknown keyword", lambda f=f: f(bogus=1), TypeError,
                 "unexpected keyword argument 'bogus'"),
        ]
        if _testcapi is not None:
            cases.append(Case(
                label + "keyword not a str",
                lambda f=f: _testcapi.pyobject_vectorcall(f, (1,), (2,)),
                TypeError, "keywords must be strings"))
        if n >= 2:
            cases += [
                Case(label + "keyword repeats a position",
                     lambda f=f, v=values[0], k=names[0]: f(v, **{k: v}), TypeError,
                     f"multiple values for keyword argument '{names[0]}'"),
                Case(label + "first parameter missing",
                     lambda f=f, k=names[-1], v=values[-1]: f(**{k: v}), TypeError,
                     "(0 given)"),
            ]
        for j, (name, kind, _) in enumerate(params):
            def with_value(value, f=f, j=j):
                args = list(values)
                args[j] = value
                return lambda: f(*args)

            if kind == "flag":
                cases.append(Case(f"{label}{name} whose truth test raises",
                                  with_value(BadBool()), Boom))
                cases.append(Case(f"{label}{name} truthy object",
                                  with_value(Truthy(False))))
            elif kind in ("str", "tuple"):
                expected = f"Argument '{name}' has incorrect type (expected {kind}, got int)"
                cases.append(Case(f"{label}{name} of another type", with_value(7),
                                  TypeError, expected))
                sub = StrSub("x") if kind == "str" else TupleSub(("en_US", "en"))
                cases.append(Case(
                    f"{label}{name} of a subclass", with_value(sub), TypeError,
                    f"(expected {kind}, got {type(sub).__name__})", note=True))
    return cases


def draw_failure_cases():
    """A draw that raises at each position of the calls that draw several times."""
    calls = [
        ("get_android_user_agent(True)", lambda: robot.get_android_user_agent(True), 12, None),
        ("get_random_android_device(False)",
         lambda: robot.get_random_android_device(False), 12, None),
        ("get_user_agent('iPhone 15', True)",
         lambda: orchard.get_user_agent("iPhone 15", True), 10, None),
        ("get_user_agent('iPhone 12 Mini', False)",
         lambda: orchard.get_user_agent("iPhone 12 Mini", False), 9, None),
        ("get_random_device(True)", lambda: orchard.get_random_device(True), 10, None),
        ("_ua(list, locale None)",
         lambda: orchard._ua(["iPhone14,5"], "17_4", "3.00", "1170x2532"), 8, None),
        ("_build_android_ua(locale None)",
         lambda: robot._build_android_ua("m", "b", "15", "35", "500", "1x2", "x", "c", "q", None),
         7, None),
        ("get_random_agent iPhone branch", lambda: robot.get_random_agent(True), 11, 0.3),
        ("get_random_agent Android branch", lambda: robot.get_random_agent(True), 13, 0.7),
        ("get_random_agent desktop branch", lambda: robot.get_random_agent(True), 2, 0.95),
    ]
    cases = []
    for label, call, draws, pin in calls:
        for at in range(draws):
            stub = Draws(fail_at=at, pin=pin)
            cases.append(Case(f"{label}: draw {at} raises", call, Boom, f"draw {at}",
                              both_draw_from(stub), stub=stub))
        stub = Draws(pin=pin)
        cases.append(Case(f"{label}: every draw succeeds", call, None, None,
                          both_draw_from(stub), stub=stub))
    return cases


ANDROID_PROFILE = {
    "model_pool": [("SM-S938B", "pa3q")], "build_family": "samsung",
    "android_pool": [("15", "35")], "dpi": "500", "resolution": "1440x3120",
    "viewport": (412, 915), "manufacturer": "samsung", "chipset": "qcom", "locale": None,
}
IPHONE_PROFILE = {
    "machine": ["iPhone14,5"], "ios_pool": ["17_4"], "scale": "3.00",
    "resolution": "1170x2532", "viewport": (390, 844), "locale": None,
}


def one_device(profile, **changes):
    """A catalogue of the one device "Phone" with ``profile``, entries changed or DELETEd."""
    profile = dict(profile)
    for key, value in changes.items():
        if value is DELETE:
            del profile[key]
        else:
            profile[key] = value
    return {"Phone": [profile]}


def android_table(**changes):
    return one_device(ANDROID_PROFILE, **changes)


def iphone_table(**changes):
    return one_device(IPHONE_PROFILE, **changes)


class DictSub(dict):
    pass


def body_cases():
    """Paths inside the function bodies: unpacking, missing names, result tests, unknown
    devices, and exceptions from the objects they call or format."""
    android = lambda: robot.get_android_user_agent(True, "Phone")  # noqa: E731
    iphone = lambda: orchard.get_user_agent("Phone", False)  # noqa: E731
    bua = robot._build_android_ua
    bua_args = ("m", "b", "15", "35", "500", "1x2", "x", "c", "q")
    bad_list = ["a", "b", "c"]

    def agent_returning(value):
        return lambda isEn: value

    def raising(*args, **kwargs):
        raise Boom("stand-in")

    def raising_pairs(isEN):
        yield "a"
        raise Boom("iteration")

    return [
        # Successful paths that take a road of their own.
        Case("_ua(): machine_id a str, locale ()",
             lambda: orchard._ua("iPhone14,5", "17_4", "3.00", "1x1", ())),
        Case("_ua(): machine_id an int, locale pair of ints",
             lambda: orchard._ua(14, "17_4", "3.00", "1x1", (1, 2))),
        Case("_ua(): non-ASCII and lone surrogate pieces",
             lambda: orchard._ua(["é\ud800"], "17_4", "é", "\ud800", ("ü", "ö"))),
        Case("_build_android_ua(): locale (), long pieces",
             lambda: bua("m" * 3000, "b", "15", "35", "500", "1x2", "x", "c", "q", ())),
        Case("get_build(): key absent", lambda: orchard.get_build("99_9")),
        Case("get_build(): table a dict subclass", lambda: orchard.get_build("17_0"), None, None,
             ((orchard, "IOS_BUILDS", DictSub(orchard.IOS_BUILDS)),)),
        Case("generate_timestamp(): a float drawn becomes an int",
             orchard.generate_timestamp, None, None, ((orchard, "random", Returns(2.5)),)),
        Case("get_android_user_agent(): catalogue a dict subclass",
             lambda: robot.get_android_user_agent(False), None, None,
             ((robot, "_ANDROID_DEVICE_CONFIGS", DictSub(robot._ANDROID_DEVICE_CONFIGS)),)),
        Case("get_android_user_agent(): profile with its own locale", android, None, None,
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(locale=("fr_FR", "fr"))),)),
        Case("get_android_user_agent(): pools of lists", android, None, None,
             ((robot, "_ANDROID_DEVICE_CONFIGS",
               android_table(model_pool=[["M", "c"]], android_pool=[["15", "35"]])),)),
        Case("get_random_device(): flag an object", lambda: orchard.get_random_device(Truthy(True))),
        Case("get_random_agent(): desktop pick from a one-entry table",
             lambda: robot.get_random_agent(False), None, None,
             ((robot, "USER_AGENTS", {"Desk": {"ua": "x"}}),
              *both_draw_from(Draws(pin=0.95)))),
        # Pair unpacking.
        Case("_ua(): locale of one item",
             lambda: orchard._ua(["i"], "17_4", "3.00", "1x1", ("a",)), ValueError,
             "need more than 1 value to unpack"),
        Case("_ua(): locale of three items",
             lambda: orchard._ua(["i"], "17_4", "3.00", "1x1", ("a", "b", "c")), ValueError,
             "too many values to unpack (expected 2)"),
        Case("_build_android_ua(): locale of one item", lambda: bua(*bua_args, ("a",)),
             ValueError, "need more than 1 value to unpack"),
        Case("_build_android_ua(): locale of three items",
             lambda: bua(*bua_args, ("a", "b", "c")), ValueError, "too many values"),
        Case("_build_android_ua(): _locale gives a list of three",
             lambda: bua(*bua_args, None), ValueError, "too many values",
             ((robot, "_locale", agent_returning(bad_list)),)),
        Case("_build_android_ua(): _locale gives an iterator of one",
             lambda: bua(*bua_args, None), ValueError, "need more than 1 value",
             ((robot, "_locale", lambda isEN: iter(["a"])),)),
        Case("_build_android_ua(): _locale gives an iterator of three",
             lambda: bua(*bua_args, None), ValueError, "too many values",
             ((robot, "_locale", lambda isEN: iter(bad_list)),)),
        Case("_build_android_ua(): _locale gives an iterator that raises",
             lambda: bua(*bua_args, None), Boom, None,
             ((robot, "_locale", raising_pairs),)),
        Case("_build_android_ua(): _locale gives an iterator of two",
             lambda: bua(*bua_args, None), None, None,
             ((robot, "_locale", lambda isEN: iter(["xx_XX", "xx"])),)),
        Case("_ua(): get_locale gives an int", lambda: orchard._ua(["i"], "17_4", "3", "1"),
             TypeError, "not iterable", ((orchard, "get_locale", agent_returning(5)),)),
        Case("get_android_user_agent(): model pair of three", android, ValueError,
             "too many values",
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(model_pool=[("a", "b", "c")])),)),
        Case("get_android_user_agent(): version pair of one", android, ValueError,
             "need more than 1 value",
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(android_pool=[("15",)])),)),
        # Names missing from the namespace and the builtins.
        *[Case(f"{label}: {name} deleted", call, NameError, f"name '{name}' is not defined",
               ((module, name, DELETE),))
          for label, call, module, name in [
              ("_locale(True)", lambda: robot._locale(True), robot, "random"),
              ("_locale(False)", lambda: robot._locale(False), robot, "LOCALES"),
              ("_barcelona_version()", robot._barcelona_version, robot,
               "generate_barcelona_version"),
              ("_timestamp()", robot._timestamp, robot, "random"),
              ("_build_android_ua()", lambda: bua(*bua_args, None), robot, "_locale"),
              ("_build_android_ua()", lambda: bua(*bua_args, ("a", "b")), robot,
               "_ANDROID_CHROME_VERSIONS"),
              ("_build_android_ua()", lambda: bua(*bua_args, ("a", "b")), robot,
               "_barcelona_version"),
              ("_build_android_ua()", lambda: bua(*bua_args, ("a", "b")), robot, "_timestamp"),
              ("get_android_user_agent()", lambda: robot.get_android_user_agent(1), robot,
               "_ANDROID_DEVICE_CONFIGS"),
              ("get_android_user_agent()", lambda: robot.get_android_user_agent(1), robot,
               "_ANDROID_BUILDS"),
              ("get_android_user_agent()", lambda: robot.get_android_user_agent(1), robot,
               "_locale"),
              ("get_android_user_agent()", lambda: robot.get_android_user_agent(1), robot,
               "_build_android_ua"),
              ("get_android_user_agent('nope')",
               lambda: robot.get_android_user_agent(1, "nope"), robot, "list_android_devices"),
              ("get_random_android_device()", lambda: robot.get_random_android_device(1),
               robot, "get_android_user_agent"),
              ("list_android_devices()", robot.list_android_devices, robot,
               "_ANDROID_DEVICE_CONFIGS"),
              ("get_random_agent()", lambda: robot.get_random_agent(1), robot, "random"),
              ("get_random_agent()", lambda: robot.get_random_agent(1), robot, "track_usage"),
              ("get_random_agent()", lambda: robot.get_random_agent(1), robot, "datetime"),
              ("get_random_agent()", lambda: robot.get_random_agent(1), robot, "timezone"),
              ("get_build()", lambda: orchard.get_build("17_4"), orchard, "IOS_BUILDS"),
              ("get_locale(False)", lambda: orchard.get_locale(False), orchard, "LOCALES"),
              ("generate_barcelona_version()", orchard.generate_barcelona_version, orchard,
               "random"),
              ("generate_timestamp()", orchard.generate_timestamp, orchard, "random"),
              ("_ua()", lambda: orchard._ua("i", "17_4", "3", "1"), orchard, "get_locale"),
              ("_ua()", lambda: orchard._ua("i", "17_4", "3", "1", ("a", "b")), orchard,
               "get_build"),
              ("_ua()", lambda: orchard._ua("i", "17_4", "3", "1", ("a", "b")), orchard,
               "generate_barcelona_version"),
              ("_ua()", lambda: orchard._ua("i", "17_4", "3", "1", ("a", "b")), orchard,
               "generate_timestamp"),
              ("get_user_agent()", lambda: orchard.get_user_agent("iPhone 15", 0), orchard,
               "DEVICE_CONFIGS"),
              ("get_user_agent()", lambda: orchard.get_user_agent("iPhone 15", 0), orchard,
               "_ua"),
              ("get_random_device()", lambda: orchard.get_random_device(0), orchard,
               "get_user_agent"),
              ("list_devices()", orchard.list_devices, orchard, "DEVICE_CONFIGS"),
          ]],
        Case("get_random_agent(): desktop branch without USER_AGENTS",
             lambda: robot.get_random_agent(1), NameError, "name 'USER_AGENTS'",
             ((robot, "USER_AGENTS", DELETE), *both_draw_from(Draws(pin=0.95)))),
        # Result tests.
        Case("_locale(): a list drawn", lambda: robot._locale(False), TypeError,
             "Expected tuple, got list", ((robot, "LOCALES", [["a", "b"]]),)),
        Case("_barcelona_version(): an int made", robot._barcelona_version, TypeError,
             "Expected str, got int",
             ((robot, "generate_barcelona_version", lambda: 5),)),
        Case("_timestamp(): a str drawn", robot._timestamp, TypeError, "Expected int, got str",
             ((robot, "random", Returns("x")),)),
        Case("get_build(): an int drawn", lambda: orchard.get_build("k"), TypeError,
             "Expected str, got int", ((orchard, "IOS_BUILDS", {"k": [5]}),)),
        Case("get_locale(): a list drawn", lambda: orchard.get_locale(0), TypeError,
             "Expected tuple, got list", ((orchard, "LOCALES", [["a", "b"]]),)),
        Case("generate_timestamp(): a str drawn", orchard.generate_timestamp, TypeError,
             "Expected int, got str", ((orchard, "random", Returns("x")),)),
        Case("get_random_agent(): a list picked", lambda: robot.get_random_agent(1), TypeError,
             "Expected tuple, got list",
             ((robot, "get_random_device", lambda isEn: bad_list),
              *both_draw_from(Draws(pin=0.1)))),
        # Unknown devices.
        Case("get_user_agent(): unknown name", lambda: orchard.get_user_agent("nope", True),
             ValueError, "Appareil 'nope' introuvable.\nDisponibles :\n  - iPhone 11 Pro Max"),
        Case("get_android_user_agent(): unknown name",
             lambda: robot.get_android_user_agent(True, "nope"), ValueError,
             "Appareil Android 'nope' introuvable.\nDisponibles : ['Samsung Galaxy S25 Ultra'"),
        # Missing entries and empty pools.
        Case("get_android_user_agent(): profile without chipset", android, KeyError, "chipset",
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(chipset=DELETE)),)),
        Case("get_android_user_agent(): profile without viewport", android, KeyError,
             "viewport",
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(viewport=DELETE)),)),
        Case("get_android_user_agent(): family unknown", android, KeyError, "nowhere",
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(build_family="nowhere")),)),
        Case("get_android_user_agent(): empty model pool", android, IndexError, None,
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(model_pool=[])),)),
        Case("get_user_agent(): empty machine list", iphone, IndexError, None,
             ((orchard, "DEVICE_CONFIGS", iphone_table(machine=[])),)),
        Case("get_user_agent(): profile without viewport", iphone, KeyError, "viewport",
             ((orchard, "DEVICE_CONFIGS", iphone_table(viewport=DELETE)),)),
        Case("get_user_agent(): profile with its own locale", iphone, None, None,
             ((orchard, "DEVICE_CONFIGS", iphone_table(locale=("fr_FR", "fr"))),)),
        Case("get_random_agent(): empty desktop table", lambda: robot.get_random_agent(1),
             IndexError, None,
             ((robot, "USER_AGENTS", {}), *both_draw_from(Draws(pin=0.95)))),
        # Exceptions from what the functions call and format.
        Case("get_random_agent(): track_usage raises", lambda: robot.get_random_agent(1), Boom,
             None, ((robot, "track_usage", raising),)),
        Case("get_random_agent(): the clock raises", lambda: robot.get_random_agent(1), Boom,
             None, ((robot, "datetime", type("Clock", (), {"now": staticmethod(raising)})),)),
        Case("get_random_agent(): a draw that cannot be compared",
             lambda: robot.get_random_agent(1), TypeError, "'<' not supported",
             ((robot, "random", Draws(pin="x")),)),
        Case("get_random_agent(): USER_AGENTS.items raises", lambda: robot.get_random_agent(1),
             Boom, None,
             ((robot, "USER_AGENTS", type("Agents", (), {"items": raising})()),
              *both_draw_from(Draws(pin=0.95)))),
        Case("get_random_agent(): branch raises", lambda: robot.get_random_agent(1), Boom, None,
             ((robot, "get_random_android_device", raising),
              *both_draw_from(Draws(pin=0.6)))),
        Case("_ua(): machine_id whose __format__ raises",
             lambda: orchard._ua(BadFormat(), "17_4", "3", "1", ("a", "b")), Boom, "__format__"),
        Case("_ua(): language whose __format__ raises",
             lambda: orchard._ua("i", "17_4", "3", "1", ("a", BadFormat())), Boom, "__format__"),
        Case("_build_android_ua(): locale code whose __format__ raises",
             lambda: bua(*bua_args, (BadFormat(), "en")), Boom, "__format__"),
        Case("_build_android_ua(): engine version whose __format__ raises",
             lambda: bua(*bua_args, ("a", "b")), Boom, "__format__",
             ((robot, "_ANDROID_CHROME_VERSIONS", [BadFormat()]),)),
        Case("get_android_user_agent(): profile locale whose truth test raises", android,
             Boom, "__bool__",
             ((robot, "_ANDROID_DEVICE_CONFIGS", android_table(locale=BadBool())),)),
        Case("get_user_agent(): profile locale whose truth test raises", iphone, Boom,
             "__bool__", ((orchard, "DEVICE_CONFIGS", iphone_table(locale=BadBool())),)),
        Case("get_random_device(): flag whose truth test raises",
             lambda: orchard.get_random_device(BadBool()), Boom, "__bool__"),
        Case("get_build(): IOS_BUILDS.get raises", lambda: orchard.get_build("x"), Boom, None,
             ((orchard, "IOS_BUILDS", type("Builds", (), {"get": raising})()),)),
        Case("generate_barcelona_version(): randint raises",
             orchard.generate_barcelona_version, Boom, None,
             ((orchard, "random", type("R", (), {"choice": staticmethod(host_random.choice),
                                                  "randint": staticmethod(raising)})()),)),
        Case("_barcelona_version(): the app version raises", robot._barcelona_version, Boom,
             None, ((robot, "generate_barcelona_version", raising),)),
    ]


def all_cases():
    return binding_cases() + draw_failure_cases() + body_cases()


def runner(case):
    """A function that runs the case ``n`` times, each call ending as the case says."""
    call, error = case.call, case.error
    if error is None:
        def run(n):
            for _ in range(n):
                call()
    else:
        def run(n):
            for _ in range(n):
                try:
                    call()
                except error:
                    pass
                else:
                    raise AssertionError(f"{case.label}: no {error.__name__} raised")
    return run


def blocks():
    return sys.getallocatedblocks() - sys.getunicodeinternedsize()


def clear_type_cache():
    """Empty the host's type attribute cache (3.13 renamed the call and deprecated the old name)."""
    clear = getattr(sys, "_clear_internal_caches", None) or sys._clear_type_cache
    clear()


class _Now:
    """What ``FixedClock.now`` returns: ``isoformat()`` gives the next stamp of a fixed cycle."""

    __slots__ = ()

    def isoformat(self):
        # A new str on every call, as the host's gives: a tracker that keeps every stamp then
        # keeps a block per call, so a planted leak still shows.
        return "".join(next(_STAMPS))


_STAMPS = itertools.cycle([("2026-01-01T00:00:0", str(i), ".000000+00:00") for i in range(7)])
_NOW = _Now()


class FixedClock:
    """Stands in for ``datetime`` in ``get_random_agent`` during the measured runs.

    The host's ``isoformat()`` of an aware time looks ``utcoffset`` up on the zone through a
    name it makes anew from a C string at every call, and the host's type attribute cache,
    which places names by their address, keeps a reference to each such name until another
    lookup takes its slot.  A run of the real clock therefore grows the host's memory by up
    to one block per cache slot (4096 of them): bounded, but slow to settle and dependent on
    where the allocator puts each name, so a quiet gate could fail now and then with a few
    blocks per run.  ``test_the_host_clock_grows_only_the_type_cache`` shows that bound.
    """

    @staticmethod
    def now(tz):
        return _NOW


def block_growth(run, until_clear=False):
    """The growth of the block count over each of RUNS runs of CALLS_PER_RUN calls, after a
    warm-up. Every run draws the same values: the modules keep the text of each number they
    have formatted, so runs of fresh values would grow by the numbers first seen in them.

    With ``until_clear``, the runs stop after the first that grows by SLACK or less: a path
    is caught only when every run grows by more, which the runs left could not change."""
    host_random.seed(RUN_SEED)
    run(WARMUP)
    growth = []
    for _ in range(RUNS):
        gc.collect()
        before = blocks()
        host_random.seed(RUN_SEED)
        run(CALLS_PER_RUN)
        gc.collect()
        growth.append(blocks() - before)
        if until_clear and growth[-1] <= SLACK:
            break
    return growth


def namespace_objects(known=None):
    """Every object reachable from both module namespaces through dicts, lists and tuples.

    ``known``, a result of this function, spares the walk through what it holds: only the
    namespaces' own entries are looked at again, since the bindings are what cases change,
    and the objects of ``known`` are all kept in the result."""
    seen = {}
    stack = [vars(robot), vars(orchard)]
    if known is not None:
        seen = {id(o): o for o in known}
        stack = [item for namespace in stack for entry in namespace.items() for item in entry]
    while stack:
        o = stack.pop()
        if id(o) in seen:
            continue
        seen[id(o)] = o
        if isinstance(o, dict):
            stack.extend(o.keys())
            stack.extend(o.values())
        elif isinstance(o, (list, tuple)):
            stack.extend(o)
    return list(seen.values())


def ref_counts(objects):
    return [sys.getrefcount(o) for o in objects]


class PathsTest(unittest.TestCase):
    def setUp(self):
        tracker.clear()
        self.addCleanup(tracker.clear)

    def check_outcome(self, case):
        """The case takes the path it names: the exception and message it promises."""
        if case.error is None:
            self.assertIsNotNone(case.call())
            return
        with self.assertRaises(case.error) as caught:
            case.call()
        if case.message is not None:
            self.assertIn(case.message, str(caught.exception))
        if case.note:
            notes = getattr(caught.exception, "__notes__", [])
            self.assertEqual(len(notes), 1, notes)
            self.assertIn("subclass", notes[0])

    def test_every_path_ends_as_named(self):
        # Under the sanitizers, this is also where each path's memory use is checked.
        for case in all_cases():
            with self.subTest(case.label), bound(case.bind):
                self.check_outcome(case)
                runner(case)(SANITIZED_CALLS)

    def fill_tracker(self):
        """Fill the usage tracker with distinct time stamps. Full, it drops its oldest stamp
        for each pick, so a pick frees a block for the one it adds; each stamp has a block of
        its own, or the first thousand picks would each add one without a leak."""
        for i in range(tracker.MAX_RECORDS):
            tracker.track_usage(f"2000-01-01T00:00:00.{i:06d}+00:00")

    def kept_blocks(self, cases):
        """(label, growth per run) of each case whose every run kept more than SLACK blocks."""
        for case in cases:
            with bound(case.bind):
                runner(case)(5)
        self.fill_tracker()
        # What exists now is left out of the collections made around each run, which then
        # look at the runs' own objects only.
        gc.collect()
        gc.freeze()
        self.addCleanup(gc.unfreeze)
        kept = []
        for case in cases:
            # The clock stand-in first, so that a case's own binding of ``datetime`` wins.
            with self.subTest(case.label), bound(((robot, "datetime", FixedClock),)), \
                    bound(case.bind):
                self.check_outcome(case)
                growth = block_growth(runner(case), until_clear=True)
                if min(growth) > SLACK:
                    kept.append((case.label, growth))
        return kept

    @unittest.skipUnless(BLOCKS_COUNTED, "the host does not count blocks under malloc")
    def test_no_path_keeps_blocks(self):
        kept = self.kept_blocks(all_cases())
        self.assertEqual(kept, [], "\n".join(
            f"{label}: {min(growth) / CALLS_PER_RUN:.3f} blocks kept per call (growth per run "
            f"of {CALLS_PER_RUN} calls: {growth})" for label, growth in kept))

    @unittest.skipUnless(BLOCKS_COUNTED, "the host does not count blocks under malloc")
    def test_the_host_clock_grows_only_the_type_cache(self):
        # The measured runs draw their time stamps from FixedClock. Here the real clock runs:
        # whatever its calls keep is held by the host's type attribute cache, so emptying the
        # cache gives every block back, and the growth stays under the cache's slot count.
        run = runner(Case("get_random_agent(): the host clock",
                          lambda: robot.get_random_agent(True)))
        self.fill_tracker()
        host_random.seed(RUN_SEED)
        run(CALLS_PER_RUN)
        gc.collect()
        # The growth is kept in machine integers made before the count starts: an int
        # object above 256 would be a block of its own.
        grown = array.array("q", bytes(8 * RUNS * 2))
        clear_type_cache()
        before = blocks()
        for i in range(len(grown)):
            host_random.seed(RUN_SEED)
            run(CALLS_PER_RUN)
            gc.collect()
            grown[i] = blocks() - before
        clear_type_cache()
        left = blocks() - before
        self.assertLessEqual(max(grown), TYPE_CACHE_SLOTS + SLACK, list(grown))
        self.assertLessEqual(left, SLACK, f"{left} blocks kept after the cache was emptied "
                                          f"(growth before: {list(grown)})")

    @unittest.skipUnless(BLOCKS_COUNTED, "the host does not count blocks under malloc")
    def test_a_path_that_keeps_blocks_is_caught(self):
        # A tracker that keeps every stamp it is handed stands for a call that keeps a new
        # object: each pick then leaves one block behind, or one in every 100 picks.
        for every in (1, 100):
            stamps = []
            seen = itertools.count()

            def keep(stamp, every=every):
                if next(seen) % every == 0:
                    stamps.append(stamp)

            case = Case(f"get_random_agent(): one stamp in {every} kept",
                        lambda: robot.get_random_agent(True), bind=((robot, "track_usage", keep),))
            with self.subTest(every=every):
                kept = self.kept_blocks([case])
                self.assertEqual([label for label, _ in kept], [case.label])
                # Every kept stamp shows as a block, but for one that the allocator may place
                # in room the run freed elsewhere.
                self.assertGreaterEqual(min(kept[0][1]), CALLS_PER_RUN // every - 1)


    @unittest.skipUnless(BLOCKS_COUNTED, "the host does not count blocks under malloc")
    def test_a_kept_object_shows(self):
        # The count must see a leak under every host the suite runs on: here a new object
        # per call kept by one reference too many, as a faulty error path would keep it.
        incref = ctypes.pythonapi.Py_IncRef
        incref.argtypes = [ctypes.py_object]

        def run(n):
            for _ in range(n):
                incref([])

        self.assertGreater(min(block_growth(run)), SLACK)


class ReferencesTest(unittest.TestCase):
    """Objects handed to a failing call get back the reference count they had."""

    CALLS = 50 if SANITIZED else 1000

    def assert_counts_kept(self, objects, call, error):
        for _ in range(10):
            with self.assertRaises(error):
                call()
        before = [sys.getrefcount(o) for o in objects]
        for _ in range(self.CALLS):
            try:
                call()
            except error:
                pass
            else:
                self.fail("no error raised")
        self.assertEqual([sys.getrefcount(o) for o in objects], before)

    def test_error_paths_release_their_arguments(self):
        locale3 = ("xx_XX", "xx", "x")
        machine = ["iPhone-ref"]
        name = "".join(["no", "pe"])
        flag = BadBool()
        sub = StrSub("17_4")
        model = "".join(["mo", "del"])
        cases = [
            ("_ua(), locale of three", [locale3, machine],
             lambda: orchard._ua(machine, "17_4", "3", "1", locale3), ValueError),
            ("get_build(), a str subclass", [sub], lambda: orchard.get_build(sub), TypeError),
            ("get_android_user_agent(), flag raising", [flag],
             lambda: robot.get_android_user_agent(flag, 7), Boom),
            ("get_android_user_agent(), device not a str", [model],
             lambda: robot.get_android_user_agent(True, [model]), TypeError),
            ("get_user_agent(), unknown name", [name],
             lambda: orchard.get_user_agent(name, True), ValueError),
            ("get_android_user_agent(), unknown name", [name],
             lambda: robot.get_android_user_agent(False, name), ValueError),
            ("_build_android_ua(), model and locale", [model, locale3],
             lambda: robot._build_android_ua(model, "b", "1", "2", "3", "4", "5", "6", "7",
                                             locale3), ValueError),
        ]
        for label, objects, call, error in cases:
            with self.subTest(label):
                self.assert_counts_kept(objects, call, error)

    def test_results_dropped_on_error_are_released(self):
        # What a branch returned is dropped when the tracker or the result test fails.
        picked = ("iPhone X", {"ua": "u"})
        wrong_kind = ["not", "a", "tuple"]
        drawn = 2.5
        cases = [
            ("track_usage raises after a pick", [picked],
             ((robot, "get_random_device", lambda isEn: picked),
              (robot, "track_usage", lambda stamp: 1 / 0)), ZeroDivisionError),
            ("result test refuses the pick", [wrong_kind],
             ((robot, "get_random_device", lambda isEn: wrong_kind),), TypeError),
        ]
        stub = Draws(pin=0.1)
        for label, objects, bindings, error in cases:
            with self.subTest(label), bound(bindings + both_draw_from(stub)):
                self.assert_counts_kept(objects, lambda: robot.get_random_agent(True), error)
        with self.subTest("a float draw converted to int"), \
                bound(((orchard, "random", Returns(drawn)),)):
            before = sys.getrefcount(drawn)
            for _ in range(self.CALLS):
                self.assertEqual(orchard.generate_timestamp(), 2)
            self.assertEqual(sys.getrefcount(drawn), before)

    def test_no_path_keeps_references_to_table_objects(self):
        # The block count cannot see a reference kept to an object that already exists:
        # every object reachable from the two namespaces (tables, their rows, pairs and
        # strings, the stand-ins a case binds) must have its count back after each path.
        calls = 20 if SANITIZED else 200
        # The tables as imported are walked once; each case's walk adds what it binds.
        tables = namespace_objects()
        for case in all_cases():
            with self.subTest(case.label), bound(case.bind):
                run = runner(case)
                run(5)
                objects = namespace_objects(tables)
                before = ref_counts(objects)
                run(calls)
                after = ref_counts(objects)
                changed = [(repr(objects[i])[:80], before[i], after[i])
                           for i in range(len(objects)) if before[i] != after[i]]
                self.assertEqual(changed[:5], [], f"{len(changed)} reference counts changed "
                                                  f"by {calls} calls")

    def test_stand_ins_are_released(self):
        # A random stand-in that raises is not kept by the failing call.
        stub = Draws(fail_at=3)
        with bound(both_draw_from(stub)):
            self.assert_counts_kept(
                [stub], lambda: (stub.reset(), robot.get_android_user_agent(True)), Boom)


if __name__ == "__main__":
    unittest.main()
