#!/usr/bin/env python3
"""The fault-injection sweep: the host `install` runs over a sample floppy
once for every injection point of the preload library (fault_inject.c), and
no run may claim more than it did.

    sweep.py --install build/host/install/install --library .../fault_inject.so [--jobs N]
             [--kinds read,write] [--show N] [--unittest unittest's arguments]

A clean run counts the program's calls of each kind; then, for every kind
and every k from 1 to its count, the k-th call fails; besides, the k-th
read of a file ends early, and the disk fills (or the file being read ends)
at a spread of byte counts.  The copy's operations run once more with no
memory for a one-block copy.  Each run must:
  - end as the installer ends: the finished line ("Installing : ", a dot per
    file, CR LF) with exit code 0; the usage block with exit code 0; or the
    fatal stop "Runtime error ccc at uuuu:ssss." with exit code ccc
  - print the finished line only when the installation is whole: every file
    byte for byte, DATA and SAVE made
  - have copied whole every file it showed a dot for
  - leave the floppy as it was (names, bytes, permissions) and write nothing
    outside the destination drive
  - with a fault that never fired, end exactly as the clean run does
A usage block that a failure caused comes with a line on standard error
once the host explains its stops (seen on a run without a disk).
"""

import argparse
import collections
import concurrent.futures
import errno
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

USAGE = (b"\r\nInstall error !\r\nUsage : INSTALL <destination>\r\n Examples:\r\n"
         b"   INSTALL C\r\n   INSTALL C:\\KESTRANO\r\n")
FATAL = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")
PROGRESS = re.compile(rb"(Installing : (\.*))?")

CALL_KINDS = ["open", "openat", "read", "write", "close", "dup", "fstat", "fstatat", "mkdir",
              "mkdirat", "opendir", "fdopendir", "readdir", "closedir", "fchmod", "fcntl"]
RUN_TIMEOUT = 20


def pattern(size, seed):
    return bytes(((i * 7) + (i >> 9) * 13 + seed) & 0xFF for i in range(size))


# The sample floppy: every size class of the copy (empty, one block, pieces
# past 65000 bytes), a hidden file and a subdirectory the passes leave alone.
FLOPPY = [
    ("README.TXT", b"KESTRANO sample floppy\r\n", 0o644),
    ("BIG.BIN", pattern(70000, 1), 0o644),
    ("EMPTY.TXT", b"", 0o644),
    ("HIDDEN.SYS", b"hidden", 0o641),
    ("SUB/INNER.TXT", b"not copied", 0o644),
    ("DATA/OFFICE.PAL", pattern(48, 2), 0o644),
    ("DATA/PIC.APK", pattern(3000, 3), 0o644),
]
# The order a copy pass finds them: by DOS name, the root's before DATA's.
COPIED = ["BIG.BIN", "EMPTY.TXT", "README.TXT", "DATA/OFFICE.PAL", "DATA/PIC.APK"]
FILES = {p: d for p, d, _ in FLOPPY}
DEST = "KESTRANO"


