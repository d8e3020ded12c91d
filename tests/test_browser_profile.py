"""Browser profiles without a browser: the values, the DevTools commands and flags made from
them, the brand lists, time zones, and the comparison the probe prints."""

import copy
import json
import math
import os
import random
import unittest
import unittest.mock

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
from Guise import _catalogue, _checks, _hints, _probe_compare, _profiles, automation
from Guise.automation import (
    FLAG_LIMITS,
    accept_language,
    browser_profile,
    cdp_commands,
    check_profile,
    check_record,
    chromium_args,
    client_hints,
    navigator_languages,
    seeded,
    time_zone,
)

from Guise._scopes import DOCUMENT_SCOPES, SCOPES
from support import RecordingRandom, use_random

PIXEL = (
    "Google Pixel 7 Pro",
    {
        "ua": "Mozilla/5.0 (Linux; Android 14; Pixel 7 Pro Build/BP1A.250505.002; wv) "
        "AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/145.0.7478.30 Mobile "
        "Safari/537.36 Barcelona 421.0.7.72.109 Android (34/14; 512dpi; 1440x3120; Google; "
        "Pixel 7 Pro; cheetah; google; id_ID; 922050745)",
        "viewport": (412, 892), "mobile": True, "locale": ("id_ID", "id"),
        "android": "14", "model": "Pixel 7 Pro",
    },
)

IPHONE = (
    "iPhone 14 Plus",
    {
        "ua": "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 "
        "(KHTML, like Gecko) Mobile/22B83 Barcelona 423.0.32.80.66 (iPhone14,8; iOS 18_1; "
        "es_ES; es; scale=3.00; 1284x2778; IABMV/1; 918016277)",
        "viewport": (428, 926), "mobile": True, "locale": ("es_ES", "es"), "ios": "18_1",
    },
)

PIXEL_METADATA = {
    "brands": [{"brand": "Not:A-Brand", "version": "99"},
               {"brand": "Android WebView", "version": "145"},
               {"brand": "Chromium", "version": "145"}],
    "fullVersionList": [{"brand": "Not:A-Brand", "version": "99.0.0.0"},
                        {"brand": "Android WebView", "version": "145.0.7478.30"},
                        {"brand": "Chromium", "version": "145.0.7478.30"}],
    "fullVersion": "145.0.7478.30",
    "platform": "Android", "platformVersion": "14.0.0", "architecture": "", "bitness": "",
    "model": "Pixel 7 Pro", "mobile": True, "wow64": False, "formFactors": ["Mobile"],
}


def many_pairs():
    with seeded(31):
        pairs = [orchard.get_random_device(i % 2 == 0) for i in range(150)]
        pairs += [robot.get_random_android_device(i % 2 == 0) for i in range(150)]
        pairs += [(n, orchard.get_user_agent(n, False)) for n in orchard.list_devices()]
        pairs += [(n, robot.get_android_user_agent(False, n))
                  for n in robot.list_android_devices()]
    return pairs



# What Chromium shows in some scopes whatever the commands: (property, scopes).  The
# userAgentData row holds only for a profile without metadata.
SCOPE_ROWS = (
    ("navigator.platform", ["worker", "nested-worker", "shared", "service"]),
    ("navigator.userAgent", ["shared", "service"]),
    ("navigator.userAgentData", ["shared", "service"]),
    ("Intl locale", ["service"]),
    ("navigator.platform", ["self-navigation"]),
    ("navigator.maxTouchPoints", ["self-navigation"]),
    ("Intl locale", ["self-navigation"]),
    ("Intl timeZone", ["self-navigation"]),
    ("screen, devicePixelRatio", ["cross-frame"]),
    ("Sec-CH-UA, -Mobile, -Platform", ["noopener-popup"]),
    ("User-Agent, Accept-Language", ["nested-worker", "service"]),
)
NO_METADATA = "navigator.userAgentData"


def scope_limits_of(platform, agent, accept, screen, hints, metadata, touch=5,
                    zone="Asia/Jakarta"):
    """The scope limits a profile with these values has, without their notes."""
    values = {"navigator.platform": platform, "navigator.userAgent": agent,
              NO_METADATA: None, "Intl locale": accept.split(",")[0],
              "navigator.maxTouchPoints": touch, "Intl timeZone": zone,
              "screen, devicePixelRatio": screen,
              "Sec-CH-UA, -Mobile, -Platform": hints,
              "User-Agent, Accept-Language": {"User-Agent": agent, "Accept-Language": accept}}
    return [{"property": prop, "scopes": scopes, "expected": values[prop]}
            for prop, scopes in SCOPE_ROWS if not (prop == NO_METADATA and metadata)]


def without_notes(limits):
    return [{key: value for key, value in lim.items() if key != "note"} for lim in limits]


class CatalogueLookupTest(unittest.TestCase):
    def test_browser_profile_finds_the_entry_once(self):
        for pair in (PIXEL, IPHONE):
            with self.subTest(name=pair[0]):
                found = unittest.mock.Mock(wraps=_catalogue.catalogue_entry)
                with unittest.mock.patch.object(_checks, "catalogue_entry", found), \
                        unittest.mock.patch.object(_profiles, "catalogue_entry", found):
                    browser_profile(*pair)
                self.assertEqual(found.call_count, 1)


