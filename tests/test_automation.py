"""Guise.automation: private seeding, browser options, language values and record checks."""

import asyncio
import copy
import math
import random
import re
import sys
import threading
import time
import unittest
import unittest.mock
from collections import Counter
from fractions import Fraction

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.automation as automation
from Guise import _catalogue, _checks
from Guise._catalogue import shown
from Guise.automation import (
    accept_language,
    bcp47,
    check_record,
    client_hints,
    device_info,
    draw_device,
    find_devices,
    navigator_languages,
    playwright_options,
    puppeteer_options,
    seeded,
)

from support import RecordingRandom, delete_attr, replace_attr, use_random

#: What seed 15 gives for get_random_device(False), get_random_android_device(False) and
#: get_random_agent(True), in this order.  The first record was also replayed by hand from
#: the documented draw order (name, profile, version, machine, build, four app-version
#: draws, build number) with a random.Random(15).
GOLDEN_SEED = 15
GOLDEN = [
    (
        "iPhone 12 Mini",
        {
            "ua": "Mozilla/5.0 (iPhone; CPU iPhone OS 18_4 like Mac OS X) AppleWebKit/605.1.15 "
            "(KHTML, like Gecko) Mobile/22E230 Barcelona 421.0.1.48.77 (iPhone13,1; iOS 18_4; "
            "id_ID; id; scale=3.00; 1080x2340; IABMV/1; 925944384)",
            "viewport": (360, 780),
            "mobile": True,
            "locale": ("id_ID", "id"),
            "ios": "18_4",
        },
    ),
    (
        "Google Pixel 5",
        {
            "ua": "Mozilla/5.0 (Linux; Android 12; Pixel 5 Build/G980FXXU5CTKG; wv) "
            "AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/146.0.7680.164 "
            "Mobile Safari/537.36 Barcelona 423.0.25.72.85 Android (31/12; 432dpi; 1080x2340; "
            "Google; Pixel 5; redfin; qcom; th_TH; 922050745)",
            "viewport": (393, 851),
            "mobile": True,
            "locale": ("th_TH", "th"),
            "android": "12",
            "model": "Pixel 5",
        },
    ),
    (
        "Edge Windows",
        {
            "ua": "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
            "(KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0",
            "viewport": (1536, 864),
            "mobile": False,
            "locale": ("en_US", "en"),
        },
    ),
]


def golden_run():
    """The calls whose results GOLDEN lists, as lists of (name, record) pairs."""
    return [
        orchard.get_random_device(False),
        robot.get_random_android_device(False),
        robot.get_random_agent(True),
    ]


def as_lists(pairs):
    """Pairs and records with every key order made visible, for exact comparison."""
    return [(name, list(record.items())) for name, record in pairs]


def bindings():
    """The objects bound as ``random`` in the two drawing modules right now."""
    return vars(orchard).get("random"), vars(robot).get("random")


def a_record(name, **changes):
    """A record for ``name`` from the module whose catalogue holds it, drawn privately."""
    with seeded(sum(map(ord, name))):
        if name in orchard.DEVICE_CONFIGS:
            record = orchard.get_user_agent(name, True)
        elif name in robot._ANDROID_DEVICE_CONFIGS:
            record = robot.get_android_user_agent(True, name)
        else:
            record = dict(bureau.USER_AGENTS[name])
    record.update(changes)
    return record


def ua_with(record, old, new, count=-1):
    """The record's agent string with ``old`` replaced; fails if nothing changes."""
    ua = record["ua"].replace(old, new, count)
    assert ua != record["ua"], (old, record["ua"])
    return ua


def draw_steps(steps, wait):
    """``steps`` rounds of golden_run() with ``wait()`` before each; returns the results."""
    results = []
    for _ in range(steps):
        wait()
        results.append(golden_run())
    return results


class SeededTest(unittest.TestCase):
    def test_golden_vectors_under_host_seed_and_private_seed(self):
        random.seed(GOLDEN_SEED)
        self.assertEqual(as_lists(golden_run()), as_lists(GOLDEN))
        random.seed(GOLDEN_SEED + 1)  # whatever the host state, the block starts afresh
        with seeded(GOLDEN_SEED):
            self.assertEqual(as_lists(golden_run()), as_lists(GOLDEN))

    def test_same_results_as_host_seeding(self):
        for seed in (0, 42, 2**70, -3, 1.5, "guise", b"guise"):
            with self.subTest(seed=seed):
                random.seed(seed)
                expected = [golden_run() for _ in range(20)]
                with seeded(seed):
                    self.assertEqual([golden_run() for _ in range(20)], expected)

    def test_generator_instance_is_used_and_yielded(self):
        rng = random.Random(GOLDEN_SEED)
        with seeded(rng) as bound:
            self.assertIs(bound, rng)
            self.assertEqual(as_lists(golden_run()), as_lists(GOLDEN))
        # The caller's generator has moved on by exactly the draws made.
        self.assertNotEqual(rng.getstate(), random.Random(GOLDEN_SEED).getstate())

    def test_seed_yields_a_fresh_generator(self):
        with seeded(7) as rng:
            self.assertIsInstance(rng, random.Random)
            self.assertEqual(rng.getstate(), random.Random(7).getstate())

    def test_host_generator_state_untouched(self):
        random.seed(99)
        before = random.getstate()
        with seeded(GOLDEN_SEED):
            for _ in range(50):
                golden_run()
        self.assertEqual(random.getstate(), before)

    def test_host_module_bound_again_on_exit_and_on_error(self):
        self.assertEqual(bindings(), (random, random))
        with seeded(1):
            inside = bindings()
        # Each module has a dispatcher of its own.
        self.assertIsNot(inside[0], inside[1])
        self.assertNotIn(random, inside)
        self.assertEqual(bindings(), (random, random))
        with self.assertRaises(ZeroDivisionError):
            with seeded(1):
                orchard.get_random_device(True)
                1 / 0
        self.assertEqual(bindings(), (random, random))

    def test_a_callers_own_binding_is_never_overwritten(self):
        stand_in = RecordingRandom()
        replace_attr(self, orchard, "random", stand_in)
        delete_attr(self, robot, "random")
        with seeded(3):
            self.assertIs(vars(orchard)["random"], stand_in)
            self.assertNotIn("random", vars(robot))
            orchard.get_random_device(True)  # draws from the caller's object
        self.assertIs(vars(orchard)["random"], stand_in)
        self.assertNotIn("random", vars(robot))
        self.assertEqual(stand_in.calls[0], ("choice", (orchard.list_devices(),)))
        # A binding made inside a block outlives the block's end as well.
        robot.random = other = RecordingRandom()
        with seeded(4):
            robot.random = stand_in
        self.assertIs(vars(robot)["random"], stand_in)
        self.assertEqual(other.calls, [])

    def test_nested_blocks(self):
        with seeded(1):
            uninterrupted = [golden_run() for _ in range(6)]
        with seeded(2):
            inner_alone = [golden_run() for _ in range(3)]
        with seeded(1):
            got = [golden_run() for _ in range(3)]
            with seeded(2):
                inner_got = [golden_run() for _ in range(3)]
            got += [golden_run() for _ in range(3)]
        self.assertEqual(got, uninterrupted)
        self.assertEqual(inner_got, inner_alone)
        self.assertEqual(bindings(), (random, random))

    def test_rejects_an_unusable_seed(self):
        with self.assertRaises(TypeError):
            with seeded([1, 2]):
                pass
        self.assertEqual(bindings(), (random, random))

    def test_block_left_in_another_thread(self):
        def suspended(seed):
            with seeded(seed):
                yield

        def close_elsewhere(generator):
            errors = []

            def close():
                try:
                    generator.close()
                except RuntimeError as error:
                    errors.append(str(error))

            thread = threading.Thread(target=close)
            thread.start()
            thread.join()
            return errors

        with seeded(7):
            expected_outer = [golden_run() for _ in range(2)]
        random.seed(3)
        expected_host = golden_run()
        other_open, other_done = threading.Event(), threading.Event()

        def other_block():
            # Keeps a block open in another thread, so the dispatcher stays bound.
            with seeded(9):
                other_open.set()
                other_done.wait()

        holder = threading.Thread(target=other_block)
        holder.start()
        self.addCleanup(holder.join)
        self.addCleanup(other_done.set)
        other_open.wait()

        # Inside an outer block: the outer block carries on.
        with seeded(7):
            inner = suspended(1)
            next(inner)
            errors = close_elsewhere(inner)
            got_outer = [golden_run() for _ in range(2)]
        self.assertEqual(errors, ["seeded() block left in another thread or context than "
                                  "it was entered in"])
        self.assertEqual(got_outer, expected_outer)
        # Outside every block: the shared generator again, though a block is open elsewhere.
        alone = suspended(1)
        next(alone)
        self.assertEqual(len(close_elsewhere(alone)), 1)
        random.seed(3)
        self.assertEqual(golden_run(), expected_host)
        other_done.set()
        holder.join()
        self.assertEqual(bindings(), (random, random))

    def test_blocks_ending_out_of_order_in_one_context(self):
        def suspended(seed):
            with seeded(seed):
                yield

        with seeded(2):
            expected = [golden_run() for _ in range(3)]
        first, second = suspended(1), suspended(2)
        next(first)
        next(second)
        got = [golden_run()]
        first.close()  # the outer block ends first: the inner one still draws
        got += [golden_run() for _ in range(2)]
        second.close()
        self.assertEqual(got, expected)
        self.assertEqual(bindings(), (random, random))

    def test_a_patch_undone_after_the_block_leaves_no_dispatcher(self):
        patch = unittest.mock.patch.object(robot, "random", RecordingRandom())
        with seeded(1):
            patch.start()
        patch.stop()  # binds what the patch found: the dispatcher of a block now closed
        random.seed(5)
        expected = golden_run()
        random.seed(5)
        self.assertEqual(golden_run(), expected)
        self.assertEqual(bindings(), (random, random))


