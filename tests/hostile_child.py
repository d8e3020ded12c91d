"""Child process of test_hostile: runs hostile scenarios, each in a process of its own.

    hostile_child.py SCENARIO
    hostile_child.py --each FOLDER TIMEOUT SCENARIO...

The first form runs one scenario. The second runs each named scenario in a process forked from
this one, which has imported everything and called nothing, as a new interpreter would have
(without paying for that import again); two at a time. The standard output and error of the
n-th scenario (from 0) go to FOLDER/n.out and FOLDER/n.err; a scenario still running after
TIMEOUT seconds is killed. For each scenario ended, a line starting with "ENDED " holds a JSON
object: its index, its name and its exit status (negative: the signal that ended it; null:
killed at the timeout).

In a scenario's output, a line starting with "UNEXPECTED" reports an outcome the scenario does
not allow. The line starting with "SUMMARY " holds a JSON object: how many checked outcomes the
scenario had, and the fingerprint of seeded results taken after it, with every binding put
back (the scenario "fresh" only takes that fingerprint, in an undisturbed process).
"""

import copy
import gc
import hashlib
import importlib
import json
import os
import random as host_random
import re
import signal
import sys
import time

import Guise
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker
from Guise.automation import check_record

from golden import APP_VERSION_PATTERN, BUILD_NUMBERS

try:
    import _testcapi
except ImportError:  # a build of the host without its test module
    _testcapi = None

MODULES = (orchard, robot)
MODULE_NAMES = ("Guise.OrchardMask", "Guise.RobotMask")
#: Every binding of both namespaces as imported, in order: what each case puts back.
ORIGINAL = [dict(vars(m)) for m in MODULES]
#: Deep copies of the tables, to find a table changed by a scenario.
TABLES = [{k: copy.deepcopy(v) for k, v in ns.items() if type(v) in (dict, list)}
          for ns in ORIGINAL]
#: The names of the module functions (each module has a function type of its own).
FUNCTION_TYPES = (type(orchard.get_build), type(robot.get_random_agent))
FUNCTIONS = [[k for k, v in ns.items() if type(v) in FUNCTION_TYPES] for ns in ORIGINAL]

IPHONE_NAMES = list(orchard.DEVICE_CONFIGS)
ANDROID_NAMES = list(robot._ANDROID_DEVICE_CONFIGS)

checked = 0
#: "builds emptied": IOS_BUILDS was cleared during the call being judged.
#: "skipped": why the scenario could not run here, if it could not.
STATE = {"builds emptied": False, "skipped": None}
#: How the judged calls ended: "result" or the exception's type name, with counts.
OUTCOMES = {}


def say(text):
    os.write(1, (text + "\n").encode("utf-8", "backslashreplace"))


def unexpected(text):
    say(f"UNEXPECTED {text}"[:2000])


class Boom(Exception):
    """What the hostile stand-ins raise."""


def describe(exc):
    return f"{type(exc).__name__}: {exc!s:.200}"


# --- Result checks ---------------------------------------------------------------------------

IPHONE = orchard.DEVICE_CONFIGS["iPhone 12 Pro"][0]
ANDROID = robot._ANDROID_DEVICE_CONFIGS["Google Pixel 9"][0]
UA_ARGS = {
    "iphone": (IPHONE["machine"], "17_4", IPHONE["scale"], IPHONE["resolution"], None),
    "android": (ANDROID["model_pool"][0][0],
                robot._ANDROID_BUILDS[ANDROID["build_family"]][0]["build"],
                *ANDROID["android_pool"][0], ANDROID["dpi"], ANDROID["resolution"],
                ANDROID["manufacturer"], ANDROID["model_pool"][0][1], ANDROID["chipset"], None),
}
APP_VERSION = re.compile(APP_VERSION_PATTERN)


def ua_problems(ua, kind):
    """An agent string made from a profile's facts, checked as the record it would carry."""
    if not isinstance(ua, str):
        return [f"agent string {ua!r}"]
    if kind == "iphone":
        found = re.search(r"; iOS [^;]*; ([^;]*); ([^;]*); scale=", ua)
        record = {"ua": ua, "viewport": IPHONE["viewport"], "mobile": True,
                  "locale": found.groups() if found else None, "ios": "17_4"}
        return check_record("iPhone 12 Pro", record)
    code = ua.rsplit("; ", 2)[1] if ua.count("; ") > 2 else ""
    record = {"ua": ua, "viewport": ANDROID["viewport"], "mobile": True,
              "locale": (code, code.split("_")[0]), "android": ANDROID["android_pool"][0][0],
              "model": ANDROID["model_pool"][0][0]}
    return check_record("Google Pixel 9", record)


