#!/usr/bin/env python3
"""The product played on a phone, in headless Chromium's device emulation
(touch only, no keyboard): the page's touch pad, its on-screen keyboard with
sticky Shift, the phone's own keyboard through the text field (floppy.json
asks for it), several fingers at once, a game pad, and the finger as the
PC's mouse, in portrait and in landscape.  The product is the tests' own
KEYS.COM (web_keys.S) and MOUSE.COM (web_mouse.S); their saves are read back
through "export saves".

    web_touch_test.py --build build/host --source . --device "iPhone 15 Pro"|"Pixel 5"
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import ship  # noqa: F401  (the harness path)
import unit
from web_play_test import Seen, keys_dat, mouse_dat, play_floppy
from web_test import serve, site, stop

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))


class Touch(Seen, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        node = shutil.which("node")
        web = os.path.join(a.build, "web")
        unit.skip_without_browser(a.source, a.chromium, web=web, assembler=True, npm=("fflate",))
        cls.top = top = tempfile.mkdtemp(prefix="ship-touch-")
        server = None
        try:
            j = lambda *p: os.path.join(top, *p)
            play = play_floppy(a, top)
            # The maker's page for it, as floppy web makes it: the default pad
            # and the phone's keyboard.
            page = j("page")
            subprocess.run([os.path.join(a.build, "tools", "floppy", "floppy"), "web", j("PLAY.IMG"), page,
                            "--run", "KEYS.COM", "--touch-text",
                            "--touch-keys", "Up Down Left Right Space Enter Esc"],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(page, "floppy.json"), "rb") as f:
                floppy_json = f.read()
            site(web, j("site"), {"floppy.json"}, {"PLAY.IMG": play, "floppy.json": floppy_json})
            work = j("work")
            os.makedirs(work)
            server, url = serve(a.source, j("site"))
            out = j("touch.json")
            subprocess.run([node, os.path.join(HERE, "web_touch.js"), a.chromium, a.device, url, work, out],
                           timeout=400, check=True)
            with open(out) as f:
                cls.seen = json.load(f)
            for trap in cls.seen["traps"]:
                print(f"the engine trapped while it started, and the page was loaded again: {trap}", file=sys.stderr)
        finally:
            stop(server)
            shutil.rmtree(top, ignore_errors=True)

    def test_nothing_from_elsewhere(self):
        self.assertEqual(self.seen["errors"], [])
        self.assertEqual(self.seen["outside"], [])

    def check_layout(self, s, beside):
        """The controls show by themselves on a touch phone; every control
        is at least 44 CSS pixels each way; none covers the PC's screen,
        which is whole on the page (landscape: in the window, with the
        controls beside it; portrait: the controls below it)."""
        self.assertTrue(s["coarse"])
        self.assertTrue(s["touch"], "the touch controls are not shown")
        self.assertEqual(s["toggle"], "true")
        scr, ctl = s["screen"], s["controls"]
        w, h = s["viewport"]
        self.assertLessEqual(abs(scr["w"] * 3 - scr["h"] * 4), 4, scr)
        self.assertGreater(scr["w"], 0.4 * min(w, h * 4 / 3), scr)
        self.assertTrue(s["keys"])
        for k in s["keys"]:
            self.assertGreaterEqual(min(k["w"], k["h"]), 44 - 0.01, k)
            self.assertTrue(k["x"] >= -0.5 and k["x"] + k["w"] <= w + 0.5, (k, w))
            apart = (k["y"] >= scr["y"] + scr["h"] - 0.5 or k["y"] + k["h"] <= scr["y"] + 0.5 or
                     k["x"] >= scr["x"] + scr["w"] - 0.5 or k["x"] + k["w"] <= scr["x"] + 0.5)
            self.assertTrue(apart, f"{k} covers the screen {scr}")
        if beside:
            self.assertTrue(ctl["x"] >= scr["x"] + scr["w"] - 0.5 or ctl["x"] + ctl["w"] <= scr["x"] + 0.5,
                            (ctl, scr))
            # The screen and every control within one window's height, so
            # that the page scrolled to them shows them all at once.
            top = min([scr["y"]] + [k["y"] for k in s["keys"]])
            bottom = max([scr["y"] + scr["h"]] + [k["y"] + k["h"] for k in s["keys"]])
            self.assertLessEqual(bottom - top, h + 0.5, (scr, s["keys"], h))
        else:
            self.assertGreaterEqual(ctl["y"], scr["y"] + scr["h"] - 0.5, (ctl, scr))

    def test_accessible(self):
        """axe-core finds no violation with the touch keyboard shown in
        portrait and the pad in landscape."""
        if not os.path.isdir(os.path.join(ARGS.source, "node_modules", "axe-core")):
            self.skipTest("the npm package axe-core is not installed (npm ci)")
        self.assertEqual((self.at("axeKeyboard"), self.at("axePad")), ([], []))

    def test_portrait(self):
        self.check_layout(self.at("portrait"), beside=False)
        self.check_layout(self.at("keyboard"), beside=False)
        # Space on the pad, Shift then A on the keyboard, F1 on its F-key
        # layer, "k" typed into the text field: their scan codes and characters in the product's save.
        # A release delivered late may repeat a key: counts are at least.
        for label, scan, char, keys in (("pad", 0x39, ord(" "), 1), ("shifted", 0x1E, ord("A"), 2),
                                        ("fkey", 0x3B, 0, 3), ("typed", 0x25, ord("k"), 4)):
            with self.subTest(label):
                runs, n, got_scan, got_char = keys_dat(self.at(label))
                self.assertEqual((runs, got_scan, got_char), (1, scan, char))
                self.assertGreaterEqual(n, keys)
        self.assertEqual((self.at("shiftLatched"), self.at("shiftAfter")), ("true", "false"))
        self.assertEqual(sorted(self.at("twoDown")), ["Enter", "Left"])
        self.assertEqual(self.at("oneDown"), ["Left"])
        self.assertEqual(self.at("noneDown"), [])
        ended = self.at("portraitEnded")
        self.assertEqual((ended["stage"], ended["codes"].get("PRODUCT")), ("done", 0), ended["status"])

    def test_landscape_game_pad(self):
        self.check_layout(self.at("landscape"), beside=True)
        self.check_layout(self.at("landscapeKeyboard"), beside=True)
        self.assertEqual(self.at("padDown"), ["Up"])
        runs, n, scan, char = keys_dat(self.at("gamepad"))
        self.assertEqual((runs, scan, char), (2, 0x48, 0))
        ended = self.at("landscapeEnded")
        self.assertEqual((ended["stage"], ended["codes"].get("PRODUCT")), ("done", 0), ended["status"])

    def test_finger_is_the_mouse(self):
        """A tap a quarter across and three quarters down presses the left
        button there (640 x 200 in text mode, within a few cells); a drag
        presses it where it starts."""
        reset, lx, ly, _, _ = mouse_dat(self.at("tapped"))
        self.assertEqual(reset, 0xFFFF, "no mouse driver")
        self.assertLessEqual(abs(lx - 160), 24, (lx, ly))
        self.assertLessEqual(abs(ly - 150), 24, (lx, ly))
        _, dx, dy, _, _ = mouse_dat(self.at("dragged"))
        self.assertLessEqual(abs(dx - 320), 24, (dx, dy))
        self.assertLessEqual(abs(dy - 100), 24, (dx, dy))
        self.assertEqual(self.at("mouseEnded")["stage"], "done")


if __name__ == "__main__":
    ap = unit.build_and_source(chromium=True)
    ap.add_argument("--device", required=True, choices=["iPhone 15 Pro", "Pixel 5"])
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(["Touch"] + rest)