class SeededIsolationTest(unittest.TestCase):
    """Blocks in other threads and tasks change nothing in a block's draws, nor in the draws
    made outside every block, however the draws interleave."""

    STEPS = 12

    def setUp(self):
        interval = sys.getswitchinterval()
        self.addCleanup(sys.setswitchinterval, interval)
        sys.setswitchinterval(1e-6)  # switch threads as often as the interpreter can
        with seeded(1):
            self.alone_1 = [golden_run() for _ in range(self.STEPS)]
        with seeded(2):
            self.alone_2 = [golden_run() for _ in range(self.STEPS)]
        random.seed(3)
        self.alone_host = [golden_run() for _ in range(self.STEPS)]

    def test_threads(self):
        barrier = threading.Barrier(4)
        results = {}

        def in_block(seed):
            with seeded(seed):
                results[seed] = draw_steps(self.STEPS, barrier.wait)

        def outside():
            random.seed(3)
            results["host"] = draw_steps(self.STEPS, barrier.wait)

        def nested():
            # Opens and closes blocks all along, so the binding comes and goes around
            # the others' draws.
            for _ in range(self.STEPS):
                barrier.wait()
                with seeded(4):
                    golden_run()

        threads = [threading.Thread(target=f, args=a)
                   for f, a in ((in_block, (1,)), (in_block, (2,)), (outside, ()), (nested, ()))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, {1: self.alone_1, 2: self.alone_2, "host": self.alone_host})
        self.assertEqual(bindings(), (random, random))

    def test_asyncio_tasks(self):
        async def in_block(seed):
            with seeded(seed):
                results = []
                for _ in range(self.STEPS):
                    await asyncio.sleep(0)
                    results.append(golden_run())
                return results

        async def outside():
            random.seed(3)
            results = []
            for _ in range(self.STEPS):
                await asyncio.sleep(0)
                results.append(golden_run())
            return results

        async def main():
            return await asyncio.gather(in_block(1), outside(), in_block(2))

        self.assertEqual(asyncio.run(main()), [self.alone_1, self.alone_host, self.alone_2])
        self.assertEqual(bindings(), (random, random))

    def test_a_task_started_in_a_block_shares_its_generator(self):
        async def draw():
            return golden_run()

        async def main():
            with seeded(1):
                first = golden_run()
                second = await asyncio.create_task(draw())
            return [first, second]

        self.assertEqual(asyncio.run(main()), self.alone_1[:2])


class LanguageTest(unittest.TestCase):
    CASES = [
        # pair, bcp47, navigator.languages, Accept-Language
        (("en_US", "en"), "en-US", ["en-US", "en"], "en-US,en;q=0.9"),
        (("en_GB", "en"), "en-GB", ["en-GB", "en"], "en-GB,en;q=0.9"),
        (("zh_TW", "zh"), "zh-TW", ["zh-TW", "zh"], "zh-TW,zh;q=0.9"),
        (("nb_NO", "nb"), "nb-NO", ["nb-NO", "nb"], "nb-NO,nb;q=0.9"),
        (["pt_BR", "pt"], "pt-BR", ["pt-BR", "pt"], "pt-BR,pt;q=0.9"),
        (("es_419", "es"), "es-419", ["es-419", "es"], "es-419,es;q=0.9"),
        (("zh_hant_tw", "zh"), "zh-Hant-TW", ["zh-Hant-TW", "zh"], "zh-Hant-TW,zh;q=0.9"),
        (("EN-us", "EN"), "en-US", ["en-US", "en"], "en-US,en;q=0.9"),
        (("fr", "fr"), "fr", ["fr"], "fr"),
        (("", "de"), "de", ["de"], "de"),
        (("de_DE", ""), "de-DE", ["de-DE"], "de-DE"),
    ]

    BAD = ["en_US", ("en_US",), ("en_US", "en", "x"), None, ("", ""), (1, 2), ("en US", "en")]

    def test_values_per_pair(self):
        for pair, tag, languages, header in self.CASES:
            with self.subTest(pair=pair):
                self.assertEqual(bcp47(pair), tag)
                self.assertEqual(navigator_languages(pair), languages)
                self.assertEqual(accept_language(pair), header)

    def test_every_catalogue_locale(self):
        for code, lang in orchard.LOCALES:
            with self.subTest(code=code):
                tag = bcp47((code, lang))
                self.assertRegex(tag, r"^[a-z]{2}-[A-Z]{2}$")
                self.assertEqual(tag.split("-")[0], lang)
                self.assertEqual(accept_language((code, lang)), f"{tag},{lang};q=0.9")

    def test_rejects_what_is_not_a_locale_pair(self):
        for helper in (bcp47, navigator_languages, accept_language):
            for bad in self.BAD:
                with self.subTest(helper=helper.__name__, value=bad):
                    with self.assertRaises(ValueError):
                        helper(bad)


