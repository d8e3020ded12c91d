"""Comparing a browser profile with what a probe saw: one row per value, and the iPhone
limits shown beside what this browser shows for each."""

from __future__ import annotations

import json
import os
from collections.abc import Mapping
from typing import Any

__all__ = ["compare", "limit_rows", "same_time_zone"]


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
    (None).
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
    return rows


def _safari_view(value: Any) -> str:
    return "(none)" if value is None else json.dumps(value)


def limit_rows(profile: Mapping[str, Any], seen: Mapping[str, Any]) -> list[dict[str, Any]]:
    """The profile's limits with what this browser shows for each: rows of
    ``{"property": ..., "safari": ..., "seen": ..., "note": ...}`` (values as text)."""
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
    return [{"property": limit["property"], "safari": _safari_view(limit["safari"]),
             "seen": shown.get(limit["property"], "?"), "note": limit["note"]}
            for limit in profile.get("limits") or []]
