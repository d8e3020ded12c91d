"""Browser profiles: everything a browser must show for an agent pair, and the forms that
apply it (DevTools commands, launch flags, Playwright and Puppeteer options)."""

import copy
import math
import struct
from collections.abc import Mapping
from typing import Any, Literal, TypeAlias, TypedDict

from Guise._catalogue import (
    ANDROID,
    DESKTOP,
    IPHONE,
    catalogue,
    catalogue_entry,
    desktop_agent,
    record_kind,
    shown,
)
from Guise._checks import (
    AGENT_LAYOUTS,
    MAX_AGENT,
    MAX_FIELD,
    MAX_PIXELS,
    inspect_record,
    text_problem,
    usable_fields,
)
from Guise._scopes import DOCUMENT_SCOPES, SCOPES, scope_limits
from Guise._hints import UserAgentMetadata, android_metadata, desktop_metadata, hint_headers
from Guise._locales import (
    TIME_ZONES,
    accept_language,
    bcp47,
    is_language_tag,
    navigator_languages,
    time_zone,
    weighted,
)

__all__ = ["browser_profile", "check_profile", "cdp_commands", "chromium_args",
           "playwright_options", "puppeteer_options", "FLAG_LIMITS", "BrowserProfile",
           "PlaywrightOptions", "NodePlaywrightOptions", "PuppeteerOptions",
           "PuppeteerMetadataOptions", "CdpCommand", "Client", "ProfileLimit", "Size"]

class Size(TypedDict):
    width: int
    height: int


class PlaywrightOptions(TypedDict):
    """What :func:`playwright_options` returns: Python Playwright's ``new_context`` keywords."""

    user_agent: str
    viewport: Size
    screen: Size
    device_scale_factor: float
    is_mobile: bool
    has_touch: bool
    locale: str
    timezone_id: str
    extra_http_headers: dict[str, str]


class NodePlaywrightOptions(TypedDict):
    """What ``playwright_options(..., spelling="node")`` returns: Node Playwright's
    ``newContext`` options."""

    userAgent: str
    viewport: Size
    screen: Size
    deviceScaleFactor: float
    isMobile: bool
    hasTouch: bool
    locale: str
    timezoneId: str
    extraHTTPHeaders: dict[str, str]


class PuppeteerViewport(TypedDict):
    width: int
    height: int
    deviceScaleFactor: float
    isMobile: bool
    hasTouch: bool
    isLandscape: bool


class PuppeteerOptions(TypedDict):
    """What :func:`puppeteer_options` returns for a pair that sends no client hints (an
    iPhone, a desktop Firefox or Safari)."""

    userAgent: str
    platform: str
    viewport: PuppeteerViewport
    screen: Size
    maxTouchPoints: int
    languages: list[str]
    locale: str
    timezone: str
    extraHTTPHeaders: dict[str, str]


class PuppeteerMetadataOptions(PuppeteerOptions):
    """What :func:`puppeteer_options` returns for an Android pair or a desktop Chrome or Edge
    pair: the same with the user-agent metadata."""

    userAgentMetadata: UserAgentMetadata


class ProfileLimit(TypedDict):
    """One thing a Chromium shows unlike the browser a profile's agent string names, in the
    scopes where it does so, whatever the DevTools commands: an entry of a profile's
    ``limits``."""

    property: str
    #: The scopes where the limit holds, names of :data:`Guise._scopes.SCOPES` in that order.
    scopes: list[str]
    #: The named browser's value: Safari's (Firefox's on a Firefox profile), None where that
    #: browser has no such property; or, for what holds in some scopes only, the profile's
    #: own value there.
    expected: Any
    note: str


class BrowserProfile(TypedDict):
    """What :func:`browser_profile` returns."""

    kind: Literal["iphone", "android", "desktop"]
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


#: A client whose own options :func:`cdp_commands` can leave out.
Client: TypeAlias = Literal["playwright", "puppeteer"]


#: Touch points a phone reports; both Safari on iPhone and Chrome on Android say 5.
_TOUCH_POINTS = 5


#: ``navigator.platform`` of the phones.  Chrome on Android reports this fixed ARM value
#: whatever the processor (the reduced agent string's platform).
_PLATFORMS = {IPHONE: "iPhone", ANDROID: "Linux armv81"}


#: ``navigator.platform`` of each desktop system, as every desktop browser reports it (a Mac
#: says "MacIntel" on Apple processors too).
_DESKTOP_PLATFORMS = {"Windows": "Win32", "macOS": "MacIntel", "Linux": "Linux x86_64"}


#: Common screens of each desktop system: (width, height) in CSS pixels and the scale factor.
#: A desktop profile's screen is the smallest of its system's that holds the record's
#: viewport (the inner size of the browser window); see :func:`desktop_screen`.
DESKTOP_SCREENS = {
    # 1920x1080 panels at 150 % and 125 % (the laptop defaults), 1366x768 and 1920x1080
    # at 100 %, a 2560x1440 monitor
    "Windows": ((1280, 720, 1.5), (1366, 768, 1.0), (1536, 864, 1.25), (1920, 1080, 1.0),
                (2560, 1440, 1.0)),
    # 13", 14" and 16" MacBooks at their default scaled resolution, a 2560x1440 monitor
    "macOS": ((1440, 900, 2.0), (1512, 982, 2.0), (1728, 1117, 2.0), (2560, 1440, 1.0)),
    "Linux": ((1366, 768, 1.0), (1600, 900, 1.0), (1920, 1080, 1.0), (2560, 1440, 1.0)),
}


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


