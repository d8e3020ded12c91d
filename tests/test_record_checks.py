"""check_record against every record the modules can draw, and against the same records with
one piece changed.

The records come from the modules themselves: every name their list functions give, and for
each name a DrawWalker, bound as the modules' ``random``, that walks every combination of
the catalogue's draws (profile, machine or model, OS version, build, engine version), then
every locale. The app version and build number draws take their values in turn there; the
app version draw is walked whole on its own. Nothing here copies the modules' tables, so a
row added to them is walked too.
"""

import re
import unittest

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
from Guise._checks import _APP_VERSION, check_record

from golden import ANDROID_UA_PIECES, IPHONE_UA_PIECES
from support import every_draw

#: Agent-string values that must equal a field of the record, not only fit the device.
RECORD_TIED = {"ios_key", "lang_region", "lang", "android_version", "model"}

#: Agent-string values that come from the draws shared by every device.
DRAWN = {"bcn", "ts", "chrome"}

#: The fields of a record besides the agent string, changed one at a time.
RECORD_FIELDS = {"iPhone": ["ios", "locale", "viewport", "mobile"],
                 "Android": ["android", "model", "locale", "viewport", "mobile"]}


def draw_kind(options, locales):
    """"number" for a draw among ints, "locale" for one among the pairs of ``locales`` (a
    set), else "catalogue"."""
    first = options[0]
    if type(first) is int:
        return "number"
    if type(first) is tuple and first in locales and all(o in locales for o in options):
        return "locale"
    return "catalogue"


def walked_draw(module, kind):
    """Whether a walk branches on a draw: on the draws of one kind."""
    locales = set(module.LOCALES)
    return lambda options: draw_kind(options, locales) == kind


def layout_pattern(pieces):
    """A pattern that splits an agent string of this layout into its pieces, one group per
    value piece (``v<index>``), written from the layout alone."""
    return re.compile("".join(
        re.escape(piece) if isinstance(piece, str) else f"(?P<v{index}>[^;]*?)"
        for index, piece in enumerate(pieces)))


def split_agent(ua, pieces, pattern):
    """The texts of an agent string piece by piece, or None when it does not fit the layout
    or a value that stands twice differs."""
    found = pattern.fullmatch(ua)
    if found is None:
        return None
    texts = [piece if isinstance(piece, str) else found[f"v{index}"]
             for index, piece in enumerate(pieces)]
    seen = {}
    for piece, text in zip(pieces, texts):
        if not isinstance(piece, str) and seen.setdefault(piece[0], text) != text:
            return None
    return texts


def bumped(text, taken):
    """``text`` with its last number raised until it is none of ``taken``."""
    head, number = re.fullmatch(r"(.*?)([0-9]+)", text).groups()
    value = int(number)
    while head + str(value) in taken:
        value += 1
    return head + str(value)


class Kind:
    """The records of one kind, walked from its module, and what each piece of them took."""

    def __init__(self, testcase, label, names, draw, modules, table, pieces):
        self.label, self.pieces = label, pieces
        pattern = layout_pattern(pieces)
        self.records = []  # (name, record, texts of its agent string)
        for name in names:
            for branch in (walked_draw(table, "catalogue"), walked_draw(table, "locale")):
                for record in every_draw(testcase, modules, lambda: draw(name), branch):
                    self.records.append((name, record, split_agent(record["ua"], pieces, pattern)))
        self.taken = {}  # value name -> every text it took
        self.device = {}  # (device name, value name) -> every text it took for that device
        for name, _, texts in self.records:
            for piece, text in zip(pieces, texts or ()):
                if not isinstance(piece, str):
                    self.taken.setdefault(piece[0], set()).add(text)
                    self.device.setdefault((name, piece[0]), set()).add(text)

    def changes(self):
        """Every change tried on a record: a value piece's index, or a record field."""
        return [index for index, piece in enumerate(self.pieces) if not isinstance(piece, str)] \
            + RECORD_FIELDS[self.label]

    def wrong_text(self, name, field, text):
        """A text for a value piece that no record of ``name`` with this record's other
        values can carry."""
        if field in DRAWN:
            return bumped(text, self.taken[field])
        if field in RECORD_TIED:
            excluded = {text}
        else:
            excluded = self.device[name, field]
        others = sorted(self.taken[field] - excluded)
        return others[0] if others else bumped(text, excluded)

    def changed(self, name, record, texts, change):
        """The record with one change made: a value piece of the agent string, or a field."""
        if isinstance(change, int):
            field = self.pieces[change][0]
            texts = list(texts)
            texts[change] = self.wrong_text(name, field, texts[change])
            return dict(record, ua="".join(texts)), field
        value = record[change]
        if change == "viewport":
            value = (value[0] + 1, value[1])
        elif change == "mobile":
            value = not value
        elif change == "locale":
            value = next(pair for pair in orchard.LOCALES if pair != tuple(value))
        else:
            piece = {"ios": "ios_key", "android": "android_version", "model": "model"}[change]
            value = sorted(self.taken[piece] - {value})[0]
        return dict(record, **{change: value}), change


