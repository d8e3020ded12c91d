"""Private seeding: both agent modules draw from a generator of the current thread or task.

:func:`seeded` opens a block in which ``Guise.OrchardMask`` and ``Guise.RobotMask`` draw from
a private ``random.Random``; outside every block they draw from the host's shared generator.
"""

import contextlib
import contextvars
import random
import threading
from collections.abc import Iterator
from typing import Any

import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot

__all__ = ["seeded"]

#: The modules whose draws :func:`seeded` redirects; each looks up ``random`` in its own
#: namespace at every call (the Android agent string also draws through the iPhone module).
_DRAWING_MODULES = (_orchard, _robot)


#: The generator the current thread or asyncio task draws from: the one of its innermost open
#: ``seeded`` block, else the host ``random`` module itself.
_generator: contextvars.ContextVar[Any] = contextvars.ContextVar(
    "Guise.automation generator", default=random
)


class _Dispatcher:
    """Bound as ``random`` in the drawing modules while some :func:`seeded` block is open.

    Each draw goes to the generator of the calling thread or task: its own block's, or the
    host ``random`` module's functions when it has none, so draws made outside every block
    are exactly those of the shared generator.
    """

    __slots__ = ()

    def choice(self, seq):
        return _generator.get().choice(seq)

    def randint(self, a, b):
        return _generator.get().randint(a, b)

    def random(self):
        return _generator.get().random()

    def __getattr__(self, name):
        return getattr(_generator.get(), name)

    def __repr__(self):
        return "<Guise.automation dispatcher to the generator of the current thread or task>"


_DISPATCHER = _Dispatcher()


_blocks_lock = threading.Lock()


_open_blocks = 0


def _open_block():
    """Count one more open block; bind the dispatcher where a module draws from the host."""
    global _open_blocks
    with _blocks_lock:
        _open_blocks += 1
        for module in _DRAWING_MODULES:
            if vars(module).get("random") is random:
                module.random = _DISPATCHER


def _close_block():
    """Count one block less; after the last one, give the host module back where we bound ours."""
    global _open_blocks
    with _blocks_lock:
        _open_blocks -= 1
        if _open_blocks == 0:
            for module in _DRAWING_MODULES:
                if vars(module).get("random") is _DISPATCHER:
                    module.random = random


@contextlib.contextmanager
def seeded(
    seed_or_random: int | float | str | bytes | bytearray | random.Random | None,
) -> Iterator[random.Random]:
    """Make the agent modules draw from a private generator in this thread or task, for a block.

    ``seed_or_random`` is either a seed (anything ``random.Random`` accepts: an int, a float,
    a str, bytes, or None for a seed from the operating system) or a ``random.Random``
    instance, which is then used as it is and advanced by the draws.  The ``with`` statement
    yields the generator::

        with seeded(42) as rng:
            name, record = Guise.RobotMask.get_random_android_device(True)

    Inside the block, the calls that this thread or asyncio task makes to
    ``Guise.OrchardMask`` and ``Guise.RobotMask`` return exactly what they would return after
    ``random.seed(42)`` on the shared generator, whatever other threads or tasks draw in the
    meantime; the shared generator's state is left as it was, and other threads and tasks
    keep drawing from it (or from their own blocks).  Blocks nest: the inner block draws from
    its own generator and the outer one carries on where it stopped.  Leaving a block, also by
    an exception, brings back what the thread or task drew from before.

    The generator is held in a context variable, so it follows the rules of
    :mod:`contextvars`: a thread starts without one, and an asyncio task (or an
    ``asyncio.to_thread`` call) started inside the block inherits the block's generator and
    shares it; a task started outside draws from its own.

    How it works: the modules look up the name ``random`` in their namespace at every draw.
    While at least one block is open anywhere in the process, that name is bound to a small
    dispatcher that sends each draw to the current thread's or task's generator, or to the
    host ``random`` module when there is none; when the last block closes, the host module is
    bound again, so outside blocks the modules draw at their full speed.  A module whose
    ``random`` the caller has bound to some other object is left alone: its draws keep going
    to that object, inside blocks too, and no block ever overwrites it.
    """
    if isinstance(seed_or_random, random.Random):
        rng = seed_or_random
    else:
        rng = random.Random(seed_or_random)
    _open_block()
    try:
        token = _generator.set(rng)
        try:
            yield rng
        finally:
            _generator.reset(token)
    finally:
        _close_block()
