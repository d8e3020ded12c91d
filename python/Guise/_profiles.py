"""Browser profiles: everything a browser must show for an agent pair, and the forms that
apply it (DevTools commands, launch flags, Playwright and Puppeteer options)."""

import copy
import struct
from collections.abc import Mapping
from typing import Any, Literal, TypeAlias, TypedDict

from Guise._catalogue import ANDROID, DESKTOP, IPHONE, catalogue_entry, record_kind
from Guise._checks import check_record
from Guise._hints import UserAgentMetadata, android_metadata, hint_headers
from Guise._locales import accept_language, bcp47, navigator_languages, time_zone

__all__ = ["browser_profile", "cdp_commands", "chromium_args", "playwright_options",
           "puppeteer_options", "FLAG_LIMITS", "BrowserProfile", "PlaywrightOptions",
           "PuppeteerOptions", "CdpCommand", "ProfileLimit", "Size"]

class Size(TypedDict):
    width: int
    height: int


class PlaywrightOptions(TypedDict):
    """What :func:`playwright_options` returns."""

    user_agent: str
    viewport: Size
    screen: Size
    device_scale_factor: float
    is_mobile: bool
    has_touch: bool
    locale: str
    timezone_id: str
    extra_http_headers: dict[str, str]


class PuppeteerViewport(TypedDict):
    width: int
    height: int
    deviceScaleFactor: float
    isMobile: bool
    hasTouch: bool
    isLandscape: bool


class PuppeteerOptions(TypedDict):
    """What :func:`puppeteer_options` returns."""

    userAgent: str
    userAgentMetadata: UserAgentMetadata | None
    viewport: PuppeteerViewport
    locale: str
    timezone: str
    extraHTTPHeaders: dict[str, str]


class ProfileLimit(TypedDict):
    """One thing a Chromium shows unlike Safari, in an iPhone profile's ``limits``."""

    property: str
    #: Safari's value, None where Safari has no such property.
    safari: str | bool | None
    note: str


class BrowserProfile(TypedDict):
    """What :func:`browser_profile` returns."""

    kind: Literal["iphone", "android"]
    name: str
    user_agent: str
    platform: str
    max_touch_points: int
    languages: list[str]
    accept_language: str
    locale: str
    timezone: str
    viewport: Size
    screen: Size
    device_scale_factor: float
    mobile: bool
    touch: bool
    user_agent_metadata: UserAgentMetadata | None
    client_hints: dict[str, str]
    limits: list[ProfileLimit]


#: One DevTools-protocol command of :func:`cdp_commands`: (method, params).
CdpCommand: TypeAlias = tuple[str, dict[str, Any]]


#: Touch points a phone reports; both Safari on iPhone and Chrome on Android say 5.
_TOUCH_POINTS = 5


#: ``navigator.platform`` of the phones.  Chrome on Android reports this fixed ARM value
#: whatever the processor (the reduced agent string's platform).
_PLATFORMS = {IPHONE: "iPhone", ANDROID: "Linux armv81"}


#: What Chromium cannot make Safari-like on an iPhone profile: (property, Safari's value, note).
_IPHONE_LIMITS = (
    ("navigator.userAgentData", None,
     "exists in Chromium (with no brands once the agent string is overridden); Safari has none"),
    ("navigator.vendor", "Apple Computer, Inc.", "Chromium reports \"Google Inc.\""),
    ("window.chrome", None, "an object in Chromium; Safari has none"),
    ("navigator.standalone", False, "Safari on iPhone has it (false in a web view); Chromium "
     "has none"),
    ("engine", "WebKit", "the page still runs on Blink and V8: CSS and JavaScript features, "
     "error messages and rendering differ from Safari's"),
)


def _size(value):
    """Split a "WIDTHxHEIGHT" resolution into two ints."""
    width, height = value.split("x")
    return int(width), int(height)


def _float32(value: float) -> float:
    """The value Chromium keeps for a scale factor: the nearest single-precision number."""
    return struct.unpack("f", struct.pack("f", value))[0]


def _screen(kind, entry, record):
    """(viewport, screen, scale factor) of a phone record, from its catalogue entry."""
    width, height = (int(v) for v in record["viewport"])
    if kind == IPHONE:
        scale = float(entry["scale"])
        screen_height = height
    else:
        # Portrait: the shorter side of the resolution in the agent string spans the width.
        short, long = sorted(_size(entry["resolution"]))
        scale = _float32(short / width)
        screen_height = round(long / scale)
    viewport = {"width": width, "height": min(height, screen_height)}
    return viewport, {"width": width, "height": screen_height}, scale


