#!/usr/bin/env python3
"""The folders say what ships: tools/ holds what the kit installs, dev/ the
developers' instruments, which install nothing.

The build tree's install scripts (cmake_install.cmake, from the top one
through the folders it includes) name the file each rule installs; each such
file is traced to the source folder it comes from (a build-tree path to the
folder that built it, in the host or the real-mode tree).  Then:

  - every folder of tools/, and every script directly in it, is the source
    of something installed (a script X as bin/kestrano-X);
  - nothing installed comes from dev/, and no install script of a dev/
    folder (host or real-mode build) holds a rule at all;
  - installed into a scratch prefix, bin/ holds kestrano-* commands alone.

    layout_test.py --build build/host --source . [--unittest ...]
"""

import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import unit  # noqa: E402
from package_test import run, tree_files  # noqa: E402

INCLUDE = re.compile(r'^\s*include\("([^"]+/cmake_install\.cmake)"\)', re.M)


def tokens(text, start):
    """The arguments of the CMake call whose "(" is just before start, to
    its closing ")": quoted ones unquoted, with the end offset."""
    out, i = [], start
    while i < len(text):
        c = text[i]
        if c == ")":
            return out, i + 1
        if c == '"':
            j = text.index('"', i + 1)
            out.append(text[i + 1:j])
            i = j + 1
        elif c.isspace():
            i += 1
        else:
            m = re.compile(r'[^\s()"]+').match(text, i)
            out.append(m.group(0))
            i = m.end()
    raise ValueError("an unclosed file(INSTALL ...) call")


def install_rules(script):
    """[(destination, [source, ...])] of each file(INSTALL ...) in script."""
    with open(script) as f:
        text = f.read()
    rules = []
    for m in re.finditer(r"\bfile\(INSTALL\b", text):
        args, _ = tokens(text, m.end())
        sources = args[args.index("FILES") + 1:] if "FILES" in args else []
        rules.append((args[1] if len(args) > 1 else "", sources))
    return rules


def scripts_from(top):
    """The install script top and every one it includes, in order."""
    seen, todo = [], [top]
    while todo:
        script = todo.pop(0)
        if script in seen or not os.path.isfile(script):
            continue
        seen.append(script)
        with open(script) as f:
            todo += INCLUDE.findall(f.read())
    return seen


def source_of(path, build, source):
    """The repository path a file to be installed comes from: a path below
    the real-mode build or the build tree as the folder that built it, a
    path in the sources as it is; None for third-party files (node_modules)
    and anything else."""
    path = os.path.normpath(path)
    for tree in (os.path.join(build, "pc"), build, source):
        if path.startswith(tree + os.sep):
            rel = os.path.relpath(path, tree)
            return None if rel.split(os.sep)[0] == "node_modules" else rel
    return None


