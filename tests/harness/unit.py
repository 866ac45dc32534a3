"""How the test drivers run: unittest, with the driver's own command-line
arguments taken first (CTest passes them), and exit code 77 (CTest's skip)
when every test of the module was skipped.

    mine, rest = unit.split()
    ARGS = parser.parse_args(mine)
    unit.main(rest)
"""

import sys
import unittest

SKIP = 77


def split(argv=None):
    """(the driver's arguments, unittest's): unittest's follow a "--unittest"."""
    argv = list(sys.argv[1:] if argv is None else argv)
    if "--unittest" in argv:
        i = argv.index("--unittest")
        return argv[:i], argv[i + 1:]
    return argv, []


def main(unittest_argv=(), module="__main__"):
    # Python's own warning filters: files left to the collector to close
    # are not reported.
    prog = unittest.main(module=module, argv=[sys.argv[0]] + list(unittest_argv),
                         exit=False, verbosity=2, warnings="")
    r = prog.result
    # A class skipped in setUpClass counts no test run.
    if r.skipped and r.testsRun <= len(r.skipped) and r.wasSuccessful():
        sys.exit(SKIP)
    sys.exit(0 if r.wasSuccessful() else 1)
