#!/usr/bin/env python3
"""The floppies and trees the page's judgement module is held to, with what
the floppy tool says of each: every hand-made floppy of the reference tests
(tests/floppy/handmade.py), a DATA that is a plain file and an empty DATA,
the sample floppy; `floppy check --pc PC` of each, `floppy check --run` of
a table of commands, and `floppy check --installed` of installed trees.

    judge_fixtures.py BUILD OUT-DIR    (writes OUT-DIR/fixtures.json)
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "floppy"))

from disks import file, folder, make_floppy  # noqa: E402
import handmade  # noqa: E402

PCS = ["dos", "dosbox", "dosbox-x"]
COMMANDS = ["KESTRANO.COM", "kestrano.com  -x /y", 'KESTRANO.COM "a b"', "DATA\\GAME.EXE", "G&ME.EXE",
            "README.TXT", "KESTRANO.COM > NUL", "", "INTRO.COM"]


def floppy(build, cwd, *args):
    p = subprocess.run([os.path.join(build, "tools", "floppy", "floppy"), *args], cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def reason(stderr):
    """A refusal's reason without the tool's name and the quoted command."""
    return re.sub(r'^\S+: --run ".*" refused: ', "", stderr.strip(), flags=re.S)


def installed(build, out, image, name, edit):
    """The host INSTALL of `image` into OUT/trees/NAME, then `edit` of it."""
    dest = os.path.join(out, "trees", name)
    c = os.path.dirname(dest)
    os.makedirs(c, exist_ok=True)
    shutil.rmtree(dest, ignore_errors=True)
    env = dict(os.environ, PCM_DRIVE_A=image, PCM_DRIVE_C=c)
    subprocess.run([os.path.join(build, "install", "install"), "C:\\" + name], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    os.makedirs(dest, exist_ok=True)
    edit(dest)
    return dest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out")
    a = ap.parse_args()
    a.build, a.out = os.path.abspath(a.build), os.path.abspath(a.out)
    handmade.ARGS = argparse.Namespace(build=a.build)
    os.makedirs(a.out, exist_ok=True)
    p = handmade.programs()
    progs = [file("INSTALL.COM", p["INSTALL.COM"]), file("INTRO.COM", p["INTRO.COM"])]
    builders = [(r.name, r.build) for r in handmade.ROWS]
    builders += [
        ("DATA a plain file", lambda img: make_floppy(img, [file("README.TXT", b"r")] + progs
                                                      + [file("DATA", b"not a folder")])),
        ("DATA empty", lambda img: make_floppy(img, progs + [folder("DATA")])),
    ]
    floppies = []
    for n, (name, build) in enumerate(builders):
        image = f"F{n:02}.IMG"
        build(os.path.join(a.out, image))
        checks = {}
        for pc in PCS:
            code, out, _ = floppy(a.build, a.out, "check", image, "--pc", pc)
            checks[pc] = {"exit": code, "report": out}
        floppies.append({"name": name, "image": image, "check": checks})

    sample = os.path.join(a.out, "SAMPLE.IMG")
    shutil.copyfile(os.path.join(a.build, "KESTRANO.IMG"), sample)
    # A product in DATA\ and one whose name holds &, which DOS names may.
    make_floppy(os.path.join(a.out, "PRODUCT.IMG"), [file("G&ME.EXE", b"MZ")] + progs
                + [folder("DATA"), file("DATA/GAME.EXE", b"MZ")])
    runs = []
    for image in ("SAMPLE.IMG", "PRODUCT.IMG"):
        for cmd in COMMANDS:
            code, out, err = floppy(a.build, a.out, "check", image, "--run", cmd)
            runs.append({"image": image, "command": cmd, "exit": code, "normalised": out.strip(),
                         "why": reason(err)})

    def drop(path):
        return lambda d: os.remove(os.path.join(d, path))

    def cut(path, size):
        return lambda d: os.truncate(os.path.join(d, path), size)

    def flip(path):
        def edit(d):
            with open(os.path.join(d, path), "r+b") as f:
                b = f.read(1)
                f.seek(0)
                f.write(bytes([b[0] ^ 0xFF]))
        return edit

    trees = []
    for name, edit in [("WHOLE", lambda d: None), ("NOREADME", drop("README.TXT")),
                       ("SHORT", cut("DATA/OFFICE.APK", 100)), ("FLIPPED", flip("DATA/OFFICE.PAL")),
                       ("NOSAVE", lambda d: shutil.rmtree(os.path.join(d, "SAVE"))),
                       ("LOWER", lambda d: os.rename(os.path.join(d, "README.TXT"), os.path.join(d, "readme.txt")))]:
        dest = installed(a.build, a.out, sample, name, edit)
        code, out, _ = floppy(a.build, a.out, "check", "SAMPLE.IMG", "--installed", dest)
        trees.append({"image": "SAMPLE.IMG", "pc": "dos", "tree": dest, "exit": code, "text": out.strip()})
    # A floppy INSTALL stops on: the looping DATA, installed on the host.
    loop = next(f for f in floppies if "loops" in f["name"])
    dest = installed(a.build, a.out, os.path.join(a.out, loop["image"]), "LOOPED", lambda d: None)
    for pc in PCS:
        code, out, _ = floppy(a.build, a.out, "check", loop["image"], "--pc", pc, "--installed", dest)
        trees.append({"image": loop["image"], "pc": pc, "tree": dest, "exit": code, "text": out.strip()})

    with open(os.path.join(a.out, "fixtures.json"), "w") as f:
        json.dump({"floppies": floppies, "runs": runs, "trees": trees}, f, indent=1)


if __name__ == "__main__":
    main()
