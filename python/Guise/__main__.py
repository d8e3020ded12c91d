"""``python -m Guise``: print agents or device names; ``python -m Guise --help`` explains."""

import os
import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main(prog=f"{os.path.basename(sys.executable)} -m Guise"))
