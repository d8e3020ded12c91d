"""Randomised in-app web-view user agents for iPhone and Android, with their device facts.

The extension modules are imported on demand: ``import Guise.OrchardMask`` for iPhone
agents, ``import Guise.RobotMask`` for Android agents and the mixed picker.
``Guise.__version__`` is the version of the installed distribution.
"""

#: What ``__version__`` reads when this copy of the package was not installed (e.g. run from
#: the build folder), so no distribution metadata describes it.
_UNKNOWN_VERSION = "0+unknown"


def _installed_version():
    """The version in the metadata of the installed distribution this package comes from, or
    None when it was not installed (another installed copy elsewhere does not count)."""
    from importlib import metadata
    from pathlib import Path

    try:
        dist = metadata.distribution("Guise")
    except metadata.PackageNotFoundError:
        return None
    try:
        ours = Path(__file__).resolve()
        if Path(dist.locate_file("Guise/__init__.py")).resolve() != ours:
            return None
    except OSError:
        return None
    return dist.version


def __getattr__(name):
    # Computed when read, so importing the package never reads the metadata.
    if name == "__version__":
        return _installed_version() or _UNKNOWN_VERSION
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
