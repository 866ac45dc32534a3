"""How the test drivers run: unittest, with the driver's own command-line
arguments taken first (CTest passes them), and exit code 77 (CTest's skip)
when every test of the module was skipped.

    mine, rest = unit.split()
    ARGS = parser.parse_args(mine)
    unit.main(rest)
"""

import argparse
import shutil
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


def build_and_source(chromium=False):
    """The parser of the drivers that take the build tree and the source tree
    (and, for the browser's, Chromium); a driver adds its own arguments."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    if chromium:
        ap.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    return ap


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


def browser_missing(source, chromium):
    """What a test in headless Chromium lacks here (node, the npm packages
    puppeteer-core and emulators, chromium), as the words of its skip; empty
    when nothing is missing."""
    import os
    missing = [what for what, ok in (
        ("node", shutil.which("node")),
        ("the npm package puppeteer-core (npm ci)",
         os.path.isdir(os.path.join(source, "node_modules", "puppeteer-core"))),
        ("the npm package emulators (npm ci)",
         os.path.isfile(os.path.join(source, "node_modules", "emulators", "dist", "emulators.js"))),
        ("chromium", os.path.exists(chromium)),
    ) if not ok]
    return ", ".join(missing)