#: What Chromium cannot make Safari-like on a desktop Safari profile.
_SAFARI_LIMITS = (
    _IPHONE_LIMITS[0], _IPHONE_LIMITS[1], _IPHONE_LIMITS[2], _IPHONE_LIMITS[4],
)


#: ``navigator.oscpu`` of Firefox on each system: the platform part of its agent string.
_FIREFOX_OSCPU = {"Windows": "Windows NT 10.0; Win64; x64", "macOS": "Intel Mac OS X 10.15",
                  "Linux": "Linux x86_64"}


def _firefox_limits(system):
    """What Chromium cannot make Firefox-like on a desktop Firefox profile."""
    return (
        ("navigator.userAgentData", None, "exists in Chromium (with no brands once the agent "
         "string is overridden); Firefox has none"),
        ("navigator.vendor", "", "Chromium reports \"Google Inc.\""),
        ("window.chrome", None, "an object in Chromium; Firefox has none"),
        ("navigator.oscpu", _FIREFOX_OSCPU[system], "Firefox only; Chromium has none"),
        ("navigator.buildID", "20181001000000", "Firefox only (a fixed value); Chromium has "
         "none"),
        ("navigator.productSub", "20100101", "Chromium reports \"20030107\""),
        ("engine", "Gecko", "the page still runs on Blink and V8: CSS and JavaScript features, "
         "error messages and rendering differ from Firefox's"),
    )


#: Engine limits that hold in workers too; the others are properties of documents only.
_EVERY_SCOPE = frozenset({"navigator.userAgentData", "engine"})


def _limits(rows, profile):
    """A profile's limits, as new dicts: those of its engine (``rows``), then those of the
    scopes that hold for it."""
    engine = [{"property": p, "scopes": list(SCOPES if p in _EVERY_SCOPE else DOCUMENT_SCOPES),
               "expected": value, "note": note} for p, value, note in rows]
    return engine + scope_limits(profile)


def _size(value):
    """Split a "WIDTHxHEIGHT" resolution into two ints."""
    width, height = value.split("x")
    return int(width), int(height)


def _float32(value: float) -> float:
    """The value Chromium keeps for a scale factor: the nearest single-precision number."""
    return struct.unpack("f", struct.pack("f", value))[0]


def _screen(kind, entry, record):
    """(viewport, screen, scale factor) of a phone record, from its catalogue entry."""
    width, height = record["viewport"]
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


def desktop_screen(system: str, width: int, height: int) -> tuple[int, int, float]:
    """(screen width, screen height, scale factor) for a desktop window of this inner size.

    The smallest screen of :data:`DESKTOP_SCREENS` for the system (by area, the first listed
    on a tie) that is at least as wide and as tall as the window; a window larger than every
    listed screen fills a screen of its own size at scale 1.0.
    """
    fitting = [screen for screen in DESKTOP_SCREENS[system]
               if screen[0] >= width and screen[1] >= height]
    if not fitting:
        return width, height, 1.0
    return min(fitting, key=lambda screen: screen[0] * screen[1])


