#!/usr/bin/env python3
"""dumppng draws an adapter dump as the host model's own screen: the dump
the model writes at a program's end gives the same PNG bytes as that
program's final screen; dumps it cannot draw are refused."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

p = argparse.ArgumentParser()
p.add_argument("--dumppng", required=True)
p.add_argument("--intro", required=True)
p.add_argument("--vgadump", required=True)
p.add_argument("--samples", required=True)
args, rest = p.parse_known_args()


def clean_env(**extra):
    e = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    e.update(PCM_CLOCK="virtual")
    e.update(extra)
    return e


class DumpPng(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_with_outputs(self, argv, cwd):
        """Runs a host program with its final screen and dump in self.dir;
        returns the dump's path and the final screen's bytes."""
        dump = os.path.join(self.dir, "dump.bin")
        screens = os.path.join(self.dir, "screens")
        r = subprocess.run(argv, cwd=cwd, env=clean_env(PCM_DRIVE_C=cwd, PCM_VGA_DUMP=dump, PCM_SCREENS=screens),
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(screens, "final.png"), "rb") as f:
            return dump, f.read()

    def draw(self, dump):
        out = os.path.join(self.dir, "drawn.png")
        r = subprocess.run([args.dumppng, dump, out], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_final_screens_of_the_show_and_of_mode_sets(self):
        # The show ends in mode 12h with 16 pages of 16; VGADUMP's mode sets
        # leave 13h and 12h with 4 pages of 64.
        show = os.path.dirname(args.samples.rstrip("/"))
        cases = [("show", [args.intro], show),
                 ("mode 13h", [args.vgadump, "C:\\X.BIN", "13"], self.dir),
                 ("mode 12h", [args.vgadump, "C:\\X.BIN", "13", "12"], self.dir)]
        for name, argv, cwd in cases:
            with self.subTest(name):
                dump, final = self.run_with_outputs(argv, cwd)
                self.assertEqual(self.draw(dump), final)

    def test_colour_pages(self):
        # The show's final dump (mode 12h) drawn on page 0, then on another
        # page with the DAC registers moved there and garbage where they were:
        # the same picture, for 16 pages of 16 and for 4 pages of 64.
        show = os.path.dirname(args.samples.rstrip("/"))
        dump, _ = self.run_with_outputs([args.intro], show)
        with open(dump, "rb") as f:
            base = bytearray(f.read())
        self.assertEqual(base[5], 0x12)
        paging_mode, page, dac = 6, 7, 16

        def variant(name, mode, pg, registers):
            d = bytearray(base)
            d[paging_mode], d[page] = mode, pg
            first = pg * registers
            if pg:
                d[dac + 3 * first:dac + 3 * (first + registers)] = base[dac:dac + 3 * registers]
                d[dac:dac + 3 * registers] = bytes((7 * i + 5) % 64 for i in range(3 * registers))
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(d)
            return self.draw(path)

        for mode, pg, registers in [(1, 1, 16), (1, 15, 16), (0, 2, 64), (0, 3, 64)]:
            with self.subTest(pages=16 if mode else 4, page=pg):
                self.assertEqual(variant("moved.bin", mode, pg, registers), variant("page0.bin", mode, 0, registers))

    def test_refused_dumps(self):
        text = os.path.join(self.dir, "text.bin")
        r = subprocess.run([args.vgadump, "C:\\X.BIN"], cwd=self.dir,
                           env=clean_env(PCM_DRIVE_C=self.dir, PCM_VGA_DUMP=text), capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        show = os.path.dirname(args.samples.rstrip("/"))
        good, _ = self.run_with_outputs([args.intro], show)
        with open(good, "rb") as f:
            data = f.read()
        short = os.path.join(self.dir, "short.bin")
        with open(short, "wb") as f:
            f.write(data[:-1])
        wrong = os.path.join(self.dir, "wrong.bin")
        with open(wrong, "wb") as f:
            f.write(b"KVGA\x02" + data[5:])
        out = os.path.join(self.dir, "x.png")
        cases = [("text mode", [text, out], 1), ("one byte short", [short, out], 1),
                 ("another layout", [wrong, out], 1), ("missing", [os.path.join(self.dir, "none"), out], 1),
                 ("no output named", [good], 2)]
        for name, argv, code in cases:
            with self.subTest(name):
                r = subprocess.run([args.dumppng] + argv, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + rest)
