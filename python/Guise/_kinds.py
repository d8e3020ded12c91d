"""The kind of an agent record, told by its keys: light enough for the command line to print
with every record."""

from collections.abc import Mapping

#: The kinds of record, as messages name them.
IPHONE, ANDROID, DESKTOP = "iPhone", "Android", "desktop"


def record_kind(record):
    """Tell an iPhone, Android or desktop record apart by its keys.

    An iPhone record has "ios", an Android record "android", and a desktop record neither,
    with "mobile" False (the bool: no other false value).
    """
    if not isinstance(record, Mapping):
        raise TypeError(f"expected an agent record (a dict), got {type(record).__name__}")
    if "ios" in record:
        return IPHONE
    if "android" in record:
        return ANDROID
    if "mobile" in record and record["mobile"] is False:
        return DESKTOP
    raise ValueError(
        "cannot tell the kind of the record: it has no 'ios' key (iPhone), no 'android' key "
        "(Android) and is not a desktop record ('mobile' False)"
    )
