#!/usr/bin/env python3
"""Picture headers whose count N has bits 16 to 31 set, on the reference PC and
on the host model: only the low 16 bits count, so an office scene or title
band whose low half fits the working buffer is read and shown, and one whose
low half is above 64996 is refused.  Runs through reference.py's machinery
(same layout, same comparison of exit codes and adapter dumps).

    header_reference.py --host build/intro/intro --picture build/tools/picture/picture
                        [--pc build/pc]    (without --pc only the host side runs)
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402


def with_high_bits(name, high):
    """N keeps its low half and gets `high` as bits 16 to 31."""
    def change(files):
        data = files[name]
        n = struct.unpack("<I", data[:4])[0] & 0xFFFF
        files[name] = struct.pack("<I", (high << 16) | n) + data[4:]
    return change


def band_low_half_too_big(files):
    band = files["KESTRANO.APK"]
    files["KESTRANO.APK"] = struct.pack("<I", 0x0001FDF5) + band[4:] + bytes(64997 - (len(band) - 4))


def both_high(files):
    with_high_bits("OFFICE.APK", 0xFFFF)(files)
    with_high_bits("KESTRANO.APK", 0x0001)(files)


reference.CASES = {
    "header": [
        ("HIGHBND", with_high_bits("KESTRANO.APK", 0x0001), "scratch", 0,
         "a title band header 00010DF2h with 3570 packed bytes is read and drawn"),
        ("HIGHDIR", both_high, "direct", 0,
         "office N with FFFFh and band N with 0001h above the low half, the direct path"),
        ("HIGHBIG", band_low_half_too_big, "scratch", 100,
         "a title band whose low half of N is 64997 is not read: exit 100"),
    ],
}

if __name__ == "__main__":
    if "--group" not in sys.argv:
        sys.argv[1:1] = ["--group", "header"]
    reference.main()
