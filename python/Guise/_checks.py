"""Record checks: what in an agent pair disagrees with its agent string or catalogue."""

import re
from collections.abc import Mapping
from typing import Any

import Guise.OrchardMask as _orchard
import Guise.RobotMask as _robot
from Guise._catalogue import ANDROID, DESKTOP, IPHONE, catalogue_entry, record_kind
from Guise._locales import split_pair

__all__ = ["check_record"]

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
        kind = record_kind(record)
    except ValueError as error:
        return [str(error)]
    try:
        entry = catalogue_entry(kind, name, record)
    except ValueError as error:
        problems.append(str(error))
        entry = None
    for key in ("ua", "viewport", "mobile", "locale"):
        if key not in record:
            problems.append(f"record has no {key!r}")
    try:
        split_pair(record.get("locale"))
    except ValueError as error:
        problems.append(f"locale: {error}")
    if kind == IPHONE:
        _check_iphone(name, record, entry, problems)
    elif kind == ANDROID:
        _check_android(name, record, entry, problems)
    elif entry is not None:
        for key in ("ua", "locale"):
            if record.get(key) != entry[key]:
                problems.append(f"{key} {record.get(key)!r} differs from {name!r}: {entry[key]!r}")
    if entry is not None and tuple(record.get("viewport") or ()) != tuple(entry["viewport"]):
        problems.append(
            f"viewport {record.get('viewport')!r} differs from {name!r}: {entry['viewport']!r}"
        )
    if "mobile" in record and record["mobile"] is not (kind != DESKTOP):
        problems.append(f"mobile is {record['mobile']!r} for a {kind} record")
    return problems
