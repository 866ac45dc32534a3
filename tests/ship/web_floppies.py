"""Floppies for the web page's tests, other than the built one: a product
floppy with pictures of its own (drawn here, packed with the `picture` tool,
made into a floppy by `floppy build`), the same files on a floppy of any DOS
size (floppy build --format), and the host's run of a floppy directory, which
gives the final screen the page must end on.

    pictures(build, data)                  DATA/ of a floppy with its own pictures
    product(build, source, top, name)      (IMAGE, DIR): floppy build's floppy of those
    sized(build, source, image, kb)        the sample product on a floppy of kb KB
    host_final(build, floppy_dir, top)     (w, h, rgb) of the host intro's final.png
    set_cluster(image, n, value)           one FAT12 entry, in every FAT
"""

import os
import struct
import subprocess
import zlib

from pngread import read_rgb
from ship import host_run

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1", TZ="UTC")


def write_png(path, w, h, pixel):
    """An 8-bit RGB PNG of pixel(x, y) -> (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(w) for c in pixel(x, y)) for y in range(h))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# A few flat colours, so that packing keeps every one of them.
NAVY, TEAL, SAND, RUST, WHITE, BLACK = (16, 24, 80), (0, 128, 128), (220, 200, 140), (180, 60, 20), \
    (252, 252, 252), (0, 0, 0)


def logo(x, y):
    # Checks and a diamond: nothing like the sample's sun over water.
    if abs(x - 160) + abs(y - 100) < 60:
        return RUST
    return NAVY if (x // 40 + y // 40) % 2 else TEAL


def office(x, y):
    # Stripes, a sand floor and a white square.
    if 200 <= x < 440 and 120 <= y < 300:
        return WHITE
    if y >= 330:
        return SAND
    return (NAVY, TEAL, RUST)[(x // 80) % 3]


def band(x, y):
    # Bars in the office's colours.
    return BLACK if (x // 32) % 2 else (WHITE if y < 41 else SAND)


def pictures(build, data):
    """The five DATA files of a product with these pictures, packed into data."""
    tool = os.path.join(build, "tools", "picture", "picture")
    os.makedirs(data, exist_ok=True)
    art = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(data))), "own-art")
    os.makedirs(art, exist_ok=True)
    for kind, w, h, draw in (("logo", 320, 200, logo), ("office", 640, 480, office), ("band", 640, 82, band)):
        write_png(os.path.join(art, kind + ".png"), w, h, draw)
    j = lambda *p: os.path.join(*p)
    for args in (["logo", j(art, "logo.png"), j(data, "TALVIREN.APK"), j(data, "TALVIREN.PAL")],
                 ["office", j(art, "office.png"), j(data, "OFFICE.APK"), j(data, "OFFICE.PAL")],
                 ["band", j(art, "band.png"), j(data, "OFFICE.PAL"), j(data, "KESTRANO.APK")]):
        subprocess.run([tool, "pack"] + args + ["--remap"], check=True, stdout=subprocess.DEVNULL)
    return data


def product(build, source, top, name):
    """A product floppy with the pictures above: (image path, floppy directory)."""
    folder = os.path.join(top, "own-product")
    pictures(build, os.path.join(folder, "DATA"))
    with open(os.path.join(source, "samples", "README.TXT"), "rb") as f, \
            open(os.path.join(folder, "README.TXT"), "wb") as g:
        g.write(f.read())
    image, floppy = os.path.join(top, name), os.path.join(top, "own-floppy")
    subprocess.run([os.path.join(build, "tools", "floppy", "floppy"), "build", folder, image, "--folder", floppy],
                   check=True, stdout=subprocess.DEVNULL)
    return image, floppy


def sized(build, source, image, kb):
    """The sample product on a floppy of kb KB, made by floppy build."""
    subprocess.run([os.path.join(build, "tools", "floppy", "floppy"), "build", os.path.join(source, "samples"), image,
                    "--format", str(kb)], check=True, stdout=subprocess.DEVNULL)
    return image


def host_final(build, floppy_dir, top):
    """INSTALL C:\\KESTRANO from floppy_dir, then the intro on the virtual
    clock: the final screen it leaves."""
    run = host_run(build, top, floppy=floppy_dir)
    assert run["rc"] == 0 and run["intro_rc"] == 0, run
    return read_rgb(os.path.join(run["screens"], "final.png"))


def first_cluster(image, path):
    """The first cluster of a file on the image (mtools' mshowfat)."""
    out = subprocess.run(["mshowfat", "-i", image, "::/" + path], env=MTOOLS, check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return int(out.split("<", 1)[1].split("-", 1)[0].split(">", 1)[0])


def set_cluster(image, n, value):
    """FAT12 entry n := value in every FAT of the image."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        reserved, fats, per_fat = struct.unpack_from("<H", boot, 14)[0], boot[16], \
            struct.unpack_from("<H", boot, 22)[0]
        for k in range(fats):
            at = (reserved + k * per_fat) * 512 + n * 3 // 2
            f.seek(at)
            v = struct.unpack("<H", f.read(2))[0]
            v = (v & 0x000F) | (value << 4) if n & 1 else (v & 0xF000) | value
            f.seek(at)
            f.write(struct.pack("<H", v))
