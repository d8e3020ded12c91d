"""Companion helpers for driving a browser with the agents of ``Guise``.

Everything here is plain Python on top of the two extension modules; it adds no name to
them and never changes what or in which order they draw:

- :func:`seeded` runs a block of code with both modules drawing from a private generator
  in the current thread or asyncio task, so a reproducible run leaves the interpreter's
  shared ``random`` generator, and every other thread and task, alone;
- :func:`playwright_options` and :func:`puppeteer_options` turn an agent pair
  ``(name, record)`` of any kind (iPhone, Android or desktop) into the options a browser
  context or page wants;
- :func:`bcp47`, :func:`accept_language` and :func:`navigator_languages` turn a locale pair
  such as ``("en_US", "en")`` into the language values a browser sends;
- :func:`check_record` lists the disagreements between a record, its agent string and the
  catalogue entry it claims to come from;
- :func:`client_hints` gives the user-agent client hints that agree with an Android pair;
- :func:`device_info` and :func:`find_devices` answer questions about the phone catalogues
  (what a name holds, which names fit some filters), so a caller can choose among names
  before asking the modules for a record;
- :func:`draw_device` does that choosing: it draws a phone among those that fit some filters
  and returns its agent pair;
- :func:`browser_profile` gathers everything a browser must show for a phone pair (agent
  string, platform, languages, locale, time zone, screen, client hints), and
  :func:`cdp_commands` and :func:`chromium_args` apply it to a Chromium.

Apart from :func:`seeded` and :func:`draw_device`, none of these functions draws a random
number.
"""

import contextlib
import contextvars
import copy
import random
import re
import struct
import threading
from bisect import bisect_right
from collections.abc import Iterator, Mapping, Sequence
from itertools import accumulate
from math import isfinite
from numbers import Real
from typing import Any, Literal, TypeAlias, TypedDict

import Guise.BureauMask as _bureau
import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot
from Guise.records import PhoneRecord

__all__ = [
    "seeded",
    "playwright_options",
    "puppeteer_options",
    "bcp47",
    "accept_language",
    "navigator_languages",
    "check_record",
    "client_hints",
    "device_info",
    "find_devices",
    "draw_device",
    "time_zone",
    "browser_profile",
    "cdp_commands",
    "chromium_args",
]

#: The modules whose draws :func:`seeded` redirects; each looks up ``random`` in its own
#: namespace at every call (the Android agent string also draws through the iPhone module).
_DRAWING_MODULES = (_orchard, _robot)

_IPHONE, _ANDROID, _DESKTOP = "iPhone", "Android", "desktop"


# --- result types ----------------------------------------------------------------------------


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


class Brand(TypedDict):
    brand: str
    version: str


class UserAgentMetadata(TypedDict):
    """The ``userAgentMetadata`` of ``Emulation.setUserAgentOverride`` for an Android pair."""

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


class ClientHints(TypedDict):
    """What :func:`client_hints` returns for an Android pair."""

    metadata: UserAgentMetadata
    headers: dict[str, str]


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


#: The shape of a device's screen: see :func:`device_info`.
FormFactor: TypeAlias = Literal["phone", "foldable", "tablet"]


class IPhoneInfo(TypedDict):
    """What :func:`device_info` returns for an iPhone name."""

    kind: Literal["iphone"]
    name: str
    maker: str
    form: FormFactor
    models: list[str]
    os_versions: list[str]
    resolution: str
    viewport: tuple[int, int]
    scale: float


class AndroidInfo(TypedDict):
    """What :func:`device_info` returns for an Android name."""

    kind: Literal["android"]
    name: str
    maker: str
    form: FormFactor
    models: list[str]
    os_versions: list[str]
    resolution: str
    viewport: tuple[int, int]
    dpi: int


DeviceInfo: TypeAlias = IPhoneInfo | AndroidInfo


# --- private seeding -------------------------------------------------------------------------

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


# --- language values -------------------------------------------------------------------------


def _split_pair(pair):
    """Return (code, language) from a locale pair, or raise ValueError for anything else."""
    if isinstance(pair, (str, bytes)) or not isinstance(pair, Sequence) or len(pair) != 2:
        raise ValueError(f"expected a locale pair such as ('en_US', 'en'), got {pair!r}")
    code, lang = pair
    if not isinstance(code, str) or not isinstance(lang, str) or not (code or lang):
        raise ValueError(f"expected a locale pair such as ('en_US', 'en'), got {pair!r}")
    return code, lang


def _tag(text):
    """Write a locale code ("en_US", "zh-hant-tw") as a BCP 47 tag with the usual letter case."""
    subtags = [s for s in re.split(r"[_-]", text) if s]
    if not subtags or not all(s.isascii() and s.isalnum() for s in subtags):
        raise ValueError(f"not a locale code: {text!r}")
    out = [subtags[0].lower()]
    for s in subtags[1:]:
        if len(s) == 2 and s.isalpha() or len(s) == 3 and s.isdigit():
            out.append(s.upper())  # region
        elif len(s) == 4 and s.isalpha():
            out.append(s.title())  # script
        else:
            out.append(s.lower())
    return "-".join(out)