def browser_profile(name: str, record: Mapping[str, Any]) -> BrowserProfile:
    """Return everything a browser must show for a phone agent pair, as a JSON-able dict.

    The pair is first checked with :func:`check_record`; any disagreement raises ValueError
    with all of them.  The result, for an Android pair::

        {"kind": "android", "name": ..., "user_agent": ..., "platform": "Linux armv81",
         "max_touch_points": 5, "languages": ["uk-UA", "uk"],
         "accept_language": "uk-UA,uk;q=0.9", "locale": "uk-UA", "timezone": "Europe/Kyiv",
         "viewport": {"width": 412, "height": 893}, "screen": {"width": 412, "height": 893},
         "device_scale_factor": 3.495145559310913, "mobile": True, "touch": True,
         "user_agent_metadata": {...}, "client_hints": {"Sec-CH-UA": ..., ...}, "limits": []}

    - ``platform``: "iPhone" on an iPhone, "Linux armv81" (what Chrome on Android reports on
      every processor) on Android; ``max_touch_points`` 5 on both.
    - ``languages`` is ``navigator.languages`` (no weights); ``accept_language`` the header,
      with weights; ``locale`` the ICU locale (the BCP 47 tag of the pair); ``timezone`` the
      zone of the pair's region (:func:`time_zone`).
    - ``screen`` is the record's viewport width, by the height that the agent string's
      resolution gives at ``device_scale_factor``; the scale factor is the resolution's width
      over the screen width, so that the two multiply to the agent string's width.  An iPhone
      profile's scale is its "scale" (3.0 or 2.0); on Android it is kept to single precision,
      as Chromium keeps it, and the product is the width to within a thousandth of a pixel.
      ``viewport`` is the record's, no taller than the screen.
    - Android: ``user_agent_metadata`` is the ``userAgentMetadata`` of
      ``Emulation.setUserAgentOverride``, with brands and full versions derived from the Chrome
      version of the agent string ("Android WebView", "Chromium" and the GREASE brand that
      Chromium derives from the major version, in Chromium's order), and ``client_hints`` the
      Sec-CH-UA, Sec-CH-UA-Mobile and Sec-CH-UA-Platform values that follow.
    - iPhone: Safari sends no client hints, so ``user_agent_metadata`` is None and
      ``client_hints`` empty; ``limits`` lists what a Chromium still shows unlike Safari, as
      dicts with "property", "safari" (Safari's value; None when it has no such property)
      and "note".  Nothing is patched with scripts.

    Raises TypeError for a record that is not a mapping and ValueError for a desktop pair
    (its browser is the one it names), a pair that fails :func:`check_record`, or a locale
    whose region has no time zone.  Nothing is drawn.
    """
    kind = record_kind(record)
    if kind == DESKTOP:
        raise ValueError(f"{name!r} is a desktop agent: browser_profile takes iPhone and "
                         "Android pairs")
    problems = check_record(name, record)
    if problems:
        raise ValueError(f"the record does not fit {name!r}: " + "; ".join(problems))
    return _phone_profile(kind, name, record)


def _phone_profile(kind, name, record):
    """The profile of a phone pair, without checking the record against its catalogue."""
    entry = catalogue_entry(kind, name, record)
    viewport, screen, scale = _screen(kind, entry, record)
    locale = record["locale"]
    metadata = android_metadata(record) if kind == ANDROID else None
    hints = {} if metadata is None else hint_headers(metadata)
    limits = []
    if kind == IPHONE:
        limits = [{"property": p, "safari": safari, "note": note}
                  for p, safari, note in _IPHONE_LIMITS]
    return {
        "kind": kind.lower(),
        "name": name,
        "user_agent": record["ua"],
        "platform": _PLATFORMS[kind],
        "max_touch_points": _TOUCH_POINTS,
        "languages": navigator_languages(locale),
        "accept_language": accept_language(locale),
        "locale": bcp47(locale),
        "timezone": time_zone(locale),
        "viewport": viewport,
        "screen": screen,
        "device_scale_factor": scale,
        "mobile": True,
        "touch": True,
        "user_agent_metadata": metadata,
        "client_hints": hints,
        "limits": limits,
    }


