"""The phone catalogues: what a record's kind is, which entry a name and record come from,
what a name holds, which names pass some filters, and drawing among them."""

import re
from bisect import bisect_right
from collections.abc import Mapping
from fractions import Fraction
from itertools import accumulate
from math import isfinite
from numbers import Rational, Real
from typing import Literal, TypeAlias, TypedDict

import Guise.BureauMask as _bureau
import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot
from Guise._kinds import ANDROID, DESKTOP, IPHONE, record_kind  # noqa: F401 (re-exported)
from Guise.records import AgentRecord, PhoneRecord

__all__ = ["device_info", "find_devices", "draw_device", "can_be_english", "english_record",
           "DeviceInfo", "IPhoneInfo", "AndroidInfo", "FormFactor"]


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


def shown(value, limit=60):
    """``repr(value)``, cut to about ``limit`` characters, for messages about any input."""
    if isinstance(value, str) and len(value) > limit:
        return f"{str.__str__(value)[:limit]!r}... ({len(value)} characters)"
    try:
        text = repr(value)
    except Exception:
        return f"<a {type(value).__name__}>"
    return text if len(text) <= limit else text[:limit] + "..."


def catalogue(kind):
    """The catalogue a kind of record comes from, read from its module at every call."""
    if kind == IPHONE:
        return _orchard.DEVICE_CONFIGS, "Guise.OrchardMask.DEVICE_CONFIGS"
    if kind == ANDROID:
        return _robot._ANDROID_DEVICE_CONFIGS, "Guise.RobotMask._ANDROID_DEVICE_CONFIGS"
    return _bureau.USER_AGENTS, "Guise.BureauMask.USER_AGENTS"


def _fits(kind, profile, record):
    """Whether a mobile profile could have produced the record (for names with two profiles).

    Values of the wrong type simply do not fit: nothing here hashes or converts them.
    """
    if kind == IPHONE:
        fixed, locale = profile.get("locale"), record.get("locale")
        return record.get("ios") in list(profile.get("ios_pool", ())) and (
            not fixed or isinstance(locale, (tuple, list)) and tuple(fixed) == tuple(locale)
        )
    versions = [version for version, _api in profile.get("android_pool", ())]
    models = [model for model, _codename in profile.get("model_pool", ())]
    return record.get("android") in versions and record.get("model") in models


def catalogue_entry(kind, name, record):
    """Return the catalogue entry for ``name``: the profile (or desktop entry) of the record.

    A name with several profiles gives the first one that could have produced the record,
    else its first profile.  Raises ValueError for a name the catalogue lacks.
    """
    table, where = catalogue(kind)
    if isinstance(name, str):
        name = str.__str__(name)  # a plain str: no hash or comparison of a subclass runs
    if not isinstance(name, str) or name not in table:
        raise ValueError(f"{kind} name {shown(name)} is not a key of {where}")
    if kind == DESKTOP:
        return table[name]
    profiles = table[name]
    for profile in profiles:
        if _fits(kind, profile, record):
            return profile
    return profiles[0]


class DesktopAgent(TypedDict):
    """What a desktop agent string names: see :func:`desktop_agent`."""

    browser: Literal["Chrome", "Edge", "Firefox", "Safari"]
    system: Literal["Windows", "macOS", "Linux"]
    #: The product's own version ("131.0.0.0", Edge's "Edg/" version, "133.0", "18.1").
    version: str
    #: The Chromium version an agent of the Chromium family carries, else None.
    chrome: str | None


#: The start of each desktop system's agent string, up to its platform part.
_DESKTOP_SYSTEMS = (
    ("Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64"),
    ("macOS", "Mozilla/5.0 (Macintosh; Intel Mac OS X "),
    ("Linux", "Mozilla/5.0 (X11; Linux x86_64"),
)


_FOUR_PART = re.compile(r"[0-9]+(?:\.[0-9]+){3}")
_SHORT_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+){0,2}")


