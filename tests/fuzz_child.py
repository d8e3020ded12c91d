"""Child process of test_fuzz: feeds both modules hostile arguments, tables, stand-ins and
bindings, chosen by a seeded generator, and checks that only exceptions come out.

    fuzz_child.py SEED COUNT

Before each case its number and label are written to stdout, so that a crash shows which
case it was. Outcomes that should not be are reported on lines starting with "UNEXPECTED": a
SystemError or MemoryError; anything but RecursionError from a recursion case; a call that
cannot bind (its arguments, keywords, flags' truth tests or types) but does not raise exactly
the exception and message the binding rules give, with the note on subclasses where they ask
for it; a NameError for a name that the case did not delete.
At the end the real tables and bindings are compared with copies taken at the start, and a
JSON summary is the last line.
"""

import contextlib
import copy
import json
import os
import random as host_random
import reprlib
import sys

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker

from golden import IPHONE_RECORD_KEYS

try:
    import _testcapi
except ImportError:  # a build of the host without its test module
    _testcapi = None

MODULES = {"robot": robot, "orchard": orchard}


def say(text):
    os.write(1, (text + "\n").encode("ascii", "backslashreplace"))


# --- Hostile objects -------------------------------------------------------------------------

class Boom(Exception):
    pass


#: While a case runs, objects that change things when they are used or freed may act.
ACTIVE = {"on": False, "table": None}


class Hostile:
    """An object whose named special methods misbehave. ``mode`` per method: "raise", or a
    value to return (of the wrong kind)."""

    def __init__(self, label, **modes):
        self._label = label
        self._modes = modes

    def __repr__(self):
        return f"<{self._label}>"

    def _do(self, name, default):
        mode = self._modes.get(name, default)
        if mode == "raise":
            raise Boom(f"{self._label}.{name}")
        return mode

    def __bool__(self):
        return self._do("bool", True)

    def __eq__(self, other):
        return self._do("eq", False)

    def __hash__(self):
        return self._do("hash", 1)

    def __len__(self):
        return self._do("len", 2)

    def __getitem__(self, key):
        return self._do("getitem", "x")

    def __iter__(self):
        return self._do("iter", iter(("a", "b")))

    def __format__(self, spec):
        return self._do("format", "formatted")

    def __str__(self):
        return self._do("str", "str")

    def __contains__(self, key):
        return self._do("contains", True)

    def __lt__(self, other):
        return self._do("lt", False)

    def keys(self):
        return self._do("keys", ["a"])

    def items(self):
        return self._do("items", [("a", "b")])

    def get(self, key, default=None):
        return self._do("get", default)


class StrSub(str):
    def __repr__(self):
        return f"StrSub({str.__repr__(self)[:40]})"


class RaisingStr(str):
    """A str subclass whose formatting, hashing and comparing raise."""

    def __format__(self, spec):
        raise Boom("RaisingStr.__format__")

    def __hash__(self):
        raise Boom("RaisingStr.__hash__")

    def __eq__(self, other):
        raise Boom("RaisingStr.__eq__")

    def __repr__(self):
        return "RaisingStr"


class TupleSub(tuple):
    pass


class ListSub(list):
    pass


class DictSub(dict):
    pass


class IntSub(int):
    def __format__(self, spec):
        return "IntSub"


class OddDict(dict):
    """A dict subclass whose mapping methods misbehave as told."""

    def __init__(self, data, **modes):
        super().__init__(data)
        self._modes = modes

    def __repr__(self):
        return f"OddDict({sorted(self._modes)})"

    def _do(self, name, fallback):
        mode = self._modes.get(name)
        if mode is None:
            return fallback()
        if mode == "raise":
            raise Boom(f"OddDict.{name}")
        return mode

    def keys(self):
        return self._do("keys", super().keys)

    def items(self):
        return self._do("items", super().items)

    def __contains__(self, key):
        return self._do("contains", lambda: super(OddDict, self).__contains__(key))

    def __getitem__(self, key):
        return self._do("getitem", lambda: super(OddDict, self).__getitem__(key))

    def __iter__(self):
        return self._do("iter", super().__iter__)

    def get(self, key, default=None):
        return self._do("get", lambda: super(OddDict, self).get(key, default))


