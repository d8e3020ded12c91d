"""Build backend for Guise (PEP 517), standard library only.

CMake compiles the two extension modules and assembles the package folder; this module packs
that folder into a stable-ABI wheel, or the source tree into a source distribution. Nothing is
downloaded, so ``pip install .`` works offline, with or without build isolation.

The project's name, version and description are read from ``[project]`` in pyproject.toml.

When GUISE_PREBUILT_MODULES names a folder that holds both extension modules (a build folder's
``Guise/``, built from these same sources), the wheel takes them from there instead of compiling
them again; CMake still configures the tree and assembles the package's other files. The
packaging test uses it, since the build it runs in has just compiled the modules; without it,
as in every ordinary ``pip install``, the modules are compiled.
"""

from __future__ import annotations

import base64
import csv
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import time
import tomllib
import zipfile
from pathlib import Path

#: The source tree: this file lives in its build_backend/ folder.
ROOT = Path(__file__).resolve().parent.parent

#: What a wheel needs built: the two modules and the copy of the package's Python files.
CMAKE_TARGETS = ("OrchardMask", "RobotMask", "guise_python")
#: Files the built package folder must hold, or the build went wrong.
EXTENSIONS = ("OrchardMask.abi3.so", "RobotMask.abi3.so")

#: The modules use the limited API of 3.12, so one build loads in 3.12 and later.
PYTHON_TAG = "cp312"
ABI_TAG = "abi3"

#: Top-level entries of a source distribution; the first group must exist.
SDIST_REQUIRED = ("CMakeLists.txt", "pyproject.toml", "build_backend", "python", "src")
SDIST_OPTIONAL = ("CMakePresets.json", "README.md", "bench", "docs", "examples", "tests")
#: Never shipped, at any depth: caches, compiled files and hidden entries (.git and the like).
SKIPPED_DIRS = {"__pycache__"}
SKIPPED_SUFFIXES = (".pyc", ".pyo", ".so", ".o", ".a", "~")


# -- Project metadata -----------------------------------------------------------------------

def _project() -> dict:
    with open(ROOT / "pyproject.toml", "rb") as f:
        project = tomllib.load(f)["project"]
    if project.get("dynamic"):
        raise ValueError("guise_build reads every field from pyproject.toml: no 'dynamic'")
    return project


def _normalised_name(name: str) -> str:
    """The name as it appears in file names (wheel, sdist, .dist-info)."""
    return re.sub(r"[-_.]+", "_", name).lower()


def _metadata(project: dict) -> str:
    """The core metadata (METADATA in a wheel, PKG-INFO in an sdist)."""
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", ())]
    readme = project.get("readme")
    body = ""
    if readme:
        readme_path = ROOT / readme
        body = readme_path.read_text(encoding="utf-8")
        kind = "text/markdown" if readme_path.suffix == ".md" else "text/plain"
        lines.append(f"Description-Content-Type: {kind}")
    return "\n".join(lines) + "\n\n" + body


def _entry_points(project: dict) -> str | None:
    scripts = project.get("scripts")
    if not scripts:
        return None
    return "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in scripts.items())


def _platform_tag() -> str:
    # linux-x86_64 -> linux_x86_64, macosx-11.0-arm64 -> macosx_11_0_arm64
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _wheel_tag() -> str:
    return f"{PYTHON_TAG}-{ABI_TAG}-{_platform_tag()}"


def _dist_info_files(project: dict) -> dict[str, bytes]:
    """The .dist-info files other than RECORD, by name."""
    files = {
        "METADATA": _metadata(project).encode(),
        "WHEEL": (
            "Wheel-Version: 1.0\n"
            "Generator: guise_build\n"
            "Root-Is-Purelib: false\n"
            f"Tag: {_wheel_tag()}\n"
        ).encode(),
    }
    entry_points = _entry_points(project)
    if entry_points:
        files["entry_points.txt"] = entry_points.encode()
    return files


def _timestamp() -> int:
    """SOURCE_DATE_EPOCH when set (reproducible archives), else now."""
    return int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))


# -- Building ---------------------------------------------------------------------------------

def _run(command: list[str]) -> None:
    print("guise_build:", " ".join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True)


def _prebuilt_modules() -> Path | None:
    """The folder GUISE_PREBUILT_MODULES names, checked to hold both modules, or None."""
    folder = os.environ.get("GUISE_PREBUILT_MODULES")
    if not folder:
        return None
    missing = [name for name in EXTENSIONS if not (Path(folder) / name).is_file()]
    if missing:
        raise RuntimeError(f"GUISE_PREBUILT_MODULES={folder} holds no {', '.join(missing)}")
    return Path(folder)