def browser_profile(name: str, record: Mapping[str, Any]) -> BrowserProfile:
    """Return everything a browser must show for an agent pair, as a JSON-able dict.

    The pair is first checked with :func:`check_record`; any disagreement raises ValueError
    with all of them.  The catalogue entry that check finds is the one the profile is made
    from.  The result, for an Android pair::

        {"kind": "android", "name": ..., "user_agent": ..., "platform": "Linux armv81",
         "max_touch_points": 5, "languages": ["uk-UA", "uk"],
         "accept_language": "uk-UA,uk;q=0.9", "locale": "uk-UA", "timezone": "Europe/Kyiv",
         "viewport": {"width": 412, "height": 893}, "screen": {"width": 412, "height": 893},
         "device_scale_factor": 3.495145559310913, "mobile": True, "touch": True,
         "user_agent_metadata": {...}, "client_hints": {"Sec-CH-UA": ..., ...}, "limits": []}

    - ``kind`` is "iphone", "android" or "desktop" (a pair of the mixed picker's desktop
      branch, from ``Guise.BureauMask.USER_AGENTS``).
    - ``platform``: "iPhone" on an iPhone, "Linux armv81" (what Chrome on Android reports on
      every processor) on Android, with ``max_touch_points`` 5; on a desktop "Win32",
      "MacIntel" or "Linux x86_64" by the system the agent string names, with no touch
      points.
    - ``languages`` is ``navigator.languages`` (no weights); ``accept_language`` the header,
      with weights; ``locale`` the ICU locale (the BCP 47 tag of the pair); ``timezone`` the
      zone of the pair's region (:func:`time_zone`).
    - Phones: ``screen`` is the record's viewport width, by the height that the agent
      string's resolution gives at ``device_scale_factor``; the scale factor is the
      resolution's width over the screen width, so that the two multiply to the agent
      string's width.  An iPhone profile's scale is its "scale" (3.0 or 2.0); on Android it
      is kept to single precision, as Chromium keeps it, and the product is the width to
      within a thousandth of a pixel.  ``viewport`` is the record's, no taller than the
      screen.  ``mobile`` and ``touch`` are True.
    - Desktop: ``viewport`` is the record's, the inner size of the browser window, and
      ``screen`` and ``device_scale_factor`` the smallest common screen of the system that
      holds it (:data:`DESKTOP_SCREENS`: 1536x864 is a 1920x1080 laptop at 1.25, 1512x982
      a 14" MacBook at 2.0); ``mobile`` and ``touch`` are False.
    - Android, and desktop Chrome and Edge: ``user_agent_metadata`` is the
      ``userAgentMetadata`` of ``Emulation.setUserAgentOverride``, with brands and full
      versions derived from the Chrome version of the agent string (the product's own brand,
      "Android WebView", "Google Chrome" or "Microsoft Edge" at its "Edg/" version,
      "Chromium" and the GREASE brand that Chromium derives from the major version, in
      Chromium's order), and ``client_hints`` the Sec-CH-UA, Sec-CH-UA-Mobile and
      Sec-CH-UA-Platform values that follow.  A desktop's metadata names the platform
      "Windows" (version "10.0.0", Windows 10), "macOS" ("15.1.0": the agent string is frozen
      at 10_15_7) or "Linux" (no version), an x86 64-bit machine and the "Desktop" form
      factor.
    - iPhone, and desktop Firefox and Safari: those browsers send no client hints, so
      ``user_agent_metadata`` is None and ``client_hints`` empty.
    - ``limits`` lists what a Chromium still shows unlike the named browser, as dicts with
      "property", "scopes" (where it holds: names of :data:`Guise._scopes.SCOPES`),
      "expected" and "note".  First come those of the engine, on an iPhone, Firefox or
      Safari profile: "expected" is that browser's value (None where it has no such
      property).  Then, on every profile, what Chromium shows in some scopes whatever the
      commands (:data:`Guise._scopes.SCOPE_LIMITS`): "expected" is the profile's own value
      there.  Nothing is patched with scripts.

    Every profile it returns passes :func:`check_profile`, which the builders that take a
    profile run first.

    Raises TypeError for a record that is not a mapping and ValueError for a pair that fails
    :func:`check_record`, a locale whose region has no time zone, or one that gives no
    strict language tag.  Nothing is drawn.
    """
    kind, entry, record, problems = inspect_record(name, record)
    if problems:
        raise ValueError(f"the record does not fit {shown(name)}: " + "; ".join(problems))
    name = str.__str__(name)
    if kind == DESKTOP:
        profile = _desktop_profile(name, record)
    else:
        profile = _phone_profile(kind, name, record, entry)
    problems = _profile_problems(profile)[1]
    if problems:
        raise ValueError(f"the record of {name!r} gives values no browser profile takes: "
                         + "; ".join(problems))
    return profile


def _phone_profile(kind, name, record, entry):
    """The profile of a phone pair made of usable fields (see ``usable_fields``) and the
    catalogue entry of the name, without checking the one against the other."""
    viewport, screen, scale = _screen(kind, entry, record)
    locale = record["locale"]
    metadata = android_metadata(record) if kind == ANDROID else None
    hints = {} if metadata is None else hint_headers(metadata)
    profile = {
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
    }
    profile["limits"] = _limits(_IPHONE_LIMITS if kind == IPHONE else (), profile)
    return profile


def _desktop_profile(name, record):
    """The profile of a desktop pair made of usable fields, from its agent string, viewport
    and locale alone; ValueError for an agent string of no known browser and system."""
    agent = desktop_agent(record["ua"])
    system = agent["system"]
    width, height = record["viewport"]
    screen_width, screen_height, scale = desktop_screen(system, width, height)
    locale = record["locale"]
    metadata = desktop_metadata(agent)
    engine = {"Firefox": _firefox_limits(system), "Safari": _SAFARI_LIMITS}
    profile = {
        "kind": "desktop",
        "name": name,
        "user_agent": record["ua"],
        "platform": _DESKTOP_PLATFORMS[system],
        "max_touch_points": 0,
        "languages": navigator_languages(locale),
        "accept_language": accept_language(locale),
        "locale": bcp47(locale),
        "timezone": time_zone(locale),
        "viewport": {"width": width, "height": height},
        "screen": {"width": screen_width, "height": screen_height},
        "device_scale_factor": scale,
        "mobile": False,
        "touch": False,
        "user_agent_metadata": metadata,
        "client_hints": {} if metadata is None else hint_headers(metadata),
    }
    profile["limits"] = _limits(engine.get(agent["browser"], ()), profile)
    return profile


def _facts(name, record):
    """The profile both option builders read, made without checking the record against its
    catalogue entry (only its fields for use)."""
    kind = record_kind(record)
    record = usable_fields(record, kind)
    entry = catalogue_entry(kind, name, record)
    name = str.__str__(name)
    if kind == DESKTOP:
        return _desktop_profile(name, record)
    return _phone_profile(kind, name, record, entry)