class Collider:
    """A namespace key whose hash equals a name's and whose comparison raises, so that
    looking the name up meets it."""

    def __init__(self, name):
        self.name = name
        self._hash = hash(name)

    def __hash__(self):
        return self._hash

    def __eq__(self, other):
        if ACTIVE["on"]:
            raise Boom(f"Collider({self.name}).__eq__")
        return self is other

    def __repr__(self):
        return f"Collider({self.name})"


class Meddler:
    """Freed or formatted during a case, it empties the table copy in use and rebinds
    ``random`` in both namespaces (the case's bindings put everything back)."""

    def __repr__(self):
        return "Meddler"

    def _meddle(self):
        if ACTIVE["on"]:
            table = ACTIVE["table"]
            if isinstance(table, (dict, list)):
                table.clear()
            robot.random = orchard.random = None

    def __format__(self, spec):
        self._meddle()
        return "meddled"

    def __del__(self):
        self._meddle()


HUGE_ASCII = "A" * 3_000_000
HUGE_TEXT = "\u00e9\u4e2d" * 1_000_000
SURROGATE = "\ud800"

#: A pool of hostile values: (label, factory). Factories give a fresh object each time where
#: identity or state matters.
HOSTILE = [
    ("None", lambda: None), ("0", lambda: 0), ("-1", lambda: -1), ("2**100", lambda: 2**100),
    ("True", lambda: True), ("1.5", lambda: 1.5), ("nan", lambda: float("nan")),
    ("1j", lambda: 1j), ("b'x'", lambda: b"x"), ("object()", object),
    ("''", lambda: ""), ("'x'", lambda: "x"), ("surrogate", lambda: SURROGATE),
    ("non-ASCII", lambda: "\u00fc\u4e2d\U0001f600"), ("NUL", lambda: "a\x00b"),
    ("huge ASCII", lambda: HUGE_ASCII), ("huge text", lambda: HUGE_TEXT),
    ("StrSub", lambda: StrSub("iPhone 15")), ("RaisingStr", lambda: RaisingStr("x")),
    ("()", lambda: ()), ("('a',)", lambda: ("a",)), ("('a','b','c')", lambda: ("a", "b", "c")),
    ("(1, 2)", lambda: (1, 2)), ("TupleSub", lambda: TupleSub(("en_US", "en"))),
    ("(Hostile format, 'x')", lambda: (Hostile("format raises", format="raise"), "x")),
    ("(huge, huge)", lambda: (HUGE_TEXT, HUGE_ASCII)),
    ("[]", list), ("['a','b']", lambda: ["a", "b"]), ("ListSub", lambda: ListSub(["a", "b"])),
    ("[Hostile]", lambda: [Hostile("in list", format="raise", bool="raise")]),
    ("{}", dict), ("DictSub", lambda: DictSub(a=1)), ("IntSub", lambda: IntSub(7)),
    ("Hostile raising all", lambda: Hostile("all raise", **{m: "raise" for m in (
        "bool", "eq", "hash", "len", "getitem", "iter", "format", "str", "contains", "lt",
        "keys", "items", "get")})),
    ("Hostile odd kinds", lambda: Hostile("odd kinds", bool=2, len="x", iter=5, format=5,
                                          str=7, lt=Hostile("lt result", bool="raise"),
                                          keys=5, items=6, get=7, getitem=None)),
    ("Hostile bool raises", lambda: Hostile("bool raises", bool="raise")),
    ("Hostile format raises", lambda: Hostile("format raises", format="raise")),
    ("Hostile format gives str subclass", lambda: Hostile("format StrSub", format=StrSub("f"))),
    ("Meddler", Meddler),
]