def bcp47(pair: Sequence[str]) -> str:
    """Return the BCP 47 language tag of a locale pair: ``("en_US", "en")`` gives ``"en-US"``.

    The tag is made from the locale code (the first item), with "_" written as "-", the
    language in lower case and a region in upper case; a pair with an empty code gives the
    language alone.  Raises ValueError for anything that is not a pair of strings.
    """
    code, lang = _split_pair(pair)
    return _tag(code or lang)


def navigator_languages(pair: Sequence[str]) -> list[str]:
    """Return the ``navigator.languages`` list of a locale pair: ``["en-US", "en"]``.

    The full tag comes first, then the bare language; the language is left out when it is
    the tag itself (a pair such as ``("en", "en")`` gives ``["en"]``).
    """
    code, lang = _split_pair(pair)
    tags = [_tag(code or lang)]
    if lang and _tag(lang) not in tags:
        tags.append(_tag(lang))
    return tags


def accept_language(pair: Sequence[str]) -> str:
    """Return the ``Accept-Language`` header value of a locale pair: ``"en-US,en;q=0.9"``.

    The languages of :func:`navigator_languages`, the first without a weight and each later
    one with a weight 0.1 lower than the one before, as browsers write it.
    """
    parts = []
    for i, tag in enumerate(navigator_languages(pair)):
        parts.append(tag if i == 0 else f"{tag};q={(10 - i) / 10:.1f}")
    return ",".join(parts)


# --- records and catalogues ------------------------------------------------------------------


def _kind(record):
    """Tell an iPhone, Android or desktop record apart by its keys."""
    if not isinstance(record, Mapping):
        raise TypeError(f"expected an agent record (a dict), got {type(record).__name__}")
    if "ios" in record:
        return _IPHONE
    if "android" in record:
        return _ANDROID
    if "mobile" in record and not record["mobile"]:
        return _DESKTOP
    raise ValueError(
        "cannot tell the kind of the record: it has no 'ios' key (iPhone), no 'android' key "
        "(Android) and is not a desktop record ('mobile' False)"
    )


def _catalogue(kind):
    """The catalogue a kind of record comes from, read from its module at every call."""
    if kind == _IPHONE:
        return _orchard.DEVICE_CONFIGS, "Guise.OrchardMask.DEVICE_CONFIGS"
    if kind == _ANDROID:
        return _robot._ANDROID_DEVICE_CONFIGS, "Guise.RobotMask._ANDROID_DEVICE_CONFIGS"
    return _bureau.USER_AGENTS, "Guise.BureauMask.USER_AGENTS"


def _fits(kind, profile, record):
    """Whether a mobile profile could have produced the record (for names with two profiles)."""
    if kind == _IPHONE:
        fixed = profile.get("locale")
        return record.get("ios") in profile.get("ios_pool", ()) and (
            not fixed or tuple(fixed) == tuple(record.get("locale") or ())
        )
    versions = {version for version, _api in profile.get("android_pool", ())}
    models = {model for model, _codename in profile.get("model_pool", ())}
    return record.get("android") in versions and record.get("model") in models


def _entry(kind, name, record):
    """Return the catalogue entry for ``name``: the profile (or desktop entry) of the record.

    A name with several profiles gives the first one that could have produced the record,
    else its first profile.  Raises ValueError for a name the catalogue lacks.
    """
    table, where = _catalogue(kind)
    if not isinstance(name, str) or name not in table:
        raise ValueError(f"{kind} name {name!r} is not a key of {where}")
    if kind == _DESKTOP:
        return table[name]
    profiles = table[name]
    for profile in profiles:
        if _fits(kind, profile, record):
            return profile
    return profiles[0]


def _size(value):
    """Split a "WIDTHxHEIGHT" resolution into two ints."""
    width, height = value.split("x")
    return int(width), int(height)


def _facts(name, record):
    """What both option builders share: a browser profile (a reduced one for desktop pairs)."""
    kind = _kind(record)
    if kind != _DESKTOP:
        return _phone_profile(kind, name, record)
    _entry(kind, name, record)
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


