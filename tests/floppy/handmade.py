#!/usr/bin/env python3
"""Floppies made by hand, the ways people make them, and what INSTALL does
with each.

    handmade.py --build build/host [--no-pc] [--observe]

Each row of ROWS builds one small floppy image: with mtools and its long and
lower-case names, or with raw directory entries, FAT chains and boot sector
fields patched into the image (tests/harness/fat12.py).  INSTALL.COM and
INTRO.COM of the build are on every floppy.  For each row:

- INSTALL.COM runs as INSTALL C:\\KESTRANO on DOSBox 0.74 and on DOSBox-X
  (WebAssembly, under Node; left out with a note where it cannot run), and
  what it does -- finishes, stops with its usage text, or does not end; the
  dots; the files that land whole in C:\\KESTRANO, their bytes held to the
  bytes the floppy's FAT gives them -- must be the row's reference value.
- `floppy check IMAGE --list --pc dosbox` and `--pc dosbox-x` must say what
  that PC did; plain `floppy check IMAGE` exits 1 when any PC (those two or a
  DOS kernel, `--pc dos`) would stop, else 0.
- the host `install`, with the image itself as drive A: (PCM_DRIVE_A), must
  do what `floppy check IMAGE --list --pc dos` says, to the console byte;
  the host follows DOS kernels where they and DOSBox differ.
- no run changes the floppy.

With --no-pc the PCs are not run: check is held to the reference values
and the host to check.  With --observe the PCs run and their outcomes are
printed as table values, nothing compared.

What the two PCs did with INSTALL.COM before its mends for looping
directories and devices ("+n" after the dots: files left in the destination
that are not the floppy's bytes).  The table holds these values, but for the
four rows that the mends change, which it holds to the usage text (two
entries with one name: a stop after 5 dots, where the name comes again):

    row                            DOSBox 0.74                DOSBox-X
    mtools lower-case, long names  finishes, 9                finishes, 9
    mtools read-only INTRO~1.COM   stops after 3, +1          stops after 3, +1
    mtools hidden Thumbs.db        finishes, 5                stops after 4 (THUMBS.DB), +1
    first byte 05h                 stops after 4              finishes, 6
    deleted entry                  finishes, 5                finishes, 5
    name bytes from 80h up         stops after 4              finishes, 6
    leading blank                  finishes, 6 (BLANK.TXT)    finishes, 6 (BLANK.TXT)
    raw lower-case name            finishes, 6                finishes, 6
    reserved attribute bits        finishes, 7                finishes, 7
    cluster 0, 1000 bytes          finishes, 6, +1 (zeros);   stops after 4, +1
                                   the image grows to 2 MB
    past the disk                  finishes, 6, +1 (zeros)    stops after 4, +1
    two entries with one name      finishes, 7 (the first's)  finishes, 7 (the first's)
    file DATA before folder DATA   stops after 4              stops after 4
    A+B.TXT                        stops after 4              stops after 4
    NUL.TXT                        finishes, 6, no NUL.TXT    finishes, 6, no NUL.TXT
    CON                            finishes, 6, no CON        finishes, 6, no CON
    DATA's chain loops             does not end               does not end
    chain ends early               stops after 4, +1          stops after 4, +1
    free cluster in a chain        finishes, 6, +1            stops after 4, +1
    crossed chains                 finishes, 7                finishes, 7
    sector count in 32 bits        finishes, 5                finishes, 5
    image cut short (700000 bytes) stops, no disk in A:       finishes, 5
    full root directory            stops after 4 (no DATA)    finishes, 224 (hidden too)
"""

import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from disks import file, folder, make_floppy, pattern, read_file  # noqa: E402
from dosbox import run_dosbox  # noqa: E402
from fat12 import Fat12, raw_name  # noqa: E402
import unit  # noqa: E402
import wasm_dos  # noqa: E402

ARGS = None

USAGE = (b"\r\nInstall error !\r\nUsage : INSTALL <destination>\r\n Examples:\r\n"
         b"   INSTALL C\r\n   INSTALL C:\\KESTRANO\r\n")
FINISHES, STOPS, HANGS = "finishes", "stops", "does not end"
ENGINES = ("dosbox", "dosbox-x")

# What one PC did with one floppy: how INSTALL ended, its dots, the files
# that landed whole (DOS names, DATA\NAME for DATA's), and the files it left
# in the destination that are not the floppy's bytes.
Seen = collections.namedtuple("Seen", "ends dots whole other")


def seen(ends, dots, whole, other=()):
    return Seen(ends, dots, tuple(sorted(whole)), tuple(sorted(other)))