class BrandListTest(unittest.TestCase):

    def test_brand_lists_of_known_releases(self):
        # The Sec-CH-UA headers that Chrome releases sent: the GREASE brand's name, version and
        # place all change with the major version.
        cases = {
            114: '"Not.A/Brand";v="8", "Chromium";v="114", "Google Chrome";v="114"',
            116: '"Chromium";v="116", "Not)A;Brand";v="24", "Google Chrome";v="116"',
            120: '"Not_A Brand";v="8", "Chromium";v="120", "Google Chrome";v="120"',
            124: '"Chromium";v="124", "Google Chrome";v="124", "Not-A.Brand";v="99"',
            127: '"Not)A;Brand";v="99", "Google Chrome";v="127", "Chromium";v="127"',
            131: '"Google Chrome";v="131", "Chromium";v="131", "Not_A Brand";v="24"',
        }
        for major, header in cases.items():
            with self.subTest(major=major):
                brands = _hints.brands(major, "Google Chrome", str(major))
                self.assertEqual(_hints.sec_ch_ua(brands), header)
                full = _hints.brands(major, "Google Chrome", f"{major}.0.1.2", ".0.0.0")
                self.assertEqual([b["brand"] for b in full], [b["brand"] for b in brands])
                self.assertEqual({b["version"] for b in full} - {f"{major}.0.1.2"},
                                 {next(b["version"] for b in brands
                                       if b["brand"].startswith("Not")) + ".0.0.0"})


class ProfileTest(unittest.TestCase):

    def test_android_profile(self):
        name, record = PIXEL
        profile = browser_profile(name, record)
        profile["limits"] = without_notes(profile["limits"])
        self.assertEqual(profile, {
            "kind": "android",
            "name": "Google Pixel 7 Pro",
            "user_agent": record["ua"],
            "platform": "Linux armv81",
            "max_touch_points": 5,
            "languages": ["id-ID", "id"],
            "accept_language": "id-ID,id;q=0.9",
            "locale": "id-ID",
            "timezone": "Asia/Jakarta",
            # 1440x3120 at 1440 / 412 in single precision: 893 high, the viewport's 892 fits
            "viewport": {"width": 412, "height": 892},
            "screen": {"width": 412, "height": 893},
            "device_scale_factor": 3.495145559310913,
            "mobile": True,
            "touch": True,
            "user_agent_metadata": PIXEL_METADATA,
            "client_hints": {
                "Sec-CH-UA": '"Not:A-Brand";v="99", "Android WebView";v="145", '
                             '"Chromium";v="145"',
                "Sec-CH-UA-Mobile": "?1",
                "Sec-CH-UA-Platform": '"Android"',
            },
            "limits": scope_limits_of("Linux armv81", PIXEL[1]["ua"], "id-ID,id;q=0.9",
                                      "412x893 @ 3.495145559310913", {
                "Sec-CH-UA": '"Not:A-Brand";v="99", "Android WebView";v="145", '
                             '"Chromium";v="145"',
                "Sec-CH-UA-Mobile": "?1",
                "Sec-CH-UA-Platform": '"Android"',
            }, PIXEL_METADATA),
        })

    def test_iphone_profile(self):
        name, record = IPHONE
        profile = browser_profile(name, record)
        limits = profile.pop("limits")
        self.assertEqual(profile, {
            "kind": "iphone", "name": "iPhone 14 Plus", "user_agent": record["ua"],
            "platform": "iPhone", "max_touch_points": 5, "languages": ["es-ES", "es"],
            "accept_language": "es-ES,es;q=0.9", "locale": "es-ES", "timezone": "Europe/Madrid",
            "viewport": {"width": 428, "height": 926}, "screen": {"width": 428, "height": 926},
            "device_scale_factor": 3.0, "mobile": True, "touch": True,
            "user_agent_metadata": None, "client_hints": {},
        })
        engine = [lim for lim in limits if "page" in lim["scopes"]]
        self.assertEqual([(lim["property"], lim["expected"]) for lim in engine], [
            ("navigator.userAgentData", None), ("navigator.vendor", "Apple Computer, Inc."),
            ("window.chrome", None), ("navigator.standalone", False), ("engine", "WebKit"),
        ])
        # The engine's properties that workers have hold in every scope, the others in the
        # documents.
        self.assertEqual(engine[0]["scopes"], list(SCOPES))
        self.assertEqual(engine[1]["scopes"], list(DOCUMENT_SCOPES))
        self.assertTrue(all(lim["note"] for lim in limits))
        self.assertEqual(without_notes(limits[len(engine):]), scope_limits_of(
            "iPhone", record["ua"], "es-ES,es;q=0.9", "428x926 @ 3.0", {}, None,
            zone="Europe/Madrid"))

    def test_profiles_agree_with_their_records(self):
        for name, record in many_pairs():
            with self.subTest(name=name, ua=record["ua"]):
                profile = browser_profile(name, record)
                self.assertEqual(json.loads(json.dumps(profile)), profile)
                self.assertIsNone(check_profile(json.loads(json.dumps(profile))))
                self.assertEqual(profile["user_agent"], record["ua"])
                self.assertEqual(profile["languages"], navigator_languages(record["locale"]))
                self.assertEqual(profile["accept_language"], accept_language(record["locale"]))
                self.assertNotIn(";", ",".join(profile["languages"]))
                # The agent string states the resolution: the screen at its scale gives it.
                resolution = automation.device_info(name)["resolution"]
                self.assertIn(f"; {resolution};", record["ua"])
                width, height = sorted(map(int, resolution.split("x")))
                screen, scale = profile["screen"], profile["device_scale_factor"]
                self.assertEqual(round(screen["width"] * scale, 3), width)
                self.assertLessEqual(abs(screen["height"] * scale - height), scale / 2)
                self.assertEqual(profile["viewport"]["width"], record["viewport"][0])
                self.assertEqual(profile["viewport"]["height"],
                                 min(record["viewport"][1], screen["height"]))
                if "ios" in record:
                    self.assertEqual((profile["user_agent_metadata"], profile["client_hints"]),
                                     (None, {}))
                    self.assertEqual(len(profile["limits"]), 16)
                else:
                    hints = client_hints(name, record)
                    self.assertEqual(profile["user_agent_metadata"], hints["metadata"])
                    self.assertEqual(profile["client_hints"], hints["headers"])
                    self.assertEqual([lim["property"] for lim in profile["limits"]],
                                     [lim[0] for lim in SCOPE_ROWS if lim[0] != NO_METADATA])

    def test_bad_pairs(self):
        pixel, iphone = PIXEL[1], IPHONE[1]
        edge = dict(bureau.USER_AGENTS["Edge Windows"])
        # name, record, error, a fragment of its message
        cases = [
            ("Google Pixel 7 Pro", dict(pixel, model="Pixel 99"), ValueError,
             "does not fit 'Google Pixel 7 Pro'"),
            ("Google Pixel 7 Pro", dict(pixel, locale=("fr_FR", "fr")), ValueError,
             "locale code"),
            ("iPhone 14 Plus", dict(iphone, viewport=(390, 844)), ValueError, "viewport"),
            ("iPhone 99", iphone, ValueError, "'iPhone 99'"),
            ("Google Pixel 7 Pro", iphone, ValueError, "'Google Pixel 7 Pro'"),
            ("Google Pixel 7 Pro", [("ua", "x")], TypeError, "list"),
            ("Google Pixel 7 Pro", {"ua": "x", "mobile": True}, ValueError, "kind"),
            ("Edge Windows", dict(edge, viewport=(1920, 1080)), ValueError, "viewport"),
            ("Edge Windows", dict(edge, locale=("fr_FR", "fr")), ValueError, "locale"),
            ("Opera Windows", edge, ValueError, "'Opera Windows'"),
        ]
        for name, record, error, fragment in cases:
            with self.subTest(name=name, fragment=fragment):
                with self.assertRaises(error) as caught:
                    browser_profile(name, record)
                self.assertIn(fragment, str(caught.exception))
        # A pair that passes check_record but gives a locale no browser takes as a tag.
        code = pixel["locale"][0]
        odd = dict(pixel, locale=(code + "_x", "id"), ua=pixel["ua"].replace(
            f"; {code}; ", f"; {code}_x; "))
        self.assertEqual(check_record(PIXEL[0], odd), [])
        self.assertIn("locale", str(self.assert_raises_value_error(PIXEL[0], odd)))
        # A record that fails the check names every disagreement.
        bad = dict(pixel, model="Pixel 99", viewport=(1, 1))
        message = str(self.assert_raises_value_error(PIXEL[0], bad))
        for problem in check_record(PIXEL[0], bad):
            self.assertIn(problem, message)

    def assert_raises_value_error(self, name, record):
        with self.assertRaises(ValueError) as caught:
            browser_profile(name, record)
        return caught.exception


