"""Disks from a small description, for both platforms.

A description is a list of entries:
    {"path": "DATA/OFFICE.APK", "data": b"..."}          a file
    {"path": "README.TXT", "data": b"...", "attrs": "r"}  r read-only, h hidden, s system
    {"path": "SUB", "dir": True}                          a directory (attrs too)
Paths use "/" and DOS names.

make_floppy(image, entries): a 1.44 MB FAT12 image (mkfs.fat, mtools), the
entries written in the order given, so a directory search yields them so.
make_host_tree(root, entries): the same files in a host directory, with the
host platform's attribute rules: read-only is a file without write
permission; hidden is a regular file with the others-execute bit, system one
with the group-execute bit, both without the owner-execute bit.  Directories carry no hidden or system mark on
the host.
"""

import os
import stat
import subprocess


def file(path, data, attrs=""):
    """A file entry of a description."""
    return {"path": path, "data": data, **({"attrs": attrs} if attrs else {})}


def folder(path, attrs=""):
    """A directory entry of a description."""
    return {"path": path, "dir": True, **({"attrs": attrs} if attrs else {})}


def pattern(size, seed):
    """`size` bytes that differ from file to file (by `seed`) and from piece to piece."""
    return bytes((i * 7 + (i >> 9) * 13 + seed) & 0xFF for i in range(size))


def _mtools_env():
    return dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")


def make_floppy(image, entries, label="KESTRANO"):
    if os.path.exists(image):
        os.remove(image)
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", label, image, "1440"],
                   check=True, stdout=subprocess.DEVNULL)
    env = _mtools_env()
    tmp = image + ".entry"
    for e in entries:
        target = "::/" + e["path"]
        if e.get("dir"):
            subprocess.run(["mmd", "-i", image, target], check=True, env=env)
        else:
            with open(tmp, "wb") as f:
                f.write(e.get("data", b""))
            subprocess.run(["mcopy", "-i", image, "-o", tmp, target], check=True, env=env)
        attrs = e.get("attrs", "")
        flags = [f"+{a}" for a in attrs]
        if flags:
            subprocess.run(["mattrib", "-i", image] + flags + [target], check=True, env=env)
    if os.path.exists(tmp):
        os.remove(tmp)
    return image


def make_host_tree(root, entries):
    os.makedirs(root, exist_ok=True)
    for e in entries:
        path = os.path.join(root, *e["path"].split("/"))
        if e.get("dir"):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(e.get("data", b""))
        mode = 0o644
        attrs = e.get("attrs", "")
        if "r" in attrs:
            mode &= ~0o222
        if "h" in attrs:
            mode |= stat.S_IXOTH
        if "s" in attrs:
            mode |= stat.S_IXGRP
        os.chmod(path, mode)
    return root


def read_tree(root):
    """{relative path with "/": bytes, or None for a directory}, names as stored."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            tree[os.path.normpath(os.path.join(rel, d)).replace(os.sep, "/")] = None
        for fn in filenames:
            p = os.path.join(dirpath, fn)
            with open(p, "rb") as f:
                tree[os.path.normpath(os.path.join(rel, fn)).replace(os.sep, "/")] = f.read()
    return tree


def read_file(path, missing=b""):
    """A file's bytes, or `missing` when there is none."""
    if not os.path.exists(path):
        return missing
    with open(path, "rb") as f:
        return f.read()
