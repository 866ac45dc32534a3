#!/usr/bin/env python3
"""The floppy tool as a person uses it: `floppy build` from small product
folders (each format, the order and names on the disk, the same bytes from
every build, the warnings about the intro's pictures, and a table of
refusals that make no image and leave an earlier one as it was), `floppy
check` on files that are no floppy, `floppy web` (the folder, its zip and
its bundle for other players, the same bytes twice, a folder of other files
refused), the product's command of `floppy web --run` and `floppy check
--run` (accepted as it is run, or refused with the reason and nothing made),
and the command line.

    floppy_test.py --build build/host
"""

import gzip
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from disks import read_file, read_tree  # noqa: E402
import unit  # noqa: E402

ARGS = None
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1", TZ="UTC")
PICTURES = ["KESTRANO.APK", "OFFICE.APK", "OFFICE.PAL", "TALVIREN.APK", "TALVIREN.PAL"]


def floppy(*args):
    return subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


def autoexec_steps(conf):
    """The lines of a bundle's [autoexec] that run something, in order: its
    guards (IF NOT EXIST ... GOTO), jumps and labels left out, once every
    jump is known to land on a label and the batch is known to stay at the
    prompt (no EXIT, no PAUSE)."""
    lines = conf.split("[autoexec]\n")[1].splitlines()
    labels = {line[1:] for line in lines if line.startswith(":")}
    for line in lines:
        if " GOTO " in " " + line:
            assert line.split("GOTO ")[1] in labels, line
        assert line.split(" ")[0] not in ("EXIT", "PAUSE"), line
    return [line for line in lines if not line.startswith(("IF ", "GOTO ", ":"))]


