"""Packaging: the in-tree build backend makes a source distribution and, from it, a stable-ABI
wheel that pip installs offline into a fresh virtual environment, where the package imports and
works away from the source tree.

The whole chain runs once for the class: build_sdist, then `pip wheel` on that sdist (with
build isolation, so the sdist must carry everything the build needs), then a venv and
`pip install --no-index` of the wheel into it.

Compiling the modules is the build folder's concern, and the test runs right after that build:
the backend takes the build's two modules (GUISE_PREBUILT_MODULES) while CMake, configured from
the unpacked sdist, assembles the rest of the package. What compiling from the sdist needs
beyond the tree's own build is that the sdist carries every file the compiler reads, byte for
byte: the sdist's files equal the tree's, and every translation unit, preprocessed with its
own command from a configuration of the unpacked sdist, reads nothing from outside it but the
host's headers. GUISE_PACKAGING_COMPILE=1 makes `pip wheel` compile the modules from the sdist
instead, as `pip install` does (without link-time optimisation, which changes no result)."""

import base64
import concurrent.futures
import configparser
import csv
import email.parser
import hashlib
import io
import json
import os
import random
import shlex
import subprocess
import sysconfig
import tarfile
import tempfile
import tomllib
import unittest
import zipfile
from pathlib import Path

import Guise
import Guise.OrchardMask as orchard

from support import PYTHON

REPO = Path(__file__).resolve().parent.parent

#: Children build and install from scratch: nothing of the test's environment may leak into
#: them (the build folder on PYTHONPATH, the sanitizer runtimes).
CLEAN_ENV = {
    key: value for key, value in os.environ.items()
    if key not in {"PYTHONPATH", "PYTHONHOME", "PYTHONMALLOC", "LD_PRELOAD", "ASAN_OPTIONS",
                   "UBSAN_OPTIONS", "GUISE_SANITIZED", "GUISE_PYTHON"}
} | {"PIP_DISABLE_PIP_VERSION_CHECK": "1", "PIP_NO_INPUT": "1"}

#: The build's package folder, whose modules the wheel takes unless the test compiles them.
BUILT_PACKAGE = Path(orchard.__file__).parent
COMPILE = bool(os.environ.get("GUISE_PACKAGING_COMPILE"))

#: What the modules of a sanitized build need to load, passed on to the installed package
#: when they are the ones installed.
RUNTIME_ENV = {} if COMPILE else {
    key: os.environ[key] for key in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")
    if key in os.environ
}

#: The same calls, one of each kind, made by the installed package and by the build here.
CALLS = """
import random
import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
random.seed(20260101)
results = {
    "get_build": orchard.get_build("18_0"),
    "get_locale": orchard.get_locale(False),
    "generate_barcelona_version": orchard.generate_barcelona_version(),
    "generate_timestamp": orchard.generate_timestamp(),
    "_ua": orchard._ua("iPhone15,4", "18_0", "3.00", "1179x2556", ("fr_FR", "fr")),
    "get_user_agent": orchard.get_user_agent("iPhone 15", True),
    "get_random_device": orchard.get_random_device(False),
    "list_devices": orchard.list_devices(),
    "_locale": robot._locale(True),
    "get_android_user_agent": robot.get_android_user_agent(True, "Google Pixel 9"),
    "get_random_android_device": robot.get_random_android_device(False),
    "list_android_devices": robot.list_android_devices(),
    "get_random_agent": [robot.get_random_agent(False) for _ in range(10)],
}
"""

INSTALLED_CHECK = CALLS + """
import json, sys, sysconfig
import Guise
print(json.dumps({
    "results": results,
    "files": [Guise.__file__, orchard.__file__, robot.__file__],
    "platlib": sysconfig.get_paths()["platlib"],
    "prefix": sys.prefix,
}))
"""


def run(command, **kwargs):
    """Run a command to success; on failure the assertion carries its output."""
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            timeout=500, **{"env": CLEAN_ENV, **kwargs})
    if result.returncode != 0:
        raise AssertionError(f"{command} failed with status {result.returncode}\n"
                             f"--- stdout\n{result.stdout}\n--- stderr\n{result.stderr}")
    return result


def source_files(folder):
    """Files of a source folder, relative to the tree, less caches and hidden files."""
    found = set()
    for dirpath, dirnames, filenames in os.walk(REPO / folder):
        dirnames[:] = [d for d in dirnames if d != "__pycache__" and not d.startswith(".")]
        found.update((Path(dirpath) / f).relative_to(REPO).as_posix() for f in filenames
                     if not f.startswith(".") and not f.endswith(".pyc"))
    return found


