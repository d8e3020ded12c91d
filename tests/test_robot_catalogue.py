"""The RobotMask tables: device profiles, build families, locales and engine versions."""

import re
import sys
import unittest
from collections import Counter

from golden import (
    ANDROID_12_AS_31, ANDROID_12_AS_32, ANDROID_BUILDS as BUILDS, ANDROID_NAMES as DEVICE_NAMES,
    ANDROID_PROFILE_KEYS as PROFILE_KEYS, ANDROID_ROWS, API_LEVELS, CHROME_VERSIONS,
    FAMILY_COUNTS, LOCALES, MANUFACTURER_COUNTS, OWN_CODENAMES,
)
from robot_support import orchard, robot

def profiles():
    """(name, profile) for every row of the device table."""
    return [(name, entries[0]) for name, entries in robot._ANDROID_DEVICE_CONFIGS.items()]


class DeviceTableTest(unittest.TestCase):

    def test_names_in_order(self):
        configs = robot._ANDROID_DEVICE_CONFIGS
        self.assertIs(type(configs), dict)
        self.assertEqual(list(configs), DEVICE_NAMES, "update ANDROID_NAMES in tests/golden.py")

    def test_every_profile_has_the_nine_keys_and_their_types(self):
        for name, entries in robot._ANDROID_DEVICE_CONFIGS.items():
            with self.subTest(name):
                self.assertIs(type(entries), list)
                self.assertEqual(len(entries), 1)
                profile = entries[0]
                self.assertIs(type(profile), dict)
                self.assertEqual(list(profile), PROFILE_KEYS)
                for key in ("model_pool", "android_pool"):
                    self.assertIs(type(profile[key]), list)
                    for pair in profile[key]:
                        self.assertIs(type(pair), tuple)
                        self.assertEqual([type(item) for item in pair], [str, str])
                for key in ("build_family", "dpi", "resolution", "manufacturer", "chipset"):
                    self.assertIs(type(profile[key]), str)
                viewport = profile["viewport"]
                self.assertIs(type(viewport), tuple)
                self.assertEqual([type(item) for item in viewport], [int, int])
                self.assertIsNone(profile["locale"])

    def test_screen_facts(self):
        resolution_wider_than_tall = {"Samsung Galaxy Z Fold5", "Sony Xperia 1 V"}
        for name, profile in profiles():
            with self.subTest(name):
                self.assertRegex(profile["dpi"], r"^[0-9]+$")
                match = re.fullmatch(r"([0-9]+)x([0-9]+)", profile["resolution"])
                self.assertIsNotNone(match)
                first, second = int(match[1]), int(match[2])
                self.assertEqual(first > second, name in resolution_wider_than_tall)
                width, height = profile["viewport"]
                self.assertLess(width, height)
                self.assertIn(profile["chipset"], {"qcom", "google", "mtk", "exynos"})

    def test_model_pools(self):
        for name, profile in profiles():
            with self.subTest(name):
                pool = profile["model_pool"]
                self.assertIn(len(pool), (1, 2))
                codenames = {codename for _, codename in pool}
                self.assertEqual(len(codenames), 2 if name in OWN_CODENAMES else 1)

    def test_android_versions_and_api_levels(self):
        with_12 = set()
        for name, profile in profiles():
            with self.subTest(name):
                pool = profile["android_pool"]
                versions = [int(version) for version, _ in pool]
                self.assertEqual(versions, list(range(versions[0], versions[0] + len(versions))))
                self.assertGreaterEqual(versions[0], 10)
                self.assertLessEqual(versions[-1], 16)
                for version, api in pool:
                    if version == "12":
                        with_12.add(name)
                        self.assertEqual(api, "31" if name in ANDROID_12_AS_31 else "32")
                    else:
                        self.assertEqual(api, API_LEVELS[version])
        self.assertEqual(with_12, ANDROID_12_AS_31 | ANDROID_12_AS_32)
        configs = robot._ANDROID_DEVICE_CONFIGS
        for name in ("Google Pixel 10 Pro XL", "Google Pixel 10 Pro", "Google Pixel 10",
                     "Google Pixel 10 Pro Fold"):
            self.assertEqual(configs[name][0]["android_pool"], [("16", "36")], name)
        for name in ("Xiaomi 12", "OnePlus 10 Pro"):
            self.assertEqual(len(configs[name][0]["android_pool"]), 5, name)

    def test_family_and_manufacturer_counts(self):
        rows = [profile for _, profile in profiles()]
        self.assertEqual(Counter(profile["build_family"] for profile in rows), FAMILY_COUNTS)
        self.assertEqual(Counter(profile["manufacturer"] for profile in rows), MANUFACTURER_COUNTS)
        self.assertEqual(sum(p["build_family"] == p["chipset"] for p in rows), 48)
        for profile in rows:
            self.assertIn(profile["build_family"], robot._ANDROID_BUILDS)

    def test_sample_rows_whole(self):
        for name, values in ANDROID_ROWS.items():
            with self.subTest(name):
                profile = robot._ANDROID_DEVICE_CONFIGS[name][0]
                self.assertEqual(list(profile.items()), list(zip(PROFILE_KEYS, values)))

    def test_models_recur_across_rows(self):
        configs = robot._ANDROID_DEVICE_CONFIGS
        self.assertEqual(configs["Xiaomi 14 Pro"][0]["model_pool"], [("23116PN5BC", "shennong")])
        self.assertIn(("23116PN5BC", "houji"), configs["Xiaomi 14"][0]["model_pool"])
        self.assertEqual(configs["Google Pixel 9"][0]["model_pool"], [("Pixel 9", "komodo")])


