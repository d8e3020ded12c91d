"""The reference data of the tests: what the two modules hold and draw, each table written once.

Every test that compares the modules with a table imports it from here, so that a change of
the modules' data is one change here. Nothing in this file imports the package: child
interpreters may import it without touching the modules' state.
"""

# --- Catalogue names -------------------------------------------------------------------------

#: The iPhone catalogue's model names, in the order callers see them.
IPHONE_NAMES = [
    "iPhone 11 Pro Max", "iPhone 11 Pro", "iPhone 11",
    "iPhone 12 Pro Max", "iPhone 12 Pro", "iPhone 12", "iPhone 12 Mini",
    "iPhone 13 Pro Max", "iPhone 13 Pro", "iPhone 13", "iPhone 13 Mini",
    "iPhone 14 Pro Max", "iPhone 14 Pro", "iPhone 14", "iPhone 14 Plus",
    "iPhone 15 Pro Max", "iPhone 15 Pro", "iPhone 15", "iPhone 15 Plus",
    "iPhone 16 Pro Max", "iPhone 16 Pro", "iPhone 16", "iPhone 16 Plus",
    "iPhone 17 Pro Max", "iPhone 17 Pro", "iPhone 17", "iPhone 17 Air",
]

#: The Android catalogue's device names, in the order callers see them.
ANDROID_NAMES = [
    "Samsung Galaxy S25 Ultra", "Samsung Galaxy S25+", "Samsung Galaxy S25",
    "Samsung Galaxy S24 Ultra", "Samsung Galaxy S24+", "Samsung Galaxy S24",
    "Samsung Galaxy S23 Ultra", "Samsung Galaxy S23", "Samsung Galaxy A55", "Samsung Galaxy A35",
    "Google Pixel 9 Pro XL", "Google Pixel 9 Pro", "Google Pixel 9", "Google Pixel 9 Pro Fold",
    "Google Pixel 8 Pro", "Google Pixel 8", "Google Pixel 7a", "OnePlus 13", "OnePlus 12",
    "OnePlus 13R", "OnePlus Nord 4", "Xiaomi 15", "Xiaomi 14 Pro", "Xiaomi 14",
    "Redmi Note 14 Pro+", "OPPO Find X8 Pro", "OPPO Find X6 Pro", "realme GT 7 Pro", "realme GT 6",
    "Samsung Galaxy Z Fold5", "Samsung Galaxy Z Flip5", "Samsung Galaxy A54", "Google Pixel 7 Pro",
    "Google Pixel 7", "Google Pixel 6a", "OnePlus 11", "OnePlus Nord 3", "Xiaomi 13",
    "Redmi Note 13 Pro", "Vivo X90 Pro", "Huawei P60 Pro", "Motorola Edge 40 Pro",
    "Sony Xperia 1 V", "Asus ROG Phone 7", "Nothing Phone 2", "Samsung Galaxy Tab S9 Ultra",
    "Samsung Galaxy Tab S8", "Google Pixel 5", "Google Pixel 4", "Google Pixel 3",
    "Google Pixel 2", "Samsung Galaxy S20", "Samsung Galaxy Note 20", "Samsung Galaxy S10",
    "Samsung Galaxy Note 10", "Xiaomi Mi 10", "Xiaomi Mi 9", "POCO F2 Pro", "Redmi Note 8 Pro",
    "OnePlus 8 Pro", "OnePlus 8", "Google Pixel 9a", "Google Pixel 10 Pro XL",
    "Google Pixel 10 Pro", "Google Pixel 10", "Google Pixel 10 Pro Fold", "Xiaomi 15 Ultra",
    "Redmi Note 15 Pro+", "Redmi Note 15 Pro", "OnePlus 14", "Nothing Phone 3", "Xiaomi 16",
    "Xiaomi 15T", "Xiaomi 12", "OnePlus 10 Pro", "Redmi Note 11 Pro",
]


# --- Locales ---------------------------------------------------------------------------------

#: The locale table both modules hold: (locale code, language) pairs.
LOCALES = [
    ("en_US", "en"), ("en_GB", "en"), ("fr_FR", "fr"), ("de_DE", "de"), ("es_ES", "es"),
    ("pt_BR", "pt"), ("it_IT", "it"), ("ja_JP", "ja"), ("ko_KR", "ko"), ("zh_CN", "zh"),
    ("zh_TW", "zh"), ("ar_SA", "ar"), ("ru_RU", "ru"), ("tr_TR", "tr"), ("nl_NL", "nl"),
    ("pl_PL", "pl"), ("sv_SE", "sv"), ("da_DK", "da"), ("nb_NO", "nb"), ("fi_FI", "fi"),
    ("id_ID", "id"), ("ms_MY", "ms"), ("th_TH", "th"), ("vi_VN", "vi"), ("hi_IN", "hi"),
    ("uk_UA", "uk"), ("ro_RO", "ro"), ("cs_CZ", "cs"), ("hu_HU", "hu"), ("el_GR", "el"),
]