def desktop_agent(ua: str) -> DesktopAgent:
    """The browser and system a desktop agent string names, with its versions.

    Reads the system from the start of the string (Windows 10, an Intel Mac, Linux on x86-64)
    and the browser from its last space-separated tokens: "Chrome/V Safari/537.36" (Chrome),
    the same followed by "Edg/V" (Edge), "Gecko/20100101 Firefox/V" (Firefox) and
    "Version/V Safari/605.1.15" (Safari).  Each version is matched on its own short token,
    so the time is linear in the string's length.  ValueError for any other string.
    """
    system = next((name for name, start in _DESKTOP_SYSTEMS if ua.startswith(start)), None)
    tokens = ua.rsplit(" ", 3)[-3:]
    found = None
    if len(tokens) == 3:
        first, second, last = tokens
        if last.startswith("Edg/") and second == "Safari/537.36" and first.startswith("Chrome/"):
            found = ("Edge", last[4:], first[7:])
        elif second.startswith("Chrome/") and last == "Safari/537.36":
            found = ("Chrome", second[7:], second[7:])
        elif second == "Gecko/20100101" and last.startswith("Firefox/"):
            found = ("Firefox", last[8:], None)
        elif second.startswith("Version/") and last == "Safari/605.1.15":
            found = ("Safari", second[8:], None)
    if found is not None:
        browser, version, chrome = found
        chromium = chrome is not None
        if (chromium and not (_FOUR_PART.fullmatch(version) and _FOUR_PART.fullmatch(chrome))
                or not chromium and not _SHORT_VERSION.fullmatch(version)):
            found = None
    if system is None or found is None:
        raise ValueError(f"not a desktop agent string of Chrome, Edge, Firefox or Safari on "
                         f"Windows, macOS or Linux: {shown(ua)}")
    return {"browser": browser, "system": system, "version": version, "chrome": chrome}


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


def device_facts(name):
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
    return device_facts(name)


def os_key(version):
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
    lowest = None if min_os is None else os_key(min_os)
    _width_bound(min_width, "min_width")
    _width_bound(max_width, "max_width")
    # The facts of device_facts, read straight from the profiles: only those the filters ask
    # about, and without building the lists (draw_device runs this at every draw).
    found = []
    for kind_name, table, pool in (("iphone", _orchard.DEVICE_CONFIGS, "ios_pool"),
                                   ("android", _robot._ANDROID_DEVICE_CONFIGS, "android_pool")):
        if wanted_kind is not None and kind_name != wanted_kind:
            continue
        for name, profiles in table.items():
            first = profiles[0]
            if wanted_form is not None and _form(first["viewport"]) != wanted_form:
                continue
            if maker is not None:
                made_by = "Apple" if kind_name == "iphone" else first["manufacturer"]
                if made_by.casefold() != maker.casefold():
                    continue
            if lowest is not None and not any(
                os_key(entry if kind_name == "iphone" else entry[0]) >= lowest
                for profile in profiles for entry in profile[pool]
            ):
                continue
            width = first["viewport"][0]
            if min_width is not None and width < min_width:
                continue
            if max_width is not None and width > max_width:
                continue
            found.append(name)
    return found


#: How many records :func:`draw_device` and :func:`english_record` draw for a name, at most,
#: to meet ``min_os`` and ``en``.
_MAX_REDRAWS = 1000


def _exact_weight(name, weight):
    """A weight as an exact fraction; TypeError or ValueError for what is not one of 0 or more.

    Ints and other rationals are taken exactly, whatever their size; other real numbers
    through float.
    """
    if isinstance(weight, bool) or not isinstance(weight, Real):
        raise TypeError(f"the weight of {name!r} is a number, got {shown(weight)}")
    try:
        if isinstance(weight, Rational):
            value = Fraction(int(weight.numerator), int(weight.denominator))
        else:
            number = float(weight)
            if not isfinite(number):
                raise ValueError
            value = Fraction(number)
    except (ValueError, OverflowError, ZeroDivisionError):
        value = None
    if value is None or value < 0:
        raise ValueError(f"the weight of {name!r} is a finite number of 0 or more, "
                         f"got {shown(weight)}")
    return value