def pair_problems(pair):
    if type(pair) is not tuple or len(pair) != 2:
        return [f"not a pair: {pair!r:.200}"]
    return check_record(*pair)


def drawn_android_problems(record):
    """A record of an Android device the call drew: some device with its model fits."""
    found = [name for name, profiles in robot._ANDROID_DEVICE_CONFIGS.items()
             if any(record.get("model") in dict(p["model_pool"]) for p in profiles)]
    if not found:
        return [f"no device has model {record.get('model')!r}"]
    problems = [check_record(name, record) for name in found]
    return [] if [] in problems else problems[0]


def locale_problems(value, english):
    pool = orchard.LOCALES[:2] if english else orchard.LOCALES
    return [] if isinstance(value, tuple) and value in pool else [f"locale {value!r}"]


def app_version_problems(value):
    ok = isinstance(value, str) and APP_VERSION.fullmatch(value)
    return [] if ok else [f"app version {value!r}"]


def build_problems(value, version):
    builds = orchard.IOS_BUILDS[version] + (["22B83"] if STATE["builds emptied"] else [])
    return [] if type(value) is str and value in builds else [f"build {value!r}"]


def names_problems(value, names):
    """Catalogue names, each once (a stand-in may have reordered the catalogue)."""
    ok = type(value) is list and len(set(value)) == len(value) and set(value) <= set(names)
    return [] if ok else [f"names {value!r:.200}"]


def timestamp_problems(value):
    return [] if isinstance(value, int) and value in BUILD_NUMBERS else [f"build number {value!r}"]


class Call:
    """One call of a module function, looked up by name at the moment of the call, with the
    check of what it returns and, for the picker, the value its uniform draw returns."""

    def __init__(self, module, name, args, check, pin=None):
        self.module, self.name, self.args, self.check, self.pin = module, name, args, check, pin
        shown = ", ".join(map(repr, args))
        self.label = f"{module.__name__.split('.')[1]}.{name}({shown})" + (
            f" with random() = {pin}" if pin is not None else "")

    def __call__(self):
        # Lists passed in are new at every call: a stand-in may change what it draws from.
        args = [list(a) if type(a) is list else a for a in self.args]
        return getattr(self.module, self.name)(*args)

    def problems(self, result):
        global checked
        checked += 1
        problems = self.check(result)
        if STATE["builds emptied"]:
            # With IOS_BUILDS empty, every iOS version gets the default build.
            problems = [p for p in problems if not p.startswith("ua has iOS build '22B83'")]
        return problems


CALLS = [
    Call(orchard, "get_build", ("17_4",), lambda v: build_problems(v, "17_4")),
    Call(orchard, "get_locale", (True,), lambda v: locale_problems(v, True)),
    Call(orchard, "get_locale", (False,), lambda v: locale_problems(v, False)),
    Call(orchard, "generate_barcelona_version", (), app_version_problems),
    Call(orchard, "generate_timestamp", (), timestamp_problems),
    Call(orchard, "_ua", UA_ARGS["iphone"], lambda v: ua_problems(v, "iphone")),
    Call(orchard, "get_user_agent", ("iPhone 15", False), lambda v: check_record("iPhone 15", v)),
    Call(orchard, "get_random_device", (True,), pair_problems),
    Call(orchard, "list_devices", (), lambda v: names_problems(v, IPHONE_NAMES)),
    Call(robot, "_locale", (False,), lambda v: locale_problems(v, False)),
    Call(robot, "_barcelona_version", (), app_version_problems),
    Call(robot, "_timestamp", (), timestamp_problems),
    Call(robot, "_build_android_ua", UA_ARGS["android"], lambda v: ua_problems(v, "android")),
    Call(robot, "get_android_user_agent", (True, "Google Pixel 9"),
         lambda v: check_record("Google Pixel 9", v)),
    Call(robot, "get_android_user_agent", (False,), drawn_android_problems),
    Call(robot, "get_random_android_device", (True,), pair_problems),
    Call(robot, "list_android_devices", (), lambda v: names_problems(v, ANDROID_NAMES)),
    Call(robot, "get_random_agent", (True,), pair_problems, pin=0.2),
    Call(robot, "get_random_agent", (False,), pair_problems, pin=0.6),
    Call(robot, "get_random_agent", (True,), pair_problems, pin=0.95),
]


# --- Bindings --------------------------------------------------------------------------------

def restore():
    """Every binding of both namespaces as imported, in the same order; sys.modules too."""
    for module, ns in zip(MODULES, ORIGINAL):
        namespace = vars(module)
        namespace.clear()
        namespace.update(ns)
    for name, module in zip(MODULE_NAMES, MODULES):
        sys.modules[name] = module
        setattr(Guise, name.split(".")[1], module)


