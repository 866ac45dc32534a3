"""What the shipping tests share: the host programs run on the built floppy
directory, as a person would run them, giving the tree, console bytes and
screens that DOSBox and the web page must match.

    host = host_run(build, top)   # {"out", "rc", "c", "screens", "intro_rc"}
"""

import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, "..", "harness")
sys.path.insert(0, HARNESS)

from disks import read_tree  # noqa: E402
from pngread import read_rgb  # noqa: E402

SKIP = 77

# What the floppy holds, in the order a directory search meets it.
ROOT_FILES = ["KESTRANO.COM", "README.TXT", "INSTALL.COM", "INTRO.COM"]
DATA_FILES = ["KESTRANO.APK", "OFFICE.APK", "OFFICE.PAL", "TALVIREN.APK", "TALVIREN.PAL"]


def host_run(build, top, floppy=None, name="host"):
    """INSTALL C:\\KESTRANO from build/floppy (or the floppy folder given)
    into a fresh C:, then the intro from C:\\KESTRANO on the virtual clock
    with its screens kept."""
    c = os.path.join(top, name + "-c")
    screens = os.path.join(top, name + "-screens")
    os.makedirs(c)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    p = subprocess.run([os.path.join(build, "install", "install"), "C:\\KESTRANO"],
                       env=dict(env, PCM_DRIVE_A=floppy or os.path.join(build, "floppy"), PCM_DRIVE_C=c),
                       stdout=subprocess.PIPE, timeout=30)
    q = subprocess.run([os.path.join(build, "intro", "intro")], cwd=os.path.join(c, "KESTRANO"),
                       env=dict(env, PCM_CLOCK="virtual", PCM_SCREENS=screens),
                       stdout=subprocess.PIPE, timeout=30)
    return {"out": p.stdout, "rc": p.returncode, "c": c, "screens": screens,
            "intro_rc": q.returncode, "intro_out": q.stdout}


def make_product(build, top, kb=720):
    """A product of its own: a program, a README and a data file beside the
    intro's five pictures, drawn as painted art and packed with --fit, made
    into a floppy of `kb` KB by floppy build.  Returns (image, folder)."""
    picture = os.path.join(build, "tools", "picture", "picture")
    art, product = os.path.join(top, "art"), os.path.join(top, "product")
    data = os.path.join(product, "DATA")
    os.makedirs(art)
    os.makedirs(data)
    run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run(picture, "art", art, "--painted")
    run(picture, "pack", "logo", os.path.join(art, "logo.png"), os.path.join(data, "TALVIREN.APK"),
        os.path.join(data, "TALVIREN.PAL"), "--fit")
    run(picture, "pack", "office", os.path.join(art, "office.png"), os.path.join(data, "OFFICE.APK"),
        os.path.join(data, "OFFICE.PAL"), "--fit")
    run(picture, "pack", "band", os.path.join(art, "band.png"), os.path.join(data, "OFFICE.PAL"),
        os.path.join(data, "KESTRANO.APK"), "--remap", "--fit")
    for path, content in (("GAME.EXE", bytes(range(256)) * 100), ("readme.txt", b"My game\r\n"),
                          ("DATA/LEVEL1.DAT", bytes(70000))):
        with open(os.path.join(product, path), "wb") as f:
            f.write(content)
    image, folder = os.path.join(top, f"PRODUCT{kb}.IMG"), os.path.join(top, f"product{kb}-floppy")
    run(os.path.join(build, "tools", "floppy", "floppy"), "build", product, image, "--format", str(kb),
        "--label", "MYGAME", "--folder", folder)
    return image, folder


def logo_screen(screens):
    """The logo as it stands: the last 320 x 200 screen that is not all black."""
    logo = None
    for f in sorted(glob.glob(os.path.join(screens, "screen-*.png"))):
        w, h, rgb = read_rgb(f)
        if (w, h) == (320, 200) and any(rgb):
            logo = (w, h, rgb)
    return logo


def first_difference(a, b, width):
    for i in range(0, min(len(a), len(b)), 3):
        if a[i:i + 3] != b[i:i + 3]:
            return f"first at x {i // 3 % width}, y {i // 3 // width}: {a[i:i + 3].hex()} vs {b[i:i + 3].hex()}"
    return f"lengths {len(a)} vs {len(b)}"


__all__ = ["host_run", "make_product", "logo_screen", "read_rgb", "read_tree", "first_difference", "SKIP",
           "ROOT_FILES", "DATA_FILES"]