def hostile(rng):
    label, make = rng.choice(HOSTILE)
    return label, make()


#: Labels name values in short: a container's items and a string's characters are cut early,
#: so that a label never writes out a huge string in full.
_REPR = reprlib.Repr(maxstring=40, maxother=40)


def short(value):
    if isinstance(value, str) and len(value) > 40:
        return f"str[{len(value)}]"
    return _REPR.repr(value).encode("ascii", "backslashreplace").decode()[:40]


# --- Stand-ins for random --------------------------------------------------------------------

class HostileRandom:
    """Stands in for ``random``: each method returns what it is told (a value, "raise",
    "real" for the host's draw, "seq" for the sequence itself, "mutate" to empty the
    sequence and draw from what is left)."""

    def __init__(self, label, choice="real", randint="real", rand="real"):
        self.label = label
        self.modes = {"choice": choice, "randint": randint, "random": rand}

    def __repr__(self):
        return f"<random: {self.label}>"

    def _value(self, name, real, seq=None):
        mode = self.modes[name]
        if isinstance(mode, str) and mode == "raise":
            raise Boom(f"random.{name}")
        if isinstance(mode, str) and mode == "real":
            return real()
        if isinstance(mode, str) and mode == "seq":
            return seq
        if isinstance(mode, str) and mode == "mutate":
            # Empties a list made for the call (never one of the real tables) before drawing.
            if isinstance(seq, list) and id(seq) not in REAL_IDS:
                seq.clear()
            return real()
        return mode

    def choice(self, seq):
        return self._value("choice", lambda: host_random.choice(seq), seq)

    def randint(self, a, b):
        return self._value("randint", lambda: host_random.randint(a, b))

    def random(self):
        return self._value("random", host_random.random)


def hostile_random(rng):
    roll = rng.random()
    if roll < 0.1:
        label, value = hostile(rng)
        return f"random is {label}", value
    if roll < 0.2:
        return "random lacks its methods", Hostile("no methods")
    modes = {}
    for name in rng.sample(["choice", "randint", "rand"], rng.randint(1, 3)):
        pick = rng.random()
        if pick < 0.25:
            modes[name] = "raise"
        elif pick < 0.35:
            modes[name] = "seq"
        elif pick < 0.45 and name == "choice":
            modes[name] = "mutate"
        elif pick < 0.6 and name == "rand":
            modes[name] = rng.choice([0.0, 0.5, 0.51, 0.7, 0.9, 0.99, 1.0, -1.0])
        else:
            modes[name] = hostile(rng)[1]
    stub = HostileRandom(",".join(f"{k}={short(v)}" for k, v in modes.items()), **modes)
    return repr(stub), stub


# --- Perturbations of the namespaces ---------------------------------------------------------

FUNCTION_NAMES = {
    "robot": ["_locale", "_barcelona_version", "_timestamp", "_build_android_ua",
              "get_android_user_agent", "get_random_android_device", "list_android_devices",
              "get_random_agent", "get_random_device", "generate_barcelona_version"],
    "orchard": ["get_build", "get_locale", "generate_barcelona_version", "generate_timestamp",
                "_ua", "get_user_agent", "get_random_device", "list_devices"],
}
TABLE_NAMES = {
    "robot": ["LOCALES", "_ANDROID_CHROME_VERSIONS", "_ANDROID_BUILDS", "_ANDROID_DEVICE_CONFIGS",
              "USER_AGENTS"],
    "orchard": ["LOCALES", "IOS_BUILDS", "DEVICE_CONFIGS"],
}
OTHER_NAMES = {"robot": ["random", "datetime", "timezone", "track_usage"],
               "orchard": ["random"]}

ORIGINAL_FUNCS = {(m, n): getattr(MODULES[m], n) for m in FUNCTION_NAMES
                  for n in FUNCTION_NAMES[m]}


