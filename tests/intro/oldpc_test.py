#!/usr/bin/env python3
"""The programs on PCs they cannot serve, and on those they can.

    oldpc_test.py --group host     --intro build/intro/intro --install build/install/install
    oldpc_test.py --group adapters ... --pc build/pc     DOSBox 0.74 with machine=ega, cga, tandy, hercules
    oldpc_test.py --group cpus     ... --pc build/pc     DOSBox-X (WebAssembly) with cputype=8086, 286, 386

Before a 386 both programs print one line and end with 240, before any
386 instruction runs (an older processor would hang on the first one).
Without a VGA the intro prints one line and ends with 241 at once; INSTALL
needs no VGA and installs as on any PC.  Each case on an emulated PC is held
to the host programs on the same files: the host intro with PCM_ADAPTER set
to the same adapter, the host install on the same floppy.  Exit code 77 when
DOSBox-X (the npm package emulators) is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

NEEDS_386 = b"This program needs a 386 or later processor.\r\n"
NEEDS_VGA = b"The picture show needs a VGA.\r\n"
EXIT_NEEDS_386 = 240
EXIT_NO_VGA = 241

# A small install floppy: files in the root and in DATA, the show's pictures
# among them, so that an intro that went on would find them and run its 12 s.
SAMPLES = os.path.join(ROOT, "samples", "DATA")


def floppy_entries():
    entries = [{"path": "README.TXT", "data": b"KESTRANO\r\n" * 40},
               {"path": "DATA", "dir": True}]
    for name in sorted(os.listdir(SAMPLES)):
        with open(os.path.join(SAMPLES, name), "rb") as f:
            entries.append({"path": "DATA/" + name, "data": f.read()})
    return entries


def host_env(**settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    env.update(settings)
    return env


def run_host_intro(cwd, adapter, trace=None):
    env = host_env(PCM_CLOCK="virtual", PCM_ADAPTER=adapter)
    if trace:
        env["PCM_TRACE"] = trace
    r = subprocess.run([ARGS.intro], cwd=cwd, env=env, capture_output=True, timeout=60)
    return r.stdout, r.returncode, r.stderr


def run_host_install(args, **drives):
    env = host_env(**drives)
    r = subprocess.run([ARGS.install] + args, env=env, capture_output=True, timeout=60)
    return r.stdout, r.returncode


class Top(unittest.TestCase):
    """A scratch folder per class, and the show's files in SHOW below it."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.abspath(ARGS.harness))
        cls.top = tempfile.mkdtemp(prefix="oldpc-")
        cls.show = os.path.join(cls.top, "show")
        shutil.copytree(SAMPLES, os.path.join(cls.show, "DATA"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)


class HostAdapters(Top):
    """PCM_ADAPTER: the host model's display combination answer."""

    def test_without_vga_one_line_and_no_show(self):
        """Every adapter but a VGA: the line, 241, and not one DOS call or
        BIOS request after the display combination call (no memory taken, no
        file opened, no mode set, so no wait either)."""
        for adapter in ("mcga", "ega", "cga", "hercules", "EGA"):
            with self.subTest(adapter=adapter):
                trace = os.path.join(self.top, f"trace-{adapter}.txt")
                out, rc, err = run_host_intro(self.show, adapter, trace)
                self.assertEqual((out, rc), (NEEDS_VGA, EXIT_NO_VGA), err)
                with open(trace) as f:
                    lines = [l.strip() for l in f if l.strip()]
                self.assertEqual(lines[0][:12], "bios ax=1A00", lines)
                self.assertTrue(all(l == "dos write to standard output = 0" for l in lines[1:]), lines)

    def test_vga_runs_the_show(self):
        """Unset, empty or "vga": the show runs to its end."""
        for adapter in ("", "vga", "VGA"):
            with self.subTest(adapter=adapter):
                out, rc, err = run_host_intro(self.show, adapter)
                self.assertEqual((out, rc), (b"", 0), err)

    def test_malformed_setting(self):
        out, rc, err = run_host_intro(self.show, "svga")
        self.assertEqual((out, rc), (b"", 1))
        self.assertIn(b"PCM_ADAPTER", err)


class DosboxAdapters(Top):
    """DOSBox 0.74 as an EGA, CGA, Tandy and Hercules PC: the intro ends at
    once with its line, INSTALL installs the floppy as the host install does."""

    MACHINES = ("ega", "cga", "tandy", "hercules")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        from disks import make_floppy, make_host_tree, read_tree
        from dosbox import run_dosbox
        entries = floppy_entries()
        cls.image = make_floppy(os.path.join(cls.top, "floppy.img"), entries)
        floppy = make_host_tree(os.path.join(cls.top, "floppy"), entries)
        host_c = os.path.join(cls.top, "host-c")
        os.makedirs(host_c)
        cls.host_install = run_host_install(["C:\\KESTRANO"], PCM_DRIVE_A=floppy, PCM_DRIVE_C=host_c)
        cls.host_tree = read_tree(os.path.join(host_c, "KESTRANO"))
        cls.results = {}
        for machine in cls.MACHINES:
            c = os.path.join(cls.top, machine)
            shutil.copytree(cls.show, os.path.join(c, "SHOW"))
            for com in ("intro/INTRO.COM", "install/INSTALL.COM"):
                shutil.copy(os.path.join(ARGS.pc, com), c)
            got = run_dosbox(c, ["@CD \\SHOW", "C:\\INTRO.COM", "@CD \\", "C:\\INSTALL.COM C:\\KESTRANO"],
                             a_image=cls.image, timeout=120, config=f"[dosbox]\nmachine={machine}\n",
                             log=os.path.join(cls.top, f"log-{machine}"))
            cls.results[machine] = (got, read_tree(os.path.join(c, "KESTRANO")))

    def test_intro_ends_with_its_line(self):
        """The same bytes and exit code as the host intro on that adapter;
        a show that went on would have ended with 0 after 12 s."""
        for machine in self.MACHINES:
            with self.subTest(machine=machine):
                (intro, _), _ = self.results[machine]
                host = run_host_intro(self.show, machine)[:2]
                self.assertEqual(intro, host)
                self.assertEqual(intro, (NEEDS_VGA, EXIT_NO_VGA))

    def test_install_installs(self):
        self.assertEqual(self.host_install[1], 0)
        self.assertIn("DATA/KESTRANO.APK", self.host_tree)
        for machine in self.MACHINES:
            with self.subTest(machine=machine):
                (_, install), tree = self.results[machine]
                self.assertEqual(install, self.host_install)
                self.assertEqual(sorted(tree), sorted(self.host_tree))
                differ = [n for n in tree if tree[n] != self.host_tree[n]]
                self.assertEqual(differ, [], "files that differ from the host install's")


class DosboxXProcessors(Top):
    """DOSBox-X (core=normal) as an 8086, a 286 and a 386, and as an MCGA PC
    with a 386 or later."""

    CASES = (  # name, configuration, programs and what each prints and ends with
        ("8086", "[cpu]\ncputype=8086\ncore=normal\n", "needs386"),
        ("286", "[cpu]\ncputype=286\ncore=normal\n", "needs386"),
        ("386", "[cpu]\ncputype=386\ncore=normal\n", "as the host"),
        ("mcga", "[dosbox]\nmachine=mcga\n", "as the host"),
    )

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        import wasm_dos
        if wasm_dos.available():
            raise unittest.SkipTest(wasm_dos.available())
        cls.results = {}
        for name, config, _ in cls.CASES:
            c = os.path.join(cls.top, name)
            # No DATA for the intro: on a 386 with a VGA it ends after its
            # first pause with exit code 3, as the host intro does.
            os.makedirs(c)
            for com in ("intro/INTRO.COM", "install/INSTALL.COM", "tools/vgadump/VGADUMP.COM"):
                shutil.copy(os.path.join(ARGS.pc, com), c)
            cls.results[name] = wasm_dos.run_wasm(
                c, ["INTRO.COM", "INSTALL.COM", "VGADUMP.COM D.BIN"], timeout=90, config=config,
                log=os.path.join(cls.top, f"log-{name}"))

    def test_cases(self):
        empty = os.path.join(self.top, "empty")
        os.makedirs(empty)
        host_install = run_host_install([], PCM_DRIVE_C=empty)  # no argument: the usage text
        for name, _, want in self.CASES:
            with self.subTest(case=name):
                intro, install, vgadump = self.results[name]
                if want == "needs386":
                    # VGADUMP.COM has the same start code: every program does it.
                    for got in (intro, install, vgadump):
                        self.assertEqual(got, (NEEDS_386, EXIT_NEEDS_386))
                    continue
                adapter = "mcga" if name == "mcga" else "vga"
                self.assertEqual(intro, run_host_intro(empty, adapter)[:2])
                self.assertEqual(install, host_install)


GROUPS = {"host": [HostAdapters], "adapters": [DosboxAdapters], "cpus": [DosboxXProcessors]}
ARGS = None


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True, choices=sorted(GROUPS))
    ap.add_argument("--intro", required=True)
    ap.add_argument("--install", required=True)
    ap.add_argument("--pc")
    ap.add_argument("--harness", default=os.path.join(HERE, "..", "harness"))
    sys.path.insert(0, os.path.join(HERE, "..", "harness"))
    import unit
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    ARGS.intro, ARGS.install = os.path.abspath(ARGS.intro), os.path.abspath(ARGS.install)
    ARGS.pc = ARGS.pc and os.path.abspath(ARGS.pc)
    module = sys.modules[__name__]
    for name, groups in GROUPS.items():
        if name != ARGS.group:
            for g in groups:
                delattr(module, g.__name__)
    unit.main(rest, module=module)


if __name__ == "__main__":
    main()