def _facts(name, record):
    """What both option builders share: a browser profile (a reduced one for desktop pairs)."""
    kind = record_kind(record)
    if kind != DESKTOP:
        return _phone_profile(kind, name, record)
    catalogue_entry(kind, name, record)
    width, height = (int(v) for v in record["viewport"])
    locale = record["locale"]
    return {
        "user_agent": record["ua"],
        "viewport": {"width": width, "height": height},
        "screen": {"width": width, "height": height},
        "device_scale_factor": 1.0,
        "mobile": False,
        "touch": False,
        "locale": bcp47(locale),
        "timezone": time_zone(locale),
        "accept_language": accept_language(locale),
        "user_agent_metadata": None,
        "client_hints": {},
    }


def _headers(facts):
    """The extra request headers that keep a browser's requests in line with the profile."""
    return {"Accept-Language": facts["accept_language"], **facts["client_hints"]}


def playwright_options(name: str, record: Mapping[str, Any]) -> PlaywrightOptions:
    """Return Playwright ``new_context`` options for an agent pair, without drawing.

    ``name`` and ``record`` are the two items of a pair from ``get_random_device``,
    ``get_random_android_device`` or ``get_random_agent`` (or a catalogue name with the
    record that ``get_user_agent``/``get_android_user_agent`` returned for it).  The result::

        {"user_agent": ..., "viewport": {"width": w, "height": h},
         "screen": {"width": w, "height": h}, "device_scale_factor": 3.0,
         "is_mobile": True, "has_touch": True, "locale": "en-US",
         "timezone_id": "America/New_York",
         "extra_http_headers": {"Accept-Language": "en-US,en;q=0.9"}}

    For a phone pair the sizes, scale factor, locale and time zone are those of
    :func:`browser_profile`, and ``extra_http_headers`` holds the Accept-Language header and,
    for Android, the three client-hint headers (so that requests do not carry the browser's
    own brands).  A desktop pair gives its viewport as viewport and screen, scale 1.0, neither
    mobile nor touch, and the time zone of its locale's region.

    Playwright cannot set ``navigator.platform``, the full ``navigator.languages`` list or
    the user-agent metadata: apply :func:`cdp_commands` through ``new_cdp_session`` for those.

    Unlike :func:`browser_profile`, the record is not checked against its catalogue (a record
    with a locale of the caller's choice is fine).  Raises ValueError for a name that is not
    in the catalogue of the record's kind, a record of no known kind, a locale whose region
    has no time zone, or an Android agent string without a Chrome version; TypeError when
    the record is not a mapping.
    """
    facts = _facts(name, record)
    return {
        "user_agent": facts["user_agent"],
        "viewport": dict(facts["viewport"]),
        "screen": dict(facts["screen"]),
        "device_scale_factor": facts["device_scale_factor"],
        "is_mobile": facts["mobile"],
        "has_touch": facts["touch"],
        "locale": facts["locale"],
        "timezone_id": facts["timezone"],
        "extra_http_headers": _headers(facts),
    }


def puppeteer_options(name: str, record: Mapping[str, Any]) -> PuppeteerOptions:
    """Return Puppeteer options for an agent pair, without drawing.

    The result holds ``userAgent`` and ``userAgentMetadata`` for ``page.setUserAgent``,
    ``viewport`` for ``page.setViewport``, ``timezone`` for ``page.emulateTimezone`` and
    ``extraHTTPHeaders`` for ``page.setExtraHTTPHeaders``::

        {"userAgent": ..., "userAgentMetadata": None,
         "viewport": {"width": w, "height": h, "deviceScaleFactor": 3.0,
                      "isMobile": True, "hasTouch": True, "isLandscape": False},
         "locale": "en-US", "timezone": "America/New_York",
         "extraHTTPHeaders": {"Accept-Language": "en-US,en;q=0.9"}}

    Values are those of :func:`playwright_options`; ``userAgentMetadata`` is the Android
    metadata of :func:`browser_profile` (None otherwise), and ``locale`` the tag to give the
    browser's ``--lang`` flag.  ``isLandscape`` is true when the viewport is wider than tall,
    which among the catalogues holds only for desktop agents.  Raises as
    :func:`playwright_options` does.
    """
    facts = _facts(name, record)
    width, height = facts["viewport"]["width"], facts["viewport"]["height"]
    metadata = facts["user_agent_metadata"]
    return {
        "userAgent": facts["user_agent"],
        "userAgentMetadata": copy.deepcopy(metadata),
        "viewport": {
            "width": width,
            "height": height,
            "deviceScaleFactor": facts["device_scale_factor"],
            "isMobile": facts["mobile"],
            "hasTouch": facts["touch"],
            "isLandscape": width > height,
        },
        "locale": facts["locale"],
        "timezone": facts["timezone"],
        "extraHTTPHeaders": _headers(facts),
    }