def _headers(facts):
    """The extra request headers that keep a browser's requests in line with the profile."""
    return {"Accept-Language": facts["accept_language"], **facts["client_hints"]}


#: The keys of playwright_options in each spelling, in the order of PlaywrightOptions.
_PLAYWRIGHT_KEYS = {
    "python": ("user_agent", "viewport", "screen", "device_scale_factor", "is_mobile",
               "has_touch", "locale", "timezone_id", "extra_http_headers"),
    "node": ("userAgent", "viewport", "screen", "deviceScaleFactor", "isMobile", "hasTouch",
             "locale", "timezoneId", "extraHTTPHeaders"),
}


def playwright_options(name: str, record: Mapping[str, Any],
                       spelling: Literal["python", "node"] = "python",
                       ) -> PlaywrightOptions | NodePlaywrightOptions:
    """Return Playwright ``new_context`` options for an agent pair, without drawing.

    ``name`` and ``record`` are the two items of a pair from ``get_random_device``,
    ``get_random_android_device`` or ``get_random_agent`` (or a catalogue name with the
    record that ``get_user_agent``/``get_android_user_agent`` returned for it).  The result,
    in Python Playwright's spelling::

        {"user_agent": ..., "viewport": {"width": w, "height": h},
         "screen": {"width": w, "height": h}, "device_scale_factor": 3.0,
         "is_mobile": True, "has_touch": True, "locale": "en-US",
         "timezone_id": "America/New_York",
         "extra_http_headers": {"Accept-Language": "en-US,en;q=0.9"}}

    With ``spelling="node"`` the same values come under the names Node Playwright's
    ``browser.newContext`` takes: ``userAgent``, ``viewport``, ``screen``,
    ``deviceScaleFactor``, ``isMobile``, ``hasTouch``, ``locale``, ``timezoneId`` and
    ``extraHTTPHeaders`` (Node ignores the Python names, and Python refuses the Node ones).

    The sizes, scale factor, locale and time zone are those of :func:`browser_profile`, and
    the headers hold Accept-Language and, where the profile has them, the three client-hint
    headers (so that requests do not carry the browser's own brands).

    Playwright cannot set ``navigator.platform``, the full ``navigator.languages`` list, the
    touch points or the user-agent metadata: send ``cdp_commands(profile, after="playwright")``
    on the page through a CDP session for those.

    Unlike :func:`browser_profile`, the record is not checked against its catalogue (a record
    with a locale of the caller's choice is fine), but each field must be usable as
    :func:`check_record` has it: of its type, in bounds, and free of control characters,
    quotes, backslashes and flag-like text.  Raises ValueError for a field that is not, or
    missing, for a name that is not in the catalogue of the record's kind, a record of no
    known kind, a locale whose region has no time zone, an Android agent string without a
    Chrome version, a desktop agent string of no browser and system browser_profile knows,
    or a spelling other than "python" and "node"; TypeError when the record is not a mapping.
    """
    if spelling not in _PLAYWRIGHT_KEYS:
        raise ValueError(f"spelling is 'python' or 'node', got {shown(spelling)}")
    facts = _facts(name, record)
    values = (facts["user_agent"], dict(facts["viewport"]), dict(facts["screen"]),
              facts["device_scale_factor"], facts["mobile"], facts["touch"], facts["locale"],
              facts["timezone"], _headers(facts))
    return dict(zip(_PLAYWRIGHT_KEYS[spelling], values))


def puppeteer_options(name: str, record: Mapping[str, Any],
                      ) -> PuppeteerOptions | PuppeteerMetadataOptions:
    """Return the values Puppeteer's page calls take for an agent pair, without drawing.

    ::

        {"userAgent": ..., "platform": "iPhone",
         "viewport": {"width": w, "height": h, "deviceScaleFactor": 3.0,
                      "isMobile": True, "hasTouch": True, "isLandscape": False},
         "screen": {"width": w, "height": h}, "maxTouchPoints": 5,
         "languages": ["en-US", "en"], "locale": "en-US", "timezone": "America/New_York",
         "extraHTTPHeaders": {"Accept-Language": "en-US,en;q=0.9"}}

    plus ``userAgentMetadata`` where the profile has metadata (Android, desktop Chrome and
    Edge).  Where it has none the key is left out, not None: ``page.setUserAgent`` passes
    the value on to ``Network.setUserAgentOverride``, which refuses a null metadata.

    - ``page.setUserAgent({userAgent, userAgentMetadata, platform})`` takes the first three;
    - ``page.setViewport(viewport)``, ``page.emulateTimezone(timezone)`` and
      ``page.setExtraHTTPHeaders(extraHTTPHeaders)`` take theirs.

    The values are those of :func:`browser_profile`, but Puppeteer's calls apply only part
    of them: no call of its own sets the screen size, the touch points (``hasTouch`` gives
    one), the ``navigator.languages`` list (``setUserAgent`` clears the language override)
    or the ICU locale, and ``isLandscape`` turns the screen by 90 degrees.  After the calls,
    send ``cdp_commands(profile, after="puppeteer")`` on the page's CDP session, which sets
    those and leaves out the time zone the page already has; or skip the calls and send
    ``cdp_commands(profile)``, the whole profile.  ``isLandscape`` is true when the viewport
    is wider than tall, which among the catalogues holds only for desktop agents.  Raises as
    :func:`playwright_options` does.
    """
    facts = _facts(name, record)
    width, height = facts["viewport"]["width"], facts["viewport"]["height"]
    options = {
        "userAgent": facts["user_agent"],
        "platform": facts["platform"],
        "viewport": {
            "width": width,
            "height": height,
            "deviceScaleFactor": facts["device_scale_factor"],
            "isMobile": facts["mobile"],
            "hasTouch": facts["touch"],
            "isLandscape": width > height,
        },
        "screen": dict(facts["screen"]),
        "maxTouchPoints": facts["max_touch_points"],
        "languages": list(facts["languages"]),
        "locale": facts["locale"],
        "timezone": facts["timezone"],
        "extraHTTPHeaders": _headers(facts),
    }
    if facts["user_agent_metadata"] is not None:
        options["userAgentMetadata"] = facts["user_agent_metadata"]
    return options