def _weighed(names, weights, described):
    """The names with a weight above 0 and the running totals of their weights, as floats.

    The totals are those of the weights as floats when every weight and their sum fit in a
    float; otherwise every weight is first divided by the largest one (exactly), so that the
    largest counts 1 and the totals stay finite and in proportion.  A weight too small beside
    the largest to show as a float then counts 0.
    """
    if not isinstance(weights, Mapping):
        raise TypeError(f"weights map device names to numbers, got {type(weights).__name__}")
    known = set(_orchard.DEVICE_CONFIGS) | set(_robot._ANDROID_DEVICE_CONFIGS)
    exact = {}
    for name, weight in weights.items():
        if not isinstance(name, str) or name not in known:
            raise ValueError(f"weights name {shown(name)}, which is in neither phone catalogue")
        exact[name] = _exact_weight(name, weight)
    kept = [(name, exact.get(name, Fraction(1))) for name in names]
    kept = [(name, weight) for name, weight in kept if weight > 0]
    if not kept:
        raise ValueError(f"every device that matches {described} has weight 0")
    try:
        floats = [float(weight) for _, weight in kept]
        totals = list(accumulate(floats))
        if not isfinite(totals[-1]):
            raise OverflowError
    except OverflowError:
        largest = max(weight for _, weight in kept)
        kept = [(name, float(weight / largest)) for name, weight in kept]
        kept = [(name, weight) for name, weight in kept if weight > 0]
        totals = list(accumulate(weight for _, weight in kept))
    return [name for name, _ in kept], totals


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
    weighs 0 is never drawn.  Weights of any size work (``10**400``, three of ``1e308``):
    when one of them or their sum is beyond a float, all are divided by the largest before
    they are added up, so the picks stay in proportion.  The record then comes from the
    module functions, ``Guise.OrchardMask.get_user_agent(name, en)`` or
    ``Guise.RobotMask.get_android_user_agent(en, name)``; with ``min_os``, records of that
    name are drawn until one carries an OS version at least that high, so the record meets
    the filter too.

    ``en`` asks for an English locale, and the record always has one: the name is drawn
    among the matching names that :func:`can_be_english`, and a record with another
    language is drawn again (the "iPhone 12 Mini" has only non-English profiles, so it is
    never drawn with ``en``).

    Every draw, the pick included, goes through the name ``random`` of the modules (that of
    ``Guise.RobotMask`` for the pick, or of ``Guise.OrchardMask`` when only iPhones match), so
    ``random.seed(n)`` or a :func:`seeded` block repeats the result.

    Raises ValueError naming the filters when no device passes them (or every one that does
    weighs 0, or none can be English with ``en``), and as :func:`find_devices` does for a
    bad filter; also ValueError for a weight under 0 or not finite or for a weighed name in
    neither catalogue, and TypeError for weights that are not a mapping of numbers.
    """
    filters = {"kind": kind, "maker": maker, "min_os": min_os, "form": form,
               "min_width": min_width, "max_width": max_width}
    described = ", ".join(f"{key}={value!r}" for key, value in filters.items()
                          if value is not None) or "no filter"
    names = find_devices(kind=kind, maker=maker, min_os=min_os, form=form,
                         min_width=min_width, max_width=max_width)
    if not names:
        raise ValueError(f"no device matches {described}")
    if en:
        names = [name for name in names if can_be_english(name)]
        if not names:
            raise ValueError(f"no device that matches {described} has an English profile")
    if weights is not None:
        names, totals = _weighed(names, weights, described)
    else:
        totals = None
    return draw_among(names, min_os, en, totals)


def draw_among(names, min_os, en, totals=None):
    """Draw one of ``names`` (by the running totals of their weights, if given) and a record
    for it whose OS version is at least ``min_os``: the draws of :func:`draw_device`.

    With ``en``, names that cannot be English are left out first (the totals, which belong
    to ``names``, are made again without them), and records are drawn until one is English.
    ValueError when no name is left.
    """
    if en and not all(can_be_english(name) for name in names):
        if totals is not None:
            steps = [total - before for before, total in zip([0.0] + totals[:-1], totals)]
            kept = [(n, step) for n, step in zip(names, steps) if can_be_english(n)]
            totals = list(accumulate(step for _, step in kept)) or None
            names = [name for name, _ in kept]
        else:
            names = [name for name in names if can_be_english(name)]
        if not names:
            raise ValueError("none of the devices has an English profile")
    iphones = _orchard.DEVICE_CONFIGS
    picker = _orchard if all(name in iphones for name in names) else _robot
    if totals is None:
        name = picker.random.choice(names)
    else:
        point = picker.random.random() * totals[-1]
        name = names[bisect_right(totals, point, 0, len(names) - 1)]
    iphone = name in iphones
    lowest = None if min_os is None else os_key(min_os)
    for _ in range(_MAX_REDRAWS):
        if iphone:
            record = _orchard.get_user_agent(name, en)
        else:
            record = _robot.get_android_user_agent(en, name)
        if en and not is_english(record):
            continue
        if lowest is None or os_key(record["ios" if iphone else "android"]) >= lowest:
            return name, record
    wanted = " and ".join(filter(None, [min_os is not None and f"OS version {min_os!r}",
                                        en and "an English locale"]))
    raise RuntimeError(f"{_MAX_REDRAWS} records of {name!r} in a row lacked {wanted}")


def is_english(record: Mapping) -> bool:
    """Whether a record's locale pair is of the English language (("en_GB", "en"), ...)."""
    locale = record.get("locale")
    return isinstance(locale, (tuple, list)) and len(locale) == 2 and locale[1] == "en"


def _profiles_of(name):
    """The catalogue profiles of a phone name; ValueError for any other name."""
    for table in (_orchard.DEVICE_CONFIGS, _robot._ANDROID_DEVICE_CONFIGS):
        if isinstance(name, str) and name in table:
            return table[name]
    raise ValueError(
        f"device name {shown(name)} is not a key of Guise.OrchardMask.DEVICE_CONFIGS "
        "or Guise.RobotMask._ANDROID_DEVICE_CONFIGS"
    )


