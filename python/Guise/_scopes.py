"""The scopes a page can open, and what Chromium shows in some of them whatever a client sends.

A browser profile must hold wherever a page can look: in the page itself and in everything it
opens.  :data:`SCOPES` names each of those places as the probe reports them.
:data:`SCOPE_LIMITS` lists what Chromium (156, headless on Linux) shows in some scopes however
the DevTools overrides are applied, found by experiment: each comes into a profile's
``limits`` with its scopes and the profile's own value, and the probe shows it apart instead
of comparing it.  Nothing of it is patched with injected scripts.
"""

from __future__ import annotations

import copy
from collections.abc import Mapping
from typing import Any

__all__ = ["SCOPES", "DOCUMENT_SCOPES", "WORKER_SCOPES", "SCOPE_LIMITS", "limits_for",
           "scope_limits"]

#: Every scope, by the names the probe reports them under: the page itself, a same-origin
#: frame, a frame from another site (in a process of its own), a popup with its opener and
#: one without (``window.open(url, "_blank", "noopener")``, as a ``target=_blank`` link opens
#: it), a second page the client opens in the same context, a dedicated worker and the worker
#: it starts, a shared worker, a service worker, the page navigating itself (``location.href``,
#: as a link does) to the site of its cross-site frame, and a later navigation the client
#: makes to another site.
SCOPES = ("page", "frame", "cross-frame", "popup", "noopener-popup", "new-page", "worker",
          "nested-worker", "shared", "service", "self-navigation", "navigation")

#: The scopes that are documents (the others are workers: no screen, no touch points, no
#: ``navigator.vendor``).
DOCUMENT_SCOPES = ("page", "frame", "cross-frame", "popup", "noopener-popup", "new-page",
                   "self-navigation", "navigation")

#: The scopes that are workers.
WORKER_SCOPES = tuple(scope for scope in SCOPES if scope not in DOCUMENT_SCOPES)

#: What Chromium shows in some scopes whatever the commands: the property, its scopes (in
#: the order of SCOPES), the profile's value it misses (a key of the profile, or a function of
#: it), what shows instead, and when the limit holds: "always", or only for a profile without
#: (or with) user-agent metadata.
SCOPE_LIMITS: tuple[dict[str, Any], ...] = (
    {"property": "navigator.platform", "scopes": ("worker", "nested-worker", "shared", "service"),
     "expected": "platform", "shows": 'the host\'s ("Linux x86_64")', "when": "always"},
    {"property": "navigator.userAgent", "scopes": ("shared", "service"),
     "expected": "user_agent",
     "shows": "the browser's own agent string (only --user-agent, browser-wide, changes it)",
     "when": "always"},
    {"property": "navigator.userAgentData", "scopes": ("shared", "service"),
     "expected": "user_agent_metadata",
     "shows": 'Chromium\'s own brands, platform "Linux", mobile false', "when": "no metadata"},
    {"property": "Intl locale", "scopes": ("service",), "expected": "locale",
     "shows": "at times the browser's own (en-US): a service worker can take its default "
              "locale before the override reaches its process (seen on a loaded machine)",
     "when": "always"},
    *({"property": name, "scopes": ("self-navigation",), "expected": key,
       "shows": "the browser's own (the host's platform, no touch points, en-US, UTC): the "
                "page navigated itself into the process of its cross-site frame, and the "
                "frame's session took the overrides of that process with it as it went",
       "when": "always"}
      for name, key in (("navigator.platform", "platform"),
                        ("navigator.maxTouchPoints", "max_touch_points"),
                        ("Intl locale", "locale"), ("Intl timeZone", "timezone"))),
    {"property": "screen, devicePixelRatio", "scopes": ("cross-frame",),
     "expected": lambda p: (f"{p['screen']['width']}x{p['screen']['height']} @ "
                            f"{p['device_scale_factor']}"),
     "shows": "the browser's real screen (headless: 800x600 @ 1) when the frame runs in a "
              "process of its own; only --screen-info (browser-wide) changes it",
     "when": "always"},
    {"property": "Sec-CH-UA, -Mobile, -Platform", "scopes": ("noopener-popup",),
     "expected": "client_hints",
     "shows": "its own client hints on the popup's document request (sent even for a "
              "profile without metadata)", "when": "always"},
    {"property": "User-Agent, Accept-Language", "scopes": ("nested-worker", "service"),
     "expected": lambda p: {"User-Agent": p["user_agent"],
                            "Accept-Language": p["accept_language"]},
     "shows": "the browser's own on the service worker's script (and install-time imports) "
              "and on the script of a worker started by a worker", "when": "always"},
)


def limits_for(has_metadata: bool, scope: str | None = None) -> list[dict[str, Any]]:
    """The rows of :data:`SCOPE_LIMITS` that hold for a profile with or without metadata (in
    one scope, or in any)."""
    return [limit for limit in SCOPE_LIMITS
            if (scope is None or scope in limit["scopes"])
            and limit["when"] != ("metadata" if not has_metadata else "no metadata")]


def scope_limits(profile: Mapping[str, Any]) -> list[dict[str, Any]]:
    """The scope limits of a profile as entries of its ``limits``: ``{"property", "scopes",
    "expected", "note"}``, with the profile's own value as "expected"."""
    entries = []
    for limit in limits_for(profile["user_agent_metadata"] is not None):
        expected = limit["expected"]
        value = expected(profile) if callable(expected) else profile[expected]
        entries.append({"property": limit["property"], "scopes": list(limit["scopes"]),
                        "expected": copy.deepcopy(value),
                        "note": "Chromium shows " + limit["shows"]})
    return entries
