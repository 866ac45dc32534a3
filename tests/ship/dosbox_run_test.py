#!/usr/bin/env python3
"""tools/dosbox-run --headless on the built floppy, against the host programs
on the same floppy: the installed tree, the installer's console bytes, the
exit codes and the final screen (drawn from the adapter dump after the show)
must be the host's, pixel for pixel; the image is left as it was.  Then the
two halves alone: --install-only, and --intro-only from the C: it left.

    dosbox_run_test.py --build build/host --source .
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

from ship import first_difference, host_run, read_rgb, read_tree


BUILD = None  # the build tree under test, for dosbox-run's tools


def dosbox_run(source, *args):
    p = subprocess.run([sys.executable, os.path.join(source, "tools", "dosbox-run"), "--headless", *args],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=200,
                       env=dict(os.environ, KESTRANO_BUILD=BUILD))
    return p.returncode, p.stdout + p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    global BUILD
    BUILD = os.path.abspath(a.build)
    image = os.path.join(a.build, "KESTRANO.IMG")
    failures = []
    top = tempfile.mkdtemp(prefix="ship-dosbox-")
    try:
        host = host_run(a.build, top)
        host_tree = read_tree(os.path.join(host["c"], "KESTRANO"))
        host_final = read_rgb(os.path.join(host["screens"], "final.png"))
        if host["rc"] != 0 or host["intro_rc"] != 0 or "SAVE" not in host_tree:
            failures.append(f"the host run failed: {host['out']!r}, exit codes {host['rc']}, {host['intro_rc']}")
        before = hashlib.sha256(open(image, "rb").read()).hexdigest()

        def check(label, out, install=True, intro=True, c=None):
            codes = open(os.path.join(out, "exit-codes.txt")).read().split("\n")
            want = ([f"INSTALL 0"] if install else []) + (["INTRO 0", "VGADUMP 0"] if intro else [])
            if [l for l in codes if l] != want:
                failures.append(f"{label}: exit codes {codes}, expected {want}")
            if install:
                got = open(os.path.join(out, "install.txt"), "rb").read()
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

        out = os.path.join(top, "whole")
        rc, text = dosbox_run(a.source, image, "--out", out)
        if rc != 0:
            failures.append(f"dosbox-run: exit code {rc}: {text}")
        check("install and intro", out)
        for name in ("install.txt", "intro.txt", "exit-codes.txt", "tree.txt", "final.png"):
            if os.path.join(out, name) not in text:
                failures.append(f"dosbox-run did not say where {name} is: {text}")

        half = os.path.join(top, "install")
        rc, text = dosbox_run(a.source, image, "--out", half, "--install-only")
        check("--install-only", half, intro=False)
        shown = os.path.join(top, "intro")
        rc2, text2 = dosbox_run(a.source, "--out", shown, "--intro-only", os.path.join(half, "c"))
        if rc or rc2:
            failures.append(f"the halves: exit codes {rc}, {rc2}: {text} {text2}")
        check("--intro-only", shown, install=False, c=os.path.join(half, "c"))

        rc, text = dosbox_run(a.source, "--out", os.path.join(top, "none"), "--intro-only", top)
        if rc == 0 or "no KESTRANO" not in text:
            failures.append(f"--intro-only from a folder without KESTRANO: exit code {rc}: {text}")

        # A floppy the installer stops on (a read-only file cannot be opened)
        # still ends INSTALL with exit code 0: dosbox-run must not call that
        # a finished install, nor a disk without INSTALL.COM a run.
        from disks import make_floppy
        pc = os.path.join(a.build, "pc")
        stops = make_floppy(os.path.join(top, "stops.img"), [
            {"path": "INSTALL.COM", "data": open(os.path.join(pc, "install", "INSTALL.COM"), "rb").read()},
            {"path": "LOCKED.TXT", "data": b"read-only", "attrs": "r"},
            {"path": "DATA", "dir": True},
            {"path": "DATA/X.DAT", "data": b"x"}])
        empty = make_floppy(os.path.join(top, "empty.img"), [{"path": "README.TXT", "data": b"no programs"}])
        for label, img, says in (("a floppy the installer stops on", stops, "INCOMPLETE"),
                                 ("a floppy without INSTALL.COM", empty, "holds no INSTALL.COM")):
            rc, text = dosbox_run(a.source, img, "--out", os.path.join(top, "bad"), "--install-only")
            if rc == 0 or says not in text:
                failures.append(f"{label}: dosbox-run exit code {rc}: {text}")

        # An --out folder holding someone's files is refused and left as it was.
        theirs = os.path.join(top, "theirs")
        os.makedirs(os.path.join(theirs, "c"))
        open(os.path.join(theirs, "c", "KEEP.TXT"), "w").write("mine")
        rc, text = dosbox_run(a.source, image, "--out", theirs)
        if rc == 0 or sorted(read_tree(theirs)) != ["c", "c/KEEP.TXT"]:
            failures.append(f"--out a folder of other files: exit code {rc}, left {sorted(read_tree(theirs))}")

        if hashlib.sha256(open(image, "rb").read()).hexdigest() != before:
            failures.append("the floppy image was changed")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    if not failures:
        print("ok: dosbox-run installed the host's tree and ended on the host's final screen")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
