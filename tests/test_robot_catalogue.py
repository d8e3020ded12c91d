"""The RobotMask tables: device profiles, build families, locales and engine versions."""

import re
import unittest
from collections import Counter

from robot_support import CHROME_VERSIONS, DEVICE_NAMES, orchard, robot

PROFILE_KEYS = ["model_pool", "build_family", "android_pool", "dpi", "resolution", "viewport",
                "manufacturer", "chipset", "locale"]

#: API level of each Android version; "12" depends on the device (see below).
API_LEVELS = {"10": "29", "11": "30", "13": "33", "14": "34", "15": "35", "16": "36"}
ANDROID_12_AS_31 = {
    "Google Pixel 5", "Google Pixel 4", "Google Pixel 3", "Samsung Galaxy S20",
    "Samsung Galaxy Note 20", "Samsung Galaxy S10", "Samsung Galaxy Note 10", "Xiaomi Mi 10",
    "POCO F2 Pro", "OnePlus 8 Pro", "OnePlus 8",
}
ANDROID_12_AS_32 = {
    "Huawei P60 Pro", "Samsung Galaxy Tab S8", "Xiaomi 12", "OnePlus 10 Pro", "Redmi Note 11 Pro",
}

#: Devices whose two model pairs each carry their own codename.
OWN_CODENAMES = {
    "Google Pixel 4", "Google Pixel 3", "Google Pixel 2", "Samsung Galaxy S20",
    "Samsung Galaxy Note 20", "Samsung Galaxy S10", "Samsung Galaxy Note 10",
}

BUILDS = {
    "android_10": [
        ("QP1A.190711.019", ["Pixel 2", "Pixel 3", "Pixel 4"]),
        ("QKQ1.190825.002", ["Xiaomi Mi 9", "Redmi Note 8 Pro"]),
        ("G973FXXU3ASJG", ["Galaxy S10", "Galaxy Note 10"]),
    ],
    "android_11": [
        ("RP1A.200720.009", ["Pixel 3", "Pixel 4", "Pixel 5"]),
        ("RKQ1.200826.002", ["Xiaomi Mi 10", "POCO F2 Pro"]),
        ("G980FXXU5CTKG", ["Galaxy S20", "Galaxy Note 20"]),
        ("RP1A.201005.001", ["OnePlus 8", "OnePlus 8 Pro"]),
    ],
    "google": [
        ("AP2A.240605.024", ["Pixel 6", "Pixel 7", "Pixel 8"]),
        ("AP3A.240905.015", ["Pixel 9", "Pixel 9 Pro"]),
        ("AP4A.250305.019", ["Pixel 9a", "Pixel 10 Series"]),
        ("BP1A.250505.002", ["Pixel 10 Pro", "Pixel Fold 2"]),
        ("BP2A.250605.012", ["Pixel 10 Series (Beta Android 16)"]),
        ("CP1A.260305.018", ["Pixel 11 (Early Preview 2026)"]),
    ],
    "samsung": [
        ("UP1A.231005.007.A1", ["Galaxy S23 Ultra", "Z Fold 5"]),
        ("AP2A.240905.003.A1", ["Galaxy S24 Series", "Galaxy A55"]),
        ("AP3A.240905.015.A1", ["Galaxy S25 Ultra", "Galaxy Z Flip 7"]),
        ("BP1A.250505.002.A1", ["Galaxy S26 Series (2026)"]),
        ("S948BXXU3CXH7", ["Galaxy S24"]),
    ],
    "qcom": [
        ("SKQ1.211019.001", ["Xiaomi 12", "OnePlus 10 Pro"]),
        ("UKQ1.230917.001", ["Nothing Phone 2", "OPPO Find X7"]),
        ("UP1A.231005.007", ["OnePlus 12", "Xiaomi 14"]),
        ("AP3A.240905.015", ["Xiaomi 15", "OnePlus 13"]),
        ("BP1A.250505.002", ["Xiaomi 16", "OnePlus 14 (2026)"]),
    ],
    "mtk": [
        ("SP1A.210812.016", ["Redmi Note 11 Pro", "Vivo V23"]),
        ("TP1A.220624.014", ["Redmi Note 12", "OPPO Reno 10"]),
        ("UP1A.231005.007", ["Xiaomi 13T Pro", "OPPO Find X6"]),
        ("AP2A.240605.024", ["Redmi Note 14 Pro+", "Dimensity 9300 models"]),
        ("BP1A.250505.005", ["Xiaomi 15T", "OPPO Find X8 (2026)"]),
    ],
    "exynos": [
        ("UP1A.231005.007.A1", ["Galaxy A54", "Galaxy A34"]),
        ("AP2A.240905.003.A1", ["Galaxy A55", "Galaxy A35"]),
        ("BP1A.250505.002.A1", ["Galaxy A56 (2026)"]),
    ],
}

