#!/usr/bin/env python3
"""The page as players meet it (web_player.js drives it): a product floppy
of the tests' own (PLAY.IMG: the sample's pictures and KEYS.COM) and, beside
it, a text product (TEXT.IMG: TEXT.COM, which keeps the screen it was given
in SAVE\\SCREEN.DAT).

    keyboard: keyboard alone, in Chromium: Tab from the page's top reaches
              every control in order and leaves the page, the screen one
              stop of it; Shift+Tab leaves the screen; Enter gives the PC
              the keyboard (keys and Tab reach the product); Ctrl+Alt+G
              gives it back (Tab moves on, keys stay with the page); with no
              PC running Tab leaves the screen.
    layout:   at 844x390, at 1366x657 and in an 800x600 frame of another
              site, the whole screen (4:3, filling the view's width or
              height) and the bar are seen without scrolling; a page made
              without heading shows none; nothing is on the screen before
              INSTALL starts.
    pause:    a hidden tab pauses the PC (the show's clock stands still, its
              sound is held) and goes on where it was when shown again.
    text:     a text product after the show gets mode 3 with the BIOS's
              palette and colours.
    firefox:  in Firefox ESR: install, show, the product with keys, the save
              kept across a reload and played on.
    trap:     a run whose engine reports a trap fails at once with it (the
              page does not wait on a PC that is gone), and "run again" plays.
    a11y:     axe-core finds no violation while the product runs, with the
              keyboard given, after its end, with the kept install offered
              (at 844x390) and with install again asked.
The page's Content-Security-Policy refuses nothing the page does, and the
page loads nothing from anywhere but its own server.

    web_player_test.py --build build/host --source . --scenario NAME [--firefox PATH]
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import ship  # noqa: F401  (the harness path)
import unit
from web_play_test import Seen, floppy_of, keys_dat
from web_test import serve, site, stop

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = ["keyboard", "layout", "pause", "text", "firefox", "a11y", "trap"]
# The palette registers mode 3 leaves (the BIOS's own), and the overscan.
TEXT_PALETTE = bytes([0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00])


class Player(Seen, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        node = shutil.which("node")
        web = os.path.join(a.build, "web")
        browser = a.firefox if a.scenario == "firefox" else a.chromium
        unit.skip_without_browser(a.source, browser, web=web, assembler=True,
                                  npm=("axe-core",) if a.scenario == "a11y" else ())
        cls.top = top = tempfile.mkdtemp(prefix="ship-player-")
        servers = []
        try:
            j = lambda *p: os.path.join(top, *p)
            play = floppy_of(a, top, "PLAY.IMG", [("web_keys.S", "KEYS.COM")])
            files = {"PLAY.IMG": play,
                     "floppy.json": json.dumps({"image": "PLAY.IMG", "bytes": len(play), "run": "KEYS.COM"}).encode()}
            if a.scenario == "text":
                files["TEXT.IMG"] = floppy_of(a, top, "TEXT.IMG", [("text_product.S", "TEXT.COM")])
            site(web, j("site"), {"floppy.json"}, files)
            # The same page made without heading (floppy web --no-heading).
            site(web, j("site", "bare"), {"floppy.json"}, {
                "PLAY.IMG": play, "floppy.json": json.dumps({"image": "PLAY.IMG", "bytes": len(play),
                                                             "run": "KEYS.COM", "heading": False}).encode()})
            server, url = serve(a.source, j("site"))
            servers.append(server)
            # A game site on another origin that frames the page at 800x600.
            os.makedirs(j("host"))
            with open(j("host", "index.html"), "w") as f:
                f.write(f'<!DOCTYPE html><title>a game site</title><style>body{{margin:0}}iframe{{border:0}}</style>'
                        f'<iframe src="{url}index.html?engine=dosbox-x&turbo=1&watch=1" width="800" height="600" '
                        f'allow="fullscreen"></iframe>')
            server, host = serve(a.source, j("host"))
            servers.append(server)
            host = host.replace("127.0.0.1", "localhost")
            out = j("seen.json")
            subprocess.run([node, os.path.join(HERE, "web_player.js"), "firefox" if a.scenario == "firefox"
                            else "chromium", browser, a.scenario, url, host, out], timeout=230, check=True)
            with open(out) as f:
                cls.seen = json.load(f)
        finally:
            for server in servers:
                stop(server)
            shutil.rmtree(top, ignore_errors=True)

    def test_page(self):
        """No page error, nothing refused by the page's own policy, nothing from elsewhere."""
        self.assertEqual(self.seen["errors"], [])
        if self.seen["traps"]:
            print(f"engine traps, the runs retried: {self.seen['traps']}")
        self.assertEqual(self.seen["csp"], [])
        self.assertEqual(self.seen["outside"], [])