#: The keys of a profile, of its sizes, of its user-agent metadata and of a brand.
_PROFILE_KEYS = frozenset(BrowserProfile.__annotations__)
_SIZE_KEYS = frozenset(Size.__annotations__)
_METADATA_KEYS = frozenset(UserAgentMetadata.__annotations__)
_BRAND_KEYS = frozenset(("brand", "version"))


#: The bounds of a profile's numbers: scale factor and touch points.
_MAX_SCALE = 10.0
_MAX_TOUCH_POINTS = 16


#: The most brands a brand list holds (Chromium sends three).
_MAX_BRANDS = 8


def _same(value, wanted):
    """Whether a value equals a known JSON-like value, comparing types exactly at every level
    (so no method of a caller's own type runs)."""
    if type(value) is not type(wanted):
        return False
    if type(wanted) is dict:
        return value.keys() == wanted.keys() and all(_same(value[k], wanted[k]) for k in wanted)
    if type(wanted) is list:
        return len(value) == len(wanted) and all(map(_same, value, wanted))
    return value == wanted


def _differences(value, wanted, field):
    """(field, value, wanted) for each innermost place where a value differs from a known
    JSON-like value, compared as :func:`_same` does."""
    if _same(value, wanted):
        return
    if type(value) is type(wanted) is dict and value.keys() == wanted.keys():
        for key in wanted:
            yield from _differences(value[key], wanted[key], f"{field}.{key}")
    elif type(value) is type(wanted) is list and len(value) == len(wanted):
        for i, (item, wanted_item) in enumerate(zip(value, wanted)):
            yield from _differences(item, wanted_item, f"{field}[{i}]")
    else:
        yield field, value, wanted


class _ProfileCheck:
    """Gathers the problems of one profile, each naming the field it is about."""

    def __init__(self):
        self.problems = []
        #: The top-level fields a problem has been found in.
        self.failed = set()

    def add(self, field, problem):
        self.problems.append(problem)
        self.failed.add(field.split(".")[0].split("[")[0])

    def fail(self, field, why):
        self.add(field, f"{field} {why}")

    def exact(self, field, value, wanted_type):
        """Whether value is of exactly the type (a subclass, or a bool for an int, is not)."""
        if type(value) is not wanted_type:
            self.fail(field, f"is a {type(value).__name__}, not a {wanted_type.__name__}")
            return False
        return True

    def text(self, field, value, limit=MAX_FIELD):
        """Whether value is a str that passes the text rules of records."""
        if not self.exact(field, value, str):
            return False
        problem = text_problem(field, value, limit)
        if problem is not None:
            self.add(field, problem)
        return problem is None

    def keys(self, field, value, wanted):
        """Whether value is a dict with exactly the wanted keys."""
        if not self.exact(field, value, dict):
            return False
        missing, extra = wanted - value.keys(), value.keys() - wanted
        if missing:
            self.fail(field, "lacks " + ", ".join(sorted(map(repr, missing))))
        if extra:
            self.fail(field, "has unknown keys " + ", ".join(sorted(map(shown, extra))))
        return not (missing or extra)

    def size(self, field, value):
        if self.keys(field, value, _SIZE_KEYS):
            for side in ("width", "height"):
                number = value[side]
                if self.exact(f"{field}.{side}", number, int) and not 1 <= number <= MAX_PIXELS:
                    self.fail(f"{field}.{side}", f"is {number}, not from 1 to {MAX_PIXELS}")

    def brands(self, field, value):
        if not self.exact(field, value, list):
            return
        if not 1 <= len(value) <= _MAX_BRANDS:
            self.fail(field, f"holds {len(value)} brands, not from 1 to {_MAX_BRANDS}")
            return
        for i, brand in enumerate(value):
            if self.keys(f"{field}[{i}]", brand, _BRAND_KEYS):
                self.text(f"{field}[{i}].brand", brand["brand"])
                self.text(f"{field}[{i}].version", brand["version"])

    def metadata(self, field, value):
        """Check Android user-agent metadata; whether it is usable for the client hints."""
        if not self.keys(field, value, _METADATA_KEYS):
            return False
        before = len(self.problems)
        self.brands(f"{field}.brands", value["brands"])
        self.brands(f"{field}.fullVersionList", value["fullVersionList"])
        for key in ("fullVersion", "platformVersion", "architecture", "bitness", "model"):
            self.text(f"{field}.{key}", value[key])
        if not _same(value["platform"], "Android"):
            self.fail(f"{field}.platform", f"is {shown(value['platform'])}, not 'Android'")
        for key in ("mobile", "wow64"):
            self.exact(f"{field}.{key}", value[key], bool)
        if value["mobile"] is not True:
            self.fail(f"{field}.mobile", "is not True")
        if not _same(value["formFactors"], ["Mobile"]):
            self.fail(f"{field}.formFactors", f"is {shown(value['formFactors'])}, not ['Mobile']")
        return len(self.problems) == before