def can_be_english(name: str) -> bool:
    """Whether the modules can give a record of this phone name with an English locale.

    A name's profile gives the locale it fixes, when it fixes one, whatever ``en`` asks for;
    a name can be English when some profile fixes no locale or an English one.  Every name
    can, except the "iPhone 12 Mini": both its profiles fix a locale, ("id_ID", "id") and
    ("pt_BR", "pt").  Raises ValueError for a name in neither phone catalogue.
    """
    for profile in _profiles_of(name):
        fixed = profile.get("locale")
        if not fixed or fixed[1] == "en":
            return True
    return False


def english_record(kind: str, name: str | None = None) -> tuple[str, AgentRecord]:
    """Draw an agent pair whose locale is English, the way the module functions draw.

    ``kind`` is "iphone", "android" or "any".  Without a name, the pair is the module's own
    random draw with ``en`` set (``get_random_device(True)``,
    ``get_random_android_device(True)`` or the mixed ``get_random_agent(True)``), drawn
    again while its locale is not English: the same pairs as that call whenever it gives an
    English one, and otherwise the next English one it gives.  With a name ("iphone" or
    "android" only, in the catalogue's spelling), the record is that name's
    ``get_user_agent(name, True)`` or ``get_android_user_agent(True, name)``, drawn again
    while it is not English.  So ``english_record("iphone")`` never gives the "iPhone 12
    Mini", whose profiles fix non-English locales, and with kind "any" no desktop agent of
    another language comes out.

    Raises ValueError for an unknown kind, a name with kind "any", a name that is not in the
    kind's catalogue, or a name that cannot be English (:func:`can_be_english`), with a
    message that says why; TypeError for a kind or name that is not a str.  RuntimeError if
    a thousand draws in a row are not English, which the catalogues never allow.
    """
    if not isinstance(kind, str):
        raise TypeError(f"kind is one of 'iphone', 'android', 'any', got {shown(kind)}")
    chosen = _choose(kind, "kind", ("iphone", "android", "any"))
    if name is None:
        draw = {"iphone": lambda: _orchard.get_random_device(True),
                "android": lambda: _robot.get_random_android_device(True),
                "any": lambda: _robot.get_random_agent(True)}[chosen]
    else:
        if not isinstance(name, str):
            raise TypeError(f"name is a str such as 'iPhone 15', got {shown(name)}")
        if chosen == "any":
            raise ValueError("a device name goes with kind 'iphone' or 'android', not 'any'")
        table = _orchard.DEVICE_CONFIGS if chosen == "iphone" else _robot._ANDROID_DEVICE_CONFIGS
        if name not in table:
            label = "iPhone" if chosen == "iphone" else "Android"
            raise ValueError(f"{shown(name)} is not an {label} device name of the catalogue")
        if not can_be_english(name):
            fixed = ", ".join(repr(tuple(p["locale"])) for p in table[name])
            raise ValueError(f"{name!r} has no English profile: its records always carry "
                             f"one of the locales {fixed}")

        def draw():
            if chosen == "iphone":
                return name, _orchard.get_user_agent(name, True)
            return name, _robot.get_android_user_agent(True, name)
    for _ in range(_MAX_REDRAWS):
        pair = draw()
        if is_english(pair[1]):
            return pair
    raise RuntimeError(f"{_MAX_REDRAWS} draws in a row gave no English record")


class UnknownDevice(ValueError):
    """A device name that is not in the catalogue it was looked up in; the message says which
    names come closest."""


def closest_names(typed: str, names: list[str], count: int = 5) -> list[str]:
    """Up to ``count`` catalogue names that look like what was typed, the likeliest first."""
    # Imported here: only a name the catalogue lacks needs it, and it costs a plain draw of
    # the command line more than the draw itself.
    from difflib import SequenceMatcher

    key = typed.casefold()

    def likeness(name: str) -> tuple[bool, float]:
        folded = name.casefold()
        contains = bool(key) and (key in folded or folded in key)
        return contains, SequenceMatcher(None, key, folded).ratio()

    ranked = sorted(((likeness(name), name) for name in names),
                    key=lambda pair: pair[0], reverse=True)[:count]
    return [name for (contains, ratio), name in ranked if contains or ratio >= 0.6]


def resolve_name(kind: str, typed: str) -> str:
    """The catalogue's own spelling of a device name typed in any letter case.

    ``kind`` is "iphone" or "android".  Raises UnknownDevice, whose message names the closest
    names (shown with ``repr``, so control characters are escaped), for a name the catalogue
    lacks.
    """
    names = list(_orchard.DEVICE_CONFIGS if kind == "iphone" else _robot._ANDROID_DEVICE_CONFIGS)
    if typed in names:
        return typed
    same = [name for name in names if name.casefold() == typed.casefold()]
    if len(same) == 1:
        return same[0]
    label = "iPhone" if kind == "iphone" else "Android"
    message = f"unknown {label} device {typed!r}"
    closest = closest_names(typed, names)
    if closest:
        message += "\nclosest names: " + ", ".join(map(repr, closest))
    raise UnknownDevice(message)

