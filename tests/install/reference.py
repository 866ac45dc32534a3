#!/usr/bin/env python3
"""Runs the rows of one group of the scenario table (scenarios.py) on the
host `install` and, with --pc, on INSTALL.COM in DOSBox, and compares each
platform with the row and the two platforms with each other: console bytes,
exit code, the row's destination tree, and C: left as it was.

    reference.py --group standard --host build/install/install [--pc INSTALL.COM [--engine dosbox-x]]

The reference PC is Debian's DOSBox 0.74; with --engine dosbox-x it is
DOSBox-X compiled to WebAssembly under Node (tests/harness/wasm_dos.py), held
to the same rows and the same results as the host.  Exit code 77 when that
engine is missing.  A failed row keeps both console outputs, both trees and
the engine's log under the build's Testing/evidence; arguments after
--unittest go to unittest.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import floppies  # noqa: E402  (puts the harness on the path)
from dosbox import run_dosbox  # noqa: E402
import wasm_dos  # noqa: E402
import evidence  # noqa: E402
import unit  # noqa: E402
from disks import make_host_tree, read_file, read_tree  # noqa: E402
from scenarios import GROUPS, ROWS  # noqa: E402

HOST_TIMEOUT = 30


def prepare_drives(top, rows):
    """One directory per row drive, with the row's `before` entries; C: empty."""
    drives = {"C": os.path.join(top, "C")}
    os.makedirs(drives["C"])
    for r in rows:
        letter = r.get("drive") or r.get("current")
        for l in {r.get("drive"), r.get("current")} - {None, "C"}:
            d = os.path.join(top, l)
            os.makedirs(d, exist_ok=True)
            drives[l] = d
        if r.get("before"):
            make_host_tree(drives[letter], r["before"])
    return drives


def run_host(binary, group, rows, top):
    a_layout, b_layout = GROUPS[group]
    drives = prepare_drives(top, rows)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    for letter, layout in (("A", a_layout), ("B", b_layout)):
        if layout:
            env[f"PCM_DRIVE_{letter}"] = floppies.floppy_tree(os.path.join(top, "floppy" + letter),
                                                              layout)
    for letter, d in drives.items():
        env[f"PCM_DRIVE_{letter}"] = d
    floppies_before = {l: read_tree(env[f"PCM_DRIVE_{l}"]) for l in "AB" if f"PCM_DRIVE_{l}" in env}
    results = []
    for r in rows:
        row_env = dict(env, PCM_DRIVE=r.get("current", "C"), **r.get("env", {}))
        p = subprocess.run([binary] + r["args"].split(), env=row_env, cwd=drives["C"],
                           stdout=subprocess.PIPE, timeout=HOST_TIMEOUT)
        results.append((p.stdout, p.returncode))
    for l, tree in floppies_before.items():
        if read_tree(env[f"PCM_DRIVE_{l}"]) != tree:
            raise AssertionError(f"host: the disk in {l}: was changed")
    return drives, results


def run_pc(com, group, rows, top, engine="dosbox", log=None):
    a_layout, b_layout = GROUPS[group]
    drives = prepare_drives(top, rows)
    images = {}
    for letter, layout in (("A", a_layout), ("B", b_layout)):
        if layout:
            images[letter] = floppies.floppy_image(os.path.join(top, f"floppy{letter}.img"), layout)
    program_dir = os.path.join(top, "PROGRAM")
    os.makedirs(program_dir)
    shutil.copy(com, os.path.join(program_dir, "INSTALL.COM"))
    # DOSBox takes only so many start commands (12 or more hang it at start,
    # seen with 0.74), so the rows' drives are mounted from the batch file.
    # The program lives on W:, so that C: holds nothing but what the
    # installer makes there.
    mounts = [(l, d) for l, d in sorted(drives.items()) if l != "C"] + [("W", program_dir)]
    commands = []
    for r in rows:
        current = r.get("current", "C")
        commands.append(f"@{current}:")
        commands.append(f"W:\\INSTALL.COM {r['args']}".rstrip())
        commands.append("@C:")
    digest = {l: hashlib.sha256(read_file(i)).hexdigest() for l, i in images.items()}
    run = run_dosbox if engine == "dosbox" else wasm_dos.run_wasm
    results = run(drives["C"], commands, a_image=images.get("A"), b_image=images.get("B"),
                  timeout=300, mounts=mounts, log=log)
    for l, i in images.items():
        if hashlib.sha256(read_file(i)).hexdigest() != digest[l]:
            raise AssertionError(f"pc: the image in {l}: was changed")
    return drives, results


