"""Record checks: what in an agent pair disagrees with its agent string or catalogue.

Every check here is safe on any mapping: the fields are read once into plain values, each
field's type and text are checked before anything else uses it, and the patterns run only on
texts of bounded length, with every group stopping at the delimiter that follows it, so no
input makes them backtrack more than linearly.
"""

import re
from collections.abc import Mapping
from typing import Any

import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot
from Guise._catalogue import ANDROID, DESKTOP, IPHONE, catalogue_entry, record_kind, shown

__all__ = ["check_record"]

#: The longest agent string a record may carry (the catalogues' longest is under 300).
MAX_AGENT = 1024


#: The longest value of any other text field of a record (a locale piece, an OS version or a
#: model code).
MAX_FIELD = 64


#: The largest viewport side, in CSS pixels, a record or profile may give (the catalogues'
#: largest is under 2000).
MAX_PIXELS = 16384


#: Characters no text field may hold: C0 and C1 control characters, DEL, the Unicode line and
#: paragraph separators (all of which break a line somewhere), double quotes and backslashes
#: (which end or escape a quoted header or flag value).
_UNSAFE = re.compile(r'[\x00-\x1f\x7f-\x9f\u2028\u2029"\\]')


def text_problem(field: str, value: str, limit: int) -> str | None:
    """Why a str cannot stand in a record or profile field, or None when it can.

    Too long, or holding a character of ``_UNSAFE``, or flag-like text: a value that starts
    with "-", or a space-separated piece of it that does, which a command line split on spaces
    would take for an option.
    """
    if len(value) > limit:
        return f"{field} is {len(value)} characters long, more than {limit}"
    found = _UNSAFE.search(value)
    if found is not None:
        char = found.group()
        what = {'"': "a double quote", "\\": "a backslash"}.get(
            char, f"a control character (U+{ord(char):04X})")
        return f"{field} holds {what}"
    if value.startswith("-") or " -" in value:
        piece = next(piece for piece in value.split(" ") if piece.startswith("-"))
        return f"{field} holds flag-like text {shown(piece)}"
    return None


def _plain_str(value):
    """A str subclass instance as a plain str (its own methods are never called), else None."""
    return str.__str__(value) if isinstance(value, str) else None


def _plain_pair(value, item_type):
    """A list or tuple of two items of ``item_type`` as a plain tuple, else None.

    Ints must be exactly ints (a bool is not one), from 1 to MAX_PIXELS; a str subclass
    instance is taken as a plain str.
    """
    if type(value) not in (list, tuple) or len(value) != 2:
        return None
    if item_type is int:
        ok = all(type(item) is int and 1 <= item <= MAX_PIXELS for item in value)
        return tuple(value) if ok else None
    return (_plain_str(value[0]), _plain_str(value[1])) if all(
        isinstance(item, str) for item in value) else None


def _type_name(value):
    """The name of a value's type with its article: "an int", "a list"."""
    name = type(value).__name__
    return f"{'an' if name[:1].lower() in 'aeiou' else 'a'} {name}"


#: The text fields of a record besides the locale, with their longest allowed value.
_TEXT_FIELDS = {"ua": MAX_AGENT, "ios": MAX_FIELD, "android": MAX_FIELD, "model": MAX_FIELD}


def read_fields(values: Mapping[str, Any]) -> tuple[dict[str, Any], list[str]]:
    """The fields of a record that are usable, as plain values, and a problem for each other.

    ``values`` is a dict with str keys.  A field is usable when it has its type ("ua", "ios",
    "android" and "model" a str, "viewport" a pair of ints, "mobile" a bool, "locale" a pair
    of str, not both empty) and every text in it passes :func:`text_problem`.  Missing fields
    are neither usable nor problems: what a record must hold depends on its kind.
    """
    clean, problems = {}, []
    for field, limit in _TEXT_FIELDS.items():
        if field not in values:
            continue
        text = _plain_str(values[field])
        if text is None:
            problems.append(f"{field} is {_type_name(values[field])}, not a str")
            continue
        problem = text_problem(field, text, limit)
        if problem is None:
            clean[field] = text
        else:
            problems.append(problem)
    if "viewport" in values:
        viewport = _plain_pair(values["viewport"], int)
        if viewport is None:
            problems.append(f"viewport is not a pair of ints from 1 to {MAX_PIXELS}: "
                            f"{shown(values['viewport'])}")
        else:
            clean["viewport"] = viewport
    if "mobile" in values:
        if type(values["mobile"]) is bool:
            clean["mobile"] = values["mobile"]
        else:
            problems.append(f"mobile is {_type_name(values['mobile'])}, not a bool")
    if "locale" in values:
        locale = _plain_pair(values["locale"], str)
        if locale is None or not any(locale):
            problems.append("locale is not a pair of str such as ('en_US', 'en'): "
                            f"{shown(values['locale'])}")
        else:
            problem = next(filter(None, (text_problem("locale", piece, MAX_FIELD)
                                         for piece in locale)), None)
            if problem is None:
                clean["locale"] = locale
            else:
                problems.append(problem)
    return clean, problems