def copied(value):
    """A copy of a table down through its dicts and lists; other objects are shared."""
    if type(value) is dict:
        return {k: copied(v) for k, v in value.items()}
    if type(value) is list:
        return [copied(v) for v in value]
    return value


def bind_copies():
    """Copies of the tables in place of the tables, held by the namespaces alone: what a
    scenario does to them (clear, delete) frees them as it would free the real ones."""
    for module in MODULES:
        namespace = vars(module)
        for name, value in list(namespace.items()):
            if type(value) in (dict, list) and not name.startswith("__"):
                namespace[name] = copied(value)


def tables_of_now():
    return [(vars(m), k, v) for m in MODULES for k, v in list(vars(m).items())
            if type(v) in (dict, list) and not k.startswith("__")]


def bind_random(stub):
    for module in MODULES:
        vars(module)["random"] = stub


# --- Stand-ins for random --------------------------------------------------------------------

class Hostile:
    """Stands in for ``random``: a seeded generator whose draw numbered ``at`` (from 0) first
    runs ``action(seq)`` (``seq`` is the sequence of a choice, else None); ``action`` may
    also hand back a value to return in place of the draw. ``count`` counts the draws;
    ``random()`` returns ``pin`` when one is given."""

    def __init__(self, seed, at=None, action=None, pin=None):
        self.rng = host_random.Random(seed)
        self.at, self.action, self.pin = at, action, pin
        self.count = 0
        self.acted = None

    def _draw(self, seq, draw):
        n = self.count
        self.count += 1
        if n == self.at:
            self.acted = self.action(seq)
            if isinstance(self.acted, Replace):
                return self.acted.value(draw())
        return draw()

    def choice(self, seq):
        return self._draw(seq, lambda: self.rng.choice(seq))

    def randint(self, a, b):
        return self._draw(None, lambda: self.rng.randint(a, b))

    def random(self):
        return self._draw(None, lambda: self.rng.random() if self.pin is None else self.pin)


class Replace:
    """Returned by an action: the draw's value goes through ``value`` before it is returned."""

    def __init__(self, value):
        self.value = value


class Raiser:
    """Stands in for ``random``: every draw raises Boom."""

    def _raise(self, *args):
        raise Boom("draw")

    choice = randint = random = _raise


class Collecting:
    """Stands in for ``random``: the host's module, with a full collection before each draw."""

    def choice(self, seq):
        gc.collect()
        return host_random.choice(seq)

    def randint(self, a, b):
        gc.collect()
        return host_random.randint(a, b)

    def random(self):
        gc.collect()
        return host_random.random()


# --- Seeded fingerprint ----------------------------------------------------------------------

def seeded_results():
    """Every call once, from one seed of the host generator."""
    host_random.seed(20260101)
    results = []
    for call in CALLS:
        if call.pin is None:
            results.append(call())
    results += [robot.get_random_agent(bool(i % 2)) for i in range(6)]
    tracker.clear()
    return results


def fingerprint(results):
    return hashlib.sha256(repr(results).encode("utf-8")).hexdigest()


def tables_intact():
    """The bindings and tables of both modules are those of the import, unchanged."""
    problems = []
    for module, ns, tables in zip(MODULES, ORIGINAL, TABLES):
        namespace = vars(module)
        if list(namespace) != list(ns):
            problems.append(f"{module.__name__}: the names or their order changed")
        problems += [f"{module.__name__}.{k} is bound to another object"
                     for k, v in ns.items() if namespace.get(k) is not v]
        problems += [f"{module.__name__}.{k} changed" for k, v in tables.items() if ns[k] != v]
    return problems


# --- Scenarios: an action at every draw of every call ----------------------------------------

def clear_tables(seq):
    for _, name, table in tables_of_now():
        table.clear()
        STATE["builds emptied"] |= name == "IOS_BUILDS"


def delete_tables(seq):
    for namespace, name, _ in tables_of_now():
        del namespace[name]


def mutate_tables(seq):
    """Every table rebuilt in another order, lists with one item more: the same content."""
    for _, _, table in tables_of_now():
        if type(table) is dict:
            items = list(table.items())[::-1]
            table.clear()
            table.update(items)
        elif table:
            table.reverse()
            table.append(table[0])


def clear_namespaces(seq):
    for module in MODULES:
        vars(module).clear()


def rebind_functions(seq):
    def raising(*args, **kwargs):
        raise Boom("rebound")

    for module, names in zip(MODULES, FUNCTIONS):
        for name in names:
            vars(module)[name] = raising