class RecordWalkTest(unittest.TestCase):

    kinds = None  # the walk, made once for the tests of this class

    def walked(self):
        if RecordWalkTest.kinds is None:
            RecordWalkTest.kinds = [
                Kind(self, "iPhone", orchard.list_devices(),
                     lambda name: orchard.get_user_agent(name, False), (orchard,), orchard,
                     IPHONE_UA_PIECES),
                Kind(self, "Android", robot.list_android_devices(),
                     lambda name: robot.get_android_user_agent(False, name), (robot, orchard),
                     robot, ANDROID_UA_PIECES),
            ]
        return RecordWalkTest.kinds

    def test_walk_reaches_every_value_of_the_tables(self):
        iphone, android = self.walked()
        # Every device, machine, iOS version, build and locale of the iPhone catalogue ...
        self.assertEqual({name for name, _, _ in iphone.records}, set(orchard.list_devices()))
        for name, profiles in orchard.DEVICE_CONFIGS.items():
            with self.subTest(name=name):
                for profile in profiles:
                    self.assertLessEqual(set(profile["machine"]), iphone.device[name, "mid"])
                    self.assertLessEqual(set(profile["ios_pool"]), iphone.device[name, "ios_key"])
                    for key in profile["ios_pool"]:
                        self.assertLessEqual(set(orchard.IOS_BUILDS[key]),
                                             iphone.device[name, "build"])
                if not any(profile["locale"] for profile in profiles):
                    self.assertEqual(iphone.device[name, "lang_region"],
                                     {code for code, _ in orchard.LOCALES})
        # ... and of the Android one, with both engine versions.
        self.assertEqual({name for name, _, _ in android.records},
                         set(robot.list_android_devices()))
        for name, profiles in robot._ANDROID_DEVICE_CONFIGS.items():
            with self.subTest(name=name):
                expected = {
                    "build": {entry["build"] for p in profiles
                              for entry in robot._ANDROID_BUILDS[p["build_family"]]},
                    "model": {model for p in profiles for model, _ in p["model_pool"]},
                    "codename": {codename for p in profiles for _, codename in p["model_pool"]},
                    "android_version": {v for p in profiles for v, _ in p["android_pool"]},
                    "chrome": set(robot._ANDROID_CHROME_VERSIONS),
                }
                if not any(p["locale"] for p in profiles):
                    expected["lang_region"] = {code for code, _ in robot.LOCALES}
                for field, values in expected.items():
                    self.assertEqual(android.device[name, field], values, field)

    def test_every_walked_record_passes(self):
        for kind in self.walked():
            with self.subTest(kind=kind.label):
                failures = [(name, record, check_record(name, record))
                            for name, record, _ in kind.records]
                refused = [failure for failure in failures if failure[2]]
                self.assertEqual(refused[:3], [], f"{len(refused)} records refused")
                # The layout written in the tests splits every one of them, too.
                self.assertNotIn(None, [texts for _, _, texts in kind.records])

    def test_a_record_with_one_piece_changed_is_refused(self):
        # Each device's records take the changes in turn, so that every device sees each.
        for kind in self.walked():
            changes = kind.changes()
            seen, accepted = set(), []
            turn = {}
            for name, record, texts in kind.records:
                index = turn[name] = turn.get(name, -1) + 1
                change = changes[index % len(changes)]
                altered, field = kind.changed(name, record, texts, change)
                seen.add((name, change))
                if not check_record(name, altered):
                    accepted.append((name, field, altered))
            with self.subTest(kind=kind.label):
                self.assertEqual(accepted[:3], [], f"{len(accepted)} changed records accepted")
                names = {name for name, _, _ in kind.records}
                self.assertEqual(seen, {(name, change) for name in names for change in changes})


class AppVersionTest(unittest.TestCase):

    def test_every_app_version_and_nothing_else_matches(self):
        versions = every_draw(self, (orchard,), orchard.generate_barcelona_version)
        self.assertEqual(len(set(versions)), len(versions))
        self.assertEqual([v for v in versions if not _APP_VERSION.fullmatch(v)], [])
        # Each piece alone set to any other number (or written otherwise) is refused.
        known = set(versions)
        parts = [version.split(".") for version in versions]
        base = parts[0]
        for position in range(len(base)):
            taken = {p[position] for p in parts}
            largest = max(int(text) for text in taken)
            texts = [str(n) for n in range(largest + 3)]
            texts += ["0" + min(taken), min(taken) + " ", "", "-1", "+" + min(taken)]
            for text in texts:
                candidate = ".".join(base[:position] + [text] + base[position + 1:])
                with self.subTest(candidate=candidate):
                    self.assertEqual(bool(_APP_VERSION.fullmatch(candidate)), candidate in known)
        for candidate in (".".join(base[:-1]), ".".join(base + ["1"])):
            with self.subTest(candidate=candidate):
                self.assertIsNone(_APP_VERSION.fullmatch(candidate))

    def test_both_modules_draw_the_same_app_versions_and_build_numbers(self):
        # What the walk above covers for OrchardMask holds for RobotMask's own helpers too.
        for own, shared in ((robot._barcelona_version, orchard.generate_barcelona_version),
                            (robot._timestamp, orchard.generate_timestamp)):
            with self.subTest(function=own.__name__):
                self.assertEqual(every_draw(self, (orchard, robot), own),
                                 every_draw(self, (orchard, robot), shared))


if __name__ == "__main__":
    unittest.main()