def hostile_table(rng, module, name, real):
    """A copy of a real table with hostile changes, or a hostile object in its place:
    (label, table, the key of the changed row or None)."""
    roll = rng.random()
    if roll < 0.15:
        label, value = hostile(rng)
        return label, value, None
    if roll < 0.25:
        return "empty", type(real)(), None
    if isinstance(real, list):
        table = list(real)
        label, value = hostile(rng)
        if rng.random() < 0.5 and table:
            index = rng.randrange(len(table))
            table[index] = value
            return f"copy with [{index}] = {label}", table, None
        return f"[{label}] only", [value], None
    # A dict of rows: change one row, one profile entry, or the mapping's behaviour.
    if roll < 0.4:
        modes = {}
        for method in rng.sample(["keys", "items", "contains", "getitem", "iter", "get"],
                                 rng.randint(1, 2)):
            modes[method] = "raise" if rng.random() < 0.5 else hostile(rng)[1]
        table = OddDict(real, **modes)
        return repr(table), table, None
    table = dict(real)
    key = rng.choice(list(table))
    row = table[key]
    label, value = hostile(rng)
    if isinstance(row, list) and row and isinstance(row[0], dict) and rng.random() < 0.8:
        entry = dict(row[0])
        field = rng.choice(list(entry) + ["missing"])
        if field == "missing":
            del entry[rng.choice(list(entry))]
            label = "an entry removed"
        else:
            if rng.random() < 0.5 and isinstance(entry[field], list) and entry[field]:
                entry[field] = list(entry[field])
                entry[field][0] = value
                label = f"[0] = {label}"
            else:
                entry[field] = value
        table[key] = [entry] if rng.random() < 0.8 else ListSub([entry, value])
        return f"copy with {key!r}[0][{field!r}] {label}", table, key
    table[key] = value
    return f"copy with {key!r} = {label}", table, key


#: Functions that return agent records or pairs holding them.
RECORD_FUNCTIONS = {("robot", "get_android_user_agent"), ("robot", "get_random_android_device"),
                    ("robot", "get_random_agent"), ("robot", "get_random_device"),
                    ("orchard", "get_user_agent"), ("orchard", "get_random_device")}


def rebound_function(rng, m, name):
    roll = rng.random()
    if roll < 0.4:
        # A name whose result is written into agent strings gets no function that returns
        # records: each record would then carry the text of the next one drawn inside it,
        # and the strings would double at every level of the recursion that follows.
        targets = sorted(ORIGINAL_FUNCS.items())
        if (m, name) not in RECORD_FUNCTIONS:
            targets = [t for t in targets if t[0] not in RECORD_FUNCTIONS]
        (tm, tn), f = rng.choice(targets)
        return f"{tm}.{tn}", f
    if roll < 0.6:
        label, value = hostile(rng)
        return f"lambda returning {label}", lambda *a, **k: value
    if roll < 0.75:
        def raising(*a, **k):
            raise Boom("rebound function")
        return "lambda raising", raising
    label, value = hostile(rng)
    return f"not callable: {label}", value


def perturbation(rng):
    """(label, [(module, name, value or DELETE)], table copy or None, its changed key)"""
    m = rng.choice(["robot", "orchard"])
    module = MODULES[m]
    roll = rng.random()
    if roll < 0.3:
        label, stub = hostile_random(rng)
        where = rng.choice([["robot"], ["orchard"], ["robot", "orchard"]])
        return f"{'+'.join(where)}.random = {label}", [(MODULES[w], "random", stub)
                                                     for w in where], None, None
    if roll < 0.6:
        name = rng.choice(TABLE_NAMES[m])
        label, table, key = hostile_table(rng, module, name, getattr(module, name))
        return f"{m}.{name} = {label}", [(module, name, table)], table, key
    if roll < 0.8:
        name = rng.choice(FUNCTION_NAMES[m])
        label, f = rebound_function(rng, m, name)
        return f"{m}.{name} = {label}", [(module, name, f)], None, None
    if roll < 0.88:
        name = rng.choice(FUNCTION_NAMES[m] + TABLE_NAMES[m] + OTHER_NAMES[m])
        return f"del {m}.{name}", [(module, name, DELETE)], None, None
    if roll < 0.94:
        name = rng.choice(FUNCTION_NAMES[m] + TABLE_NAMES[m] + OTHER_NAMES[m])
        return f"{m} namespace gets {Collider(name)!r}", [(module, Collider(name), 1)], None, None
    name = rng.choice(OTHER_NAMES["robot"])
    label, value = hostile(rng)
    if name == "datetime" and rng.random() < 0.5:
        value = Hostile("clock", now="raise") if rng.random() < 0.5 else type(
            "Clock", (), {"now": staticmethod(lambda tz: Hostile("time", isoformat="raise"))})
        label = repr(value)
    elif name == "track_usage" and rng.random() < 0.5:
        def tracking(stamp):
            raise Boom("track_usage")
        value, label = tracking, "raising"
    return f"robot.{name} = {label}", [(robot, name, value)], None, None