def unregister(seq):
    for name in MODULE_NAMES:
        del sys.modules[name]
        delattr(Guise, name.split(".")[1])
    gc.collect()


def reload_modules(seq):
    for module in MODULES:
        importlib.reload(module)


def collect(seq):
    gc.collect()


def reverse_seq(seq):
    if type(seq) is list:
        seq.reverse()


def grow_seq(seq):
    if type(seq) is list:
        seq.extend(list(seq))


def clear_seq(seq):
    if type(seq) is list and seq:
        seq.clear()
        return "cleared"


MEDDLING = {"on": False}


def meddle():
    """What the finalizers below do while a case runs: clear and unbind the tables, and make
    every later draw raise."""
    if MEDDLING["on"]:
        clear_tables(None)
        delete_tables(None)
        bind_random(Raiser())


class DelInt(int):
    def __del__(self):
        meddle()


class DelFloat(float):
    def __del__(self):
        meddle()


class DelStr(str):
    def __del__(self):
        meddle()


class DelTuple(tuple):
    def __del__(self):
        meddle()


class DelDict(dict):
    def __del__(self):
        meddle()


class DelList(list):
    def __del__(self):
        meddle()


MEDDLING_TYPES = {int: DelInt, float: DelFloat, str: DelStr, tuple: DelTuple, dict: DelDict,
                  list: DelList}


def meddling_draw(seq):
    """The drawn value comes back as an equal object of a subclass whose finalizer meddles."""
    return Replace(lambda value: MEDDLING_TYPES.get(type(value), lambda v: v)(value))


#: name: (action at the draw, outcome). Outcomes: "raised" (the very exception the draw
#: raised), "same" (the result of the undisturbed call), "valid" (a result that passes the
#: checks), or a tuple of the exception types allowed besides a valid result.
DRAW_ACTIONS = {
    "raise": (None, "raised"),
    "interrupt": (None, "raised"),
    "reverse the drawn list": (reverse_seq, "valid"),
    "grow the drawn list": (grow_seq, "valid"),
    "clear the drawn list": (clear_seq, (IndexError,)),
    "mutate every table": (mutate_tables, "valid"),
    "clear every table": (clear_tables, (IndexError, KeyError, ValueError)),
    "delete every table": (delete_tables, (NameError,)),
    "clear the namespaces": (clear_namespaces, (NameError,)),
    "rebind every function": (rebind_functions, (Boom,)),
    "unregister and collect": (unregister, "same"),
    "reload": (reload_modules, "same"),
    "collect": (collect, "same"),
    "draw a meddling object": (meddling_draw, (Boom, IndexError, KeyError, NameError,
                                               TypeError, ValueError)),
}


def run_isolated(call, stub):
    """One call with copies of the tables and ``stub`` bound; everything put back after.
    Returns (exception or None, result)."""
    bind_copies()
    bind_random(stub)
    STATE["builds emptied"] = False
    MEDDLING["on"] = True
    try:
        return None, call()
    except BaseException as exc:  # noqa: B036 - every outcome is judged by the caller
        return exc, None
    finally:
        MEDDLING["on"] = False
        restore()
        tracker.clear()


def at_every_draw(action_name):
    action, expected = DRAW_ACTIONS[action_name]
    for seed, call in enumerate(CALLS):
        stub = Hostile(seed, pin=call.pin)
        error, undisturbed = run_isolated(call, stub)
        if error is not None:
            unexpected(f"{call.label} undisturbed: {describe(error)}")
            continue
        for at in range(stub.count):
            where = f"{call.label}, {action_name} at draw {at}"
            raised = None
            if expected == "raised":
                raised = KeyboardInterrupt() if action_name == "interrupt" else Boom(at)

                def throw(seq, raised=raised):
                    raise raised
                act = throw
            else:
                act = action
            stub = Hostile(seed, at, act, pin=call.pin)
            say(f"case {where}")
            error, result = run_isolated(call, stub)
            judge(where, call, error, result, expected, raised, undisturbed, stub.acted)


def judge(where, call, error, result, expected, raised=None, undisturbed=None, acted=None):
    global checked
    kind = "result" if error is None else type(error).__name__
    OUTCOMES[kind] = OUTCOMES.get(kind, 0) + 1
    if expected == "raised":
        checked += 1
        if error is not raised:
            unexpected(f"{where}: {describe(error) if error else 'a result'} in place of "
                       f"the draw's own {describe(raised)}")
        return
    if acted == "cleared":
        expected = (IndexError,)
    if error is not None:
        checked += 1
        if expected in ("valid", "same") or type(error) not in expected:
            unexpected(f"{where}: {describe(error)}")
        return
    if expected == "same":
        checked += 1
        if result != undisturbed:
            unexpected(f"{where}: {result!r:.300} differs from the undisturbed "
                       f"{undisturbed!r:.300}")
    elif expected == (IndexError,) and acted == "cleared":
        unexpected(f"{where}: a result from a cleared list: {result!r:.300}")
    for problem in call.problems(result):
        unexpected(f"{where}: {problem}")


