"""Child process of test_nomemory: makes one allocation fail, again and again, at each position.

    nomemory_child.py import START [ATTEMPTS]
        Imports Guise.RobotMask (which imports Guise.OrchardMask) with the allocation numbered
        i failing, for i = START, START+1, ..., retrying the import in this process after each
        failure, until the import succeeds (or ATTEMPTS imports have failed).
        After that, with nothing failing, the import must succeed and the module must work.
    nomemory_child.py cold START STEP ATTEMPTS LIMIT
        The import mode above with START, START+STEP, ... (below LIMIT), each in a process of
        its own forked from this one before anything of the package is imported, so that each
        first import is the process's first. It stops after the first whose import succeeded
        with the failure still to come. Each of these prints its summary on a line starting
        with "sample "; one that does not end with status 0 is reported as UNEXPECTED.
    nomemory_child.py calls LIMIT
        Imports both modules, then makes the i-th allocation of one call fail, for each call
        and each i up to the call's last allocation (at most LIMIT).
    nomemory_child.py digest
        Prints the fingerprint of the tables of an undisturbed import.

Each attempt's number is written to stdout before it starts, so that a crash shows which one
it was. The last line is a JSON summary; a line starting with "UNEXPECTED" reports an outcome
that is neither success nor a clean MemoryError.
"""

import hashlib
import importlib
import json
import os
import sys

import _testcapi

#: Allocations the probe may make while looking for a failure still pending after an attempt.
PROBE_SLACK = 200


def say(text):
    os.write(1, (text + "\n").encode("utf-8", "backslashreplace"))


def failure_pending(limit):
    """Whether the armed failure has not happened yet: allocate until it shows, or give up."""
    try:
        for _ in range(limit):
            bytearray(16)
    except MemoryError:
        return True
    return False


def attempt(i, action, args=(), kwargs=None):
    """Runs ``action(*args, **kwargs)`` with the allocation numbered ``i`` (from 0) failing.
    Returns the exception (or None) and whether the failure was still pending when the call
    ended.

    The call is made from this frame, whose frame object exists beforehand: an exception
    unwinding through a Python frame needs that frame's object, and when making it fails,
    the host (3.12) drops the exception and reports "error return without exception set".
    """
    kwargs = kwargs or {}
    limit = i + PROBE_SLACK  # made before the failure is armed: an int may need memory
    error = pending = None
    sys._getframe()
    _testcapi.set_nomemory(i, i + 1)
    try:
        try:
            action(*args, **kwargs)
        except BaseException as exc:  # noqa: B036 - every outcome is inspected below
            error = exc
        try:
            pending = failure_pending(limit)
        except MemoryError:  # the call of the probe itself met the failure
            pending = True
    finally:
        _testcapi.remove_mem_hooks()
    return error, pending


def memory_error(exc, allowed=()):
    """A clean outcome: a MemoryError, the host's lock-allocation RuntimeError (its import
    machinery's own), an ImportError caused by one of these, or an exception in ``allowed``."""
    if isinstance(exc, MemoryError) or isinstance(exc, allowed):
        return True
    if isinstance(exc, RuntimeError) and str(exc) == "can't allocate lock":
        return True
    if isinstance(exc, ImportError):
        inner = exc.__cause__ or exc.__context__
        return inner is not None and memory_error(inner)
    return False


def describe(exc):
    return f"{type(exc).__name__}: {exc!s}"[:300]


def digest():
    """A fingerprint of both modules' tables and function metadata."""
    import Guise.OrchardMask as orchard
    import Guise.RobotMask as robot

    parts = []
    for module in (orchard, robot):
        for name, value in vars(module).items():
            if name.startswith("__"):
                continue
            if callable(value) and hasattr(value, "__annotations__"):
                parts.append((name, value.__module__, value.__doc__,
                              list(value.__annotations__.items()), value.__defaults__))
            elif isinstance(value, (dict, list)):
                parts.append((name, value))
            else:
                parts.append((name, getattr(value, "__name__", type(value).__name__)))
    return hashlib.sha256(repr(parts).encode("utf-8")).hexdigest()


