#!/usr/bin/env python3
"""KESTRANO.COM, the sample product, on a reference PC: each row puts a save
file (or none, or no SAVE folder) beside the program, types keys with
PUTKEYS.COM, runs the program from its folder and reads back the exit code,
SAVE\\KESTRANO.SAV, whether the speaker was left sounding (SPEAKER.COM) and
the text screen it left (SCREEN.COM, the tests' own, screen_grab.S).  Esc
ends it with 0; a missing or damaged save starts from zero; every key counts
and the last is kept as the BIOS word; the screen's rows say so, each once.
All rows run in one session of the engine.

    product_test.py --product KESTRANO.COM --putkeys PUTKEYS.COM --speaker SPEAKER.COM
                    [--engine dosbox | dosbox-x]
"""

import argparse
import os
import shutil
import struct
import subprocess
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
HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_ROWS = {"Save file": 11, "note": 12}  # the screen's rows of the save and the note under it
VALUE_COLUMN = 16
DAMAGED = "the save was damaged: kept as SAVE\\KESTRANO.BAD; started afresh"

# name: the save row's value and the note row's value (blank when the save
# was read or there was none).
SCREENS = {
    "first run": ("saved (the first run)", ""),
    "a later run": ("saved", ""),
    "Esc at once": ("saved (the first run)", ""),
    "a key pressed as Esc ends the tone": ("saved (the first run)", ""),
    "a short save": ("saved", DAMAGED),
    "a save without its mark": ("saved", DAMAGED),
    "a save too long": ("saved", DAMAGED),
    "no SAVE folder": ("not written (DOS error 3): nothing is kept",
                       "the save could not be read (DOS error 3); started afresh"),
}


def screen_grabber(top):
    """SCREEN.COM assembled from screen_grab.S."""
    obj, com = os.path.join(top, "screen.o"), os.path.join(top, "SCREEN.COM")
    subprocess.run(["as", "--32", "-o", obj, os.path.join(HERE, "screen_grab.S")], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "--oformat=binary", "-o", com, obj], check=True)
    return com


def screen_row(screen, row):
    """The characters of one row of a text screen's 4000 bytes, and the set
    of colours of its characters that are not blank."""
    cells = screen[row * 160:(row + 1) * 160]
    text = bytes(cells[0::2]).decode("cp437")
    return text, {cells[2 * i + 1] for i, ch in enumerate(text) if ch != " "}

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
        shutil.copy(screen_grabber(cls.top), os.path.join(d, "SCREEN.COM"))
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
            commands += [f"@CD \\P{i}", "D:\\PUTKEYS.COM " + " ".join(keys), "KESTRANO.COM", "D:\\SPEAKER.COM",
                         "D:\\SCREEN.COM"]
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
                (_, put_rc), (_, rc), (_, speaker), (_, grab) = self.results[4 * i:4 * i + 4]
                self.assertEqual((put_rc, rc, speaker), (0, 0, 0),
                                 "PUTKEYS's and KESTRANO.COM's exit codes, and the speaker's bits after it")
                folder = os.path.join(self.c, f"P{i}")
                self.check_screen(name, grab, os.path.join(folder, "SCREEN.DAT"))
                path = os.path.join(folder, "SAVE", "KESTRANO.SAV")
                if after is None:
                    self.assertEqual(sorted(os.listdir(folder)), ["KESTRANO.COM", "SCREEN.DAT"])
                    continue
                self.assertEqual(read_file(path, None), after)
                before = ROWS[name][0]
                damaged = before is not None and len(before) != 16 or before and before[:4] != b"KSAV"
                self.assertEqual(read_file(os.path.join(folder, "SAVE", "KESTRANO.BAD"), None),
                                 before if damaged else None, "the damaged save kept aside")

    def check_screen(self, name, grab, path):
        """The save row says what became of the save, and the note row under
        it only what the run began with: never the save row again."""
        self.assertEqual(grab, 0, "SCREEN.COM's exit code")
        dump = read_file(path)
        self.assertEqual((dump[0], len(dump)), (3, 4001), "the mode and the screen's size")
        want = SCREENS[name]
        for (label, row), value in zip(SCREEN_ROWS.items(), want):
            text, colours = screen_row(dump[1:], row)
            self.assertEqual(text[VALUE_COLUMN:].rstrip(), value, f"the {label} row: {text!r}")
            if label == "note" and not value:
                self.assertEqual(text.strip(), "", "a note row with nothing to say is blank")

    def test_putkeys_refusals(self):
        self.assertEqual([rc for _, rc in self.results[4 * len(ROWS):]], [2, 2, 1])


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--product", required=True)
    ap.add_argument("--putkeys", required=True)
    ap.add_argument("--speaker", required=True)
    ap.add_argument("--engine", default="dosbox", choices=["dosbox", "dosbox-x"])
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)
