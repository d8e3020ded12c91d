"""Eight threads calling every function at once, on the one shared host generator.

Each thread makes a fixed number of rounds, each round one call of every kind in an order of
its own. The switch interval is made tiny so that threads change hands inside the functions'
calls into Python (the draws, the tracker, the clock); every result must still be a
well-formed record whose agent string carries the record's own facts.
"""

import random
import re
import sys
import threading
import unittest

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.tracker as tracker

from golden import ANDROID_RECORD_KEYS as ANDROID_KEYS
from golden import APP_VERSION_PATTERN as APP_VERSION
from golden import BUILD_NUMBERS
from golden import ENGLISH_PAIRS as ENGLISH
from golden import IPHONE_RECORD_KEYS as IPHONE_KEYS

THREADS = 8
ROUNDS = 40
KINDS = 16

BUILD_NUMBERS = set(BUILD_NUMBERS)

LOCALES = list(orchard.LOCALES)
IPHONES = {name: profiles for name, profiles in orchard.DEVICE_CONFIGS.items()}
ANDROIDS = {name: profiles[0] for name, profiles in robot._ANDROID_DEVICE_CONFIGS.items()}
IOS_BUILDS = {key: list(builds) for key, builds in orchard.IOS_BUILDS.items()}
ANDROID_BUILDS = {b["build"] for entries in robot._ANDROID_BUILDS.values() for b in entries}


def check_viewport(viewport, profile):
    assert type(viewport) is tuple and len(viewport) == 2, viewport
    assert all(type(side) is int for side in viewport), viewport
    assert viewport is profile["viewport"], (viewport, profile)


def check_locale(locale, english=None):
    assert type(locale) is tuple and locale in LOCALES, locale
    if english:
        assert locale in ENGLISH, locale


def check_iphone(name, record, english=None):
    assert list(record) == IPHONE_KEYS, list(record)
    profiles = IPHONES[name]
    profile = next(p for p in profiles if record["ios"] in p["ios_pool"]
                   and (p["locale"] is None or p["locale"] == record["locale"]))
    check_viewport(record["viewport"], profile)
    assert record["mobile"] is True
    locale = record["locale"]
    check_locale(locale, english if profile["locale"] is None else None)
    ios = record["ios"]
    ua = record["ua"]
    build = "|".join(IOS_BUILDS[ios])
    machines = "|".join(map(re.escape, profile["machine"]))
    expected = (rf"Mozilla/5\.0 \(iPhone; CPU iPhone OS {ios} like Mac OS X\) AppleWebKit/605\.1\.15 "
                rf"\(KHTML, like Gecko\) Mobile/({build}) Barcelona {APP_VERSION} \(({machines}); "
                rf"iOS {ios}; {locale[0]}; {locale[1]}; scale={re.escape(profile['scale'])}; "
                rf"{profile['resolution']}; IABMV/1; ({'|'.join(map(str, BUILD_NUMBERS))})\)")
    assert re.fullmatch(expected, ua), ua


def check_android(name, record, english=None):
    assert list(record) == ANDROID_KEYS, list(record)
    profile = ANDROIDS[name]
    check_viewport(record["viewport"], profile)
    assert record["mobile"] is True
    locale = record["locale"]
    check_locale(locale, english)
    model, android = record["model"], record["android"]
    codename = dict(profile["model_pool"])[model]
    api = dict(profile["android_pool"])[android]
    ua = record["ua"]
    assert ua.startswith(f"Mozilla/5.0 (Linux; Android {android}; {model} Build/"), ua
    assert ua.endswith(f" Android ({api}/{android}; {profile['dpi']}dpi; {profile['resolution']}; "
                       f"{profile['manufacturer']}; {model}; {codename}; {profile['chipset']}; "
                       f"{locale[0]}; {ua[-10:-1]})"), ua
    assert int(ua[-10:-1]) in BUILD_NUMBERS, ua
    build = ua.split(" Build/", 1)[1].split(";", 1)[0]
    assert build in ANDROID_BUILDS, ua


def check_android_drawn(record, english):
    """A record of a device drawn by the function: one of the devices with its model fits."""
    failures = []
    for name, profile in ANDROIDS.items():
        if record.get("model") in dict(profile["model_pool"]):
            try:
                return check_android(name, record, english)
            except AssertionError as exc:
                failures.append(exc)
    raise AssertionError(record, failures)


def check_pair(pair, check, english=None):
    assert type(pair) is tuple and len(pair) == 2, pair
    check(pair[0], pair[1], english)


