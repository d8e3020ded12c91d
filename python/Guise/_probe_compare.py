"""Comparing a browser profile with what a probe saw: one row per value, and the iPhone
limits shown beside what this browser shows for each."""

from __future__ import annotations

import json
import os
from collections.abc import Mapping
from typing import Any

__all__ = ["compare", "limit_rows", "same_time_zone", "scope_rows", "scope_limit_rows"]


#: Where the system keeps its time zone files.
ZONE_DIR = os.environ.get("TZDIR") or "/usr/share/zoneinfo"


def same_time_zone(a: str, b: str) -> bool:
    """Whether two zone names are one zone: equal, or linked to one file by the system.

    Browsers may answer with an older name (Europe/Kiev for Europe/Kyiv, Asia/Calcutta for
    Asia/Kolkata); the system's time zone database links such names to one file.
    """
    if a == b:
        return True
    if not all(isinstance(z, str) and z and ".." not in z for z in (a, b)):
        return False
    paths = [os.path.join(ZONE_DIR, z) for z in (a, b)]
    if not all(os.path.isfile(path) for path in paths):
        return False
    return os.path.samefile(*paths)


def _brand_list(value: Any) -> Any:
    return [{"brand": b.get("brand"), "version": b.get("version")} for b in value or []]


def compare(profile: Mapping[str, Any], seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """Compare a profile with what a probe saw; one row per value.

    Each row is ``{"what": ..., "expected": ..., "seen": ..., "ok": bool}``.  Headers the
    profile does not send (the client hints of an iPhone profile) are expected to be absent
    (None).  The rows of the top document come first, then one per scope the page opened
    (see :func:`scope_rows`), when ``seen`` has them.
    """
    page, headers = seen["page"], seen["headers"]
    rows = []

    def row(what: str, expected: Any, got: Any, ok: bool | None = None) -> None:
        rows.append({"what": what, "expected": expected, "seen": got,
                     "ok": expected == got if ok is None else ok})

    row("navigator.userAgent", profile["user_agent"], page["userAgent"])
    row("navigator.platform", profile["platform"], page["platform"])
    row("navigator.language", profile["languages"][0], page["language"])
    row("navigator.languages", list(profile["languages"]), page["languages"])
    row("navigator.maxTouchPoints", profile["max_touch_points"], page["maxTouchPoints"])
    row("innerWidth", profile["viewport"]["width"], page["innerWidth"])
    row("innerHeight", profile["viewport"]["height"], page["innerHeight"])
    row("screen.width", profile["screen"]["width"], page["screenWidth"])
    row("screen.height", profile["screen"]["height"], page["screenHeight"])
    row("devicePixelRatio", profile["device_scale_factor"], page["devicePixelRatio"])
    row("Intl locale", profile["locale"], page["locale"])
    row("Intl timeZone", profile["timezone"], page["timeZone"],
        same_time_zone(profile["timezone"], page["timeZone"]))
    metadata = profile.get("user_agent_metadata")
    if metadata is not None:
        data = page.get("userAgentData") or {}
        row("userAgentData.brands", _brand_list(metadata["brands"]),
            _brand_list(data.get("brands")))
        row("userAgentData.mobile", metadata["mobile"], data.get("mobile"))
        row("userAgentData.platform", metadata["platform"], data.get("platform"))
        for key in ("model", "platformVersion", "architecture", "bitness", "wow64",
                    "formFactors"):
            row(f"userAgentData {key}", metadata[key], data.get(key))
        row("userAgentData uaFullVersion", metadata["fullVersion"], data.get("uaFullVersion"))
        row("userAgentData fullVersionList", _brand_list(metadata["fullVersionList"]),
            _brand_list(data.get("fullVersionList")))
    hints = profile.get("client_hints") or {}
    expected_headers = {"User-Agent": profile["user_agent"],
                        "Accept-Language": profile["accept_language"]}
    for name in ("Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform"):
        expected_headers[name] = hints.get(name)
    for name, value in expected_headers.items():
        row(f"header {name}", value, headers.get(name.lower()))
    return rows + scope_rows(profile, seen)


def _safari_view(value: Any) -> str:
    return "(none)" if value is None else json.dumps(value)


def limit_rows(profile: Mapping[str, Any], seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """The profile's limits that hold in the page itself (those of its engine) with what this
    browser shows for each: rows of ``{"property", "expected", "value", "seen", "note"}``
    ("expected" and "seen" as text, "value" the profile's expected value itself)."""
    page = seen["page"]
    data = page.get("userAgentData")
    shown = {
        "navigator.userAgentData": "(none)" if data is None else json.dumps(
            {"brands": data.get("brands"), "mobile": data.get("mobile"),
             "platform": data.get("platform")}),
        "navigator.vendor": json.dumps(page.get("vendor")),
        "window.chrome": "an object" if page.get("hasChromeObject") else "(none)",
        "navigator.standalone": _safari_view(page.get("standalone")),
        "navigator.oscpu": _safari_view(page.get("oscpu")),
        "navigator.buildID": _safari_view(page.get("buildID")),
        "navigator.productSub": _safari_view(page.get("productSub")),
        "engine": "Blink",
    }
    return [{"property": limit["property"], "expected": _safari_view(limit["expected"]),
             "value": limit["expected"], "seen": shown.get(limit["property"], "?"),
             "note": limit["note"]}
            for limit in profile.get("limits") or [] if "page" in limit["scopes"]]


def _scope_checks(profile: Mapping[str, Any], scope: str,
                  report: Mapping[str, Any]) -> list[dict[str, Any]]:
    """One row per value a scope reported that the profile decides, leaving out the limits
    of the profile that hold in that scope."""
    from Guise._probe_server import DOCUMENT_SCOPES

    values, headers = report["values"], report["headers"]
    metadata = profile.get("user_agent_metadata")
    limited = {limit["property"] for limit in profile.get("limits") or []
               if scope in limit["scopes"]}
    document = scope in DOCUMENT_SCOPES
    rows: list[dict[str, Any]] = []

    def row(what: str, expected: Any, got: Any, ok: bool | None = None) -> None:
        rows.append({"what": what, "expected": expected, "seen": got,
                     "ok": expected == got if ok is None else ok})

    if "navigator.userAgent" not in limited:
        row("navigator.userAgent", profile["user_agent"], values["userAgent"])
    if "navigator.platform" not in limited:
        row("navigator.platform", profile["platform"], values["platform"])
    row("navigator.languages", list(profile["languages"]), values["languages"])
    if document and "navigator.maxTouchPoints" not in limited:
        row("navigator.maxTouchPoints", profile["max_touch_points"], values["maxTouchPoints"])
    if document:
        if "screen, devicePixelRatio" not in limited:
            row("screen.width", profile["screen"]["width"], values["screenWidth"])
            row("screen.height", profile["screen"]["height"], values["screenHeight"])
            row("devicePixelRatio", profile["device_scale_factor"], values["devicePixelRatio"])
    if "Intl locale" not in limited:
        row("Intl locale", profile["locale"], values["locale"])
    if "Intl timeZone" not in limited:
        row("Intl timeZone", profile["timezone"], values["timeZone"],
            same_time_zone(profile["timezone"], values["timeZone"]))
    if metadata is not None and "navigator.userAgentData" not in limited:
        data = values.get("userAgentData") or {}
        row("userAgentData.brands", _brand_list(metadata["brands"]),
            _brand_list(data.get("brands")))
        row("userAgentData.mobile", metadata["mobile"], data.get("mobile"))
        row("userAgentData.platform", metadata["platform"], data.get("platform"))
        row("userAgentData model", metadata["model"], data.get("model"))
        row("userAgentData platformVersion", metadata["platformVersion"],
            data.get("platformVersion"))
        row("userAgentData fullVersionList", _brand_list(metadata["fullVersionList"]),
            _brand_list(data.get("fullVersionList")))
    # The headers of the scope's own request (its document or script) and of its fetch.
    # Chromium sends no client hints from a worker, emulated or not (nor does a phone).
    hints = (profile.get("client_hints") or {}) if document else {}
    load = "document" if document else "script"
    for label, sent, limits_apply in ((load, report.get("script") or {}, True),
                                      ("header", headers, False)):
        if not (limits_apply and "User-Agent, Accept-Language" in limited):
            row(f"{label} User-Agent", profile["user_agent"], sent.get("user-agent"))
            row(f"{label} Accept-Language", profile["accept_language"],
                sent.get("accept-language"))
        if not (limits_apply and "Sec-CH-UA, -Mobile, -Platform" in limited):
            for name in ("Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform"):
                row(f"{label} {name}", hints.get(name), sent.get(name.lower()))
    return rows


def scope_rows(profile: Mapping[str, Any], seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """One row per scope the probe page opened: ``{"what": "scope NAME", "expected": ...,
    "seen": ..., "ok": bool, "details": [rows of each value]}``.  A scope where every value
    matches reads "N values" on both sides; otherwise expected and seen map each value that
    differs to the profile's and the scope's."""
    rows = []
    for scope, report in (seen.get("scopes") or {}).items():
        details = _scope_checks(profile, scope, report)
        wrong = [d for d in details if not d["ok"]]
        if wrong:
            expected: Any = {d["what"]: d["expected"] for d in wrong}
            got: Any = {d["what"]: d["seen"] for d in wrong}
        else:
            expected = got = f"{len(details)} values"
        rows.append({"what": f"scope {scope}", "expected": expected, "seen": got,
                     "ok": not wrong, "details": details})
    return rows


def _shown(scope: str, prop: str, report: Mapping[str, Any] | None) -> str:
    """What a scope showed for a limit's property, as text."""
    if report is None:
        return "(not opened by the probe)"
    values = report["values"]
    if prop == "navigator.platform":
        return json.dumps(values["platform"])
    if prop == "navigator.userAgent":
        return json.dumps(values["userAgent"])
    if prop == "Intl locale":
        return json.dumps(values["locale"])
    if prop == "Intl timeZone":
        return json.dumps(values["timeZone"])
    if prop == "navigator.maxTouchPoints":
        return json.dumps(values["maxTouchPoints"])
    if prop == "navigator.userAgentData":
        data = values.get("userAgentData")
        return "(none)" if data is None else json.dumps(
            {k: data.get(k) for k in ("brands", "mobile", "platform")})
    if prop == "screen, devicePixelRatio":
        return f"{values['screenWidth']}x{values['screenHeight']} @ {values['devicePixelRatio']}"
    if prop.startswith("Sec-CH-UA"):
        return _safari_view((report.get("script") or {}).get("sec-ch-ua"))
    if prop.startswith("User-Agent"):
        script = report.get("script") or {}
        return _safari_view(script.get("user-agent"))
    return "?"


def scope_limit_rows(profile: Mapping[str, Any],
                     seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """The profile's limits that hold only in some scopes, with what this browser showed in
    the first of them that the probe opened: rows of ``{"property", "scopes", "expected",
    "note", "seen"}``."""
    scopes = seen.get("scopes") or {}
    rows = []
    for limit in profile.get("limits") or []:
        names = limit["scopes"]
        if "page" in names:
            continue
        first = next((name for name in names if name in scopes), names[0])
        rows.append({"property": limit["property"], "scopes": ", ".join(names),
                     "expected": limit["expected"], "note": limit["note"],
                     "seen": f"{first}: {_shown(first, limit['property'], scopes.get(first))}"})
    return rows