# --- Scenarios: hostile tables ---------------------------------------------------------------

class HostileProfile(dict):
    """A profile or build entry whose ``[key]`` (for ``key``) raises, or empties the tables
    and drops them from the namespaces before answering."""

    key = mode = None
    read = False

    def __getitem__(self, name):
        if name == self.key:
            type(self).read = True
            if self.mode == "raise":
                raise self.error
            clear_tables(None)
            delete_tables(None)
        return dict.__getitem__(self, name)


#: (module, table of lists of dicts, the calls that read those dicts)
ENTRY_TABLES = [
    (orchard, "DEVICE_CONFIGS", [c for c in CALLS if c.module is orchard or c.pin == 0.2]),
    (robot, "_ANDROID_DEVICE_CONFIGS", [c for c in CALLS if c.module is robot]),
    (robot, "_ANDROID_BUILDS", [c for c in CALLS if c.module is robot]),
]


def hostile_entries():
    """Every profile (iPhone, Android) and every build entry as a HostileProfile, at each of
    its keys, raising or emptying the tables."""
    for module, name, calls in ENTRY_TABLES:
        for key in next(iter(vars(module)[name].values()))[0]:
            for mode in ("raise", "empty"):
                for seed, call in enumerate(calls):
                    hostile_case(module, name, key, mode, seed, call)


def hostile_case(module, name, key, mode, seed, call):
    boom = Boom(key)
    kind = type("Profile", (HostileProfile,), {"key": key, "mode": mode, "error": boom})

    def call_with_hostile_entries():
        table = vars(module)[name]
        for entries in table.values():
            entries[:] = [kind(e) for e in entries]
        return call()

    where = f"{call.label} with {name} entries whose [{key!r}] {mode}s"
    say(f"case {where}")
    error, result = run_isolated(call_with_hostile_entries, Hostile(seed, pin=call.pin))
    if not kind.read:
        judge(where, call, error, result, "valid")
    elif mode == "raise":
        judge(where, call, error, result, "raised", boom)
    else:
        judge(where, call, error, result, (IndexError, KeyError, ValueError, NameError))


class Collider:
    """A key equal in hash to ``target`` whose comparison empties its table, or raises."""

    def __init__(self, target, mode):
        self.target, self.mode = target, mode
        self.table = None  # set once the table is filled: until then, a plain unequal key
        self.error = Boom(target)

    def __hash__(self):
        return hash(self.target)

    def __eq__(self, other):
        if self.table is None:
            return False
        if self.mode == "raise":
            raise self.error
        self.table.clear()
        return False


def colliding_keys():
    """Named lookups in tables that hold, before the real key, a colliding key which empties
    the table (the name is then missing) or raises while the host compares it."""
    def named(name, target):
        return next(c for c in CALLS if c.name == name and target in c.args)

    cases = [
        (orchard, "DEVICE_CONFIGS", "iPhone 15", named("get_user_agent", "iPhone 15"),
         (ValueError,)),
        (orchard, "IOS_BUILDS", "17_4", named("get_build", "17_4"), "default"),
        (robot, "_ANDROID_DEVICE_CONFIGS", "Google Pixel 9",
         named("get_android_user_agent", "Google Pixel 9"), (ValueError,)),
        (robot, "_ANDROID_BUILDS", "google", named("get_android_user_agent", "Google Pixel 9"),
         (KeyError,)),
    ]
    for module, name, target, call, emptied in cases:
        for mode in ("empty", "raise"):
            collider = Collider(target, mode)

            def call_with_collider():
                table = vars(module)[name]
                items = list(table.items())
                table.clear()
                table[collider] = None
                table.update(items)
                collider.table = table
                return call()

            where = f"{call.label} with a key colliding with {target!r} that {mode}s"
            say(f"case {where}")
            error, result = run_isolated(call_with_collider, Hostile(0, pin=call.pin))
            collider.table = None
            if mode == "raise":
                judge(where, call, error, result, "raised", collider.error)
            elif emptied == "default":
                # A version missing from the table gets the default build.
                default_build(where, error, result)
            else:
                judge(where, call, error, result, emptied)


