"""Browser profiles: everything a browser must show for an agent pair, and the forms that
apply it (DevTools commands, launch flags, Playwright and Puppeteer options)."""

import copy
import math
import struct
from collections.abc import Mapping
from typing import Any, Literal, TypeAlias, TypedDict

import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot
from Guise._catalogue import ANDROID, DESKTOP, IPHONE, catalogue_entry, record_kind, shown
from Guise._checks import (
    AGENT_LAYOUTS,
    MAX_AGENT,
    MAX_FIELD,
    MAX_PIXELS,
    inspect_record,
    text_problem,
    usable_fields,
)
from Guise._hints import UserAgentMetadata, android_metadata, hint_headers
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
           "PlaywrightOptions", "PuppeteerOptions", "CdpCommand", "ProfileLimit", "Size"]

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


def browser_profile(name: str, record: Mapping[str, Any]) -> BrowserProfile:
    """Return everything a browser must show for a phone agent pair, as a JSON-able dict.

    The pair is first checked with :func:`check_record`; any disagreement raises ValueError
    with all of them.  The catalogue entry that check finds is the one the profile is made
    from.  The result, for an Android pair::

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

    Every profile it returns passes :func:`check_profile`, which the builders that take a
    profile run first.

    Raises TypeError for a record that is not a mapping and ValueError for a desktop pair
    (its browser is the one it names), a pair that fails :func:`check_record`, a locale
    whose region has no time zone, or one that gives no strict language tag.  Nothing is
    drawn.
    """
    kind, entry, record, problems = inspect_record(name, record)
    if kind == DESKTOP:
        raise ValueError(f"{shown(name)} is a desktop agent: browser_profile takes iPhone and "
                         "Android pairs")
    if problems:
        raise ValueError(f"the record does not fit {shown(name)}: " + "; ".join(problems))
    profile = _phone_profile(kind, str.__str__(name), record, entry)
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
    limits = _iphone_limits() if kind == IPHONE else []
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


def _iphone_limits():
    """The ``limits`` of an iPhone profile, as new dicts."""
    return [{"property": p, "safari": safari, "note": note} for p, safari, note in _IPHONE_LIMITS]


def _facts(name, record):
    """What both option builders share: a browser profile (a reduced one for desktop pairs)."""
    kind = record_kind(record)
    record = usable_fields(record, kind)
    entry = catalogue_entry(kind, name, record)
    if kind != DESKTOP:
        return _phone_profile(kind, name, record, entry)
    width, height = record["viewport"]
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
    with a locale of the caller's choice is fine), but each field must be usable as
    :func:`check_record` has it: of its type, in bounds, and free of control characters,
    quotes, backslashes and flag-like text.  Raises ValueError for a field that is not, or
    missing, for a name that is not in the catalogue of the record's kind, a record of no
    known kind, a locale whose region has no time zone, or an Android agent string without
    a Chrome version; TypeError when the record is not a mapping.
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


class _ProfileCheck:
    """Gathers the problems of one profile, each naming the field it is about."""

    def __init__(self):
        self.problems = []

    def fail(self, field, why):
        self.problems.append(f"{field} {why}")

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
            self.problems.append(problem)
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


def _check_fields(check, p):
    """Check the fields of a profile that has exactly the keys of one."""
    kinds = {"iphone": IPHONE, "android": ANDROID}
    kind = kinds.get(p["kind"]) if type(p["kind"]) is str else None
    if kind is None:
        check.fail("kind", f"is {shown(p['kind'])}, not 'iphone' or 'android'")
    tables = {IPHONE: _orchard.DEVICE_CONFIGS, ANDROID: _robot._ANDROID_DEVICE_CONFIGS}
    if check.text("name", p["name"]) and kind is not None and p["name"] not in tables[kind]:
        check.fail("name", f"{p['name']!r} is not a {kind} name of the catalogue")
    if check.text("user_agent", p["user_agent"], MAX_AGENT) and kind is not None:
        if AGENT_LAYOUTS[kind].fullmatch(p["user_agent"]) is None:
            check.fail("user_agent", f"is not an {kind} in-app agent string")
    if kind is not None and not _same(p["platform"], _PLATFORMS[kind]):
        check.fail("platform", f"is {shown(p['platform'])}, not {_PLATFORMS[kind]!r}")
    touch = p["max_touch_points"]
    if check.exact("max_touch_points", touch, int) and not 1 <= touch <= _MAX_TOUCH_POINTS:
        check.fail("max_touch_points", f"is {touch}, not from 1 to {_MAX_TOUCH_POINTS}")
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
    for key in ("mobile", "touch"):
        if p[key] is not True:
            check.fail(key, f"is {shown(p[key])}, not True as on every phone")
    metadata, hints = p["user_agent_metadata"], p["client_hints"]
    if kind == IPHONE:
        if metadata is not None:
            check.fail("user_agent_metadata", "is not None, as an iPhone sends no client hints")
        if not _same(hints, {}):
            check.fail("client_hints", "is not empty, as an iPhone sends no client hints")
        if not _same(p["limits"], _iphone_limits()):
            check.fail("limits", "are not the limits of an iPhone profile")
    elif kind == ANDROID:
        if check.metadata("user_agent_metadata", metadata) and not _same(
                hints, hint_headers(metadata)):
            check.fail("client_hints", "are not the headers of the metadata")
        if not _same(p["limits"], []):
            check.fail("limits", "are not empty, as on every Android profile")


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
    - "kind" is "iphone" or "android", "name" a name of that catalogue, "user_agent" an agent
      string of that kind's layout, at most 1024 characters, and every text holds no control
      character, quote, backslash or flag-like piece (as :func:`check_record` has it);
    - "platform" is that of the kind; "languages" one or two strict BCP 47 tags, "locale"
      the first of them and "accept_language" their header value; "timezone" a zone of
      ``TIME_ZONES``;
    - the sizes are ints from 1 to 16384, the scale factor a finite float above 0 and at most
      10, the touch points from 1 to 16, "mobile" and "touch" True;
    - on Android, "user_agent_metadata" has the shape of ``UserAgentMetadata`` (brand lists
      of one to eight brands, platform "Android", mobile True) and "client_hints" are the
      headers it gives, and "limits" is empty; on an iPhone, no metadata, no hints and the
      iPhone limits.

    Raises ValueError naming every field that fails, and TypeError for a value that is not
    a mapping.  Returns None.
    """
    _checked(profile)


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
    context.  The params are new dicts on every call.  The profile is checked first with
    :func:`check_profile`: ValueError naming the field for one browser_profile could not have
    made, TypeError for a value that is not a mapping.
    """
    profile = _checked(profile)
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
    The profile is checked first, and raises, as in :func:`cdp_commands`, so no flag value
    holds a line break, a quote or a piece that starts with "-".
    """
    profile = _checked(profile)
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
