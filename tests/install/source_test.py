#!/usr/bin/env python3
"""The installer never counts a damaged source as copied and never harms its
source: the host `install` and, with --pc, INSTALL.COM in DOSBox, on the same
cases, compared with the case and with each other.

    source_test.py --host build/host/install/install --library fault_inject.so
                   [--pc INSTALL.COM [--engine dosbox-x]]

A damaged floppy is one whose FAT ends a file's cluster chain early while
its directory entry still gives the full size: DOS then reads the file short
without an error.  The pc sees it on a FAT12 image edited so; the host sees
the same through the fault library (FAULT_CUT: the file's reads end at the
same byte).  A copy onto its own source (the destination spelled as the
floppy's root, a second drive on the same directory, a hard link) must be
refused before any file is created.

The reference PC is Debian's DOSBox 0.74; with --engine dosbox-x, DOSBox-X
compiled to WebAssembly (tests/harness/wasm_dos.py), which works on its own
copy of the image, so there the image is not seen to stay unchanged (exit
code 77, a skip, where that engine is missing).  A failed case keeps both
console outputs, both destination trees and the engine's log under the
build's Testing/evidence.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import floppies  # noqa: E402  (puts the harness on the path)
from floppies import directory, file, pattern  # noqa: E402
from disks import make_floppy, make_host_tree, read_file, read_tree  # noqa: E402
from dosbox import run_dosbox  # noqa: E402
import wasm_dos  # noqa: E402
import evidence  # noqa: E402
import unit  # noqa: E402
from scenarios import USAGE, complete, stopped_after  # noqa: E402

HOST_TIMEOUT = 30
CLUSTER = 512  # a 1.44 MB floppy has one sector per cluster

# Written in the order a search finds them on both platforms (by name on
# the host, by directory slot on the image).
LAYOUT = [
    file("ABOUT.TXT", b"KESTRANO install disk\r\n"),
    file("BIG.BIN", pattern(70001, 5)),        # pieces
    directory("DATA"),
    file("DATA/PAL.DAT", pattern(48, 6)),
    file("DATA/SMALL.BIN", pattern(30000, 7)),  # one block
]
DATA = {e["path"]: e["data"] for e in LAYOUT if not e.get("dir")}


def installed(base="KESTRANO", cut=None, keep=None):
    """The destination tree: files up to (and with) the cut one, which holds
    `keep` bytes of its own and its full size in all (the one-block copy
    writes its block whole); None for `keep` when only its size counts."""
    tree = {base: None, f"{base}/DATA": None}
    for e in LAYOUT:
        if e.get("dir"):
            continue
        tree[f"{base}/{e['path']}"] = e["data"]
        if e["path"] == cut:
            break
    if cut is None:
        tree[f"{base}/SAVE"] = None
    elif "/" not in cut:
        del tree[f"{base}/DATA"]
    return tree


# name, the damaged file and the byte where its chain ends, the argument,
# the console text, the destination drive's tree (None: no tree to compare);
# "same" names the floppy's own drive as the destination.
CASES = [
    dict(name="whole disk", cut=None, args="D:\\KESTRANO", out=complete(4),
         tree=installed()),
    # 65000 bytes and more: the piece loop ends at the first short piece.
    dict(name="pieces, chain cut after two clusters", cut=("BIG.BIN", 2 * CLUSTER),
         args="D:\\KESTRANO", out=stopped_after(1), tree=None),
    dict(name="pieces, chain cut after one cluster", cut=("BIG.BIN", CLUSTER),
         args="D:\\KESTRANO", out=stopped_after(1), tree=None),
    # Below 65000 bytes: one read of the whole size, which delivers less.
    dict(name="one block, chain cut", cut=("DATA/SMALL.BIN", 3 * CLUSTER),
         args="D:\\KESTRANO", out=stopped_after(3), tree=None),
    # The floppy's root under another spelling: refused before any file is
    # made, the disk left as it was.
    dict(name="destination A:\\DATA\\..", cut=None, args="A:\\DATA\\..", out=USAGE, tree=None),
    dict(name="destination a:\\data\\..\\", cut=None, args="a:\\data\\..\\", out=USAGE,
         tree=None),
    # The floppy's DATA directory: the root's files would land among its
    # own files, over any of the same name.
    dict(name="destination A:\\DATA", cut=None, args="A:\\DATA", out=USAGE, tree=None),
]
for c in CASES:
    if c["cut"] and c["tree"] is None:
        c["tree"] = installed(cut=c["cut"][0])
        c["short"] = (f"KESTRANO/{c['cut'][0]}", c["cut"][1])


# ---- a FAT12 image whose chain ends early ------------------------------------

def cut_chain(image, path, keep_bytes):
    """Ends the cluster chain of `path` (DOS names, "/" between levels) after
    the clusters that hold its first keep_bytes bytes, in every FAT copy.
    The directory entry keeps the full size."""
    with open(image, "r+b") as f:
        disk = bytearray(f.read())
        bps, spc, reserved, fats, roots, _, _, spf = struct.unpack_from("<HBHBHHBH", disk, 11)
        fat_at = reserved * bps
        root_at = fat_at + fats * spf * bps
        data_at = root_at + roots * 32
        cluster_bytes = spc * bps

        def entry(c):
            v = struct.unpack_from("<H", disk, fat_at + c + c // 2)[0]
            return v >> 4 if c & 1 else v & 0xFFF

        def set_entry(c, value):
            for copy in range(fats):
                at = fat_at + copy * spf * bps + c + c // 2
                v = struct.unpack_from("<H", disk, at)[0]
                v = (v & 0x000F) | (value << 4) if c & 1 else (v & 0xF000) | value
                struct.pack_into("<H", disk, at, v)

        def chain(c):
            while c < 0xFF8:
                yield c
                c = entry(c)

        def find(slots, name):
            base, _, ext = name.partition(".")
            want = base.ljust(8).encode() + ext.ljust(3).encode()
            for at in slots:
                if disk[at:at + 11] == want:
                    return struct.unpack_from("<H", disk, at + 26)[0]
            raise SystemExit(f"{name} is not on the image")

        slots = range(root_at, data_at, 32)
        levels = path.split("/")
        for level in levels[:-1]:
            first = find(slots, level)
            slots = [data_at + (c - 2) * cluster_bytes + i
                     for c in chain(first) for i in range(0, cluster_bytes, 32)]
        clusters = list(chain(find(slots, levels[-1])))
        keep = max(1, -(-keep_bytes // cluster_bytes))
        assert keep < len(clusters), "the cut must shorten the chain"
        set_entry(clusters[keep - 1], 0xFFF)
        f.seek(0)
        f.write(disk)


# ---- the two platforms ---------------------------------------------------------

def floppy_tree(top):
    return make_host_tree(os.path.join(top, "floppy"), LAYOUT)


def run_host(binary, library, case, top):
    os.makedirs(top)
    floppy = floppy_tree(top)
    d = os.path.join(top, "D")
    os.makedirs(d)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PCM_", "FAULT_"))}
    env.update(PCM_DRIVE_A=floppy, PCM_DRIVE_C=os.path.join(top, "C"), PCM_DRIVE_D=d)
    os.makedirs(env["PCM_DRIVE_C"])
    if case["cut"]:
        env.update(LD_PRELOAD=library, FAULT_CUT=f"{case['cut'][0].split('/')[-1]}:{case['cut'][1]}")
    before = read_tree(floppy)
    p = subprocess.run([binary] + case["args"].split(), env=env, cwd=env["PCM_DRIVE_C"],
                       stdout=subprocess.PIPE, timeout=HOST_TIMEOUT)
    return dict(out=p.stdout, rc=p.returncode, tree=read_tree(d),
                disk_kept=read_tree(floppy) == before, c=read_tree(env["PCM_DRIVE_C"]))


def run_pc(com, case, top, engine="dosbox", log=None):
    os.makedirs(top)
    image = make_floppy(os.path.join(top, "floppy.img"), LAYOUT)
    if case["cut"]:
        cut_chain(image, *case["cut"])
    digest = hashlib.sha256(read_file(image)).hexdigest()
    c, d, w = (os.path.join(top, x) for x in "CDW")
    for x in (c, d, w):
        os.makedirs(x)
    shutil.copy(com, os.path.join(w, "INSTALL.COM"))
    run = run_dosbox if engine == "dosbox" else wasm_dos.run_wasm
    [(out, rc)] = run(c, [f"W:\\INSTALL.COM {case['args']}"], a_image=image, timeout=120,
                      mounts=[("D", d), ("W", w)], log=log)
    kept = hashlib.sha256(read_file(image)).hexdigest() == digest
    return dict(out=out, rc=rc, tree=read_tree(d), disk_kept=kept, c=read_tree(c))


def comparable(result, case):
    """The result with the damaged file's bytes past what it could hold
    reduced to their count: the one-block copy writes its block whole, and
    what memory held past the read is not the same on two machines."""
    r = dict(result)
    if "short" in case and case["short"][0] in r["tree"]:
        path, keep = case["short"]
        data = r["tree"][path]
        r["tree"] = dict(r["tree"], **{path: (data[:keep], len(data))})
    return r


def expected(case):
    tree = dict(case["tree"] or {})
    if "short" in case:
        path, keep = case["short"]
        full = DATA[path.split("/", 1)[1]]
        # Pieces stop at the cut; one block is written whole all the same.
        tree[path] = (full[:keep], len(full) if len(full) < 65000 else keep)
    return dict(out=case["out"], rc=0, tree=tree, disk_kept=True, c={})


def check(label, case, got, failures):
    want = expected(case)
    got = comparable(got, case)
    if case["tree"] is None:
        got = dict(got, tree={})
    for key in ("out", "rc", "tree", "disk_kept", "c"):
        if got[key] != want[key]:
            show = (lambda t: sorted(t) if isinstance(t, dict) else t) if key == "tree" else repr
            failures.append(f"[{case['name']}] {label} {key}:\n    got  {show(got[key])}\n"
                            f"    want {show(want[key])}")
    return got


# Spellings of the source that DOSBox cannot give: a second drive whose
# directory holds the floppy's, and a destination file hard-linked to a
# source file; and a wrong argument count, which has no reason to give.
HOST_ONLY = [("the floppy's directory on a second drive", ["E:\\FLOPPY"], USAGE),
             ("hard link in the destination", ["D:\\KESTRANO"], b"Installing : " + USAGE),
             ("two arguments", ["D:\\X", "D:\\Y"], USAGE)]


def host_only_case(binary, case_top, name, args, out, failures):
    floppy = floppy_tree(case_top)
    d = os.path.join(case_top, "D")
    os.makedirs(os.path.join(d, "KESTRANO"))
    os.link(os.path.join(floppy, "ABOUT.TXT"), os.path.join(d, "KESTRANO", "ABOUT.TXT"))
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PCM_", "FAULT_"))}
    env.update(PCM_DRIVE_A=floppy, PCM_DRIVE_C=d, PCM_DRIVE_D=d, PCM_DRIVE_E=case_top)
    before = read_tree(floppy)
    p = subprocess.run([binary] + args, env=env, cwd=d, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=HOST_TIMEOUT)
    if (p.stdout, p.returncode) != (out, 0):
        failures.append(f"[{name}] host: {p.stdout!r} exit code {p.returncode}")
    if read_tree(floppy) != before:
        failures.append(f"[{name}] host: the floppy was changed")
    if len(args) != 1 and p.stderr:
        failures.append(f"[{name}] host: a reason on standard error: {p.stderr!r}")
    return p


ARGS = None  # the command line, parsed by main()


class Source(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        if a.pc and a.engine != "dosbox" and wasm_dos.available():
            raise unittest.SkipTest(wasm_dos.available())
        cls.engine = {"dosbox": "DOSBox", "dosbox-x": "DOSBox-X"}[a.engine]
        cls.evidence = evidence.Evidence(
            "install_host_source" if not a.pc else
            "install_reference" + ("_x" if a.engine == "dosbox-x" else "") + "_source")
        cls.top = top = tempfile.mkdtemp(prefix="install-source-")
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
                host = [pool.submit(run_host, os.path.abspath(a.host), os.path.abspath(a.library), c,
                                    os.path.join(top, f"host{i}")) for i, c in enumerate(CASES)]
                pc = [pool.submit(run_pc, os.path.abspath(a.pc), c, os.path.join(top, f"pc{i}"),
                                  a.engine, os.path.join(top, f"log{i}"))
                      for i, c in enumerate(CASES)] if a.pc else []
                cls.host = [f.result() for f in host]
                cls.pc = [f.result() for f in pc]
        except BaseException:
            shutil.rmtree(top, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def fail_with_evidence(self, name, items, failures):
        where = self.evidence.keep(name, items)
        self.fail("\n".join(failures) + f"\nevidence kept in {where}")

    def test_cases(self):
        """Each case on the host and, with --pc, on the reference PC: as the
        case says, and the two the same."""
        side = self.engine.lower()
        for i, c in enumerate(CASES):
            with self.subTest(case=c["name"]):
                failures = []
                h = check("host", c, self.host[i], failures)
                items = {"host-out.txt": self.host[i]["out"],
                         "host-tree": Path(os.path.join(self.top, f"host{i}", "D"))}
                if self.pc:
                    p = check(self.engine, c, self.pc[i], failures)
                    if p != h:
                        failures.append(f"[{c['name']}] the host and {self.engine} differ")
                    items.update({f"{side}-out.txt": self.pc[i]["out"],
                                  f"{side}-tree": Path(os.path.join(self.top, f"pc{i}", "D")),
                                  f"{side}-log": Path(os.path.join(self.top, f"log{i}"))})
                if failures:
                    self.fail_with_evidence(c["name"], items, failures)

    def test_host_only(self):
        for i, (name, args, out) in enumerate(HOST_ONLY):
            with self.subTest(case=name):
                failures = []
                case_top = os.path.join(self.top, "extra", str(i))
                p = host_only_case(os.path.abspath(ARGS.host), case_top, name, args, out, failures)
                if failures:
                    self.fail_with_evidence(name, {"host-out.txt": p.stdout, "host-err.txt": p.stderr,
                                                   "host-tree": Path(os.path.join(case_top, "D"))},
                                            failures)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--pc")
    ap.add_argument("--engine", choices=["dosbox", "dosbox-x"], default="dosbox")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)


if __name__ == "__main__":
    main()
