"""Randomised in-app web-view user agents for iPhone and Android, with their device facts.

The extension modules are imported on demand: ``import Guise.OrchardMask`` for iPhone
agents, ``import Guise.RobotMask`` for Android agents and the mixed picker.
"""


def __getattr__(name):
    # The version is read from the installed package's metadata on first use only: importing
    # importlib.metadata and searching the path for distributions costs more than the rest
    # of a command-line run.
    if name == "__version__":
        from importlib import metadata

        try:
            version = metadata.version(__name__)
        except metadata.PackageNotFoundError:  # imported from a build folder, not installed
            version = "0+unknown"
        globals()["__version__"] = version
        return version
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
