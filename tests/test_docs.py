"""The examples of README.md and docs/*.md give what the pages show.

- Python blocks run in page order, one namespace per page, a statement at a time. Comment
  lines right under a statement show what it gives: the value of the expression or of the
  names it assigns, written as a Python value in which ``...`` stands for a part left out
  (any value; the middle of a string; the rest of a list); a comparison that must hold
  (``name == 'Google Pixel 7 Pro'``); for a statement that prints, the lines it prints; for
  one that raises, the exception as a traceback's last line shows it; or a call with the
  error it raises (``f(x) raises ValueError: message``). A comment at the end of an
  expression statement is its value too.
- Console blocks run a "$ " line at a time and must print the lines under it ("..." on a
  line of its own stands for any number of lines).
- Plain blocks are synopses and layouts, apart from two outputs: the version warning the
  README shows (run, with its filter, under CPython 3.13) and the probe's message for a bad
  record file.
- The file names the pages state are those of the build (test_counts checks the counts).

The few blocks that cannot run here are listed in UNCHECKED with the reason. Shell blocks
build, install and test (the CMake workflow that runs this very suite, pip: test_packaging
runs that chain) and plain blocks are synopses, so neither shows an output to compare, apart
from the file names checked below.
"""

import ast
import contextlib
import io
import json
import os
import re
import subprocess
import sysconfig
import tempfile
import tokenize
import tomllib
import types
import unittest
from pathlib import Path

from support import BUILD_DIR, PYTHON, PYTHON_313, run_python

REPO = Path(__file__).resolve().parent.parent
README = REPO / "README.md"
PAGES = [README, *sorted((REPO / "docs").glob("*.md"))]

#: A CPython 3.13, when there is one: the build's, else pyenv's.
PYTHON_313_FOUND = PYTHON_313 or next(
    filter(os.path.exists, [os.path.expanduser("~/.pyenv/versions/3.13.0/bin/python3.13")]),
    None)

#: Blocks that do not run here: (page, a text only that block holds) and why.
UNCHECKED = {
    ("automation.md", "sync_playwright"):
        "needs Playwright and a browser: test_browser runs it with a stand-in Playwright on "
        "a real Chromium and checks what it prints",
    ("automation.md", "createCDPSession"):
        "JavaScript for Node: test_browser runs it on a real Chromium",
    ("automation.md", "$ python3.12 -m Guise probe"):
        "needs a browser: test_probe runs this session on a real Chromium and compares",
    ("recipes.md", "from playwright_recipe import apply_profile"):
        "needs Python Playwright, which is not installed here, and a browser: "
        "test_recipe_calls holds the recipe it imports to the Node one, call for call",
}

#: What the README's browser example talks to: any DevTools client and a Playwright browser.
STAND_INS = {
    "README.md": lambda: {
        "cdp": types.SimpleNamespace(send=lambda method, params: None),
        "browser": types.SimpleNamespace(new_context=lambda **options: options),
    },
}


def fenced(path):
    """(language, code, line number of the code's first line) of each fenced block."""
    text = Path(path).read_text()
    return [(m[1], m[2], text.count("\n", 0, m.start(2)) + 1)
            for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S)]


def unchecked(path, code):
    return next((reason for (page, mark), reason in UNCHECKED.items()
                 if page == Path(path).name and mark in code), None)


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


def fits(value, pattern):
    """Whether a value is the one a page shows, ``...`` standing for what it leaves out."""
    if pattern is Ellipsis:
        return True
    if isinstance(pattern, str) and "..." in pattern:
        if not isinstance(value, str):
            return False
        first, *middle, last = pattern.split("...")
        if not (value.startswith(first) and value.endswith(last)
                and len(value) >= len(first) + len(last)):
            return False
        at = len(first)
        for part in middle:
            at = value.find(part, at, len(value) - len(last))
            if at < 0:
                return False
            at += len(part)
        return True
    if isinstance(pattern, (list, tuple)):
        if type(value) is not type(pattern):
            return False
        if pattern and pattern[-1] is Ellipsis:
            return len(value) >= len(pattern) - 1 and all(map(fits, value, pattern[:-1]))
        return len(value) == len(pattern) and all(map(fits, value, pattern))
    if isinstance(pattern, dict):
        return (type(value) is dict and value.keys() == pattern.keys()
                and all(fits(value[key], pattern[key]) for key in pattern))
    return type(value) is type(pattern) and value == pattern