def make_floppy(root):
    for path, data, mode in FLOPPY:
        full = os.path.join(root, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        os.chmod(full, mode)


def snapshot(root):
    """{relative path: (mode, bytes or None)}, links included as links."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    data = f.read()
            elif stat.S_ISLNK(st.st_mode):
                data = os.readlink(full).encode()
            out[rel] = (stat.S_IMODE(st.st_mode) | stat.S_IFMT(st.st_mode), data)
    return out


def whole_tree(again=False):
    tree = {DEST: None, f"{DEST}/DATA": None, f"{DEST}/SAVE": None}
    for p in COPIED:
        tree[f"{DEST}/{p}"] = FILES[p]
    if again:
        tree[f"{DEST}/SAVE/GAME.SAV"] = b"an older version of SAVE/GAME.SAV"
    return tree


def dest_tree(root):
    return {k: v[1] for k, v in snapshot(root).items()}


def parse(out, rc):
    """(kind, dots) of a console transcript, or (None, reason)."""
    m = PROGRESS.match(out)
    announced = m.group(1) is not None
    dots = len(m.group(2)) if announced else 0
    tail = out[m.end():]
    if announced and tail == b"\r\n" and rc == 0:
        return "finished", dots
    f = FATAL.fullmatch(tail)
    if f:
        if int(f.group(1)) != rc:
            return None, f"fatal stop {f.group(1).decode()} with exit code {rc}"
        return "fatal", dots
    for lead in (b"", b"\r\n") if announced else (b"",):
        if tail.startswith(lead) and USAGE.startswith(tail[len(lead):]) and rc == 0:
            return ("usage" if tail[len(lead):] == USAGE else "usage-cut"), dots
    return None, f"not an ending of the installer (exit code {rc})"


class Sweep:
    def __init__(self, install, library, work, make=True):
        self.install = install
        self.library = library
        self.work = work
        self.template = os.path.join(work, "template")
        if make:
            make_floppy(self.template)
        self.source = snapshot(self.template)
        self.explains = False

    def run(self, name, env_extra, again=False, arg="D:\\KESTRANO"):
        top = os.path.join(self.work, name)
        floppy = os.path.join(top, "floppy")
        shutil.copytree(self.template, floppy, copy_function=shutil.copy2)
        for d in ("c", "d"):
            os.makedirs(os.path.join(top, d))
        if again:
            # An older installation: every file there, none of them whole.
            for path in COPIED + ["SAVE/GAME.SAV"]:
                full = os.path.join(top, "d", DEST, *path.split("/"))
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(b"an older version of " + path.encode())
        log = os.path.join(top, "fault.log")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PCM_", "FAULT_"))}
        env.update(PCM_DRIVE_A=floppy, PCM_DRIVE_C=os.path.join(top, "c"),
                   PCM_DRIVE_D=os.path.join(top, "d"), LD_PRELOAD=self.library, FAULT_LOG=log)
        env.update(env_extra)
        try:
            p = subprocess.run([self.install, arg], env=env, cwd=os.path.join(top, "c"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=RUN_TIMEOUT)
            out, err, rc = p.stdout, p.stderr, p.returncode
        except subprocess.TimeoutExpired:
            out, err, rc = b"", b"", "timeout"
        counts = {}
        if os.path.exists(log):
            for line in open(log):
                k, v = line.split()
                counts[k] = int(v)
        result = dict(out=out, err=err, rc=rc, counts=counts,
                      floppy=snapshot(floppy), dest=dest_tree(os.path.join(top, "d")),
                      others=sorted(set(os.listdir(top)) - {"floppy", "c", "d", "fault.log"}),
                      c=os.listdir(os.path.join(top, "c")))
        shutil.rmtree(top, ignore_errors=True)
        return result

    def judge(self, kind, r, again=False):
        """The faults of one run, as a list of texts (empty: a sound run)."""
        problems = []
        if r["rc"] == "timeout":
            return ["did not end within %d s" % RUN_TIMEOUT]
        if r["rc"] < 0:
            return [f"killed by signal {-r['rc']}"]
        ending, dots = parse(r["out"], r["rc"])
        if ending is None:
            problems.append(f"{dots}: {r['out'][-120:]!r}")  # dots: the reason
            dots = 0
        elif ending in ("usage-cut", "fatal") and not kind.startswith("write"):
            # Only a console that cannot be written cuts the usage block short
            # or stops the installer.
            problems.append(f"{ending} without a failed write")
        fired = r["counts"].get("fired") == 1
        whole = r["dest"] == whole_tree(again)
        if ending == "finished" and not (whole and dots == len(COPIED)):
            problems.append(f"FALSE SUCCESS: finished line with {dots} dots over an incomplete "
                            f"install {sorted(r['dest'])}")
        for path in COPIED[:dots]:
            got = r["dest"].get(f"{DEST}/{path}")
            if got != FILES[path]:
                size = "missing" if got is None else f"{len(got)} bytes"
                problems.append(f"{path} shown as copied but {size} of {len(FILES[path])}")
        if dots > len(COPIED):
            problems.append(f"{dots} dots for {len(COPIED)} files")
        if r["floppy"] != self.source:
            problems.append("the floppy was changed")
        if r["others"] or r["c"]:
            problems.append(f"written outside the destination: {r['others'] + r['c']}")
        clean = (b"Installing : " + b"." * len(COPIED) + b"\r\n", 0, whole_tree(again))
        if not fired and (r["out"], r["rc"], r["dest"]) != clean:
            problems.append("a fault that never fired changed the run")
        if (self.explains and ending == "usage" and fired and not kind.startswith("write")
                and not r["err"].strip()):  # a console that failed may say nothing
            problems.append("usage block after a failure without a reason on standard error")
        return problems


# Besides EIO: calls interrupted (EINTR: to be made again), a write that
# would block (EAGAIN), a full disk met by a write, a close or a make, and
# opens refused, missing or on a read-only medium.
MORE_ERRORS = {"read": ["EINTR"], "write": ["EINTR", "EAGAIN", "ENOSPC"],
               "close": ["EINTR", "ENOSPC"], "open": ["EACCES"],
               "openat": ["EACCES", "ENOENT", "EROFS"], "mkdirat": ["ENOSPC", "EEXIST"]}


def points(counts):
    """Every (kind, k) of the sweep, from the clean run's counts; a kind of
    "read/EINTR" fails its call with that error instead of EIO."""
    out = []
    for kind in CALL_KINDS:
        for variant in [kind] + [f"{kind}/{e}" for e in MORE_ERRORS.get(kind, [])]:
            out += [(variant, k) for k in range(1, counts.get(kind, 0) + 1)]
    for kind in ("short", "eof"):
        out += [(kind, k) for k in range(1, counts.get("fileread", 0) + 1)]
    # The disk fills, or the file being read ends, at each file's end and on
    # either side of it, at each 512-byte piece of the large file, and at the
    # first byte.
    for kind, total in (("full", counts.get("filebytes", 0)), ("ends", counts.get("filereadbytes", 0))):
        edges, at = {0, 1, total - 1}, 0
        for path in COPIED:
            at += len(FILES[path])
            edges |= {at - 1, at, at + 1}
        edges |= set(range(0, total, 512)) | set(range(511, total, 512))
        out += [(kind, k) for k in sorted(e for e in edges if 0 <= e < total)]
    return out


# The sweep runs once with the default memory (files below 65000 bytes in
# one block), into an empty destination drive; for the copy's own
# operations once more with no memory free for a block, so every file goes
# through the 512-byte pieces.
# And once more, every kind, over an older installation whose files are
# replaced (and whose SAVE keeps what it holds).
SETTINGS = {"": ({}, False), "pieces": ({"PCM_FREE_MEMORY": "0"}, False), "again": ({}, True)}
COPY_KINDS = {"read", "write", "close", "fstat", "short", "eof", "full", "ends"}


def label(kind, setting):
    return kind + (f"@{setting}" if setting else "")


_SWEEP = None


def _init(install, library, work, explains):
    global _SWEEP
    _SWEEP = Sweep(install, library, work, make=False)
    _SWEEP.explains = explains


def _one(job):
    index, kind, k = job
    kind_error, _, setting = kind.partition("@")
    call, _, error = kind_error.partition("/")
    setting_env, again = SETTINGS[setting]
    env = dict(setting_env, FAULT_KIND=call, FAULT_AT=str(k))
    if error:
        env["FAULT_ERRNO"] = str(getattr(errno, error))
    r = _SWEEP.run(f"r{index}", env, again)
    return kind, k, r["counts"].get("fired") == 1, parse(r["out"], r["rc"])[0], _SWEEP.judge(kind, r, again)


def sweep(install, library, jobs, kinds=None):
    """Runs the whole sweep: the clean runs first (AssertionError when one is
    not a whole install), then every injection point.  Returns the figures
    and the faults found, by kind."""
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="fault-sweep-")
    try:
        runner = Sweep(install, library, work)
        todo = []
        for setting, (env, again) in SETTINGS.items():
            clean = runner.run("clean", env, again)
            problems = runner.judge("", clean, again)
            if parse(clean["out"], clean["rc"])[0] != "finished" or problems:
                raise AssertionError(f"the clean run is not a whole install: {setting!r} {problems} "
                                     f"{clean['out']!r} {clean['err']!r}")
            if setting == "":
                counts = clean["counts"]
            todo += [(label(kind, setting), k) for kind, k in points(clean["counts"])
                     if setting != "pieces" or kind.partition("/")[0] in COPY_KINDS]
        nodisk = runner.run("nodisk", {"PCM_DRIVE_A": os.path.join(work, "missing")})
        explains = bool(nodisk["err"].strip())
        todo = [(i, kind, k) for i, (kind, k) in enumerate(todo)
                if not kinds or kind.partition("/")[0].partition("@")[0] in kinds.split(",")]
        runs = collections.Counter()
        fired = collections.Counter()
        endings = collections.Counter()
        faults = collections.defaultdict(list)
        with concurrent.futures.ProcessPoolExecutor(
                max_workers=jobs, initializer=_init,
                initargs=(install, library, work, explains)) as pool:
            for kind, k, did_fire, ending, found in pool.map(_one, todo, chunksize=8):
                runs[kind] += 1
                fired[kind] += did_fire
                endings[ending] += 1
                faults[kind] += [f"{kind} k={k}: {f}" for f in found]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return dict(runs=runs, fired=fired, endings=endings, faults=faults, counts=counts,
                explains=explains, took=time.monotonic() - start)


ARGS = None  # the command line, parsed by main()


class FaultSweep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        cls.result = r = sweep(os.path.abspath(a.install), os.path.abspath(a.library), a.jobs, a.kinds)
        runs, fired = r["runs"], r["fired"]
        print(f"{sum(runs.values())} runs over {len(runs)} kinds in {r['took']:.1f} s with {a.jobs} jobs")
        print("clean run's calls: " + ", ".join(f"{k} {v}" for k, v in r["counts"].items()
                                               if k != "fired" and v))
        for kind in runs:
            print(f"  {kind:16} {runs[kind]:5} runs, {fired[kind]:5} fired")
        print("endings: " + ", ".join(f"{k} {v}" for k, v in sorted(r["endings"].items(), key=str)))
        print("reasons on standard error: " + ("checked" if r["explains"] else "not given by this build"))
        sys.stdout.flush()

    def test_every_injection_point(self):
        """No false success, no short file shown as copied, the floppy
        unchanged, nothing written outside the destination: each kind a
        subTest, its first --show faults listed."""
        for kind in self.result["runs"]:
            with self.subTest(kind=kind):
                found = self.result["faults"][kind]
                if found:
                    self.fail(f"{len(found)} faults\n  " + "\n  ".join(found[:ARGS.show]))


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--install", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--kinds", help="comma-separated kinds to sweep (default: all)")
    ap.add_argument("--show", type=int, default=40, help="faults to print at most, per kind")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
    import unit
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)


if __name__ == "__main__":
    main()