# --- client hints ----------------------------------------------------------------------------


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

    An iPhone record gives None: the iPhone web view sends no client hints at all, so the
    honest set is the empty one.  A desktop pair gives None too: its hints would have to name
    the desktop browser's brands and versions, which the desktop catalogue does not hold.

    Raises as :func:`playwright_options` does: ValueError for a name that is not in the
    catalogue of the record's kind or a record of no known kind, TypeError when the record is
    not a mapping; also ValueError for an Android record whose "android" or "model" is not a
    str.
    """
    kind = _kind(record)
    _entry(kind, name, record)
    if kind != _ANDROID:
        return None
    metadata = _android_metadata(record)
    return {
        "metadata": metadata,
        "headers": {"Sec-CH-UA": _sec_ch_ua(metadata["brands"]),
                    "Sec-CH-UA-Mobile": "?1", "Sec-CH-UA-Platform": '"Android"'},
    }


# --- catalogue queries -----------------------------------------------------------------------


def _unique(items):
    """The items in first-seen order, each once."""
    return list(dict.fromkeys(items))


#: The shorter side, in CSS pixels, from which a screen is a large one (a tablet, or the open
#: screen of a foldable): the width from which Android itself lays apps out for large screens.
_LARGE_SCREEN = 600
#: A large screen whose long side is less than this many times its short side is the nearly
#: square open screen of a foldable; tablets are longer (16:10 and the like).
_FOLDABLE_RATIO = 1.5
_FORMS = ("phone", "foldable", "tablet")


def _form(viewport):
    """The form factor of a screen of this (width, height) in CSS pixels."""
    short, long = sorted(viewport)
    if short < _LARGE_SCREEN:
        return "phone"
    return "foldable" if long < short * _FOLDABLE_RATIO else "tablet"


def _device_facts(name):
    """The facts of a phone name as :func:`device_info` returns them, in a new dict."""
    iphones, androids = _orchard.DEVICE_CONFIGS, _robot._ANDROID_DEVICE_CONFIGS
    if isinstance(name, str) and name in iphones:
        profiles = iphones[name]
        first = profiles[0]
        return {
            "kind": "iphone",
            "name": name,
            "maker": "Apple",
            "form": _form(first["viewport"]),
            "models": _unique(m for p in profiles for m in p["machine"]),
            "os_versions": _unique(v for p in profiles for v in p["ios_pool"]),
            "resolution": first["resolution"],
            "viewport": tuple(first["viewport"]),
            "scale": float(first["scale"]),
        }
    if isinstance(name, str) and name in androids:
        profiles = androids[name]
        first = profiles[0]
        return {
            "kind": "android",
            "name": name,
            "maker": first["manufacturer"],
            "form": _form(first["viewport"]),
            "models": _unique(model for p in profiles for model, _codename in p["model_pool"]),
            "os_versions": _unique(v for p in profiles for v, _api in p["android_pool"]),
            "resolution": first["resolution"],
            "viewport": tuple(first["viewport"]),
            "dpi": int(first["dpi"]),
        }
    raise ValueError(
        f"device name {name!r} is not a key of Guise.OrchardMask.DEVICE_CONFIGS "
        "or Guise.RobotMask._ANDROID_DEVICE_CONFIGS"
    )


def device_info(name: str) -> DeviceInfo:
    """Return the facts the catalogue holds for a phone name, without drawing.

    For an iPhone name::

        {"kind": "iphone", "name": "iPhone 15", "maker": "Apple", "form": "phone",
         "models": ["iPhone15,4", ...], "os_versions": ["17_6", "18_0", ...],
         "resolution": "1179x2556", "viewport": (393, 852), "scale": 3.0}

    and for an Android name::

        {"kind": "android", "name": "Google Pixel 9", "maker": "Google", "form": "phone",
         "models": ["Pixel 9"], "os_versions": ["15", "16"],
         "resolution": "1080x2424", "viewport": (393, 851), "dpi": 422}

    ``models`` are the machine identifiers (iPhone) or model codes (Android) the name can
    report, and ``os_versions`` the iOS version keys or Android versions it can run, over all
    of the name's profiles, in the order the catalogue first lists them and each once.
    ``maker`` is "Apple" for an iPhone and the manufacturer the Android agent string carries
    (in its spelling, e.g. "samsung").  Resolution, viewport, scale and density are the same
    in every profile of a name.

    ``form`` is the shape of the screen the web view runs on, read from the viewport: a
    "phone" when its shorter side is under 600 CSS pixels (the width from which Android lays
    apps out for large screens); above that, a "foldable" when the screen is nearly square
    (the long side under 1.5 times the short one, as the open screen of a book-style foldable
    is) and a "tablet" otherwise.  Every iPhone is a phone, and so is a flip phone such as
    the "Samsung Galaxy Z Flip5", whose web view runs on a phone-shaped screen.

    The result is a new dict with new lists on every call: changing it leaves the catalogue
    alone.  Raises ValueError for a name that is in neither phone catalogue (desktop names
    included: they are browsers, not devices).
    """
    return _device_facts(name)


def _os_key(version):
    """An OS version ("16_7_15", "17.4", "15", 17) as a tuple of ints without trailing zeros."""
    if isinstance(version, bool) or not isinstance(version, (str, int)):
        raise TypeError(f"an OS version is a str such as '17.4' or an int, got {version!r}")
    text = str(version)
    if not re.fullmatch(r"[0-9]+(?:[._][0-9]+)*", text):
        raise ValueError(f"not an OS version: {version!r} (write it as '17', '17.4' or '17_4')")
    parts = [int(part) for part in re.split(r"[._]", text)]
    while len(parts) > 1 and parts[-1] == 0:
        parts.pop()
    return tuple(parts)


def _width_bound(value, what):
    """Check a width bound: None or an int."""
    if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
        raise TypeError(f"{what} is an int number of CSS pixels, got {value!r}")
    return value


def _choose(value, what, choices):
    """Check a filter that names one of ``choices`` (any letter case); return it in lower case."""
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"{what} is one of {', '.join(map(repr, choices))}, got {value!r}")
    if value.lower() not in choices:
        raise ValueError(f"{what} is one of {', '.join(map(repr, choices))}, got {value!r}")
    return value.lower()


def find_devices(
    kind: str | None = None,
    maker: str | None = None,
    min_os: str | int | None = None,
    max_width: int | None = None,
    min_width: int | None = None,
    form: str | None = None,
) -> list[str]:
    """Return the phone names that pass every given filter, in catalogue order, without drawing.

    The iPhone names come first, in the order of ``Guise.OrchardMask.DEVICE_CONFIGS``, then
    the Android names in the order of ``Guise.RobotMask._ANDROID_DEVICE_CONFIGS``.  A filter
    left at None lets every name through:

    - ``kind``: "iphone" or "android" (any letter case);
    - ``maker``: the ``maker`` of :func:`device_info`, compared without regard to letter
      case ("apple", "Samsung", "xiaomi");
    - ``min_os``: the lowest OS version wanted, as "17", "17.4", "17_4" or an int; a name
      passes when at least one of its ``os_versions`` is at least that high.  Versions
      compare as numbers part by part ("16_7_15" is lower than "17", "17_10" higher than
      "17_9", and "16.0" is the same as "16").  Each name is compared with its own system's
      versions, so pair ``min_os`` with ``kind`` to mean iOS or Android versions only;
    - ``min_width`` and ``max_width``: bounds (both inclusive) on the viewport width in CSS
      pixels;
    - ``form``: "phone", "foldable" or "tablet" (any letter case), the ``form`` of
      :func:`device_info`.

    An empty list means no name passes.  :func:`draw_device` draws among these names and
    gets a record for the one it picks; to choose by hand, draw among them (e.g. with the
    generator that :func:`seeded` yields) and ask ``get_user_agent`` or
    ``get_android_user_agent`` for a record of the chosen name.
    ``min_os`` asks that some of a name's versions be high enough, not all of them, so a
    record drawn for the name by hand may still carry a lower version.

    Raises ValueError for an unknown kind or form or a ``min_os`` that is not a version, and
    TypeError for a kind, form or maker that is not a str, or a ``min_os`` or width of the
    wrong type.
    """
    wanted_kind = _choose(kind, "kind", ("iphone", "android"))
    wanted_form = _choose(form, "form", _FORMS)
    if maker is not None and not isinstance(maker, str):
        raise TypeError(f"maker is a str such as 'Google', got {maker!r}")
    lowest = None if min_os is None else _os_key(min_os)
    _width_bound(min_width, "min_width")
    _width_bound(max_width, "max_width")
    names = list(_orchard.DEVICE_CONFIGS) + list(_robot._ANDROID_DEVICE_CONFIGS)
    found = []
    for name in names:
        facts = _device_facts(name)
        if wanted_kind is not None and facts["kind"] != wanted_kind:
            continue
        if wanted_form is not None and facts["form"] != wanted_form:
            continue
        if maker is not None and facts["maker"].casefold() != maker.casefold():
            continue
        if lowest is not None and not any(
            _os_key(version) >= lowest for version in facts["os_versions"]
        ):
            continue
        width = facts["viewport"][0]
        if min_width is not None and width < min_width:
            continue
        if max_width is not None and width > max_width:
            continue
        found.append(name)
    return found


#: How many records :func:`draw_device` draws for the picked name, at most, to meet min_os.
_MAX_REDRAWS = 1000


def _weighed(names, weights, described):
    """The names with a weight above 0 and the running totals of their weights."""
    if not isinstance(weights, Mapping):
        raise TypeError(f"weights map device names to numbers, got {type(weights).__name__}")
    known = set(_orchard.DEVICE_CONFIGS) | set(_robot._ANDROID_DEVICE_CONFIGS)
    for name, weight in weights.items():
        if name not in known:
            raise ValueError(f"weights name {name!r}, which is in neither phone catalogue")
        if isinstance(weight, bool) or not isinstance(weight, Real):
            raise TypeError(f"the weight of {name!r} is a number, got {weight!r}")
        if not isfinite(weight) or weight < 0:
            raise ValueError(f"the weight of {name!r} is a finite number of 0 or more, "
                             f"got {weight!r}")
    kept = [(name, float(weights.get(name, 1))) for name in names]
    kept = [(name, weight) for name, weight in kept if weight > 0]
    if not kept:
        raise ValueError(f"every device that matches {described} has weight 0")
    return [name for name, _ in kept], list(accumulate(weight for _, weight in kept))


def draw_device(
    *,
    kind: str | None = None,
    maker: str | None = None,
    min_os: str | int | None = None,
    form: str | None = None,
    min_width: int | None = None,
    max_width: int | None = None,
    en: bool = False,
    weights: Mapping[str, float] | None = None,
) -> tuple[str, PhoneRecord]:
    """Draw a phone among those that pass the filters, and return its agent pair.

    The filters are those of :func:`find_devices`, all keyword arguments::

        name, record = draw_device(kind="android", maker="samsung", min_os=14, en=True)
        name, record = draw_device(form="tablet")
        name, record = draw_device(kind="iphone", min_os="17", weights={"iPhone 16": 3})

    One name is drawn among the matching ones, uniformly (one ``choice`` draw), or in
    proportion to ``weights`` (one ``random`` draw): a mapping of device names to numbers of
    0 or more, where a matching name that the mapping leaves out weighs 1 and a name that
    weighs 0 is never drawn.  The record then comes from the module functions,
    ``Guise.OrchardMask.get_user_agent(name, en)`` or
    ``Guise.RobotMask.get_android_user_agent(en, name)``; with ``min_os``, records of that
    name are drawn until one carries an OS version at least that high, so the record meets
    the filter too.  ``en`` asks for an English locale, as the modules' flag does.

    Every draw, the pick included, goes through the name ``random`` of the modules (that of
    ``Guise.RobotMask`` for the pick, or of ``Guise.OrchardMask`` when only iPhones match), so
    ``random.seed(n)`` or a :func:`seeded` block repeats the result.

    Raises ValueError naming the filters when no device passes them (or every one that does
    weighs 0), and as :func:`find_devices` does for a bad filter; also ValueError for a
    weight under 0 or not finite or for a weighed name in neither catalogue, and TypeError
    for weights that are not a mapping of numbers.
    """
    filters = {"kind": kind, "maker": maker, "min_os": min_os, "form": form,
               "min_width": min_width, "max_width": max_width}
    described = ", ".join(f"{key}={value!r}" for key, value in filters.items()
                          if value is not None) or "no filter"
    names = find_devices(kind=kind, maker=maker, min_os=min_os, form=form,
                         min_width=min_width, max_width=max_width)
    if not names:
        raise ValueError(f"no device matches {described}")
    if weights is not None:
        names, totals = _weighed(names, weights, described)
    else:
        totals = None
    return _draw_among(names, min_os, en, totals)


def _draw_among(names, min_os, en, totals=None):
    """Draw one of ``names`` (by the running totals of their weights, if given) and a record
    for it whose OS version is at least ``min_os``: the draws of :func:`draw_device`."""
    iphones = _orchard.DEVICE_CONFIGS
    picker = _orchard if all(name in iphones for name in names) else _robot
    if totals is None:
        name = picker.random.choice(names)
    else:
        point = picker.random.random() * totals[-1]
        name = names[bisect_right(totals, point, 0, len(names) - 1)]
    iphone = name in iphones
    lowest = None if min_os is None else _os_key(min_os)
    for _ in range(_MAX_REDRAWS):
        if iphone:
            record = _orchard.get_user_agent(name, en)
        else:
            record = _robot.get_android_user_agent(en, name)
        if lowest is None or _os_key(record["ios" if iphone else "android"]) >= lowest:
            return name, record
    raise RuntimeError(
        f"{_MAX_REDRAWS} records of {name!r} in a row had an OS version below {min_os!r}"
    )


# --- consistency check -----------------------------------------------------------------------

_IPHONE_UA = re.compile(
    r"Mozilla/5\.0 \(iPhone; CPU iPhone OS (?P<os1>[^ ]*) like Mac OS X\) "
    r"AppleWebKit/605\.1\.15 \(KHTML, like Gecko\) Mobile/(?P<build>[^ ]*) "
    r"Barcelona (?P<app>[^ ]*) \((?P<machine>[^;]*); iOS (?P<os2>[^;]*); "
    r"(?P<code>[^;]*); (?P<lang>[^;]*); scale=(?P<scale>[^;]*); (?P<resolution>[^;]*); "
    r"IABMV/1; (?P<ts>[0-9]+)\)"
)

_ANDROID_UA = re.compile(
    r"Mozilla/5\.0 \(Linux; Android (?P<os1>[^;]*); (?P<model1>[^;]*) Build/(?P<build>[^;]*); "
    r"wv\) AppleWebKit/537\.36 \(KHTML, like Gecko\) Version/4\.0 Chrome/(?P<chrome>[^ ]*) "
    r"Mobile Safari/537\.36 Barcelona (?P<app>[^ ]*) Android \((?P<api>[^/]*)/(?P<os2>[^;]*); "
    r"(?P<dpi>[^;]*)dpi; (?P<resolution>[^;]*); (?P<manufacturer>[^;]*); (?P<model2>[^;]*); "
    r"(?P<codename>[^;]*); (?P<chipset>[^;]*); (?P<code>[^;]*); (?P<ts>[0-9]+)\)"
)

#: The app versions that the iPhone module's version draw can give.
_APP_VERSION = re.compile(
    r"(421|423|424)\.0\.([0-9]|[1-4][0-9]|5[0-7])\.(48|57|72|80|99|109)\.(66|77|85|109)"
)


def _check_iphone(name, record, profile, problems):
    """Add the disagreements of an iPhone record to ``problems``."""
    ios, locale = record.get("ios"), tuple(record.get("locale") or ())
    m = _IPHONE_UA.fullmatch(record.get("ua") or "")
    if m is None:
        problems.append("ua is not an iPhone in-app agent string")
    else:
        for field in ("os1", "os2"):
            if m[field] != ios:
                problems.append(f"ua has iOS version {m[field]!r} where the record has {ios!r}")
        if (m["code"], m["lang"]) != locale:
            problems.append(
                f"ua has locale pieces {m['code']!r}, {m['lang']!r} "
                f"where the record has {locale!r}"
            )
        if not _APP_VERSION.fullmatch(m["app"]):
            problems.append(f"ua has app version {m['app']!r}, which no draw gives")
        if profile is not None:
            if m["machine"] not in profile["machine"]:
                problems.append(f"ua has machine {m['machine']!r}, not one of {name!r}")
            if m["scale"] != profile["scale"]:
                problems.append(
                    f"ua has scale {m['scale']!r} where {name!r} has {profile['scale']!r}"
                )
            if m["resolution"] != profile["resolution"]:
                problems.append(
                    f"ua has resolution {m['resolution']!r} where {name!r} has "
                    f"{profile['resolution']!r}"
                )
            if m["build"] not in _orchard.IOS_BUILDS.get(ios, ()):
                problems.append(f"ua has iOS build {m['build']!r}, not a build of {ios!r}")
    if profile is not None:
        if ios not in profile["ios_pool"]:
            problems.append(f"iOS version {ios!r} is not one that {name!r} runs")
        if profile["locale"] and tuple(profile["locale"]) != locale:
            problems.append(
                f"locale {locale!r} differs from the fixed {profile['locale']!r} of {name!r}"
            )


def _check_android(name, record, profile, problems):
    """Add the disagreements of an Android record to ``problems``."""
    version, model = record.get("android"), record.get("model")
    locale = tuple(record.get("locale") or ())
    m = _ANDROID_UA.fullmatch(record.get("ua") or "")
    if m is None:
        problems.append("ua is not an Android in-app agent string")
    else:
        for field in ("os1", "os2"):
            if m[field] != version:
                problems.append(
                    f"ua has Android version {m[field]!r} where the record has {version!r}"
                )
        for field in ("model1", "model2"):
            if m[field] != model:
                problems.append(f"ua has model {m[field]!r} where the record has {model!r}")
        if not locale or m["code"] != locale[0]:
            problems.append(f"ua has locale code {m['code']!r} where the record has {locale!r}")
        if not _APP_VERSION.fullmatch(m["app"]):
            problems.append(f"ua has app version {m['app']!r}, which no draw gives")
        if m["chrome"] not in _robot._ANDROID_CHROME_VERSIONS:
            problems.append(f"ua has engine version {m['chrome']!r}, which no draw gives")
        if profile is not None:
            for field in ("dpi", "resolution", "manufacturer", "chipset"):
                if m[field] != profile[field]:
                    problems.append(
                        f"ua has {field} {m[field]!r} where {name!r} has {profile[field]!r}"
                    )
            if (m["model1"], m["codename"]) not in profile["model_pool"]:
                problems.append(
                    f"ua has model and codename {m['model1']!r}, {m['codename']!r}, "
                    f"not a pair of {name!r}"
                )
            if (m["os1"], m["api"]) not in profile["android_pool"]:
                problems.append(
                    f"ua has Android {m['os1']!r} with API level {m['api']!r}, "
                    f"not a pair of {name!r}"
                )
            builds = _robot._ANDROID_BUILDS.get(profile["build_family"], ())
            if m["build"] not in [entry["build"] for entry in builds]:
                problems.append(
                    f"ua has build {m['build']!r}, "
                    f"not one of the {profile['build_family']!r} family"
                )
    if profile is not None:
        if model not in [pair[0] for pair in profile["model_pool"]]:
            problems.append(f"model {model!r} is not one of {name!r}")
        if version not in [pair[0] for pair in profile["android_pool"]]:
            problems.append(f"Android version {version!r} is not one that {name!r} runs")


def check_record(name: str, record: Mapping[str, Any]) -> list[str]:
    """Return the disagreements between an agent pair and its catalogue, as readable strings.

    The list is empty for every pair the modules produce.  What is checked, by kind of record:

    - iPhone (a record with "ios"): the agent string has the iPhone layout; the "ios" key
      stands in it twice; its two locale pieces (``; <code>; <lang>; scale=``) are the
      record's pair; the machine, scale, resolution and iOS build belong to the profile;
      "ios" is in the profile's pool, and a fixed profile locale is the record's;
    - Android (a record with "android"): the agent string has the Android layout; "android"
      and "model" each stand in it twice; the locale code stands before the build number;
      density, resolution, maker, chipset, codename, API level and build belong to the
      profile; "model" and "android" are in the profile's pools;
    - desktop (a record with "mobile" False): "ua", "viewport" and "locale" are those of
      the name's entry in ``Guise.BureauMask.USER_AGENTS``;
    - every kind: the name is in its catalogue, "viewport" is the catalogue's, "mobile" is
      True for a phone and False for a desktop, and the locale pair is a pair of strings.

    A name missing from the catalogue is reported, and the checks that need the catalogue
    entry are then skipped.  Nothing is drawn and nothing is raised for a mapping; a value
    that is not a mapping raises TypeError.
    """
    problems = []
    try:
        kind = _kind(record)
    except ValueError as error:
        return [str(error)]
    try:
        entry = _entry(kind, name, record)
    except ValueError as error:
        problems.append(str(error))
        entry = None
    for key in ("ua", "viewport", "mobile", "locale"):
        if key not in record:
            problems.append(f"record has no {key!r}")
    try:
        _split_pair(record.get("locale"))
    except ValueError as error:
        problems.append(f"locale: {error}")
    if kind == _IPHONE:
        _check_iphone(name, record, entry, problems)
    elif kind == _ANDROID:
        _check_android(name, record, entry, problems)
    elif entry is not None:
        for key in ("ua", "locale"):
            if record.get(key) != entry[key]:
                problems.append(f"{key} {record.get(key)!r} differs from {name!r}: {entry[key]!r}")
    if entry is not None and tuple(record.get("viewport") or ()) != tuple(entry["viewport"]):
        problems.append(
            f"viewport {record.get('viewport')!r} differs from {name!r}: {entry['viewport']!r}"
        )
    if "mobile" in record and record["mobile"] is not (kind != _DESKTOP):
        problems.append(f"mobile is {record['mobile']!r} for a {kind} record")
    return problems


# --- browser profiles ------------------------------------------------------------------------

#: One representative time zone for the region of each locale of the catalogues.
TIME_ZONES = {
    "US": "America/New_York",
    "GB": "Europe/London",
    "FR": "Europe/Paris",
    "DE": "Europe/Berlin",
    "ES": "Europe/Madrid",
    "BR": "America/Sao_Paulo",
    "IT": "Europe/Rome",
    "JP": "Asia/Tokyo",
    "KR": "Asia/Seoul",
    "CN": "Asia/Shanghai",
    "TW": "Asia/Taipei",
    "SA": "Asia/Riyadh",
    "RU": "Europe/Moscow",
    "TR": "Europe/Istanbul",
    "NL": "Europe/Amsterdam",
    "PL": "Europe/Warsaw",
    "SE": "Europe/Stockholm",
    "DK": "Europe/Copenhagen",
    "NO": "Europe/Oslo",
    "FI": "Europe/Helsinki",
    "ID": "Asia/Jakarta",
    "MY": "Asia/Kuala_Lumpur",
    "TH": "Asia/Bangkok",
    "VN": "Asia/Ho_Chi_Minh",
    "IN": "Asia/Kolkata",
    "UA": "Europe/Kyiv",
    "RO": "Europe/Bucharest",
    "CZ": "Europe/Prague",
    "HU": "Europe/Budapest",
    "GR": "Europe/Athens",
}

#: Touch points a phone reports; both Safari on iPhone and Chrome on Android say 5.
_TOUCH_POINTS = 5

#: ``navigator.platform`` of the phones.  Chrome on Android reports this fixed ARM value
#: whatever the processor (the reduced agent string's platform).
_PLATFORMS = {_IPHONE: "iPhone", _ANDROID: "Linux armv81"}

#: The brand that an Android web view puts beside "Chromium".
_WEBVIEW_BRAND = "Android WebView"

#: What the GREASE brand is built from: its two filler characters are picked from this
#: string, and its version from the three versions, by the major version of the browser.
_GREASE_CHARS = " (:-./);=?_"
_GREASE_VERSIONS = ("8", "99", "24")
_BRAND_ORDERS = ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0))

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

_CHROME_VERSION = re.compile(r" Chrome/(?P<full>(?P<major>[0-9]+)(?:\.[0-9]+){3}) ")


def _brands(major: int, brand: str | None, version: str, grease_version_suffix: str = ""):
    """The brand list Chromium builds for a major version, in its order.

    ``brand`` is the product's own brand (None for a plain Chromium build, which then lists
    only the GREASE brand and "Chromium"); ``version`` is the version each real brand gets,
    and the GREASE brand's version gets ``grease_version_suffix`` (".0.0.0" in the full
    version list).  The GREASE brand's name, version and place all follow from the major
    version, so every browser of one major version sends the same list.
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
        entries = [grease, chromium, {"brand": brand, "version": version}]
    listed = [None] * len(entries)
    for place, entry in zip(order, entries):
        listed[place] = entry
    return listed