class Keyboard(Player):
    def test_tab_reaches_every_control_once(self):
        reachable, stops = self.at("reachable"), self.at("round")
        self.assertEqual(stops, reachable, "Tab from the top does not go through the controls in order")
        self.assertEqual(stops.count("screen"), 1)
        self.assertIn("export", stops)
        self.assertIsNone(self.at("afterRound")["active"], "Tab never left the page's last control")
        self.assertEqual(self.at("afterRound")["keys"], self.at("running")["keys"], "a Tab reached the PC")
        self.assertEqual(self.at("screenFocused")["keyboard"], "page", "focus alone gave the PC the keyboard")
        self.assertIn("Press Enter", self.at("screenFocused")["line"])
        back = self.at("backward")
        self.assertTrue(back and back[0] != "screen", f"Shift+Tab stayed on the screen: {back}")

    def test_the_pc_has_the_keyboard_until_the_chord(self):
        given = self.at("given")
        self.assertEqual((given["keyboard"], given["active"]), ("pc", "screen"))
        self.assertIn("Ctrl+Alt+G gives the keyboard back", given["line"])
        typed = self.at("typed")
        # Q, Tab, 7: each reached the product, Tab too, and the focus stayed.
        self.assertGreaterEqual(typed["keys"] - given["keys"], 3)
        self.assertEqual(typed["active"], "screen")
        back = self.at("back")
        self.assertEqual(back["keyboard"], "page")
        self.assertNotEqual(self.at("leftAfterChord")["active"], "screen", "Tab after the chord stayed on the screen")
        self.assertEqual(self.at("notTyped")["keys"], back["keys"], "a key after the chord reached the PC")
        self.assertEqual(self.at("clicked")["keyboard"], "pc")

    def test_keys_reached_the_product_and_idle_tab_leaves(self):
        ended = self.at("ended")
        self.assertEqual((ended["stage"], ended["codes"].get("PRODUCT")), ("done", 0), ended["status"])
        runs, keys, scan, char = keys_dat({"entries": {"SAVE/KEYS.DAT": self.at("keysDat")}})
        # Q (10h), Tab (0Fh), 7 (08h), then Esc: the last key kept is 7.
        self.assertEqual((runs, scan, char), (1, 0x08, ord("7")))
        self.assertGreaterEqual(keys, 3)
        self.assertNotEqual(self.at("leftWhenIdle")["active"], "screen", "with no PC running Tab stayed on the screen")
        self.assertIn("no PC is running", self.at("leftWhenIdle")["line"])


class Layout(Player):
    def shown_whole(self, label, p):
        vw, vh = p["view"]
        s, bar = p["screen"], p["bar"]
        failures = []
        for what, r in (("screen", s), ("bar", bar)):
            if r["left"] < -1 or r["top"] < -1 or r["right"] > vw + 1 or r["bottom"] > vh + 1:
                failures.append(f"{label}: the {what} {r} is not all within the view {vw} x {vh}")
        if abs(s["width"] * 3 - s["height"] * 4) > 4:
            failures.append(f"{label}: the screen is {s['width']} x {s['height']}, not 4:3")
        # The screen ends at the view's width or at its height (less the bar
        # and the lines under it, when they are below it).
        below = 0 if p["beside"] else p["side"]["height"]
        if max(s["width"] / vw, (s["height"] + below) / vh) < 0.97:
            failures.append(f"{label}: the screen {s['width']} x {s['height']} fills neither the width nor "
                            f"the height of {vw} x {vh}")
        if p["scroll"][0] > vw + 1:
            failures.append(f"{label}: the page scrolls sideways ({p['scroll'][0]} wide)")
        return failures

    def test_whole_screen_and_bar(self):
        failures = []
        for label in ("phone", "laptop", "frame"):
            failures += self.shown_whole(label, self.at(label))
        self.assertEqual(self.at("frame")["view"], [800, 600])
        self.assertEqual(failures, [])

    def test_nothing_before_install(self):
        """The engine's banner, with its maker's address, never shows: the
        screen stays dark until INSTALL starts."""
        early = self.at("early")
        self.assertGreater(early["looks"], 0)
        self.assertEqual(early["lit"], 0, f"the screen showed something before INSTALL: {early}")

    def test_heading_beside_or_below_and_away(self):
        for label in ("phone", "laptop"):
            p = self.at(label)
            self.assertTrue(p["beside"], f"{label}: the bar is not beside the screen")
            self.assertGreaterEqual(p["heading"]["left"], p["screen"]["right"], f"{label}: the heading is over the screen")
        frame = self.at("frame")
        self.assertGreaterEqual(frame["heading"]["top"], frame["screen"]["bottom"])
        self.assertLessEqual(self.at("noHeading")["heading"]["height"], 1, "a page without heading shows one")
        self.assertTrue(frame["slot"] and frame["overlay"], "no room for the touch controls")