def lay(root, files):
    """files: {relative path: bytes, or None for a folder}."""
    os.makedirs(root, exist_ok=True)
    for path, data in files.items():
        p = os.path.join(root, path)
        if data is None:
            os.makedirs(p, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
    return root


def mdir_names(image, folder=""):
    p = subprocess.run(["mdir", "-a", "-i", image, "::/" + folder], env=MTOOLS, stdout=subprocess.PIPE, text=True,
                       check=True)
    names = []
    for line in p.stdout.splitlines():
        m = re.match(r"^(\S+)\s+(\S*)\s+(<DIR>|\d+)\s+\d{4}-", line)
        if m and m.group(1) not in (".", ".."):
            names.append(m.group(1) + ("." + m.group(2) if m.group(2) else ""))
    return names


def samples():
    return {f"DATA/{n}": read_file(os.path.join(ARGS.source, "samples", "DATA", n)) for n in PICTURES}


class Build(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="floppy-build-")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def test_names_order_and_folder(self):
        """Lower-case names are written upper case; the order on the disk is
        the product's root files by name, INSTALL.COM, INTRO.COM, DATA, then
        DATA's files by name; --folder holds the same files."""
        product = lay(os.path.join(self.top, "p"), {"setup.cfg": b"c", "Game.exe": b"g" * 3000, "A.TXT": b"a",
                                                    "DATA/zz.dat": b"z", "DATA/Level.1": b"1", **samples()})
        image, out = os.path.join(self.top, "p.img"), os.path.join(self.top, "dir")
        r = floppy("build", product, image, "--folder", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertEqual(mdir_names(image), ["A.TXT", "GAME.EXE", "SETUP.CFG", "INSTALL.COM", "INTRO.COM", "DATA"])
        self.assertEqual(mdir_names(image, "DATA"), ["KESTRANO.APK", "LEVEL.1", "OFFICE.APK", "OFFICE.PAL",
                                                     "TALVIREN.APK", "TALVIREN.PAL", "ZZ.DAT"])
        extracted = os.path.join(self.top, "x")
        os.makedirs(extracted)
        subprocess.run(["mcopy", "-s", "-n", "-i", image, "::/*", extracted + "/"], env=MTOOLS, check=True,
                       stdout=subprocess.DEVNULL)
        self.assertTrue(read_tree(extracted) == read_tree(out), "--folder differs from the image")
        self.assertEqual(read_tree(out)["GAME.EXE"], b"g" * 3000)

    def test_same_bytes_whatever_the_files_times(self):
        product = lay(os.path.join(self.top, "p"), {"README.TXT": b"r", "DATA/X.DAT": b"x" * 10000, **samples()})
        digests = set()
        for i, tz in enumerate(("UTC", "America/St_Johns")):
            os.utime(os.path.join(product, "README.TXT"), (1e9 + i * 12345, 1e9 + i * 12345))
            image = os.path.join(self.top, f"{i}.img")
            r = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "build", product, image],
                               env=dict(os.environ, TZ=tz), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 0, r.stderr)
            digests.add(hashlib.sha256(read_file(image)).hexdigest())
            time.sleep(1.1)
        self.assertEqual(len(digests), 1)

    def test_label(self):
        product = lay(os.path.join(self.top, "p"), {"R.TXT": b"r", "DATA/X": b"x"})
        image = os.path.join(self.top, "l.img")
        self.assertEqual(floppy("build", product, image, "--label", "my game", "--allow-broken-show").returncode, 0)
        self.assertEqual(read_file(image)[43:54], b"MY GAME    ")
        for bad in ("", "TWELVE CHARS", "A.B", "A*B"):
            with self.subTest(label=bad):
                r = floppy("build", product, os.path.join(self.top, "bad.img"), "--label", bad, "--allow-broken-show")
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.top, "bad.img")))

    def test_broken_show_refused(self):
        """A DATA whose show would fail (an intro file missing, one the intro
        would not show, a drawing copied in under a packed file's name) is
        refused with the file and the option that makes it all the same: exit
        code 1 and an earlier image left as it was.  With the option, a
        warning each and the floppy made."""
        png = b"\x89PNG\r\n\x1a\n" + bytes(40)
        bmp = b"BM" + (60).to_bytes(4, "little") + bytes(54)
        cases = [
            ("no band", "KESTRANO.APK", None,
             "DATA has no KESTRANO.APK (the title band's picture): the intro stops with a runtime error"),
            ("a short logo", "TALVIREN.APK", "cut",
             "TALVIREN.APK (the logo's picture): the file is 4000 bytes, 4755 short of the 8755 the intro reads: "
             "the intro does not show the logo"),
            ("a short palette", "OFFICE.PAL", b"\x01" * 10,
             "OFFICE.PAL (the office scene's palette): shorter than the 48 bytes"),
            ("a PNG office", "OFFICE.APK", png,
             "OFFICE.APK (the office scene's picture): a PNG file, not a packed picture: the intro does not show "
             "the office scene; pack the drawing with: picture pack office OFFICE.PNG '{data}/OFFICE.APK' "
             "'{data}/OFFICE.PAL'"),
            ("a JPEG palette", "TALVIREN.PAL", b"\xff\xd8\xff\xe0" + bytes(800),
             "TALVIREN.PAL (the logo's palette): a JPEG file, not a palette file: the intro does not show the logo; "
             "pack the drawing with: picture pack logo LOGO.JPG '{data}/TALVIREN.APK' '{data}/TALVIREN.PAL'"),
            ("a GIF band", "KESTRANO.APK", b"GIF89a" + bytes(30),
             "a GIF file, not a packed picture: the intro does not show the title band; pack the drawing with: "
             "picture pack band BAND.GIF '{data}/OFFICE.PAL' '{data}/KESTRANO.APK'"),
            ("a WebP band", "KESTRANO.APK", b"RIFF\x10\0\0\0WEBPVP8 " + bytes(8), "a WebP file"),
            ("a TIFF band", "KESTRANO.APK", b"II*\0" + bytes(30), "a TIFF file"),
            ("a BMP band", "KESTRANO.APK", bmp, "a BMP file"),
            ("an SVG band", "KESTRANO.APK", b"\xef\xbb\xbf<?xml version='1.0'?>\n<svg width='8'/>", "an SVG file"),
        ]
        for name, file, data, message in cases:
            with self.subTest(name):
                top = os.path.join(self.top, name.replace(" ", "_"))
                pictures = samples()
                if data is None:
                    del pictures["DATA/" + file]
                elif data == "cut":
                    pictures["DATA/" + file] = pictures["DATA/" + file][:4000]
                else:
                    pictures["DATA/" + file] = data
                product = lay(os.path.join(top, "my product"), {"R.TXT": b"r", **pictures})
                # The paths in the command are quoted: the folder's name has a blank.
                message = message.format(data=product + "/DATA")
                image = os.path.join(top, "out.img")
                with open(image, "wb") as f:
                    f.write(b"an earlier image")
                r = floppy("build", product, image)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("--allow-broken-show makes the floppy all the same", r.stderr)
                self.assertTrue(r.stderr.endswith("floppy: no image made\n"), r.stderr)
                self.assertEqual(read_file(image), b"an earlier image")
                self.assertEqual(sorted(os.listdir(top)), ["my product", "out.img"])
                r = floppy("build", product, image, "--allow-broken-show")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.count("floppy: warning: "), 1, r.stderr)
                self.assertIn("warning: ", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(os.path.getsize(image), 1474560)
        with self.subTest("a whole show, refused for its size alone"):
            product = lay(os.path.join(self.top, "whole"), {"BIG.BIN": b"b" * (2 << 20), **samples()})
            r = floppy("build", product, os.path.join(self.top, "whole.img"))
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("--format 2880", r.stderr)
            self.assertNotIn("show", r.stderr)

    def test_new_product_builds(self):
        """floppy new makes a folder that builds at once into a floppy whose
        show is whole; a folder that holds anything is refused and kept."""
        product = os.path.join(self.top, "my game")
        r = floppy("new", product)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"build '{product}' PRODUCT.IMG", r.stdout)
        tree = read_tree(product)
        self.assertEqual(sorted(tree), ["DATA"] + ["DATA/" + n for n in PICTURES] + ["README.TXT"])
        self.assertEqual({n: tree["DATA/" + n] for n in PICTURES},
                         {n: read_file(os.path.join(ARGS.source, "samples", "DATA", n)) for n in PICTURES})
        self.assertIn(b"INSTALL C:\\", tree["README.TXT"])
        image = os.path.join(self.top, "GAME.IMG")
        r = floppy("build", product, image)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        r = floppy("check", image)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout.count(": shows"), 5, r.stdout)
        mine = lay(os.path.join(self.top, "mine"), {"NOTES.TXT": b"keep"})
        for name, target in (("a folder that holds files", mine), ("a product made before", product),
                             ("a file", os.path.join(mine, "NOTES.TXT")),
                             ("a missing parent", os.path.join(self.top, "no", "such"))):
            with self.subTest(name):
                before = read_tree(self.top)
                r = floppy("new", target)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(read_tree(self.top), before)
        empty = os.path.join(self.top, "empty")
        os.makedirs(empty)
        self.assertEqual(floppy("new", empty + "/").returncode, 0)
        self.assertEqual(sorted(os.listdir(self.top)), sorted(["my game", "GAME.IMG", "mine", "empty"]))

    def test_refusals(self):
        """Each refused product: exit code 1, the file and the reason on
        standard error, and no image: an earlier one at the same path stays
        as it was, and nothing else is left beside it."""
        install_com = read_file(os.path.join(ARGS.build, "pc", "install", "INSTALL.COM"))
        intro_com = read_file(os.path.join(ARGS.build, "pc", "intro", "INTRO.COM"))
        # 360 KB: 354 clusters of 1024 bytes; the programs and DATA's one
        # cluster of entries leave the rest to the product.
        room = (354 - -(-len(install_com) // 1024) - -(-len(intro_com) // 1024) - 1) * 1024
        base = {"README.TXT": b"r", "DATA/A.DAT": b"a"}
        cases = [
            ("long name", {"longfilename.txt": b"x"}, [], "longfilename.txt: not a DOS 8.3 name"),
            ("a character DOS forbids", {"A+B.TXT": b"x"}, [], "A+B.TXT: not a DOS 8.3 name"),
            ("a blank", {"A B.TXT": b"x"}, [], "A B.TXT: not a DOS 8.3 name"),
            ("a name beyond ASCII", {"caf\u00e9.txt": b"x"}, [], "caf\u00e9.txt: not a DOS 8.3 name"),
            ("two names become one", {"readme.txt": b"x"}, [], "becomes README.TXT on the floppy"),
            ("two in DATA become one", {"DATA/a.dat": b"x"}, [], "becomes DATA/A.DAT on the floppy"),
            ("INSTALL.COM of its own", {"install.com": b"x"}, [], "the floppy's INSTALL.COM is the build's own"),
            ("INTRO.COM of its own", {"INTRO.COM": b"x"}, [], "the floppy's INTRO.COM is the build's own"),
            ("a folder other than DATA", {"EXTRA/X.TXT": b"x"}, [],
             "EXTRA: a folder other than DATA: INSTALL copies the plain files of the root and of DATA only"),
            ("a folder inside DATA", {"DATA/SUB/X.TXT": b"x"}, [],
             "DATA/SUB: a folder inside DATA: INSTALL copies the plain files of the root and of DATA only"),
            ("two folders become DATA", {"data/B.DAT": b"x"}, [], "a second folder that becomes DATA"),
            ("no DATA", {"DATA/A.DAT": "gone"}, [], "no DATA folder"),
            ("an empty DATA", {"DATA/A.DAT": "gone", "DATA": None}, [], "no plain file: INSTALL stops"),
            ("a symbolic link", {"LINK.TXT": "link"}, [], "LINK.TXT: a symbolic link"),
            ("a pipe", {"PIPE": "fifo"}, [], "PIPE: a device, pipe or socket"),
            ("too many root entries for 360 KB", {f"F{i:03}.TXT": b"" for i in range(108)}, ["--format", "360"],
             "109 files in the root, which with the label, DATA, INSTALL.COM and INTRO.COM make 113 entries; "
             "the root of a 360 KB 5.25-inch floppy holds 112; a 1.2 MB 5.25-inch floppy holds it: --format 1200"),
            ("one cluster too large for 360 KB", {"README.TXT": b"r" * (room - 1024 + 1)}, ["--format", "360"],
             ": 1024 bytes too many; a 720 KB 3.5-inch floppy holds it: --format 720"),
            ("a file larger than the whole floppy", {"BIG.BIN": "sparse"}, ["--format", "360"],
             "bytes too many; no floppy format holds it, not even the largest (2.88 MB 3.5-inch, --format 2880)"),
            ("2 MB for 1.44 MB", {"BIG.BIN": b"b" * (2 << 20)}, [], "a 2.88 MB 3.5-inch floppy holds it: --format 2880"),
        ]
        for name, change, options, message in cases:
            with self.subTest(name):
                top = os.path.join(self.top, name.replace(" ", "_"))
                product = lay(os.path.join(top, "p"), base)
                for path, data in change.items():
                    p = os.path.join(product, path)
                    if data == "gone":
                        os.remove(p)
                        if not os.listdir(os.path.dirname(p)) and path.startswith("DATA/") and "DATA" not in change:
                            os.rmdir(os.path.dirname(p))
                    elif data == "link":
                        os.symlink("README.TXT", p)
                    elif data == "fifo":
                        os.mkfifo(p)
                    elif data == "sparse":
                        with open(p, "wb") as f:
                            f.truncate(10 << 30)
                    else:
                        lay(product, {path: data})
                image = os.path.join(top, "out.img")
                with open(image, "wb") as f:
                    f.write(b"an earlier image")
                r = floppy("build", product, image, "--allow-broken-show", *options)
                self.assertEqual(r.returncode, 1, f"{name}: {r.stderr}")
                self.assertIn(message, r.stderr)
                self.assertTrue(r.stderr.endswith("floppy: no image made\n"), r.stderr)
                self.assertEqual(read_file(image), b"an earlier image")
                self.assertEqual(sorted(os.listdir(top)), ["out.img", "p"])
        with self.subTest("a product that fills a 360 KB floppy exactly"):
            product = lay(os.path.join(self.top, "exact"), {"README.TXT": b"r" * room, "DATA/A.DAT": b""})
            r = floppy("build", product, os.path.join(self.top, "exact.img"), "--format", "360", "--allow-broken-show")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("0 of 362496 bytes free", r.stdout)
            self.assertEqual(subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "check",
                                             os.path.join(self.top, "exact.img")], stdout=subprocess.DEVNULL).returncode, 0)

    def test_output_that_cannot_be_written(self):
        product = lay(os.path.join(self.top, "p"), {"R.TXT": b"r", "DATA/X": b"x"})
        for name, out in (("a missing folder", os.path.join(self.top, "no", "such", "x.img")),
                          ("a folder", self.top),
                          ("inside the product", os.path.join(product, "DATA", "x.img"))):
            with self.subTest(name):
                before = read_tree(self.top)
                r = floppy("build", product, out, "--allow-broken-show")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("no image made", r.stderr)
                self.assertEqual(read_tree(self.top), before)
        with self.subTest("--folder that holds files"):
            taken = lay(os.path.join(self.top, "taken"), {"MINE.TXT": b"mine"})
            r = floppy("build", product, os.path.join(self.top, "t.img"), "--folder", taken, "--allow-broken-show")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("must be new or empty", r.stderr)
            self.assertEqual(read_tree(taken), {"MINE.TXT": b"mine"})


