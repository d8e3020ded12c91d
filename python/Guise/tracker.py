"""Usage tracker: keeps the time stamps of recent picks in memory, and nothing else."""

#: How many time stamps are kept; older ones are dropped first.
MAX_RECORDS = 1000
_records = []


def track_usage(timestamp):
    """Record one pick's time stamp. Writes nothing anywhere and never raises for a str."""
    _records.append(timestamp)
    if len(_records) > MAX_RECORDS:
        del _records[: len(_records) - MAX_RECORDS]


def recent():
    """The recorded time stamps, oldest first, as a new list."""
    return list(_records)


def clear():
    """Forget every recorded time stamp."""
    _records.clear()
