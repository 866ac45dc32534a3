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


def browser_missing(source, chromium, web=None, assembler=False, npm=(), also=()):
    """What a test in a headless browser lacks here, as the words of its
    skip; empty when nothing is missing.  Always: node, the npm packages
    puppeteer-core and emulators, and the browser at CHROMIUM (named by its
    file).  As the test asks: the built page (WEB's index.html), as and ld
    (programs assembled for its floppy), further npm packages (NPM) and
    further (words, present) pairs of its own (ALSO)."""
    import os
    modules = os.path.join(source, "node_modules")
    checks = [
        ("node", shutil.which("node")),
        ("the npm package puppeteer-core (npm ci)", os.path.isdir(os.path.join(modules, "puppeteer-core"))),
        ("the npm package emulators (npm ci)",
         os.path.isfile(os.path.join(modules, "emulators", "dist", "emulators.js"))),
        (os.path.basename(chromium) or "chromium", os.path.exists(chromium)),
    ]
    checks += [(f"the npm package {name} (npm ci)", os.path.isdir(os.path.join(modules, name))) for name in npm]
    if web is not None:
        checks.append(("the web page (target web)", os.path.exists(os.path.join(web, "index.html"))))
    if assembler:
        checks.append(("as and ld", shutil.which("as") and shutil.which("ld")))
    checks += list(also)
    return ", ".join(what for what, ok in checks if not ok)


def skip_without_browser(source, chromium, **what):
    """Skips the test (unittest.SkipTest) when browser_missing names anything."""
    missing = browser_missing(source, chromium, **what)
    if missing:
        raise unittest.SkipTest("missing " + missing)