def programs():
    return {n: read_file(os.path.join(ARGS.build, "pc", sub, n))
            for n, sub in (("INSTALL.COM", "install"), ("INTRO.COM", "intro"))}


ROOT = ["README.TXT", "INSTALL.COM", "INTRO.COM"]


def standard(data_files, root_extra=()):
    """README.TXT and the two programs in the root, then root_extra, then
    DATA with A.DAT, data_files and Z.DAT: a fault in DATA shows in the dots
    as the third file of DATA's pass."""
    p = programs()
    return ([file("README.TXT", b"read me\r\n"), file("INSTALL.COM", p["INSTALL.COM"]),
             file("INTRO.COM", p["INTRO.COM"])] + list(root_extra)
            + [folder("DATA"), file("DATA/A.DAT", pattern(700, 1))] + list(data_files)
            + [file("DATA/Z.DAT", pattern(300, 2))])


def raw(image, entries, edit):
    """A floppy from entries (mtools, short names only), then patched."""
    make_floppy(image, entries)
    img = Fat12(image)
    edit(img)
    img.save()
    return image


def renamed(path, name, **fields):
    """An edit: the entry of `path` gets 11 raw name bytes (and more fields)."""
    def edit(img):
        img.patch(img.find(path), name=name, **fields)
    return edit


def mtools(image, steps):
    """A floppy made with mtools as a person makes one: long names on, the
    host file names as given.  steps: ("copy", host name, bytes, "::/dir"),
    ("md", "::/dir"), ("attrib", [flags], "::/name")."""
    env = {k: v for k, v in os.environ.items() if k != "MTOOLS_NO_VFAT"}
    env["MTOOLS_SKIP_CHECK"] = "1"
    if os.path.exists(image):
        os.remove(image)
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", "KESTRANO", image, "1440"], check=True,
                   stdout=subprocess.DEVNULL)
    src = image + ".src"
    for step in steps:
        if step[0] == "copy":
            _, name, data, target = step
            os.makedirs(src, exist_ok=True)
            host = os.path.join(src, name)
            with open(host, "wb") as f:
                f.write(data)
            subprocess.run(["mcopy", "-i", image, host, target], check=True, env=env)
        elif step[0] == "md":
            subprocess.run(["mmd", "-i", image, step[1]], check=True, env=env)
        else:
            subprocess.run(["mattrib", "-i", image] + step[1] + [step[2]], check=True, env=env)
    shutil.rmtree(src, ignore_errors=True)
    return image


def sample(name):
    return read_file(os.path.join(ROOT_DIR, "samples", "DATA", name))


PICTURES = ["TALVIREN.APK", "TALVIREN.PAL", "OFFICE.APK", "OFFICE.PAL", "KESTRANO.APK"]


def mtools_programs():
    p = programs()
    return [("copy", "INSTALL.COM", p["INSTALL.COM"], "::/"), ("copy", "INTRO.COM", p["INTRO.COM"], "::/")]


# ---- the floppies -------------------------------------------------------------
# Each builder makes its image at the path given.  Facts on DOS kernels are
# from the kernels' documented rules; the DOSBox values are observed.

def mtools_lower_case(image):
    # mtools stores readme.txt and data as short names with the lower-case
    # bits of byte 12 set, and a long name for "Read me first.txt".  DOS
    # ignores those bits and the long-name pieces: the names are upper case.
    return mtools(image, [("copy", "readme.txt", b"read me\r\n", "::/")] + mtools_programs() + [
        ("copy", "Read me first.txt", b"first\r\n", "::/"), ("md", "::/data")]
        + [("copy", n.lower(), sample(n), "::/data") for n in PICTURES])


def mtools_alias_read_only(image):
    # "Intro.com backup" gets the short name INTRO~1.COM; mattrib marks it
    # read-only by its long name.  INSTALL stops at it, after INTRO.COM.
    return mtools(image, [("copy", "README.TXT", b"r", "::/")] + mtools_programs() + [
        ("copy", "Intro.com backup", b"old intro", "::/"), ("attrib", ["+r"], "::/Intro.com backup"),
        ("md", "::/DATA"), ("copy", "A.DAT", b"a", "::/DATA")])