def usable_fields(record: Mapping[str, Any], kind: str) -> dict[str, Any]:
    """The known fields of a record of this kind as plain values; ValueError naming every
    field that is bad or missing.

    For the builders that use a record without checking it against its catalogue.
    """
    values = _snapshot(record)
    clean, problems = read_fields(values)
    problems += [f"record has no {key!r}" for key in _COMMON_KEYS + _KIND_KEYS[kind]
                 if key not in values]
    if problems:
        raise ValueError("the record has unusable fields: " + "; ".join(problems))
    return clean


def _snapshot(record):
    """The str-keyed items of a mapping as a plain dict (TypeError for anything else)."""
    if not isinstance(record, Mapping):
        raise TypeError(f"expected an agent record (a dict), got {type(record).__name__}")
    return {key: value for key, value in record.items() if type(key) is str}


# Each group excludes the character that follows it in the layout, so it ends at the first
# place it can and the match is linear in the length of the string.
_IPHONE_UA = re.compile(
    r"Mozilla/5\.0 \(iPhone; CPU iPhone OS (?P<os1>[^ ]*) like Mac OS X\) "
    r"AppleWebKit/605\.1\.15 \(KHTML, like Gecko\) Mobile/(?P<build>[^ ]*) "
    r"Barcelona (?P<app>[^ ]*) \((?P<machine>[^;]*); iOS (?P<os2>[^;]*); "
    r"(?P<code>[^;]*); (?P<lang>[^;]*); scale=(?P<scale>[^;]*); (?P<resolution>[^;]*); "
    r"IABMV/1; (?P<ts>[0-9]+)\)"
)


# A model holds spaces ("Pixel 7 Pro") but never "/", so it ends before the first " Build/";
# the density ends at the "d" of "dpi".
_ANDROID_UA = re.compile(
    r"Mozilla/5\.0 \(Linux; Android (?P<os1>[^;]*); (?P<model1>[^;/]*) Build/(?P<build>[^;]*); "
    r"wv\) AppleWebKit/537\.36 \(KHTML, like Gecko\) Version/4\.0 Chrome/(?P<chrome>[^ ]*) "
    r"Mobile Safari/537\.36 Barcelona (?P<app>[^ ]*) Android \((?P<api>[^/]*)/(?P<os2>[^;]*); "
    r"(?P<dpi>[^;d]*)dpi; (?P<resolution>[^;]*); (?P<manufacturer>[^;]*); (?P<model2>[^;]*); "
    r"(?P<codename>[^;]*); (?P<chipset>[^;]*); (?P<code>[^;]*); (?P<ts>[0-9]+)\)"
)


#: The agent string layout of each kind of phone record.
AGENT_LAYOUTS = {IPHONE: _IPHONE_UA, ANDROID: _ANDROID_UA}


#: The app versions that the iPhone module's version draw can give (the draw's choices are
#: constants of generate_barcelona_version, which the modules do not expose as tables).
_APP_VERSION = re.compile(
    r"(421|423|424)\.0\.([0-9]|[1-4][0-9]|5[0-7])\.(48|57|72|80|99|109)\.(66|77|85|109)"
)


#: The app build numbers that end an agent string: what generate_timestamp (and RobotMask's
#: _timestamp) draws from, likewise a constant of the draw.
_BUILD_NUMBERS = ("922050745", "918016277", "925944384")


def _check_draws(m, problems):
    """Add a problem for an app version or build number in a layout match that no draw gives."""
    if not _APP_VERSION.fullmatch(m["app"]):
        problems.append(f"ua has app version {shown(m['app'])}, which no draw gives")
    if m["ts"] not in _BUILD_NUMBERS:
        problems.append(f"ua has build number {shown(m['ts'])}, which no draw gives")