DELETE = object()


def restore_order(namespace, order):
    if list(namespace) != order:
        items = dict(namespace)
        namespace.clear()
        namespace.update((key, items[key]) for key in order if key in items)
        namespace.update((key, value) for key, value in items.items() if key not in namespace)


@contextlib.contextmanager
def bound(bindings, table):
    """Puts the bindings in place for a case; afterwards every namespace is as before, its
    order included (``random`` too, which a Meddler may rebind)."""
    with contextlib.ExitStack() as stack:
        for module in MODULES.values():
            namespace = vars(module)
            stack.callback(restore_order, namespace, list(namespace))
            stack.callback(namespace.__setitem__, "random", namespace["random"])
        for module, name, value in bindings:
            namespace = vars(module)
            if name in namespace:
                stack.callback(namespace.__setitem__, name, namespace[name])
            else:
                stack.callback(namespace.pop, name, None)
            if value is DELETE:
                namespace.pop(name, None)
            else:
                namespace[name] = value
        stack.callback(ACTIVE.update, on=False, table=None)
        ACTIVE.update(on=True, table=table)
        yield


# --- Calls -----------------------------------------------------------------------------------

def reachable_ids():
    seen, stack = set(), [vars(robot), vars(orchard)]
    while stack:
        o = stack.pop()
        if id(o) in seen or not isinstance(o, (dict, list, tuple)):
            continue
        seen.add(id(o))
        stack.extend(o.values() if isinstance(o, dict) else o)
    return seen


#: The containers of the real tables, which no stand-in may change.
REAL_IDS = reachable_ids()

IPHONE_NAMES = orchard.list_devices()
ANDROID_NAMES = robot.list_android_devices()
IOS_KEYS = list(orchard.IOS_BUILDS)

flag = lambda rng: rng.choice([True, False, 0, 1, None, "", "x", [], [0]])  # noqa: E731
text = lambda rng: rng.choice(["m", "", "15", "x" * 50, "\u00e9"])  # noqa: E731
locale = lambda rng: rng.choice([None, (), ("en_US", "en"), ("fr_FR", "fr")])  # noqa: E731

