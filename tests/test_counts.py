"""The counts and lists outside the modules that restate what the modules hold, each checked
against the modules, with the file to update named in every failure.

PLACES lists them by the change that moves them: a device added to a catalogue, a locale added
to the table, a field added to a table row, a function added to a module. A place the tests can read is checked here (a
count or list in a page, a stub or the command line, the time-zone table) or by the test it
names; a place in src/ is checked by the build. Two more checks keep the list whole: the
architecture notes' answer to each change names every file of that change, and no page or
module of the package states a count of models, phones, names or locales that PLACES leaves out.
"""

import re
import unittest
from pathlib import Path
from typing import NamedTuple

import Guise.BureauMask as bureau
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
from Guise._catalogue import can_be_english
from Guise._locales import TIME_ZONES, bcp47

from support import every_draw

REPO = Path(__file__).resolve().parent.parent

#: The answer of docs/architecture.md's "Where to change what" to each change.
ANSWERS = {"device": "Add a device", "locale": "Change the locale table",
           "field": "Add a field to a table row", "function": "Add a function"}


class Place(NamedTuple):
    change: str  # a key of ANSWERS
    path: str  # relative to the repository; <module> stands for orchard or robot
    what: str
    pattern: str | None = None  # whose groups state the fact, wherever it matches
    fact: str | None = None  # the key of FACTS the groups must give
    checked_by: str | None = None  # the check of a place without a pattern


PLACES = [
    # A device.
    Place("device", "src/orchard/devices.h", "the row counts", checked_by="static_assert"),
    Place("device", "src/robot/devices.h", "the row count", checked_by="static_assert"),
    Place("device", "tests/golden.py", "IPHONE_NAMES and ANDROID_NAMES",
          checked_by="tests/test_orchard.py, tests/test_robot_catalogue.py"),
    Place("device", "tests/test_automation.py", "the catalogue filters a new device may match",
          checked_by="tests/test_automation.py"),
    Place("device", "README.md", "the model count", r"iPhone agents \((\d+) models\)", "iphones"),
    Place("device", "README.md", "the model names", r"the (\d+) model names", "iphones"),
    Place("device", "README.md", "the phone count", r"Android agents \((\d+) phones", "androids"),
    Place("device", "README.md", "the device names", r"the (\d+) device names", "androids"),
    Place("device", "docs/install.md", "the names `list android` prints",
          r"prints all (\d+) names", "androids"),
    Place("device", "docs/automation.md", "the form counts and filter results of the examples",
          checked_by="tests/test_docs.py"),
    # The names that can never be English (their profiles fix other languages).
    Place("device", "README.md", "the device --en draws again",
          r"fix another language \(the ([^()]+)\)", "fixed"),
    Place("device", "docs/install.md", "the device --en draws again",
          r"\(the ([^,()]+), always `", "fixed"),
    Place("device", "docs/automation.md", "the device that cannot be English",
          r'Every name can be English except the "([^"]+)"', "fixed"),
    Place("device", "python/Guise/_catalogue.py", "the docstring of draw_device",
          r'\(the "([^"]+)" has only non-English profiles', "fixed"),
    Place("device", "python/Guise/_catalogue.py", "the docstring of can_be_english",
          r'except the "([^"]+)": both its profiles', "fixed"),
    # A locale.
    Place("locale", "src/frame/agent_data.h", "kLocales, its count and kEnglish",
          checked_by="static_assert"),
    Place("locale", "tests/golden.py", "LOCALES and ENGLISH_PAIRS",
          checked_by="tests/test_orchard.py, tests/test_robot_catalogue.py"),
    Place("locale", "python/Guise/_locales.py", "TIME_ZONES", checked_by="time zones"),
    Place("locale", "docs/automation.md", "the time-zone table", checked_by="time zones"),
    Place("locale", "README.md", "the locale count", r"any of the (\d+) locales", "locales"),
    Place("locale", "README.md", "the English locales",
          r"\(`([a-z]{2}_[A-Z]{2})` or `([a-z]{2}_[A-Z]{2})`\)", "english"),
    Place("locale", "docs/install.md", "the locale count", r"any of the (\d+) locales", "locales"),
    Place("locale", "docs/install.md", "the English locales",
          r"\(`([a-z]{2}_[A-Z]{2})` or `([a-z]{2}_[A-Z]{2})`\)", "english"),
    Place("locale", "python/Guise/OrchardMask.pyi", "the comment on LOCALES",
          r"The (\d+) \(locale code, language\) pairs", "locales"),
    Place("locale", "python/Guise/RobotMask.pyi", "the comment on LOCALES",
          r"The (\d+) \(locale code, language\) pairs", "locales"),
    Place("locale", "python/Guise/cli.py", "the help of --en (the probe's too)",
          r"English locales only: ([a-z]{2}_[A-Z]{2}) or ([a-z]{2}_[A-Z]{2})", "english"),
    Place("locale", "python/Guise/cli.py", "the help of --en (the probe's too)",
          r"else any of the (\d+) ", "locales"),
    # A field of a table row.
    Place("field", "src/<module>/tables.h", "the member and its entry in the field list",
          checked_by="the build"),
    Place("field", "src/<module>/devices.h", "the value in every row", checked_by="the build"),
    Place("field", "tests/golden.py", "the profile keys and the rows written out whole",
          checked_by="tests/test_orchard.py, tests/test_robot_catalogue.py"),
    # A function.
    Place("function", "src/<module>/functions.cpp", "its Param record, impl and FuncSpec",
          checked_by="the build"),
    Place("function", "src/<module>/module.cpp", "its place in the body",
          checked_by="tests/test_metadata.py"),
    Place("function", "python/Guise/<Module>.pyi", "its stub", checked_by="tests/test_stubs.py"),
    Place("function", "tests/golden.py", "its row of FUNCTIONS",
          checked_by="tests/test_metadata.py"),
    Place("function", "tests/test_binding.py", "its cases of ERRORS and ACCEPTED",
          checked_by="tests/test_binding.py"),
]