class DesktopProfileTest(unittest.TestCase):
    # name: navigator.platform, (screen width, height, scale factor), and for a browser that
    # sends client hints its brand, hint platform and platform version
    CASES = {
        "Chrome Windows": ("Win32", (1920, 1080, 1.0), ("Google Chrome", "Windows", "10.0.0")),
        "Edge Windows": ("Win32", (1536, 864, 1.25), ("Microsoft Edge", "Windows", "10.0.0")),
        "Firefox Windows": ("Win32", (1366, 768, 1.0), None),
        "Safari macOS": ("MacIntel", (1440, 900, 2.0), None),
        "Chrome macOS": ("MacIntel", (1512, 982, 2.0), ("Google Chrome", "macOS", "15.1.0")),
        "Firefox Linux": ("Linux x86_64", (1920, 1080, 1.0), None),
        "Chrome Linux": ("Linux x86_64", (1600, 900, 1.0), ("Google Chrome", "Linux", "")),
    }
    FIREFOX_LIMITS = ["navigator.userAgentData", "navigator.vendor", "window.chrome",
                      "navigator.oscpu", "navigator.buildID", "navigator.productSub", "engine"]
    SAFARI_LIMITS = ["navigator.userAgentData", "navigator.vendor", "window.chrome", "engine"]

    def test_edge_profile(self):
        record = bureau.USER_AGENTS["Edge Windows"]
        brands = [("Microsoft Edge", "131"), ("Chromium", "131"), ("Not_A Brand", "24")]
        profile = browser_profile("Edge Windows", record)
        profile["limits"] = without_notes(profile["limits"])
        hints = {
            "Sec-CH-UA": '"Microsoft Edge";v="131", "Chromium";v="131", "Not_A Brand";v="24"',
            "Sec-CH-UA-Mobile": "?0", "Sec-CH-UA-Platform": '"Windows"',
        }
        self.assertEqual(profile, {
            "kind": "desktop", "name": "Edge Windows", "user_agent": record["ua"],
            "platform": "Win32", "max_touch_points": 0, "languages": ["en-US", "en"],
            "accept_language": "en-US,en;q=0.9", "locale": "en-US",
            "timezone": "America/New_York",
            # the inner size of a maximised window on a 1920x1080 laptop screen at 125 %
            "viewport": {"width": 1536, "height": 864}, "screen": {"width": 1536, "height": 864},
            "device_scale_factor": 1.25, "mobile": False, "touch": False,
            "user_agent_metadata": {
                "brands": [{"brand": b, "version": v} for b, v in brands],
                "fullVersionList": [{"brand": b, "version": v + ".0.0.0"} for b, v in brands],
                "fullVersion": "131.0.0.0", "platform": "Windows", "platformVersion": "10.0.0",
                "architecture": "x86", "bitness": "64", "model": "", "mobile": False,
                "wow64": False, "formFactors": ["Desktop"],
            },
            "client_hints": hints,
            "limits": scope_limits_of("Win32", record["ua"], "en-US,en;q=0.9",
                                      "1536x864 @ 1.25", hints, True, touch=0,
                                      zone="America/New_York"),
        })

    def test_every_desktop_agent(self):
        self.assertEqual(set(self.CASES), set(bureau.USER_AGENTS))
        for name, record in bureau.USER_AGENTS.items():
            platform, (width, height, scale), hints = self.CASES[name]
            with self.subTest(name=name):
                profile = browser_profile(name, record)
                self.assertIsNone(check_profile(json.loads(json.dumps(profile))))
                self.assertEqual(
                    {key: profile[key] for key in ("platform", "max_touch_points", "mobile",
                                                   "touch", "screen", "device_scale_factor")},
                    {"platform": platform, "max_touch_points": 0, "mobile": False,
                     "touch": False, "screen": {"width": width, "height": height},
                     "device_scale_factor": scale})
                self.assertEqual(profile["viewport"], dict(zip(("width", "height"),
                                                               record["viewport"])))
                self.assertEqual(profile["languages"], navigator_languages(record["locale"]))
                self.assertEqual(profile["timezone"], time_zone(record["locale"]))
                metadata = profile["user_agent_metadata"]
                if hints is None:
                    self.assertEqual((metadata, profile["client_hints"]), (None, {}))
                    self.assertIsNone(client_hints(name, record))
                    wanted = self.FIREFOX_LIMITS if "Firefox" in name else self.SAFARI_LIMITS
                    self.assertEqual([lim["property"] for lim in profile["limits"]],
                                     wanted + [prop for prop, _ in SCOPE_ROWS])
                    continue
                brand, hint_platform, version = hints
                self.assertEqual(metadata["brands"], _hints.brands(131, brand, "131"))
                self.assertEqual((metadata["platform"], metadata["platformVersion"]),
                                 (hint_platform, version))
                self.assertEqual(profile["client_hints"]["Sec-CH-UA-Platform"],
                                 f'"{hint_platform}"')
                self.assertEqual(client_hints(name, record),
                                 {"metadata": metadata, "headers": profile["client_hints"]})
                self.assertEqual([lim["property"] for lim in profile["limits"]],
                                 [prop for prop, _ in SCOPE_ROWS if prop != NO_METADATA])

    def test_firefox_values_follow_the_agent_string(self):
        # navigator.oscpu is the platform part of Firefox's agent string (without "X11; ").
        for name in ("Firefox Windows", "Firefox Linux"):
            with self.subTest(name=name):
                record = bureau.USER_AGENTS[name]
                limits = {lim["property"]: lim["expected"]
                          for lim in browser_profile(name, record)["limits"]}
                self.assertIn(f" {limits['navigator.oscpu']}; rv:",
                              record["ua"].replace("(", "( "))
                self.assertEqual(limits["navigator.vendor"], "")

    def test_screen_for_a_window(self):
        # system, inner window size, the screen that holds it and its scale factor
        cases = [
            ("Windows", (1536, 864), (1536, 864, 1.25)),
            ("Windows", (1280, 700), (1280, 720, 1.5)),
            ("Windows", (1440, 900), (1920, 1080, 1.0)),
            ("Windows", (1367, 768), (1536, 864, 1.25)),
            ("macOS", (1440, 901), (1512, 982, 2.0)),
            ("macOS", (1600, 1000), (1728, 1117, 2.0)),
            ("Linux", (1600, 900), (1600, 900, 1.0)),
            # larger than every listed screen: a screen of its own size
            ("Linux", (3000, 1200), (3000, 1200, 1.0)),
        ]
        for system, (width, height), screen in cases:
            with self.subTest(system=system, window=(width, height)):
                self.assertEqual(_profiles.desktop_screen(system, width, height), screen)

    def test_agent_strings(self):
        chrome = bureau.USER_AGENTS["Chrome Windows"]["ua"]
        edge = bureau.USER_AGENTS["Edge Windows"]["ua"]
        for name, record in bureau.USER_AGENTS.items():
            with self.subTest(name=name):
                agent = _catalogue.desktop_agent(record["ua"])
                self.assertEqual((agent["browser"], agent["system"]),
                                 tuple(name.split()))
        self.assertEqual(_catalogue.desktop_agent(edge.replace("Edg/131.0.0.0",
                                                               "Edg/131.0.2903.86")),
                         {"browser": "Edge", "system": "Windows", "version": "131.0.2903.86",
                          "chrome": "131.0.0.0"})
        for ua in ["", chrome.replace("Chrome/131.0.0.0", "Chrome/131"),
                   chrome.replace("Windows NT 10.0", "Windows NT 6.1"),
                   chrome + " OPR/115.0.0.0", edge.replace("Edg/131.0.0.0", "Edg/x"),
                   PIXEL[1]["ua"], IPHONE[1]["ua"]]:
            with self.subTest(ua=ua), self.assertRaises(ValueError):
                _catalogue.desktop_agent(ua)