def outcome(drives, rows, results):
    out = []
    for r, (stdout, rc) in zip(rows, results):
        tree = read_tree(drives[r["drive"]]) if r.get("drive") else None
        out.append({"out": stdout, "rc": rc, "tree": tree})
    return out, read_tree(drives["C"])


def describe_tree(tree):
    if tree is None:
        return "-"
    return "{" + ", ".join(f"{k}: " + ("dir" if v is None else f"{len(v)} bytes")
                           for k, v in sorted(tree.items())) + "}"


def compare(label, row, got, failures):
    want = {"out": row["out"], "rc": 0, "tree": row.get("tree") if row.get("drive") else None}
    for key in ("out", "rc", "tree"):
        if got[key] != want[key]:
            show = describe_tree if key == "tree" else repr
            failures.append(f"[{row['name']}] {label} {key}:\n    got  {show(got[key])}\n"
                            f"    want {show(want[key])}")


def hidden_and_system_as_plain(layouts):
    """The layouts with the hidden and system marks of their files dropped."""
    def plain_entry(e):
        if e.get("dir") or not set(e.get("attrs", "")) & {"h", "s"}:
            return e
        e = dict(e, attrs="".join(c for c in e["attrs"] if c not in "hs"))
        return e if e["attrs"] else {k: v for k, v in e.items() if k != "attrs"}
    return {name: [plain_entry(e) for e in entries] for name, entries in layouts.items()}


def host_as_dosbox_x(binary, group, rows, top):
    """What the host gives on the group's disks with hidden and system files
    made plain: the result expected of DOSBox-X on the true disks.

    DOSBox-X's find (int 21h 4Eh/4Fh) on a FAT image yields hidden and
    system files for the installer's mask 20h; DOS yields them only when
    the mask holds those bits (DIR shows them only with /A, ATTRIB sees the
    marks), so DOSBox 0.74 and the host follow DOS and DOSBox-X does not.
    Everything else of every row must still be what the host does."""
    saved = floppies.LAYOUTS
    floppies.LAYOUTS = hidden_and_system_as_plain(saved)
    try:
        drives, results = run_host(binary, group, rows, top)
    finally:
        floppies.LAYOUTS = saved
    return outcome(drives, rows, results)[0]


ARGS = None  # the command line, parsed by main()