def exercise():
    """Every function once, checking the shape of what it returns."""
    import Guise.OrchardMask as orchard
    import Guise.RobotMask as robot
    from golden import ANDROID_RECORD_KEYS, BUILD_NUMBERS, IPHONE_RECORD_KEYS
    from support import ANDROID_NAMES, IPHONE_NAMES

    assert robot.list_android_devices() == ANDROID_NAMES
    assert orchard.list_devices() == IPHONE_NAMES
    assert robot._locale(True) in orchard.LOCALES[:2]
    assert robot._barcelona_version().count(".") == 4
    assert robot._timestamp() in BUILD_NUMBERS
    ua = robot._build_android_ua("m", "b", "15", "35", "1", "2", "3", "4", "5", None)
    assert ua.startswith("Mozilla/5.0 (Linux; Android 15; m Build/b;"), ua
    assert list(robot.get_android_user_agent(True, "Google Pixel 9")) == ANDROID_RECORD_KEYS
    assert len(robot.get_random_android_device(False)) == 2
    assert isinstance(robot.get_random_agent(True), tuple)
    assert orchard.get_build("18_1") == "22B83"
    assert orchard.get_locale(False) in orchard.LOCALES
    assert orchard.generate_barcelona_version().count(".") == 4
    assert orchard.generate_timestamp() in BUILD_NUMBERS
    assert orchard._ua("iPhone14,5", "17_4", "3.00", "1x1", ("a", "b")).endswith(")")
    assert list(orchard.get_user_agent("iPhone 15", True)) == IPHONE_RECORD_KEYS
    assert len(orchard.get_random_device(True)) == 2


def import_companions():
    import datetime  # noqa: F401 - the host modules are not what is tested here
    import random  # noqa: F401

    import Guise  # noqa: F401
    import Guise.BureauMask  # noqa: F401
    import Guise.tracker  # noqa: F401


def import_mode(start, attempts, prefix=""):
    """Failing imports from ``start`` on, retried in this process, until one succeeds or
    ``attempts`` have failed; then (with nothing failing any more) the module must import,
    work, and hold the same tables as one imported undisturbed."""
    import_companions()
    summary = {"start": start, "failed": 0, "end": None, "swallowed": None}
    i = start
    while attempts is None or summary["failed"] < attempts:
        say(f"attempt {i}")
        error, pending = attempt(i, importlib.import_module, ("Guise.RobotMask",))
        if error is not None and not memory_error(error):
            say(f"UNEXPECTED import with allocation {i} failing: {describe(error)}")
        if error is not None and "Guise.RobotMask" not in sys.modules:
            summary["failed"] += 1
            if "Guise.OrchardMask" in sys.modules:
                # The sibling's import completed before RobotMask's body failed.
                import Guise.OrchardMask as orchard
                from support import IPHONE_NAMES
                assert orchard.list_devices() == IPHONE_NAMES
            i += 1
            continue
        # Imported: cleanly, or the host failed after the module's body had finished (its
        # import machinery then leaves the module in the registry). Either way the module
        # must be whole. "end": the failure was still to come when the import was done.
        summary["end" if pending else "swallowed"] = i
        break
    import Guise.RobotMask  # noqa: F401, F811
    exercise()
    summary["digest"] = digest()
    say(prefix + json.dumps(summary))
    return summary


def cold_mode(start, step, attempts, limit):
    import_companions()
    # The test helpers too (they import nothing of the package but its top), so that each
    # sample finds them imported instead of compiling them again.
    import support  # noqa: F401
    while start < limit:
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            status = 1
            try:
                summary = import_mode(start, attempts, "sample ")
                os.write(write_end, b"1" if summary["end"] == start else b"0")
                status = 0
            except BaseException:  # noqa: B036 - reported through the exit status
                import traceback
                traceback.print_exc()
            finally:
                sys.stderr.flush()
                os._exit(status)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as reply:
            beyond = reply.read() == b"1"
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        if status != 0:
            say(f"UNEXPECTED sample {start}: exit status {status}")
        if beyond:
            break
        start += step
    say(json.dumps({"last": start}))