class BuildTableTest(unittest.TestCase):

    def test_families_and_entries_in_order(self):
        builds = robot._ANDROID_BUILDS
        self.assertIs(type(builds), dict)
        self.assertEqual(list(builds), list(BUILDS))
        for family, entries in builds.items():
            with self.subTest(family):
                self.assertIs(type(entries), list)
                for entry in entries:
                    self.assertIs(type(entry), dict)
                    self.assertEqual(list(entry), ["build", "models"])
                    self.assertIs(type(entry["build"]), str)
                    self.assertIs(type(entry["models"]), list)
                    self.assertTrue(all(type(model) is str for model in entry["models"]))
                self.assertEqual(
                    [(entry["build"], entry["models"]) for entry in entries], BUILDS[family],
                )

    def test_identifiers_recur_only_across_families(self):
        builds = robot._ANDROID_BUILDS
        for family, entries in builds.items():
            ids = [entry["build"] for entry in entries]
            self.assertEqual(len(ids), len(set(ids)), family)
        all_ids = [entry["build"] for entries in builds.values() for entry in entries]
        self.assertLess(len(set(all_ids)), len(all_ids))


class SmallTablesTest(unittest.TestCase):

    def test_locales_match_the_iphone_table_in_a_list_of_their_own(self):
        self.assertIs(type(robot.LOCALES), list)
        self.assertEqual(robot.LOCALES, LOCALES, "update LOCALES in tests/golden.py")
        self.assertTrue(all(lang == code[:2] for code, lang in robot.LOCALES))
        self.assertTrue(all(type(pair) is tuple for pair in robot.LOCALES))
        self.assertEqual(robot.LOCALES, orchard.LOCALES)
        self.assertIsNot(robot.LOCALES, orchard.LOCALES)

    def test_engine_versions(self):
        self.assertIs(type(robot._ANDROID_CHROME_VERSIONS), list)
        self.assertEqual(robot._ANDROID_CHROME_VERSIONS, CHROME_VERSIONS)


def table_values(table):
    """Every str and tuple reachable from a table, record keys left out: catalogue keys, field
    values and the items of their lists and pairs."""
    out, todo = [], [table]
    while todo:
        value = todo.pop()
        if isinstance(value, dict):
            for key, item in value.items():
                if isinstance(item, list):  # a catalogue key (or an IOS_BUILDS version key)
                    out.append(key)
                todo.append(item)
        elif isinstance(value, (list, tuple)):
            if isinstance(value, tuple):
                out.append(value)
            todo.extend(value)
        elif isinstance(value, str):
            out.append(value)
    return out


class TableObjectsTest(unittest.TestCase):
    """What the tables are made of: record keys are the interned names the functions look
    fields up by, and a text or pair that recurs in a module's tables is one object."""

    TABLES = [
        (orchard, ["IOS_BUILDS", "DEVICE_CONFIGS"], ["DEVICE_CONFIGS"]),
        (robot, ["_ANDROID_CHROME_VERSIONS", "_ANDROID_BUILDS", "_ANDROID_DEVICE_CONFIGS"],
         ["_ANDROID_BUILDS", "_ANDROID_DEVICE_CONFIGS"]),
    ]

    def test_record_keys_are_interned(self):
        for module, _, catalogues in self.TABLES:
            for name in catalogues:
                with self.subTest(table=name):
                    for records in getattr(module, name).values():
                        for record in records:
                            for key in record:
                                self.assertIs(key, sys.intern(key))

    def test_recurring_texts_and_pairs_are_one_object(self):
        for module, names, _ in self.TABLES:
            with self.subTest(module=module.__name__):
                seen = {}
                for name in names:
                    for value in table_values(getattr(module, name)):
                        seen.setdefault((type(value), value), []).append(value)
                recurring = [objs for objs in seen.values() if len(objs) > 1]
                # Texts such as "3.00" and pairs such as (390, 844) recur in many rows.
                self.assertGreater(len(recurring), 10)
                for objs in recurring:
                    self.assertTrue(all(obj is objs[0] for obj in objs), objs[0])


if __name__ == "__main__":
    unittest.main()
