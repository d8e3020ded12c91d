"""User-agent client hints: the brand lists Chromium builds, the metadata of an Android
record or of a desktop Chrome or Edge agent, and the Sec-CH-UA headers that follow from it."""

import re
from collections.abc import Mapping
from typing import Any, TypedDict

from Guise._catalogue import (
    ANDROID,
    DESKTOP,
    DesktopAgent,
    catalogue_entry,
    desktop_agent,
    record_kind,
)
from Guise._checks import usable_fields

__all__ = ["client_hints", "ClientHints", "UserAgentMetadata", "Brand"]

class Brand(TypedDict):
    brand: str
    version: str


class UserAgentMetadata(TypedDict):
    """The ``userAgentMetadata`` of ``Emulation.setUserAgentOverride`` for an Android pair or a
    desktop Chrome or Edge agent."""

    brands: list[Brand]
    fullVersionList: list[Brand]
    fullVersion: str
    platform: str
    platformVersion: str
    architecture: str
    bitness: str
    model: str
    mobile: bool
    wow64: bool
    formFactors: list[str]


class ClientHints(TypedDict):
    """What :func:`client_hints` returns for an Android pair or a desktop Chrome or Edge
    pair."""

    metadata: UserAgentMetadata
    headers: dict[str, str]


#: The brand that an Android web view puts beside "Chromium".
_WEBVIEW_BRAND = "Android WebView"


#: What the GREASE brand is built from: its two filler characters are picked from this
#: string, and its version from the three versions, by the major version of the browser.
_GREASE_CHARS = " (:-./);=?_"


_GREASE_VERSIONS = ("8", "99", "24")


_BRAND_ORDERS = ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0))


_CHROME_VERSION = re.compile(r" Chrome/(?P<full>(?P<major>[0-9]+)(?:\.[0-9]+){3}) ")


def brands(major: int, brand: str | None, version: str, grease_version_suffix: str = "",
           brand_version: str | None = None):
    """The brand list Chromium builds for a major version, in its order.

    ``brand`` is the product's own brand (None for a plain Chromium build, which then lists
    only the GREASE brand and "Chromium"); ``version`` is the version "Chromium" gets, and
    the product's brand too unless ``brand_version`` gives its own (Edge numbers its builds
    apart from Chromium's); the GREASE brand's version gets ``grease_version_suffix``
    (".0.0.0" in the full version list).  The GREASE brand's name, version and place all
    follow from the Chromium major version, so every browser of one major version sends the
    same list.
    """
    chars = _GREASE_CHARS
    grease = {
        "brand": f"Not{chars[major % len(chars)]}A{chars[(major + 1) % len(chars)]}Brand",
        "version": _GREASE_VERSIONS[major % len(_GREASE_VERSIONS)] + grease_version_suffix,
    }
    chromium = {"brand": "Chromium", "version": version}
    if brand is None:
        order = ((0, 1), (1, 0))[major % 2]
        entries = [grease, chromium]
    else:
        order = _BRAND_ORDERS[major % len(_BRAND_ORDERS)]
        own = version if brand_version is None else brand_version
        entries = [grease, chromium, {"brand": brand, "version": own}]
    listed = [None] * len(entries)
    for place, entry in zip(order, entries):
        listed[place] = entry
    return listed


def sec_ch_ua(brands) -> str:
    """The Sec-CH-UA header value of a brand list."""
    return ", ".join(f'"{b["brand"]}";v="{b["version"]}"' for b in brands)


def hint_headers(metadata: Mapping[str, Any]) -> dict[str, str]:
    """The Sec-CH-UA, Sec-CH-UA-Mobile and Sec-CH-UA-Platform headers that go with metadata."""
    return {"Sec-CH-UA": sec_ch_ua(metadata["brands"]),
            "Sec-CH-UA-Mobile": "?1" if metadata["mobile"] else "?0",
            "Sec-CH-UA-Platform": f'"{metadata["platform"]}"'}


def _platform_version(version: str) -> str:
    """An Android version ("15", "8.1") with three parts, as a phone reports it ("15.0.0")."""
    parts = version.split(".")
    if not all(part.isdigit() for part in parts) or len(parts) > 3:
        raise ValueError(f"not an Android version: {version!r}")
    return ".".join(parts + ["0"] * (3 - len(parts)))


def android_metadata(record):
    """The user-agent metadata of an Android record, from its agent string."""
    version, model, ua = record.get("android"), record.get("model"), record.get("ua")
    if not all(isinstance(value, str) for value in (version, model, ua)):
        raise ValueError("an Android record needs str 'ua', 'android' and 'model'")
    m = _CHROME_VERSION.search(ua)
    if m is None:
        raise ValueError("the Android agent string names no Chrome version")
    full, major = m["full"], int(m["major"])
    return {
        "brands": brands(major, _WEBVIEW_BRAND, str(major)),
        "fullVersionList": brands(major, _WEBVIEW_BRAND, full, ".0.0.0"),
        "fullVersion": full,
        "platform": "Android",
        "platformVersion": _platform_version(version),
        "architecture": "",
        "bitness": "",
        "model": model,
        "mobile": True,
        "wow64": False,
        "formFactors": ["Mobile"],
    }