class OptionsTest(unittest.TestCase):
    # name, locale pair put into the record, viewport, screen height, scale factor, mobile,
    # tag, time zone.  Android scale factors are the resolution's short side over the
    # viewport width, in single precision (what Chromium keeps); the screen is as tall as the
    # long side at that scale, and the viewport no taller than the screen.
    CASES = [
        ("iPhone 11", ("en_US", "en"), (414, 896), 896, 2.0, True, "en-US", "America/New_York"),
        ("iPhone 12 Mini", None, (360, 780), 780, 3.0, True, None, None),
        ("iPhone 17 Air", ("ja_JP", "ja"), (420, 910), 910, 3.0, True, "ja-JP", "Asia/Tokyo"),
        # 1440x3120 over 412: 3.4951..., the screen 893 high, which cuts the viewport's 917
        ("Samsung Galaxy S25 Ultra", ("de_DE", "de"), (412, 893), 893, 3.495145559310913,
         True, "de-DE", "Europe/Berlin"),
        ("Google Pixel 9", ("en_GB", "en"), (393, 851), 882, 2.748091697692871, True, "en-GB",
         "Europe/London"),
        # resolution written long side first
        ("Sony Xperia 1 V", ("fr_FR", "fr"), (412, 915), 962, 3.9902913570404053, True,
         "fr-FR", "Europe/Paris"),
        ("Samsung Galaxy Z Fold5", ("ko_KR", "ko"), (768, 922), 922, 2.359375, True, "ko-KR",
         "Asia/Seoul"),
        ("Samsung Galaxy Tab S9 Ultra", ("pl_PL", "pl"), (924, 1480), 1480, 2.0, True, "pl-PL",
         "Europe/Warsaw"),
        # desktop: the window's inner size on the screen that holds it (a 14" MacBook at 2x)
        ("Firefox Linux", None, (1920, 1080), 1080, 1.0, False, "de-DE", "Europe/Berlin"),
        ("Chrome macOS", None, (1512, 982), 982, 2.0, False, "fr-FR", "Europe/Paris"),
    ]

    def cases(self):
        for name, locale, viewport, screen_height, scale, mobile, tag, zone in self.CASES:
            record = a_record(name) if locale is None else a_record(name, locale=locale)
            if tag is None:  # the iPhone 12 Mini profiles fix the locale themselves
                tag, zone = {("id_ID", "id"): ("id-ID", "Asia/Jakarta"),
                             ("pt_BR", "pt"): ("pt-BR", "America/Sao_Paulo")}[record["locale"]]
            headers = {"Accept-Language": accept_language(record["locale"])}
            hints = client_hints(name, record)
            if hints is not None:
                headers.update(hints["headers"])
            yield (name, record, viewport, screen_height, scale, mobile, tag, zone, headers,
                   hints and hints["metadata"])

    def test_playwright_options(self):
        for (name, record, (width, height), screen_height, scale, mobile, tag, zone,
             headers, _metadata) in self.cases():
            values = [record["ua"], {"width": width, "height": height},
                      {"width": width, "height": screen_height}, scale, mobile, mobile, tag,
                      zone, headers]
            spellings = {
                "python": ["user_agent", "viewport", "screen", "device_scale_factor",
                           "is_mobile", "has_touch", "locale", "timezone_id",
                           "extra_http_headers"],
                "node": ["userAgent", "viewport", "screen", "deviceScaleFactor", "isMobile",
                         "hasTouch", "locale", "timezoneId", "extraHTTPHeaders"],
            }
            for spelling, keys in spellings.items():
                with self.subTest(name=name, spelling=spelling):
                    options = playwright_options(name, record, spelling=spelling)
                    self.assertEqual(options, dict(zip(keys, values)))
                    self.assertIsInstance(options[keys[3]], float)
            self.assertEqual(playwright_options(name, record),
                             playwright_options(name, record, "python"))
            # Android, desktop Chrome and Edge send the client hints too.
            self.assertEqual(len(headers), 4 if "android" in record or "Chrome" in name else 1)
        for spelling in ("Node", "js", None):
            with self.subTest(spelling=spelling), self.assertRaises(ValueError) as caught:
                playwright_options("iPhone 11", a_record("iPhone 11"), spelling)
            self.assertIn("spelling", str(caught.exception))

    def test_puppeteer_options(self):
        for (name, record, (width, height), screen_height, scale, mobile, tag, zone,
             headers, metadata) in self.cases():
            with self.subTest(name=name):
                platform = {"Firefox Linux": "Linux x86_64", "Chrome macOS": "MacIntel"}.get(
                    name, "iPhone" if "ios" in record else "Linux armv81")
                wanted = {
                    "userAgent": record["ua"],
                    "platform": platform,
                    "viewport": {
                        "width": width,
                        "height": height,
                        "deviceScaleFactor": scale,
                        "isMobile": mobile,
                        "hasTouch": mobile,
                        "isLandscape": not mobile,
                    },
                    "screen": {"width": width, "height": screen_height},
                    "maxTouchPoints": 5 if mobile else 0,
                    "languages": navigator_languages(record["locale"]),
                    "locale": tag,
                    "timezone": zone,
                    "extraHTTPHeaders": headers,
                }
                # No metadata is left out: Chromium refuses a null userAgentMetadata.
                if metadata is not None:
                    wanted["userAgentMetadata"] = metadata
                self.assertEqual(puppeteer_options(name, record), wanted)

    def test_every_catalogue_name_maps(self):
        names = list(orchard.DEVICE_CONFIGS) + list(robot._ANDROID_DEVICE_CONFIGS)
        for name in names + list(bureau.USER_AGENTS):
            with self.subTest(name=name):
                record = a_record(name)
                # Puppeteer passes every value on to Chromium, which refuses a null one.
                self.assertNotIn(None, puppeteer_options(name, record).values())
                options = playwright_options(name, record)
                scale = options["device_scale_factor"]
                self.assertTrue(1.0 <= scale <= 4.0, scale)
                viewport, screen = options["viewport"], options["screen"]
                self.assertEqual(viewport["width"], screen["width"])
                self.assertLessEqual(viewport["height"], screen["height"])
                if name in bureau.USER_AGENTS:
                    self.assertEqual(viewport, screen)
                    continue
                # The screen times the scale gives the resolution in the agent string.
                short, long = sorted(map(int, device_info(name)["resolution"].split("x")))
                self.assertEqual(round(screen["width"] * scale, 3), short)
                self.assertLessEqual(abs(screen["height"] * scale - long), scale / 2)
                self.assertTrue(f"{short}x{long}" in record["ua"]
                                or f"{long}x{short}" in record["ua"], record["ua"])

    def test_unknown_name_or_kind(self):
        iphone, android, desktop = (
            a_record("iPhone 15"), a_record("Google Pixel 9"), a_record("Firefox Linux"),
        )
        # name, record, error, a fragment of its message
        cases = [
            ("iPhone 99", iphone, ValueError, "'iPhone 99'"),
            ("iphone 15", iphone, ValueError, "'iphone 15'"),
            ("Google Pixel 9", iphone, ValueError, "'Google Pixel 9'"),
            ("iPhone 15", android, ValueError, "'iPhone 15'"),
            ("Firefox Linux", android, ValueError, "'Firefox Linux'"),
            ("Opera Windows", desktop, ValueError, "'Opera Windows'"),
            ("iPhone 15", desktop, ValueError, "'iPhone 15'"),
            ("Firefox Linux", {"ua": "x", "viewport": (1, 1), "mobile": True}, ValueError,
             "kind of the record"),
            ("Firefox Linux", dict(desktop, ua="Mozilla/5.0 (X11; Linux x86_64) Opera/1.0"),
             ValueError, "not a desktop agent string"),
            ("iPhone 15", [("ua", "x")], TypeError, "list"),
        ]
        for helper in (playwright_options, puppeteer_options):
            for name, record, error, fragment in cases:
                with self.subTest(helper=helper.__name__, name=name, record=record):
                    with self.assertRaises(error) as caught:
                        helper(name, record)
                    self.assertIn(fragment, str(caught.exception))