#: (module, function, [(parameter, valid value maker, kind)], required parameters). Kinds:
#: "flag" (a truth value), "str" (exact str), "str?" (exact str or None), "tuple?" (exact
#: tuple or None), "any".
SIGNATURES = [
    ("robot", "_locale", [("isEN", flag, "flag")], 1),
    ("robot", "_barcelona_version", [], 0),
    ("robot", "_timestamp", [], 0),
    ("robot", "_build_android_ua", [(p, text, "str") for p in (
        "model", "build", "android_version", "api_level", "dpi", "resolution", "manufacturer",
        "codename", "chipset")] + [("locale", locale, "tuple?")], 10),
    ("robot", "get_android_user_agent",
     [("isEN", flag, "flag"),
      ("device_name", lambda rng: rng.choice([rng.choice(ANDROID_NAMES), None, None, "nope"]),
       "str?")], 1),
    ("robot", "get_random_android_device", [("isEn", flag, "flag")], 1),
    ("robot", "list_android_devices", [], 0),
    ("robot", "get_random_agent", [("isEn", flag, "flag")], 1),
    ("orchard", "get_build",
     [("ios_key", lambda rng: rng.choice(IOS_KEYS + ["", "99_9"]), "str")], 1),
    ("orchard", "get_locale", [("isEn", flag, "flag")], 1),
    ("orchard", "generate_barcelona_version", [], 0),
    ("orchard", "generate_timestamp", [], 0),
    ("orchard", "_ua", [("machine_id", lambda rng: rng.choice([["iPhone14,5"], "i", 7]), "any"),
                        ("ios_key", lambda rng: rng.choice(IOS_KEYS), "str"),
                        ("scale", text, "str"), ("resolution", text, "str"),
                        ("locale", locale, "tuple?")], 4),
    ("orchard", "get_user_agent",
     [("device_name", lambda rng: rng.choice(IPHONE_NAMES + ["x"]), "str"),
      ("isEn", flag, "flag")], 2),
    ("orchard", "get_random_device", [("isEn", flag, "any")], 1),
    ("orchard", "list_devices", [], 0),
]


# --- What binding a call must give --------------------------------------------------------

class BindingError(Exception):
    """The failure a call must end in before its body runs: ``kind`` and ``message`` of the
    exception, and whether it carries the note on subclasses."""

    def __init__(self, kind, message, note=False):
        super().__init__(kind, message, note)
        self.kind, self.message, self.note = kind, message, note


def positional_count(name, word, number, given):
    return BindingError(TypeError, f"{name}() takes {word} {number} positional "
                                   f"argument{'' if number == 1 else 's'} ({given} given)")


def expected_binding(name, params, required, args, kwnames):
    """None when a call of ``name`` with positional ``args`` and keywords named ``kwnames``
    (the values being those of a keyword call) binds, its flags converted and its types right;
    else the BindingError the call must raise. The truth tests of the flags are run here too:
    none of the values the calls are given change anything when asked for their truth."""
    n = len(params)
    if n == 0:
        if kwnames:
            return BindingError(TypeError, f"{name}() takes no keyword arguments")
        if args:
            return BindingError(TypeError, f"{name}() takes no arguments ({len(args)} given)")
        return None
    given = len(args) + len(kwnames)
    if given > n:
        return positional_count(name, "exactly" if required == n else "at most", n, given)
    names = [p[0] for p in params]
    values = dict(zip(names, args))
    for keyword, value in kwnames:
        if not isinstance(keyword, str):
            return BindingError(TypeError, f"{name}() keywords must be strings")
        keyword = str.__str__(keyword)
        if keyword in names[:len(args)]:
            return BindingError(TypeError, f"{name}() got multiple values for keyword "
                                           f"argument '{keyword}'")
        if keyword not in names:
            return BindingError(TypeError, f"{name}() got an unexpected keyword argument "
                                           f"'{keyword}'")
        values[keyword] = value
    for index, pname in enumerate(names[:required]):
        if pname not in values:
            return positional_count(name, "exactly" if required == n else "at least", required,
                                    index)
    for pname, _, kind in params:
        value = values.get(pname)
        if kind == "flag" and value is not True and value is not False and value is not None:
            try:
                bool(value)
            except Exception as exc:
                return BindingError(type(exc), str(exc))
    for pname, _, kind in params:
        value = values.get(pname)
        expected = {"str": str, "str?": str, "tuple?": tuple}.get(kind)
        if expected is None or type(value) is expected or (value is None and kind != "str"):
            continue
        return BindingError(TypeError, f"Argument '{pname}' has incorrect type (expected "
                                       f"{expected.__name__}, got {type(value).__name__})",
                            isinstance(value, expected))
    return None


