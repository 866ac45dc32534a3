#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs (corpus/<target>/) from the sample
pictures in samples/DATA, in each target's input layout (see the target's
source).  Run it again after a change of a layout or of the samples.

    make_corpus.py [SAMPLES_DATA_DIR] [CORPUS_DIR]
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def w16(*values):
    return b"".join(struct.pack("<H", v & 0xFFFF) for v in values)


def padded(text, n):
    data = text.encode("latin-1")
    return data + bytes(n - len(data))


def seeds(samples):
    f = {n: open(os.path.join(samples, n), "rb").read() for n in os.listdir(samples)}
    logo, band, office = f["TALVIREN.APK"], f["KESTRANO.APK"], f["OFFICE.APK"]
    band_n = struct.unpack("<I", band[:4])[0]
    out = {}
    # flags, length, room, then codes (flag 1: a picture buffer; flag 2: onto the 13h screen)
    out["fuzz_decode"] = {
        "logo-to-screen": bytes([3]) + w16(0, 64000) + logo,
        "band-into-scratch": bytes([1]) + w16(0, 40960) + band,
        "codes-literal-and-run": bytes([0]) + w16(5, 16) + bytes([0xFE, 0x05, 0x02, 0x09, 0x08]),
        "codes-past-length": bytes([0]) + w16(3, 8) + bytes([0x01, 0x2A, 0x00, 0x7F, 0x01]),
    }
    # operation, x, y, width, height, row width, length, scratch room, then codes or picture
    out["fuzz_planar"] = {
        "band-direct": bytes([3]) + w16(0, 372, 640, 82, 640, 0, 0) + band,
        "band-scratch": bytes([4]) + w16(0, 372, 640, 82, 640, 0, 40960) + band,
        "band-both-paths": bytes([5]) + w16(0, 372, 640, 82, 640, 0, 0) + band,
        "office-full": bytes([2]) + w16(0, 0, 640, 480, 640, 0, 0) + office,
        "window-host-block": bytes([0]) + w16(4, 10, 644, 40, 800, band_n, 0) + band[4:],
    }
    # flags, five sizes (FFFFh: missing), then the files' bytes
    order = ["TALVIREN.APK", "TALVIREN.PAL", "OFFICE.APK", "OFFICE.PAL", "KESTRANO.APK"]

    def show(flags, files):
        sizes = [len(files[n]) if n in files else 0xFFFF for n in order]
        return bytes([flags]) + w16(*sizes) + b"".join(files.get(n, b"") for n in order)

    high = dict(f)
    high["KESTRANO.APK"] = struct.pack("<I", 0x00010000 | band_n) + band[4:]
    no_logo = {n: d for n, d in f.items() if n != "TALVIREN.PAL"}
    out["fuzz_intro"] = {
        "samples-scratch": show(0, f),
        "samples-direct": show(1, f),
        "band-header-high-bits": show(2, high),
        "no-logo-palette-midnight": show(0x20, no_logo),
    }
    # operation, then text (see names_fuzz.cpp for each operation's fields)
    out["fuzz_names"] = {
        "resolve-deep": bytes([0]) + b"C:\\DATA\\SUB\\DEEPER~1\\A.B",
        "resolve-up-and-link": bytes([0]) + b"D:\\..\\..\\UP\\SECRET.TXT",
        "canonical-long": bytes([1]) + b"longfilename.text",
        "template": bytes([2]) + padded("*.AP?", 100) + b"KESTRANO.APK",
        "short-names": bytes([3]) + b"README.TXT/readme.txt/longfilename.doc/longfilename.txt/.hidden/A+B.TXT",
        "search-and-open": bytes([4]) + padded("C:\\*.*", 120) + bytes([0x16]) + b"C:\\DATA\\SECRET.TXT",
    }
    out["fuzz_image"] = image_seeds()
    return out


def small_disk(entries, fat, data_clusters, total32=False):
    """A disk of 40 sectors: 1 reserved, 1 FAT, a root of 16 entries, then
    clusters of one sector from 2.  entries: (directory cluster or 0, raw
    11-byte name, attributes, first cluster, size); fat: {cluster: next};
    data_clusters: {cluster: bytes}."""
    disk = bytearray(40 * 512)
    disk[0:3] = b"\xEB\x3C\x90"
    struct.pack_into("<HBHBHHBHHH", disk, 11, 512, 1, 1, 1, 16, 0 if total32 else 40, 0xF0, 1, 9, 2)
    if total32:
        struct.pack_into("<I", disk, 32, 40)
    disk[510:512] = b"\x55\xAA"
    fat_bytes = {0: 0xFF0, 1: 0xFFF, **fat}
    for c, v in fat_bytes.items():
        at = 512 + c * 3 // 2
        pair = disk[at] | disk[at + 1] << 8
        pair = (pair & 0x000F) | v << 4 if c & 1 else (pair & 0xF000) | v
        struct.pack_into("<H", disk, at, pair)
    used = {}
    for directory, name, attrs, cluster, size in entries:
        base = 2 * 512 if directory == 0 else (3 + directory - 2) * 512
        i = used.get(directory, 0)
        used[directory] = i + 1
        e = name.ljust(11, b" ")[:11] + bytes([attrs]) + bytes(14) + struct.pack("<HI", cluster, size)
        disk[base + i * 32:base + i * 32 + 32] = e
    for c, b in data_clusters.items():
        disk[(3 + c - 2) * 512:(3 + c - 2) * 512 + len(b)] = b
    return bytes(disk)


def image_seeds():
    """A rules byte, then the disk (see image_fuzz.cpp)."""
    files = [(0, b"INSTALL COM", 0x20, 2, 700), (0, b"DATA", 0x10, 4, 0), (4, b".", 0x10, 4, 0),
             (4, b"..", 0x10, 0, 0), (4, b"A       DAT", 0x20, 5, 10)]
    plain = small_disk(files, {2: 3, 3: 0xFFF, 4: 0xFFF, 5: 0xFFF}, {2: b"x" * 512, 3: b"y" * 188, 5: b"0123456789"})
    odd = [(0, b"KESTRANO", 0x08, 0, 0), (0, b"B\x00o\x00o", 0x0F, 0, 0), (0, b"\x05LAN    TXT", 0x20, 2, 5),
           (0, b"lower   txt", 0x20, 2, 5), (0, b"NUL     TXT", 0x20, 2, 5), (0, b"\xE5GONE   TXT", 0x20, 2, 5),
           (0, b"CUT     TXT", 0x20, 3, 2000), (0, b"ZERO    TXT", 0x20, 0, 9), (0, b"TWIN    TXT", 0x20, 2, 5),
           (0, b"TWIN    TXT", 0xC0, 2, 5)]
    return {
        "plain": bytes([0]) + plain,
        "plain-dosbox": bytes([7]) + plain,
        "raw-entries": bytes([0]) + small_disk(odd, {2: 0xFFF, 3: 0xFFF}, {2: b"hello"}),
        "looping-data": bytes([0]) + small_disk(files[:4] + [(4, b"F%-7dDAT" % i, 0x20, 0, 0) for i in range(14)],
                                                {4: 6, 6: 4}, {}),
        "sectors-in-32-bits": bytes([0]) + small_disk(files, {2: 3, 3: 0xFFF, 4: 0xFFF, 5: 0xFFF}, {}, total32=True),
    }


def main():
    samples = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "samples", "DATA")
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "corpus")
    for target, files in seeds(samples).items():
        d = os.path.join(corpus, target)
        os.makedirs(d, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as fh:
                fh.write(data)


if __name__ == "__main__":
    main()