class CheckRecordTest(unittest.TestCase):
    def test_module_records_pass(self):
        pairs = []
        with seeded(20260101):
            for i in range(1000):
                pairs.append(orchard.get_random_device(i % 2 == 0))
                pairs.append(robot.get_random_android_device(i % 2 == 0))
            for i in range(300):
                pairs.append(robot.get_random_agent(i % 2 == 0))
            for flag in (True, False):
                pairs += [(n, orchard.get_user_agent(n, flag)) for n in orchard.list_devices()]
                pairs += [(n, robot.get_android_user_agent(flag, n))
                          for n in robot.list_android_devices()]
        pairs += list(bureau.USER_AGENTS.items())
        self.assertTrue(any(name in bureau.USER_AGENTS for name, _ in pairs[2000:2300]))
        failures = [(name, rec, check_record(name, rec)) for name, rec in pairs]
        self.assertEqual([f for f in failures if f[2]], [])

    def test_tampered_records_are_flagged(self):
        mini = a_record("iPhone 12 Mini")
        iphone = a_record("iPhone 15")
        pixel5 = a_record("Google Pixel 5")
        s25 = a_record("Samsung Galaxy S25 Ultra")
        edge = a_record("Edge Windows")
        ios = iphone["ios"]
        other_ios = next(v for v in orchard.DEVICE_CONFIGS["iPhone 15"][0]["ios_pool"] if v != ios)
        cases = [
            # what was changed, name, record, a fragment of the expected report
            ("iPhone viewport", "iPhone 15", dict(iphone, viewport=(390, 844)), "viewport"),
            ("iPhone ios key", "iPhone 15", dict(iphone, ios=other_ios), "iOS version"),
            ("iPhone first iOS piece", "iPhone 15",
             dict(iphone, ua=ua_with(iphone, f"OS {ios} like", f"OS {other_ios} like")),
             "iOS version"),
            ("iPhone second iOS piece", "iPhone 15",
             dict(iphone, ua=ua_with(iphone, f"; iOS {ios};", f"; iOS {other_ios};")),
             "iOS version"),
            ("iPhone locale", "iPhone 15", dict(iphone, locale=("fr_FR", "fr")), "locale pieces"),
            ("iPhone scale", "iPhone 15",
             dict(iphone, ua=ua_with(iphone, "scale=3.00", "scale=2.00")), "scale"),
            ("iPhone fixed locale", "iPhone 12 Mini",
             dict(mini, locale=("en_US", "en"),
                  ua=ua_with(mini, "; {}; {}; scale".format(*mini["locale"]),
                             "; en_US; en; scale")),
             "fixed"),
            ("iPhone under another model", "iPhone 11", iphone, "viewport"),
            ("iPhone unknown model", "iPhone 99", iphone, "'iPhone 99'"),
            ("iPhone mobile", "iPhone 15", dict(iphone, mobile=False), "mobile"),
            ("Android model", "Samsung Galaxy S25 Ultra", dict(s25, model="SM-S938X"), "model"),
            ("Android first model piece", "Samsung Galaxy S25 Ultra",
             dict(s25, ua=ua_with(s25, f"; {s25['model']} Build/", "; SM-S938X Build/")),
             "model"),
            ("Android second model piece", "Samsung Galaxy S25 Ultra",
             dict(s25, ua=ua_with(s25, f"; samsung; {s25['model']}; ", "; samsung; SM-S938X; ")),
             "model"),
            ("Android second version piece", "Samsung Galaxy S25 Ultra",
             dict(s25, ua=ua_with(s25, f"/{s25['android']}; 500dpi", "/9; 500dpi")),
             "Android version"),
            ("Android version", "Samsung Galaxy S25 Ultra",
             dict(s25, android="14" if s25["android"] != "14" else "15"), "Android version"),
            ("Android viewport", "Samsung Galaxy S25 Ultra", dict(s25, viewport=(412, 915)),
             "viewport"),
            ("Android locale code", "Samsung Galaxy S25 Ultra",
             dict(s25, locale=("nl_NL", "nl")), "locale code"),
            # same viewport, but other density, resolution and model
            ("Android under another device", "Google Pixel 9", pixel5, "dpi"),
            ("Android unknown device", "Google Pixel 99", pixel5, "'Google Pixel 99'"),
            ("Android mobile", "Google Pixel 5", dict(pixel5, mobile=False), "mobile"),
            ("desktop agent string", "Edge Windows", dict(edge, ua=edge["ua"] + " x"), "ua"),
            ("desktop viewport", "Edge Windows", dict(edge, viewport=(1920, 1080)), "viewport"),
            ("desktop locale", "Edge Windows", dict(edge, locale=("fr_FR", "fr")), "locale"),
            ("desktop unknown name", "Opera Windows", edge, "'Opera Windows'"),
            ("record of no kind", "iPhone 15", {"ua": iphone["ua"], "mobile": True}, "kind"),
            ("locale not a pair", "iPhone 15", dict(iphone, locale=("en_US",)), "locale"),
        ]
        for what, name, record, fragment in cases:
            with self.subTest(what):
                problems = check_record(name, record)
                self.assertTrue(problems, "no disagreement reported")
                self.assertTrue(all(isinstance(p, str) for p in problems), problems)
                self.assertTrue(any(fragment in p for p in problems), problems)


class Touchy(str):
    """A str whose own comparisons and hash raise: checks must never call them."""

    def __eq__(self, other):
        raise AssertionError("compared")

    __ne__ = __eq__

    def __hash__(self):
        raise AssertionError("hashed")


class Unreadable(dict):
    """A mapping that fails when read."""

    def __getitem__(self, key):
        raise KeyError(key)

    def items(self):
        raise OSError("cannot read")


class HostileRecordTest(unittest.TestCase):
    """check_record on records no module makes: it names each bad field and never raises."""

    IPHONE = a_record("iPhone 15")
    ANDROID = a_record("Google Pixel 9")

    # field named in the report, the fields changed (on both records unless "ios", "android"
    # or "model" say which)
    CASES = [
        ("ua", {"ua": 5}), ("ua", {"ua": None}), ("ua", {"ua": b"Mozilla"}),
        ("ua", {"ua": ["Mozilla"]}),
        ("viewport", {"viewport": "ab"}), ("viewport", {"viewport": (393,)}),
        ("viewport", {"viewport": (393, 852, 1)}), ("viewport", {"viewport": (True, 852)}),
        ("viewport", {"viewport": (393.0, 852)}), ("viewport", {"viewport": {"w": 1}}),
        ("viewport", {"viewport": (0, 852)}), ("viewport", {"viewport": (393, 10**6)}),
        ("mobile", {"mobile": 1}), ("mobile", {"mobile": None}), ("mobile", {"mobile": "True"}),
        ("locale", {"locale": {"en_US": "en"}}), ("locale", {"locale": ("en_US",)}),
        ("locale", {"locale": (1, 2)}), ("locale", {"locale": ("", "")}),
        ("locale", {"locale": "en"}), ("locale", {"locale": None}),
        ("locale", {"locale": ({"x": 1}, "en")}),
        ("ios", {"ios": 18}), ("ios", {"ios": {"18_0": 1}}), ("android", {"android": {}}),
        ("android", {"android": ["15"]}), ("model", {"model": None}), ("model", {"model": {}}),
        # control characters, quotes, backslashes
        ("ua", {"ua": "Mozilla/5.0\n--remote-debugging-port=9227"}), ("ua", {"ua": "\x00"}),
        ("ua", {"ua": "a\x7fb"}), ("ua", {"ua": "a\u2028b"}), ("ua", {"ua": "a\x85b"}),
        ("locale", {"locale": ("en_US\r", "en")}), ("model", {"model": "Pixel\t9"}),
        ("ios", {"ios": "18_0\u2029"}), ("ua", {"ua": 'Mozilla "5.0"'}),
        ("model", {"model": "Pixel\\9"}),
        # flag-like text
        ("model", {"model": "-x"}), ("model", {"model": "Pixel --flag"}),
        ("android", {"android": "--version"}), ("locale", {"locale": ("-en", "en")}),
        ("ua", {"ua": "-Mozilla/5.0"}),
        # lengths, and the string that made the old pattern backtrack for seconds
        ("ua", {"ua": "x" * 1025}), ("model", {"model": "x" * 65}),
        ("ua", {"ua": "Mozilla/5.0 (Linux; Android 13; " + "x Build/" * 8000}),
    ]

    def records(self, changes):
        """(name, record) pairs with the changes applied, for each kind they apply to."""
        if "ios" not in changes:
            yield "Google Pixel 9", dict(self.ANDROID, **changes)
        if "android" not in changes and "model" not in changes:
            yield "iPhone 15", dict(self.IPHONE, **changes)

    def test_each_bad_field_is_named(self):
        for field, changes in self.CASES:
            for name, record in self.records(changes):
                with self.subTest(name=name, field=field, value=shown(changes[field])):
                    problems = check_record(name, record)
                    self.assertTrue(any(p.startswith(field + " ") for p in problems), problems)
                    self.assertTrue(all(type(p) is str and len(p) < 300 for p in problems))

    def test_several_bad_fields_are_each_named(self):
        record = dict(self.ANDROID, ua=1, viewport=None, mobile="yes", locale={}, android=[],
                      model=b"x")
        problems = check_record("Google Pixel 9", record)
        for field in ("ua", "viewport", "mobile", "locale", "android", "model"):
            self.assertEqual(sum(p.startswith(field + " ") for p in problems), 1, problems)

    def test_odd_mappings_and_names(self):
        # name, record, a fragment of a problem
        cases = [
            (Touchy("iPhone 15"), dict(self.IPHONE), None),
            ("iPhone 15", dict(self.IPHONE, ios=Touchy(self.IPHONE["ios"]),
                               locale=tuple(map(Touchy, self.IPHONE["locale"]))), None),
            ("Google Pixel 9", dict(self.ANDROID, model=Touchy("Pixel 9")), None),
            ({"iPhone 15"}, self.IPHONE, "is not a key"),
            ("x" * 10**5, self.IPHONE, "is not a key"),
            ("iPhone 15", Unreadable(self.IPHONE), "cannot be read"),
            ("iPhone 15", {1: "x", ("ua",): 2}, "kind"),
            ("iPhone 15", {k: v for k, v in self.IPHONE.items() if k != "ios"}, "kind"),
            ("iPhone 15", {k: v for k, v in self.IPHONE.items() if k != "ua"}, "no 'ua'"),
            ("Google Pixel 9", {k: v for k, v in self.ANDROID.items() if k != "model"},
             "no 'model'"),
        ]
        for name, record, fragment in cases:
            with self.subTest(name=shown(name), record=shown(record)):
                problems = check_record(name, record)
                if fragment is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(fragment in p for p in problems), problems)
                    self.assertTrue(all(len(p) < 300 for p in problems), problems)
        with self.assertRaises(TypeError):
            check_record("iPhone 15", [("ua", "x")])

    def test_patterns_are_linear(self):
        # Far over the length bound, so that a pattern whose groups run past their delimiters
        # (quadratic: seconds for a quarter of this length) cannot finish in time.
        text = "Mozilla/5.0 (Linux; Android 13; " + "x Build/" * 32000
        for layout in _checks.AGENT_LAYOUTS.values():
            started = time.monotonic()
            self.assertIsNone(layout.fullmatch(text))
            self.assertLess(time.monotonic() - started, 10)

    def test_the_option_builders_name_the_bad_field(self):
        for field, changes in self.CASES:
            for name, record in self.records(changes):
                for helper in (playwright_options, puppeteer_options, client_hints):
                    with self.subTest(helper=helper.__name__, name=name, field=field,
                                      value=shown(changes[field])):
                        with self.assertRaises(ValueError) as caught:
                            helper(name, record)
                        self.assertIn(f"{field} ", str(caught.exception))