def binding_mismatch(expected, exc):
    """What differs between the BindingError a call must raise and the exception it raised
    (None for no exception), or None when they agree."""
    if exc is None:
        return f"no {expected.kind.__name__}: {expected.message!s:.200}"
    notes = getattr(exc, "__notes__", [])
    if type(exc) is not expected.kind or str(exc) != expected.message:
        return (f"{type(exc).__name__}: {exc!s:.200} in place of {expected.kind.__name__}: "
                f"{expected.message!s:.200}")
    if expected.note and not (len(notes) == 1 and "subclass" in notes[0]):
        return f"note on subclasses missing: {notes}"
    if not expected.note and notes:
        return f"unexpected notes: {notes}"
    return None


def make_call(rng, table_key=None):
    """(label, callable, args, kwargs, the BindingError it must raise or None): one call of
    one original function."""
    m, name, params, required = rng.choice(SIGNATURES)
    f = ORIGINAL_FUNCS[(m, name)]
    args, labels = [], []
    # Mostly one hostile argument at most, so that calls get past the binding.
    odds = rng.choice([0.0, 0.0, 1 / (len(params) + 1), 0.5])
    for pname, valid, _ in params:
        if rng.random() >= odds:
            value = valid(rng)
            if pname in ("device_name", "ios_key") and isinstance(table_key, str) \
                    and rng.random() < 0.7:
                value = table_key
            labels.append(short(value))
        else:
            label, value = hostile(rng)
            labels.append(label)
        args.append(value)
    kwargs = {}
    roll = rng.random()
    if roll < 0.1:
        args.append(hostile(rng)[1])
        labels.append("extra")
    elif roll < 0.25 and params:
        cut = rng.randrange(len(params) + 1)
        kwargs = {params[j][0]: args[j] for j in range(cut, len(args))}
        del args[cut:]
        if rng.random() < 0.3:
            kwargs[rng.choice(["bogus", params[0][0], "isEN", "isEn"])] = True
    elif roll < 0.3 and _testcapi is not None:
        # Keyword names of any kind, as only a call from C can pass them.
        picks = [hostile(rng) for _ in range(rng.randint(1, 2))]
        names = tuple(value for _, value in picks)
        values = tuple(args) + tuple(range(len(names)))
        label = f"{m}.{name} vectorcall(kwnames=[{', '.join(lb for lb, _ in picks)}])"
        expected = expected_binding(name, params, required, args,
                                    list(zip(names, range(len(names)))))
        return label, _testcapi.pyobject_vectorcall, (f, values, names), {}, expected
    label = f"{m}.{name}({', '.join(labels)}{', **' + ascii(sorted(kwargs)) if kwargs else ''})"
    expected = expected_binding(name, params, required, args, list(kwargs.items()))
    return label, f, tuple(args), kwargs, expected


RECURSIONS = [
    ("robot.generate_barcelona_version = robot._barcelona_version",
     [(robot, "generate_barcelona_version", robot._barcelona_version)],
     lambda: robot.get_android_user_agent(True)),
    ("robot._barcelona_version = robot._build_android_ua with no locale",
     [(robot, "_barcelona_version",
       lambda: robot._build_android_ua("m", "b", "1", "2", "3", "4", "5", "6", "7", None))],
     lambda: robot._barcelona_version()),
    ("robot.list_android_devices asks for an unknown device",
     [(robot, "list_android_devices", lambda: robot.get_android_user_agent(True, "nope"))],
     lambda: robot.get_android_user_agent(False, "nope")),
    ("orchard.get_locale draws through _ua",
     [(orchard, "get_locale", lambda isEn: orchard._ua("i", "17_4", "3", "1"))],
     lambda: orchard.get_user_agent("iPhone 15", True)),
    ("robot.get_random_android_device = robot.get_random_agent, Android branch",
     [(robot, "get_random_android_device", robot.get_random_agent)],
     lambda: robot.get_random_agent(True)),
]


