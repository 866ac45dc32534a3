"""Install floppies for the installer's tests, and what an installation of
one should leave behind.

A layout is a description as tests/harness/disks.py takes it: entries with
"path" (DOS names, "/" between levels), "data", "dir" and "attrs" (r, h, s).
floppy_image() builds the 1.44 MB FAT12 image for DOSBox's A: or B:,
floppy_tree() lays the same files in a host directory for PCM_DRIVE_A/B.
"""

import os
import sys

sys.path.insert(0, os.environ.get("KESTRANO_HARNESS",
                                  os.path.join(os.path.dirname(__file__), "..", "harness")))

from disks import make_floppy, make_host_tree, read_tree  # noqa: E402


def pattern(size, seed=0):
    """Bytes that differ from piece to piece, so a misplaced 512-byte piece shows."""
    return bytes(((i * 7) + (i >> 9) * 13 + seed) & 0xFF for i in range(size))


def file(path, data, attrs=""):
    e = {"path": path, "data": data}
    if attrs:
        e["attrs"] = attrs
    return e


def directory(path, attrs=""):
    e = {"path": path, "dir": True}
    if attrs:
        e["attrs"] = attrs
    return e


# The disk most cases install from: plain files of every size class in the
# root and in DATA, with hidden and system files and subdirectories that a
# copy pass must leave alone.
STANDARD = [
    file("README.TXT", b"KESTRANO install disk\r\n"),
    file("EMPTY.TXT", b""),
    file("B64999.BIN", pattern(64999, 1)),   # one block
    file("HIDDEN.SYS", b"hidden", "h"),
    file("SYSTEM.SYS", b"system", "s"),
    directory("SUB"),
    file("SUB/INNER.TXT", b"not copied"),
    directory("DATA"),
    file("DATA/B65000.BIN", pattern(65000, 2)),  # pieces: 126 full, one of 488
    file("DATA/B65536.BIN", pattern(65536, 3)),  # pieces: 128 full, one of 0
    file("DATA/OFFICE.PAL", pattern(48, 4)),
    file("DATA/HID.DAT", b"hidden", "h"),
    directory("DATA/DEEP"),
    file("DATA/DEEP/X.TXT", b"not copied"),
]

LAYOUTS = {
    "standard": STANDARD,
    # A second, different disk, for B: beside the standard one in A:.
    "other": [
        file("OTHER.TXT", b"the disk in B:\r\n"),
        directory("DATA"),
        file("DATA/OTHER.DAT", b"B"),
    ],
    "readonly": [
        file("RO.TXT", b"read-only source", "r"),
        directory("DATA"),
        file("DATA/X.DAT", b"x"),
    ],
    "emptydata": [
        file("README.TXT", b"root only\r\n"),
        directory("DATA"),
    ],
    "nodata": [
        file("README.TXT", b"root only\r\n"),
    ],
    "noplain": [
        file("HIDDEN.SYS", b"hidden", "h"),
        directory("DATA"),
        file("DATA/X.DAT", b"x"),
    ],
}


def floppy_image(path, layout):
    return make_floppy(path, LAYOUTS[layout])


def floppy_tree(root, layout):
    return make_host_tree(root, LAYOUTS[layout])


def plain(layout, folder=""):
    """{name: bytes} of the plain files a copy pass takes from a folder."""
    out = {}
    for e in LAYOUTS[layout]:
        head, _, name = e["path"].rpartition("/")
        if head != folder or e.get("dir"):
            continue
        if set(e.get("attrs", "")) & {"h", "s"}:
            continue
        out[name] = e.get("data", b"")
    return out


def installed(layout, base):
    """The tree a complete installation of a layout leaves at `base`."""
    tree = {}
    parts = base.split("/")
    for i in range(1, len(parts) + 1):
        tree["/".join(parts[:i])] = None
    for name, data in plain(layout).items():
        tree[f"{base}/{name}"] = data
    tree[f"{base}/DATA"] = None
    for name, data in plain(layout, "DATA").items():
        tree[f"{base}/DATA/{name}"] = data
    tree[f"{base}/SAVE"] = None
    return tree