class ClientHintsTest(unittest.TestCase):
    # The brand lists Chromium builds for the two engine versions of the Android catalogue:
    # the GREASE brand's name, version and place follow from the major version.
    BRANDS = {
        "145.0.7478.30": [("Not:A-Brand", "99"), ("Android WebView", "145"),
                          ("Chromium", "145")],
        "146.0.7680.164": [("Chromium", "146"), ("Not-A.Brand", "24"),
                           ("Android WebView", "146")],
    }

    @classmethod
    def hints(cls, chrome, version, model):
        major = chrome.split(".")[0]
        brands = cls.BRANDS[chrome]
        full = [(b, f"{v}.0.0.0" if v != major else chrome) for b, v in brands]
        return {
            "metadata": {
                "brands": [{"brand": b, "version": v} for b, v in brands],
                "fullVersionList": [{"brand": b, "version": v} for b, v in full],
                "fullVersion": chrome, "platform": "Android", "platformVersion": version,
                "architecture": "", "bitness": "", "model": model, "mobile": True,
                "wow64": False, "formFactors": ["Mobile"],
            },
            "headers": {
                "Sec-CH-UA": ", ".join(f'"{b}";v="{v}"' for b, v in brands),
                "Sec-CH-UA-Mobile": "?1", "Sec-CH-UA-Platform": '"Android"',
            },
        }

    def test_hints_per_kind(self):
        # name, changes to a record drawn for it, expected hints
        cases = [
            ("Samsung Galaxy S25 Ultra", {"android": "16", "model": "SM-S938U"},
             ("16.0.0", "SM-S938U")),
            ("Google Pixel 4", {"android": "10", "model": "Pixel 4 XL"},
             ("10.0.0", "Pixel 4 XL")),
            ("Motorola Edge 40 Pro", {"android": "13", "model": "motorola edge 40 pro"},
             ("13.0.0", "motorola edge 40 pro")),
            # the iPhone web view sends no hints
            ("iPhone 12 Mini", {}, None),
            ("iPhone 17 Air", {}, None),
            # Firefox sends no hints
            ("Firefox Linux", {}, None),
        ]
        for name, changes, expected in cases:
            for chrome in self.BRANDS:
                with self.subTest(name=name, chrome=chrome):
                    record, wanted = a_record(name, **changes), None
                    if expected is not None:
                        record["ua"] = re.sub(r" Chrome/[0-9.]+ ", f" Chrome/{chrome} ",
                                              record["ua"])
                        wanted = self.hints(chrome, *expected)
                    self.assertEqual(client_hints(name, record), wanted)

    def test_desktop_hints_follow_the_agent_string(self):
        # name, Chrome version and the product's own, the Sec-CH-UA that release sent, and
        # the hint platform with its version
        cases = [
            ("Edge Windows", "124.0.6367.91", "124.0.2478.80",
             '"Chromium";v="124", "Microsoft Edge";v="124", "Not-A.Brand";v="99"',
             "Windows", "10.0.0"),
            ("Chrome macOS", "120.0.6099.109", "120.0.6099.109",
             '"Not_A Brand";v="8", "Chromium";v="120", "Google Chrome";v="120"',
             "macOS", "15.1.0"),
            ("Chrome Linux", "131.0.0.0", "131.0.0.0",
             '"Google Chrome";v="131", "Chromium";v="131", "Not_A Brand";v="24"', "Linux", ""),
        ]
        for name, chrome, own, header, platform, version in cases:
            with self.subTest(name=name, chrome=chrome):
                record = a_record(name)
                record["ua"] = re.sub(r"Chrome/\S+", f"Chrome/{chrome}",
                                      re.sub(r"Edg/\S+", f"Edg/{own}", record["ua"]))
                hints = client_hints(name, record)
                self.assertEqual(hints["headers"], {"Sec-CH-UA": header, "Sec-CH-UA-Mobile": "?0",
                                                    "Sec-CH-UA-Platform": f'"{platform}"'})
                meta = hints["metadata"]
                self.assertEqual(
                    {b["brand"]: b["version"] for b in meta["fullVersionList"]},
                    {b["brand"]: (own if b["brand"] in ("Microsoft Edge", "Google Chrome")
                                  else chrome if b["brand"] == "Chromium"
                                  else b["version"] + ".0.0.0") for b in meta["brands"]})
                self.assertEqual(
                    (meta["fullVersion"], meta["platform"], meta["platformVersion"],
                     meta["architecture"], meta["bitness"], meta["mobile"],
                     meta["formFactors"]),
                    (own, platform, version, "x86", "64", False, ["Desktop"]))

    def test_android_hints_agree_with_the_agent_string(self):
        with seeded(404):
            pairs = [robot.get_random_android_device(i % 2 == 0) for i in range(300)]
            pairs += [(n, robot.get_android_user_agent(True, n))
                      for n in robot.list_android_devices()]
        for name, record in pairs:
            with self.subTest(name=name, ua=record["ua"]):
                meta = client_hints(name, record)["metadata"]
                version = meta["platformVersion"].removesuffix(".0.0")
                self.assertIn(
                    f"(Linux; Android {version}; {meta['model']} Build/", record["ua"])
                self.assertIn(f" Chrome/{meta['fullVersion']} ", record["ua"])
                self.assertEqual(check_record(name, record), [])

    def test_each_call_gives_new_dicts(self):
        record = a_record("Google Pixel 9")
        first = client_hints("Google Pixel 9", record)
        expected = copy.deepcopy(first)
        first["headers"]["Sec-CH-UA-Mobile"] = "?0"
        first["metadata"]["model"] = "changed"
        first["metadata"]["brands"][0]["version"] = "1"
        first["metadata"]["formFactors"].append("Tablet")
        self.assertEqual(client_hints("Google Pixel 9", record), expected)

    def test_bad_pairs(self):
        pixel, iphone = a_record("Google Pixel 9"), a_record("iPhone 15")
        # name, record, error, a fragment of its message
        cases = [
            ("Google Pixel 99", pixel, ValueError, "'Google Pixel 99'"),
            ("iPhone 15", pixel, ValueError, "'iPhone 15'"),
            ("iPhone 99", iphone, ValueError, "'iPhone 99'"),
            ("Opera Windows", a_record("Edge Windows"), ValueError, "'Opera Windows'"),
            ("Google Pixel 9", dict(pixel, model=None), ValueError, "model is a NoneType"),
            ("Google Pixel 9", {k: v for k, v in pixel.items() if k != "model"}, ValueError,
             "'model'"),
            ("Google Pixel 9", {"ua": "x", "mobile": True}, ValueError, "kind of the record"),
            ("Google Pixel 9", [("android", "15")], TypeError, "list"),
        ]
        for name, record, error, fragment in cases:
            with self.subTest(name=name, record=record):
                with self.assertRaises(error) as caught:
                    client_hints(name, record)
                self.assertIn(fragment, str(caught.exception))