def shipping_folder(rel):
    """The tools/ or dev/ entry rel comes from: "tools/floppy" for
    tools/floppy/dumppng, "tools/dosbox-run" for the configured
    tools/kestrano-dosbox-run; None outside those two."""
    parts = rel.split(os.sep)
    if parts[0] not in ("tools", "dev") or len(parts) < 2:
        return None
    name = parts[1]
    if len(parts) == 2 and name.startswith("kestrano-"):
        name = name[len("kestrano-"):]
    return f"{parts[0]}/{name}"


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scripts = scripts_from(os.path.join(ARGS.build, "cmake_install.cmake"))
        cls.installed = {}  # repository path -> the destinations it goes to
        for script in cls.scripts:
            for destination, sources in install_rules(script):
                for s in sources:
                    rel = source_of(s, ARGS.build, ARGS.source)
                    if rel:
                        cls.installed.setdefault(rel, set()).add(destination)

    def test_rules_found(self):
        """The scripts are read as CMake writes them: the commands' own
        rules are there (else every check below would pass on nothing)."""
        self.assertIn(os.path.join(ARGS.build, "tools", "cmake_install.cmake"), self.scripts)
        self.assertIn(os.path.join("tools", "picture", "picture"), self.installed)

    def test_every_tools_entry_installs(self):
        tools = os.path.join(ARGS.source, "tools")
        entries = [e for e in sorted(os.listdir(tools))
                   if os.path.isdir(os.path.join(tools, e))
                   or os.access(os.path.join(tools, e), os.X_OK)]
        shipped = {shipping_folder(rel) for rel in self.installed}
        for e in entries:
            with self.subTest(entry=f"tools/{e}"):
                self.assertIn(f"tools/{e}", shipped, f"tools/{e} installs nothing: it belongs in dev/")

    def test_dev_installs_nothing(self):
        from_dev = sorted(rel for rel in self.installed if rel.split(os.sep)[0] == "dev")
        self.assertEqual(from_dev, [], "installed from dev/")
        dev = os.path.join(ARGS.source, "dev")
        folders = [e for e in sorted(os.listdir(dev)) if os.path.isfile(os.path.join(dev, e, "CMakeLists.txt"))]
        self.assertTrue(folders, "dev/ has no programs to look at")
        for tree in (ARGS.build, os.path.join(ARGS.build, "pc")):
            for e in folders:
                script = os.path.join(tree, "dev", e, "cmake_install.cmake")
                with self.subTest(script=os.path.relpath(script, ARGS.build)):
                    if tree == ARGS.build:  # the host build always configures every folder
                        self.assertTrue(os.path.isfile(script), "not configured")
                    if os.path.isfile(script):
                        self.assertEqual(install_rules(script), [])

    def test_installed_commands(self):
        with tempfile.TemporaryDirectory(prefix="layout ") as prefix:
            p = run(["cmake", "--install", ARGS.build, "--prefix", prefix], timeout=300)
            self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
            files = tree_files(prefix)
        bin_files = sorted(f for f in files if f.startswith("bin" + os.sep))
        self.assertTrue(bin_files)
        for f in bin_files:
            with self.subTest(command=f):
                self.assertRegex(os.path.basename(f), r"^kestrano-[a-z0-9-]+$")
                self.assertEqual(os.path.dirname(f), "bin", "a folder below bin/")


class Unit(unittest.TestCase):
    """The tracing itself, on paths as CMake writes them."""

    def test_source_of(self):
        b, s = "/w/src/build/host", "/w/src"
        for path, want in (
            (f"{b}/tools/picture/picture", "tools/picture/picture"),
            (f"{b}/pc/tools/vgadump/VGADUMP.COM", "tools/vgadump/VGADUMP.COM"),
            (f"{b}/pc/dev/putkeys/PUTKEYS.COM", "dev/putkeys/PUTKEYS.COM"),
            (f"{s}/dev/serve-web", "dev/serve-web"),
            (f"{s}/samples/DATA", "samples/DATA"),
            (f"{s}/node_modules/emulators/LICENSE", None),
            ("/usr/share/doc/x", None),
            (f"{s}x/tools/y", None),
        ):
            with self.subTest(path=path):
                self.assertEqual(source_of(path, b, s), want)

    def test_shipping_folder(self):
        for rel, want in (("tools/floppy/dumppng", "tools/floppy"), ("tools/kestrano-dosbox-run", "tools/dosbox-run"),
                          ("dev/demo", "dev/demo"), ("samples/DATA", None), ("tools", None)):
            with self.subTest(rel=rel):
                self.assertEqual(shipping_folder(rel), want)

    def test_rules_parsed(self):
        with tempfile.NamedTemporaryFile("w", suffix=".cmake") as f:
            f.write('if(X)\n  file(INSTALL DESTINATION "${P}/bin" TYPE PROGRAM RENAME "kestrano-a" FILES "/b/a")\n'
                    'endif()\nfile(INSTALL DESTINATION "${P}/share" TYPE FILE FILES\n    "/b/x (1).COM"\n    "/b/y"\n    )\n')
            f.flush()
            self.assertEqual(install_rules(f.name), [("${P}/bin", ["/b/a"]), ("${P}/share", ["/b/x (1).COM", "/b/y"])])


if __name__ == "__main__":
    ap = unit.build_and_source()
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    ARGS.build, ARGS.source = os.path.abspath(ARGS.build), os.path.abspath(ARGS.source)
    unit.main(rest)
