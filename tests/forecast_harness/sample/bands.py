"""Module constants out of order around a call, imports after a constant."""
import sys
import os

ZETA = 26
ALPHA = 1
register()
OMEGA_WITH_A_LONG_NAME = 24
BETA = 2
GAMMA: int = 3
DELTA_VALUE: str = "d"


def register():
    return os.sep + sys.platform
