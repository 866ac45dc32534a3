#!/usr/bin/env python3
"""tools/dosbox-run --headless on the built floppy, against the host programs
on the same floppy: the installed tree, the installer's console bytes, the
exit codes and the final screen (drawn from the adapter dump after the show)
must be the host's, pixel for pixel; the image is left as it was.  Then the
two halves alone: --install-only, and --intro-only from the C: it left.
With --run, the product after the show: refused commands run nothing; a
product floppy whose batch types keys for the sample product ends with its
exit code and save file in the results; the sample product waiting for keys
is stopped at --timeout with a message; a text product (text_product.S)
finds the text screen a freshly started DOSBox has, and its own exit code
is told apart from dosbox-run's.  dosbox-run's exit code names the phase
that failed: 3 the install, 4 the show, 5 a product that did not end.

    dosbox_run_test.py --build build/host --source .

A failed run keeps dosbox-run's folder (outputs, dump, final.png), what it
said, and the host's outputs and screens under the build's Testing/evidence.
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from ship import first_difference, host_run, make_product, read_rgb, read_tree
from disks import make_floppy, read_file
import evidence
import unit
from dosbox import run_dosbox
from web_play_test import assembled


BUILD = None  # the build tree under test, for dosbox-run's tools


def dosbox_run(source, *args):
    p = subprocess.run([sys.executable, os.path.join(source, "tools", "dosbox-run"), "--headless", *args],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=200,
                       env=dict(os.environ, KESTRANO_BUILD=BUILD))
    return p.returncode, p.stderr + p.stdout  # stdout last: its last line is the product's


ARGS = None  # the command line, parsed below


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()



def product_ended(out, product_line, keys, last):
    """What is wrong with a --run's out folder: exit-codes.txt with the show's
    lines then `product_line`, and save/KESTRANO.SAV from a first run with
    `keys` keys, the last of them the BIOS word `last`."""
    failures = []
    codes = read_file(os.path.join(out, "exit-codes.txt")).decode()
    if codes != f"INSTALL 0\nINTRO 0\nVGADUMP 0\nTEXTSCR 0\n{product_line}\n":
        failures.append(f"exit codes {codes!r}")
    saved = read_file(os.path.join(out, "save", "KESTRANO.SAV"))
    if saved != b"KSAV" + struct.pack("<IIHH", 1, keys, last, 0):
        failures.append(f"save/KESTRANO.SAV holds {saved.hex()}")
    return failures

class DosboxRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.evidence = evidence.Evidence("ship_dosbox_run")
        cls.image = os.path.join(ARGS.build, "KESTRANO.IMG")
        cls.top = top = tempfile.mkdtemp(prefix="ship-dosbox-")
        try:
            cls.host = host_run(ARGS.build, top)
            cls.host_tree = read_tree(os.path.join(cls.host["c"], "KESTRANO"))
            cls.host_final = read_rgb(os.path.join(cls.host["screens"], "final.png"))
            cls.before = digest(cls.image)
        except BaseException:
            shutil.rmtree(top, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def run_tool(self, *args):
        """dosbox-run headless; the image is left as it was after every run."""
        rc, text = dosbox_run(ARGS.source, *args)
        self.assertEqual(digest(self.image), self.before, "the floppy image was changed")
        return rc, text

    def fail_with_evidence(self, case, failures, out=None, text=""):
        """Keeps dosbox-run's folder (its outputs, dump and final.png), what
        it said, and the host's console bytes and screens."""
        items = {"host-install.txt": self.host["out"], "host-intro.txt": self.host["intro_out"],
                 "host-screens": Path(self.host["screens"]), "dosbox-run.txt": text}
        if out:
            items["dosbox-run"] = Path(out)
        where = self.evidence.keep(case, items)
        self.fail("\n".join(failures) + f"\nevidence kept in {where}")

    def problems(self, label, out, install=True, intro=True, c=None):
        failures = []
        host, host_tree, host_final = self.host, self.host_tree, self.host_final
        codes = read_file(os.path.join(out, "exit-codes.txt")).decode().split("\n")
        want = ([f"INSTALL 0"] if install else []) + (["INTRO 0", "VGADUMP 0"] if intro else [])
        if [l for l in codes if l] != want:
            failures.append(f"{label}: exit codes {codes}, expected {want}")
        if install:
            got = read_file(os.path.join(out, "install.txt"))
            if got != host["out"]:
                failures.append(f"{label}: INSTALL printed {got!r}, the host {host['out']!r}")
        tree = read_tree(os.path.join(c or os.path.join(out, "c"), "KESTRANO"))
        if tree != host_tree:
            failures.append(f"{label}: installed tree {sorted(tree)} differs from the host's {sorted(host_tree)}")
        if intro:
            png = os.path.join(out, "final.png")
            if not os.path.exists(png):
                failures.append(f"{label}: no final.png")
            else:
                final = read_rgb(png)
                if final != host_final:
                    failures.append(f"{label}: final.png differs from the host's: "
                                    + first_difference(final[2], host_final[2], final[0]))
        elif os.path.exists(os.path.join(out, "final.png")):
            failures.append(f"{label}: a final.png without a show")
        return failures

    def test_host_run(self):
        host = self.host
        self.assertTrue(host["rc"] == 0 and host["intro_rc"] == 0 and "SAVE" in self.host_tree,
                        f"the host run failed: {host['out']!r}, exit codes {host['rc']}, {host['intro_rc']}")

    def test_install_and_intro(self):
        out = os.path.join(self.top, "whole")
        rc, text = self.run_tool(self.image, "--out", out)
        failures = [] if rc == 0 else [f"dosbox-run: exit code {rc}: {text}"]
        failures += self.problems("install and intro", out)
        for name in ("install.txt", "intro.txt", "exit-codes.txt", "tree.txt", "final.png"):
            if os.path.join(out, name) not in text:
                failures.append(f"dosbox-run did not say where {name} is: {text}")
        if failures:
            self.fail_with_evidence("install-and-intro", failures, out, text)

    def test_the_halves(self):
        """--install-only, then --intro-only from the C: it left."""
        half = os.path.join(self.top, "install")
        rc, text = self.run_tool(self.image, "--out", half, "--install-only")
        failures = self.problems("--install-only", half, intro=False)
        shown = os.path.join(self.top, "intro")
        rc2, text2 = self.run_tool("--out", shown, "--intro-only", os.path.join(half, "c"))
        if rc or rc2:
            failures.append(f"the halves: exit codes {rc}, {rc2}: {text} {text2}")
        failures += self.problems("--intro-only", shown, install=False, c=os.path.join(half, "c"))
        if failures:
            self.fail_with_evidence("halves", failures, self.top, text + text2)

    def test_intro_only_without_kestrano(self):
        rc, text = self.run_tool("--out", os.path.join(self.top, "none"), "--intro-only", self.top)
        self.assertTrue(rc != 0 and "no KESTRANO" in text,
                        f"--intro-only from a folder without KESTRANO: exit code {rc}: {text}")

    def test_no_finished_install_claimed(self):
        """A floppy the installer stops on (a read-only file cannot be
        opened) still ends INSTALL with exit code 0: dosbox-run must not call
        that a finished install, nor a disk without INSTALL.COM a run."""
        top = self.top
        pc = os.path.join(ARGS.build, "pc")
        stops = make_floppy(os.path.join(top, "stops.img"), [
            {"path": "INSTALL.COM", "data": read_file(os.path.join(pc, "install", "INSTALL.COM"))},
            {"path": "LOCKED.TXT", "data": b"read-only", "attrs": "r"},
            {"path": "DATA", "dir": True},
            {"path": "DATA/X.DAT", "data": b"x"}])
        empty = make_floppy(os.path.join(top, "empty.img"), [{"path": "README.TXT", "data": b"no programs"}])
        for label, img, says in (("a floppy the installer stops on", stops, "INCOMPLETE"),
                                 ("a floppy without INSTALL.COM", empty, "holds no INSTALL.COM")):
            with self.subTest(case=label):
                out = os.path.join(top, "bad-" + os.path.basename(img))
                rc, text = self.run_tool(img, "--out", out, "--install-only")
                if rc != 3 or says not in text:
                    self.fail_with_evidence(label, [f"{label}: dosbox-run exit code {rc}: {text}"], out, text)

    def test_no_intro_on_the_floppy(self):
        """A whole install of a floppy without INTRO.COM: the batch finds no
        show to run, which is the show's failure (4), and neither the intro
        nor the dump is told as having run."""
        pc = os.path.join(ARGS.build, "pc")
        img = make_floppy(os.path.join(self.top, "nointro.img"), [
            {"path": "INSTALL.COM", "data": read_file(os.path.join(pc, "install", "INSTALL.COM"))},
            {"path": "README.TXT", "data": b"no show"},
            {"path": "DATA", "dir": True},
            {"path": "DATA/X.DAT", "data": b"x"}])
        out = os.path.join(self.top, "nointro")
        rc, text = self.run_tool(img, "--out", out)
        codes = read_file(os.path.join(out, "exit-codes.txt"), None)
        if rc != 4 or "holds no INTRO.COM" not in text or "install: complete" not in text or \
                codes != b"INSTALL 0\nINTRO not run\nVGADUMP not run\n":
            self.fail_with_evidence("no-intro", [f"exit code {rc}, exit codes {codes!r}: {text}"], out, text)

    def test_a_product_floppy(self):
        """A floppy of another product, in another format, built by floppy
        build: dosbox-run installs it whole and shows its own pictures, the
        host's final screen of that floppy."""
        top = os.path.join(self.top, "product")
        image, folder = make_product(ARGS.build, top, kb=720)
        host = host_run(ARGS.build, top, floppy=folder)
        before = digest(image)
        out = os.path.join(top, "out")
        rc, text = dosbox_run(ARGS.source, image, "--out", out)
        failures = [] if rc == 0 and "install: complete" in text else [f"dosbox-run: exit code {rc}: {text}"]
        if digest(image) != before:
            failures.append("the product floppy was changed")
        if read_file(os.path.join(out, "install.txt")) != host["out"]:
            failures.append(f"INSTALL printed {read_file(os.path.join(out, 'install.txt'))!r}, the host {host['out']!r}")
        tree = read_tree(os.path.join(out, "c", "KESTRANO"))
        if tree != read_tree(os.path.join(host["c"], "KESTRANO")) or tree.get("GAME.EXE") != bytes(range(256)) * 100:
            failures.append(f"the installed tree {sorted(tree)} is not the host's")
        host_final = read_rgb(os.path.join(host["screens"], "final.png"))
        if host_final == self.host_final:
            failures.append("the product's final screen is the sample's: the product's pictures did not show")
        if not os.path.exists(os.path.join(out, "final.png")) or read_rgb(os.path.join(out, "final.png")) != host_final:
            failures.append("final.png is not the host's final screen of the product floppy")
        if failures:
            self.fail_with_evidence("product", failures, out, text)

    def test_show_failed(self):
        """A floppy that installs whole but whose show stops (no pictures):
        exit code 4, the install reported complete."""
        pc = os.path.join(ARGS.build, "pc")
        img = make_floppy(os.path.join(self.top, "noshow.img"), [
            {"path": name, "data": read_file(os.path.join(pc, folder, name))}
            for folder, name in (("install", "INSTALL.COM"), ("intro", "INTRO.COM"))] + [
            {"path": "DATA", "dir": True}, {"path": "DATA/X.DAT", "data": b"x"}])
        out = os.path.join(self.top, "noshow")
        rc, text = self.run_tool(img, "--out", out)
        codes = read_file(os.path.join(out, "exit-codes.txt")).decode()
        if rc != 4 or "install: complete" not in text or codes.startswith("INSTALL 0\nINTRO 0\n"):
            self.fail_with_evidence("show-failed", [f"exit code {rc}, exit codes {codes!r}"], out, text)

    def test_run_refused(self):
        """--run of a program INSTALL does not copy, or a line DOS cannot
        carry: exit code 1 with floppy check's reason (and not the floppy
        command's name before it), and nothing run."""
        for given, reason in (("GAME.EXE", "GAME.EXE is not among the files INSTALL copies"),
                              ("README.TXT", "README.TXT is no DOS program name"),
                              ("KESTRANO.COM > C:\\X", "holds >"),
                              ("KESTRANO.COM " + "x" * 120, "a DOS command line holds at most 126")):
            with self.subTest(given):
                out = os.path.join(self.top, "refused")
                rc, text = self.run_tool(self.image, "--out", out, "--run", given)
                self.assertEqual(rc, 1, text)
                self.assertIn(reason, text)
                self.assertRegex(text, r"^dosbox-run: (--run|KESTRANO)")
                self.assertFalse(os.path.exists(os.path.join(out, "exit-codes.txt")), text)
        rc, text = self.run_tool(self.image, "--install-only", "--run", "KESTRANO.COM")
        self.assertEqual(rc, 1, text)
        self.assertIn("--install-only runs no show", text)

    def test_run_product(self):
        """A product whose batch types A, Up and Esc for the sample product:
        every program ends with 0, the batch's exit code is the product's,
        and save/ holds its save file after one run of three keys."""
        top = os.path.join(self.top, "run")
        product = os.path.join(top, "product")
        shutil.copytree(os.path.join(ARGS.build, "sample-product"), product)
        shutil.copy(os.path.join(ARGS.build, "pc", "dev", "putkeys", "PUTKEYS.COM"), product)
        with open(os.path.join(product, "PLAY.BAT"), "wb") as f:
            f.write(b"@ECHO OFF\r\nPUTKEYS 1E61 48E0 011B\r\nKESTRANO\r\n")
        image = os.path.join(top, "PLAY.IMG")
        p = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "build", product, image],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        out = os.path.join(top, "out")
        rc, text = dosbox_run(ARGS.source, image, "--out", out, "--run", "play.bat")
        failures = [] if rc == 0 and "install: complete" in text else [f"dosbox-run: exit code {rc}: {text}"]
        failures += product_ended(out, "PLAY.BAT 0", keys=3, last=0x011B)
        if failures:
            self.fail_with_evidence("run-product", failures, out, text)

    def test_run_timeout(self):
        """The sample product with no key to end it: stopped at --timeout,
        a message naming it, exit code 5; what it saved at its start is in
        save/."""
        out = os.path.join(self.top, "timeout")
        rc, text = self.run_tool(self.image, "--out", out, "--run", "KESTRANO.COM", "--timeout", "25")
        failures = [] if rc == 5 else [f"exit code {rc}"]
        if "KESTRANO.COM did not finish within 25 s" not in text:
            failures.append("no message naming the product")
        if not text.rstrip().endswith("product: KESTRANO.COM did not finish"):
            failures.append("the last line is not the product's")
        failures += product_ended(out, "KESTRANO.COM did not finish", keys=0, last=0)
        if failures:
            self.fail_with_evidence("run-timeout", failures, out, text)

    def test_text_product_on_a_clean_screen(self):
        """A text product run after the show by its batch (a key typed for
        it) is given what a freshly started DOSBox has: mode 3, 80 columns,
        page 0, the cursor at the top left in its usual shape, the palette
        and DAC of the adapter dump before anything ran; its line is the
        only text on the screen.  It ends with 7: that is in exit-codes.txt
        and the last line, and dosbox-run ends with 0.  And in one DOSBox
        session, the whole adapter dump after the show and TEXTSCR.COM is
        the dump taken before anything ran."""
        top = os.path.join(self.top, "text")
        product = os.path.join(top, "product")
        shutil.copytree(os.path.join(ARGS.source, "samples"), product)
        shutil.copy(assembled(top, "text_product.S", "TEXT.COM"), product)
        shutil.copy(os.path.join(ARGS.build, "pc", "dev", "putkeys", "PUTKEYS.COM"), product)
        with open(os.path.join(product, "PLAY.BAT"), "wb") as f:
            f.write(b"@ECHO OFF\r\nPUTKEYS 1C0D\r\nTEXT\r\n")
        image = os.path.join(top, "TEXT.IMG")
        p = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "build", product, image],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        out = os.path.join(top, "out")
        rc, text = dosbox_run(ARGS.source, image, "--out", out, "--run", "PLAY.BAT")
        failures = [] if rc == 0 else [f"dosbox-run: exit code {rc}: {text}"]
        # The adapter as DOSBox starts, and after the show and TEXTSCR.COM,
        # from the tree that run installed.
        c = os.path.join(out, "c")
        for folder, name in (("vgadump", "VGADUMP.COM"), ("textscreen", "TEXTSCR.COM")):
            shutil.copy(os.path.join(ARGS.build, "pc", "tools", folder, name), c)
        codes = [code for _, code in run_dosbox(c, ["VGADUMP.COM START.BIN", "@CD KESTRANO", "INTRO.COM", "@CD \\",
                                                    "TEXTSCR.COM", "VGADUMP.COM AFTER.BIN"], timeout=120)]
        fresh = read_file(os.path.join(c, "START.BIN"), None) or b""
        if codes != [0] * 4 or len(fresh) != 816 or read_file(os.path.join(c, "AFTER.BIN"), None) != fresh:
            failures.append(f"the adapter after the show and TEXTSCR.COM is not as DOSBox starts (exit codes {codes})")
        codes = read_file(os.path.join(out, "exit-codes.txt"))
        if codes != b"INSTALL 0\nINTRO 0\nVGADUMP 0\nTEXTSCR 0\nPLAY.BAT 7\n":
            failures.append(f"exit codes {codes!r}")
        if not text.rstrip().endswith("product: PLAY.BAT exit code 7"):
            failures.append("the last line is not the product's exit code")
        given = read_file(os.path.join(out, "save", "SCREEN.DAT"), None) or b""
        if len(given) != 8 + 17 + 768 + 4000:
            failures.append(f"SCREEN.DAT holds {len(given)} bytes")
        else:
            state, palette, dac, screen = given[:8], given[8:25], given[25:793], given[793:]
            if state != bytes([3, 80, 0, 0, 0, 0, 7, 6]):
                failures.append(f"mode, columns, page, cursor and its shape: {state.hex(' ')}")
            if fresh[5] != 3 or palette != fresh[784:801] or dac != fresh[16:784]:
                failures.append("the palette or the DAC is not a fresh DOSBox's")
            line = b"TEXT: a line through DOS, on the screen it was given"
            want = bytearray(b" \x07" * 2000)
            want[0:2 * len(line):2] = line
            if screen != bytes(want):
                cells = [i // 2 for i in range(0, 4000, 2) if screen[i:i + 2] != want[i:i + 2]]
                failures.append(f"the screen is not the product's line alone: {len(cells)} cells differ, "
                                f"the first at row {cells[0] // 80} column {cells[0] % 80}")
        if failures:
            self.fail_with_evidence("text-product", failures, out, text)

    def test_installed_names(self):
        """Installed, the floppy command is kestrano-floppy: a refusal says
        floppy check's reason without that name before it."""
        tree = os.path.join(self.top, "installed")
        share = os.path.join(tree, "share", "kestrano")
        os.makedirs(share)
        os.makedirs(os.path.join(tree, "bin"))
        os.makedirs(os.path.join(tree, "libexec", "kestrano"))
        shutil.copy(os.path.join(ARGS.source, "tools", "dosbox-run"), os.path.join(tree, "bin", "kestrano-dosbox-run"))
        os.symlink(os.path.join(ARGS.build, "tools", "floppy", "floppy"), os.path.join(tree, "bin", "kestrano-floppy"))
        os.symlink(os.path.join(ARGS.build, "tools", "floppy", "dumppng"),
                   os.path.join(tree, "libexec", "kestrano", "dumppng"))
        for folder, name in (("vgadump", "VGADUMP.COM"), ("textscreen", "TEXTSCR.COM")):
            shutil.copy(os.path.join(ARGS.build, "pc", "tools", folder, name), share)
        p = subprocess.run([sys.executable, os.path.join(tree, "bin", "kestrano-dosbox-run"), self.image,
                            "--headless", "--out", os.path.join(self.top, "installed-out"), "--run", "GAME.EXE"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertTrue(p.stderr.startswith('kestrano-dosbox-run: --run "GAME.EXE" refused: GAME.EXE is not'),
                        p.stderr)

    def test_out_folder_of_other_files_refused(self):
        """An --out folder holding someone's files is refused and left as it was."""
        theirs = os.path.join(self.top, "theirs")
        os.makedirs(os.path.join(theirs, "c"))
        with open(os.path.join(theirs, "c", "KEEP.TXT"), "w") as f:
            f.write("mine")
        rc, text = self.run_tool(self.image, "--out", theirs)
        self.assertTrue(rc != 0 and sorted(read_tree(theirs)) == ["c", "c/KEEP.TXT"],
                        f"--out a folder of other files: exit code {rc}, left {sorted(read_tree(theirs))}")


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source().parse_args(mine)
    BUILD = os.path.abspath(ARGS.build)
    unit.main(rest)
