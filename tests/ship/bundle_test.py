#!/usr/bin/env python3
"""The bundle floppy web writes for other DOS players (NAME.jsdos), started
in our own engine (DOSBox-X of the npm package emulators, under Node) as such
a player starts it: its autoexec installs the sample floppy, runs the show,
then the product; keys typed into the engine reach the product, whose save
file then holds them.  The installed tree is the floppy's.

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
        self.assertIn("\nKESTRANO.COM\n", conf)
        # The product's save after one run of four keys, Esc last.
        want = b"KSAV" + struct.pack("<IIHH", 1, len(KEYS), 0x011B, 0)
        out = os.path.join(self.top, "out")
        job = {"engine": "dosbox-x", "bundle": bundle, "conf": conf.replace("[cpu]\n", "[cpu]\nturbo=true\n", 1),
               "marker": "KESTRANO/SAVE/KESTRANO.SAV", "keys": KEYS,
               "expect": {"path": "KESTRANO/SAVE/KESTRANO.SAV", "hex": want.hex()},
               "out": out, "timeout": 90000}
        with open(os.path.join(self.top, "job.json"), "w") as f:
            json.dump(job, f)
        p = subprocess.run([wasm_dos.NODE, os.path.join(wasm_dos.HERE, "wasm_dos.js"),
                            os.path.join(self.top, "job.json")], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=150)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[-2000:])
        installed = read_tree(os.path.join(out, "KESTRANO"))
        self.assertEqual(installed.pop("SAVE/KESTRANO.SAV"), want)
        self.assertEqual(installed, {**read_tree(os.path.join(ARGS.build, "floppy")), "SAVE": None})


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source().parse_args(mine)
    unit.main(rest)