#: The brand each Chromium-family desktop browser puts beside "Chromium".
_DESKTOP_BRANDS = {"Chrome": "Google Chrome", "Edge": "Microsoft Edge"}


#: The platform version Chrome reports on each desktop system: Windows 10 (whose agent
#: string Windows 11 shares, and which reports "13.0.0" and above) gives "10.0.0"; the Mac
#: agent string is frozen at 10_15_7, so the value is that of the macOS current when the
#: catalogue's Chrome version shipped (Sequoia 15.1); Chrome on Linux reports none.
DESKTOP_PLATFORM_VERSIONS = {"Windows": "10.0.0", "macOS": "15.1.0", "Linux": ""}


def desktop_metadata(agent: DesktopAgent) -> UserAgentMetadata | None:
    """The user-agent metadata of a desktop agent (:func:`desktop_agent`), or None for a
    Firefox or Safari agent, which sends none.

    The brands are those Chromium builds for the agent string's Chrome major version, with
    the product's own brand ("Google Chrome", or "Microsoft Edge" at its "Edg/" version);
    the full versions are the agent string's, which the catalogue holds in their reduced
    form ("131.0.0.0").  An x86 64-bit desktop, as every desktop agent string names.
    """
    brand = _DESKTOP_BRANDS.get(agent["browser"])
    chrome = agent["chrome"]
    if brand is None or chrome is None:
        return None
    major, own = int(chrome.split(".")[0]), agent["version"]
    return {
        "brands": brands(major, brand, str(major), brand_version=own.split(".")[0]),
        "fullVersionList": brands(major, brand, chrome, ".0.0.0", brand_version=own),
        "fullVersion": own,
        "platform": agent["system"],
        "platformVersion": DESKTOP_PLATFORM_VERSIONS[agent["system"]],
        "architecture": "x86",
        "bitness": "64",
        "model": "",
        "mobile": False,
        "wow64": False,
        "formFactors": ["Desktop"],
    }


def client_hints(name: str, record: Mapping[str, Any]) -> ClientHints | None:
    """Return the user-agent client hints that agree with an agent pair, or None, without drawing.

    For an Android record the result has two parts::

        {"metadata": {"brands": [...], "fullVersionList": [...], "fullVersion": "146.0.7680.164",
                      "platform": "Android", "platformVersion": "15.0.0", "architecture": "",
                      "bitness": "", "model": "SM-S938B", "mobile": True, "wow64": False,
                      "formFactors": ["Mobile"]},
         "headers": {"Sec-CH-UA": '"Android WebView";v="146", "Chromium";v="146", '
                                  '"Not?A_Brand";v="24"',
                     "Sec-CH-UA-Mobile": "?1", "Sec-CH-UA-Platform": '"Android"'}}

    These are the ``user_agent_metadata`` and ``client_hints`` of :func:`browser_profile`:
    ``metadata`` is what ``Emulation.setUserAgentOverride`` takes as ``userAgentMetadata``
    (platform version and model are the record's "android" and "model", the brands follow
    from the Chrome version of the agent string), and ``headers`` the three low-entropy hints
    a web view sends with every secure request.  Both are new dicts on every call.

    A desktop Chrome or Edge pair gives the hints of that browser on its system (brands
    "Google Chrome" or "Microsoft Edge" with "Chromium" and the GREASE brand, platform
    "Windows", "macOS" or "Linux", "Sec-CH-UA-Mobile" "?0"; see :func:`browser_profile`).
    An iPhone record gives None: the iPhone web view sends no client hints at all, so the
    honest set is the empty one; so does a desktop Firefox or Safari pair, as those browsers
    send none either.

    Raises as :func:`playwright_options` does: ValueError for a name that is not in the
    catalogue of the record's kind, a record of no known kind, a field that is missing or
    not usable (of the wrong type, too long, or holding control characters, quotes,
    backslashes or flag-like text), or a desktop agent string of no browser and system
    :func:`browser_profile` knows; TypeError when the record is not a mapping.
    """
    kind = record_kind(record)
    record = usable_fields(record, kind)
    catalogue_entry(kind, name, record)
    if kind == ANDROID:
        metadata = android_metadata(record)
    elif kind == DESKTOP:
        metadata = desktop_metadata(desktop_agent(record["ua"]))
    else:
        metadata = None
    if metadata is None:
        return None
    return {"metadata": metadata, "headers": hint_headers(metadata)}