#: Where a count of models, phones, names or locales may stand: every page and every module
#: and stub of the package.
SWEPT = ["README.md", "docs/*.md", "python/Guise/*.py", "python/Guise/*.pyi"]

#: A count of the kind the sweep looks for.
COUNT = re.compile(r"\b\d+ (?:\(locale code, language\) pairs|(?:model |device )?names|models"
                   r"|phones|locales)\b")


def english_codes(testcase):
    """The locale codes an English draw gives, in the order of the list it draws over."""
    return [code for code, _ in every_draw(testcase, (orchard,), lambda: orchard.get_locale(True))]


def facts(testcase):
    """What the places with a pattern state, as the texts their groups must give."""
    return {
        "iphones": (str(len(orchard.list_devices())),),
        "androids": (str(len(robot.list_android_devices())),),
        "locales": (str(len(orchard.LOCALES)),),
        "english": tuple(english_codes(testcase)),
        "fixed": tuple(name for name in orchard.list_devices() + robot.list_android_devices()
                       if not can_be_english(name)),
    }


def region(pair):
    return next((s for s in bcp47(pair).split("-")[1:] if re.fullmatch("[A-Z]{2}", s)), None)


def module_locales():
    """Every locale pair a record of the modules can carry: the table, the locales profiles fix
    and those of the desktop profiles."""
    pairs = list(orchard.LOCALES) + list(robot.LOCALES)
    for table in (orchard.DEVICE_CONFIGS, robot._ANDROID_DEVICE_CONFIGS):
        pairs += [tuple(p["locale"]) for profiles in table.values() for p in profiles
                  if p["locale"]]
    pairs += [tuple(entry["locale"]) for entry in bureau.USER_AGENTS.values()]
    return pairs


def read(path):
    return (REPO / path).read_text(encoding="utf-8")


class PlacesTest(unittest.TestCase):

    def test_counts_and_lists_are_the_modules(self):
        known = facts(self)
        for place in PLACES:
            if place.pattern is None:
                continue
            with self.subTest(path=place.path, what=place.what):
                stated = re.findall(place.pattern, read(place.path))
                self.assertTrue(stated, f"{place.path} no longer states {place.what}: update "
                                        f"PLACES in tests/test_counts.py")
                for groups in stated:
                    groups = (groups,) if isinstance(groups, str) else groups
                    self.assertEqual(tuple(groups), known[place.fact],
                                     f"update {place.what} in {place.path}")

    def test_every_region_has_one_time_zone(self):
        regions = {region(pair) for pair in module_locales()}
        self.assertNotIn(None, regions)
        self.assertEqual(set(TIME_ZONES), regions,
                         "update TIME_ZONES in python/Guise/_locales.py: one zone for the region "
                         "of each locale the modules give, no other")

    def test_time_zone_table_of_the_page_is_TIME_ZONES(self):
        text = read("docs/automation.md")
        table = text[text.index("| Region | Zone |"):]
        table = table[:table.index("\n\n")]
        cells = [cell.strip() for line in table.splitlines()[2:] for cell in line.split("|")[1:-1]]
        pairs = dict(zip(cells[::2], cells[1::2]))
        pairs.pop("", None)  # the blank cells of a short last row
        self.assertEqual(pairs, TIME_ZONES,
                         "update the time-zone table of docs/automation.md from TIME_ZONES")


class ListCompleteTest(unittest.TestCase):

    def test_architecture_answers_name_every_file(self):
        text = read("docs/architecture.md")
        for change, title in ANSWERS.items():
            start = text.index(f"### {title}\n")
            end = text.find("\n### ", start + 1)
            answer = text[start:end if end >= 0 else None]
            for path in sorted({place.path for place in PLACES if place.change == change}):
                with self.subTest(change=change, path=path):
                    self.assertTrue(f"`{path}`" in answer,
                                    f"docs/architecture.md: the answer to {title!r} must name "
                                    f"`{path}`")

    def test_no_count_outside_the_places(self):
        registered = {}  # path -> spans of the places' patterns
        for place in PLACES:
            if place.pattern is not None:
                for found in re.finditer(place.pattern, read(place.path)):
                    registered.setdefault(place.path, []).append(found.span())
        for pattern in SWEPT:
            for file in sorted(REPO.glob(pattern)):
                path = file.relative_to(REPO).as_posix()
                text = file.read_text(encoding="utf-8")
                for found in COUNT.finditer(text):
                    inside = any(a <= found.start() and found.end() <= b
                                 for a, b in registered.get(path, ()))
                    line = text.count("\n", 0, found.start()) + 1
                    with self.subTest(path=path, line=line):
                        self.assertTrue(inside, f"{path}:{line} states {found[0]!r}: add it to "
                                                f"PLACES in tests/test_counts.py, or leave the "
                                                f"number out")


if __name__ == "__main__":
    unittest.main()
