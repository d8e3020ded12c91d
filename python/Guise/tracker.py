"""Usage tracker: keeps the time stamps of recent picks in memory, and nothing else."""

from collections import deque

#: The most recent time stamps, oldest first; older ones fall off the end.
MAX_RECORDS = 1000
_records = deque(maxlen=MAX_RECORDS)


def track_usage(timestamp):
    """Record one pick's time stamp. Writes nothing anywhere and never raises for a str."""
    _records.append(timestamp)


def recent():
    """The recorded time stamps, oldest first, as a new list."""
    return list(_records)


def clear():
    """Forget every recorded time stamp."""
    _records.clear()
