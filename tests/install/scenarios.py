"""The installer's scenario table: one row per case, run by reference.py on
the host `install` and on INSTALL.COM in DOSBox, from the same floppy.

Each row installs into a drive of its own (D: to X:, one host directory per
drive on both platforms), so that one DOSBox run per disk layout serves all
the rows of that layout and every row's tree can be read back afterwards.

Row fields:
  group     the disk layouts in A: and B: (GROUPS below)
  args      the command tail
  drive     the row's own drive letter: the tree compared is that drive's
            directory (None: the row makes nothing anywhere)
  before    entries laid in the row's drive before the run
  current   the current drive for the run (relative destinations)
  out, tree what both platforms must give; the exit code is always 0
  host_only a reason, where DOSBox cannot show the case
  env       more host settings for the row
"""

from floppies import file, directory, installed, plain

USAGE = (b"\r\nInstall error !\r\nUsage : INSTALL <destination>\r\n Examples:\r\n"
         b"   INSTALL C\r\n   INSTALL C:\\KESTRANO\r\n")


def complete(n):
    return b"Installing : " + b"." * n + b"\r\n"


def stopped_after(n):
    """The progress line of n files, then the usage block on the next line."""
    return b"Installing : " + b"." * n + USAGE


# The disks in A: and B: of each group (None: no disk in that drive).
GROUPS = {
    "standard": ("standard", None),
    "nodisk": (None, None),
    "both": ("standard", "other"),
    "readonly": ("readonly", None),
    "emptydata": ("emptydata", None),
    "nodata": ("nodata", None),
    "noplain": ("noplain", None),
    # DOSBox answers an int 13h read of drive 0 from B:'s image when A: has
    # none (a DOSBox quirk), so a disk in B: alone is tried on the host only.
    "bonly": (None, "other"),
}

STANDARD_FILES = len(plain("standard")) + len(plain("standard", "DATA"))
ROOT_FILES = len(plain("standard"))