def check_agent(pair, english):
    assert type(pair) is tuple and len(pair) == 2, pair
    name, record = pair
    if name in bureau.USER_AGENTS:
        assert record is bureau.USER_AGENTS[name]
    elif name in IPHONES:
        check_iphone(name, record, english)
    else:
        check_android(name, record, english)


def work(rng, pick):
    """One call of the kind ``pick``, with the check of what it returns; ``rng`` picks the
    arguments."""
    english = rng.random() < 0.5
    if pick == 0:
        check_locale(robot._locale(english), english)
    elif pick == 1:
        check_locale(orchard.get_locale(english), english)
    elif pick == 2:
        assert re.fullmatch(APP_VERSION, robot._barcelona_version())
    elif pick == 3:
        assert re.fullmatch(APP_VERSION, orchard.generate_barcelona_version())
    elif pick == 4:
        assert robot._timestamp() in BUILD_NUMBERS
    elif pick == 5:
        assert orchard.generate_timestamp() in BUILD_NUMBERS
    elif pick == 6:
        key = rng.choice(list(IOS_BUILDS))
        assert orchard.get_build(key) in IOS_BUILDS[key]
    elif pick == 7:
        ua = robot._build_android_ua("M", "B", "14", "34", "420", "1x2", "mk", "cn", "cs", None)
        assert re.fullmatch(
            r"Mozilla/5\.0 \(Linux; Android 14; M Build/B; wv\) AppleWebKit/537\.36 \(KHTML, "
            r"like Gecko\) Version/4\.0 Chrome/(145\.0\.7478\.30|146\.0\.7680\.164) Mobile "
            rf"Safari/537\.36 Barcelona {APP_VERSION} Android \(34/14; 420dpi; 1x2; mk; M; cn; "
            r"cs; en_(US|GB); \d{9}\)", ua), ua
    elif pick == 8:
        ua = orchard._ua(["iPhone14,5", "iPhone14,2"], "17_0", "3.00", "1x2", None)
        assert re.fullmatch(
            r"Mozilla/5\.0 \(iPhone; CPU iPhone OS 17_0 like Mac OS X\) AppleWebKit/605\.1\.15 "
            rf"\(KHTML, like Gecko\) Mobile/21A(329|331) Barcelona {APP_VERSION} "
            r"\(iPhone14,[52]; iOS 17_0; en_(US|GB); en; scale=3\.00; 1x2; IABMV/1; \d{9}\)", ua), ua
    elif pick == 9:
        name = rng.choice(list(ANDROIDS))
        check_android(name, robot.get_android_user_agent(english, name), english)
    elif pick == 10:
        record = robot.get_android_user_agent(english)
        check_android_drawn(record, english)
    elif pick == 11:
        check_pair(robot.get_random_android_device(english), check_android, english)
    elif pick == 12:
        assert robot.list_android_devices() == list(ANDROIDS)
    elif pick == 13:
        check_agent(robot.get_random_agent(english), english)
    elif pick == 14:
        name = rng.choice(list(IPHONES))
        check_iphone(name, orchard.get_user_agent(name, english), english)
    else:
        if rng.random() < 0.5:
            check_pair(orchard.get_random_device(english), check_iphone, english)
        else:
            assert orchard.list_devices() == list(IPHONES)


class ThreadsTest(unittest.TestCase):
    def setUp(self):
        tracker.clear()
        self.addCleanup(tracker.clear)
        interval = sys.getswitchinterval()
        self.addCleanup(sys.setswitchinterval, interval)
        sys.setswitchinterval(1e-6)

    def test_eight_threads_share_the_generator(self):
        errors = []
        counts = [[0] * KINDS for _ in range(THREADS)]
        start = threading.Barrier(THREADS)

        def run(index):
            rng = random.Random(index)  # the order and arguments; draws use the shared generator
            try:
                start.wait()
                for _ in range(ROUNDS):
                    picks = list(range(KINDS))
                    rng.shuffle(picks)
                    for pick in picks:
                        work(rng, pick)
                        counts[index][pick] += 1
            except BaseException as exc:  # noqa: B036 - reported below
                errors.append((index, exc))

        threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)  # hang detection only
        self.assertFalse(any(thread.is_alive() for thread in threads))
        self.assertEqual(errors, [])
        # Every thread made every call of every round.
        self.assertEqual(counts, [[ROUNDS] * KINDS] * THREADS)
        # One timestamp reaches the tracker per mixed pick (it keeps the last 1000).
        self.assertEqual(len(tracker.recent()), min(THREADS * ROUNDS, tracker.MAX_RECORDS))


if __name__ == "__main__":
    unittest.main()
