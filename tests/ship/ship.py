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
ROOT_FILES = ["README.TXT", "INSTALL.COM", "INTRO.COM"]
DATA_FILES = ["KESTRANO.APK", "OFFICE.APK", "OFFICE.PAL", "TALVIREN.APK", "TALVIREN.PAL"]


def host_run(build, top):
    """INSTALL C:\\KESTRANO from build/floppy into a fresh C:, then the intro
    from C:\\KESTRANO on the virtual clock with its screens kept."""
    c = os.path.join(top, "host-c")
    screens = os.path.join(top, "host-screens")
    os.makedirs(c)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    p = subprocess.run([os.path.join(build, "install", "install"), "C:\\KESTRANO"],
                       env=dict(env, PCM_DRIVE_A=os.path.join(build, "floppy"), PCM_DRIVE_C=c),
                       stdout=subprocess.PIPE, timeout=30)
    q = subprocess.run([os.path.join(build, "intro", "intro")], cwd=os.path.join(c, "KESTRANO"),
                       env=dict(env, PCM_CLOCK="virtual", PCM_SCREENS=screens),
                       stdout=subprocess.PIPE, timeout=30)
    return {"out": p.stdout, "rc": p.returncode, "c": c, "screens": screens,
            "intro_rc": q.returncode, "intro_out": q.stdout}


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


__all__ = ["host_run", "logo_screen", "read_rgb", "read_tree", "first_difference", "SKIP",
           "ROOT_FILES", "DATA_FILES"]
