"""Floppies for the web page's tests, other than the built one: a product
floppy with pictures of its own (drawn here, packed with the `picture` tool,
laid out with tools/floppy/make_floppy), the same files on a floppy of any DOS
size (mkfs.fat and mtools), and the host's run of a floppy directory, which
gives the final screen the page must end on.

    pictures(build, data)                  DATA/ of a floppy with its own pictures
    product(build, source, top, name)      (IMAGE, DIR): make_floppy's floppy of those
    sized(image, kb, folder)               the files of folder on an image of kb KB
    host_final(build, floppy_dir, top)     (w, h, rgb) of the host intro's final.png
    set_cluster(image, n, value)           one FAT12 entry, in every FAT
"""

import os
import struct
import subprocess
import zlib

from pngread import read_rgb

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
    art = os.path.join(data, "..", "art")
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
    data = pictures(build, os.path.join(top, "own-data", "DATA"))
    image, folder = os.path.join(top, name), os.path.join(top, "own-floppy")
    subprocess.run([os.path.join(source, "tools", "floppy", "make_floppy"), image, folder,
                    os.path.join(build, "pc", "install", "INSTALL.COM"),
                    os.path.join(build, "pc", "intro", "INTRO.COM"),
                    os.path.join(source, "tools", "floppy", "README.TXT"), data], check=True)
    return image, folder


def sized(image, kb, folder):
    """The files of a floppy directory (its root, then DATA) on an image of kb KB."""
    if os.path.exists(image):
        os.remove(image)
    subprocess.run(["mkfs.fat", "-C", image, str(kb)], check=True, stdout=subprocess.DEVNULL)
    for f in ("README.TXT", "INSTALL.COM", "INTRO.COM"):
        subprocess.run(["mcopy", "-i", image, os.path.join(folder, f), "::/" + f], check=True, env=MTOOLS)
    subprocess.run(["mmd", "-i", image, "::/DATA"], check=True, env=MTOOLS)
    for f in sorted(os.listdir(os.path.join(folder, "DATA"))):
        subprocess.run(["mcopy", "-i", image, os.path.join(folder, "DATA", f), "::/DATA/" + f],
                       check=True, env=MTOOLS)
    return image


def host_final(build, floppy_dir, top):
    """INSTALL C:\\KESTRANO from floppy_dir, then the intro on the virtual
    clock: the final screen it leaves."""
    c, screens = os.path.join(top, "c"), os.path.join(top, "screens")
    os.makedirs(c)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    subprocess.run([os.path.join(build, "install", "install"), "C:\\KESTRANO"],
                   env=dict(env, PCM_DRIVE_A=floppy_dir, PCM_DRIVE_C=c), stdout=subprocess.DEVNULL,
                   timeout=30, check=True)
    subprocess.run([os.path.join(build, "intro", "intro")], cwd=os.path.join(c, "KESTRANO"),
                   env=dict(env, PCM_CLOCK="virtual", PCM_SCREENS=screens), stdout=subprocess.DEVNULL,
                   timeout=30, check=True)
    return read_rgb(os.path.join(screens, "final.png"))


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