def changed(profile, path, value):
    """A deep copy of the profile with the value at a path of keys and indexes set (or, for
    the value DROP, removed)."""
    profile = copy.deepcopy(profile)
    target = profile
    for key in path[:-1]:
        target = target[key]
    if value is DROP:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return profile


DROP = object()


class CheckProfileTest(unittest.TestCase):
    """The builders that take a profile refuse one that browser_profile could not have made."""

    # the field the message names, the path changed, the value put there
    COMMON = [
        ("user_agent", ("user_agent",), PIXEL[1]["ua"] + "\n--remote-debugging-port=9227"),
        ("user_agent", ("user_agent",), "Mozilla/5.0 \"quoted\""),
        ("user_agent", ("user_agent",), "Mozilla/5.0 (X11; Linux x86_64)"),
        ("user_agent", ("user_agent",), 5),
        ("user_agent", ("user_agent",), "x" * 2000),
        ("platform", ("platform",), DROP),
        ("'extra'", ("extra",), 1),
        ("kind", ("kind",), "ipad"),
        ("kind", ("kind",), ["iphone"]),
        ("name", ("name",), "Phone 99"),
        ("name", ("name",), "--flag"),
        ("platform", ("platform",), "Linux armv7l"),
        ("max_touch_points", ("max_touch_points",), True),
        ("max_touch_points", ("max_touch_points",), 5.0),
        ("languages", ("languages",), []),
        ("languages", ("languages",), "en-US"),
        ("languages", ("languages",), ["en-US", "en-US"]),
        ("languages[0]", ("languages",), ["en US"]),
        ("languages[0]", ("languages",), ["en-US\n"]),
        ("languages[1]", ("languages",), ["en-US", "--lang=x"]),
        ("accept_language", ("accept_language",), "id-ID,id;q=0.9\r\nX-Evil: 1"),
        ("accept_language", ("accept_language",), None),
        ("locale", ("locale",), "en_US"),
        ("locale", ("locale",), "ro-RO"),  # not the first language
        ("timezone", ("timezone",), "Mars/Olympus_Mons"),
        ("timezone", ("timezone",), "../../etc/passwd"),
        ("timezone", ("timezone",), None),
        ("viewport.width", ("viewport", "width"), 0),
        ("viewport.width", ("viewport", "width"), 10**9),
        ("viewport.width", ("viewport", "width"), "412"),
        ("viewport.height", ("viewport", "height"), True),
        ("viewport", ("viewport", "height"), DROP),
        ("screen", ("screen",), [412, 893]),
        ("screen.height", ("screen", "height"), -1),
        ("device_scale_factor", ("device_scale_factor",), math.nan),
        ("device_scale_factor", ("device_scale_factor",), math.inf),
        ("device_scale_factor", ("device_scale_factor",), -1.0),
        ("device_scale_factor", ("device_scale_factor",), 0.0),
        ("device_scale_factor", ("device_scale_factor",), 11.0),
        ("device_scale_factor", ("device_scale_factor",), 3),
        ("mobile", ("mobile",), 1),
        ("touch", ("touch",), None),
        ("limits", ("limits",), [{"property": "x", "scopes": ["page"], "expected": None,
                                  "note": "y"}]),
        ("limits", ("limits", 0, "scopes"), ["page"]),
    ]
    # What a desktop profile has and a phone's must not.
    PHONE = [
        ("name", ("kind",), "desktop"),
        ("platform", ("platform",), "Win32"),
        ("max_touch_points", ("max_touch_points",), 0),
        ("mobile", ("mobile",), False),
        ("touch", ("touch",), False),
    ]
    ANDROID = [
        ("user_agent_metadata", ("user_agent_metadata",), None),
        ("user_agent_metadata", ("user_agent_metadata", "extra"), 1),
        ("user_agent_metadata.brands[0].brand", ("user_agent_metadata", "brands", 0, "brand"),
         'Chromium"; v="1'),
        ("user_agent_metadata.brands", ("user_agent_metadata", "brands"), []),
        ("user_agent_metadata.fullVersion", ("user_agent_metadata", "fullVersion"), "1\n2"),
        ("user_agent_metadata.platform", ("user_agent_metadata", "platform"), "Windows"),
        ("user_agent_metadata.mobile", ("user_agent_metadata", "mobile"), "yes"),
        ("client_hints", ("client_hints", "Sec-CH-UA-Mobile"), "?0"),
        # a scope limit whose value is not the profile's
        ("limits", ("limits", 0, "expected"), "Linux x86_64"),
    ]
    IPHONE = [
        ("user_agent_metadata", ("user_agent_metadata",), PIXEL_METADATA),
        ("client_hints", ("client_hints",), {"Sec-CH-UA-Mobile": "?1"}),
        ("limits", ("limits",), []),
    ]
    # A desktop profile must be the one of its catalogue entry, field for field.
    CHROME = [
        ("user_agent", ("kind",), "android"),
        ("user_agent", ("user_agent",), bureau.USER_AGENTS["Chrome Linux"]["ua"]),
        ("platform", ("platform",), "Linux x86_64"),
        ("max_touch_points", ("max_touch_points",), 5),
        ("mobile", ("mobile",), True),
        ("touch", ("touch",), True),
        ("screen.width", ("screen", "width"), 1366),
        ("device_scale_factor", ("device_scale_factor",), 2.0),
        ("languages[0]", ("languages",), ["de-DE", "de"]),
        ("timezone", ("timezone",), "Europe/Berlin"),
        ("user_agent_metadata.brands[0].brand",
         ("user_agent_metadata", "brands", 0, "brand"), "Microsoft Edge"),
        ("user_agent_metadata.platform", ("user_agent_metadata", "platform"), "Linux"),
        ("user_agent_metadata.mobile", ("user_agent_metadata", "mobile"), True),
        ("user_agent_metadata", ("user_agent_metadata",), None),
        ("client_hints.Sec-CH-UA-Mobile", ("client_hints", "Sec-CH-UA-Mobile"), "?1"),
        ("limits", ("limits",), [{"property": "engine", "scopes": ["page"],
                                  "expected": "WebKit", "note": "x"}]),
    ]
    FIREFOX = [
        ("user_agent_metadata", ("user_agent_metadata",), PIXEL_METADATA),
        ("client_hints", ("client_hints",), {"Sec-CH-UA-Mobile": "?0"}),
        ("limits", ("limits",), []),
        ("limits[3].expected", ("limits", 3, "expected"), "Linux x86_64"),
        ("platform", ("platform",), "Win32\n--x"),
    ]

    def test_tampered_profiles_are_refused_by_every_builder(self):
        android, iphone = browser_profile(*PIXEL), browser_profile(*IPHONE)
        chrome, firefox = (browser_profile(name, bureau.USER_AGENTS[name])
                           for name in ("Chrome Windows", "Firefox Windows"))
        every = (("android", android), ("iphone", iphone), ("chrome", chrome),
                 ("firefox", firefox))
        cases = [(kind, profile, case) for case in self.COMMON for kind, profile in every]
        cases += [(kind, profile, case) for case in self.PHONE for kind, profile in every[:2]]
        cases += [("android", android, case) for case in self.ANDROID]
        cases += [("iphone", iphone, case) for case in self.IPHONE]
        cases += [("chrome", chrome, case) for case in self.CHROME]
        cases += [("firefox", firefox, case) for case in self.FIREFOX]
        for kind, profile, (field, path, value) in cases:
            tampered = changed(profile, path, value)
            for builder in (check_profile, cdp_commands, chromium_args):
                with self.subTest(kind=kind, field=field, value=_catalogue.shown(value),
                                  builder=builder.__name__):
                    with self.assertRaises(ValueError) as caught:
                        builder(tampered)
                    self.assertIn(field, str(caught.exception))

    def test_what_is_not_a_profile(self):
        for value in (None, [("kind", "iphone")], "profile"):
            with self.subTest(value=value), self.assertRaises(TypeError):
                cdp_commands(value)
        with self.assertRaises(ValueError) as caught:
            chromium_args({})
        self.assertIn("lacks", str(caught.exception))


