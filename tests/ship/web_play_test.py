#!/usr/bin/env python3
"""The product played in the web page, in headless Chromium: the page serves a
product floppy of the tests' own (PLAY.IMG: the sample's pictures and
KEYS.COM, which keeps SAVE\\KEYS.DAT: "KY", runs, keys, the last key's scan
code and character) and, beside it, the built sample floppy.

    saves: keys typed after a click reach the product (read back through
           "export saves"), with sound; the saves survive a reload; "install
           again" asks, and then starts from no save; Esc ends the product.
    import: zips that are no saves are refused and change nothing; an export
           imported into a fresh profile gives the same SAVE bytes.
    frame: the page inside an iframe gets keys after a click, and goes
           fullscreen (4:3); a frame that does not allow it says so; a
           profile that refuses storage plays and says saves are not kept.
    mouse: MOUSE.COM (SAVE\\MOUSE.DAT: where each button was pressed) on
           both engines: clicks on the screen reach the PC's mouse there.
    link:  floppy= with a file beside the page (the sample floppy and its
           product), a foreign address, a path, a name that does not exist;
           run= that is refused or names no file.
In every scenario the page loads nothing from anywhere but its own server.

    web_play_test.py --build build/host --source . --scenario saves|import|frame|mouse|link
"""

import base64
import io
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

import ship  # noqa: F401  (the harness path)
import unit
from web_test import serve, site, stop

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
TURBO = "?engine=dosbox-x&turbo=1"


def assembled(top, source, name):
    """The .COM program NAME assembled from SOURCE beside this file."""
    obj, com = os.path.join(top, name + ".o"), os.path.join(top, name)
    subprocess.run(["as", "--32", "-o", obj, os.path.join(HERE, source)], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "--oformat=binary", "-o", com, obj], check=True)
    return com


def floppy_of(a, top, name, programs):
    """A product floppy: the sample's files and the tests' programs."""
    product = os.path.join(top, name + "-files")
    shutil.copytree(os.path.join(a.source, "samples"), product)
    for source, com in programs:
        shutil.copy(assembled(top, source, com), os.path.join(product, com))
    image = os.path.join(top, name)
    subprocess.run([os.path.join(a.build, "tools", "floppy", "floppy"), "build", product, image], check=True,
                   stdout=subprocess.DEVNULL)
    with open(image, "rb") as f:
        return f.read()


def play_floppy(a, top):
    """PLAY.IMG (in TOP) of the sample's files, KEYS.COM and MOUSE.COM."""
    return floppy_of(a, top, "PLAY.IMG", [("web_keys.S", "KEYS.COM"), ("web_mouse.S", "MOUSE.COM")])