#: The pairs an English draw chooses from, in the order of the list it draws over.
ENGLISH_PAIRS = [("en_US", "en"), ("en_GB", "en")]


# --- The draws both modules share ------------------------------------------------------------

#: The app version "<major>.0.<patch1>.<patch2>.<build>": each piece's choices.
APP_MAJORS = [421, 423, 424]
APP_PATCH1 = (0, 57)  # the bounds of a randint
APP_PATCH2 = [48, 57, 72, 80, 99, 109]
APP_BUILDS = [66, 77, 85, 109]

#: The draws of one app version, as a recording stand-in summarises them.
APP_VERSION_DRAWS = [
    ("choice", APP_MAJORS),
    ("randint", APP_PATCH1),
    ("choice", APP_PATCH2),
    ("choice", APP_BUILDS),
]

#: A regular expression for every app version the draws above give, and nothing else.
APP_VERSION_PATTERN = r"\.".join([
    "(" + "|".join(map(str, APP_MAJORS)) + ")",
    "0",
    "(" + "|".join(map(str, range(APP_PATCH1[0], APP_PATCH1[1] + 1))) + ")",
    "(" + "|".join(map(str, APP_PATCH2)) + ")",
    "(" + "|".join(map(str, APP_BUILDS)) + ")",
])

#: The app build numbers that end every agent string (generate_timestamp and _timestamp).
BUILD_NUMBERS = [922050745, 918016277, 925944384]


# --- OrchardMask tables ----------------------------------------------------------------------

#: The keys of IOS_BUILDS, in order.
IOS_KEYS = [
    "13_0", "13_1", "13_2", "13_3", "13_4", "13_5", "13_5_1", "13_6", "13_7",
    "14_0", "14_1", "14_2", "14_3", "14_4", "14_4_2", "14_5", "14_6", "14_7", "14_8", "14_8_1",
    "15_0", "15_1", "15_2", "15_3", "15_4", "15_5", "15_6", "15_7", "15_7_1", "15_8_7",
    "16_0", "16_1", "16_1_1", "16_2", "16_3", "16_4", "16_5", "16_6", "16_6_1", "16_7_15",
    "17_0", "17_0_3", "17_1", "17_2", "17_3", "17_4", "17_4_1", "17_5", "17_5_1", "17_6",
    "17_6_1", "17_7_2",
    "18_0", "18_0_1", "18_1", "18_2", "18_3", "18_3_1", "18_3_2", "18_4", "18_5", "18_7_6",
    "18_7_7",
    "26_0", "26_0_1", "26_1", "26_2", "26_2_1", "26_3", "26_3_1", "26_4",
]

#: The iOS versions with two builds; every other version has one.
TWO_BUILDS = {
    "17_0": ["21A329", "21A331"],
    "17_4_1": ["21E236", "21E237"],
    "18_4": ["22E230", "22E240"],
    "26_0": ["23A341", "23A345"],
    "26_3": ["23D77", "23D127"],
}

#: Some versions with their one build.
SOME_SINGLE_BUILDS = {
    "13_0": "17A577", "14_1": "18A8395", "15_8_7": "19H390", "16_7_15": "20H345",
    "17_4": "21E219", "18_1": "22B83", "18_7_7": "22H340", "26_3_1": "23D8133", "26_4": "23E246",
}

#: The build get_build draws from for a version IOS_BUILDS lacks.
DEFAULT_BUILD = "22B83"

#: The keys of an iPhone profile, in order.
IPHONE_PROFILE_KEYS = ["machine", "ios_pool", "scale", "resolution", "viewport", "locale"]