class NoDrawTest(unittest.TestCase):
    def test_profiles_draw_nothing(self):
        random.seed(8)
        before = random.getstate()
        stand_ins = [use_random(self, module, RecordingRandom()) for module in (orchard, robot)]
        for pair in (PIXEL, IPHONE, *bureau.USER_AGENTS.items()):
            profile = browser_profile(*pair)
            cdp_commands(profile)
            chromium_args(profile)
        self.assertEqual([s.calls for s in stand_ins], [[], []])
        self.assertEqual(random.getstate(), before)


class TimeZoneTest(unittest.TestCase):

    def test_every_locale_has_a_zone_the_system_knows(self):
        zones = {pair: time_zone(pair) for pair in orchard.LOCALES}
        # One zone per locale: every locale of the table names a region of its own.
        self.assertEqual(len(set(zones.values())), len(orchard.LOCALES))
        for pair, zone in zones.items():
            with self.subTest(pair=pair):
                self.assertTrue(os.path.isfile(os.path.join(_probe_compare.ZONE_DIR, zone)), zone)
        self.assertEqual(zones[("uk_UA", "uk")], "Europe/Kyiv")
        self.assertEqual(zones[("pt_BR", "pt")], "America/Sao_Paulo")

    def test_no_zone(self):
        for pair in [("en", "en"), ("en_AU", "en"), ("zz_ZZ", "zz"), ("en_US",)]:
            with self.subTest(pair=pair):
                with self.assertRaises(ValueError):
                    time_zone(pair)

    def test_same_zone_through_the_system_links(self):
        cases = [
            ("Europe/Kyiv", "Europe/Kiev", True),
            ("Asia/Kolkata", "Asia/Calcutta", True),
            ("Asia/Ho_Chi_Minh", "Asia/Saigon", True),
            ("Europe/Paris", "Europe/Paris", True),
            ("Europe/Kyiv", "Europe/Moscow", False),
            ("Asia/Tokyo", "UTC", False),
            ("Europe/Kyiv", "Nowhere/City", False),
            ("Europe/Kyiv", "../zoneinfo/Europe/Kyiv", False),
            ("Europe/Kyiv", "", False),
        ]
        for a, b, same in cases:
            with self.subTest(a=a, b=b):
                self.assertIs(_probe_compare.same_time_zone(a, b), same)