def comments(code):
    """{line: (comment text without "# ", whether code stands before it on the line)}."""
    found = {}
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        if token.type == tokenize.COMMENT:
            text = token.string[1:]
            found[token.start[0]] = (text[1:] if text.startswith(" ") else text,
                                     bool(token.line[:token.start[1]].strip()))
    return found


def shown_after(statement, found):
    """The texts of the comments that show what a statement gives."""
    texts = []
    line = statement.end_lineno
    if isinstance(statement, ast.Expr) and found.get(line, ("", False))[1]:
        texts.append(found[line][0])
    while (line := line + 1) in found and not found[line][1]:
        texts.append(found[line][0])
    return texts


def shown_values(texts):
    """The Python expressions that comment lines make, each over as many lines as it needs."""
    values, pending = [], []
    for text in texts:
        pending.append(text)
        try:
            values.append(ast.parse("\n".join(pending).strip(), mode="eval").body)
        except SyntaxError:
            continue
        pending = []
    if pending:
        raise AssertionError(f"not a Python value: {' '.join(pending)!r}")
    return values


class PythonExampleTest(unittest.TestCase):

    def test_examples_give_what_the_pages_show(self):
        for page in PAGES:
            namespace = STAND_INS.get(page.name, dict)()
            for language, code, first in fenced(page):
                if language != "python" or unchecked(page, code):
                    continue
                with self.subTest(page=page.name, line=first):
                    self.run_block(code, f"{page.name}:{first}", first, namespace)

    def run_block(self, code, where, first, namespace):
        tree = ast.parse(code)
        found = comments(code)
        for statement in tree.body:
            texts = shown_after(statement, found)
            at = f"{where} (block line {statement.lineno})"
            try:
                value, printed = self.execute(statement, where, first, namespace)
            except Exception as error:
                # A statement shown to fail: its comment is the error as a traceback ends.
                raised = f"{type(error).__name__}: {error}"
                if not texts or not fits(raised, " ".join(texts)):
                    raise
                continue
            if printed:
                self.assertTrue(matches(texts, printed) if texts else True,
                                f"{at} prints {printed}")
                continue
            failing = re.fullmatch(r"(.+?) raises (\w+): (.+)", " ".join(texts))
            if failing:
                # A call shown with the error it raises, as "call raises Error: message".
                call, error, message = failing.groups()
                with self.assertRaises(Exception, msg=at) as caught:
                    eval(call, namespace)
                self.assertEqual(type(caught.exception).__name__, error, at)
                self.assertTrue(fits(str(caught.exception), message),
                                f"{at}: {caught.exception}")
                continue
            for shown in shown_values(texts):
                text = ast.unparse(shown)
                if isinstance(shown, ast.Compare):
                    self.assertTrue(eval(text, namespace), f"{at}: {text} does not hold")
                else:
                    self.assertTrue(fits(value, ast.literal_eval(shown)),
                                    f"{at} gives\n{value!r}\nnot\n{text}")

    @staticmethod
    def execute(statement, where, first, namespace):
        """Run a statement; return what it gives (see the module's doc) and what it prints."""
        ast.increment_lineno(statement, first - 1)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            if isinstance(statement, ast.Expr):
                value = eval(compile(ast.Expression(statement.value), where, "eval"), namespace)
            else:
                exec(compile(ast.Module([statement], []), where, "exec"), namespace)
                value = None
                if isinstance(statement, ast.Assign) and len(statement.targets) == 1:
                    target = statement.targets[0]
                    names = target.elts if isinstance(target, ast.Tuple) else [target]
                    if all(isinstance(name, ast.Name) for name in names):
                        values = tuple(namespace[name.id] for name in names)
                        value = values if isinstance(target, ast.Tuple) else values[0]
        return value, out.getvalue().splitlines()