class DeviceInfoTest(unittest.TestCase):
    CASES = {
        # two profiles with different iOS pools: both pools, first-seen order
        "iPhone 12 Mini": {
            "kind": "iphone", "name": "iPhone 12 Mini", "maker": "Apple", "form": "phone",
            "models": ["iPhone13,1", "iPhone14,4"],
            "os_versions": ["18_0", "18_1", "18_2", "18_3", "18_4", "17_1", "17_3", "17_4"],
            "resolution": "1080x2340", "viewport": (360, 780), "scale": 3.0,
        },
        "iPhone 11": {
            "kind": "iphone", "name": "iPhone 11", "maker": "Apple", "form": "phone",
            "models": ["iPhone12,1"], "os_versions": ["16_2", "16_4", "16_6", "16_6_1"],
            "resolution": "828x1792", "viewport": (414, 896), "scale": 2.0,
        },
        "Samsung Galaxy S25 Ultra": {
            "kind": "android", "name": "Samsung Galaxy S25 Ultra", "maker": "samsung",
            "form": "phone",
            "models": ["SM-S938B", "SM-S938U"], "os_versions": ["15", "16"],
            "resolution": "1440x3120", "viewport": (412, 917), "dpi": 500,
        },
        # two model codes with different codenames
        "Google Pixel 4": {
            "kind": "android", "name": "Google Pixel 4", "maker": "Google", "form": "phone",
            "models": ["Pixel 4", "Pixel 4 XL"], "os_versions": ["10", "11", "12"],
            "resolution": "1080x2280", "viewport": (393, 830), "dpi": 444,
        },
        # two model codes sharing a codename
        "Xiaomi 14": {
            "kind": "android", "name": "Xiaomi 14", "maker": "Xiaomi", "form": "phone",
            "models": ["23127PN0CG", "23116PN5BC"], "os_versions": ["14", "15", "16"],
            "resolution": "1200x2670", "viewport": (393, 873), "dpi": 460,
        },
        # the open screen of a foldable: large and nearly square, in either orientation
        "Samsung Galaxy Z Fold5": {
            "kind": "android", "name": "Samsung Galaxy Z Fold5", "maker": "samsung",
            "form": "foldable", "models": ["SM-F946B", "SM-F946U"],
            "os_versions": ["13", "14", "15", "16"],
            "resolution": "2176x1812", "viewport": (768, 1080), "dpi": 374,
        },
        "Samsung Galaxy Tab S8": {
            "kind": "android", "name": "Samsung Galaxy Tab S8", "maker": "samsung",
            "form": "tablet", "models": ["SM-X706B"], "os_versions": ["12", "13", "14"],
            "resolution": "1600x2560", "viewport": (800, 1280), "dpi": 274,
        },
    }

    def test_facts_per_name(self):
        for name, expected in self.CASES.items():
            with self.subTest(name=name):
                info = device_info(name)
                self.assertEqual(info, expected)
                self.assertEqual(list(info), list(expected))
                self.assertIsInstance(info["viewport"], tuple)
                number = "scale" if expected["kind"] == "iphone" else "dpi"
                self.assertIs(type(info[number]), type(expected[number]))

    def test_drawn_records_fit_the_facts(self):
        with seeded(77):
            pairs = [orchard.get_random_device(i % 2 == 0) for i in range(400)]
            pairs += [robot.get_random_android_device(i % 2 == 0) for i in range(400)]
        for name, record in pairs:
            with self.subTest(name=name):
                info = device_info(name)
                self.assertEqual(info["viewport"], tuple(record["viewport"]))
                if "ios" in record:
                    self.assertEqual(info["kind"], "iphone")
                    self.assertIn(record["ios"], info["os_versions"])
                    machine = record["ua"].split(" (")[-1].split(";")[0]
                    self.assertIn(machine, info["models"])
                    self.assertIn(f"; scale={info['scale']:.2f}; {info['resolution']};",
                                  record["ua"])
                else:
                    self.assertEqual(info["kind"], "android")
                    self.assertIn(record["android"], info["os_versions"])
                    self.assertIn(record["model"], info["models"])
                    self.assertIn(f"; {info['dpi']}dpi; {info['resolution']}; {info['maker']}; ",
                                  record["ua"])

    def test_changing_the_result_leaves_the_catalogue_alone(self):
        before = copy.deepcopy((orchard.DEVICE_CONFIGS, robot._ANDROID_DEVICE_CONFIGS))
        for name in self.CASES:
            with self.subTest(name=name):
                info = device_info(name)
                info["models"].append("x")
                info["models"][0] = "y"
                info["os_versions"].clear()
                info["maker"] = "nobody"
                info["viewport"] = (1, 1)
                self.assertEqual(device_info(name), self.CASES[name])
        self.assertEqual((orchard.DEVICE_CONFIGS, robot._ANDROID_DEVICE_CONFIGS), before)

    def test_unknown_names(self):
        for name in ["iPhone 99", "iphone 15", "Firefox Linux", "Edge Windows", "", None, 42,
                     ("iPhone 15",)]:
            with self.subTest(name=name):
                with self.assertRaises(ValueError) as caught:
                    device_info(name)
                self.assertIn(repr(name), str(caught.exception))


