#!/usr/bin/env python3
"""The host installer beside `cp -r` of the same floppy tree, in one run.

    install_speed.py --install build/host/install/install [--sample | --files N --megabytes M]
                     [--repeat R] [--root REPO]

--sample (the default) lays out the sample floppy as dev/demo does: the
pictures of samples/DATA in DATA, a README.TXT and, where built, the two .COM
programs in the root.  --files N --megabytes M lays out N files of M MB in
all, half in the root and half in DATA.  Each of R rounds installs into a
fresh destination and copies with `cp -r` into another; the best round of
each counts.  Prints one line:

    install X.XX s, cp -r Y.YY s, ratio Z

and, with --cpu, a second one with the processor time (user + system) of
each.  Exit code 1 when the installer does not end its run complete.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def layout_sample(floppy, repo, install):
    os.makedirs(os.path.join(floppy, "DATA"))
    data = os.path.join(repo, "samples", "DATA")
    for name in sorted(os.listdir(data)):
        shutil.copyfile(os.path.join(data, name), os.path.join(floppy, "DATA", name))
    with open(os.path.join(floppy, "README.TXT"), "wb") as f:
        f.write(b"KESTRANO sample install disk\r\n")
    pc = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(install))), "pc")
    for com in ("intro/INTRO.COM", "install/INSTALL.COM"):
        path = os.path.join(pc, com)
        if os.path.exists(path):
            shutil.copyfile(path, os.path.join(floppy, os.path.basename(com)))


def layout_files(floppy, files, megabytes):
    os.makedirs(os.path.join(floppy, "DATA"))
    size = int(megabytes * 1000000) // files
    chunk = os.urandom(size)
    for i in range(files):
        where = floppy if i % 2 == 0 else os.path.join(floppy, "DATA")
        with open(os.path.join(where, "F%05d.DAT" % i), "wb") as f:
            f.write(chunk)


def count_files(floppy):
    return sum(1 for n in os.listdir(floppy) if os.path.isfile(os.path.join(floppy, n))) + \
        sum(1 for n in os.listdir(os.path.join(floppy, "DATA")))


def timed(command, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    p = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, p


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--install", required=True, help="the host install program")
    parser.add_argument("--sample", action="store_true", help="the sample floppy (the default)")
    parser.add_argument("--files", type=int, help="number of files")
    parser.add_argument("--megabytes", type=float, default=50.0, help="their total size, with --files")
    parser.add_argument("--repeat", type=int, default=5, help="rounds; the best of each counts")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(here)), help="the repository")
    parser.add_argument("--cpu", action="store_true", help="print the processor times too")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="install-speed-") as base:
        floppy = os.path.join(base, "floppy")
        if args.files:
            layout_files(floppy, args.files, args.megabytes)
        else:
            layout_sample(floppy, args.root, args.install)
        expected = b"Installing : " + b"." * count_files(floppy) + b"\r\n"
        env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
        env.update(PCM_DRIVE_A=floppy, PCM_DRIVE_C=base)
        best = {"install": (float("inf"), 0.0), "cp": (float("inf"), 0.0)}
        for _ in range(args.repeat):
            for what in ("install", "cp"):
                dest = os.path.join(base, "KESTRANO")
                shutil.rmtree(dest, ignore_errors=True)
                if what == "install":
                    wall, cpu, p = timed([args.install, "C:\\KESTRANO"], env)
                    if p.stdout != expected or p.returncode != 0:
                        sys.stderr.write("install did not complete: %r, exit %d\n%s" %
                                         (p.stdout[:200], p.returncode, p.stderr.decode(errors="replace")))
                        return 1
                else:
                    wall, cpu, p = timed(["cp", "-r", floppy, dest])
                    if p.returncode != 0:
                        sys.stderr.write(p.stderr.decode(errors="replace"))
                        return 1
                if wall < best[what][0]:
                    best[what] = (wall, cpu)
        install, cp = best["install"], best["cp"]
        print("install %.2f s, cp -r %.2f s, ratio %.2f" % (install[0], cp[0], install[0] / cp[0]))
        if args.cpu:
            print("install cpu %.3f s, cp -r cpu %.3f s, ratio %.2f" %
                  (install[1], cp[1], install[1] / cp[1] if cp[1] > 0 else float("inf")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