def run_case(n, rng):
    if rng.random() < 0.03:
        label, bindings, call = rng.choice(RECURSIONS)
        if label.endswith("Android branch"):
            bindings = bindings + [(robot, "random", HostileRandom("0.7", rand=0.7)),
                                   (orchard, "random", host_random)]
        say(f"case {n}: recursion: {label}")
        with bound(bindings, None):
            try:
                call()
            except RecursionError:
                return "RecursionError"
            except BaseException as exc:  # noqa: B036
                say(f"UNEXPECTED case {n}: {type(exc).__name__} in place of RecursionError: "
                    f"{exc!s:.200}")
                return type(exc).__name__
            say(f"UNEXPECTED case {n}: no RecursionError")
            return "none"
    perturbations = [perturbation(rng) for _ in range(rng.choice([0, 1, 1, 2, 3]))]
    bindings = [b for _, bs, _, _ in perturbations for b in bs]
    table, table_key = next(((t, k) for _, _, t, k in perturbations if t is not None),
                            (None, None))
    calls = [make_call(rng, table_key) for _ in range(rng.randint(1, 3))]
    # The only names a lookup can miss are those the case deletes.
    missing = {f"name '{name}' is not defined" for _, name, value in bindings if value is DELETE}
    say(f"case {n}: " + " ; ".join(p[0] for p in perturbations) + " | "
        + " ; ".join(c[0] for c in calls))
    outcome = "ok"
    with bound(bindings, table):
        for label, f, args, kwargs, expected in calls:
            error = None
            try:
                f(*args, **kwargs)
            except (SystemError, MemoryError) as exc:
                # Nothing here is short of memory, and nothing may fail without its error.
                say(f"UNEXPECTED case {n}: {type(exc).__name__} from {label}: {exc!s:.200}")
                outcome = type(exc).__name__
            except Exception as exc:
                error = exc
                outcome = type(exc).__name__
            if expected is not None:
                mismatch = binding_mismatch(expected, error)
                if mismatch is not None:
                    say(f"UNEXPECTED case {n}: {label}: {mismatch}")
                outcome = "binding " + outcome
            elif type(error) is NameError and str(error) not in missing:
                say(f"UNEXPECTED case {n}: {label}: NameError: {error!s:.200}, deleted: "
                    f"{sorted(missing)}")
    return outcome


def snapshot():
    """Deep copies of the tables, and the identity of every other binding."""
    state = {}
    for m, module in MODULES.items():
        for name, value in vars(module).items():
            if isinstance(value, (dict, list)) and not name.startswith("__"):
                state[(m, name)] = ("copy", copy.deepcopy(value))
            else:
                state[(m, name)] = ("same", value)
        state[(m, "<order>")] = ("copy", list(vars(module)))
    return state


def compare(before):
    problems = []
    after = snapshot()
    for key, (how, value) in before.items():
        if key not in after:
            problems.append(f"{key} is missing")
            continue
        now = after[key][1]
        if how == "copy" and (type(now) is not type(value) or now != value):
            problems.append(f"{key} changed")
        elif how == "same" and now is not value:
            problems.append(f"{key} is bound to another object")
    problems += [f"{key} is new" for key in after if key not in before]
    return problems


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    if not os.environ.get("GUISE_SANITIZED"):
        # A runaway case ends in a MemoryError (reported), not in the machine running out.
        # (The sanitizers reserve far more address space than this, so not under them.)
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    sys.setrecursionlimit(1000)
    rng = host_random.Random(seed)
    before = snapshot()
    outcomes = {}
    for n in range(count):
        outcome = run_case(n, rng)
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    tracker.clear()
    problems = compare(before)
    for problem in problems:
        say(f"UNEXPECTED after the cases: {problem}")
    # Still working with the real tables.
    host_random.seed(seed)
    assert len(robot.get_random_agent(True)) == 2
    assert list(orchard.get_user_agent("iPhone 15", False)) == IPHONE_RECORD_KEYS
    say(json.dumps({"seed": seed, "cases": count, "outcomes": outcomes}))


if __name__ == "__main__":
    main()
