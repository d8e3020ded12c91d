"""Helpers shared by the test modules: stand-ins for ``random``, attribute replacement for one
test, and child interpreters that import the built package. The reference data is in golden."""

import os
import random
import subprocess
import sys

import Guise

# The catalogue names and the locale table, for the tests and child scripts that import them
# from here.
from golden import ANDROID_NAMES, IPHONE_NAMES, LOCALES  # noqa: F401

#: The interpreter the tests run under (CTest passes it in GUISE_PYTHON).
PYTHON = os.environ.get("GUISE_PYTHON") or sys.executable

#: A CPython 3.13 for the tests under a newer host (CTest passes it in GUISE_PYTHON_313 when
#: the build found one), else None.
PYTHON_313 = os.environ.get("GUISE_PYTHON_313") or None

#: The directory that holds the built package, for PYTHONPATH in child processes.
BUILD_DIR = os.path.dirname(os.path.dirname(os.path.abspath(Guise.__file__)))


class RecordingRandom:
    """Stands in for the ``random`` module: logs every draw and delegates to a seeded generator.

    ``calls`` holds (name, args) per draw, with the arguments as they were passed;
    ``results`` holds what each draw returned, in the same order.
    """

    def __init__(self, seed=0):
        self._rng = random.Random(seed)
        self.calls = []
        self.results = []

    def choice(self, seq):
        self.calls.append(("choice", (seq,)))
        result = self._rng.choice(seq)
        self.results.append(result)
        return result

    def randint(self, a, b):
        self.calls.append(("randint", (a, b)))
        result = self._rng.randint(a, b)
        self.results.append(result)
        return result

    def random(self):
        self.calls.append(("random", ()))
        result = self._rng.random()
        self.results.append(result)
        return result

    def summary(self):
        """The draws with every sequence copied into a plain list, for comparing with literals."""
        return [(name, list(args[0]) if name == "choice" else args) for name, args in self.calls]


class ScriptedRandom:
    """Stands in for ``random``: each draw returns the next value of a script.

    With ``strict`` (the default) a ``choice`` must find the value in the sequence it is
    given (and returns that item of the sequence), and a ``randint`` value must lie in its
    range; otherwise the value is returned as it is.
    """

    def __init__(self, values, strict=True):
        self._values = list(values)
        self._strict = strict
        self.calls = []

    def _next(self):
        if not self._values:
            raise AssertionError("more draws than scripted")
        return self._values.pop(0)

    def choice(self, seq):
        self.calls.append(("choice", (seq,)))
        value = self._next()
        if not self._strict:
            return value
        items = list(seq)
        for item in items:
            if type(item) is type(value) and item == value:
                return item
        raise AssertionError(f"scripted value {value!r} is not among {items!r}")

    def randint(self, a, b):
        self.calls.append(("randint", (a, b)))
        value = self._next()
        if self._strict and not a <= value <= b:
            raise AssertionError(f"scripted value {value!r} is outside [{a}, {b}]")
        return value

    def random(self):
        self.calls.append(("random", ()))
        return self._next()

    def summary(self):
        return [(name, list(args[0]) if name == "choice" else args) for name, args in self.calls]

    def unused(self):
        return list(self._values)


class DrawWalker:
    """Stands in for ``random`` to make, run after run, every sequence of draws a call can make.

    A draw among options (the sequence of a ``choice``, the range of a ``randint``) for which
    ``branch(options)`` is true is walked through: the runs take each of its options in turn,
    under every combination of the branching draws before it. Any other draw takes one option
    per run, the next in turn from run to run (the n-th run takes option n modulo their number),
    so that enough runs see each of them. ``next_run()`` moves to the next combination and is
    false once every one has been made.
    """

    def __init__(self, branch):
        self._branch = branch
        self._path = []  # [index, number of options] of each branching draw of the run
        self._depth = 0
        self.runs = 0

    def _pick(self, options):
        if not self._branch(options):
            return options[self.runs % len(options)]
        if self._depth == len(self._path):
            self._path.append([0, len(options)])
        index, count = self._path[self._depth]
        if count != len(options):
            raise AssertionError("a draw's options changed under the same earlier draws")
        self._depth += 1
        return options[index]

    def choice(self, seq):
        return self._pick(list(seq))

    def randint(self, a, b):
        return self._pick(range(a, b + 1))

    def random(self):
        raise AssertionError("the walk takes choice and randint draws only")

    def next_run(self):
        self.runs += 1
        self._depth = 0
        while self._path and self._path[-1][0] + 1 == self._path[-1][1]:
            self._path.pop()
        if not self._path:
            return False
        self._path[-1][0] += 1
        return True


def every_draw(testcase, modules, call, branch=lambda options: True):
    """The results of ``call()`` under every sequence of draws a :class:`DrawWalker` with
    ``branch`` makes, with the walker bound as ``random`` of each of ``modules``."""
    walker = DrawWalker(branch)
    for module in modules:
        use_random(testcase, module, walker)
    results = [call()]
    while walker.next_run():
        results.append(call())
    return results


_MISSING = object()


class StrSub(str):
    """A str subclass: exact-type parameters refuse it."""


class TupleSub(tuple):
    """A tuple subclass: exact-type parameters refuse it."""


class CallRecorder:
    """A replacement function that logs (args, kwargs) and returns a fixed value or raises."""

    def __init__(self, result=None, error=None):
        self.result = result
        self.error = error
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if self.error is not None:
            raise self.error
        return self.result


def replace_attr(testcase, obj, name, value):
    """Bind ``obj.name = value`` for one test; the old binding (or its absence) comes back after."""
    old = vars(obj).get(name, _MISSING)

    def restore():
        if old is _MISSING:
            if name in vars(obj):
                delattr(obj, name)
        else:
            setattr(obj, name, old)

    testcase.addCleanup(restore)
    setattr(obj, name, value)


def delete_attr(testcase, obj, name):
    """Remove ``obj.name`` for one test and put it back afterwards."""
    old = vars(obj)[name]
    testcase.addCleanup(setattr, obj, name, old)
    delattr(obj, name)


def use_random(testcase, module, stub):
    """Make ``module`` draw from ``stub`` for the rest of one test."""
    replace_attr(testcase, module, "random", stub)
    return stub


def child_env(pythonpath=BUILD_DIR):
    """The environment of a child interpreter: this process's, with ``pythonpath`` as
    PYTHONPATH, no bytecode written into the package and no startup file."""
    env = dict(os.environ)
    env["PYTHONPATH"] = pythonpath
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.pop("PYTHONSTARTUP", None)
    return env


def run_python(*args, python=None, pythonpath=BUILD_DIR, timeout=300, **options):
    """Run a new interpreter with ``args`` (such as ``"-c", code`` or a script and its
    arguments) in the environment of ``child_env(pythonpath)``.

    ``python`` defaults to the interpreter under test. Its standard output and error are
    captured unless ``options`` (passed on to ``subprocess.run``) say otherwise. Returns the
    CompletedProcess; its output is text, with bytes that are not UTF-8 escaped.
    """
    return subprocess.run(
        [python or PYTHON, *map(str, args)],
        env=child_env(pythonpath),
        **{"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **options},
        text=True,
        errors="backslashreplace",
        timeout=timeout,
    )