def long_destination(letter, length):
    """An absolute destination of exactly `length` characters, in 8.3 levels
    (no closing separator)."""
    body = length - 3                 # after "X:\\"
    count = -(-(body + 1) // 9)       # levels of up to 8, one separator between
    letters = body - (count - 1)
    sizes = [letters // count + (1 if i < letters % count else 0) for i in range(count)]
    levels = [("L%d" % i + "X" * 8)[:n] for i, n in enumerate(sizes)]
    path = f"{letter}:\\" + "\\".join(levels)
    assert len(path) == length, (path, length)
    return path


def dirs_of(path):
    """The tree entries of the directory levels of a drive-relative path."""
    parts = path.split("/")
    return {"/".join(parts[:i]): None for i in range(1, len(parts) + 1)}


def root_files_at(base, layout="standard"):
    return {f"{base}/{n}": d for n, d in plain(layout).items()}


# (DOSBox makes directory paths of this length; a DOS that refuses paths
# past 64 characters would end these rows earlier, in the same usage block.)
# A destination whose DATA files are joined into names longer than the file
# layer keeps (79 characters), while the root's still fit: 66 + 1 + 10 fits,
# 66 + 6 + 10 does not.  And one where even the root's names do not fit.
LONG_DATA = long_destination("T", 66)
LONG_ROOT = long_destination("U", 72)


def _rel(dest):
    return dest[3:].replace("\\", "/")


ROWS = [
    # A complete run: n files give "Installing : ", n dots and CR LF.
    dict(name="complete", group="standard", args="D:\\KESTRANO", drive="D",
         out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    # Arguments shorter than 4 characters name only the drive.
    dict(name="drive letter", group="standard", args="E", drive="E",
         out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    dict(name="drive and colon", group="standard", args="F:", drive="F",
         out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    dict(name="drive root", group="standard", args="G:\\", drive="G",
         out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    dict(name="lower-case drive", group="standard", args="h", drive="H",
         out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    dict(name="drive 1", group="standard", args="1", drive=None, out=USAGE),
    dict(name="no argument", group="standard", args="", drive=None, out=USAGE),
    dict(name="two arguments", group="standard", args="I:\\X I:\\Y", drive="I",
         out=USAGE, tree={}),
    # Four characters and more: the whole argument.
    dict(name="four characters", group="standard", args="J:\\X", drive="J",
         out=complete(STANDARD_FILES), tree=installed("standard", "X")),
    dict(name="closing separator", group="standard", args="K:\\GAMES\\", drive="K",
         out=complete(STANDARD_FILES), tree=installed("standard", "GAMES")),
    dict(name="relative", group="standard", args="GAMES\\X", drive="L", current="L",
         out=complete(STANDARD_FILES), tree=installed("standard", "GAMES/X")),
    # The root of the current drive as the first level is taken as existing.
    dict(name="root of the current drive", group="standard", args="\\KESTRANO", drive="M",
         current="M", out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    dict(name="drive without separator", group="standard", args="Q:INST", drive="Q",
         out=complete(STANDARD_FILES), tree=installed("standard", "INST")),
    dict(name="missing levels", group="standard", args="R:\\A\\B\\C", drive="R",
         out=complete(STANDARD_FILES), tree=installed("standard", "A/B/C")),
    dict(name="level is a plain file", group="standard", args="S:\\FILE\\X", drive="S",
         before=[file("FILE", b"a plain file")], out=USAGE, tree={"FILE": b"a plain file"}),
    # A plain file DATA counts as a directory; the first copy into it fails.
    dict(name="plain file DATA", group="standard", args="N:\\KESTRANO", drive="N",
         before=[file("KESTRANO/DATA", b"in the way")], out=stopped_after(ROOT_FILES),
         tree={"KESTRANO": None, "KESTRANO/DATA": b"in the way",
               **root_files_at("KESTRANO")}),
    # A plain file SAVE counts as a directory: a complete run, no SAVE made.
    dict(name="plain file SAVE", group="standard", args="O:\\KESTRANO", drive="O",
         before=[file("KESTRANO/SAVE", b"in the way")], out=complete(STANDARD_FILES),
         tree={**installed("standard", "KESTRANO"), "KESTRANO/SAVE": b"in the way"}),
    # An existing file is replaced (and cut to the new length); others stay.
    dict(name="existing file replaced", group="standard", args="P:\\KESTRANO", drive="P",
         before=[file("KESTRANO/README.TXT", b"an older and much longer README" * 10),
                 file("KESTRANO/KEEP.TXT", b"kept")],
         out=complete(STANDARD_FILES),
         tree={**installed("standard", "KESTRANO"), "KESTRANO/KEEP.TXT": b"kept"}),
    # Joined names longer than the file layer keeps fail the copy clearly.
    dict(name="long DATA names", group="standard", args=LONG_DATA, drive="T",
         out=stopped_after(ROOT_FILES),
         tree={**dirs_of(_rel(LONG_DATA)), **root_files_at(_rel(LONG_DATA)),
               _rel(LONG_DATA) + "/DATA": None}),
    dict(name="long root names", group="standard", args=LONG_ROOT, drive="U",
         out=stopped_after(0), tree=dirs_of(_rel(LONG_ROOT))),

    # No disk in either drive: the destination is made, then the usage block.
    dict(name="no disk", group="nodisk", args="D:\\KESTRANO", drive="D", out=USAGE,
         tree={"KESTRANO": None}),
    # Disks in both drives: A: wins.
    dict(name="disks in both drives", group="both", args="D:\\KESTRANO", drive="D",
         out=complete(STANDARD_FILES), tree=installed("standard", "KESTRANO")),
    # A read-only source cannot be opened (the open asks for writing too):
    # an empty file of its name is left, then the usage block.
    dict(name="read-only source", group="readonly", args="D:\\KESTRANO", drive="D",
         out=stopped_after(0), tree={"KESTRANO": None, "KESTRANO/RO.TXT": b""}),
    dict(name="empty DATA", group="emptydata", args="D:\\KESTRANO", drive="D",
         out=stopped_after(1),
         tree={"KESTRANO": None, "KESTRANO/DATA": None, **root_files_at("KESTRANO", "emptydata")}),
    dict(name="no DATA", group="nodata", args="D:\\KESTRANO", drive="D",
         out=stopped_after(1),
         tree={"KESTRANO": None, "KESTRANO/DATA": None, **root_files_at("KESTRANO", "nodata")}),
    dict(name="no plain file in the root", group="noplain", args="D:\\KESTRANO", drive="D",
         out=USAGE, tree={"KESTRANO": None}),

    dict(name="disk in B: alone", group="bonly", args="D:\\KESTRANO", drive="D",
         out=complete(2), tree=installed("other", "KESTRANO"),
         host_only="DOSBox reads drive 0 from B:'s image when A: has none"),
    # Memory too short for any one-block copy: every file goes in pieces.
    dict(name="pieces only", group="standard", args="V:\\KESTRANO", drive="V",
         env={"PCM_FREE_MEMORY": "0"}, out=complete(STANDARD_FILES),
         tree=installed("standard", "KESTRANO"),
         host_only="the free memory of DOSBox is not set per run"),
]
