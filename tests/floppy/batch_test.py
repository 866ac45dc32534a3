#!/usr/bin/env python3
"""`floppy batch` run as it is on the reference PCs: the whole batch (INSTALL
from A:, the intro, the product's command) on DOSBox 0.74 and on DOSBox-X,
and the flag files it leaves for the caller; a floppy without INSTALL.COM
stops it at the start, saying so.  Also what `floppy batch` refuses.

    batch_test.py --build build/host [--no-pc]
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from disks import file, folder, make_floppy, read_file  # noqa: E402
from dosbox import run_dosbox  # noqa: E402
import unit  # noqa: E402
import wasm_dos  # noqa: E402

ARGS = None


def floppy(*args):
    return subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="ascii", errors="replace")


def entries(build, install=True):
    pc = os.path.join(build, "pc")
    programs = [file("INTRO.COM", read_file(os.path.join(pc, "intro", "INTRO.COM"))),
                # The product: a batch that leaves its argument on the flag drive.
                file("GO.BAT", b"@ECHO OFF\r\nECHO ran %1 > F:\\RAN.TXT\r\n")]
    if install:
        programs.insert(0, file("INSTALL.COM", read_file(os.path.join(pc, "install", "INSTALL.COM"))))
    data = [folder("DATA")] + [file("DATA/" + n, read_file(os.path.join(ARGS.build, "floppy", "DATA", n)))
                               for n in sorted(os.listdir(os.path.join(ARGS.build, "floppy", "DATA")))]
    return programs + data


def flags_after(engine, image, work):
    """Runs the generated batch with the flags on F:; the flag folder's files
    (name -> bytes) and the installed tree's names."""
    r = floppy("batch", "--flags", "F", "--run", "go.bat hello", "--capture", "--end", "stay")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == "@ECHO OFF", lines
    c, f = os.path.join(work, "c"), os.path.join(work, "f")
    os.makedirs(c)
    os.makedirs(f)
    rc = floppy("batch", "--rc", "--flags", "F")
    with open(os.path.join(f, "RC.BAT"), "w", newline="") as out:
        out.write(rc.stdout.replace("\n", "\r\n"))
    commands = ["@" + line for line in lines[1:]]
    if engine == "dosbox":
        run_dosbox(c, commands, a_image=image, mounts=[("f", f)], timeout=300)
    else:
        wasm_dos.run_wasm(c, commands, a_image=image, mounts=[("f", f)], engine=engine, timeout=300)
    flags = {n.upper(): read_file(os.path.join(f, n)) for n in os.listdir(f) if n.upper() != "RC.BAT"}
    tree = sorted(n.upper() for n in os.listdir(os.path.join(c, "KESTRANO"))) if os.path.isdir(
        os.path.join(c, "KESTRANO")) else []
    return flags, tree


class OnThePcs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if ARGS.no_pc:
            raise unittest.SkipTest("no reference PC here")

    def engines(self):
        yield "dosbox"
        if wasm_dos.available() is None:
            yield "dosbox-x"

    def test_install_intro_product(self):
        for engine in self.engines():
            with self.subTest(engine), tempfile.TemporaryDirectory() as work:
                image = os.path.join(work, "floppy.img")
                make_floppy(image, entries(ARGS.build))
                flags, tree = flags_after(engine, image, work)
                for name in ("INSTALL.GO", "INTRO.GO", "PRODUCT.GO", "DONE.TXT"):
                    self.assertIn(name, flags)
                for name in ("INSTALL.RC", "INTRO.RC"):
                    self.assertEqual(flags[name].strip(), b"0", name)
                self.assertIn(b"Installing : ", flags["INSTALL.TXT"])
                self.assertEqual(flags["RAN.TXT"].strip(), b"ran hello")
                self.assertIn("PRODUCT.RC", flags)
                self.assertFalse([n for n in flags if n.startswith("NO")], flags.keys())
                self.assertEqual(tree, ["DATA", "GO.BAT", "INSTALL.COM", "INTRO.COM", "SAVE"])

    def test_no_install_com_stops_at_the_start(self):
        for engine in self.engines():
            with self.subTest(engine), tempfile.TemporaryDirectory() as work:
                image = os.path.join(work, "floppy.img")
                make_floppy(image, entries(ARGS.build, install=False))
                flags, tree = flags_after(engine, image, work)
                self.assertEqual(flags["NOINST.TXT"].strip(), b"the disk in A: holds no INSTALL.COM")
                self.assertIn("DONE.TXT", flags)
                self.assertFalse({"INSTALL.GO", "INTRO.GO", "PRODUCT.GO"} & set(flags), flags.keys())
                self.assertEqual(tree, [])


class Refused(unittest.TestCase):
    def test_refusals(self):
        # (arguments, exit code, what the reason says)
        cases = [
            (["--run", "GAME.EXE > NUL"], 1, "redirection"),
            (["--run", "100%.COM"], 1, "variable"),
            (["--run", "README.TXT"], 1, "no DOS program name"),
            (["--run", "A.COM\r\nDEL *.*"], 1, "printable ASCII"),
            (["--destination", "C:\\KESTRANO > NUL"], 2, "redirection"),
            (["--destination", "KESTRANO"], 2, "a drive and a folder"),
            (["--command", "ECHO a\nDEL *.*"], 2, "printable ASCII"),
            (["--mount", "D"], 2, "D=path"),
            (["--flags", "YZ"], 2, "drive letter"),
        ]
        for args, code, reason in cases:
            with self.subTest(args):
                r = floppy("batch", *args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_run_judged_on_the_floppy(self):
        with tempfile.TemporaryDirectory() as work:
            image = os.path.join(work, "floppy.img")
            make_floppy(image, entries(ARGS.build))
            r = floppy("batch", "--floppy", image, "--run", "data\\game.exe")
            self.assertEqual(r.returncode, 1)
            self.assertIn("not among the files INSTALL copies", r.stderr)
            r = floppy("batch", "--floppy", image, "--run", "  go.bat  a \"b c\" ", "--flags", "none", "--end", "stay")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn('\nCALL GO.BAT a "b c"\n', r.stdout)
            self.assertNotIn(":\\", r.stdout.replace("C:\\KESTRANO", "").replace("A:\\", ""))


if __name__ == "__main__":
    mine, rest = unit.split()
    ap = unit.build_and_source()
    ap.add_argument("--no-pc", action="store_true")
    ARGS = ap.parse_args(mine)
    unit.main(rest)