def _sec_ch_ua(brands) -> str:
    """The Sec-CH-UA header value of a brand list."""
    return ", ".join(f'"{b["brand"]}";v="{b["version"]}"' for b in brands)


def _platform_version(version: str) -> str:
    """An Android version ("15", "8.1") with three parts, as a phone reports it ("15.0.0")."""
    parts = version.split(".")
    if not all(part.isdigit() for part in parts) or len(parts) > 3:
        raise ValueError(f"not an Android version: {version!r}")
    return ".".join(parts + ["0"] * (3 - len(parts)))


def _float32(value: float) -> float:
    """The value Chromium keeps for a scale factor: the nearest single-precision number."""
    return struct.unpack("f", struct.pack("f", value))[0]


def _screen(kind, entry, record):
    """(viewport, screen, scale factor) of a phone record, from its catalogue entry."""
    width, height = (int(v) for v in record["viewport"])
    if kind == _IPHONE:
        scale = float(entry["scale"])
        screen_height = height
    else:
        # Portrait: the shorter side of the resolution in the agent string spans the width.
        short, long = sorted(_size(entry["resolution"]))
        scale = _float32(short / width)
        screen_height = round(long / scale)
    viewport = {"width": width, "height": min(height, screen_height)}
    return viewport, {"width": width, "height": screen_height}, scale