LOCALE_CODES = [
    "en_US", "en_GB", "fr_FR", "de_DE", "es_ES", "pt_BR", "it_IT", "ja_JP", "ko_KR", "zh_CN",
    "zh_TW", "ar_SA", "ru_RU", "tr_TR", "nl_NL", "pl_PL", "sv_SE", "da_DK", "nb_NO", "fi_FI",
    "id_ID", "ms_MY", "th_TH", "vi_VN", "hi_IN", "uk_UA", "ro_RO", "cs_CZ", "hu_HU", "el_GR",
]


def profiles():
    """(name, profile) for every row of the device table."""
    return [(name, entries[0]) for name, entries in robot._ANDROID_DEVICE_CONFIGS.items()]


class DeviceTableTest(unittest.TestCase):

    def test_names_in_order(self):
        configs = robot._ANDROID_DEVICE_CONFIGS
        self.assertIs(type(configs), dict)
        self.assertEqual(list(configs), DEVICE_NAMES)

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
        self.assertEqual(
            Counter(profile["build_family"] for profile in rows),
            {"qcom": 24, "google": 15, "samsung": 14, "mtk": 8, "android_10": 7,
             "android_11": 7, "exynos": 1},
        )
        self.assertEqual(
            Counter(profile["manufacturer"] for profile in rows),
            {"samsung": 19, "Google": 19, "Xiaomi": 17, "OnePlus": 10, "OPPO": 2, "realme": 2,
             "Nothing": 2, "vivo": 1, "HUAWEI": 1, "motorola": 1, "Sony": 1, "Asus": 1},
        )
        self.assertEqual(sum(p["build_family"] == p["chipset"] for p in rows), 48)
        for profile in rows:
            self.assertIn(profile["build_family"], robot._ANDROID_BUILDS)

    def test_sample_rows_whole(self):
        rows = {
            "Samsung Galaxy S25 Ultra": [
                [("SM-S938B", "q6q"), ("SM-S938U", "q6q")], "samsung", [("15", "35"), ("16", "36")],
                "500", "1440x3120", (412, 917), "samsung", "qcom", None],
            "Google Pixel 10 Pro Fold": [
                [("Pixel 10 Pro Fold", "otto")], "google", [("16", "36")],
                "380", "2076x2152", (600, 624), "Google", "google", None],
            "Redmi Note 11 Pro": [
                [("2201116TG", "viva")], "mtk", [("11", "30"), ("12", "32")],
                "395", "1080x2400", (393, 851), "Xiaomi", "mtk", None],
            "Google Pixel 4": [
                [("Pixel 4", "flame"), ("Pixel 4 XL", "coral")], "android_10",
                [("10", "29"), ("11", "30"), ("12", "31")],
                "444", "1080x2280", (393, 830), "Google", "qcom", None],
            "Samsung Galaxy A54": [
                [("SM-A546B", "a54x")], "exynos",
                [("13", "33"), ("14", "34"), ("15", "35"), ("16", "36")],
                "390", "1080x2340", (360, 780), "samsung", "exynos", None],
            "Samsung Galaxy Z Fold5": [
                [("SM-F946B", "q4q"), ("SM-F946U", "q4q")], "samsung",
                [("13", "33"), ("14", "34"), ("15", "35"), ("16", "36")],
                "374", "2176x1812", (768, 1080), "samsung", "qcom", None],
        }
        for name, values in rows.items():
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
        self.assertEqual([len(entries) for entries in builds.values()], [3, 4, 6, 5, 5, 5, 3])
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
        self.assertEqual(len(set(all_ids)), 24)


class SmallTablesTest(unittest.TestCase):

    def test_locales_match_the_iphone_table_in_a_list_of_their_own(self):
        self.assertIs(type(robot.LOCALES), list)
        self.assertEqual(robot.LOCALES, [(code, code[:2]) for code in LOCALE_CODES])
        self.assertTrue(all(type(pair) is tuple for pair in robot.LOCALES))
        self.assertEqual(robot.LOCALES, orchard.LOCALES)
        self.assertIsNot(robot.LOCALES, orchard.LOCALES)

    def test_engine_versions(self):
        self.assertIs(type(robot._ANDROID_CHROME_VERSIONS), list)
        self.assertEqual(robot._ANDROID_CHROME_VERSIONS, CHROME_VERSIONS)


if __name__ == "__main__":
    unittest.main()