def call_cases():
    """(label, function, args, kwargs, exception the call raises when no allocation fails or
    None, stand-in for ``random`` in both modules or None)."""
    import random as host_random

    import Guise.OrchardMask as orchard
    import Guise.RobotMask as robot

    class Pinned:
        """``random()`` returns a fixed value; the other draws are the host's."""

        def __init__(self, value):
            self.value = value
            self.choice = host_random.choice
            self.randint = host_random.randint

        def random(self):
            return self.value

    class StrSub(str):
        pass

    bua = robot._build_android_ua
    fields = ("m", "b", "15", "35", "500", "1x2", "x", "c", "q")
    keywords = dict(zip(["model", "build", "android_version", "api_level", "dpi", "resolution",
                         "manufacturer", "codename", "chipset"], fields), locale=("é", "x"))
    agent = robot.get_random_agent
    return [
        ("_locale(True)", robot._locale, (True,), None, None, None),
        ("_locale(False)", robot._locale, (False,), None, None, None),
        ("_barcelona_version()", robot._barcelona_version, (), None, None, None),
        ("_timestamp()", robot._timestamp, (), None, None, None),
        ("_build_android_ua(locale None)", bua, fields + (None,), None, None, None),
        ("_build_android_ua(keywords)", bua, (), keywords, None, None),
        ("_build_android_ua(locale of three)", bua, fields + (("a", "b", "c"),), None,
         ValueError, None),
        ("get_android_user_agent(True, name)", robot.get_android_user_agent,
         (True, "Google Pixel 9"), None, None, None),
        ("get_android_user_agent(False)", robot.get_android_user_agent, (False,), None, None,
         None),
        ("get_android_user_agent(unknown)", robot.get_android_user_agent, (True, "nope"), None,
         ValueError, None),
        ("get_random_android_device(True)", robot.get_random_android_device, (True,), None,
         None, None),
        ("list_android_devices()", robot.list_android_devices, (), None, None, None),
        ("get_random_agent iPhone", agent, (True,), None, None, Pinned(0.2)),
        ("get_random_agent Android", agent, (False,), None, None, Pinned(0.6)),
        ("get_random_agent desktop", agent, (True,), None, None, Pinned(0.95)),
        ("get_random_agent(isEN=1)", agent, (), {"isEN": 1}, TypeError, None),
        ("get_build('17_0')", orchard.get_build, ("17_0",), None, None, None),
        ("get_build('nope')", orchard.get_build, ("nope",), None, None, None),
        ("get_build(str subclass)", orchard.get_build, (StrSub("17_0"),), None, TypeError,
         None),
        ("get_locale(True)", orchard.get_locale, (True,), None, None, None),
        ("get_locale(0)", orchard.get_locale, (0,), None, None, None),
        ("generate_barcelona_version()", orchard.generate_barcelona_version, (), None, None,
         None),
        ("generate_timestamp()", orchard.generate_timestamp, (), None, None, None),
        ("_ua(list, no locale)", orchard._ua, (["iPhone14,5", "iPhone14,2"], "17_4", "3", "1"),
         None, None, None),
        ("_ua(int machine, pair)", orchard._ua, (7, "17_4", "3.00", "1x1", ("a", "b")), None,
         None, None),
        ("_ua(locale of one)", orchard._ua, ("i", "17_4", "3.00", "1x1", ("a",)), None,
         ValueError, None),
        ("get_user_agent('iPhone 15', True)", orchard.get_user_agent, ("iPhone 15", True), None,
         None, None),
        ("get_user_agent('iPhone 12 Mini', False)", orchard.get_user_agent,
         ("iPhone 12 Mini", False), None, None, None),
        ("get_user_agent(unknown)", orchard.get_user_agent, ("nope", True), None, ValueError,
         None),
        ("get_random_device(False)", orchard.get_random_device, (False,), None, None, None),
        ("list_devices()", orchard.list_devices, (), None, None, None),
        ("list_devices(1)", orchard.list_devices, (1,), None, TypeError, None),
    ]


def calls_mode(limit):
    import random as host_random

    import Guise.OrchardMask as orchard
    import Guise.RobotMask as robot

    before = digest()
    summary = {"calls": {}}
    for label, func, args, kwargs, expected, stub in call_cases():
        allowed = (expected,) if expected else ()
        robot.random = orchard.random = stub or host_random
        i = 0
        failed = 0
        while i < limit:
            say(f"attempt {label} {i}")
            error, pending = attempt(i, func, args, kwargs)
            if error is not None:
                if not memory_error(error, allowed):
                    say(f"UNEXPECTED {label} with allocation {i} failing: {describe(error)}")
                elif not isinstance(error, allowed):
                    failed += 1
            elif expected is not None:
                say(f"UNEXPECTED {label} with allocation {i} failing: no error")
            if (error is None or isinstance(error, allowed)) and pending:
                break
            # A clean call right after works.
            try:
                func(*args, **(kwargs or {}))
            except Exception as exc:
                if not isinstance(exc, allowed):
                    say(f"UNEXPECTED {label} after allocation {i} failed: {describe(exc)}")
            i += 1
        robot.random = orchard.random = host_random
        summary["calls"][label] = {"end": i, "failed": failed}
    exercise()
    summary["intact"] = digest() == before
    summary["digest"] = before
    say(json.dumps(summary))


if __name__ == "__main__":
    if sys.argv[1] == "digest":
        say(json.dumps({"digest": digest()}))
    elif sys.argv[1] == "import":
        import_mode(int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else None)
    elif sys.argv[1] == "cold":
        cold_mode(*map(int, sys.argv[2:6]))
    else:
        calls_mode(int(sys.argv[2]))