def _check_iphone(name, clean, profile, problems):
    """Add the disagreements of an iPhone record's usable fields to ``problems``."""
    ios, locale, ua = clean.get("ios"), clean.get("locale"), clean.get("ua")
    m = None if ua is None else _IPHONE_UA.fullmatch(ua)
    if ua is not None and m is None:
        problems.append("ua is not an iPhone in-app agent string")
    if m is not None:
        if ios is not None:
            for field in ("os1", "os2"):
                if m[field] != ios:
                    problems.append(
                        f"ua has iOS version {shown(m[field])} where the record has {ios!r}")
        if locale is not None and (m["code"], m["lang"]) != locale:
            problems.append(
                f"ua has locale pieces {shown(m['code'])}, {shown(m['lang'])} "
                f"where the record has {locale!r}"
            )
        _check_draws(m, problems)
        if profile is not None:
            if m["machine"] not in profile["machine"]:
                problems.append(f"ua has machine {shown(m['machine'])}, not one of {name!r}")
            if m["scale"] != profile["scale"]:
                problems.append(
                    f"ua has scale {shown(m['scale'])} where {name!r} has {profile['scale']!r}"
                )
            if m["resolution"] != profile["resolution"]:
                problems.append(
                    f"ua has resolution {shown(m['resolution'])} where {name!r} has "
                    f"{profile['resolution']!r}"
                )
            if ios is not None and m["build"] not in _orchard.IOS_BUILDS.get(ios, ()):
                problems.append(f"ua has iOS build {shown(m['build'])}, not a build of {ios!r}")
    if profile is not None:
        if ios is not None and ios not in profile["ios_pool"]:
            problems.append(f"iOS version {ios!r} is not one that {name!r} runs")
        if profile["locale"] and locale is not None and tuple(profile["locale"]) != locale:
            problems.append(
                f"locale {locale!r} differs from the fixed {profile['locale']!r} of {name!r}"
            )


def _check_android(name, clean, profile, problems):
    """Add the disagreements of an Android record's usable fields to ``problems``."""
    version, model = clean.get("android"), clean.get("model")
    locale, ua = clean.get("locale"), clean.get("ua")
    m = None if ua is None else _ANDROID_UA.fullmatch(ua)
    if ua is not None and m is None:
        problems.append("ua is not an Android in-app agent string")
    if m is not None:
        if version is not None:
            for field in ("os1", "os2"):
                if m[field] != version:
                    problems.append(f"ua has Android version {shown(m[field])} where the "
                                    f"record has {version!r}")
        if model is not None:
            for field in ("model1", "model2"):
                if m[field] != model:
                    problems.append(
                        f"ua has model {shown(m[field])} where the record has {model!r}")
        if locale is not None and m["code"] != locale[0]:
            problems.append(
                f"ua has locale code {shown(m['code'])} where the record has {locale!r}")
        _check_draws(m, problems)
        if m["chrome"] not in _robot._ANDROID_CHROME_VERSIONS:
            problems.append(f"ua has engine version {shown(m['chrome'])}, which no draw gives")
        if profile is not None:
            for field in ("dpi", "resolution", "manufacturer", "chipset"):
                if m[field] != profile[field]:
                    problems.append(
                        f"ua has {field} {shown(m[field])} where {name!r} has "
                        f"{profile[field]!r}"
                    )
            if (m["model1"], m["codename"]) not in profile["model_pool"]:
                problems.append(
                    f"ua has model and codename {shown(m['model1'])}, {shown(m['codename'])}, "
                    f"not a pair of {name!r}"
                )
            if (m["os1"], m["api"]) not in profile["android_pool"]:
                problems.append(
                    f"ua has Android {shown(m['os1'])} with API level {shown(m['api'])}, "
                    f"not a pair of {name!r}"
                )
            builds = _robot._ANDROID_BUILDS.get(profile["build_family"], ())
            if m["build"] not in [entry["build"] for entry in builds]:
                problems.append(
                    f"ua has build {shown(m['build'])}, "
                    f"not one of the {profile['build_family']!r} family"
                )
    if profile is not None:
        if model is not None and model not in [pair[0] for pair in profile["model_pool"]]:
            problems.append(f"model {model!r} is not one of {name!r}")
        if version is not None and version not in [pair[0] for pair in profile["android_pool"]]:
            problems.append(f"Android version {version!r} is not one that {name!r} runs")