class ConsoleExampleTest(unittest.TestCase):

    def test_sessions_print_what_the_pages_show(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = self.installed(tmp)
            for page in PAGES:
                for language, code, first in fenced(page):
                    if language != "console" or unchecked(page, code):
                        continue
                    for command, expected in session(code):
                        with self.subTest(page=page.name, command=command):
                            result = subprocess.run(
                                ["bash", "-c", command], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, env=env, timeout=120)
                            got = result.stdout.splitlines()
                            self.assertTrue(matches(expected, got), "\n".join(got))

    @staticmethod
    def installed(tmp):
        """An environment whose `python` sees the package as installed: its version comes
        from installed metadata (the project's version) that describes the package beside it,
        as an install lays them out."""
        os.symlink(PYTHON, os.path.join(tmp, "python"))
        version = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]["version"]
        os.symlink(Path(BUILD_DIR, "Guise"), os.path.join(tmp, "Guise"))
        info = Path(tmp, f"Guise-{version}.dist-info")
        info.mkdir()
        (info / "METADATA").write_text(f"Metadata-Version: 2.1\nName: Guise\n"
                                       f"Version: {version}\n")
        return {**os.environ, "PYTHONPATH": f"{BUILD_DIR}{os.pathsep}{tmp}",
                "PATH": f"{tmp}{os.pathsep}{os.environ['PATH']}"}


class PageTest(unittest.TestCase):

    def test_each_unchecked_entry_names_one_block(self):
        # So that an entry neither leaves out a second block by accident nor outlives its own.
        pages = {page.name: page for page in PAGES}
        for (page, mark), reason in UNCHECKED.items():
            with self.subTest(page=page, mark=mark):
                held = [code for _, code, _ in fenced(pages[page]) if mark in code]
                self.assertEqual(len(held), 1, reason)

    def test_probe_message_for_a_bad_record_file(self):
        page = REPO / "docs" / "automation.md"
        (shown,) = [code.strip() for language, code, _ in fenced(page)
                    if not language and "probe: error:" in code]
        with tempfile.TemporaryDirectory() as tmp:
            # Two good records, then the first again with a viewport written as a string.
            drawn = run_python("-m", "Guise", "android", "--seed", "1", "-n", "2")
            first = json.loads(drawn.stdout.splitlines()[0])
            bad = json.dumps(dict(first, viewport="393x851"))
            Path(tmp, "records.jsonl").write_text(f"{drawn.stdout}{bad}\n")
            # No browser is needed: the file is checked before one starts.
            result = run_python("-m", "Guise", "probe", "--record", "records.jsonl",
                                "--browser", os.path.join(tmp, "none"), cwd=tmp)
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        prog = f"{os.path.basename(PYTHON)} -m Guise"
        self.assertEqual(result.stderr.strip(), shown.replace("python3.12 -m Guise", prog))

    def test_distribution_names_are_the_builds(self):
        version = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]["version"]
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        if platform != "linux_x86_64":
            self.skipTest("the pages name the files of a linux_x86_64 build")
        built = {f"guise-{version}-cp312-abi3-{platform}.whl", f"guise-{version}.tar.gz"}
        for page in (README, REPO / "docs" / "install.md"):
            with self.subTest(page=page.name):
                named = set(re.findall(r"guise-[\w.]+?(?:-\w+-abi3-\w+\.whl|\.tar\.gz)",
                                       page.read_text()))
                self.assertLessEqual(named, built)
        self.assertTrue(named)


@unittest.skipUnless(PYTHON_313_FOUND, "no CPython 3.13")
class NewerHostExampleTest(unittest.TestCase):

    def test_version_warning_and_its_filter(self):
        blocks = fenced(README)
        (warning,) = [code.strip() for language, code, _ in blocks
                      if not language and "RuntimeWarning" in code]
        (silenced,) = [code for language, code, _ in blocks
                       if language == "python" and "filterwarnings" in code]
        shown = run_python("-c", "import Guise.RobotMask", python=PYTHON_313_FOUND)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertTrue(any(line.endswith(warning) for line in shown.stderr.splitlines()),
                        shown.stderr)
        quiet = run_python("-c", silenced, python=PYTHON_313_FOUND)
        self.assertEqual((quiet.returncode, quiet.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
