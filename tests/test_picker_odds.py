"""The mixed picker's odds, stated once (picker_odds.inc of the package): the command line's
help states the odds the picker draws by, and the pages state the same."""

import contextlib
import io
import math
import re
import unittest
from pathlib import Path

import Guise.BureauMask as bureau
import Guise.cli as cli
from Guise._catalogue import can_be_english

from robot_support import CallRecorder, PinnedRandom, draw_on_both, fresh_tracker, orchard, robot
from support import replace_attr

REPO = Path(__file__).resolve().parent.parent

#: The sentence of `any --help` that states the odds, and the share of desktop under --en.
HELP_ODDS = re.compile(r"iPhone (\d+), Android (\d+) and desktop (\d+)\s+times in 100")
HELP_EN_DESKTOP = re.compile(r"leaves\s+desktop\s+about\s+(\d+)\s+times\s+in\s+100")


def any_help():
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = cli.main(["any", "--help"], prog="guise")
    assert status == 0, status
    return out.getvalue()


class PickerOddsTest(unittest.TestCase):

    def setUp(self):
        fresh_tracker(self)

    def help_odds(self):
        match = HELP_ODDS.search(any_help())
        self.assertIsNotNone(match, "any --help states no odds")
        return tuple(int(n) for n in match.groups())

    def test_help_states_the_packaged_odds(self):
        odds = self.help_odds()
        self.assertEqual(odds, cli.picker_odds())
        self.assertEqual(sum(odds), 100)

    def test_picker_draws_by_the_odds_of_the_help(self):
        # Just below each threshold the draw stays in the kind below it; at the threshold it
        # moves to the next kind.
        iphone, android, _ = self.help_odds()
        iphone_below, android_below = iphone / 100, (iphone + android) / 100
        cases = [(0.0, "iphone"), (math.nextafter(iphone_below, 0), "iphone"),
                 (iphone_below, "android"), (math.nextafter(android_below, 0), "android"),
                 (android_below, "desktop"), (math.nextafter(1.0, 0), "desktop")]
        for value, kind in cases:
            with self.subTest(value=value):
                picked = {k: CallRecorder((k, {})) for k in ("iphone", "android")}
                replace_attr(self, robot, "get_random_device", picked["iphone"])
                replace_attr(self, robot, "get_random_android_device", picked["android"])
                replace_attr(self, robot, "USER_AGENTS", {"desktop": {}})
                draw_on_both(self, PinnedRandom(value))
                self.assertEqual(robot.get_random_agent(True), (kind, {}))

    def test_help_desktop_share_under_en(self):
        # --en draws the whole pick again while its locale is of another language: of the
        # phones, the devices that cannot be English; of desktop, the non-English profiles.
        iphone, android, desktop = self.help_odds()
        shares = [
            (iphone, [can_be_english(name) for name in orchard.DEVICE_CONFIGS]),
            (android, [can_be_english(name) for name in robot._ANDROID_DEVICE_CONFIGS]),
            (desktop, [p["locale"][1] == "en" for p in bureau.USER_AGENTS.values()]),
        ]
        kept = [odds * sum(english) / len(english) for odds, english in shares]
        stated = int(HELP_EN_DESKTOP.search(any_help()).group(1))
        self.assertEqual(stated, round(100 * kept[2] / sum(kept)))

    def test_help_alone_reads_the_odds(self):
        recorder = CallRecorder(cli.picker_odds())
        replace_attr(self, cli, "picker_odds", recorder)
        parser = cli.build_parser("guise", only="any")
        parser.parse_args(["any", "-n", "2", "--en"])
        self.assertEqual(recorder.calls, [])
        parser.format_help()
        self.assertEqual(len(recorder.calls), 0)  # the top parser: no description of `any`
        any_help()
        self.assertEqual(len(recorder.calls), 1)

    def test_pages_state_the_same_odds(self):
        iphone, android, desktop = cli.picker_odds()
        readme = (REPO / "README.md").read_text(encoding="utf-8")
        install = (REPO / "docs" / "install.md").read_text(encoding="utf-8")
        for page, text, sentence in [
            ("README.md", readme,
             f"# iPhone {iphone} %, Android {android} %, desktop {desktop} %"),
            ("docs/install.md", install,
             f"iPhone, Android or desktop, {iphone}, {android} and {desktop} times in a "
             "hundred"),
        ]:
            with self.subTest(page=page):
                self.assertIn(sentence, " ".join(text.split()))


if __name__ == "__main__":
    unittest.main()