def default_build(where, error, result):
    global checked
    checked += 1
    if error is not None or result != "22B83":
        unexpected(f"{where}: {describe(error) if error else repr(result)} in place of the "
                   f"default build")


# --- Scenarios: collections, signals, threads ------------------------------------------------

def collections():
    """gc.collect() before every draw, and gc callbacks that call the functions and make
    garbage cycles at every collection (made frequent by a tiny threshold, then run inside
    every draw): the seeded results stay those of an undisturbed process."""
    global checked
    reference = fingerprint(seeded_results())
    bind_random(Collecting())
    try:
        collected = fingerprint(seeded_results())
    finally:
        restore()
    calls = [0]

    def callback(phase, info):
        calls[0] += 1
        robot.list_android_devices()
        cycle = [orchard.list_devices()]
        cycle.append(cycle)

    threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1, 1, 1)
    try:
        with_callbacks = {fingerprint(seeded_results()) for _ in range(3)}
        bind_random(Collecting())  # and so callbacks inside every draw
        with_callbacks.add(fingerprint(seeded_results()))
    finally:
        gc.set_threshold(*threshold)
        gc.callbacks.remove(callback)
        restore()
    checked += 2
    if collected != reference:
        unexpected("collecting before every draw changed the seeded results")
    if with_callbacks != {reference}:
        unexpected("gc callbacks changed the seeded results")
    if calls[0] < 100:
        unexpected(f"only {calls[0]} gc callbacks ran")


def interrupts():
    """KeyboardInterrupt from a signal handler every 50 to 500 microseconds, over every call
    again and again: each call returns a result that passes the checks, or is interrupted."""
    import signal
    import time

    global checked
    rng = host_random.Random(5)
    done = [0, 0]

    armed = [False]  # only while a call runs, so that the loop itself is never cut short

    running = [True]

    def handler(signum, frame):
        if running[0]:
            signal.setitimer(signal.ITIMER_REAL, rng.uniform(50e-6, 500e-6))
        if armed[0]:
            raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, handler)
    end = time.monotonic() + 1.5
    signal.setitimer(signal.ITIMER_REAL, 1e-4)
    try:
        while time.monotonic() < end:
            for call in CALLS:
                try:
                    try:
                        armed[0] = True
                        result = call()
                        armed[0] = False
                    except KeyboardInterrupt:
                        armed[0] = False
                        done[1] += 1
                        continue
                    except BaseException as exc:  # noqa: B036
                        armed[0] = False
                        unexpected(f"{call.label} under interrupts: {describe(exc)}")
                        continue
                    done[0] += 1
                    for problem in call.problems(result):
                        unexpected(f"{call.label} under interrupts: {problem}")
                except KeyboardInterrupt:  # raised just past the call: not the call's
                    armed[0] = False
    finally:
        running[0] = armed[0] = False
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
        tracker.clear()
    checked += 1
    if min(done) < 20:
        unexpected(f"calls returned / interrupted: {done}")


def threads():
    """Eight threads call every function while another rebinds the tables to copies, mutates
    and clears the copies, and rebinds ``random`` to other generators and to a raising one.
    A call returns a result that passes the checks (once everything is put back), or raises
    what a missing or empty table, or the raising generator, raises."""
    import threading
    import time

    global checked
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    stop = threading.Event()
    results, errors = [], []

    def work(index):
        rng = host_random.Random(index)
        while not stop.is_set():
            call = rng.choice(CALLS)
            f = vars(call.module).get(call.name)  # missing while the namespace is refilled
            if f is None:
                continue
            try:
                results.append((call, f(*call.args)))
            except (Boom, IndexError, KeyError, NameError, ValueError):
                pass
            except BaseException as exc:  # noqa: B036
                errors.append(f"{call.label} in a thread: {describe(exc)}")

    def meddler():
        rng = host_random.Random(99)
        stubs = [host_random, host_random.Random(1), Raiser()]
        copies = False  # only copies of the tables are ever changed
        while not stop.is_set():
            roll = rng.random()
            if roll < 0.3:
                bind_copies()
                copies = True
            elif roll < 0.5 and copies:
                mutate_tables(None)
            elif roll < 0.6 and copies:
                clear_tables(None)
            elif roll < 0.8:
                bind_random(rng.choice(stubs))
            else:
                restore()
                copies = False

    workers = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    workers.append(threading.Thread(target=meddler))
    for thread in workers:
        thread.start()
    time.sleep(1.0)
    stop.set()
    for thread in workers:
        thread.join(60)
    sys.setswitchinterval(interval)
    restore()
    tracker.clear()
    STATE["builds emptied"] = True  # the meddler empties IOS_BUILDS now and then
    for error in errors:
        unexpected(error)
    for call, result in results:
        for problem in call.problems(result):
            unexpected(f"{call.label} in a thread: {problem}")
    if len(results) < 100:
        unexpected(f"only {len(results)} results in the threads")