class Check(unittest.TestCase):
    def test_no_floppy(self):
        top = tempfile.mkdtemp(prefix="floppy-nofloppy-")
        try:
            png = os.path.join(top, "picture.img")
            with open(png, "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + bytes(100))
            garbage = os.path.join(top, "garbage.img")
            with open(garbage, "wb") as f:
                f.write(bytes(1474560))
            # Exit code 3: no floppy, which is not "INSTALL would stop" (1).
            for name, path, message in (("a PNG", png, "108 bytes, shorter than one sector"),
                                        ("a floppy's size, no boot sector", garbage, "holds no DOS disk parameters"),
                                        ("missing", os.path.join(top, "none.img"), "No such file")):
                with self.subTest(name):
                    r = floppy("check", path)
                    self.assertEqual(r.returncode, 3)
                    self.assertIn(message, r.stderr)
                    self.assertEqual(r.stdout, "")
        finally:
            shutil.rmtree(top, ignore_errors=True)

    def test_list(self):
        """--list: the files INSTALL copies, one a line, and why it would stop."""
        r = floppy("check", "--list", os.path.join(ARGS.build, "KESTRANO.IMG"))
        self.assertEqual((r.returncode, r.stdout.split(), r.stderr),
                         (0, ["KESTRANO.COM", "README.TXT", "INSTALL.COM", "INTRO.COM"] + [f"DATA\\{n}" for n in PICTURES], ""))
        top = tempfile.mkdtemp(prefix="floppy-list-")
        try:
            folder = lay(os.path.join(top, "f"), {"INSTALL.COM": b"i", "DATA": None})
            r = floppy("check", "--list", folder)
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (1, "INSTALL.COM\n", "floppy: INSTALL would stop at the second pass: DATA holds no "
                                                 "plain file\n"))
        finally:
            shutil.rmtree(top, ignore_errors=True)

    def test_pictures_judged(self):
        """check names each of the intro's files that will not show, with
        picture info's reason."""
        top = tempfile.mkdtemp(prefix="floppy-pictures-")
        try:
            pictures = samples()
            pictures["DATA/OFFICE.PAL"] = bytes([64]) * 48
            product = lay(os.path.join(top, "p"), {"R.TXT": b"r", **pictures})
            image = os.path.join(top, "p.img")
            self.assertEqual(floppy("build", product, image, "--allow-broken-show").returncode, 0)
            r = floppy("check", image)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn("OFFICE.PAL (the office scene's palette): colour 0 has a byte above 63: not a DAC "
                          "intensity; the intro does not show the office scene", r.stdout)
            self.assertEqual(r.stdout.count(": shows"), 4)
        finally:
            shutil.rmtree(top, ignore_errors=True)


