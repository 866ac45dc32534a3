#!/usr/bin/env python3
"""The bundle floppy web writes for other DOS players (NAME.jsdos), started
in our own engine (DOSBox-X of the npm package emulators, under Node) as such
a player starts it: its autoexec installs the sample floppy, runs the show,
then the product; keys typed into the engine reach the product, whose save
file then holds them.  The installed tree is the floppy's.  Between the show
and the product the autoexec runs the bundle's TEXTSCR.COM: a text product
(text_product.S) finds the text screen DOS starts with.

The bundle's own settings are used, with turbo added so that the show's 12 s
pass in about two; the autoexec and the image are the bundle's.

    bundle_test.py --build build/host --source .
"""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from ship import SKIP, read_tree  # noqa: F401  (ship puts the harness on the path)
import unit
import wasm_dos
from web_play_test import assembled

ARGS = None

# Keys of the engine: A, F1, Up, then Esc, which ends the product.
KEYS = [65, 290, 265, 256]


class Bundle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = wasm_dos.available()
        if why:
            raise unittest.SkipTest(why)
        cls.top = tempfile.mkdtemp(prefix="ship-bundle-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_the_bundle_runs_to_the_product(self):
        page = os.path.join(self.top, "page")
        p = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "web",
                            os.path.join(ARGS.build, "KESTRANO.IMG"), page, "--run", "KESTRANO.COM"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        bundle = os.path.join(page, "KESTRANO.jsdos")
        with zipfile.ZipFile(bundle) as z:
            conf = z.read(".jsdos/dosbox.conf").decode()
        self.assertEqual(conf.splitlines()[-2:], ["C:\\TEXTSCR.COM", "KESTRANO.COM"])
        # The product's save after one run of four keys, Esc last.
        want = b"KSAV" + struct.pack("<IIHH", 1, len(KEYS), 0x011B, 0)
        out = self.run_bundle(bundle, conf, "KESTRANO/SAVE/KESTRANO.SAV", keys=KEYS,
                              expect={"path": "KESTRANO/SAVE/KESTRANO.SAV", "hex": want.hex()})
        installed = read_tree(os.path.join(out, "KESTRANO"))
        self.assertEqual(installed.pop("SAVE/KESTRANO.SAV"), want)
        self.assertEqual(installed, {**read_tree(os.path.join(ARGS.build, "floppy")), "SAVE": None})

    def run_bundle(self, bundle, conf, marker, **more):
        """The bundle in DOSBox-X with turbo, until `marker` is there (and
        what `more` asks); returns the folder of the engine's files."""
        out = os.path.join(self.top, "out-" + os.path.basename(bundle))
        job = {"engine": "dosbox-x", "bundle": bundle, "conf": conf.replace("[cpu]\n", "[cpu]\nturbo=true\n", 1),
               "marker": marker, "out": out, "timeout": 90000, **more}
        with open(os.path.join(self.top, "job.json"), "w") as f:
            json.dump(job, f)
        p = subprocess.run([wasm_dos.NODE, os.path.join(wasm_dos.HERE, "wasm_dos.js"),
                            os.path.join(self.top, "job.json")], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=150)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[-2000:])
        return out

    def test_a_text_product_on_the_text_screen(self):
        """The tests' text product, run by its batch after the show (a key
        typed for it), finds mode 3 with the cursor at the top left, the
        BIOS's palette registers and its 64 text colours in the DAC, and
        its line alone on the screen."""
        product = os.path.join(self.top, "text")
        shutil.copytree(os.path.join(ARGS.source, "samples"), product)
        shutil.copy(assembled(self.top, "text_product.S", "TEXT.COM"), product)
        shutil.copy(os.path.join(ARGS.build, "pc", "tools", "putkeys", "PUTKEYS.COM"), product)
        with open(os.path.join(product, "PLAY.BAT"), "wb") as f:
            f.write(b"@ECHO OFF\r\nPUTKEYS 1C0D\r\nTEXT\r\nECHO done> SAVE\\DONE.TXT\r\n")
        floppy = os.path.join(ARGS.build, "tools", "floppy", "floppy")
        image, page = os.path.join(self.top, "TEXT.IMG"), os.path.join(self.top, "text-page")
        for args in (["build", product, image], ["web", image, page, "--run", "PLAY.BAT"]):
            p = subprocess.run([floppy, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual(p.returncode, 0, p.stderr)
        bundle = os.path.join(page, "TEXT.jsdos")
        with zipfile.ZipFile(bundle) as z:
            conf = z.read(".jsdos/dosbox.conf").decode()
        out = self.run_bundle(bundle, conf, "KESTRANO/SAVE/DONE.TXT")
        given = read_tree(os.path.join(out, "KESTRANO")).get("SAVE/SCREEN.DAT") or b""
        self.assertEqual(len(given), 8 + 17 + 768 + 4000)
        self.assertEqual(given[:8], bytes([3, 80, 0, 0, 0, 0, 7, 6]), "mode, columns, page, cursor, its shape")
        self.assertEqual(given[8:25], bytes.fromhex("000102030405140738393a3b3c3d3e3f00"), "the palette registers")
        text_colours = bytes(v for i in range(64) for v in (42 * (i >> 2 & 1) + 21 * (i >> 5 & 1),
                                                             42 * (i >> 1 & 1) + 21 * (i >> 4 & 1),
                                                             42 * (i & 1) + 21 * (i >> 3 & 1)))
        self.assertEqual(given[25:25 + 192], text_colours, "the DAC's 64 text colours")
        line = b"TEXT: a line through DOS, on the screen it was given"
        want = bytearray(b" \x07" * 2000)
        want[0:2 * len(line):2] = line
        self.assertEqual(given[793:], bytes(want), "the product's line alone on the screen")


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source().parse_args(mine)
    unit.main(rest)