# --- Scenarios: function objects -------------------------------------------------------------

def module_gone():
    """Functions kept after both modules left sys.modules and the package, and were
    collected: they work as before, see a cleared namespace as missing names, and work again
    once it is filled; a new import gives the very same module."""
    global checked
    kept = [(call, getattr(call.module, call.name)) for call in CALLS if call.pin is None]

    def results():
        host_random.seed(7)
        return [f(*call.args) for call, f in kept]

    before = results()
    unregister(None)
    gc.collect()
    after = results()
    checked += 1
    if after != before:
        unexpected("kept functions answer differently once the modules are gone")
    for module in MODULES:
        vars(module).clear()
    for call, f in kept:
        checked += 1
        try:
            f(*call.args)
        except NameError:
            pass
        except BaseException as exc:  # noqa: B036
            unexpected(f"{call.label} on a cleared namespace: {describe(exc)}")
        else:
            unexpected(f"{call.label} on a cleared namespace: no NameError")
    restore()
    del sys.modules["Guise.RobotMask"]
    checked += 2
    if importlib.import_module("Guise.RobotMask") is not robot:
        unexpected("a new import made another module object")
    if results() != before:
        unexpected("kept functions answer differently once the namespaces are back")
    tracker.clear()


def attributes():
    """Attributes of the function objects refused, __annotations__ mutated (and a key in it
    whose comparison raises or empties it), pickling and copying: the standard tools see a
    function, the calls keep working."""
    import inspect
    import pickle

    global checked
    for module, names in zip(MODULES, FUNCTIONS):
        for name in names:
            f = vars(module)[name]
            signature = str(inspect.signature(f))
            for text in ("f.spare = 1", "del f.__doc__", "f.__doc__ = 'x'", "del f.__name__",
                         "f.__annotations__ = {}", "del f.__annotations__",
                         "f.__defaults__ = ()", "f.__signature__ = None", "del f.__globals__",
                         "f.__dict__"):
                checked += 1
                try:
                    exec(text, {"f": f})
                except AttributeError:
                    pass
                except BaseException as exc:  # noqa: B036
                    unexpected(f"{name}: {text}: {describe(exc)}")
                else:
                    unexpected(f"{name}: {text} was allowed")
            checked += 2
            if pickle.loads(pickle.dumps(f)) is not f or copy.deepcopy(f) is not f:
                unexpected(f"{name} does not pickle or copy as itself")
            if not (inspect.isroutine(f) and inspect.getdoc(f) == f.__doc__):
                unexpected(f"{name}: inspect does not see a routine with its docstring")
            annotations = f.__annotations__
            saved = dict(annotations)
            for label, first, last, outcome in [
                ("cleared", {}, {}, "no annotations"),
                ("with another return", {}, {"return": 7}, "-> 7"),
                ("with a key colliding with 'return' that raises",
                 {Collider("return", "raise"): 1}, saved, "raises"),
                ("with a key colliding with 'return' that empties it",
                 {Collider("return", "empty"): 1}, saved, "no return"),
            ]:
                # A colliding key goes first, so that looking up "return" meets it.
                checked += 1
                annotations.clear()
                annotations.update(first)
                annotations.update(last)
                for key in first:
                    key.table = annotations
                try:
                    shown = str(f.__signature__)
                except BaseException as exc:  # noqa: B036
                    shown = exc
                finally:
                    annotations.clear()
                    annotations.update(saved)
                if outcome == "raises":
                    if shown is not next(iter(first)).error:
                        unexpected(f"{name}, annotations {label}: {shown!r} in place of "
                                   f"the comparison's own exception")
                elif isinstance(shown, BaseException):
                    unexpected(f"{name}, annotations {label}: {describe(shown)}")
                elif outcome == "no annotations" and (":" in shown or "->" in shown) \
                        or outcome == "no return" and "->" in shown \
                        or outcome == "-> 7" and not shown.endswith(") -> 7"):
                    unexpected(f"{name}, annotations {label}: {shown}")
            if str(inspect.signature(f)) != signature:
                unexpected(f"{name}: the signature changed to {inspect.signature(f)}")


