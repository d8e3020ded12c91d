"""Running out of memory at any allocation of an import or a call ends in a clean MemoryError.

The work happens in child processes (nomemory_child.py): the host's test module makes exactly
one allocation fail, at each position in turn, through the import of Guise.RobotMask (which
imports Guise.OrchardMask) and through one call of each function. A crash, a SystemError, an
exception other than MemoryError, a module left half made, or a table that differs from an
undisturbed import fails the test.
"""

import json
import os
import unittest

from support import run_python

try:
    import _testcapi
except ImportError:  # a build of the host without its test module
    _testcapi = None

SANITIZED = bool(os.environ.get("GUISE_SANITIZED"))
CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nomemory_child.py")

#: Distance between the first failing allocations of the sampled cold imports.
COLD_STEP = 97 if SANITIZED else 23
#: Failing imports each sampled child makes before importing for real.
COLD_ATTEMPTS = 3
#: Bounds, so that a fault in the search itself cannot run forever.
MAX_CHAIN_CHILDREN = 200
MAX_ALLOCATIONS = 20000


def run_child(*args):
    return run_python(CHILD, *args, timeout=600)


@unittest.skipIf(_testcapi is None, "the host has no _testcapi")
class NoMemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        proc = run_child("digest")
        assert proc.returncode == 0, proc.stderr
        cls.digest = json.loads(proc.stdout.splitlines()[-1])["digest"]

    def outcome(self, proc, problems, digest=True):
        """The child's summary; what went wrong in it is added to ``problems``."""
        lines = proc.stdout.splitlines()
        attempts = [line for line in lines if line.startswith("attempt ")]
        where = f"child {proc.args[2:]}, last {attempts[-1] if attempts else 'attempt: none'}"
        for marker in ("Fatal Python error", "SystemError"):
            if marker in proc.stderr:
                problems.append(f"{where}: {marker} on stderr: {proc.stderr[-2000:]}")
        if proc.returncode != 0:
            problems.append(f"{where}: exit status {proc.returncode}: {proc.stderr[-2000:]}")
            return None
        problems += [f"{where}: {line}" for line in lines if line.startswith("UNEXPECTED")]
        summary = json.loads(lines[-1])
        if digest and summary.get("digest") != self.digest:
            problems.append(f"{where}: the tables differ from an undisturbed import")
        return summary

    def test_import_fails_cleanly_at_every_allocation(self):
        # One chain of children retries the import in-process from the first allocation on;
        # a child stops at its first success, and when that success came with the failure
        # swallowed by the host (the failure did not stop the import), the next child takes
        # over from the following allocation. The chain ends at the first success where the
        # failure was still to come: every allocation of the import has then failed once.
        problems = []
        start = children = failed = 0
        while True:
            children += 1
            self.assertLessEqual(children, MAX_CHAIN_CHILDREN, problems)
            summary = self.outcome(run_child("import", start), problems)
            if summary is None:
                break
            failed += summary["failed"]
            if summary["end"] is not None:
                break
            start = summary["swallowed"] + 1
            self.assertLess(start, MAX_ALLOCATIONS)
        self.assertEqual(problems, [])
        self.assertGreater(failed, 500)  # the search reached well into both module bodies

    def test_first_import_fails_cleanly_at_sampled_allocations(self):
        # Retried imports find some of the work done (the constants kept for the process),
        # so a chain reaches the first import's later allocations only by sampling: fresh
        # children make the first import fail at every COLD_STEP-th allocation, up to the
        # first one that lies beyond the whole import, then import for real.
        # Each sample runs in a process forked, before the package is imported, from one
        # child that makes them in turn.
        problems = []
        proc = run_child("cold", 0, COLD_STEP, COLD_ATTEMPTS, MAX_ALLOCATIONS)
        summary = self.outcome(proc, problems, digest=False)
        samples = [json.loads(line.removeprefix("sample "))
                   for line in proc.stdout.splitlines() if line.startswith("sample ")]
        self.assertEqual(problems, [])
        last = summary["last"]
        self.assertLess(last, MAX_ALLOCATIONS)
        self.assertEqual([sample["start"] for sample in samples],
                         list(range(0, last + 1, COLD_STEP)))
        self.assertEqual([sample["digest"] for sample in samples], [self.digest] * len(samples))
        self.assertEqual(samples[-1]["end"], last)

    def test_calls_fail_cleanly_at_every_allocation(self):
        problems = []
        summary = self.outcome(run_child("calls", MAX_ALLOCATIONS), problems)
        self.assertEqual(problems, [])
        self.assertTrue(summary["intact"], "a failed call changed a table")
        for label, figures in summary["calls"].items():
            with self.subTest(label):
                self.assertLess(figures["end"], MAX_ALLOCATIONS)
                self.assertGreater(figures["failed"], 0)


if __name__ == "__main__":
    unittest.main()