class Group(unittest.TestCase):
    """The rows of one group: every row a subTest, on the host and, with
    --pc, on the reference PC against the host."""

    @classmethod
    def setUpClass(cls):
        a = ARGS
        if a.engine != "dosbox" and wasm_dos.available():
            raise unittest.SkipTest(wasm_dos.available())
        cls.engine = {"dosbox": "DOSBox", "dosbox-x": "DOSBox-X"}[a.engine]
        name = ("install_host" if not a.pc else
                "install_reference" + ("_x" if a.engine == "dosbox-x" else "")) + f"_{a.group}"
        cls.evidence = evidence.Evidence(name)
        cls.rows = [r for r in ROWS if r["group"] == a.group]
        cls.pc_rows = [r for r in cls.rows if not r.get("host_only")]
        cls.top = top = tempfile.mkdtemp(prefix=f"install-{a.group}-")
        cls.log = os.path.join(top, "engine-log")
        cls.pc = None
        try:
            cls.host_drives, results = run_host(a.host, a.group, cls.rows, os.path.join(top, "host"))
            cls.host, cls.host_c = outcome(cls.host_drives, cls.rows, results)
            if a.pc and cls.pc_rows:
                cls.pc_drives, results = run_pc(a.pc, a.group, cls.pc_rows, os.path.join(top, "pc"),
                                                a.engine, log=cls.log)
                cls.pc, cls.pc_c = outcome(cls.pc_drives, cls.pc_rows, results)
                cls.want = {r["name"]: g for r, g in zip(cls.rows, cls.host)}
                if a.engine == "dosbox-x":
                    expected = host_as_dosbox_x(a.host, a.group, cls.pc_rows, os.path.join(top, "host-x"))
                    cls.want = {r["name"]: g for r, g in zip(cls.pc_rows, expected)}
        except BaseException:
            shutil.rmtree(top, ignore_errors=True)
            raise
        print(f"{len(cls.rows)} rows on the host" + (f", {len(cls.pc_rows)} in {cls.engine}" if a.pc else ""))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def fail_with_evidence(self, row, failures):
        """Keeps the row's console outputs and destination trees (and the
        engine's log) and fails with the differences and where they are."""
        side = self.engine.lower()
        items = {}
        host = next((g for r, g in zip(self.rows, self.host) if r is row), None)
        if host is not None:
            items["host-out.txt"] = host["out"]
        if row.get("drive"):
            items["host-tree"] = Path(self.host_drives[row["drive"]])
        if self.pc is not None:
            pc = next((g for r, g in zip(self.pc_rows, self.pc) if r is row), None)
            if pc is not None:
                items[f"{side}-out.txt"] = pc["out"]
                items[f"{side}-log"] = Path(self.log)
                if row.get("drive"):
                    items[f"{side}-tree"] = Path(self.pc_drives[row["drive"]])
        where = self.evidence.keep(row["name"], items)
        self.fail("\n".join(failures) + f"\nevidence kept in {where}")

    def test_host_rows(self):
        """Console bytes, exit code and the row's tree as the row says."""
        for r, got in zip(self.rows, self.host):
            with self.subTest(row=r["name"]):
                failures = []
                compare("host", r, got, failures)
                if failures:
                    self.fail_with_evidence(r, failures)

    def test_host_leaves_c_empty(self):
        self.assertFalse(self.host_c, f"host: C: is no longer empty: {describe_tree(self.host_c)}")

    def test_reference_pc_rows(self):
        """The reference PC as the row says (DOSBox) and as the host gives
        (both engines, DOSBox-X on its known difference)."""
        if self.pc is None:
            self.skipTest("no --pc, or no row the reference PC can show")
        engine = self.engine
        for r, got in zip(self.pc_rows, self.pc):
            with self.subTest(row=r["name"]):
                failures = []
                if ARGS.engine == "dosbox":
                    compare("pc", r, got, failures)
                want = self.want[r["name"]]
                if got != want:
                    failures.append(f"[{r['name']}] the host and {engine} differ: "
                                    + "; ".join(f"{k}: {engine} {describe_tree(got[k]) if k == 'tree' else repr(got[k])}, "
                                                f"host {describe_tree(want[k]) if k == 'tree' else repr(want[k])}"
                                                for k in ("out", "rc", "tree") if got[k] != want[k]))
                if failures:
                    self.fail_with_evidence(r, failures)

    def test_reference_pc_leaves_c_empty(self):
        if self.pc is None:
            self.skipTest("no --pc, or no row the reference PC can show")
        self.assertFalse(self.pc_c, f"pc: C: is no longer empty: {describe_tree(self.pc_c)}")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True, choices=sorted(GROUPS))
    ap.add_argument("--host", required=True)
    ap.add_argument("--pc")
    ap.add_argument("--engine", choices=["dosbox", "dosbox-x"], default="dosbox")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)


if __name__ == "__main__":
    main()