def _profile_problems(profile):
    """(the profile as a plain dict of its items, a problem for each field that fails a
    check of :func:`check_profile`); TypeError for a value that is not a mapping."""
    if not isinstance(profile, Mapping):
        raise TypeError(f"expected a browser profile (a dict), got {type(profile).__name__}")
    try:
        items = dict(profile.items())
    except Exception as error:  # a mapping of the caller's own type that cannot be read
        return {}, [f"the profile cannot be read: {type(error).__name__}"]
    check = _ProfileCheck()
    if check.keys("profile", items, _PROFILE_KEYS):
        _check_fields(check, items)
    return items, check.problems


def _checked(profile):
    """The profile as a plain dict of its items, once it passes every check of
    :func:`check_profile`; ValueError naming every field that does not."""
    items, problems = _profile_problems(profile)
    if problems:
        raise ValueError("not a profile that browser_profile makes: " + "; ".join(problems))
    return items


#: The kind of record each profile kind names.
_KINDS = {"iphone": IPHONE, "android": ANDROID, "desktop": DESKTOP}


def _check_fields(check, p):
    """Check the fields of a profile that has exactly the keys of one."""
    kind = _KINDS.get(p["kind"]) if type(p["kind"]) is str else None
    if kind is None:
        check.fail("kind", f"is {shown(p['kind'])}, not 'iphone', 'android' or 'desktop'")
    name_ok = check.text("name", p["name"])
    if name_ok and kind is not None and p["name"] not in catalogue(kind)[0]:
        check.fail("name", f"{p['name']!r} is not a {kind} name of the catalogue")
        name_ok = False
    if check.text("user_agent", p["user_agent"], MAX_AGENT) and kind in AGENT_LAYOUTS:
        if AGENT_LAYOUTS[kind].fullmatch(p["user_agent"]) is None:
            check.fail("user_agent", f"is not an {kind} in-app agent string")
    languages = p["languages"]
    tags_ok = False
    if check.exact("languages", languages, list):
        if not 1 <= len(languages) <= 2:
            check.fail("languages", f"holds {len(languages)} tags, not one or two")
        else:
            tags_ok = True
            for i, tag in enumerate(languages):
                if not is_language_tag(tag):
                    check.fail(f"languages[{i}]", f"is {shown(tag)}, not a language tag")
                    tags_ok = False
            if tags_ok and len(set(languages)) != len(languages):
                check.fail("languages", f"names {languages[0]!r} twice")
                tags_ok = False
    if check.exact("accept_language", p["accept_language"], str) and tags_ok:
        if p["accept_language"] != weighted(languages):
            check.fail("accept_language", f"is {shown(p['accept_language'])}, not "
                       f"{weighted(languages)!r} as the languages give")
    if not is_language_tag(p["locale"]):
        check.fail("locale", f"is {shown(p['locale'])}, not a language tag")
    elif tags_ok and p["locale"] != languages[0]:
        check.fail("locale", f"is {p['locale']!r}, not the first language {languages[0]!r}")
    if type(p["timezone"]) is not str or p["timezone"] not in _ZONES:
        check.fail("timezone", f"is {shown(p['timezone'])}, not a zone of TIME_ZONES")
    check.size("viewport", p["viewport"])
    check.size("screen", p["screen"])
    scale = p["device_scale_factor"]
    if check.exact("device_scale_factor", scale, float) and not (
            math.isfinite(scale) and 0 < scale <= _MAX_SCALE):
        check.fail("device_scale_factor", f"is {scale!r}, not above 0 and at most {_MAX_SCALE}")
    if kind == DESKTOP:
        if name_ok:
            _check_desktop(check, p)
    elif kind is not None:
        _check_phone(check, kind, p)


def _check_phone(check, kind, p):
    """Check the fields of a phone profile that depend on its kind."""
    if not _same(p["platform"], _PLATFORMS[kind]):
        check.fail("platform", f"is {shown(p['platform'])}, not {_PLATFORMS[kind]!r}")
    touch = p["max_touch_points"]
    if check.exact("max_touch_points", touch, int) and not 1 <= touch <= _MAX_TOUCH_POINTS:
        check.fail("max_touch_points", f"is {touch}, not from 1 to {_MAX_TOUCH_POINTS}")
    for key in ("mobile", "touch"):
        if p[key] is not True:
            check.fail(key, f"is {shown(p[key])}, not True as on every phone")
    metadata, hints = p["user_agent_metadata"], p["client_hints"]
    if kind == IPHONE:
        if metadata is not None:
            check.fail("user_agent_metadata", "is not None, as an iPhone sends no client hints")
        if not _same(hints, {}):
            check.fail("client_hints", "is not empty, as an iPhone sends no client hints")
        _check_limits(check, p, _IPHONE_LIMITS, "an iPhone profile")
    else:
        if check.metadata("user_agent_metadata", metadata) and not _same(
                hints, hint_headers(metadata)):
            check.fail("client_hints", "are not the headers of the metadata")
        _check_limits(check, p, (), "an Android profile")


