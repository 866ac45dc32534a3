#!/usr/bin/env python3
"""`floppy check` against INSTALL itself: for each floppy of a table, the
prediction from the image must be what INSTALL.COM does in DOSBox with that
image in A:, and the prediction from the same files laid out as a host folder
must be what the host `install` does with that folder as A: -- whether it
finishes or stops with its usage text, the dots it prints, and the files it
leaves whole in the destination.  Also: every floppy format that
`floppy build` makes installs in DOSBox, file for file.

    check_reference.py --build build/host [--no-pc | --engine dosbox-x]

With --engine dosbox-x the reference PC is DOSBox-X compiled to WebAssembly
(exit code 77 where it cannot run).  Its search with INSTALL's mask yields
hidden and system files too, where DOS and DOSBox 0.74 do not, and it finds
the files inside a hidden or system DATA folder, where DOSBox 0.74 finds
none: on it a row is held to the prediction for the same floppy with those
marks dropped.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from disks import file, folder, make_floppy, make_host_tree, pattern, read_file, read_tree  # noqa: E402
from dosbox import run_dosbox  # noqa: E402
import unit  # noqa: E402
import wasm_dos  # noqa: E402

ARGS = None


def programs(build, attrs=""):
    return [file("INSTALL.COM", read_file(os.path.join(build, "pc", "install", "INSTALL.COM")), attrs),
            file("INTRO.COM", read_file(os.path.join(build, "pc", "intro", "INTRO.COM")), attrs)]


def rows(build):
    """(name, entries in directory order, note).  The order is not the host
    folder's (which is by name), so the two predictions differ where order
    shows."""
    p = programs(build)
    return [
        ("plain product", [file("README.TXT", b"read me\r\n")] + p + [
            folder("DATA"), file("DATA/B.DAT", pattern(70000, 1)), file("DATA/A.DAT", b"")]),
        ("hidden, system and folders left", [file("ZED.TXT", b"z"), file("SECRET.SYS", b"h", "h")] + p + [
            file("CORE.SYS", b"s", "s"), folder("EXTRA"), file("EXTRA/X.TXT", b"x"), folder("DATA"),
            file("DATA/HID.DAT", b"h", "h"), folder("DATA/DEEP"), file("DATA/DEEP/Y.TXT", b"y"),
            file("DATA/ONE.DAT", pattern(65000, 2))]),
        ("no DATA", [file("README.TXT", b"r")] + p),
        ("DATA a plain file", [file("README.TXT", b"r")] + p + [file("DATA", b"not a folder")]),
        ("DATA empty but for a hidden file and a folder", p + [folder("DATA"), file("DATA/H.DAT", b"h", "h"),
                                                               folder("DATA/SUB")]),
        ("read-only file in DATA", p + [folder("DATA"), file("DATA/Z.DAT", b"z"), file("DATA/RO.DAT", b"ro", "r"),
                                        file("DATA/A.DAT", b"a")]),
        ("no plain file in the root", programs(build, "h") + [folder("DATA"), file("DATA/A.DAT", b"a")]),
        ("hidden and system DATA folder", [file("README.TXT", b"r")] + p + [folder("DATA", "hs"),
                                                                           file("DATA/A.DAT", b"a")]),
        ("a plain file SAVE", [file("SAVE", b"save")] + p + [folder("DATA"), file("DATA/A.DAT", b"a")]),
    ]


def install_on_pc(image, c):
    """INSTALL C:\\KESTRANO from A: on the reference PC: (console bytes, exit code)."""
    run = run_dosbox if ARGS.engine == "dosbox" else wasm_dos.run_wasm
    (out, rc), = run(c, ["@A:", "INSTALL C:\\KESTRANO", "@C:"], a_image=image, timeout=300)
    return out, rc


def check(build, floppy, pc="dos"):
    r = subprocess.run([os.path.join(build, "tools", "floppy", "floppy"), "check", floppy, "--pc", pc],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    copies = re.findall(r"^\s+\d+\s+(\S+)\s+\d+ bytes$", r.stdout, re.M)
    finishes = "INSTALL would finish" in r.stdout
    m = re.search(r'"Installing : " and (\d+) dots?', r.stdout)
    dots = int(m.group(1)) if m else 0
    return {"rc": r.returncode, "finishes": finishes, "dots": dots, "copies": copies, "text": r.stdout + r.stderr}


def outcome(out):
    """(finished, dots) from what INSTALL printed."""
    dots = 0
    if out.startswith(b"Installing : "):
        dots = out[len(b"Installing : "):].split(b"\r\n")[0].count(b".")
    return b"Install error !" not in out, dots


def copied_whole(floppy_tree, dest_tree, copies):
    """The predicted files that are not in the destination with their bytes."""
    bad = []
    for c in copies:
        path = c.replace("\\", "/")
        if dest_tree.get("KESTRANO/" + path) != floppy_tree.get(path):
            bad.append(c)
    return bad


class CheckAgainstInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = {"dosbox": "DOSBox", "dosbox-x": "DOSBox-X"}[ARGS.engine]
        cls.top = tempfile.mkdtemp(prefix="floppy-check-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def host_install(self, floppy_dir, c):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
        p = subprocess.run([os.path.join(ARGS.build, "install", "install"), "C:\\KESTRANO"],
                           env=dict(env, PCM_DRIVE_A=floppy_dir, PCM_DRIVE_C=c), stdout=subprocess.PIPE, timeout=60)
        return p.stdout, p.returncode

    def pc_install(self, image, c):
        return install_on_pc(image, c)

    def compare(self, name, platform, prediction, floppy_tree, out, rc, c):
        finished, dots = outcome(out)
        tree = read_tree(c)
        with self.subTest(row=name, platform=platform):
            self.assertEqual(rc, 0, f"{name}: INSTALL ended with {rc}")
            self.assertEqual((prediction["finishes"], prediction["dots"]), (finished, dots),
                             f"{name} on {platform}: check predicted finishes={prediction['finishes']} with "
                             f"{prediction['dots']} dots; INSTALL printed {out!r}\n{prediction['text']}")
            if platform == "host":
                self.assertEqual(prediction["rc"], 0 if finished else 1, f"{name}: check's exit code")
            elif not finished:  # check's exit code is 1 when any PC would stop
                self.assertEqual(prediction["rc"], 1, f"{name}: check's exit code")
            self.assertEqual(copied_whole(floppy_tree, tree, prediction["copies"]), [],
                             f"{name} on {platform}: predicted copies missing or not whole")
            # Nothing is copied that the prediction leaves out.
            copied = {k[len("KESTRANO/"):] for k, v in tree.items() if k.startswith("KESTRANO/") and v}
            self.assertLessEqual(copied, {x.replace("\\", "/") for x in prediction["copies"]},
                                 f"{name} on {platform}: INSTALL copied more than predicted")

    def test_table(self):
        jobs = []
        for i, (name, entries) in enumerate(rows(ARGS.build)):
            work = os.path.join(self.top, f"row{i}")
            image = make_floppy(os.path.join(work + ".img"), entries)
            tree_dir = make_host_tree(os.path.join(work, "floppy"), entries)
            jobs.append((name, image, tree_dir, work))

        def pc(job):
            name, image, _, work = job
            c = os.path.join(work, "pc-c")
            os.makedirs(c)
            return self.pc_install(image, c) + (c,)

        results = {}
        if not ARGS.no_pc:
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                results = dict(zip([j[0] for j in jobs], pool.map(pc, jobs)))
        for name, image, tree_dir, work in jobs:
            floppy_tree = read_tree(tree_dir)
            before = read_tree(tree_dir)
            c = os.path.join(work, "host-c")
            os.makedirs(c)
            out, rc = self.host_install(tree_dir, c)
            self.compare(name, "host", check(ARGS.build, tree_dir), floppy_tree, out, rc, c)
            with self.subTest(row=name, platform="host", what="floppy unchanged"):
                self.assertEqual(read_tree(tree_dir), before)
            if name in results:
                out, rc, c = results[name]
                # check predicts for each PC: DOSBox-X copies hidden and
                # system files and looks inside a hidden DATA, DOSBox 0.74
                # finds nothing inside a hidden or system DATA.
                self.compare(name, self.engine, check(ARGS.build, image, ARGS.engine), floppy_tree, out, rc, c)

    def test_order_differs_where_the_platforms_do(self):
        """The image is read in directory order, the host folder by name: a
        read-only file between others stops INSTALL after as many dots as the
        files met before it, on each platform its own count."""
        entries = dict(rows(ARGS.build))["read-only file in DATA"]
        work = os.path.join(self.top, "order")
        image = make_floppy(work + ".img", entries)
        tree_dir = make_host_tree(os.path.join(work, "floppy"), entries)
        from_image, from_folder = check(ARGS.build, image), check(ARGS.build, tree_dir)
        # Image: INSTALL.COM, INTRO.COM, Z.DAT, then RO.DAT stops it; folder: A.DAT first.
        self.assertEqual((from_image["dots"], from_image["copies"][-1]), (3, "DATA\\Z.DAT"), from_image["text"])
        self.assertEqual((from_folder["dots"], from_folder["copies"][-1]), (3, "DATA\\A.DAT"), from_folder["text"])


    def test_damaged_floppy(self):
        """An image whose FAT ends a file's chain early: check names the file
        INSTALL stops on, and INSTALL in DOSBox stops there."""
        sys.path.insert(0, os.path.join(HERE, "..", "install"))
        from source_test import cut_chain
        entries = [file("README.TXT", b"r")] + programs(ARGS.build) + [
            folder("DATA"), file("DATA/BIG.BIN", pattern(20000, 5)), file("DATA/Z.BIN", b"z")]
        image = make_floppy(os.path.join(self.top, "cut.img"), entries)
        cut_chain(image, "DATA/BIG.BIN", 1024)
        prediction = check(ARGS.build, image)
        self.assertEqual((prediction["rc"], prediction["dots"]), (1, 3), prediction["text"])
        self.assertIn("it cannot copy DATA\\BIG.BIN: it cannot be read whole: 1024 of its 20000 bytes",
                      prediction["text"])
        if not ARGS.no_pc:
            c = os.path.join(self.top, "cut-c")
            os.makedirs(c)
            out, rc = self.pc_install(image, c)
            self.assertEqual(outcome(out), (False, 3), out)


class PicturesAsTheIntroShows(unittest.TestCase):
    """What check says of the intro's five files is what the host intro
    shows once INSTALL has copied them: the logo, the office scene, or a
    stop before the band."""

    def test_pictures(self):
        sys.path.insert(0, os.path.join(HERE, "..", "ship"))
        from ship import host_run, logo_screen
        from pngread import read_rgb
        sample = os.path.join(ARGS.build, "floppy")
        cases = [("all five", {}, (True, True, True)),
                 ("a short logo palette", {"TALVIREN.PAL": lambda b: b[:700]}, (False, True, True)),
                 ("a cut office scene", {"OFFICE.APK": lambda b: b[:-1]}, (True, False, True)),
                 ("no title band", {"KESTRANO.APK": None}, (True, True, False))]
        top = tempfile.mkdtemp(prefix="floppy-pictures-")
        try:
            for i, (name, change, (logo, office, band)) in enumerate(cases):
                with self.subTest(name):
                    floppy_dir = os.path.join(top, f"f{i}")
                    shutil.copytree(sample, floppy_dir)
                    for f, edit in change.items():
                        path = os.path.join(floppy_dir, "DATA", f)
                        if edit is None:
                            os.remove(path)
                        else:
                            data = edit(read_file(path))
                            with open(path, "wb") as out:
                                out.write(data)
                    text = check(ARGS.build, floppy_dir)["text"]
                    said = {k: f"{k} (" in text and f"{k} (" + text.split(f"{k} (", 1)[1].split("\n", 1)[0]
                            for k in ("TALVIREN.PAL", "OFFICE.APK", "KESTRANO.APK")}
                    self.assertEqual([s.endswith(": shows") for s in said.values()], [logo, office, band], said)
                    run = host_run(os.path.abspath(ARGS.build), os.path.join(top, f"run{i}"), floppy=floppy_dir)
                    self.assertEqual(logo_screen(run["screens"]) is not None, logo, f"{name}: the logo")
                    self.assertEqual(run["intro_rc"] == 0, band, f"{name}: the intro's exit code {run['intro_rc']}")
                    if band:
                        w, h, rgb = read_rgb(os.path.join(run["screens"], "final.png"))
                        self.assertEqual(any(rgb), office, f"{name}: the office scene")
        finally:
            shutil.rmtree(top, ignore_errors=True)


class FormatsInstall(unittest.TestCase):
    """Each format `floppy build` makes: check predicts a finished install,
    and INSTALL in DOSBox copies every file of it whole."""

    def test_formats(self):
        if ARGS.no_pc:
            self.skipTest("no DOSBox")
        top = tempfile.mkdtemp(prefix="floppy-formats-")
        try:
            product = os.path.join(top, "product")
            make_host_tree(product, [file("GAME.EXE", pattern(30000, 3)), file("readme.txt", b"read me\r\n"),
                                     folder("DATA"), file("DATA/LEVEL1.DAT", pattern(120000, 4))])
            jobs = []
            for kb in (360, 720, 1200, 1440, 2880):
                image = os.path.join(top, f"f{kb}.img")
                r = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "build", product, image,
                                    "--format", str(kb), "--folder", os.path.join(top, f"d{kb}"),
                                    "--allow-broken-show"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.getsize(image), kb * 1024)
                c = os.path.join(top, f"c{kb}")
                os.makedirs(c)
                jobs.append((kb, image, c))

            def pc(job):
                kb, image, c = job
                return install_on_pc(image, c)

            with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
                results = list(pool.map(pc, jobs))
            for (kb, image, c), (out, rc) in zip(jobs, results):
                with self.subTest(format=kb):
                    prediction = check(ARGS.build, image)
                    files = read_tree(os.path.join(top, f"d{kb}"))
                    want = {"KESTRANO/" + k: v for k, v in files.items()}
                    want.update({"KESTRANO": None, "KESTRANO/SAVE": None})
                    self.assertEqual((prediction["finishes"], prediction["dots"]), (True, 5), prediction["text"])
                    self.assertEqual((out, rc), (b"Installing : .....\r\n", 0))
                    self.assertTrue(read_tree(c) == want, f"{kb} KB: the installed tree differs from the floppy")
        finally:
            shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--no-pc", action="store_true")
    ap.add_argument("--engine", choices=("dosbox", "dosbox-x"), default="dosbox")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    if ARGS.engine != "dosbox" and wasm_dos.available():
        print(f"skipped: {wasm_dos.available()}")
        sys.exit(unit.SKIP)
    unit.main(rest)