def _cmake_build(binary_dir: Path, prebuilt: Path | None = None) -> Path:
    """Configure and build in binary_dir; returns the assembled package folder.

    With ``prebuilt``, the folder holding both modules, only the package's other files are
    built, and the modules are copied from there."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building Guise needs CMake 3.25 or later on the PATH")
    configure = [
        cmake, "-S", str(ROOT), "-B", str(binary_dir),
        "-DCMAKE_BUILD_TYPE=Release",
        # A newer compiler's new warning must not stop an install.
        "-DGUISE_WERROR=OFF",
        # The interpreter running the build is the one the wheel is for.
        f"-DPython3_EXECUTABLE={sys.executable}",
    ]
    if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    _run(configure)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    targets = CMAKE_TARGETS
    if prebuilt is not None:
        targets = tuple(t for t in CMAKE_TARGETS if f"{t}.abi3.so" not in EXTENSIONS)
    _run([cmake, "--build", str(binary_dir), "--parallel", jobs, "--target", *targets])
    package = binary_dir / "Guise"
    if prebuilt is not None:
        package.mkdir(exist_ok=True)
        for name in EXTENSIONS:
            shutil.copyfile(prebuilt / name, package / name)
    missing = [name for name in EXTENSIONS if not (package / name).is_file()]
    if missing:
        raise RuntimeError(f"the CMake build did not produce {', '.join(missing)} in {package}")
    return package


def _package_files(package: Path) -> list[tuple[str, Path]]:
    """(name in the wheel, file) for every file of the built package, caches left out."""
    files = []
    for path in sorted(package.rglob("*")):
        relative = path.relative_to(package)
        if not path.is_file() or SKIPPED_DIRS.intersection(relative.parts):
            continue
        if path.name.endswith((".pyc", ".pyo")):
            continue
        files.append((f"Guise/{relative.as_posix()}", path))
    return files


def _record_line(name: str, data: bytes) -> list[str]:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [name, f"sha256={digest}", str(len(data))]


def _write_wheel(wheel_directory: Path, package: Path, project: dict) -> str:
    dist = f"{_normalised_name(project['name'])}-{project['version']}"
    dist_info = f"{dist}.dist-info"
    entries = [(name, path.read_bytes(), 0o755 if name.endswith(".so") else 0o644)
               for name, path in _package_files(package)]
    entries += [(f"{dist_info}/{name}", data, 0o644)
                for name, data in _dist_info_files(project).items()]

    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for name, data, _ in entries:
        writer.writerow(_record_line(name, data))
    writer.writerow([f"{dist_info}/RECORD", "", ""])
    entries.append((f"{dist_info}/RECORD", record.getvalue().encode(), 0o644))

    filename = f"{dist}-{_wheel_tag()}.whl"
    date_time = time.gmtime(max(_timestamp(), 315532800))[:6]  # zip cannot go before 1980
    wheel_directory.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(wheel_directory / filename, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.external_attr = (0o100000 | mode) << 16  # regular file with its permissions
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return filename


def _sdist_files() -> list[str]:
    """Relative paths of the files a source distribution carries, sorted."""

    def kept(name: str) -> bool:
        return not name.startswith(".") and name not in SKIPPED_DIRS

    found = []
    for entry in SDIST_REQUIRED + SDIST_OPTIONAL:
        path = ROOT / entry
        if path.is_file():
            found.append(entry)
        elif path.is_dir():
            for dirpath, dirnames, filenames in os.walk(path):
                dirnames[:] = [d for d in dirnames if kept(d)]
                base = Path(dirpath).relative_to(ROOT)
                found += [(base / f).as_posix() for f in filenames
                          if kept(f) and not f.endswith(SKIPPED_SUFFIXES)]
        elif entry in SDIST_REQUIRED:
            raise FileNotFoundError(f"the source tree has no {entry}")
    return sorted(found)


# -- PEP 517 hooks ---------------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings=None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None) -> str:
    project = _project()
    dist_info = f"{_normalised_name(project['name'])}-{project['version']}.dist-info"
    target = Path(metadata_directory) / dist_info
    target.mkdir(parents=True, exist_ok=True)
    for name, data in _dist_info_files(project).items():
        (target / name).write_bytes(data)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    project = _project()
    prebuilt = _prebuilt_modules()
    with tempfile.TemporaryDirectory(prefix="guise-cmake-") as binary_dir:
        package = _cmake_build(Path(binary_dir), prebuilt)
        return _write_wheel(Path(wheel_directory), package, project)


def build_sdist(sdist_directory, config_settings=None) -> str:
    project = _project()
    base = f"{_normalised_name(project['name'])}-{project['version']}"
    filename = f"{base}.tar.gz"
    mtime = _timestamp()

    def add(tar: tarfile.TarFile, name: str, data: bytes, mode: int) -> None:
        info = tarfile.TarInfo(f"{base}/{name}")
        info.size, info.mode, info.mtime = len(data), mode, mtime
        tar.addfile(info, io.BytesIO(data))

    Path(sdist_directory).mkdir(parents=True, exist_ok=True)
    with open(Path(sdist_directory) / filename, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=mtime) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.PAX_FORMAT) as tar:
        add(tar, "PKG-INFO", _metadata(project).encode(), 0o644)
        for name in _sdist_files():
            path = ROOT / name
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            add(tar, name, path.read_bytes(), mode)
    return filename