def mtools_hidden(image):
    # Leftovers of other systems: a hidden Thumbs.db in the root and in
    # DATA, a hidden read-only "My notes.txt".  DOS's search with INSTALL's
    # mask passes hidden files by.
    return mtools(image, [("copy", "Thumbs.db", b"thumbs", "::/"), ("attrib", ["+h"], "::/Thumbs.db"),
                          ("copy", "README.TXT", b"r", "::/")] + mtools_programs() + [
        ("copy", "My notes.txt", b"notes", "::/"), ("attrib", ["+h", "+r"], "::/My notes.txt"),
        ("md", "::/DATA"), ("copy", "A.DAT", b"a", "::/DATA"), ("copy", "Thumbs.db", b"t2", "::/DATA"),
        ("attrib", ["+h"], "::/DATA/Thumbs.db"), ("copy", "B.DAT", b"b", "::/DATA")])


def placeholder(n=1, size=400):
    return [file(f"DATA/P{i}.DAT", pattern(size, 10 + i)) for i in range(n)]


def first_byte_05(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", b"\x05SC     DAT"))


def deleted(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", b"\xe5EL     DAT"))


def high_bytes(image):
    # 80h (C cedilla) and 8Eh (A umlaut): upper-case letters of code page
    # 437, which DOS's upper-casing of a name leaves as they are.
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", b"\x80\x8eRGER  TXT"))


def leading_blank(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", b" BLANK  TXT"))


def raw_lower_case(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", b"lower   dat"))


def reserved_attributes(image):
    def edit(img):
        img.patch(img.find("DATA/P0.DAT"), attr=0x40)
        img.patch(img.find("DATA/P1.DAT"), attr=0xA0)
    return raw(image, standard(placeholder(2)), edit)


def cluster_zero(image):
    # An entry with no cluster and 1000 bytes.
    return raw(image, standard([file("DATA/P0.DAT", b"")]), renamed("DATA/P0.DAT", raw_name("ZERO.DAT"), size=1000))


def past_the_disk(image):
    # The data clusters of a 1.44 MB floppy end at 2848.
    return raw(image, standard([file("DATA/P0.DAT", b"")]),
               renamed("DATA/P0.DAT", raw_name("FAR.DAT"), cluster=3000, size=1000))


def duplicate(image):
    return raw(image, standard([file("DATA/DUP.DAT", b"first of two\r\n"), file("DATA/P0.DAT", b"second\r\n")]),
               renamed("DATA/P0.DAT", raw_name("DUP.DAT")))


def file_data_beside_folder(image):
    # The file DATA comes first in the root, the folder after it.
    return raw(image, standard([], [file("DATAFILE", b"not a folder")]), renamed("DATAFILE", raw_name("DATA")))


def plus_in_name(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", raw_name("A+B.TXT")))


def nul_txt(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", raw_name("NUL.TXT")))


def con(image):
    return raw(image, standard(placeholder()), renamed("DATA/P0.DAT", raw_name("CON")))


def looping_data(image):
    # ".", "..", A.DAT, 28 files and Z.DAT fill DATA's two clusters of 512
    # bytes to the last entry, with no end mark; the second cluster points
    # back to the first.
    files = [file(f"DATA/F{i:02}.DAT", bytes([i])) for i in range(28)]

    def edit(img):
        chain = img.chain(img.entry(img.find("DATA"))["cluster"])
        assert len(chain) == 2, chain
        img.set_fat(chain[-1], chain[0])
    return raw(image, standard(files), edit)


def cut_chain(image, value):
    # BIG.BIN is 5000 bytes, ten clusters; its third cluster's FAT entry
    # becomes `value` (an end mark, or 0: free).
    def edit(img):
        chain = img.chain(img.entry(img.find("DATA/BIG.BIN"))["cluster"])
        img.set_fat(chain[2], value)
    return raw(image, standard([file("DATA/BIG.BIN", pattern(5000, 5))]), edit)


def crossed(image):
    # X.BIN's third cluster leads into Y.BIN's second: both are six clusters
    # long by the FAT, X.BIN ending in Y.BIN's bytes.
    def edit(img):
        x = img.chain(img.entry(img.find("DATA/X.BIN"))["cluster"])
        y = img.chain(img.entry(img.find("DATA/Y.BIN"))["cluster"])
        img.set_fat(x[2], y[1])
        for c in x[3:]:
            img.set_fat(c, 0)
    return raw(image, standard([file("DATA/X.BIN", pattern(3000, 6)), file("DATA/Y.BIN", pattern(3000, 7))]), edit)


def sectors_in_32_bits(image):
    def edit(img):
        img.disk[19:21] = b"\0\0"
        img.disk[32:36] = (2880).to_bytes(4, "little")
    return raw(image, standard([]), edit)


def truncated(image):
    # A copy cut short, as a failed download leaves it: its files all lie in
    # the part that is there.
    make_floppy(image, standard([]))
    os.truncate(image, 700000)
    return image


def full_root(image):
    # Every one of the 224 root entries used: the label, the files, DATA,
    # hidden empty files, and last a plain LAST.TXT.
    def edit(img):
        slots = img.slots()
        at = slots.index(img.find("LAST.TXT"))
        entry = bytes(img.disk[slots[at]:slots[at] + 32])
        for i, slot in enumerate(slots[at:-1]):
            img.disk[slot:slot + 32] = raw_name(f"H{i:03}.TXT") + b"\x02" + bytes(20)
        img.disk[slots[-1]:slots[-1] + 32] = entry
    return raw(image, standard([]) + [file("LAST.TXT", b"the last root entry\r\n")], edit)


# ---- the table ------------------------------------------------------------------

Row = collections.namedtuple("Row", "name build pcs timeout writes")


def row(name, build, dosbox, dosbox_x, timeout=60, writes=()):
    """writes: the PCs seen to write to the floppy in A: with this row."""
    return Row(name, build, {"dosbox": dosbox, "dosbox-x": dosbox_x}, timeout, set(writes))


D = "DATA\\"
AZ = [D + "A.DAT", D + "Z.DAT"]
FIRST_FOUR = ROOT + [D + "A.DAT"]          # a stop at DATA's second file
COPIED_ALL = ROOT + AZ

# What DOS kernels do where they and the DOSBoxes differ is for check --pc
# dos to say, and the host `install` follows it; "host:" in a note says
# which PC the host is with where the PCs part.
ROWS = [
    # The names are upper case on every PC: DOS ignores the case bits and
    # the long-name pieces.  The show is the sample's.
    row("mtools: lower-case and long names, the sample's pictures", mtools_lower_case,
        seen(FINISHES, 9, ROOT + ["README~1.TXT"] + [D + n for n in PICTURES]),
        seen(FINISHES, 9, ROOT + ["README~1.TXT"] + [D + n for n in PICTURES])),
    # The read-only mark is INTRO~1.COM's, not INTRO.COM's.
    row("mtools: read-only long name aliasing INTRO.COM", mtools_alias_read_only,
        seen(STOPS, 3, ROOT, ["INTRO~1.COM"]), seen(STOPS, 3, ROOT, ["INTRO~1.COM"])),
    # DOSBox-X's search yields hidden files: it copies THUMBS.DB and stops
    # at the hidden read-only MYNOTE~1.TXT.  DOS kernels pass hidden files
    # by, as DOSBox 0.74 does.  host: with DOSBox 0.74.
    row("mtools: hidden Thumbs.db, hidden read-only long name", mtools_hidden,
        seen(FINISHES, 5, ROOT + [D + "A.DAT", D + "B.DAT"]),
        seen(STOPS, 4, ROOT + ["THUMBS.DB"], ["MYNOTE~1.TXT"])),
    # 05h stands for E5h: the search reports E5h (a sigma in code page 437)
    # and DOS opens the entry by that name, as DOSBox-X does.  DOSBox 0.74's
    # search reports the 05h itself, a name it then cannot open: it stops.
    # host: with DOSBox-X.
    row("first byte 05h", first_byte_05,
        seen(STOPS, 4, FIRST_FOUR), seen(FINISHES, 6, COPIED_ALL + [D + "\u03c3SC.DAT"])),
    row("deleted entry", deleted, seen(FINISHES, 5, COPIED_ALL), seen(FINISHES, 5, COPIED_ALL)),
    # DOS takes bytes from 80h up as characters of a name, as DOSBox-X does;
    # DOSBox 0.74 refuses such a name ("Illegal Path") and stops.  host: with
    # DOSBox-X.
    row("name bytes from 80h up", high_bytes,
        seen(STOPS, 4, FIRST_FOUR), seen(FINISHES, 6, COPIED_ALL + [D + "\u00c7\u00c4RGER.TXT"])),
    # Both DOSBoxes copy " BLANK.TXT" into BLANK.TXT, the blank dropped.
    # host: with neither; it stops at the name, which its DOS layer refuses.
    row("leading blank", leading_blank,
        seen(FINISHES, 6, COPIED_ALL, [D + "BLANK.TXT"]), seen(FINISHES, 6, COPIED_ALL, [D + "BLANK.TXT"])),
    # Both DOSBoxes open the entry "lower   dat" by the name the search
    # reported; DOS kernels cannot open it.  host: with neither; it stops
    # after 4, as a kernel does.
    row("raw lower-case name", raw_lower_case,
        seen(FINISHES, 6, COPIED_ALL + [D + "LOWER.DAT"]), seen(FINISHES, 6, COPIED_ALL + [D + "LOWER.DAT"])),
    # Both DOSBoxes copy both files.  DOS kernels differ on the reserved
    # bits: check --pc dos says how.
    row("reserved attribute bits 40h, 80h", reserved_attributes,
        seen(FINISHES, 7, COPIED_ALL + [D + "P0.DAT", D + "P1.DAT"]),
        seen(FINISHES, 7, COPIED_ALL + [D + "P0.DAT", D + "P1.DAT"])),
    # DOSBox 0.74 reads 1000 zeros and finishes with a ZERO.DAT that no
    # cluster of the floppy holds -- and the image it was given grows from
    # 1474560 to 2105344 bytes (the engine writes past its end).  DOSBox-X
    # fails the read and stops (its ZERO.DAT holds the bytes of A.DAT left
    # in the block, which the one-block copy writes whole after a short
    # read); DOS kernels read nothing either.  host: with
    # DOSBox-X.
    row("starts at cluster 0, 1000 bytes", cluster_zero,
        seen(FINISHES, 6, COPIED_ALL, [D + "ZERO.DAT"]), seen(STOPS, 4, FIRST_FOUR, [D + "ZERO.DAT"]),
        writes=["dosbox"]),
    # As at cluster 0: DOSBox 0.74 reads zeros, DOSBox-X's read falls short.
    # host: with DOSBox-X.
    row("starts past the disk", past_the_disk,
        seen(FINISHES, 6, COPIED_ALL, [D + "FAR.DAT"]), seen(STOPS, 4, FIRST_FOUR, [D + "FAR.DAT"])),
    # DOS opens the first of the two.  Before the mends both PCs copied it
    # twice and finished with 7 dots; INSTALL now stops where the search
    # returns a name again.
    row("two entries with one name", duplicate,
        seen(STOPS, 5, FIRST_FOUR + [D + "DUP.DAT"]), seen(STOPS, 5, FIRST_FOUR + [D + "DUP.DAT"])),
    # The root's pass copies the file DATA; the destination's DATA is then
    # that file, and DATA's first file cannot go into it.
    row("a file DATA before the folder DATA", file_data_beside_folder,
        seen(STOPS, 4, ROOT + ["DATA"]), seen(STOPS, 4, ROOT + ["DATA"])),
    # "+" is no character of a DOS name: the open fails.
    row("A+B.TXT", plus_in_name, seen(STOPS, 4, FIRST_FOUR), seen(STOPS, 4, FIRST_FOUR)),
    # A device: INSTALL stops at it.  Before the mend both PCs "copied" the
    # null device and finished with 6 dots and no NUL.TXT installed.
    row("NUL.TXT", nul_txt, seen(STOPS, 4, FIRST_FOUR), seen(STOPS, 4, FIRST_FOUR)),
    # As NUL.TXT: before the mend both PCs finished with 6 dots and no CON
    # installed; neither waited for a key.
    row("CON", con, seen(STOPS, 4, FIRST_FOUR), seen(STOPS, 4, FIRST_FOUR), timeout=30),
    # The search returns DATA's names again and again: before the mend
    # INSTALL did not end on either PC (stopped at the time-out).  Mended, it
    # stops once it has met a name again; the dots before that are the
    # cycle check's (None: not held).
    row("DATA's chain loops", looping_data,
        seen(STOPS, None, COPIED_ALL + [D + f"F{i:02}.DAT" for i in range(28)]),
        seen(STOPS, None, COPIED_ALL + [D + f"F{i:02}.DAT" for i in range(28)]), timeout=30),
    row("chain ends early", lambda i: cut_chain(i, 0xFFF),
        seen(STOPS, 4, FIRST_FOUR, [D + "BIG.BIN"]), seen(STOPS, 4, FIRST_FOUR, [D + "BIG.BIN"])),
    # DOSBox 0.74 reads on past the free cluster and finishes with a BIG.BIN
    # of 5000 bytes that are not the floppy's.  DOSBox-X stops.  host: with
    # DOSBox-X.
    row("free cluster in a chain", lambda i: cut_chain(i, 0),
        seen(FINISHES, 6, COPIED_ALL, [D + "BIG.BIN"]), seen(STOPS, 4, FIRST_FOUR, [D + "BIG.BIN"])),
    # Both files read whole by their chains; X.BIN ends in Y.BIN's bytes.
    row("crossed chains", crossed,
        seen(FINISHES, 7, COPIED_ALL + [D + "X.BIN", D + "Y.BIN"]),
        seen(FINISHES, 7, COPIED_ALL + [D + "X.BIN", D + "Y.BIN"])),
    row("sector count in 32 bits", sectors_in_32_bits, seen(FINISHES, 5, COPIED_ALL), seen(FINISHES, 5, COPIED_ALL)),
    # DOSBox 0.74 mounts no image of a size it does not know: no disk in A:,
    # the usage text alone.  DOSBox-X mounts it, and so does the host.
    row("image cut short at 700000 bytes", truncated, seen(STOPS, 0, []), seen(FINISHES, 5, COPIED_ALL)),
    # DOSBox 0.74 copies the root's four plain files, LAST.TXT in the last
    # entry too, then finds no file in DATA and stops.  DOSBox-X copies the
    # 218 hidden ones as well and finishes.  With one root entry free,
    # DOSBox 0.74 finishes with 6.  host: with neither; as a DOS kernel, it
    # copies the four and DATA's two and finishes.
    row("full root directory", full_root,
        seen(STOPS, 4, ROOT + ["LAST.TXT"]),
        seen(FINISHES, 224, COPIED_ALL + ["LAST.TXT"] + [f"H{i:03}.TXT" for i in range(218)])),
]


# ---- running INSTALL --------------------------------------------------------------

COMMANDS = ["@A:", "INSTALL C:\\KESTRANO", "@C:"]


def complete(n):
    return b"Installing : " + b"." * n + b"\r\n"


def console_as_expected(out, ends, dots):
    if ends == FINISHES:
        return out == complete(dots)
    return out == b"Installing : " + b"." * dots + USAGE or (dots == 0 and out == USAGE)


def run_pc(engine, image, c, timeout):
    """INSTALL C:\\KESTRANO from the image in A: on a reference PC:
    (console bytes, exit code or None when it did not end, seconds)."""
    start = time.monotonic()
    try:
        if engine == "dosbox":
            (out, rc), = run_dosbox(c, COMMANDS, a_image=image, timeout=timeout)
        else:
            (out, rc), = wasm_dos.run_wasm(c, COMMANDS, a_image=image, timeout=timeout)
    except subprocess.TimeoutExpired:
        out, rc = b"", None
    return out, rc, time.monotonic() - start


def run_host(image, c, timeout):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    env.update(PCM_DRIVE_A=image, PCM_DRIVE_C=c)
    start = time.monotonic()
    try:
        p = subprocess.run([os.path.join(ARGS.build, "install", "install"), "C:\\KESTRANO"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        out, rc = p.stdout, p.returncode
    except subprocess.TimeoutExpired:
        out, rc = b"", None
    return out, rc, time.monotonic() - start


def dos_of_host(name):
    """The DOS name (str, code page 437) of a file name the platform wrote:
    DOSBox writes the DOS bytes as they are; a name that is UTF-8 is taken
    as the code page 437 text it spells."""
    b = os.fsencode(name)
    try:
        u = b.decode("utf-8")
        if any(ord(ch) > 127 for ch in u):
            return u.encode("cp437").decode("cp437")
    except (UnicodeDecodeError, UnicodeEncodeError):
        pass
    return b.decode("cp437")


def landed(image, c):
    """(files in C:\\KESTRANO that are the floppy's bytes, those that are not),
    as DOS names below the install root."""
    img = Fat12(image)
    top = os.path.join(c, "KESTRANO")
    whole, other = [], []
    for dirpath, _, files in os.walk(top):
        rel = os.path.relpath(dirpath, top)
        for fn in files:
            name = dos_of_host(fn) if rel == "." else dos_of_host(rel) + "/" + dos_of_host(fn)
            with open(os.path.join(dirpath, fn), "rb") as f:
                data = f.read()
            (whole if img.content(name) == data else other).append(name.replace("/", "\\"))
    return whole, other


def observe(image, c, out, rc):
    if rc is None:
        w, o = landed(image, c)
        return seen(HANGS, None, w, o)
    dots = 0
    if out.startswith(b"Installing : "):
        dots = out[len(b"Installing : "):].split(b"\r\n")[0].count(b".")
    w, o = landed(image, c)
    return seen(STOPS if b"Install error !" in out else FINISHES, dots, w, o)


def check(image, *args):
    """floppy check: (exit code, standard output, standard error)."""
    r = subprocess.run([os.path.join(ARGS.build, "tools", "floppy", "floppy"), "check", image] + list(args),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return r.returncode, r.stdout, r.stderr.decode(errors="replace")


def listed(stdout):
    """The files of check --list, as DOS names in upper case (the name a
    search reports is the one INSTALL creates, and the file system keeps
    it in upper case)."""
    return [upper(dos_of_host(os.fsdecode(l))) for l in stdout.split(b"\n") if l]


def upper(name):
    return "".join(ch.upper() if ch.isascii() else ch for ch in name)


# ---- the comparisons --------------------------------------------------------------

def changes(path, before):
    """Where the image at path differs from the bytes before: "" when it
    does not."""
    now = read_file(path)
    at = [i for i in range(min(len(now), len(before))) if now[i] != before[i]]
    if len(now) != len(before):
        return f"{len(before)} bytes became {len(now)}"
    return f"{len(at)} bytes changed from offset {at[0]:#x} to {at[-1]:#x}" if at else ""


class HandMadeFloppies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="floppy-handmade-")
        cls.images, cls.before = {}, {}
        for i, r in enumerate(ROWS):
            image = r.build(os.path.join(cls.top, f"row{i:02}.img"))
            cls.images[r.name], cls.before[r.name] = image, read_file(image)
        cls.engines = []
        if not ARGS.no_pc:
            cls.engines = ["dosbox"] + (["dosbox-x"] if not wasm_dos.available() else [])
            if wasm_dos.available():
                print(f"DOSBox-X left out: {wasm_dos.available()}")
        cls.pc = {}
        # The rows that may not end first, so that their waits overlap the rest.
        jobs = sorted(((r, e) for e in cls.engines for r in ROWS), key=lambda j: -j[0].timeout)

        def on_pc(job):
            r, engine = job
            # Each run on a copy: a PC that writes to its A: shows as a
            # changed copy, and the image stays for check and the host.
            image = os.path.join(cls.top, f"{ROWS.index(r):02}-{engine}.img")
            shutil.copyfile(cls.images[r.name], image)
            c = os.path.join(cls.top, f"{ROWS.index(r):02}-{engine}-c")
            os.makedirs(c)
            out, rc, secs = run_pc(engine, image, c, r.timeout)
            return (r.name, engine), (observe(image, c, out, rc), out, secs, changes(image, cls.before[r.name]))

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            cls.pc = dict(pool.map(on_pc, jobs))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def reference(self, r, engine):
        """What `engine` does with the row's floppy: as seen in this run, or
        the table's value where the PC did not run."""
        if (r.name, engine) in self.pc:
            return self.pc[r.name, engine][0]
        return r.pcs[engine]

    def test_reference_pcs(self):
        """INSTALL.COM on each PC does what the table says, prints exactly
        its own text, and leaves the floppy as it was."""
        for (name, engine), (got, out, secs, changed) in self.pc.items():
            r = next(r for r in ROWS if r.name == name)
            want = r.pcs[engine]
            if want.dots is None and got.ends == want.ends:
                got = got._replace(dots=None)
            with self.subTest(row=name, pc=engine):
                self.assertEqual(got, want, f"{name} on {engine} after {secs:.1f} s: printed {out[:200]!r}")
                if got.ends != HANGS:
                    self.assertTrue(console_as_expected(out, got.ends, self.pc[name, engine][0].dots),
                                    f"{name} on {engine}: {out!r}")
                if engine not in r.writes:
                    self.assertEqual(changed, "", f"{name} on {engine}: the floppy was changed")

    def test_check_says_what_each_pc_does(self):
        for r in ROWS:
            for engine in ENGINES:
                ref = self.reference(r, engine)
                if ref is None or ref.ends == HANGS:
                    continue                    # no outcome to predict: the mends' test says it
                with self.subTest(row=r.name, pc=engine):
                    rc, out, err = check(self.images[r.name], "--list", "--pc", engine)
                    copies = listed(out)
                    dots = len(copies) if ref.dots is None else ref.dots
                    self.assertEqual((rc, len(copies)), ({FINISHES: 0, STOPS: 1}[ref.ends], dots),
                                     f"{r.name}: check --pc {engine} lists {copies} ({err.strip()}); "
                                     f"{engine} {ref.ends} after {ref.dots} files, {ref.whole} whole")
                    # Every file that landed whole is listed; every listed
                    # one is in the destination (DOSBox may copy one whose
                    # bytes are not the floppy's).
                    whole, other = set(map(upper, ref.whole)), set(map(upper, ref.other))
                    self.assertLessEqual(whole, set(copies), f"{r.name} on {engine}: {err}")
                    self.assertLessEqual(set(copies), whole | other, f"{r.name} on {engine}")

    def test_plain_check_stops_when_any_pc_would(self):
        for r in ROWS:
            with self.subTest(row=r.name):
                rc_dos, _, err = check(self.images[r.name], "--list", "--pc", "dos")
                self.assertIn(rc_dos, (0, 1), err)
                ends = [self.reference(r, e).ends for e in ENGINES if self.reference(r, e)]
                any_stops = rc_dos == 1 or any(e != FINISHES for e in ends)
                rc, text, _ = check(self.images[r.name])
                self.assertEqual(rc, 1 if any_stops else 0, f"{r.name}: {text.decode(errors='replace')}")

    def test_host_install_does_what_check_says_for_dos(self):
        for i, r in enumerate(ROWS):
            with self.subTest(row=r.name):
                image = self.images[r.name]
                rc_check, out_check, err = check(image, "--list", "--pc", "dos")
                self.assertIn(rc_check, (0, 1), f"{r.name}: check --pc dos: {err}")
                copies = listed(out_check)
                c = os.path.join(self.top, f"{i:02}-host-c")
                os.makedirs(c)
                out, rc, _ = run_host(image, c, r.timeout)
                self.assertIsNotNone(rc, f"{r.name}: the host install does not end")
                self.assertEqual(rc, 0, f"{r.name}: exit code {rc}")
                ends = FINISHES if rc_check == 0 else STOPS
                self.assertTrue(console_as_expected(out, ends, len(copies)),
                                f"{r.name}: check --pc dos: {ends}, {copies} ({err.strip()}); host printed {out!r}")
                whole, other = landed(image, c)
                self.assertEqual(set(map(upper, whole)), set(copies), f"{r.name}: the files landed whole")
                # Only the file INSTALL stopped at may be left, not whole.
                self.assertLessEqual(len(other), 0 if ends == FINISHES else 1, f"{r.name}: {other} not whole")
                self.assertEqual(changes(image, self.before[r.name]), "", f"{r.name}: the floppy was changed")

    def test_mends(self):
        """A looping DATA and device names end in the usage text on every
        platform, a looping DATA within seconds, and nothing is reported as
        installed."""
        for name in ("DATA's chain loops", "CON", "NUL.TXT"):
            r = next(r for r in ROWS if r.name == name)
            runs = {e: self.pc[name, e] for e in self.engines}
            c = os.path.join(self.top, f"mend-{ROWS.index(r)}-host")
            os.makedirs(c)
            out, rc, secs = run_host(self.images[name], c, r.timeout)
            runs["host"] = (observe(self.images[name], c, out, rc), out, secs, "")
            for platform, (got, out, secs, _) in runs.items():
                with self.subTest(row=name, platform=platform):
                    self.assertEqual(got.ends, STOPS, f"{name} on {platform}: {got}, printed {out[:200]!r}")
                    if platform != "dosbox-x":      # whose start alone takes seconds
                        self.assertLess(secs, 10, f"{name} on {platform}")
                    self.assertFalse({"CON", "NUL.TXT", "DATA\\CON", "DATA\\NUL.TXT"}
                                     & set(got.whole + got.other), f"{name} on {platform}: {got}")

    def test_lower_case_pictures_show(self):
        """The sample's pictures under lower-case mtools names are the
        intro's five files: check says each shows."""
        rc, text, _ = check(self.images[ROWS[0].name])
        text = text.decode(errors="replace")
        for n in PICTURES:
            with self.subTest(picture=n):
                self.assertRegex(text, rf"\n  {n} \([^)]*\): shows\n", text)

    def test_check_tells_no_image_from_a_stop(self):
        junk = os.path.join(self.top, "junk.img")
        with open(junk, "wb") as f:
            f.write(b"not a floppy\r\n" * 100)
        for what in (junk, os.path.join(self.top, "missing.img")):
            with self.subTest(what=os.path.basename(what)):
                rc, _, err = check(what)
                self.assertEqual(rc, 3, err)
                rc, _, err = check(what, "--list", "--pc", "dos")
                self.assertEqual(rc, 3, err)


def print_observations():
    HandMadeFloppies.setUpClass()
    try:
        for r in ROWS:
            print(f"# {r.name}")
            for e in HandMadeFloppies.engines:
                got, out, secs, changed = HandMadeFloppies.pc[r.name, e]
                odd = "" if got.ends == HANGS or console_as_expected(out, got.ends, got.dots) else f" console {out!r}"
                print(f"  {e:9} {secs:5.1f}s {tuple(got)!r}{odd}{' floppy: ' + changed if changed else ''}")
    finally:
        HandMadeFloppies.tearDownClass()


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--no-pc", action="store_true")
    ap.add_argument("--observe", action="store_true")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    if ARGS.observe:
        print_observations()
        sys.exit(0)
    unit.main(rest)