def headers(text):
    return email.parser.Parser().parsestr(text)


class PackagingTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(REPO / "pyproject.toml", "rb") as f:
            cls.project = tomllib.load(f)["project"]
        cls.version = cls.project["version"]
        cls.platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        temporary = tempfile.TemporaryDirectory(prefix="guise-packaging-")
        cls.addClassCleanup(temporary.cleanup)
        tmp = Path(temporary.name)

        # The backend imported from the tree as a frontend does (backend-path), hook called.
        hook = ("import sys; sys.path.insert(0, 'build_backend'); import guise_build; "
                "print(guise_build.build_sdist(sys.argv[1]))")
        name = run([PYTHON, "-c", hook, tmp / "dist"], cwd=REPO,
                   env=CLEAN_ENV | {"PYTHONDONTWRITEBYTECODE": "1"}).stdout.strip()
        cls.sdist = tmp / "dist" / name

        backend_env = {"GUISE_NO_LTO": "1"}
        if not COMPILE:
            backend_env["GUISE_PREBUILT_MODULES"] = str(BUILT_PACKAGE)
        run([PYTHON, "-m", "pip", "wheel", "--no-deps", "--no-index", "--no-cache-dir",
             "--wheel-dir", tmp / "wheels", cls.sdist], cwd=tmp, env=CLEAN_ENV | backend_env)
        (cls.wheel,) = (tmp / "wheels").iterdir()

        # The venv gets no pip of its own (setting one up takes longer than the install):
        # the same pip installs into it, run by the venv's interpreter (--python).
        cls.venv = tmp / "venv"
        run([PYTHON, "-m", "venv", "--without-pip", cls.venv], cwd=tmp)
        cls.venv_python = cls.venv / "bin" / "python"
        run([PYTHON, "-m", "pip", "--python", cls.venv_python, "install", "--no-index",
             "--no-cache-dir", cls.wheel], cwd=tmp)
        cls.outside = tmp  # a working folder away from the source tree
        cls.tmp = tmp

        with zipfile.ZipFile(cls.wheel) as wheel:
            cls.members = {info.filename: wheel.read(info) for info in wheel.infolist()}
        cls.dist_info = f"guise-{cls.version}.dist-info"

    def run_installed(self, command):
        """Run the installed package's interpreter or script, away from the source tree."""
        return run(command, cwd=self.outside, env=CLEAN_ENV | RUNTIME_ENV)

    # -- Source distribution ----------------------------------------------------------------

    def test_sdist_name_and_metadata(self):
        self.assertEqual(self.sdist.name, f"guise-{self.version}.tar.gz")
        with tarfile.open(self.sdist) as sdist:
            info = headers(sdist.extractfile(f"guise-{self.version}/PKG-INFO").read().decode())
        self.assertEqual((info["Metadata-Version"], info["Name"], info["Version"]),
                         ("2.1", "Guise", self.version))

    def test_sdist_members(self):
        top = f"guise-{self.version}/"
        with tarfile.open(self.sdist) as sdist:
            members = sdist.getmembers()
        self.assertTrue(all(m.isfile() for m in members))
        self.assertTrue(all(m.name.startswith(top) for m in members))
        names = {m.name[len(top):] for m in members}
        self.assertEqual(len(names), len(members), "a member appears twice")

        for name in ("PKG-INFO", "pyproject.toml", "CMakeLists.txt", "CMakePresets.json",
                     "README.md", "build_backend/guise_build.py", "examples/sample.py",
                     "python/Guise/OrchardMask.pyi", "python/Guise/py.typed",
                     "tests/test_packaging.py"):
            with self.subTest(included=name):
                self.assertIn(name, names)
        # Whole folders of the tree, less caches: no source file is left behind.
        for folder in ("src", "python", "build_backend", "tests", "examples"):
            with self.subTest(folder=folder):
                self.assertEqual({n for n in names if n.startswith(f"{folder}/")},
                                 source_files(folder))
        for name in names:
            with self.subTest(excluded=name):
                parts = name.split("/")
                self.assertNotIn("__pycache__", parts)
                self.assertFalse(any(p.startswith(".") for p in parts))
                self.assertFalse(parts[0].startswith("build") and parts[0] != "build_backend")
                self.assertFalse(name.endswith((".pyc", ".so", ".o")))

    def test_sdist_files_are_the_trees(self):
        top = f"guise-{self.version}/"
        with tarfile.open(self.sdist) as sdist:
            for member in sdist.getmembers():
                name = member.name.removeprefix(top)
                if name == "PKG-INFO":
                    continue
                with self.subTest(name):
                    self.assertEqual(sdist.extractfile(member).read(),
                                     (REPO / name).read_bytes())
                    self.assertEqual(bool(member.mode & 0o111),
                                     os.access(REPO / name, os.X_OK))

    def test_sdist_compiles_from_its_own_files(self):
        # CMake configures the unpacked sdist alone, and each translation unit of that
        # configuration is preprocessed with its own command: every file it reads must lie
        # in the sdist or among the host's headers. The sdist's files are the tree's (above),
        # which the build folder has compiled.
        unpacked = self.tmp / "unpacked"
        with tarfile.open(self.sdist) as sdist:
            sdist.extractall(unpacked, filter="data")
        source = unpacked / f"guise-{self.version}"
        binary = self.tmp / "configured"
        run(["cmake", "-S", source, "-B", binary, "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython3_EXECUTABLE={PYTHON}", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
            cwd=self.tmp, env=CLEAN_ENV | {"GUISE_NO_LTO": "1"})
        commands = json.loads((binary / "compile_commands.json").read_text())
        # Every C++ source of the sdist is compiled (the benchmark helper's too).
        units = {Path(c["file"]).relative_to(source).as_posix() for c in commands}
        sources = [*(source / "src").rglob("*.cpp"), *(source / "bench").rglob("*.cpp")]
        self.assertEqual(units, {p.relative_to(source).as_posix() for p in sources})
        host = Path(sysconfig.get_paths()["include"]).resolve()

        def dependencies(command):
            # The compile command less its output, listing what the compiler reads instead.
            arguments = shlex.split(command["command"])
            at = arguments.index("-o")
            del arguments[at:at + 2]
            arguments[arguments.index("-c")] = "-MM"
            made = run(arguments, cwd=command["directory"])
            _, _, listed = made.stdout.replace("\\\n", " ").partition(":")
            return command["file"], [Path(command["directory"], p).resolve()
                                     for p in listed.split()]

        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            read = dict(pool.map(dependencies, commands))
        for unit, paths in read.items():
            with self.subTest(Path(unit).relative_to(source).as_posix()):
                self.assertIn(Path(unit).resolve(), paths)
                outside = [p for p in paths if not p.is_relative_to(source.resolve())
                           and not p.is_relative_to(host)]
                self.assertEqual(outside, [])

    # -- Wheel ------------------------------------------------------------------------------

    def test_wheel_name_and_tag(self):
        tag = f"cp312-abi3-{self.platform}"
        self.assertEqual(self.wheel.name, f"guise-{self.version}-{tag}.whl")
        wheel = headers(self.members[f"{self.dist_info}/WHEEL"].decode())
        self.assertEqual(wheel["Wheel-Version"], "1.0")
        self.assertEqual(wheel["Root-Is-Purelib"], "false")
        self.assertEqual(wheel.get_all("Tag"), [tag])
        self.assertTrue(wheel["Generator"])

    def test_wheel_metadata(self):
        metadata = headers(self.members[f"{self.dist_info}/METADATA"].decode())
        self.assertEqual(metadata["Metadata-Version"], "2.1")
        self.assertEqual(metadata["Name"], "Guise")
        self.assertEqual(metadata["Version"], self.version)
        self.assertEqual(metadata["Summary"], self.project["description"])
        self.assertEqual(metadata["Requires-Python"], ">=3.12")
        self.assertEqual(metadata.get_payload(), (REPO / "README.md").read_text())

        entry_points = configparser.ConfigParser()
        entry_points.read_string(self.members[f"{self.dist_info}/entry_points.txt"].decode())
        self.assertEqual(dict(entry_points["console_scripts"]), {"guise": "Guise.cli:main"})

    def test_wheel_record(self):
        record_name = f"{self.dist_info}/RECORD"
        rows = list(csv.reader(io.StringIO(self.members[record_name].decode())))
        self.assertEqual([row[0] for row in rows].count(record_name), 1)
        self.assertEqual(sorted(row[0] for row in rows), sorted(self.members))
        for name, digest, size in rows:
            with self.subTest(file=name):
                if name == record_name:
                    self.assertEqual((digest, size), ("", ""))
                    continue
                data = self.members[name]
                expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
                self.assertEqual(digest, "sha256=" + expected.rstrip(b"=").decode())
                self.assertEqual(int(size), len(data))

    def test_wheel_contents(self):
        package = {name for name in self.members if not name.startswith(self.dist_info)}
        for name in ("Guise/OrchardMask.abi3.so", "Guise/RobotMask.abi3.so",
                     "Guise/OrchardMask.pyi", "Guise/RobotMask.pyi", "Guise/py.typed",
                     "Guise/__init__.py", "Guise/__main__.py", "Guise/cli.py",
                     "Guise/BureauMask.py", "Guise/tracker.py"):
            with self.subTest(included=name):
                self.assertIn(name, package)
        # Exactly the package's files (no tests, no caches) and the two modules.
        python_files = {name.removeprefix("python/") for name in source_files("python/Guise")}
        self.assertEqual(package, python_files | {"Guise/OrchardMask.abi3.so",
                                                  "Guise/RobotMask.abi3.so"})
        for name in python_files:
            with self.subTest(same_bytes=name):
                self.assertEqual(self.members[name], (REPO / "python" / name).read_bytes())
        if not COMPILE:
            for name in ("OrchardMask.abi3.so", "RobotMask.abi3.so"):
                with self.subTest(built=name):
                    self.assertEqual(self.members[f"Guise/{name}"],
                                     (BUILT_PACKAGE / name).read_bytes())

    # -- Installed package ------------------------------------------------------------------

    def test_installed_package_works_outside_the_source_tree(self):
        result = self.run_installed([self.venv_python, "-c", INSTALLED_CHECK])
        installed = json.loads(result.stdout)
        # Imported from the venv, not from the tree or the build folder.
        for path in installed["files"]:
            with self.subTest(file=path):
                self.assertTrue(Path(path).is_relative_to(installed["platlib"]), path)
                self.assertTrue(Path(path).resolve().is_relative_to(self.venv.resolve()), path)

        # The installed modules make the same draws as the build here.
        state = random.getstate()
        try:
            namespace = {}
            exec(CALLS, namespace)
        finally:
            random.setstate(state)
        self.assertEqual(installed["results"], json.loads(json.dumps(namespace["results"])))

        package = Path(installed["files"][0]).parent
        shipped = {name.removeprefix("Guise/") for name in self.members
                   if name.startswith("Guise/")}
        self.assertEqual({p.name for p in package.iterdir() if p.name != "__pycache__"}, shipped)

    def test_installed_command_line(self):
        scripts = self.venv / "bin"
        listed = self.run_installed([scripts / "guise", "list", "iphone"])
        self.assertEqual(listed.stdout.splitlines(), orchard.list_devices())
        seeded = [self.run_installed(command + ["android", "--seed", "4", "-n", "2"]).stdout
                  for command in ([scripts / "guise"], [self.venv_python, "-m", "Guise"])]
        self.assertEqual(seeded[0], seeded[1])
        self.assertEqual([json.loads(line)["kind"] for line in seeded[0].splitlines()],
                         ["android", "android"])
        version = self.run_installed([self.venv_python, "-m", "Guise", "--version"])
        self.assertEqual(version.stdout.split()[-1], self.version)
        version = self.run_installed([self.venv_python, "-c",
                                      "import Guise; print(Guise.__version__)"])
        self.assertEqual(version.stdout, f"{self.version}\n")


class UninstalledVersionTest(unittest.TestCase):
    def test_version_of_a_copy_that_was_not_installed(self):
        # The build folder's copy: no metadata describes it. The version is read only when
        # asked for, and other names stay missing.
        code = ("import sys, Guise\n"
                "print('importlib.metadata' in sys.modules, Guise.__version__)\n"
                "try:\n    Guise.__author__\nexcept AttributeError as e:\n    print(e)\n")
        result = run([PYTHON, "-c", code], cwd=REPO / "tests",
                     env=CLEAN_ENV | {"PYTHONPATH": str(Path(Guise.__file__).parents[1])})
        self.assertEqual(result.stdout, "False 0+unknown\n"
                                        "module 'Guise' has no attribute '__author__'\n")


if __name__ == "__main__":
    unittest.main()