def cdp_commands(profile: Mapping[str, Any]) -> list[CdpCommand]:
    """Return the DevTools-protocol commands that apply a profile to a page, in order.

    Each item is ``(method, params)``; send them on the page's session before it loads
    anything, e.g. ``for method, params in cdp_commands(profile): cdp.send(method, params)``
    with Playwright's ``new_cdp_session``, Puppeteer's ``CDPSession`` or any other client:

    1. ``Emulation.setUserAgentOverride``: the agent string, the languages (Chromium adds the
       weights of the Accept-Language header itself), the platform and, on Android, the
       user-agent metadata;
    2. ``Emulation.setDeviceMetricsOverride``: viewport, screen, scale factor, mobile, portrait;
    3. ``Emulation.setTouchEmulationEnabled`` with the profile's touch points;
    4. ``Emulation.setLocaleOverride``: the ICU locale (``Intl``, number and date formats);
    5. ``Emulation.setTimezoneOverride``.

    Locale and time zone hold for a whole renderer process: give each profile its own browser
    context.  The params are new dicts on every call.
    """
    agent = {
        "userAgent": profile["user_agent"],
        "acceptLanguage": ",".join(profile["languages"]),
        "platform": profile["platform"],
    }
    if profile.get("user_agent_metadata") is not None:
        agent["userAgentMetadata"] = copy.deepcopy(profile["user_agent_metadata"])
    viewport, screen = profile["viewport"], profile["screen"]
    portrait = screen["height"] >= screen["width"]
    return [
        ("Emulation.setUserAgentOverride", agent),
        ("Emulation.setDeviceMetricsOverride", {
            "width": viewport["width"],
            "height": viewport["height"],
            "deviceScaleFactor": profile["device_scale_factor"],
            "mobile": bool(profile["mobile"]),
            "screenWidth": screen["width"],
            "screenHeight": screen["height"],
            "screenOrientation": {"type": "portraitPrimary" if portrait else "landscapePrimary",
                                  "angle": 0},
        }),
        ("Emulation.setTouchEmulationEnabled", {
            "enabled": bool(profile["touch"]),
            "maxTouchPoints": profile["max_touch_points"],
        }),
        ("Emulation.setLocaleOverride", {"locale": profile["locale"]}),
        ("Emulation.setTimezoneOverride", {"timezoneId": profile["timezone"]}),
    ]


#: What launch flags alone cannot set, for :func:`chromium_args` users.
FLAG_LIMITS = (
    "navigator.platform stays the host's (\"Linux x86_64\")",
    "no user-agent metadata: navigator.userAgentData and the Sec-CH-UA headers keep the "
    "browser's own brands and platform",
    "the ICU locale (Intl) stays the browser's own, and the browser adds its own languages "
    "after the profile's in navigator.languages and Accept-Language",
    "the time zone: set the TZ environment variable to the profile's \"timezone\"",
    "the viewport: the window is a desktop window (headless keeps it at least 500 pixels "
    "wide), with no mobile layout rules",
    "navigator.maxTouchPoints stays the host's (touch events are on, touch points are not)",
)


def chromium_args(profile: Mapping[str, Any]) -> list[str]:
    """Return command-line flags that give a plain Chromium what flags can of a profile.

    The agent string, the profile's languages first in ``navigator.languages`` and
    Accept-Language, the screen and its scale factor (``--screen-info`` for a headless
    browser, ``--force-device-scale-factor`` for a window), the window size and touch events.
    What flags cannot do is in ``FLAG_LIMITS``; for the whole profile use :func:`cdp_commands`.
    """
    viewport, screen = profile["viewport"], profile["screen"]
    scale = profile["device_scale_factor"]
    pixels = f"{round(screen['width'] * scale)}x{round(screen['height'] * scale)}"
    return [
        f"--user-agent={profile['user_agent']}",
        f"--lang={profile['locale']}",
        f"--accept-lang={','.join(profile['languages'])}",
        f"--window-size={viewport['width']},{viewport['height']}",
        f"--screen-info={{0,0 {pixels} devicePixelRatio={scale!r}}}",
        f"--force-device-scale-factor={scale!r}",
        "--touch-events=enabled",
    ]
