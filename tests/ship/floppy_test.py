#!/usr/bin/env python3
"""The install floppy as the build makes it: a 1.44 MB FAT12 image labelled
KESTRANO holding exactly the sample product KESTRANO.COM, INSTALL.COM,
INTRO.COM, README.TXT (DOS text) and DATA with the five pictures, the same
bytes as its sources (the sample product folder the build lays out) and as the
floppy directory; the same image bytes from every build; and a picture
file that is no DOS name refused before any image is made.

    floppy_test.py --build build/host --source .
"""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from ship import DATA_FILES, ROOT_FILES, read_tree
from disks import read_file
import unit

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


def make(source, build, image, folder, product=None):
    """floppy build of a product folder (default the sample: samples/ with the
    built KESTRANO.COM, as the build lays it out)."""
    return subprocess.run([os.path.join(build, "tools", "floppy", "floppy"), "build",
                           product or os.path.join(build, "sample-product"), image, "--folder", folder],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


ARGS = None  # the command line, parsed below


class Floppy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        cls.image = os.path.join(a.build, "KESTRANO.IMG")
        cls.folder = os.path.join(a.build, "floppy")
        cls.data = read_file(cls.image)
        cls.want = {
            "INSTALL.COM": read_file(os.path.join(a.build, "pc", "install", "INSTALL.COM")),
            "INTRO.COM": read_file(os.path.join(a.build, "pc", "intro", "INTRO.COM")),
            "KESTRANO.COM": read_file(os.path.join(a.build, "pc", "product", "KESTRANO.COM")),
            **{f"DATA/{n}": read_file(os.path.join(a.source, "samples", "DATA", n)) for n in DATA_FILES},
        }
        cls.top = tempfile.mkdtemp(prefix="ship-floppy-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_the_disk(self):
        data = self.data
        with self.subTest("size"):
            self.assertEqual(len(data), 1474560, f"the image is {len(data)} bytes, not 1474560")
        with self.subTest("boot sector"):
            self.assertTrue(data[54:62] == b"FAT12   " and data[43:54] == b"KESTRANO   ",
                            f"boot sector: file system {data[54:62]!r}, label {data[43:54]!r}")
        with self.subTest("volume label"):
            label = subprocess.run(["mlabel", "-s", "-i", self.image, "::"], env=MTOOLS,
                                   stdout=subprocess.PIPE, text=True).stdout
            self.assertIn("KESTRANO", label, f"volume label: {label!r}")

    def test_entries(self):
        """Exactly the expected entries, in the order the installer meets
        them, every one with the fixed stamp."""
        root, sub = mdir(self.image, ""), mdir(self.image, "DATA")
        names = [(n, s is None) for n, s, _ in root]
        with self.subTest("root"):
            self.assertEqual(names, [(n, False) for n in ROOT_FILES] + [("DATA", True)],
                             f"the root holds {names}")
        with self.subTest("DATA"):
            self.assertEqual([n for n, _, _ in sub], DATA_FILES, f"DATA holds {[n for n, _, _ in sub]}")
        with self.subTest("stamps"):
            stamps = {t for _, _, t in root + sub}
            self.assertEqual(stamps, {"2000-01-01 0:00"}, f"file times {stamps}")

    def test_files_are_the_builds(self):
        """The image's files are the build's, byte for byte, and so is the folder."""
        out = os.path.join(self.top, "copy")
        os.makedirs(out)
        subprocess.run(["mcopy", "-s", "-n", "-i", self.image, "::/*", out + "/"], env=MTOOLS, check=True,
                       stdout=subprocess.DEVNULL)
        from_image = read_tree(out)
        from_folder = read_tree(self.folder)
        readme = from_image.get("README.TXT", b"")
        with self.subTest("README.TXT"):
            self.assertFalse(not readme or re.search(rb"(?<!\r)\n", readme) or re.search(rb"\r(?!\n)", readme)
                             or not readme.endswith(b"\r\n") or any(c > 0x7E and c != 0x1A for c in readme),
                             "README.TXT is not plain DOS text with CR LF line ends")
        want_tree = {**self.want, "README.TXT": readme, "DATA": None}
        with self.subTest("image"):
            self.assertTrue(from_image == want_tree, "the image's files differ from the build's: "
                            f"{sorted(set(from_image) ^ set(want_tree)) or 'contents'}")
        with self.subTest("folder"):
            self.assertTrue(from_folder == want_tree, "build/floppy differs from the image: "
                            f"{sorted(set(from_folder) ^ set(want_tree)) or 'contents'}")

    def test_reproducible(self):
        """Two builds, a second apart and in another time zone, same bytes."""
        a, top = ARGS, self.top
        digests = {hashlib.sha256(self.data).hexdigest()}
        try:
            for i, tz in enumerate(("UTC", "Pacific/Auckland")):
                os.environ["TZ"] = tz
                r = make(a.source, a.build, os.path.join(top, f"again{i}.img"), os.path.join(top, f"dir{i}"))
                self.assertEqual(r.returncode, 0, f"floppy build failed: {r.stderr}")
                digests.add(hashlib.sha256(read_file(os.path.join(top, f"again{i}.img"))).hexdigest())
                time.sleep(1.1)
        finally:
            os.environ.pop("TZ", None)
        self.assertEqual(len(digests), 1, f"builds from the same sources gave {len(digests)} different images")

    def test_no_dos_name_refused(self):
        """A picture file whose name DOS cannot hold is refused, and no image is left."""
        a, top = ARGS, self.top
        bad = os.path.join(top, "bad")
        shutil.copytree(os.path.join(a.build, "sample-product"), bad)
        with open(os.path.join(bad, "DATA", "longfilename.apk"), "wb") as f:
            f.write(b"x")
        r = make(a.source, a.build, os.path.join(top, "bad.img"), os.path.join(top, "baddir"), bad)
        self.assertFalse(r.returncode == 0 or os.path.exists(os.path.join(top, "bad.img"))
                         or "not a DOS 8.3 name" not in r.stderr,
                         f"a picture named longfilename.apk: exit {r.returncode}, {r.stderr!r}")


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source().parse_args(mine)
    unit.main(rest)