def _check_limits(check, p, engine, what):
    """Check a phone profile's limits: its engine's, then those of the scopes, with the
    profile's own values (checked only when those values passed)."""
    if check.failed & {"user_agent", "platform", "accept_language", "screen",
                       "device_scale_factor", "user_agent_metadata", "client_hints"}:
        return
    if not _same(p["limits"], _limits(engine, p)):
        check.fail("limits", f"are not the limits of {what} with its values")


def _check_desktop(check, p):
    """Check a desktop profile against the one its catalogue entry gives: a desktop record
    holds nothing its entry does not, so every field must be that profile's."""
    name = p["name"]
    wanted = _desktop_profile(name, catalogue(DESKTOP)[0][name])
    for key, value in wanted.items():
        if key in check.failed:
            continue
        for field, found, expected in _differences(p[key], value, key):
            check.fail(field, f"is {shown(found)}, not {shown(expected)} as in the profile "
                       f"of {name!r}")


#: The zones a profile may name.
_ZONES = frozenset(TIME_ZONES.values())


def check_profile(profile: Mapping[str, Any]) -> None:
    """Check that a profile is one :func:`browser_profile` could have made; raise if not.

    :func:`cdp_commands` and :func:`chromium_args` run this check before they use a profile,
    so a value that browser_profile never gives cannot reach the browser (an agent string
    with a newline, say, would become an extra flag where the flags are written one per
    line).  A profile passes when:

    - it is a dict-like mapping with exactly the keys of ``BrowserProfile``, each value of
      exactly its type (JSON gives back a profile that passes);
    - "kind" is "iphone", "android" or "desktop" and "name" a name of that catalogue; every
      text holds no control character, quote, backslash or flag-like piece (as
      :func:`check_record` has it), and the agent string is at most 1024 characters;
    - "languages" is one or two strict BCP 47 tags, "locale" the first of them and
      "accept_language" their header value; "timezone" a zone of ``TIME_ZONES``; the sizes
      are ints from 1 to 16384 and the scale factor a finite float above 0 and at most 10;
    - on a phone, "user_agent" is an agent string of that kind's layout, "platform" that of
      the kind, the touch points from 1 to 16, "mobile" and "touch" True; on Android,
      "user_agent_metadata" has the shape of ``UserAgentMetadata`` (brand lists of one to
      eight brands, platform "Android", mobile True), "client_hints" are the headers it
      gives; on an iPhone, no metadata and no hints; "limits" are those the profile's
      kind and values give;
    - a desktop profile is, field for field, the one browser_profile makes for its name: a
      desktop record holds nothing its ``Guise.BureauMask.USER_AGENTS`` entry does not.

    Raises ValueError naming every field that fails, and TypeError for a value that is not
    a mapping.  Returns None.
    """
    _checked(profile)


#: What each client's own options set, which :func:`cdp_commands` leaves out after them:
#: a second locale or time zone override on another session of the page fails ("Another
#: locale override is already in effect"), and Playwright's metrics are the profile's.
_SET_BY_CLIENT = {
    None: frozenset(),
    "playwright": frozenset(("Emulation.setDeviceMetricsOverride", "Emulation.setLocaleOverride",
                             "Emulation.setTimezoneOverride")),
    "puppeteer": frozenset(("Emulation.setTimezoneOverride",)),
}