#: A few iPhone catalogue entries written out whole.
IPHONE_ROWS = {
    "iPhone 11 Pro Max": [
        {"machine": ["iPhone12,5"], "ios_pool": ["16_5", "16_6", "16_6_1", "16_7_15"],
         "scale": "3.00", "resolution": "1242x2688", "viewport": (414, 896), "locale": None},
    ],
    "iPhone 11": [
        {"machine": ["iPhone12,1"], "ios_pool": ["16_2", "16_4", "16_6", "16_6_1"],
         "scale": "2.00", "resolution": "828x1792", "viewport": (414, 896), "locale": None},
    ],
    "iPhone 12 Mini": [
        {"machine": ["iPhone13,1", "iPhone14,4"],
         "ios_pool": ["18_0", "18_1", "18_2", "18_3", "18_4"],
         "scale": "3.00", "resolution": "1080x2340", "viewport": (360, 780),
         "locale": ("id_ID", "id")},
        {"machine": ["iPhone13,1", "iPhone14,4"], "ios_pool": ["17_1", "17_3", "17_4"],
         "scale": "3.00", "resolution": "1080x2340", "viewport": (360, 780),
         "locale": ("pt_BR", "pt")},
    ],
    "iPhone 14 Pro": [
        {"machine": ["iPhone15,2", "iPhone16,1", "iPhone15,4", "iPhone17,3", "iPhone18,3"],
         "ios_pool": ["17_6_1", "18_0", "18_1", "18_3", "18_4"],
         "scale": "3.00", "resolution": "1179x2556", "viewport": (393, 852), "locale": None},
    ],
    "iPhone 16": [
        {"machine": ["iPhone17,3", "iPhone18,3", "iPhone16,1", "iPhone15,4", "iPhone15,2"],
         "ios_pool": ["18_0", "18_1", "18_3", "26_0_1", "26_1", "26_2", "26_3"],
         "scale": "3.00", "resolution": "1179x2556", "viewport": (393, 852), "locale": None},
    ],
    "iPhone 17 Air": [
        {"machine": ["iPhone18,4"], "ios_pool": ["26_0", "26_1", "26_2", "26_3", "26_4"],
         "scale": "3.00", "resolution": "1260x2730", "viewport": (420, 910), "locale": None},
    ],
}


# --- RobotMask tables ------------------------------------------------------------------------

#: The engine versions an Android agent string carries.
CHROME_VERSIONS = ["145.0.7478.30", "146.0.7680.164"]

#: The keys of an Android profile, in order.
ANDROID_PROFILE_KEYS = ["model_pool", "build_family", "android_pool", "dpi", "resolution",
                        "viewport", "manufacturer", "chipset", "locale"]

#: API level of each Android version; "12" depends on the device (the two sets below).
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

#: How many devices each build family and each manufacturer has.
FAMILY_COUNTS = {"qcom": 24, "google": 15, "samsung": 14, "mtk": 8, "android_10": 7,
                 "android_11": 7, "exynos": 1}
MANUFACTURER_COUNTS = {"samsung": 19, "Google": 19, "Xiaomi": 17, "OnePlus": 10, "OPPO": 2,
                       "realme": 2, "Nothing": 2, "vivo": 1, "HUAWEI": 1, "motorola": 1,
                       "Sony": 1, "Asus": 1}

