"""The floor of a call: the draws it makes, replayed from C, plus the host work it must do.

A call's draws are recorded with a stand-in bound as `random` in both modules; each draw is
then turned into one replay step for the C helper `_guise_bench`, which, per draw, looks
`random` up in the module namespace, gets the method, builds the argument as the call has
to, and calls it through vectorcall:

- a module-level table is looked up by name in the namespace;
- a container inside a table (a device's profile list, a build pool) is reached as the call
  must reach it: the table looked up by name, then subscribed key by key; one inside a dict
  an earlier draw of the same call returned (a profile's pool) is one subscription of that
  dict. Every implementation has to make these, since tables can be rebound or changed
  between calls; where several paths reach it, the one with the fewest steps counts;
- any other argument the call holds already (one the caller passed, a number) is passed as
  it is;
- a new list of `keys()` or `items()` of a module table is built from the table, looked up by
  name;
- any other new list is built from its items; the list of an earlier replay of the same
  items is handed out again when nothing else holds it, since no caller can tell it from a
  new one (the modules do the same).

Each module function a call calls is looked up by name in the namespace, as every call has
to (the names can be rebound); the floor makes that lookup, not the call: what the called
function draws is already in the floor.

Host work outside the draws is added as its own step: the time stamp and tracker call of the
mixed picker, the key list the list functions return. Nothing else a call does (binding,
string building, records, calls between module functions) is part of the floor.
"""

import random as host_random

import _guise_bench as helper

(DRAW_HELD, DRAW_FRESH, DRAW_KEYS, DRAW_ITEMS, STAMP, KEYS_RESULT, DRAW_NAMED, DRAW_PATH,
 LOOKUP) = range(9)


class Looked:
    """Stands in for a module function while calls are recorded: logs that the name was
    looked up (it is called once looked up), then calls the function."""

    def __init__(self, namespace, name, target, log):
        self._namespace = namespace
        self._name = name
        self._target = target
        self._log = log

    def __call__(self, *args, **kwargs):
        self._log.append((self._namespace, None, self._name, None))
        return self._target(*args, **kwargs)


class Recorder:
    """Stands in for `random` in one module: draws from the host generator, and logs each
    draw with the namespace that made it."""

    def __init__(self, namespace, log):
        self._namespace = namespace
        self._log = log

    def choice(self, seq):
        result = host_random.choice(seq)
        self._log.append((self._namespace, "choice", (seq,), result))
        return result

    def randint(self, a, b):
        result = host_random.randint(a, b)
        self._log.append((self._namespace, "randint", (a, b), result))
        return result

    def random(self):
        result = host_random.random()
        self._log.append((self._namespace, "random", (), result))
        return result


def _table_paths(namespace):
    """id -> (table name, keys) of every container reachable from the namespace's dict tables
    by subscriptions alone, through the fewest of them."""
    paths = {}
    queue = [(name, (), value) for name, value in namespace.items() if type(value) is dict]
    while queue:
        name, keys, table = queue.pop(0)
        for key, value in table.items():
            if type(value) in (dict, list, tuple) and id(value) not in paths:
                paths[id(value)] = (name, keys + (key,))
                if type(value) is dict:
                    queue.append((name, keys + (key,), value))
    return paths


def _held_ids(roots):
    """Ids of every container reachable from `roots`: objects a call can pass as they are."""
    seen = set()
    stack = list(roots)
    while stack:
        obj = stack.pop()
        if type(obj) not in (dict, list, tuple) or id(obj) in seen:
            continue
        seen.add(id(obj))
        stack.extend(obj.values() if type(obj) is dict else obj)
    return seen