#: The keys every record holds, and those each kind adds.
_COMMON_KEYS = ("ua", "viewport", "mobile", "locale")
_KIND_KEYS = {IPHONE: ("ios",), ANDROID: ("android", "model"), DESKTOP: ()}


def inspect_record(name: Any, record: Mapping[str, Any]):
    """Check a pair: ``(kind, entry, clean, problems)``.

    ``kind`` is None when the record's kind cannot be told, ``entry`` the catalogue entry the
    record comes from (None when the name is not in the catalogue), ``clean`` the usable
    fields as :func:`read_fields` gives them and ``problems`` every disagreement found.
    TypeError for a record that is not a mapping.
    """
    if not isinstance(record, Mapping):
        record_kind(record)  # raises the TypeError every helper raises for a non-mapping
    try:
        values = _snapshot(record)
    except Exception as error:  # a mapping of the caller's own type that cannot be read
        return None, None, {}, [f"the record cannot be read: {type(error).__name__}"]
    clean, problems = read_fields(values)
    try:
        kind = record_kind(values)
    except ValueError as error:
        return None, None, clean, [str(error)] + problems
    if isinstance(name, str):
        name = str.__str__(name)
    try:
        entry = catalogue_entry(kind, name, clean)
    except ValueError as error:
        problems.append(str(error))
        entry = None
    for key in _COMMON_KEYS + _KIND_KEYS[kind]:
        if key not in values:
            problems.append(f"record has no {key!r}")
    if kind == IPHONE:
        _check_iphone(name, clean, entry, problems)
    elif kind == ANDROID:
        _check_android(name, clean, entry, problems)
    elif entry is not None:
        for key, wanted in (("ua", entry["ua"]), ("locale", tuple(entry["locale"]))):
            if key in clean and clean[key] != wanted:
                problems.append(f"{key} {shown(clean[key])} differs from {name!r}: {wanted!r}")
    if entry is not None and "viewport" in clean and clean["viewport"] != tuple(
            entry["viewport"]):
        problems.append(
            f"viewport {clean['viewport']!r} differs from {name!r}: {entry['viewport']!r}"
        )
    if "mobile" in clean and clean["mobile"] is not (kind != DESKTOP):
        problems.append(f"mobile is {clean['mobile']!r} for a {kind} record")
    return kind, entry, clean, problems


def check_record(name: str, record: Mapping[str, Any]) -> list[str]:
    """Return the disagreements between an agent pair and its catalogue, as readable strings.

    The list is empty for every pair the modules produce.  First each field must have its
    type: "ua", "ios", "android" and "model" a str, "viewport" a pair of ints, "mobile" a
    bool and "locale" a pair of str (lists do as well as tuples).  Every text must be short
    (the agent string at most 1024 characters, any other at most 64) and hold no control
    character (C0, DEL, C1, or the Unicode line and paragraph separators), no double quote,
    no backslash and no flag-like text (the value, or a space-separated piece of it,
    starting with "-").  A field that fails is reported by name and left out of the checks
    that would use it.  Then, by kind of record:

    - iPhone (a record with "ios"): the agent string has the iPhone layout; the "ios" key
      stands in it twice; its two locale pieces (``; <code>; <lang>; scale=``) are the
      record's pair; the machine, scale, resolution and iOS build belong to the profile;
      the app version and the build number at the end are ones the draws give; "ios" is in
      the profile's pool, and a fixed profile locale is the record's;
    - Android (a record with "android"): the agent string has the Android layout; "android"
      and "model" each stand in it twice; the locale code stands before the build number;
      density, resolution, maker, chipset, codename, API level and build belong to the
      profile; the engine version, the app version and the build number at the end are ones
      the draws give; "model" and "android" are in the profile's pools;
    - desktop (a record with "mobile" False): "ua", "viewport" and "locale" are those of
      the name's entry in ``Guise.BureauMask.USER_AGENTS``;
    - every kind: the record holds every key of its kind, the name is in its catalogue,
      "viewport" is the catalogue's, and "mobile" is True for a phone and False for a desktop.

    A name missing from the catalogue is reported, and the checks that need the catalogue
    entry are then skipped.  Nothing is drawn, and nothing is raised for a mapping, whatever
    it holds; a value that is not a mapping raises TypeError.  The checks take time in
    proportion to the size of the record at most.
    """
    return inspect_record(name, record)[3]
