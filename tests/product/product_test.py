#!/usr/bin/env python3
"""KESTRANO.COM, the sample product, on a reference PC: each row puts a save
file (or none, or no SAVE folder) beside the program, types keys with
PUTKEYS.COM, runs the program from its folder and reads back the exit code,
SAVE\\KESTRANO.SAV and whether the speaker was left sounding (SPEAKER.COM).  Esc ends it with 0; a missing or damaged save starts
from zero; every key counts and the last is kept as the BIOS word.  All rows
run in one session of the engine.

    product_test.py --product KESTRANO.COM --putkeys PUTKEYS.COM --speaker SPEAKER.COM
                    [--engine dosbox | dosbox-x]
"""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("KESTRANO_HARNESS") or
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))

from disks import read_file  # noqa: E402
import unit  # noqa: E402

ARGS = None
ESC, A, F1, UP, F12, SPACE = "011B", "1E61", "3B00", "48E0", "8600", "3920"


def save(runs, keys, last):
    return b"KSAV" + struct.pack("<IIHH", runs, keys, last, 0)


NO_SAVE_DIR = object()

# name: (what SAVE holds before: bytes of KESTRANO.SAV, None for an empty
# SAVE, NO_SAVE_DIR for none), keys typed, the save file after (None: none).
# A damaged save is kept as KESTRANO.BAD.
ROWS = {
    "first run": (None, [A, F1, UP, F12, ESC], save(1, 5, 0x011B)),
    "a later run": (save(3, 40, 0x1E61), [SPACE, ESC], save(4, 42, 0x011B)),
    "Esc at once": (None, [ESC], save(1, 1, 0x011B)),
    "a key pressed as Esc ends the tone": (None, [A, ESC], save(1, 2, 0x011B)),
    "a short save": (b"KSAV\x05", [ESC], save(1, 1, 0x011B)),
    "a save without its mark": (b"X" * 16, [F1, ESC], save(1, 2, 0x011B)),
    "a save too long": (save(7, 7, 0x1E61) + b"!", [ESC], save(1, 1, 0x011B)),
    "no SAVE folder": (NO_SAVE_DIR, [A, ESC], None),
}


class Product(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if ARGS.engine == "dosbox-x":
            import wasm_dos
            why = wasm_dos.available()
            if why:
                raise unittest.SkipTest(why)
            cls.run_engine = staticmethod(wasm_dos.run_wasm)
        else:
            from dosbox import run_dosbox
            cls.run_engine = staticmethod(run_dosbox)
        cls.top = tempfile.mkdtemp(prefix="product-")
        c, d = os.path.join(cls.top, "c"), os.path.join(cls.top, "d")
        os.makedirs(d)
        shutil.copy(ARGS.putkeys, os.path.join(d, "PUTKEYS.COM"))
        shutil.copy(ARGS.speaker, os.path.join(d, "SPEAKER.COM"))
        commands = []
        for i, (before, keys, _) in enumerate(ROWS.values()):
            folder = os.path.join(c, f"P{i}")
            os.makedirs(folder)
            shutil.copy(ARGS.product, os.path.join(folder, "KESTRANO.COM"))
            if before is not NO_SAVE_DIR:
                os.makedirs(os.path.join(folder, "SAVE"))
                if before is not None:
                    with open(os.path.join(folder, "SAVE", "KESTRANO.SAV"), "wb") as f:
                        f.write(before)
            commands += [f"@CD \\P{i}", "D:\\PUTKEYS.COM " + " ".join(keys), "KESTRANO.COM", "D:\\SPEAKER.COM"]
        # PUTKEYS itself: a key that is no four hex digits, and more keys
        # than the buffer holds (nothing typed then: the next row would see
        # them).
        commands += ["D:\\PUTKEYS.COM 1E6", "D:\\PUTKEYS.COM 1E61 X", "D:\\PUTKEYS.COM " + " ".join([A] * 16)]
        cls.results = cls.run_engine(c, commands, d_dir=d, timeout=60)
        cls.c = c

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_rows(self):
        for i, (name, (_, keys, after)) in enumerate(ROWS.items()):
            with self.subTest(name):
                (_, put_rc), (_, rc), (_, speaker) = self.results[3 * i:3 * i + 3]
                self.assertEqual((put_rc, rc, speaker), (0, 0, 0),
                                 "PUTKEYS's and KESTRANO.COM's exit codes, and the speaker's bits after it")
                folder = os.path.join(self.c, f"P{i}")
                path = os.path.join(folder, "SAVE", "KESTRANO.SAV")
                if after is None:
                    self.assertEqual(sorted(os.listdir(folder)), ["KESTRANO.COM"])
                    continue
                self.assertEqual(read_file(path, None), after)
                before = ROWS[name][0]
                damaged = before is not None and len(before) != 16 or before and before[:4] != b"KSAV"
                self.assertEqual(read_file(os.path.join(folder, "SAVE", "KESTRANO.BAD"), None),
                                 before if damaged else None, "the damaged save kept aside")

    def test_putkeys_refusals(self):
        self.assertEqual([rc for _, rc in self.results[3 * len(ROWS):]], [2, 2, 1])


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--product", required=True)
    ap.add_argument("--putkeys", required=True)
    ap.add_argument("--speaker", required=True)
    ap.add_argument("--engine", default="dosbox", choices=["dosbox", "dosbox-x"])
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)
