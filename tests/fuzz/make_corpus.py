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
    return out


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