class CommandsTest(unittest.TestCase):

    def test_iphone_commands(self):
        profile = browser_profile(*IPHONE)
        self.assertEqual(cdp_commands(profile), [
            ("Emulation.setUserAgentOverride",
             {"userAgent": IPHONE[1]["ua"], "acceptLanguage": "es-ES,es", "platform": "iPhone"}),
            ("Emulation.setDeviceMetricsOverride",
             {"width": 428, "height": 926, "deviceScaleFactor": 3.0, "mobile": True,
              "screenWidth": 428, "screenHeight": 926,
              "screenOrientation": {"type": "portraitPrimary", "angle": 0}}),
            ("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5}),
            ("Emulation.setLocaleOverride", {"locale": "es-ES"}),
            ("Emulation.setTimezoneOverride", {"timezoneId": "Europe/Madrid"}),
        ])

    def test_android_commands_carry_a_copy_of_the_metadata(self):
        profile = browser_profile(*PIXEL)
        before = copy.deepcopy(profile)
        commands = cdp_commands(profile)
        method, params = commands[0]
        self.assertEqual(method, "Emulation.setUserAgentOverride")
        self.assertEqual(params["acceptLanguage"], "id-ID,id")
        self.assertEqual(params["platform"], "Linux armv81")
        self.assertEqual(params["userAgentMetadata"], PIXEL_METADATA)
        params["userAgentMetadata"]["brands"].clear()
        commands[1][1]["width"] = 1
        self.assertEqual(profile, before)
        self.assertEqual(json.loads(json.dumps(cdp_commands(profile))),
                         [list(c) for c in cdp_commands(profile)])

    def test_desktop_commands(self):
        chrome, firefox = (browser_profile(name, bureau.USER_AGENTS[name])
                           for name in ("Chrome macOS", "Firefox Linux"))
        self.assertEqual(cdp_commands(chrome), [
            ("Emulation.setUserAgentOverride",
             {"userAgent": chrome["user_agent"], "acceptLanguage": "fr-FR,fr",
              "platform": "MacIntel", "userAgentMetadata": chrome["user_agent_metadata"]}),
            ("Emulation.setDeviceMetricsOverride",
             {"width": 1512, "height": 982, "deviceScaleFactor": 2.0, "mobile": False,
              "screenWidth": 1512, "screenHeight": 982,
              "screenOrientation": {"type": "landscapePrimary", "angle": 0}}),
            # Chromium takes no touch points below 1: with touch off the page reports none.
            ("Emulation.setTouchEmulationEnabled", {"enabled": False}),
            ("Emulation.setLocaleOverride", {"locale": "fr-FR"}),
            ("Emulation.setTimezoneOverride", {"timezoneId": "Europe/Paris"}),
        ])
        # Firefox sends no client hints: no metadata, so Chromium sends no Sec-CH-UA either.
        self.assertEqual(cdp_commands(firefox)[0], (
            "Emulation.setUserAgentOverride",
            {"userAgent": firefox["user_agent"], "acceptLanguage": "de-DE,de",
             "platform": "Linux x86_64"}))

    def test_commands_after_a_clients_own_options(self):
        # What each client's options already set is left out; the rest is unchanged.
        cases = {
            None: ["Emulation.setUserAgentOverride", "Emulation.setDeviceMetricsOverride",
                   "Emulation.setTouchEmulationEnabled", "Emulation.setLocaleOverride",
                   "Emulation.setTimezoneOverride"],
            "playwright": ["Emulation.setUserAgentOverride",
                           "Emulation.setTouchEmulationEnabled"],
            "puppeteer": ["Emulation.setUserAgentOverride", "Emulation.setDeviceMetricsOverride",
                          "Emulation.setTouchEmulationEnabled", "Emulation.setLocaleOverride"],
        }
        for pair in (PIXEL, IPHONE, ("Edge Windows", bureau.USER_AGENTS["Edge Windows"])):
            profile = browser_profile(*pair)
            every = dict(cdp_commands(profile))
            for after, methods in cases.items():
                with self.subTest(name=pair[0], after=after):
                    commands = cdp_commands(profile, after)
                    self.assertEqual([method for method, _ in commands], methods)
                    self.assertEqual(commands, [(m, every[m]) for m in methods])
        for after in ("selenium", "Playwright", ["playwright"]):
            with self.subTest(after=after), self.assertRaises(ValueError) as caught:
                cdp_commands(browser_profile(*PIXEL), after)
            self.assertIn("after", str(caught.exception))

    def test_screen_info_never_shows_a_larger_screen(self):
        # Chromium derives the CSS screen from --screen-info's device pixels, rounding up: the
        # pixels must round down, or a screen such as 393x874 at 3.0534 shows 875 high.
        random.seed(3)
        for _ in range(300):
            name, record = robot.get_random_android_device(False)
            profile = browser_profile(name, record)
            (flag,) = [a for a in chromium_args(profile) if a.startswith("--screen-info=")]
            width, height = (int(v) for v in flag.split(" ")[1].split("x"))
            scale = profile["device_scale_factor"]
            with self.subTest(name=name):
                self.assertEqual((math.ceil(width / scale - 1e-3), math.ceil(height / scale - 1e-3)),
                                 (profile["screen"]["width"], profile["screen"]["height"]))

    def test_chromium_args(self):
        edge = browser_profile("Edge Windows", bureau.USER_AGENTS["Edge Windows"])
        cases = [
            (browser_profile(*PIXEL), [
                f"--user-agent={PIXEL[1]['ua']}",
                "--accept-lang=id-ID,id",
                "--window-size=412,892",
                "--screen-info={0,0 1440x3121 devicePixelRatio=3.495145559310913}",
                "--force-device-scale-factor=3.495145559310913",
                "--touch-events=enabled",
            ]),
            # A 1920x1080 laptop screen at 125 %.
            (edge, [
                f"--user-agent={edge['user_agent']}",
                "--accept-lang=en-US,en",
                "--window-size=1536,864",
                "--screen-info={0,0 1920x1080 devicePixelRatio=1.25}",
                "--force-device-scale-factor=1.25",
                "--touch-events=disabled",
            ]),
        ]
        for profile, args in cases:
            with self.subTest(name=profile["name"]):
                self.assertEqual(chromium_args(profile), args)
        self.assertTrue(any("platform" in limit for limit in FLAG_LIMITS))
        self.assertTrue(any("TZ" in limit for limit in FLAG_LIMITS))


class CompareTest(unittest.TestCase):
    """The probe's verdict: what a page and a server saw, against the profile."""

    @staticmethod
    def seen_for(profile):
        """What a browser that shows the profile exactly would report."""
        metadata = profile["user_agent_metadata"] or {}
        page = {
            "userAgent": profile["user_agent"], "platform": profile["platform"],
            "language": profile["languages"][0], "languages": profile["languages"],
            "maxTouchPoints": 5, "innerWidth": profile["viewport"]["width"],
            "innerHeight": profile["viewport"]["height"],
            "screenWidth": profile["screen"]["width"],
            "screenHeight": profile["screen"]["height"],
            "devicePixelRatio": profile["device_scale_factor"], "locale": profile["locale"],
            "timeZone": profile["timezone"], "vendor": "Google Inc.", "hasChromeObject": True,
            "standalone": None,
            "userAgentData": dict(metadata, uaFullVersion=metadata.get("fullVersion"))
            if metadata else {"brands": [], "mobile": False, "platform": ""},
        }
        headers = {"user-agent": profile["user_agent"],
                   "accept-language": profile["accept_language"]}
        headers.update({k.lower(): v for k, v in profile["client_hints"].items()})
        return {"page": page, "headers": headers}

    def test_exact_browser_matches_and_faults_are_named(self):
        for pair in (PIXEL, IPHONE):
            profile = browser_profile(*pair)
            with self.subTest(name=pair[0]):
                seen = self.seen_for(profile)
                self.assertTrue(all(row["ok"] for row in _probe_compare.compare(profile, seen)))
                # Each fault shows as its own row.
                seen["page"]["platform"] = "Linux x86_64"
                seen["page"]["languages"] = [profile["languages"][0], "es;q=0.9"]
                seen["headers"]["sec-ch-ua"] = '"Chromium";v="156"'
                bad = [row["what"] for row in _probe_compare.compare(profile, seen) if not row["ok"]]
                self.assertEqual(bad, ["navigator.platform", "navigator.languages",
                                       "header Sec-CH-UA"])

    def test_old_zone_names_match(self):
        profile = dict(browser_profile(*PIXEL), timezone="Europe/Kyiv")
        seen = self.seen_for(profile)
        seen["page"]["timeZone"] = "Europe/Kiev"
        rows = {row["what"]: row for row in _probe_compare.compare(profile, seen)}
        self.assertTrue(rows["Intl timeZone"]["ok"])
        seen["page"]["timeZone"] = "Europe/Moscow"
        rows = {row["what"]: row for row in _probe_compare.compare(profile, seen)}
        self.assertFalse(rows["Intl timeZone"]["ok"])

    def test_limits_are_shown_with_the_browsers_values(self):
        profile = browser_profile(*IPHONE)
        rows = _probe_compare.limit_rows(profile, self.seen_for(profile))
        self.assertEqual([(r["property"], r["expected"], r["seen"]) for r in rows], [
            ("navigator.userAgentData", "(none)",
             '{"brands": [], "mobile": false, "platform": ""}'),
            ("navigator.vendor", '"Apple Computer, Inc."', '"Google Inc."'),
            ("window.chrome", "(none)", "an object"),
            ("navigator.standalone", "false", "(none)"),
            ("engine", '"WebKit"', "Blink"),
        ])
        self.assertEqual(_probe_compare.limit_rows(browser_profile(*PIXEL), {"page": {}}), [])


if __name__ == "__main__":
    unittest.main()