class Pause(Player):
    def test_hidden_tab_pauses_and_resumes(self):
        before, hidden, still, shown = (self.at(x) for x in ("before", "hidden", "stillHidden", "shown"))
        self.assertEqual(before["stage"], "intro", "the show ended before the tab was hidden")
        self.assertEqual((hidden["paused"], hidden["pauses"]), (True, 1))
        self.assertNotEqual(hidden["sound"], "running", "the sound played on in a hidden tab")
        # Nothing was drawn while hidden, and the show was still where it was.
        self.assertEqual((still["stage"], still["frames"]), ("intro", hidden["frames"]))
        self.assertFalse(shown["paused"])
        done = self.at("done")
        self.assertEqual((done["stage"], done["codes"]), ("done", {"INSTALL": 0, "INTRO": 0}), done["status"])
        # The show's pauses are the PC's own time: hidden for 15 s after the
        # logo, the show ended at least that much later than it can at all.
        self.assertGreater(done["times"]["showEnd"] - done["times"]["logo"], 15000 + 5000)
        if before["sound"] == "running":
            self.assertEqual(shown["sound"], "running", "the sound did not come back")


class Text(Player):
    def test_text_product_on_the_text_screen(self):
        self.assertIn("TEXT.COM is running", self.at("running")["status"])
        self.assertEqual(self.at("canvas"), [720, 400], "the product's screen is not 80 x 25 text")
        self.assertEqual(self.at("ended")["codes"].get("PRODUCT"), 7)
        data = base64.b64decode(self.at("screenDat"))
        mode, columns, page = data[0], data[1], data[2]
        self.assertEqual((mode, columns, page), (3, 80, 0))
        self.assertEqual(data[8:25], TEXT_PALETTE)
        dac = data[25:25 + 768]
        # The BIOS's colours: colour 1 blue, 7 light grey, 14h brown, 3Fh white.
        for number, rgb in ((0, (0, 0, 0)), (1, (0, 0, 42)), (7, (42, 42, 42)), (0x14, (42, 21, 0)),
                            (0x3F, (63, 63, 63))):
            self.assertEqual(tuple(dac[number * 3:number * 3 + 3]), rgb, f"DAC colour {number:02X}h")


class Firefox(Player):
    def test_install_show_keys_and_a_kept_save(self):
        first = self.at("first")
        self.assertEqual(first["codes"], {"INSTALL": 0, "INTRO": 0}, first["status"])
        self.assertEqual(self.at("clicked")["keyboard"], "pc")
        runs, keys, scan, char = keys_dat({"entries": {"SAVE/KEYS.DAT": self.at("keysDat")}})
        self.assertEqual((runs, scan, char), (1, 0x13, ord("r")))
        self.assertGreaterEqual(keys, 2)
        self.assertEqual(self.at("keptDat"), self.at("keysDat"), "the save was not kept across the reload")
        played = self.at("played")
        self.assertIn("from the install kept in this browser", played["status"])
        ended = self.at("ended")
        self.assertEqual((ended["stage"], ended["codes"].get("PRODUCT")), ("done", 0), ended["status"])
        runs2, keys2, _, _ = keys_dat({"entries": {"SAVE/KEYS.DAT": self.at("endDat")}})
        self.assertEqual((runs2, keys2 >= keys), (2, True))
        # Fullscreen is refused headless: the page says so and goes on.
        full = self.at("fullscreen")
        self.assertTrue(full["element"] == "drop" or "Fullscreen was refused" in full["notice"], full)


class Trap(Player):
    def test_a_trap_ends_the_run(self):
        t = self.at("trapped")
        self.assertEqual(t["stage"], "failed", t["status"])
        self.assertIn("the emulator stopped: DOSBox-X stopped: RuntimeError: unreachable", t["status"])
        self.assertEqual(t["keyboard"], "page")
        self.assertIn("KEYS.COM is running", self.at("again")["status"])


class A11y(Player):
    def test_no_violation_in_any_state(self):
        found = self.at("axe")
        self.assertEqual(set(found), {"running", "keyboard", "ended", "offer", "confirm"})
        self.assertEqual({state: v for state, v in found.items() if v}, {})


if __name__ == "__main__":
    ap = unit.build_and_source(chromium=True)
    ap.add_argument("--scenario", required=True, choices=SCENARIOS)
    ap.add_argument("--firefox", default=shutil.which("firefox-esr") or "/usr/bin/firefox-esr")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    chosen = {"keyboard": Keyboard, "layout": Layout, "pause": Pause, "text": Text, "firefox": Firefox,
              "a11y": A11y, "trap": Trap}[ARGS.scenario]
    unit.main([chosen.__name__] + rest)
