"""Helpers shared by the test modules: the catalogues' names, stand-ins for ``random``, and
child interpreters that import the built package."""

import os
import random
import subprocess
import sys

import Guise

#: The interpreter the tests run under (CTest passes it in GUISE_PYTHON).
PYTHON = os.environ.get("GUISE_PYTHON") or sys.executable

#: A CPython 3.13 for the tests under a newer host (CTest passes it in GUISE_PYTHON_313 when
#: the build found one), else None.
PYTHON_313 = os.environ.get("GUISE_PYTHON_313") or None

#: The iPhone catalogue's model names, in the order callers see them.
IPHONE_NAMES = [
    "iPhone 11 Pro Max", "iPhone 11 Pro", "iPhone 11",
    "iPhone 12 Pro Max", "iPhone 12 Pro", "iPhone 12", "iPhone 12 Mini",
    "iPhone 13 Pro Max", "iPhone 13 Pro", "iPhone 13", "iPhone 13 Mini",
    "iPhone 14 Pro Max", "iPhone 14 Pro", "iPhone 14", "iPhone 14 Plus",
    "iPhone 15 Pro Max", "iPhone 15 Pro", "iPhone 15", "iPhone 15 Plus",
    "iPhone 16 Pro Max", "iPhone 16 Pro", "iPhone 16", "iPhone 16 Plus",
    "iPhone 17 Pro Max", "iPhone 17 Pro", "iPhone 17", "iPhone 17 Air",
]

#: The Android catalogue's device names, in the order callers see them.
ANDROID_NAMES = [
    "Samsung Galaxy S25 Ultra", "Samsung Galaxy S25+", "Samsung Galaxy S25",
    "Samsung Galaxy S24 Ultra", "Samsung Galaxy S24+", "Samsung Galaxy S24",
    "Samsung Galaxy S23 Ultra", "Samsung Galaxy S23", "Samsung Galaxy A55", "Samsung Galaxy A35",
    "Google Pixel 9 Pro XL", "Google Pixel 9 Pro", "Google Pixel 9", "Google Pixel 9 Pro Fold",
    "Google Pixel 8 Pro", "Google Pixel 8", "Google Pixel 7a", "OnePlus 13", "OnePlus 12",
    "OnePlus 13R", "OnePlus Nord 4", "Xiaomi 15", "Xiaomi 14 Pro", "Xiaomi 14",
    "Redmi Note 14 Pro+", "OPPO Find X8 Pro", "OPPO Find X6 Pro", "realme GT 7 Pro", "realme GT 6",
    "Samsung Galaxy Z Fold5", "Samsung Galaxy Z Flip5", "Samsung Galaxy A54", "Google Pixel 7 Pro",
    "Google Pixel 7", "Google Pixel 6a", "OnePlus 11", "OnePlus Nord 3", "Xiaomi 13",
    "Redmi Note 13 Pro", "Vivo X90 Pro", "Huawei P60 Pro", "Motorola Edge 40 Pro",
    "Sony Xperia 1 V", "Asus ROG Phone 7", "Nothing Phone 2", "Samsung Galaxy Tab S9 Ultra",
    "Samsung Galaxy Tab S8", "Google Pixel 5", "Google Pixel 4", "Google Pixel 3",
    "Google Pixel 2", "Samsung Galaxy S20", "Samsung Galaxy Note 20", "Samsung Galaxy S10",
    "Samsung Galaxy Note 10", "Xiaomi Mi 10", "Xiaomi Mi 9", "POCO F2 Pro", "Redmi Note 8 Pro",
    "OnePlus 8 Pro", "OnePlus 8", "Google Pixel 9a", "Google Pixel 10 Pro XL",
    "Google Pixel 10 Pro", "Google Pixel 10", "Google Pixel 10 Pro Fold", "Xiaomi 15 Ultra",
    "Redmi Note 15 Pro+", "Redmi Note 15 Pro", "OnePlus 14", "Nothing Phone 3", "Xiaomi 16",
    "Xiaomi 15T", "Xiaomi 12", "OnePlus 10 Pro", "Redmi Note 11 Pro",
]

#: The locale table: (locale code, language) pairs.
LOCALES = [
    ("en_US", "en"), ("en_GB", "en"), ("fr_FR", "fr"), ("de_DE", "de"), ("es_ES", "es"),
    ("pt_BR", "pt"), ("it_IT", "it"), ("ja_JP", "ja"), ("ko_KR", "ko"), ("zh_CN", "zh"),
    ("zh_TW", "zh"), ("ar_SA", "ar"), ("ru_RU", "ru"), ("tr_TR", "tr"), ("nl_NL", "nl"),
    ("pl_PL", "pl"), ("sv_SE", "sv"), ("da_DK", "da"), ("nb_NO", "nb"), ("fi_FI", "fi"),
    ("id_ID", "id"), ("ms_MY", "ms"), ("th_TH", "th"), ("vi_VN", "vi"), ("hi_IN", "hi"),
    ("uk_UA", "uk"), ("ro_RO", "ro"), ("cs_CZ", "cs"), ("hu_HU", "hu"), ("el_GR", "el"),
]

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