class Floor:
    """Records calls and turns their draws into replay steps for the C helper."""

    def __init__(self, modules):
        self.modules = modules

    def record(self, func, args, calls):
        """Makes `calls` calls of func(*args) with every draw logged; returns one list of
        draws per call."""
        log = []
        saved = [dict(vars(m)) for m in self.modules]
        kind = (type(func).__module__, type(func).__qualname__)  # each module has its own type
        for m in self.modules:
            namespace = vars(m)
            for name, value in list(namespace.items()):
                if (type(value).__module__, type(value).__qualname__) == kind:
                    namespace[name] = Looked(namespace, name, value, log)
            m.random = Recorder(namespace, log)
        per_call = []
        try:
            for _ in range(calls):
                start = len(log)
                func(*args)
                per_call.append(log[start:])
        finally:
            for m, before in zip(self.modules, saved):
                vars(m).update(before)
        return per_call

    def steps(self, per_call, args, extra=()):
        """Replay steps for the recorded draws, each call followed by `extra`: (kind, module,
        table name) tuples of host work. Returns (steps, expected results)."""
        held = _held_ids([v for m in self.modules for v in vars(m).values()] + list(args))
        given = _held_ids(args)
        paths = {id(vars(m)): _table_paths(vars(m)) for m in self.modules}
        steps, expected = [], []
        sites = {}  # one items tuple per list of the same objects: the replay reuses its list
        for draws in per_call:
            results = []  # the draws of this call so far
            for namespace, method, draw_args, result in draws:
                if method is None:
                    steps.append((LOOKUP, namespace, None, draw_args, ()))
                    expected.append(None)
                    continue
                step = None
                if method == "choice" and id(draw_args[0]) not in given:
                    step = self._path_step(namespace, draw_args[0], results,
                                           paths[id(namespace)])
                if step is None:
                    step = self._draw_step(namespace, method, draw_args, held, sites)
                else:
                    step = (DRAW_PATH, namespace, method) + step
                steps.append(step)
                expected.append(result)
                results.append(result)
            for kind, module, table in extra:
                steps.append((kind, vars(module), table, None, ()))
                expected.append(None)
        return tuple(steps), expected

    @staticmethod
    def _path_step(namespace, seq, results, paths):
        """(table name or None, (root?, *keys)) of the subscriptions that reach `seq`, or None
        when none does. A table that is itself the argument is left to _draw_step."""
        if any(value is seq for value in namespace.values()):
            return None
        for earlier in reversed(results):
            if type(earlier) is dict:
                for key, value in earlier.items():
                    if value is seq:
                        return (None, (earlier, key))
        if id(seq) in paths:
            name, keys = paths[id(seq)]
            return (name, keys)
        return None

    @staticmethod
    def _draw_step(namespace, method, draw_args, held, sites):
        if method != "choice":
            return (DRAW_HELD, namespace, method, None, draw_args)
        seq = draw_args[0]
        for name, value in namespace.items():
            if value is seq:
                return (DRAW_NAMED, namespace, method, name, ())
        if id(seq) in held or type(seq) is not list:
            return (DRAW_HELD, namespace, method, None, draw_args)
        for name, table in namespace.items():
            if type(table) is not dict or len(table) != len(seq):
                continue
            if all(a is b for a, b in zip(seq, table)):
                return (DRAW_KEYS, namespace, method, name, ())
            if list(table.items()) == seq:
                return (DRAW_ITEMS, namespace, method, name, ())
        items = tuple(seq)
        items = sites.setdefault(tuple(map(id, items)), items)
        return (DRAW_FRESH, namespace, method, None, items)

    @staticmethod
    def mismatches(steps, expected, seed):
        """Replays `steps` once after seeding; returns the steps whose draw differs from the
        recorded one (by identity where the draw returns an item the call holds)."""
        host_random.seed(seed)
        got = helper.check(helper.prepare(steps))
        bad = []
        for step, want, have in zip(steps, expected, got):
            if step[0] in (STAMP, KEYS_RESULT, LOOKUP):
                continue
            if step[2] == "choice" and step[0] != DRAW_ITEMS:
                same = have is want
            else:
                same = type(have) is type(want) and have == want
            if not same:
                bad.append((step[2], step[0], want, have))
        return bad