class Web(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="floppy-web-")
        if not os.path.exists(os.path.join(ARGS.source, "node_modules", "emulators", "dist", "emulators.js")):
            self.skipTest("the npm packages are not installed")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def test_page_and_zip(self):
        image = os.path.join(ARGS.build, "KESTRANO.IMG")
        out = os.path.join(self.top, "page")
        r = floppy("web", image, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        files = read_tree(out)
        # The judgement module, where emscripten built it.
        judge = ["judge.mjs", "judge.wasm"] if os.path.exists(
            os.path.join(ARGS.build, "web-judge", "judge.wasm")) else []
        packed = ["KESTRANO.IMG", "emulators/wdosbox-x.js", "emulators/wdosbox-x.wasm", "emulators/wdosbox.js",
                  "emulators/wdosbox.wasm"]
        # The page's own files are those of web/ in the source tree.
        page = [f for f in os.listdir(os.path.join(ARGS.source, "web")) if f.endswith((".html", ".js", ".css"))]
        page.append("pc-keys.json")
        self.assertEqual(sorted(files), sorted(["ENGINE-LICENSE.txt", "FFLATE-LICENSE.txt", "KESTRANO-LICENSE.txt",
                                                "KESTRANO.jsdos", "emulators", "emulators/emulators.js",
                                                "fflate.js", "floppy.json", "TEXTSCR.COM"] + packed +
                                               [p + ".gz" for p in packed] + page + judge))
        self.assertEqual(files["KESTRANO.IMG"], read_file(image))
        # Each file the page loads gzipped inflates to the file beside it,
        # whose length floppy.json gives.
        self.assertEqual(json.loads(files["floppy.json"]), {
            "image": "KESTRANO.IMG", "bytes": 1474560, "title": "KESTRANO install floppy", "speed": "20000",
            "gz": {p: len(files[p]) for p in packed}})
        for p in packed:
            self.assertEqual(gzip.decompress(files[p + ".gz"]), files[p], p)
            self.assertLess(len(files[p + ".gz"]), len(files[p]) * 0.4, p)
        with zipfile.ZipFile(out + ".zip") as z:
            names = z.namelist()
            self.assertEqual(names[0], "index.html")
            self.assertEqual(sorted(names), sorted(k for k, v in files.items() if v is not None))
            for info in z.infolist():
                self.assertEqual((info.date_time, info.external_attr >> 16), ((2000, 1, 1, 0, 0, 0), 0o100644))
                self.assertEqual(z.read(info), files[info.filename])
        # The bundle: the image and the settings whose autoexec installs and
        # shows (no product command given: nothing after the show).
        with zipfile.ZipFile(os.path.join(out, "KESTRANO.jsdos")) as z:
            self.assertEqual(z.namelist(), [".jsdos/dosbox.conf", "KESTRANO.IMG"])
            for info in z.infolist():
                self.assertEqual((info.date_time, info.external_attr >> 16), ((2000, 1, 1, 0, 0, 0), 0o100644))
            self.assertEqual(z.read("KESTRANO.IMG"), read_file(image))
            steps = autoexec_steps(z.read(".jsdos/dosbox.conf").decode())
            self.assertEqual(steps, ["@ECHO OFF", "MOUNT C . > NUL", "IMGMOUNT A KESTRANO.IMG -t floppy > NUL", "A:",
                                     "INSTALL C:\\KESTRANO", "C:", "CD \\KESTRANO", "INTRO"])
        first = read_file(out + ".zip")
        # Again over the earlier page, in another time zone: the same zip.
        r = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "web", image, out],
                           env=dict(os.environ, TZ="Asia/Kolkata"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(hashlib.sha256(read_file(out + ".zip")).digest(), hashlib.sha256(first).digest())

    def test_speed(self):
        """--speed reaches floppy.json as given; a speed that is none makes no page."""
        image = os.path.join(ARGS.build, "KESTRANO.IMG")
        for speed, code in (("max", 0), ("auto", 0), ("200", 0), ("1000000", 0), ("199", 2), ("1000001", 2),
                            ("fast", 2), ("", 2), ("3000\n[cpu]", 2), ("-5", 2)):
            with self.subTest(speed):
                out = os.path.join(self.top, "speed")
                r = floppy("web", image, out, "--speed", speed)
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 0:
                    self.assertEqual(json.loads(read_file(os.path.join(out, "floppy.json")))["speed"], speed)
                    with zipfile.ZipFile(os.path.join(out, "KESTRANO.jsdos")) as z:
                        conf = z.read(".jsdos/dosbox.conf").decode()
                    self.assertIn(f"\ncycles={'max limit ' + speed if speed.isdigit() else speed}\n", conf)
                else:
                    self.assertIn("--speed", r.stderr)
                    self.assertFalse(os.path.exists(out))
                shutil.rmtree(out, ignore_errors=True)

    def test_own_image_name(self):
        """The image keeps its name in the page, unless a page file has it."""
        for name, want in (("My Game.img", "My_Game.img"), ("index.html", "FLOPPY.IMG")):
            with self.subTest(name):
                image = os.path.join(self.top, name)
                shutil.copyfile(os.path.join(ARGS.build, "KESTRANO.IMG"), image)
                out = os.path.join(self.top, "p-" + want)
                self.assertEqual(floppy("web", image, out).returncode, 0)
                self.assertIn(f'"image": "{want}"', read_file(os.path.join(out, "floppy.json")).decode())
                self.assertTrue(os.path.exists(os.path.join(out, want)))

    def test_no_heading_and_engine_scripts(self):
        """--no-heading is floppy.json's "heading": false (none without it);
        the engines' scripts name no source map the page lacks."""
        image = os.path.join(ARGS.build, "KESTRANO.IMG")
        for args, heading in (([], None), (["--no-heading"], False)):
            with self.subTest(args=args):
                out = os.path.join(self.top, "h" + str(len(args)))
                r = floppy("web", image, out, *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(json.loads(read_file(os.path.join(out, "floppy.json"))).get("heading"), heading)
        scripts = [f for f in os.listdir(os.path.join(out, "emulators")) if f.endswith(".js")]
        self.assertEqual(len(scripts), 3)
        for f in scripts:
            text = read_file(os.path.join(out, "emulators", f))
            for line in text.split(b"\n"):
                if line.startswith(b"//# sourceMappingURL="):
                    self.assertTrue(os.path.exists(os.path.join(out, "emulators", line[21:].decode().strip())),
                                    f"{f} names {line.decode()}")

    def test_title(self):
        """--title is kept in floppy.json as the same text, whatever it holds;
        one that is no line of text is refused, and no page made."""
        image = os.path.join(ARGS.build, "KESTRANO.IMG")
        for i, title in enumerate(['My "Game" <b>2</b> & \\ </script>', "Pelikan \u00c5 \u2013 \u5927\u5bcc\u7fc1 \U0001f3ae",
                                   " spaced ", "<img src=x onerror=alert(1)>"]):
            with self.subTest(title=title):
                out = os.path.join(self.top, f"t{i}")
                r = floppy("web", image, out, "--title", title)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(json.loads(read_file(os.path.join(out, "floppy.json")))["title"], title)
        for i, (title, why) in enumerate([("", "it is empty"), ("   ", "it is empty"),
                                          ("two\nlines", "control character"), ("tab\there", "control character"),
                                          ("para\u2029graph", "control character"),
                                          (os.fsdecode(b"caf\xe9 latin-1"), "no well-formed UTF-8 (at byte 3)")]):
            with self.subTest(title=ascii(title)):
                out = os.path.join(self.top, f"bad{i}")
                r = floppy("web", image, out, "--title", title)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(why, r.stderr)
                self.assertTrue(r.stderr.startswith("floppy: --title: "), r.stderr)
                self.assertFalse(os.path.exists(out) or os.path.exists(out + ".zip"))

    def test_touch_keys(self):
        """--touch-keys names keys of the page's own table (pc-keys.json beside
        the page), in its spelling and each once; an unknown name is refused
        with the valid ones, and no page made."""
        image = os.path.join(ARGS.build, "KESTRANO.IMG")
        out = os.path.join(self.top, "touch")
        r = floppy("web", image, out, "--touch-keys", " up  DOWN left right f12 space UP  esc ", "--touch-text")
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(read_file(os.path.join(out, "floppy.json")))
        self.assertEqual((j["touchKeys"], j["touchText"]), (["Up", "Down", "Left", "Right", "F12", "Space", "Esc"], True))
        table = json.loads(read_file(os.path.join(out, "pc-keys.json")))
        names = [k["name"] for k in table["keys"]]
        self.assertTrue(set(j["touchKeys"]) <= set(names))
        for i, (keys, why) in enumerate([("Up Jump Fire", "no such key: Jump, Fire; the keys are " + " ".join(names)),
                                         ("   ", "no key is named"), ("Up,Down", "no such key: Up,Down;")]):
            with self.subTest(keys=keys):
                bad = os.path.join(self.top, f"touch-bad{i}")
                r = floppy("web", image, bad, "--touch-keys", keys)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(why, r.stderr)
                self.assertFalse(os.path.exists(bad) or os.path.exists(bad + ".zip"))

    def test_refusals(self):
        taken = lay(os.path.join(self.top, "taken"), {"MINE.TXT": b"mine"})
        r = floppy("web", os.path.join(ARGS.build, "KESTRANO.IMG"), taken)
        self.assertEqual(r.returncode, 1)
        self.assertIn("holds other files", r.stderr)
        self.assertEqual(read_tree(taken), {"MINE.TXT": b"mine"})
        not_image = lay(self.top, {"x.img": b"not a floppy"})
        r = floppy("web", os.path.join(self.top, "x.img"), os.path.join(self.top, "p"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no floppy image", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.top, "p")))


class RunCommand(unittest.TestCase):
    """The product's command, judged by what INSTALL copies from the floppy:
    floppy web --run writes it into floppy.json and the bundle's autoexec,
    floppy check --run prints it as it is run; a refusal is exit code 1 with
    the reason, and no page."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="floppy-run-")
        # A product with a batch, a program in DATA, and a program INSTALL
        # leaves on the floppy (hidden).
        product = lay(os.path.join(cls.top, "p"), {"PLAY.BAT": b"@ECHO OFF\r\n", "GAME.COM": b"\xc3",
                                                   "HIDDEN.COM": b"\xc3", "DATA/TOOL.EXE": b"MZ", **samples()})
        cls.image = os.path.join(cls.top, "p.img")
        r = floppy("build", product, cls.image)
        assert r.returncode == 0, r.stderr
        subprocess.run(["mattrib", "+h", "-i", cls.image, "::/HIDDEN.COM"], env=MTOOLS, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_accepted(self):
        long_args = "x" * (126 - len("GAME.COM "))
        for given, run, autoexec in (
                ("game.com", "GAME.COM", "GAME.COM"),
                ('  Game.Com -level 2 "a\\b" ', 'GAME.COM -level 2 "a\\b"', 'GAME.COM -level 2 "a\\b"'),
                ("PLAY.BAT fast", "PLAY.BAT fast", "CALL PLAY.BAT fast"),
                ("data\\tool.exe /x", "DATA\\TOOL.EXE /x", "DATA\\TOOL.EXE /x"),
                ("GAME.COM " + long_args, "GAME.COM " + long_args, "GAME.COM " + long_args)):
            with self.subTest(given):
                r = floppy("check", self.image, "--run", given)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, run + "\n", ""))
                if not os.path.exists(os.path.join(ARGS.source, "node_modules", "emulators", "dist")):
                    continue
                out = os.path.join(self.top, "page")
                r = floppy("web", self.image, out, "--run", given)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(out, "floppy.json")) as f:
                    self.assertEqual(json.load(f)["run"], run)
                with zipfile.ZipFile(os.path.join(out, "p.jsdos")) as z:
                    conf = z.read(".jsdos/dosbox.conf").decode()
                    # The product on the text screen: TEXTSCR.COM, in the bundle, just before it.
                    self.assertEqual(z.read("TEXTSCR.COM"), read_file(os.path.join(out, "TEXTSCR.COM")))
                self.assertEqual(autoexec_steps(conf)[-5:], ["INTRO", "C:", "CD \\KESTRANO", "C:\\TEXTSCR.COM", autoexec])

    def test_refused(self):
        for given, reason in (
                ("GAME.EXE", "GAME.EXE is not among the files INSTALL copies from this floppy (its programs: "
                             "GAME.COM, PLAY.BAT, INSTALL.COM, INTRO.COM, DATA\\TOOL.EXE)"),
                ("HIDDEN.COM", "HIDDEN.COM is not among the files INSTALL copies"),
                ("DATA\\KESTRANO.APK", "is no DOS program name"),
                ("README", "README is no DOS program name"),
                ("C:\\KESTRANO\\GAME.COM", "is no DOS program name"),
                ("GAMES\\GAME.COM", "is no DOS program name"),
                ("", "it is empty"),
                ("   ", "it is empty"),
                ("GAME.COM a\tb", "the character 09h"),
                ("GAME.COM a\nDEL *.*", "the character 0Ah"),
                ("GAME.COM caf\u00e9", "printable ASCII characters only"),
                ("GAME.COM > NUL", "holds >"),
                ("GAME.COM < KEYS.TXT", "holds <"),
                ("GAME.COM | MORE", "holds |"),
                ("GAME.COM %PATH%", "holds %"),
                ("GAME.COM " + "x" * 118, "127 characters: a DOS command line holds at most 126")):
            with self.subTest(given):
                r = floppy("check", self.image, "--run", given)
                self.assertEqual((r.returncode, r.stdout), (1, ""))
                self.assertIn(reason, r.stderr)
                out = os.path.join(self.top, "refused")
                r = floppy("web", self.image, out, "--run", given)
                self.assertEqual(r.returncode, 1)
                self.assertIn(reason, r.stderr)
                self.assertFalse(os.path.exists(out) or os.path.exists(out + ".zip"))


class CommandLine(unittest.TestCase):
    def test_help_version_usage(self):
        # One line a command in --help; each command's whole text in its own.
        listed = floppy("--help").stdout.split("Subcommands:\n")[1].split("\n\n")[0].splitlines()
        self.assertEqual([line.split()[0] for line in listed], ["build", "check", "web", "serve", "new", "batch"], listed)
        for command, whole in (("build", "Every stamp is 2000-01-01"), ("check", "the dots it prints"),
                               ("web", "OUT-DIR.zip the same files")):
            with self.subTest(command):
                r = floppy(command, "--help")
                self.assertEqual(r.returncode, 0)
                self.assertIn(f"floppy {command}", r.stdout)
                self.assertIn(whole, r.stdout)
                self.assertIn(whole, floppy("--help-all").stdout)
        self.assertRegex(floppy("--version").stdout, r"^floppy \(KESTRANO\) \d+\.\d+\n$")
        for args in ([], ["build"], ["build", "a", "b", "--format", "1000"], ["frobnicate"], ["check", "a", "b"],
                     ["check", "a", "--list", "--run", "X.COM"], ["web", "a", "b", "--run"]):
            with self.subTest(args=args):
                self.assertEqual(floppy(*args).returncode, 2)


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source().parse_args(mine)
    unit.main(rest)