class FindDevicesTest(unittest.TestCase):
    # filters, expected names in catalogue order
    CASES = [
        ({"kind": "iphone", "max_width": 375},
         ["iPhone 11 Pro", "iPhone 12 Mini", "iPhone 13 Mini"]),
        ({"kind": "android", "maker": "GOOGLE", "min_os": "16", "max_width": 400},
         ["Google Pixel 9 Pro", "Google Pixel 9", "Google Pixel 8", "Google Pixel 7a",
          "Google Pixel 9a", "Google Pixel 10 Pro", "Google Pixel 10"]),
        # numbers, not strings: "16_7_15" >= "16_7_2"; only the iPhone 11 stops at 16_6_1
        ({"kind": "iphone", "min_os": "16_7_2"},
         [n for n in orchard.DEVICE_CONFIGS if n != "iPhone 11"]),
        ({"kind": "iphone", "min_os": "18.5"},
         ["iPhone 13 Pro Max", "iPhone 14 Pro Max", "iPhone 14 Plus", "iPhone 15 Pro Max",
          "iPhone 15", "iPhone 16 Pro Max", "iPhone 16 Pro", "iPhone 16", "iPhone 16 Plus",
          "iPhone 17 Pro Max", "iPhone 17 Pro", "iPhone 17", "iPhone 17 Air"]),
        # 26_3_1 is below 26.4; no Android version gets that high
        ({"min_os": "26.4"}, ["iPhone 17 Pro Max", "iPhone 17 Pro", "iPhone 17 Air"]),
        ({"min_os": "26_4"}, ["iPhone 17 Pro Max", "iPhone 17 Pro", "iPhone 17 Air"]),
        # a trailing zero changes nothing; Android versions compare as numbers too
        ({"maker": "sony", "min_os": "14.0"}, ["Sony Xperia 1 V"]),
        ({"maker": "sony", "min_os": "14"}, ["Sony Xperia 1 V"]),
        ({"maker": "sony", "min_os": "14.1"}, []),
        ({"kind": "android", "maker": "OPPO", "min_os": 15}, ["OPPO Find X8 Pro"]),
        ({"kind": "Android", "maker": "nothing"}, ["Nothing Phone 2", "Nothing Phone 3"]),
        ({"maker": "huawei"}, ["Huawei P60 Pro"]),
        ({"maker": "Apple"}, list(orchard.DEVICE_CONFIGS)),
        ({"kind": "IPHONE"}, list(orchard.DEVICE_CONFIGS)),
        ({"kind": "android"}, list(robot._ANDROID_DEVICE_CONFIGS)),
        ({}, list(orchard.DEVICE_CONFIGS) + list(robot._ANDROID_DEVICE_CONFIGS)),
        ({"min_width": 600},
         ["Google Pixel 9 Pro Fold", "Samsung Galaxy Z Fold5", "Samsung Galaxy Tab S9 Ultra",
          "Samsung Galaxy Tab S8", "Google Pixel 10 Pro Fold"]),
        # both bounds inclusive
        ({"min_width": 430, "max_width": 440},
         ["iPhone 14 Pro Max", "iPhone 15 Pro Max", "iPhone 15 Plus", "iPhone 16 Pro Max",
          "iPhone 16 Plus", "iPhone 17 Pro Max"]),
        ({"maker": "samsung", "min_width": 800, "max_width": 800}, ["Samsung Galaxy Tab S8"]),
        # form factors: every large screen is a foldable or a tablet; a flip phone is a phone
        ({"form": "foldable"},
         ["Google Pixel 9 Pro Fold", "Samsung Galaxy Z Fold5", "Google Pixel 10 Pro Fold"]),
        ({"form": "TABLET"}, ["Samsung Galaxy Tab S9 Ultra", "Samsung Galaxy Tab S8"]),
        ({"form": "phone", "min_width": 600}, []),
        ({"form": "phone", "maker": "samsung", "min_width": 412, "max_width": 412},
         ["Samsung Galaxy S25 Ultra", "Samsung Galaxy S25+", "Samsung Galaxy S24 Ultra",
          "Samsung Galaxy S24+", "Samsung Galaxy S23 Ultra", "Samsung Galaxy Z Flip5"]),
        ({"kind": "iphone", "form": "phone"}, list(orchard.DEVICE_CONFIGS)),
        ({"kind": "iphone", "form": "tablet"}, []),
        # nothing passes
        ({"kind": "android", "maker": "apple"}, []),
        ({"kind": "iphone", "min_os": "27"}, []),
        ({"maker": "nokia"}, []),
        ({"min_width": 500, "max_width": 400}, []),
    ]

    def test_filters(self):
        for filters, expected in self.CASES:
            with self.subTest(**filters):
                self.assertEqual(find_devices(**filters), expected)

    def test_bad_arguments(self):
        # filters, error, a fragment of its message
        cases = [
            ({"kind": "ipad"}, ValueError, "'ipad'"),
            ({"kind": "desktop"}, ValueError, "'desktop'"),
            ({"kind": 1}, TypeError, "1"),
            ({"maker": 3}, TypeError, "3"),
            ({"maker": ["Google"]}, TypeError, "['Google']"),
            ({"min_os": "17.x"}, ValueError, "'17.x'"),
            ({"min_os": ""}, ValueError, "''"),
            ({"min_os": "17."}, ValueError, "'17.'"),
            ({"min_os": "iOS 17"}, ValueError, "'iOS 17'"),
            ({"min_os": -1}, ValueError, "-1"),
            ({"min_os": 17.4}, TypeError, "17.4"),
            ({"min_os": True}, TypeError, "True"),
            ({"max_width": "400"}, TypeError, "'400'"),
            ({"min_width": 3.5}, TypeError, "3.5"),
            ({"max_width": True}, TypeError, "True"),
            ({"form": "ipad"}, ValueError, "'ipad'"),
            ({"form": 2}, TypeError, "2"),
        ]
        for filters, error, fragment in cases:
            with self.subTest(**filters):
                with self.assertRaises(error) as caught:
                    find_devices(**filters)
                self.assertIn(fragment, str(caught.exception))
                with self.assertRaises(error):
                    draw_device(**filters)


def os_key(version):
    """An iOS or Android version as a tuple of ints, for comparing."""
    return tuple(int(part) for part in version.replace(".", "_").split("_"))


class DrawDeviceTest(unittest.TestCase):
    # filters (keyword arguments of draw_device)
    FILTERS = [
        {"kind": "android", "maker": "samsung", "min_os": 14, "en": True},
        {"kind": "iphone", "min_os": "18.5"},
        {"form": "tablet"},
        {"form": "foldable", "min_os": "16"},
        {"max_width": 375},  # iPhones and Androids alike
        {},
    ]

    def test_draws_meet_the_filters_and_repeat_under_a_seed(self):
        for filters in self.FILTERS:
            with self.subTest(**filters):
                search = {k: v for k, v in filters.items() if k != "en"}
                names = find_devices(**search)
                with seeded(8):
                    pairs = [draw_device(**filters) for _ in range(60)]
                random.seed(8)
                self.assertEqual([draw_device(**filters) for _ in range(60)], pairs)
                for name, record in pairs:
                    self.assertIn(name, names)
                    self.assertEqual(check_record(name, record), [])
                    if "min_os" in filters:
                        version = record.get("ios") or record["android"]
                        self.assertGreaterEqual(os_key(version), os_key(str(filters["min_os"])))
                    if filters.get("en"):
                        self.assertEqual(record["locale"][1], "en")
                if len(names) > 1:
                    self.assertGreater(len({name for name, _ in pairs}), 1)

    def test_draw_order(self):
        # A uniform pick draws choice() among the matching names, a weighed one draws random();
        # then the record comes from the module function, drawn again while its version is low.
        names = find_devices(kind="android", maker="samsung", min_os="16")
        random.seed(21)
        name = random.choice(names)
        record = robot.get_android_user_agent(False, name)
        while record["android"] != "16":
            record = robot.get_android_user_agent(False, name)
        random.seed(21)
        self.assertEqual(draw_device(kind="android", maker="samsung", min_os="16"),
                         (name, record))

        weights = {"iPhone 11": 2.5, "iPhone 12 Mini": 0}  # the others weigh 1
        names = find_devices(kind="iphone")
        cumulative = [sum(weights.get(n, 1) for n in names[:i + 1]) for i in range(len(names))]
        random.seed(22)
        point = random.random() * cumulative[-1]
        name = next(n for n, total in zip(names, cumulative) if point < total)
        record = orchard.get_user_agent(name, True)
        random.seed(22)
        self.assertEqual(draw_device(kind="iphone", en=True, weights=weights), (name, record))

    def test_weights(self):
        with seeded(5):
            counts = Counter(draw_device(form="tablet", weights={"Samsung Galaxy Tab S8": 3})[0]
                             for _ in range(2000))
            # 3 to 1: about 1500 of 2000, give or take 20 (one standard deviation)
            self.assertTrue(1400 < counts["Samsung Galaxy Tab S8"] < 1600, counts)
            only = {draw_device(form="tablet", weights={"Samsung Galaxy Tab S8": 0})[0]
                    for _ in range(50)}
            self.assertEqual(only, {"Samsung Galaxy Tab S9 Ultra"})

    def test_weights_beyond_a_float(self):
        foldables = find_devices(form="foldable")
        # weights of the foldables, the running totals the pick is made on
        cases = [
            ({name: 1e308 for name in foldables}, [1.0, 2.0, 3.0]),
            ({foldables[0]: 10**400, foldables[1]: Fraction(10**400), foldables[2]: 0},
             [1.0, 2.0]),
            ({foldables[0]: 2 * 10**400, foldables[1]: 10**400, foldables[2]: 1e308},
             [1.0, 1.5, 1.5]),
            # the others weigh 1: too little beside it to show as a float, so never drawn
            ({foldables[0]: 4 * 10**400}, [1.0]),
            # ordinary weights are added up as they are
            ({foldables[0]: 2.5, foldables[1]: Fraction(1, 4)}, [2.5, 2.75, 3.75]),
        ]
        for weights, totals in cases:
            with self.subTest(weights=shown(weights)):
                names, got = _catalogue._weighed(foldables, weights, "form='foldable'")
                self.assertEqual(got, totals)
                self.assertEqual(names, foldables[:len(totals)])
                with seeded(6):
                    pairs = [draw_device(form="foldable", weights=weights) for _ in range(20)]
                self.assertTrue({name for name, _ in pairs} <= set(names))
        with seeded(6):
            self.assertEqual({draw_device(kind="iphone", weights={"iPhone 16": 10**400})[0]
                              for _ in range(20)}, {"iPhone 16"})

    def test_english_draws(self):
        # filters (no "en": it is set), names that may be drawn
        small = find_devices(kind="iphone", max_width=375)
        cases = [
            ({"kind": "iphone"}, set(orchard.DEVICE_CONFIGS) - {"iPhone 12 Mini"}),
            ({"kind": "iphone", "max_width": 375}, set(small) - {"iPhone 12 Mini"}),
            ({"kind": "iphone", "max_width": 375, "weights": {"iPhone 12 Mini": 100}},
             set(small) - {"iPhone 12 Mini"}),
            ({"max_width": 375}, set(find_devices(max_width=375)) - {"iPhone 12 Mini"}),
        ]
        for filters, expected in cases:
            with self.subTest(**filters):
                with seeded(12):
                    pairs = [draw_device(en=True, **filters) for _ in range(150)]
                self.assertTrue({name for name, _ in pairs} <= expected)
                self.assertEqual([r["locale"] for _, r in pairs if r["locale"][1] != "en"], [])
        with self.assertRaises(ValueError) as caught:
            _catalogue.draw_among(["iPhone 12 Mini"], None, True)
        self.assertIn("English", str(caught.exception))

    def test_english_draws_among_given_names_and_totals(self):
        # The command line draws among names it found, with "en" set: a name that cannot be
        # English is left out, and the totals are made again without its weight.
        names = ["iPhone 11 Pro", "iPhone 12 Mini", "iPhone 13 Mini"]
        for totals in (None, [1.0, 101.0, 102.0]):
            with self.subTest(totals=totals):
                with seeded(13):
                    counts = Counter(_catalogue.draw_among(names, None, True, totals)[0]
                                     for _ in range(300))
                self.assertEqual(set(counts), {"iPhone 11 Pro", "iPhone 13 Mini"})
                self.assertLess(abs(counts["iPhone 11 Pro"] - 150), 40, counts)

    def test_picks_through_the_modules_binding(self):
        stand_in = use_random(self, robot, RecordingRandom())
        name, _record = draw_device(kind="android", form="foldable")
        self.assertEqual(stand_in.calls[0], ("choice", (find_devices(form="foldable"),)))
        self.assertEqual(name, stand_in.results[0])
        iphones = use_random(self, orchard, RecordingRandom())
        draw_device(kind="iphone", max_width=375)
        self.assertEqual(iphones.calls[0],
                         ("choice", (find_devices(kind="iphone", max_width=375),)))

    def test_errors(self):
        # keyword arguments, error, fragments of its message
        cases = [
            ({"kind": "android", "form": "tablet", "maker": "google"}, ValueError,
             ["no device matches", "kind='android'", "maker='google'", "form='tablet'"]),
            ({"min_os": "27"}, ValueError, ["no device matches min_os='27'"]),
            ({"form": "tablet", "weights": {"Samsung Galaxy Tab S8": 0,
                                            "Samsung Galaxy Tab S9 Ultra": 0.0}},
             ValueError, ["form='tablet' has weight 0"]),
            ({"weights": {"iPhone 15": -1}}, ValueError, ["'iPhone 15'", "-1"]),
            ({"weights": {"iPhone 15": math.nan}}, ValueError, ["'iPhone 15'", "nan"]),
            ({"weights": {"iPhone 15": math.inf}}, ValueError, ["'iPhone 15'", "inf"]),
            ({"weights": {"iPhone 15": -10**400}}, ValueError, ["'iPhone 15'", "finite"]),
            ({"weights": {"iPhone 15": Fraction(-1, 10**400)}}, ValueError, ["'iPhone 15'"]),
            ({"weights": {3: 1}}, ValueError, ["3"]),
            ({"weights": {"iPhone 99": 1}}, ValueError, ["'iPhone 99'"]),
            ({"weights": {"Edge Windows": 1}}, ValueError, ["'Edge Windows'"]),
            ({"weights": {"iPhone 15": "2"}}, TypeError, ["'iPhone 15'", "'2'"]),
            ({"weights": {"iPhone 15": True}}, TypeError, ["True"]),
            ({"weights": [("iPhone 15", 1)]}, TypeError, ["list"]),
        ]
        for kwargs, error, fragments in cases:
            with self.subTest(**kwargs):
                with self.assertRaises(error) as caught:
                    draw_device(**kwargs)
                for fragment in fragments:
                    self.assertIn(fragment, str(caught.exception))
        with self.assertRaises(TypeError):
            draw_device("android")  # the filters are keyword arguments


