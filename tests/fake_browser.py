#!/bin/sh
# Run by sh first, which hands the script to GUISE_FAKE_PYTHON (the tests' interpreter, started
# without the site module: it starts sooner) or else python3; Python reads these lines as a
# string.
''':'
exec "${GUISE_FAKE_PYTHON:-python3}" -S "$0" "$@"
'''
"""A stand-in for Chromium on its DevTools pipe, for the client's fault tests.

It reads commands (JSON + NUL) on descriptor 3 and writes replies on descriptor 4, as
``--remote-debugging-pipe`` does, and ignores its other arguments.  ``Browser.getVersion``
gets a Chromium product string, ``Browser.close`` is answered and ends it, and
``Fake.report`` returns what it found at its start (descriptors, TMPDIR, the folder it made
there).  GUISE_FAKE_BROWSER holds comma-separated behaviours:

  exit          exit at once, before reading anything
  last-words    write a sparse log of GUISE_FAKE_SIZE bytes ending in "the last words", exit 7
  silent        read commands, never answer one
  deaf          answer Browser.getVersion, then read nothing more
  firefox       call itself Firefox
  escape        start, before answering, a child that leaves the process group (setsid) and an
                orphan in a session of its own whose parent has exited
  a reply mode  answer the first other command wrongly: null, number, list, result-list,
                result-null, id-list, error-string, error-no-message, no-result, deep,
                bad-utf8, not-json, big (a valid reply of GUISE_FAKE_SIZE bytes), flood
                (GUISE_FAKE_SIZE events first, then a valid reply)

With GUISE_FAKE_NOTE naming a file, it appends each method it receives to that file.
Standard library only, written for any Python 3.8 or later; processes it starts sleep for at
most a minute, so a cleanup that misses them still ends.
"""

import json
import os
import sys
import time


def open_fds():
    """The descriptors open now, with what each refers to (listing /proc/self/fd opens one
    more for a moment; it is closed by the time the list is checked)."""
    found = {}
    for name in os.listdir("/proc/self/fd"):
        try:
            found[int(name)] = os.readlink(f"/proc/self/fd/{name}")
        except OSError:
            pass
    return found


FDS = open_fds()  # first, before this script opens anything
MODES = set(filter(None, os.environ.get("GUISE_FAKE_BROWSER", "").split(",")))
SIZE = int(os.environ.get("GUISE_FAKE_SIZE", "0"))
NOTE = os.environ.get("GUISE_FAKE_NOTE")
PRODUCT = "Firefox/140.0" if "firefox" in MODES else "HeadlessChrome/156.0.0.0"


def write(data):
    view = memoryview(data)
    while view:
        view = view[os.write(4, view):]


def reply(obj):
    write(json.dumps(obj).encode() + b"\0")


def commands():
    buffer = b""
    while True:
        chunk = os.read(3, 1 << 16)
        if not chunk:
            return
        buffer += chunk
        while b"\0" in buffer:
            text, buffer = buffer.split(b"\0", 1)
            command = json.loads(text)
            if NOTE:
                with open(NOTE, "a") as note:
                    note.write(command["method"] + "\n")
            yield command


def nap():
    time.sleep(60)
    os._exit(0)


def escape():
    if os.fork() == 0:  # stays this process's child, in a session of its own
        os.setsid()
        nap()
    middle = os.fork()
    if middle == 0:
        os.setsid()
        if os.fork() == 0:  # orphaned at once: neither its group nor its parent lead here
            nap()
        os._exit(0)
    os.waitpid(middle, 0)


def wrong_reply(command_id):
    """The reply of the first reply mode, or None for a right one."""
    if "null" in MODES:
        return b"null"
    if "number" in MODES:
        return b"42"
    if "list" in MODES:
        return b"[1, 2]"
    if "result-list" in MODES:
        return b'{"id": %d, "result": []}' % command_id
    if "result-null" in MODES:
        return b'{"id": %d, "result": null}' % command_id
    if "id-list" in MODES:
        return b'{"id": [%d], "result": {}}' % command_id
    if "error-string" in MODES:
        return b'{"id": %d, "error": "it broke"}' % command_id
    if "error-no-message" in MODES:
        return b'{"id": %d, "error": {"code": -32000}}' % command_id
    if "no-result" in MODES:
        return b'{"id": %d}' % command_id
    if "deep" in MODES:
        return b'{"id": %d, "result": {"x": %s}}' % (command_id, b"[" * 200000 + b"]" * 200000)
    if "bad-utf8" in MODES:
        return b'{"id": %d, "result": {"x": "\xff\xfe"}}' % command_id
    if "not-json" in MODES:
        return b"<html>not a browser</html>"
    if "big" in MODES:
        head = b'{"id": %d, "result": {"data": "' % command_id
        return head + b"x" * (SIZE - len(head) - 3) + b'"}}'
    if "flood" in MODES:
        for i in range(SIZE):
            reply({"method": "Fake.tick", "params": {"n": i}})
    return None


def main():
    if "exit" in MODES:
        os._exit(0)
    # Left behind, as Chromium leaves its own when it is killed.
    chromium_temp = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                 "org.chromium.Chromium." + os.urandom(4).hex())
    os.mkdir(chromium_temp)
    if "last-words" in MODES:
        os.lseek(2, SIZE, os.SEEK_SET)
        os.write(2, b"\nthe last words\n")
        os._exit(7)
    if "escape" in MODES:
        escape()
    misbehaved = False
    for command in commands():
        method, command_id = command["method"], command["id"]
        if "silent" in MODES:
            continue
        if method == "Browser.getVersion":
            reply({"id": command_id, "result": {"product": PRODUCT, "protocolVersion": "1.3"}})
            if "deaf" in MODES:
                nap()
        elif method == "Browser.close":
            reply({"id": command_id, "result": {}})
            return
        elif method == "Fake.report":
            reply({"id": command_id, "result": {
                "fds": {str(fd): target for fd, target in FDS.items()},
                "tmpdir": os.environ.get("TMPDIR"), "chromium_temp": chromium_temp}})
        else:
            wrong = None if misbehaved else wrong_reply(command_id)
            misbehaved = True
            if wrong is None:
                reply({"id": command_id, "result": {}})
            else:
                write(wrong + b"\0")


if __name__ == "__main__":
    sys.exit(main())
