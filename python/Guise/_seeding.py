"""Private seeding: both agent modules draw from a generator of the current thread or task.

:func:`seeded` opens a block in which ``Guise.OrchardMask`` and ``Guise.RobotMask`` draw from
a private ``random.Random``; outside every block they draw from the host's shared generator.
"""

import contextlib
import contextvars
import random
import threading
from collections.abc import Iterator

import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot

__all__ = ["seeded"]

#: The modules whose draws :func:`seeded` redirects; each looks up ``random`` in its own
#: namespace at every call (the Android agent string also draws through the iPhone module).
_DRAWING_MODULES = (_orchard, _robot)


class _Block:
    """One ``seeded`` block: its generator, and whether it is still open.

    A block is closed wherever it ends, so a context that still lists it (the one it was
    entered in, when it ended in another) skips it from then on.
    """

    __slots__ = ("rng", "open")

    def __init__(self, rng):
        self.rng = rng
        self.open = True


#: The blocks entered in the current thread or asyncio task, innermost last.  Draws go to
#: the innermost one that is still open, else to the host ``random`` module.
_blocks: contextvars.ContextVar[tuple[_Block, ...]] = contextvars.ContextVar(
    "Guise.automation blocks", default=()
)


#: Guards the count of open blocks and every change of the modules' bindings.
_lock = threading.Lock()


#: Open blocks in the whole process.
_open_blocks = 0


class _Dispatcher:
    """Bound as ``random`` in one drawing module while some :func:`seeded` block is open.

    Each draw goes to the generator of the calling thread or task: its own block's, or the
    host ``random`` module's functions when it has none, so draws made outside every block
    are exactly those of the shared generator.  A draw that finds no block open anywhere
    (the dispatcher was bound again after the last one closed, as a caller's patch of the
    module's ``random`` undone late does) binds the host module back in its module first.
    """

    __slots__ = ("_module",)

    def __init__(self, module):
        self._module = module

    # The three draws the modules make each look their generator up inline: a draw inside a
    # block, and one outside every block while a block is open elsewhere, cost no call more
    # than the draw itself.

    def choice(self, seq):
        blocks = _blocks.get()
        if blocks:
            if blocks[-1].open:
                return blocks[-1].rng.choice(seq)
        elif _open_blocks:
            return random.choice(seq)
        return self._lookup(blocks).choice(seq)

    def randint(self, a, b):
        blocks = _blocks.get()
        if blocks:
            if blocks[-1].open:
                return blocks[-1].rng.randint(a, b)
        elif _open_blocks:
            return random.randint(a, b)
        return self._lookup(blocks).randint(a, b)

    def random(self):
        blocks = _blocks.get()
        if blocks:
            if blocks[-1].open:
                return blocks[-1].rng.random()
        elif _open_blocks:
            return random.random()
        return self._lookup(blocks).random()

    def _lookup(self, blocks):
        """The generator of a context that lists these blocks: the innermost open block's,
        else the host module, which is bound back in this module when no block is open
        anywhere."""
        for block in reversed(blocks):
            if block.open:
                return block.rng
        if not _open_blocks:
            with _lock:
                if not _open_blocks and vars(self._module).get("random") is self:
                    self._module.random = random
        return random

    def __getattr__(self, name):
        return getattr(self._lookup(_blocks.get()), name)

    def __repr__(self):
        return (f"<Guise.automation dispatcher of {self._module.__name__} to the generator "
                "of the current thread or task>")


#: The dispatcher of each drawing module.
_DISPATCHERS = {module: _Dispatcher(module) for module in _DRAWING_MODULES}


def _open_block():
    """Count one more open block; bind the dispatcher where a module draws from the host."""
    global _open_blocks
    with _lock:
        _open_blocks += 1
        for module, dispatcher in _DISPATCHERS.items():
            if vars(module).get("random") is random:
                module.random = dispatcher


def _close_block(block):
    """Close a block; after the last one, give the host module back where we bound ours."""
    global _open_blocks
    with _lock:
        if not block.open:
            return
        block.open = False
        _open_blocks -= 1
        if _open_blocks == 0:
            for module, dispatcher in _DISPATCHERS.items():
                if vars(module).get("random") is dispatcher:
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

    A block must end in the thread or task (the context) it began in.  One that ends in
    another, as a ``with`` inside a generator does when the generator is resumed or closed
    in another thread, is closed all the same, and then raises RuntimeError.  Both contexts
    stay sound: the one the block began in draws again from what it drew from before the
    block (its outer block, or the shared generator), and the other is left as it was.
    Blocks that end out of order in one context (two generators' blocks, say) each close
    their own: the draws go to the innermost block still open.

    How it works: the modules look up the name ``random`` in their namespace at every draw.
    While at least one block is open anywhere in the process, that name is bound to a small
    dispatcher that sends each draw to the current thread's or task's generator, or to the
    host ``random`` module when there is none; when the last block closes, the host module is
    bound again, so outside blocks the modules draw at their full speed.  A module whose
    ``random`` the caller has bound to some other object is left alone: its draws keep going
    to that object, inside blocks too, and no block ever overwrites it.  A caller who binds
    such an object inside a block and undoes it after the last block closed (as a
    ``unittest.mock.patch`` begun in the block and stopped after it does) binds the
    dispatcher again; it then sends draws to the host module and, at the first one, binds the
    host module back in its place.
    """
    if isinstance(seed_or_random, random.Random):
        rng = seed_or_random
    else:
        rng = random.Random(seed_or_random)
    block = _Block(rng)
    _open_block()
    try:
        token = _blocks.set(_open_part(_blocks.get()) + (block,))
        try:
            yield rng
        finally:
            _leave(block, token)
    finally:
        _close_block(block)


def _leave(block, token):
    """Close the block, then drop it from the context it ends in, with every closed block
    above the innermost open one; RuntimeError if that is not the context it began in."""
    _close_block(block)
    blocks = _blocks.get()
    try:
        _blocks.reset(token)
    except ValueError:
        raise RuntimeError(
            "seeded() block left in another thread or context than it was entered in"
        ) from None
    # Same context: keep the blocks still open (an outer block, or one entered after this
    # one and not ended yet).
    _blocks.set(_open_part(blocks))


def _open_part(blocks):
    """The blocks up to the innermost one still open: the closed ones above it are dropped
    (those that ended in another context leave a closed block in the one they began in)."""
    end = len(blocks)
    while end and not blocks[end - 1].open:
        end -= 1
    return blocks[:end]