def cdp_commands(profile: Mapping[str, Any], after: Client | None = None) -> list[CdpCommand]:
    """Return the DevTools-protocol commands that apply a profile to a page, in order.

    Each item is ``(method, params)``; send them on the page's session before it loads
    anything, e.g. ``for method, params in cdp_commands(profile): cdp.send(method, params)``
    with Playwright's ``new_cdp_session``, Puppeteer's ``CDPSession`` or any other client:

    1. ``Emulation.setUserAgentOverride``: the agent string, the languages (Chromium adds the
       weights of the Accept-Language header itself), the platform and, where the profile
       has it (Android, desktop Chrome and Edge), the user-agent metadata;
    2. ``Emulation.setDeviceMetricsOverride``: viewport, screen, scale factor, mobile, and
       the orientation (portrait for a phone, landscape for a desktop screen);
    3. ``Emulation.setTouchEmulationEnabled`` with the profile's touch points, or touch off
       (``{"enabled": False}``) for a desktop profile, which then reports none;
    4. ``Emulation.setLocaleOverride``: the ICU locale (``Intl``, number and date formats);
    5. ``Emulation.setTimezoneOverride``.

    ``after`` names a client whose own options the page already has, and leaves out what
    they set: "playwright" for a context made with :func:`playwright_options` (whose
    ``locale`` and ``timezone_id`` options already hold the locale and time zone, which
    Chromium refuses to have overridden a second time, and whose sizes are the profile's),
    giving commands 1 and 3; "puppeteer" for a page given :func:`puppeteer_options` through
    ``setUserAgent``, ``setViewport``, ``emulateTimezone`` and ``setExtraHTTPHeaders``,
    giving commands 1 to 4.  Command 1 always stays: the clients' own calls set no platform
    and no language list.

    Locale and time zone hold for a whole renderer process: give each profile its own browser
    context.  The params are new dicts on every call.  The profile is checked first with
    :func:`check_profile`: ValueError naming the field for one browser_profile could not have
    made, or for an ``after`` that is not a client named here; TypeError for a profile that
    is not a mapping.
    """
    if not (after is None or type(after) is str and after in _SET_BY_CLIENT):
        raise ValueError(f"after is 'playwright', 'puppeteer' or None, got {shown(after)}")
    profile = _checked(profile)
    agent = {
        "userAgent": profile["user_agent"],
        "acceptLanguage": ",".join(profile["languages"]),
        "platform": profile["platform"],
    }
    if profile["user_agent_metadata"] is not None:
        agent["userAgentMetadata"] = copy.deepcopy(profile["user_agent_metadata"])
    viewport, screen = profile["viewport"], profile["screen"]
    portrait = screen["height"] >= screen["width"]
    if profile["touch"]:
        touch = {"enabled": True, "maxTouchPoints": profile["max_touch_points"]}
    else:
        # Chromium takes 1 to 16 touch points only; with touch off the page reports none.
        touch = {"enabled": False}
    commands = [
        ("Emulation.setUserAgentOverride", agent),
        ("Emulation.setDeviceMetricsOverride", {
            "width": viewport["width"],
            "height": viewport["height"],
            "deviceScaleFactor": profile["device_scale_factor"],
            "mobile": profile["mobile"],
            "screenWidth": screen["width"],
            "screenHeight": screen["height"],
            "screenOrientation": {"type": "portraitPrimary" if portrait else "landscapePrimary",
                                  "angle": 0},
        }),
        ("Emulation.setTouchEmulationEnabled", touch),
        ("Emulation.setLocaleOverride", {"locale": profile["locale"]}),
        ("Emulation.setTimezoneOverride", {"timezoneId": profile["timezone"]}),
    ]
    skipped = _SET_BY_CLIENT[after]
    return [command for command in commands if command[0] not in skipped]


#: What launch flags alone cannot set, for :func:`chromium_args` users.
FLAG_LIMITS = (
    "navigator.platform stays the host's (\"Linux x86_64\")",
    "no user-agent metadata: navigator.userAgentData and the Sec-CH-UA headers keep the "
    "browser's own brands and platform (also for a profile of a browser that sends none)",
    "the ICU locale (Intl) stays the browser's own: no flag changes it (--lang does nothing "
    "on Linux)",
    "in a browser context other than the default one (each Playwright context, a Puppeteer "
    "createBrowserContext), the browser's own languages follow the profile's in "
    "navigator.languages and Accept-Language",
    "the time zone: set the TZ environment variable to the profile's \"timezone\"",
    "the viewport: the window is a desktop window (headless keeps it at least 500 pixels "
    "wide), with no mobile layout rules, and --window-size is its outer size: the page gets "
    "less (a headless Chromium keeps about 85 pixels of the height for its own bars)",
    "navigator.maxTouchPoints stays the host's (touch events are on, touch points are not)",
)


def chromium_args(profile: Mapping[str, Any]) -> list[str]:
    """Return command-line flags that give a plain Chromium what flags can of a profile.

    The agent string, the profile's languages in ``navigator.languages`` and Accept-Language
    (``--accept-lang``), the screen and its scale factor (``--screen-info`` for a headless
    browser, ``--force-device-scale-factor`` for a window), the window size, and touch events
    on for a phone and off for a desktop.  What flags cannot do is in ``FLAG_LIMITS``; for
    the whole profile use :func:`cdp_commands`.  The profile is checked first, and raises,
    as in :func:`cdp_commands`, so no flag value holds a line break, a quote or a piece that
    starts with "-".
    """
    profile = _checked(profile)
    viewport, screen = profile["viewport"], profile["screen"]
    scale = profile["device_scale_factor"]
    # Whole device pixels, rounded down: Chromium rounds the CSS size it derives from them up,
    # so rounding up here could show a screen one CSS pixel larger than the profile's. The
    # allowance (a thousandth of a pixel, the precision of a single-precision scale) keeps a
    # product that is a whole number but for rounding error whole.
    pixels = "x".join(str(math.floor(screen[side] * scale + 1e-3))
                      for side in ("width", "height"))
    return [
        f"--user-agent={profile['user_agent']}",
        f"--accept-lang={','.join(profile['languages'])}",
        f"--window-size={viewport['width']},{viewport['height']}",
        f"--screen-info={{0,0 {pixels} devicePixelRatio={scale!r}}}",
        f"--force-device-scale-factor={scale!r}",
        f"--touch-events={'enabled' if profile['touch'] else 'disabled'}",
    ]