def _android_metadata(record):
    """The user-agent metadata of an Android record, from its agent string."""
    version, model = record.get("android"), record.get("model")
    if not isinstance(version, str) or not isinstance(model, str):
        raise ValueError(
            f"an Android record needs str 'android' and 'model', got {version!r} and {model!r}"
        )
    m = _CHROME_VERSION.search(record["ua"])
    if m is None:
        raise ValueError("the Android agent string names no Chrome version")
    full, major = m["full"], int(m["major"])
    return {
        "brands": _brands(major, _WEBVIEW_BRAND, str(major)),
        "fullVersionList": _brands(major, _WEBVIEW_BRAND, full, ".0.0.0"),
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


def time_zone(pair: Sequence[str]) -> str:
    """Return the time zone of a locale pair's region: ``("uk_UA", "uk")`` gives "Europe/Kyiv".

    One representative zone per region (``TIME_ZONES``): the capital's or the largest
    city's.  Raises ValueError for a pair without a region, or with a region not listed.
    """
    tag = bcp47(pair)
    region = next((s for s in tag.split("-")[1:] if len(s) == 2 and s.isupper()), None)
    if region not in TIME_ZONES:
        raise ValueError(f"no time zone for the locale {tag!r}: its region is not one of "
                         f"{', '.join(TIME_ZONES)}")
    return TIME_ZONES[region]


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
    kind = _kind(record)
    if kind == _DESKTOP:
        raise ValueError(f"{name!r} is a desktop agent: browser_profile takes iPhone and "
                         "Android pairs")
    problems = check_record(name, record)
    if problems:
        raise ValueError(f"the record does not fit {name!r}: " + "; ".join(problems))
    return _phone_profile(kind, name, record)


def _phone_profile(kind, name, record):
    """The profile of a phone pair, without checking the record against its catalogue."""
    entry = _entry(kind, name, record)
    viewport, screen, scale = _screen(kind, entry, record)
    locale = record["locale"]
    metadata = _android_metadata(record) if kind == _ANDROID else None
    hints = {}
    if metadata is not None:
        hints = {"Sec-CH-UA": _sec_ch_ua(metadata["brands"]),
                 "Sec-CH-UA-Mobile": "?1", "Sec-CH-UA-Platform": '"Android"'}
    limits = []
    if kind == _IPHONE:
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