def a_zip(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


def lying(zip_bytes, name, size):
    """The zip with `name`'s uncompressed length declared `size`."""
    out = bytearray(zip_bytes)
    for sig, at in ((b"PK\3\4", 22), (b"PK\1\2", 24)):
        i = out.find(sig)
        while i >= 0:
            n = struct.unpack_from("<H", out, i + (26 if sig == b"PK\3\4" else 28))[0]
            start = i + (30 if sig == b"PK\3\4" else 46)
            if bytes(out[start:start + n]) == name:
                struct.pack_into("<I", out, i + at, size)
            i = out.find(sig, i + 4)
    return bytes(out)


def keys_dat(export):
    """(runs, keys, scan code, character) of SAVE/KEYS.DAT in an export."""
    data = base64.b64decode(export["entries"]["SAVE/KEYS.DAT"])
    assert data[:2] == b"KY" and len(data) == 8, data
    runs, keys = struct.unpack_from("<HH", data, 2)
    return runs, keys, data[6], data[7]


def mouse_dat(export):
    """(reset answer, left press x, y, right press x, y) of SAVE/MOUSE.DAT."""
    data = base64.b64decode(export["entries"]["SAVE/MOUSE.DAT"])
    assert data[:2] == b"MS" and len(data) == 12, data
    return struct.unpack_from("<HHHHH", data, 2)


def sample_save(export):
    """(runs, keys, BIOS key word) of the sample product's SAVE/KESTRANO.SAV."""
    data = base64.b64decode(export["entries"]["SAVE/KESTRANO.SAV"])
    assert data[:4] == b"KSAV" and len(data) == 16, data
    return struct.unpack_from("<IIH", data, 4)


class Seen:
    """What a browser driver saw of the page (cls.seen: its labels and its errors)."""

    def at(self, label):
        if label not in self.seen["seen"]:
            self.fail(f"the page never got to {label!r}: {self.seen['errors']}")
        return self.seen["seen"][label]


class Play(Seen, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        node = shutil.which("node")
        web = os.path.join(a.build, "web")
        unit.skip_without_browser(a.source, a.chromium, web=web, assembler=True, npm=("fflate",))
        cls.top = top = tempfile.mkdtemp(prefix="ship-play-")
        server = None
        try:
            j = lambda *p: os.path.join(top, *p)
            play = play_floppy(a, top)
            frame = '<!DOCTYPE html><title>embed</title><iframe src="index.html%s" %s width="900" height="800">' \
                    '</iframe>'
            site(web, j("site"), {"floppy.json"}, {
                "PLAY.IMG": play,
                "floppy.json": json.dumps({"image": "PLAY.IMG", "bytes": len(play), "run": "KEYS.COM"}).encode(),
                "embed.html": (frame % (TURBO + "&watch=1", 'allow="fullscreen"')).encode(),
                "embed-nofull.html": (frame % (TURBO + "&watch=1", "allow=\"fullscreen 'none'\"")).encode(),
            })
            work = j("work")
            os.makedirs(work)
            good = a_zip([("SAVE/", b""), ("SAVE/KEYS.DAT", b"KY\1\0\5\0\x10q")])
            bad = {"PICTURE.zip": b"\x89PNG\r\n\x1a\n" + bytes(100),
                   "SHORT.zip": good[:len(good) // 2],
                   "OUTSIDE.zip": a_zip([("SAVE/", b""), ("C/AUTOEXEC.BAT", b"DEL *.*\r\n")]),
                   "CLIMB.zip": a_zip([("SAVE/../../INTRO.COM", b"\xc3")]),
                   "LONGNAME.zip": a_zip([("SAVE/a long file name.data", b"x")]),
                   "NOSAVE.zip": a_zip([]),
                   "FILESAVE.zip": a_zip([("SAVE", b"x")]),
                   # One byte of KEYS.DAT rotted, stored: its CRC-32 is not the zip's.
                   "ROTTED.zip": good.replace(b"KY\1\0\5\0\x10q", b"KY\1\0\5\0\x11q"),
                   # KEYS.DAT's length declared 4 (central directory and local header).
                   "LYING.zip": lying(good, b"SAVE/KEYS.DAT", 4)}
            names = []
            for name, data in bad.items():
                with open(j("work", name), "wb") as f:
                    f.write(data)
                names.append(j("work", name))
            with open(j("work", "bad-zips.json"), "w") as f:
                json.dump(names, f)
            cls.links = [
                ["sample", "?floppy=KESTRANO.IMG&run=KESTRANO.COM&engine=dosbox-x&turbo=1", "product"],
                ["foreign", "?floppy=https://example.com/GAME.IMG", "failed"],
                ["no scheme", "?floppy=//example.com/GAME.IMG", "failed"],
                ["path", "?floppy=../web/KESTRANO.IMG", "failed"],
                ["script", "?floppy=javascript:alert(1)", "failed"],
                ["missing", "?floppy=NOPE.IMG", "failed"],
                ["bad run", "?run=KEYS.COM%0D%0ADEL%20*.*&" + TURBO[1:], "done"],
                ["no such run", "?run=NOPE.COM&" + TURBO[1:], "done"],
            ]
            with open(j("work", "links.json"), "w") as f:
                json.dump(cls.links, f)
            server, url = serve(a.source, j("site"))
            cls.url = url
            out = j("play.json")
            subprocess.run([node, os.path.join(HERE, "web_play.js"), a.chromium, a.scenario, url, work, out],
                           timeout=170, check=True)
            with open(out) as f:
                cls.seen = json.load(f)
        finally:
            stop(server)
            shutil.rmtree(top, ignore_errors=True)

    def test_nothing_from_elsewhere(self):
        self.assertEqual(self.seen["errors"], [])
        self.assertEqual(self.seen["outside"], [])
        self.assertTrue(self.seen["requests"])


class Saves(Play):
    def test_keys_reach_the_product(self):
        first = self.at("first")
        self.assertIn("KEYS.COM is running", first["status"])
        self.assertEqual((first["product"], first["storage"], first["codes"]),
                         ("KEYS.COM", "indexeddb", {"INSTALL": 0, "INTRO": 0}))
        typed = self.at("typed")
        self.assertEqual(typed["keys"], 3)
        # Q, F5, then Left: the PC's scan codes 10h, 3Fh, 4Bh.  A browser held
        # up by a loaded machine may deliver a key's release late enough for
        # the PC's keyboard to repeat it, as a key held down does: the PC
        # counts at least the three.
        runs, keys, scan, char = keys_dat(self.at("export1"))
        self.assertEqual((runs, scan, char), (2, 0x4B, 0))
        self.assertGreaterEqual(keys, 3)
        self.assertEqual(self.at("export1")["name"], "PLAY-SAVE.zip")

    def test_sound(self):
        self.assertTrue(self.at("first")["soundHint"] or self.at("first")["sound"]["state"] == "running")
        self.assertEqual(self.at("clicked")["sound"]["state"], "running")
        self.assertFalse(self.at("clicked")["soundHint"])
        self.assertGreater(self.at("typed")["sound"]["samples"], 0)
        self.assertGreater(self.at("typed")["loudDuringTones"], 0, "the tones gave only silent samples")

    def test_reload_and_install_again(self):
        offer = self.at("offer")
        self.assertTrue(offer["offer"])
        self.assertIn("play it at once, or install again", offer["status"])
        self.assertIn("SAVE/KEYS.DAT", offer["kept"]["save"])
        self.assertTrue(self.at("reloaded")["offer"])
        self.assertEqual(self.at("export2")["entries"], self.at("export1")["entries"])
        self.assertTrue(self.at("asked")["confirm"], "install again did not ask first")
        self.assertEqual((self.at("kept2")["confirm"], self.at("kept2")["kept"]),
                         (False, self.at("reloaded")["kept"]))
        fresh = self.at("fresh")
        self.assertEqual(fresh["codes"], {"INSTALL": 0, "INTRO": 0})
        self.assertEqual(keys_dat(self.at("export3"))[:2], (1, 0))
        ended = self.at("ended")
        self.assertEqual((ended["stage"], ended["codes"].get("PRODUCT")), ("done", 0), ended["status"])
        self.assertIn("KEYS.COM has ended (exit code 0)", ended["status"])



class Import(Play):
    def test_refused(self):
        for r in self.at("refusals"):
            with self.subTest(r["file"]):
                self.assertIn(f"{r['file']} is no zip of saves: ", r["notice"] or "")
                self.assertIn("The kept saves are as they were", r["notice"])
                self.assertEqual(r["keptAfter"], r["keptBefore"])
                self.assertEqual((r["stage"], r["run"]), ("product", r["runBefore"]), "a refusal ended the run")

    def test_fresh_profile(self):
        made = self.at("made")
        self.assertEqual(keys_dat(made)[2:], (0x24, ord("j")))
        self.assertGreaterEqual(keys_dat(made)[1], 1)  # a late release may repeat it
        self.assertTrue(self.at("imported")["offer"])
        self.assertEqual(self.at("back")["entries"], made["entries"])
        runs, keys, scan, char = keys_dat(self.at("played"))
        self.assertEqual((runs, keys, scan, char), (keys_dat(made)[0] + 1,) + keys_dat(made)[1:])

    def test_undo_import(self):
        """The saves before the import come back in one step, and the offer goes."""
        self.assertEqual(self.at("undoneSaves")["entries"], self.at("otherSaves")["entries"])
        self.assertNotEqual(self.at("otherSaves")["entries"], self.at("made")["entries"])
        self.assertTrue(self.at("undoGone"))


class Frame(Play):
    def test_keys_and_fullscreen_in_a_frame(self):
        self.assertGreaterEqual(self.at("typed")["keys"], 1)
        runs, keys, scan, char = keys_dat(self.at("export"))
        self.assertGreaterEqual(keys, 1)
        self.assertEqual((scan, char), (0x2C, ord("z")))
        full = self.at("full")
        w, h = full["shown"]
        self.assertLessEqual(abs(w * 3 - h * 4), 4, f"fullscreen shows {w} x {h}")
        self.assertIsNone(self.at("left")["fullscreenElement"])
        self.assertTrue(self.at("noFull")["disabled"])

    def test_storage_refused(self):
        p = self.at("private")
        self.assertEqual(p["storage"], "none")
        self.assertIn("saves will not be kept", p["storageLine"])
        self.assertIn("KEYS.COM is running", p["status"])
        self.assertGreaterEqual(keys_dat(self.at("privateExport"))[1], 1)


class Mouse(Play):
    def test_mouse_moves_the_pcs_mouse(self):
        """A left click a quarter across and three quarters down the screen, a
        right click three quarters across and a quarter down: the driver of
        each engine has them there (640 x 200 in text mode, within a few
        cells), and the right button's release ends the product."""
        for engine in ("dosbox", "dosbox-x"):
            with self.subTest(engine=engine):
                seen = self.at(engine)
                self.assertIn("MOUSE.COM is running", seen["running"]["status"])
                self.assertEqual(seen["ended"]["stage"], "done")
                reset, lx, ly, rx, ry = mouse_dat(seen["export"])
                self.assertEqual(reset, 0xFFFF, "no mouse driver")
                for got, want, cell in ((lx, 160, 8), (ly, 150, 8), (rx, 480, 8), (ry, 50, 8)):
                    self.assertLessEqual(abs(got - want), 3 * cell, f"presses at ({lx}, {ly}) and ({rx}, {ry})")


class Link(Play):
    def test_links(self):
        links = self.at("links")
        s = links["sample"]
        self.assertEqual((s["floppy"], s["product"], s["stage"]), ("KESTRANO.IMG", "KESTRANO.COM", "product"))
        runs, keys, word = sample_save(s["export"])
        self.assertEqual((runs, word >> 8), (1, 0x25))  # K: scan code 25h
        self.assertGreaterEqual(keys, 1)
        for label in ("foreign", "no scheme", "path", "script"):
            with self.subTest(label):
                r = links[label]
                self.assertEqual(r["stage"], "failed")
                self.assertIn("is refused", r["status"])
        self.assertEqual(links["missing"]["stage"], "failed")
        self.assertIn("NOPE.IMG could not be loaded (404)", links["missing"]["status"])
        bad = links["bad run"]
        self.assertIn("The product's command is refused", bad["notice"] or "")
        self.assertEqual((bad["stage"], bad["codes"]), ("done", {"INSTALL": 0, "INTRO": 0}), bad["status"])
        # A program INSTALL does not copy is refused by floppy check's rule,
        # before anything runs, and the show runs alone.
        nope = links["no such run"]
        self.assertEqual((nope["stage"], nope["codes"]), ("done", {"INSTALL": 0, "INTRO": 0}), nope["status"])
        self.assertIn("NOPE.COM is not among the files INSTALL copies", nope["notice"] or "")


if __name__ == "__main__":
    ap = unit.build_and_source(chromium=True)
    ap.add_argument("--scenario", required=True, choices=["saves", "import", "frame", "mouse", "link"])
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    chosen = {"saves": Saves, "import": Import, "frame": Frame, "mouse": Mouse, "link": Link}[ARGS.scenario]
    unit.main([chosen.__name__] + rest)  # that scenario's class alone
