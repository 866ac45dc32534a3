#!/usr/bin/env python3
"""The install floppy as the build makes it: a 1.44 MB FAT12 image labelled
KESTRANO holding exactly INSTALL.COM, INTRO.COM, README.TXT (DOS text) and
DATA with the five pictures, the same bytes as its sources and as the
floppy directory; the same image bytes from every build; and a picture
file that is no DOS name refused before any image is made.

    floppy_test.py --build build/host --source .
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from ship import DATA_FILES, ROOT_FILES, read_tree

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1", TZ="UTC")


def mdir(image, folder):
    """(name, size or None for a directory) of a folder, in directory order."""
    p = subprocess.run(["mdir", "-a", "-i", image, "::/" + folder], env=MTOOLS,
                       stdout=subprocess.PIPE, check=True, text=True)
    entries = []
    for line in p.stdout.splitlines():
        m = re.match(r"^(\S+)\s+(\S*)\s+(<DIR>|\d[\d ]*)\s+(\d{4}-\d\d-\d\d)\s+(\d+:\d\d)", line)
        if not m or m.group(1) in (".", ".."):
            continue
        name = m.group(1) + ("." + m.group(2) if m.group(2) else "")
        size = None if m.group(3) == "<DIR>" else int(m.group(3).replace(" ", ""))
        entries.append((name, size, m.group(4) + " " + m.group(5)))
    return entries


def make(source, build, image, folder, data=None):
    pc = os.path.join(build, "pc")
    return subprocess.run([os.path.join(source, "tools", "floppy", "make_floppy"), image, folder,
                           os.path.join(pc, "install", "INSTALL.COM"),
                           os.path.join(pc, "intro", "INTRO.COM"),
                           os.path.join(source, "tools", "floppy", "README.TXT"),
                           data or os.path.join(source, "samples", "DATA")],
                          env=dict(os.environ, PATH=os.environ["PATH"] + ":/usr/sbin:/sbin"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    image = os.path.join(a.build, "KESTRANO.IMG")
    folder = os.path.join(a.build, "floppy")
    failures = []
    want = {
        "README.TXT": None,  # its text is checked below
        "INSTALL.COM": open(os.path.join(a.build, "pc", "install", "INSTALL.COM"), "rb").read(),
        "INTRO.COM": open(os.path.join(a.build, "pc", "intro", "INTRO.COM"), "rb").read(),
        **{f"DATA/{n}": open(os.path.join(a.source, "samples", "DATA", n), "rb").read()
           for n in DATA_FILES},
    }

    # The disk itself.
    data = open(image, "rb").read()
    if len(data) != 1474560:
        failures.append(f"the image is {len(data)} bytes, not 1474560")
    if data[54:62] != b"FAT12   " or data[43:54] != b"KESTRANO   ":
        failures.append(f"boot sector: file system {data[54:62]!r}, label {data[43:54]!r}")
    label = subprocess.run(["mlabel", "-s", "-i", image, "::"], env=MTOOLS,
                           stdout=subprocess.PIPE, text=True).stdout
    if "KESTRANO" not in label:
        failures.append(f"volume label: {label!r}")

    # Exactly the expected entries, in the order the installer meets them,
    # every one with the fixed stamp.
    root, sub = mdir(image, ""), mdir(image, "DATA")
    names = [(n, s is None) for n, s, _ in root]
    if names != [(n, False) for n in ROOT_FILES] + [("DATA", True)]:
        failures.append(f"the root holds {names}")
    if [n for n, _, _ in sub] != DATA_FILES:
        failures.append(f"DATA holds {[n for n, _, _ in sub]}")
    stamps = {t for _, _, t in root + sub}
    if stamps != {"2000-01-01 0:00"}:
        failures.append(f"file times {stamps}")

    # The image's files are the build's, byte for byte, and so is the folder.
    top = tempfile.mkdtemp(prefix="ship-floppy-")
    try:
        out = os.path.join(top, "copy")
        os.makedirs(out)
        subprocess.run(["mcopy", "-s", "-n", "-i", image, "::/*", out + "/"], env=MTOOLS, check=True,
                       stdout=subprocess.DEVNULL)
        from_image = read_tree(out)
        from_folder = read_tree(folder)
        readme = from_image.get("README.TXT", b"")
        if not readme or re.search(rb"(?<!\r)\n", readme) or re.search(rb"\r(?!\n)", readme) \
                or not readme.endswith(b"\r\n") or any(c > 0x7E and c != 0x1A for c in readme):
            failures.append("README.TXT is not plain DOS text with CR LF line ends")
        want["README.TXT"] = readme
        want_tree = {**want, "DATA": None}
        if from_image != want_tree:
            failures.append(f"the image's files differ from the build's: {sorted(set(from_image) ^ set(want_tree)) or 'contents'}")
        if from_folder != want_tree:
            failures.append(f"build/floppy differs from the image: {sorted(set(from_folder) ^ set(want_tree)) or 'contents'}")

        # Two builds, a second apart and in another time zone, same bytes.
        digests = {hashlib.sha256(data).hexdigest()}
        for i, tz in enumerate(("UTC", "Pacific/Auckland")):
            os.environ["TZ"] = tz
            r = make(a.source, a.build, os.path.join(top, f"again{i}.img"), os.path.join(top, f"dir{i}"))
            if r.returncode != 0:
                failures.append(f"make_floppy failed: {r.stderr}")
                continue
            digests.add(hashlib.sha256(open(os.path.join(top, f"again{i}.img"), "rb").read()).hexdigest())
            time.sleep(1.1)
        os.environ.pop("TZ", None)
        if len(digests) != 1:
            failures.append(f"builds from the same sources gave {len(digests)} different images")

        # A picture file whose name DOS cannot hold is refused, and no image is left.
        bad = os.path.join(top, "bad")
        shutil.copytree(os.path.join(a.source, "samples", "DATA"), bad)
        open(os.path.join(bad, "longname.apk"), "wb").write(b"x")
        r = make(a.source, a.build, os.path.join(top, "bad.img"), os.path.join(top, "baddir"), bad)
        if r.returncode == 0 or os.path.exists(os.path.join(top, "bad.img")) or "DOS name" not in r.stderr:
            failures.append(f"a picture named longname.apk: exit {r.returncode}, {r.stderr!r}")
    finally:
        shutil.rmtree(top, ignore_errors=True)

    for f in failures:
        print("FAIL", f)
    if not failures:
        print(f"ok: {image}: {', '.join(ROOT_FILES)}, DATA with {len(DATA_FILES)} pictures; reproducible")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