def signature_nomemory():
    """``__signature__`` with each allocation in turn failing: a MemoryError, or the whole
    signature, return annotation included."""
    import inspect

    from nomemory_child import attempt

    global checked
    if _testcapi is None:
        STATE["skipped"] = "the host has no _testcapi"
        return
    for module, names in zip(MODULES, FUNCTIONS):
        for name in names:
            f = vars(module)[name]
            whole = f.__signature__
            if whole.return_annotation is inspect.Signature.empty:
                unexpected(f"{name}: no return annotation")
            for i in range(5000):
                holder = []
                error, pending = attempt(i, lambda: holder.append(f.__signature__))
                checked += 1
                if error is not None:
                    if type(error) is not MemoryError:
                        unexpected(f"{name}.__signature__, allocation {i} failing: "
                                   f"{describe(error)}")
                elif holder[0] != whole:
                    unexpected(f"{name}.__signature__, allocation {i} failing: {holder[0]} "
                               f"in place of {whole}")
                if pending:
                    break
            else:
                unexpected(f"{name}.__signature__ never ran without failing")


# --- Scenarios: interpreter shutdown ---------------------------------------------------------

def shutdown():
    """Calls from atexit, from finalizers run at shutdown and from daemon threads still
    running: each reports its checked results; the process exits cleanly."""
    import atexit
    import threading
    import weakref

    def every_call(where):
        problems = []
        for call in CALLS:
            try:
                problems += call.problems(call())
            except BaseException as exc:  # noqa: B036
                problems.append(f"{call.label}: {describe(exc)}")
        for problem in problems:
            unexpected(f"{where}: {problem}")
        say(f"{where}: {len(CALLS)} calls")

    class Holder:
        def __del__(self):
            every_call("finalizer")

    def daemon():
        while True:
            for call in CALLS:
                try:
                    call()
                except Exception:  # noqa: BLE001 - tables may be going away
                    pass

    for _ in range(2):
        threading.Thread(target=daemon, daemon=True).start()
    atexit.register(every_call, "atexit")
    holder = Holder()
    holder.cycle = holder  # collected at shutdown at the latest
    weakref.finalize(holder, every_call, "weakref finalizer")
    sys.modules["hostile_holder"] = holder  # dropped while the host clears its modules


SCENARIOS = {name: (lambda name=name: at_every_draw(name)) for name in DRAW_ACTIONS}
SCENARIOS.update({
    "hostile profile and build entries": hostile_entries,
    "colliding keys": colliding_keys,
    "collections": collections,
    "interrupts": interrupts,
    "threads": threads,
    "module gone": module_gone,
    "function attributes": attributes,
    "signature out of memory": signature_nomemory,
    "shutdown": shutdown,
    "fresh": lambda: None,
})


def run_scenario(name):
    if name not in SCENARIOS:
        unexpected(f"no scenario {name!r}")
        return
    SCENARIOS[name]()
    restore()
    tracker.clear()
    for problem in tables_intact():
        unexpected(f"after the scenario: {problem}")
    summary = {"scenario": name, "checked": checked, "outcomes": OUTCOMES,
               "skipped": STATE["skipped"],
               "seeded": fingerprint(seeded_results())}
    say("SUMMARY " + json.dumps(summary))


def run_each(folder, timeout, names):
    """Every scenario of ``names`` in a forked process, two at a time (see the top)."""
    sys.stdout.flush()
    sys.stderr.flush()
    pending = list(enumerate(names))
    running = {}  # pid: (index, name, deadline)
    while pending or running:
        while pending and len(running) < 2:
            index, name = pending.pop(0)
            pid = os.fork()
            if pid == 0:
                for fd, suffix in ((1, "out"), (2, "err")):
                    path = os.path.join(folder, f"{index}.{suffix}")
                    file = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                    os.dup2(file, fd)
                    os.close(file)
                run_scenario(name)
                # The process ends as a new interpreter would after the scenario: through
                # the host's shutdown, its atexit calls and finalizers included.
                raise SystemExit(0)
            running[pid] = (index, name, time.monotonic() + timeout)
        pid, status = os.waitpid(-1, os.WNOHANG)
        if pid == 0:
            now = time.monotonic()
            for late, (index, name, deadline) in list(running.items()):
                if now > deadline:
                    os.kill(late, signal.SIGKILL)
                    os.waitpid(late, 0)
                    del running[late]
                    say("ENDED " + json.dumps({"index": index, "name": name, "status": None}))
            time.sleep(0.005)
            continue
        index, name, _ = running.pop(pid)
        say("ENDED " + json.dumps({"index": index, "name": name,
                                   "status": os.waitstatus_to_exitcode(status)}))


if __name__ == "__main__":
    if sys.argv[1] == "--each":
        run_each(sys.argv[2], float(sys.argv[3]), sys.argv[4:])
    else:
        run_scenario(sys.argv[1])