class EnglishRecordTest(unittest.TestCase):
    def test_which_names_can_be_english(self):
        names = list(orchard.DEVICE_CONFIGS) + list(robot._ANDROID_DEVICE_CONFIGS)
        self.assertEqual([name for name in names if not automation.can_be_english(name)],
                         ["iPhone 12 Mini"])
        for name in ["iPhone 99", "Edge Windows", None]:
            with self.subTest(name=name), self.assertRaises(ValueError):
                automation.can_be_english(name)

    def test_the_modules_draw_again_until_english(self):
        # kind, name, the draw repeated while it is not English
        cases = [
            ("iphone", None, lambda: orchard.get_random_device(True)),
            ("android", None, lambda: robot.get_random_android_device(True)),
            ("any", None, lambda: robot.get_random_agent(True)),
            ("iphone", "iPhone 15",
             lambda: ("iPhone 15", orchard.get_user_agent("iPhone 15", True))),
            ("android", "Google Pixel 9",
             lambda: ("Google Pixel 9", robot.get_android_user_agent(True, "Google Pixel 9"))),
        ]
        for kind, name, draw in cases:
            with self.subTest(kind=kind, name=name):
                expected, skipped = [], 0
                with seeded(30):
                    while len(expected) < 60:
                        pair = draw()
                        if pair[1]["locale"][1] == "en":
                            expected.append(pair)
                        else:
                            skipped += 1
                with seeded(30):
                    got = [automation.english_record(kind, name) for _ in range(60)]
                self.assertEqual(got, expected)
                if name is None and kind != "android":
                    self.assertGreater(skipped, 0)  # the seed does draw non-English pairs

    def test_refusals(self):
        # kind, name, error, a fragment of its message
        cases = [
            ("iphone", "iPhone 12 Mini", ValueError, "no English profile"),
            ("iphone", "Google Pixel 9", ValueError, "'Google Pixel 9'"),
            ("android", "iPhone 15", ValueError, "'iPhone 15'"),
            ("any", "iPhone 15", ValueError, "'any'"),
            ("ipad", None, ValueError, "'ipad'"),
            (None, None, TypeError, "None"),
            ("iphone", 15, TypeError, "15"),
        ]
        for kind, name, error, fragment in cases:
            with self.subTest(kind=kind, name=name):
                with self.assertRaises(error) as caught:
                    automation.english_record(kind, name)
                self.assertIn(fragment, str(caught.exception))


class NoDrawTest(unittest.TestCase):
    def test_helpers_draw_nothing(self):
        pairs = [GOLDEN[0], GOLDEN[1], GOLDEN[2], ("iPhone 11", a_record("iPhone 11"))]
        random.seed(5)
        host_before = random.getstate()
        stand_ins = [use_random(self, module, RecordingRandom()) for module in (orchard, robot)]
        for name, record in pairs:
            with self.subTest(name=name):
                playwright_options(name, record)
                puppeteer_options(name, record)
                check_record(name, record)
                check_record(name, dict(record, viewport=(1, 2)))
                bcp47(record["locale"])
                accept_language(record["locale"])
                navigator_languages(record["locale"])
        self.assertEqual([s.calls for s in stand_ins], [[], []])
        self.assertEqual(random.getstate(), host_before)

    def test_hints_and_catalogue_queries_draw_nothing(self):
        pairs = [GOLDEN[0], GOLDEN[1], GOLDEN[2], ("Samsung Galaxy S25 Ultra",
                                                   a_record("Samsung Galaxy S25 Ultra"))]
        random.seed(6)
        host_before = random.getstate()
        stand_ins = [use_random(self, module, RecordingRandom()) for module in (orchard, robot)]
        for name, record in pairs:
            with self.subTest(name=name):
                client_hints(name, record)
                if name not in bureau.USER_AGENTS:
                    device_info(name)
        for filters in FindDevicesTest.CASES:
            find_devices(**filters[0])
        self.assertEqual([s.calls for s in stand_ins], [[], []])
        self.assertEqual(random.getstate(), host_before)


class ModuleSurfaceTest(unittest.TestCase):
    def test_public_names_documented_and_extension_modules_unchanged(self):
        for name in automation.__all__:
            with self.subTest(name=name):
                self.assertTrue(getattr(automation, name).__doc__)
        for module in (orchard, robot):
            with self.subTest(module=module.__name__):
                self.assertFalse(set(automation.__all__) & set(vars(module)))


if __name__ == "__main__":
    unittest.main()