#: The build families, in order, each with its (build, models) entries.
ANDROID_BUILDS = {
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

#: A few Android profiles written out whole, their values in the order of ANDROID_PROFILE_KEYS.
ANDROID_ROWS = {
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


# --- Records ---------------------------------------------------------------------------------

#: The keys of each kind of phone record, in order.
IPHONE_RECORD_KEYS = ["ua", "viewport", "mobile", "locale", "ios"]
ANDROID_RECORD_KEYS = ["ua", "viewport", "mobile", "locale", "android", "model"]


# --- Agent strings ---------------------------------------------------------------------------

#: The iPhone agent string, piece by piece: literals, and the names of the values between them.
IPHONE_UA_PIECES = [
    "Mozilla/5.0 (iPhone; CPU iPhone OS ", ("ios_key",),
    " like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/", ("build",),
    " Barcelona ", ("bcn",), " (", ("mid",), "; iOS ", ("ios_key",), "; ", ("lang_region",),
    "; ", ("lang",), "; scale=", ("scale",), "; ", ("resolution",), "; IABMV/1; ", ("ts",), ")",
]

#: The Android agent string, piece by piece, in the same form.
ANDROID_UA_PIECES = [
    "Mozilla/5.0 (Linux; Android ", ("android_version",), "; ", ("model",), " Build/", ("build",),
    "; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/", ("chrome",),
    " Mobile Safari/537.36 Barcelona ", ("bcn",), " Android (", ("api_level",), "/",
    ("android_version",), "; ", ("dpi",), "dpi; ", ("resolution",), "; ", ("manufacturer",), "; ",
    ("model",), "; ", ("codename",), "; ", ("chipset",), "; ", ("lang_region",), "; ", ("ts",), ")",
]


def lay_out(pieces, values):
    """The agent string of a layout with the given values, each written as format(value, "")."""
    return "".join(piece if isinstance(piece, str) else format(values[piece[0]], "")
                   for piece in pieces)


# --- Function metadata -----------------------------------------------------------------------

#: Every function of the two modules, in the order each module binds them: (module name,
#: function name, docstring, parameters as (name, annotation or None), how many trailing
#: parameters default to None, return annotation). A module that binds the other's function
#: (RobotMask's generate_barcelona_version and get_random_device) lists it under the other.
FUNCTIONS = [
    ("Guise.OrchardMask", "get_build", "get_build(str ios_key: str) -> str",
     [("ios_key", "str")], 0, "str"),
    ("Guise.OrchardMask", "get_locale", "get_locale(bool isEn: bool) -> tuple",
     [("isEn", "bool")], 0, "tuple"),
    ("Guise.OrchardMask", "generate_barcelona_version", "generate_barcelona_version() -> str",
     [], 0, "str"),
    ("Guise.OrchardMask", "generate_timestamp", "generate_timestamp() -> int", [], 0, "int"),
    ("Guise.OrchardMask", "_ua",
     "_ua(machine_id, str ios_key: str, str scale: str, str resolution: str,"
     " tuple locale: tuple = None) -> str",
     [("machine_id", None), ("ios_key", "str"), ("scale", "str"), ("resolution", "str"),
      ("locale", "tuple")], 1, "str"),
    ("Guise.OrchardMask", "get_user_agent",
     "get_user_agent(str device_name: str, bool isEn: bool) -> dict",
     [("device_name", "str"), ("isEn", "bool")], 0, "dict"),
    ("Guise.OrchardMask", "get_random_device",
     "get_random_device(isEn) -> tuple\n\n"
     "Retourne un (nom, config) al\u00e9atoire parmi tous les appareils.",
     [("isEn", None)], 0, "tuple"),
    ("Guise.OrchardMask", "list_devices",
     "list_devices() -> list[str]\n\n"
     "Retourne la liste de tous les appareils disponibles.",
     [], 0, "list[str]"),
    ("Guise.RobotMask", "_locale", "_locale(bool isEN: bool) -> tuple[str, str]",
     [("isEN", "bool")], 0, "tuple[str, str]"),
    ("Guise.RobotMask", "_barcelona_version", "_barcelona_version() -> str", [], 0, "str"),
    ("Guise.RobotMask", "_timestamp", "_timestamp() -> int", [], 0, "int"),
    ("Guise.RobotMask", "_build_android_ua",
     "_build_android_ua(str model: str, str build: str, str android_version: str, "
     "str api_level: str, str dpi: str, str resolution: str, str manufacturer: str, "
     "str codename: str, str chipset: str, tuple locale: tuple | None) -> str",
     [("model", "str"), ("build", "str"), ("android_version", "str"), ("api_level", "str"),
      ("dpi", "str"), ("resolution", "str"), ("manufacturer", "str"), ("codename", "str"),
      ("chipset", "str"), ("locale", "tuple | None")], 0, "str"),
    ("Guise.RobotMask", "get_android_user_agent",
     "get_android_user_agent(bool isEN: bool, str device_name: str | None = None) -> dict",
     [("isEN", "bool"), ("device_name", "str | None")], 1, "dict"),
    ("Guise.RobotMask", "get_random_android_device",
     "get_random_android_device(bool isEn: bool) -> tuple[str, dict]",
     [("isEn", "bool")], 0, "tuple[str, dict]"),
    ("Guise.RobotMask", "list_android_devices", "list_android_devices() -> list[str]",
     [], 0, "list[str]"),
    ("Guise.RobotMask", "get_random_agent", "get_random_agent(bool isEn: bool) -> tuple",
     [("isEn", "bool")], 0, "tuple"),
]


def annotations_of(parameters, returns):
    """The ``__annotations__`` items a function of FUNCTIONS carries, in order."""
    return [(name, note) for name, note in parameters if note] + [("return", returns)]


def signature_of(parameters, defaults, returns):
    """``str(inspect.signature(f))`` for a function of FUNCTIONS: names, quoted annotations,
    the None defaults of the last ``defaults`` parameters, and the quoted return annotation."""
    first_default = len(parameters) - defaults
    parts = [name + (f": {note!r}" if note else "") + (" = None" if i >= first_default else "")
             for i, (name, note) in enumerate(parameters)]
    return f"({', '.join(parts)}) -> {returns!r}"
