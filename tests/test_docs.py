"""The snippets of docs/install.md run as written: its Python blocks run, and its console
session prints what the page shows ("..." on a line of its own stands for lines left out).

The page's sh blocks build and install the package (the CMake workflow that runs this very
suite, pip); test_packaging runs that chain.  docs/automation.md drives a browser: its
snippets run in test_browser."""

import os
import re
import subprocess
import tempfile
import tomllib
import unittest
from pathlib import Path

from support import BUILD_DIR, PYTHON

REPO = Path(__file__).resolve().parent.parent


def blocks(path, language):
    text = Path(path).read_text()
    return [m[1] for m in re.finditer(rf"^```{language}\n(.*?)^```$", text, re.M | re.S)]


def session(text):
    """(command, expected output lines) for each "$ " line of a console block."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    return steps


def matches(expected, got):
    """Whether output lines match, a line "  ..." standing for any number of lines."""
    if not expected:
        return not got
    if expected[0].strip() == "...":
        return any(matches(expected[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and expected[0] == got[0] and matches(expected[1:], got[1:])


class InstallPageTest(unittest.TestCase):

    def test_python_blocks_run(self):
        for number, code in enumerate(blocks(REPO / "docs" / "install.md", "python")):
            with self.subTest(block=number):
                exec(compile(code, f"docs/install.md python block {number}", "exec"), {})

    def test_console_session_prints_what_the_page_shows(self):
        (text,) = blocks(REPO / "docs" / "install.md", "console")
        with tempfile.TemporaryDirectory() as tmp:
            # The session calls the interpreter `python`, with the package installed: its
            # version comes from the installed metadata, here the project's.
            os.symlink(PYTHON, os.path.join(tmp, "python"))
            version = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]["version"]
            # The metadata describes the package beside it, as an install lays them out.
            os.symlink(Path(BUILD_DIR, "Guise"), os.path.join(tmp, "Guise"))
            info = Path(tmp, f"Guise-{version}.dist-info")
            info.mkdir()
            (info / "METADATA").write_text(f"Metadata-Version: 2.1\nName: Guise\n"
                                           f"Version: {version}\n")
            env = {**os.environ, "PYTHONPATH": f"{BUILD_DIR}{os.pathsep}{tmp}",
                   "PATH": f"{tmp}{os.pathsep}{os.environ['PATH']}"}
            for command, expected in session(text):
                with self.subTest(command=command):
                    result = subprocess.run(["bash", "-c", command], stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, text=True, env=env,
                                            timeout=120)
                    got = result.stdout.splitlines()
                    self.assertTrue(matches(expected, got), "\n".join(got))


if __name__ == "__main__":
    unittest.main()
