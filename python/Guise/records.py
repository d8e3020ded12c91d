"""The types of the agent records, for annotations: ``from Guise.records import AgentRecord``.

Every record is a plain dict; these TypedDicts say which keys each kind carries and what
their values are.  The record functions of ``Guise.OrchardMask`` and ``Guise.RobotMask``
are typed with them in the stubs beside the modules.
"""

from typing import TypeAlias, TypedDict

#: A (locale code, language) pair, such as ("en_US", "en").
LocalePair: TypeAlias = tuple[str, str]


class IPhoneRecord(TypedDict):
    """An iPhone agent record, from ``Guise.OrchardMask``."""

    ua: str
    #: (width, height) of the web view in CSS pixels.
    viewport: tuple[int, int]
    mobile: bool
    locale: LocalePair
    #: The iOS version, such as "18_0".
    ios: str


class AndroidRecord(TypedDict):
    """An Android agent record, from ``Guise.RobotMask``."""

    ua: str
    viewport: tuple[int, int]
    mobile: bool
    locale: LocalePair
    #: The Android version, such as "15".
    android: str
    #: The model code written into the agent string, such as "SM-S938B".
    model: str


class DesktopRecord(TypedDict):
    """A desktop browser record, from ``Guise.BureauMask.USER_AGENTS`` (via the mixed picker)."""

    ua: str
    viewport: tuple[int, int]
    mobile: bool
    locale: LocalePair


#: Any record: tell the kinds apart by the "ios" or "android" key.
AgentRecord: TypeAlias = IPhoneRecord | AndroidRecord | DesktopRecord
#: A phone record, as the device draws give.
PhoneRecord: TypeAlias = IPhoneRecord | AndroidRecord

__all__ = [
    "LocalePair", "IPhoneRecord", "AndroidRecord", "DesktopRecord", "AgentRecord", "PhoneRecord",
]
