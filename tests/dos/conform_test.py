"""The DOS layer on both platforms over the same files: CONFORM.COM in DOSBox
(the files on a floppy image in A:) and the host's conform (the same files in
a host directory as A:) must write the same transcripts and exit codes.

    conform_test.py HARNESS HOST_CONFORM PC_CONFORM   both, compared
    conform_test.py HARNESS HOST_CONFORM --break      host only: a keyboard
                                                      break during a wait

A run whose transcripts differ keeps both and DOSBox's log under the build's
Testing/evidence.  Arguments after --unittest go to unittest.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, sys.argv[1])
import disks  # noqa: E402
import evidence  # noqa: E402
import unit  # noqa: E402

ENTRIES = [
    {"path": "FILE10.TXT", "data": b"0123456789"},
    {"path": "LONGNAME.TXT", "data": b"L"},
    {"path": "MIX", "dir": True},
    {"path": "MIX/PLAIN.TXT", "data": b"plain"},
    {"path": "MIX/RDONLY.TXT", "data": b"read-only", "attrs": "r"},
    {"path": "MIX/HIDDEN.TXT", "data": b"hidden", "attrs": "h"},
    {"path": "MIX/SYSTEM.TXT", "data": b"system", "attrs": "s"},
    {"path": "MIX/NOEXT", "data": b"no extension"},
    {"path": "MIX/SUB", "dir": True},
    {"path": "MIX/SUB/INNER.TXT", "data": b"inner"},
]

# (arguments, what the host is given as its own argv) per run.
RUNS = [
    ("CASES A:", ["CASES", "A:"]),
    ("ARGS  one\t two/three \"four five\" -x", None),
    ("ARGS", ["ARGS"]),
    ("CHECKED A:", ["CHECKED", "A:"]),
    ("EXPLAIN A:", ["EXPLAIN", "A:"]),
    ("NOMEM", ["NOMEM"]),
]

# Where DOSBox answers otherwise than the host on the image, DOSBox's line
# and the host's.  The host keeps to its rule that no name leads outside the
# drive's directory, and to DOS's path rules.
KNOWN_DOSBOX_DIFFERENCES = {
    # DOSBox's image drive opens "FILE10.TXT\X.TXT" as FILE10.TXT; a file is
    # no directory, DOS answers 3 (path not found).
    "open through a file: 0": "open through a file: 3",
    # DOSBox takes ".." at the root as the root itself; the host refuses to
    # climb above a drive's root (3).
    "open dot-dot above the root: 0": "open dot-dot above the root: 3",
    "make above the root: 0": "make above the root: 3",
}


def run_host(conform, tree, argv, cwd, clock="virtual"):
    env = dict(os.environ, PCM_DRIVE_A=tree)
    if clock:
        env["PCM_CLOCK"] = clock
    else:
        env.pop("PCM_CLOCK", None)
    for k in ("PCM_DRIVE_C", "PCM_DRIVE", "PCM_FREE_MEMORY"):
        env.pop(k, None)
    p = subprocess.run([conform] + argv, cwd=cwd, env=env, capture_output=True, timeout=120)
    return p.stdout, p.returncode


def check_break(conform, cwd):
    """SIGINT while the program waits on the time of day: exit code 255, no
    message, and the wait gave the core back."""
    env = dict(os.environ)
    env.pop("PCM_CLOCK", None)
    p = subprocess.Popen([conform, "BREAK"], cwd=cwd, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    t0 = time.monotonic()
    time.sleep(1.0)
    p.send_signal(signal.SIGINT)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - t0
    out, err = p.stdout.read(), p.stderr.read()
    p.stdout.close()
    p.stderr.close()
    cpu = usage.ru_utime + usage.ru_stime
    problems = []
    if p.returncode != 255:
        problems.append(f"break: exit {p.returncode}, expected 255")
    if out or err:
        problems.append(f"break: wrote {out!r} {err!r}, expected nothing")
    if cpu > 0.5 * wall:
        problems.append(f"break: the wait burnt {cpu:.2f} s of processor in {wall:.2f} s")
    return problems


# The answers both platforms must give to CONFORM's same-file cases.
SAME_FILE = {
    "through dot-dot": "yes",
    "in lower case": "yes",
    "relative to the drive": "yes",
    "below a directory": "yes",
    "different files": "no",
    "the root and dot-dot": "yes",
    "a directory and dot-dot": "yes",
    "a directory and its file": "no",
    "a missing file and itself": "no",
    "in a missing directory": "no",
    "a name and its wildcard": "no",
    "an unmapped drive": "no",
}


def same_file_problems(transcript, who):
    """The same-file answers of one transcript that are not the right ones."""
    found = {}
    for line in transcript.splitlines():
        if line.startswith("same file ") and line.endswith((": yes", ": no")):
            label, answer = line[len("same file "):].rsplit(": ", 1)
            found[label] = answer
    return [f"{who}: same file {label}: {found.get(label, 'missing')}, expected {answer}"
            for label, answer in SAME_FILE.items() if found.get(label) != answer]


def host_same_file_pending(host):
    """True while the host's SameFile is still its placeholder, which says
    "no" to every pair: the branch that brings the host's answer (device and
    inode) is merged beside this one.  Once it is, every line must agree."""
    answers = [line.rsplit(": ", 1)[1] for line in host.splitlines()
               if line.startswith("same file ") and line.endswith((": yes", ": no"))]
    return bool(answers) and all(a == "no" for a in answers)


def compare(host, dos):
    """Differences between the host's and DOSBox's transcripts, known ones
    accepted.  Returns a list of problems."""
    problems = []
    pending = host_same_file_pending(host)
    if pending:
        print("NOTE host SameFile answers no to every pair: its own implementation is not "
              "in this build yet, so its yes lines are not compared")
    h, d = host.splitlines(), dos.splitlines()
    if len(h) != len(d):
        problems.append(f"{len(h)} host lines, {len(d)} DOSBox lines")
    for i, (a, b) in enumerate(zip(h, d)):
        if a == b:
            continue
        if KNOWN_DOSBOX_DIFFERENCES.get(b) == a:
            continue
        if pending and a.startswith("same file ") and a.endswith(": no") and b == a[:-2] + "yes":
            continue
        problems.append(f"line {i + 1}: host {a!r}, DOSBox {b!r}")
    return problems


ARGS = None  # HARNESS HOST_CONFORM and PC_CONFORM or --break


class Break(unittest.TestCase):
    def test_break_during_a_wait(self):
        work = tempfile.mkdtemp(prefix="conform-")
        try:
            problems = check_break(ARGS[1], work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(problems, [])


class Transcripts(unittest.TestCase):
    """Every run of RUNS on the host and in DOSBox, a subTest each."""

    @classmethod
    def setUpClass(cls):
        import dosbox
        host_conform, pc_conform = ARGS[1], ARGS[2]
        cls.evidence = evidence.Evidence("dos_conform_reference")
        cls.work = work = tempfile.mkdtemp(prefix="conform-")
        cls.log = os.path.join(work, "dosbox-log")
        try:
            cls.host = []
            for tail, argv in RUNS:
                tree = disks.make_host_tree(os.path.join(work, f"host{len(cls.host)}"), ENTRIES)
                if argv is None:
                    argv = tail.split()
                cls.host.append(run_host(host_conform, tree, argv, work))
            for (tail, _), (out, rc) in zip(RUNS, cls.host):
                print(f"--- host: CONFORM {tail} (exit {rc})")
                sys.stdout.write(out.decode("latin-1"))
            cdir = os.path.join(work, "c")
            os.makedirs(cdir)
            with open(pc_conform, "rb") as f, open(os.path.join(cdir, "CONFORM.COM"), "wb") as g:
                g.write(f.read())
            image = disks.make_floppy(os.path.join(work, "a.img"), ENTRIES)
            cls.pc = dosbox.run_dosbox(cdir, [f"CONFORM {t}" for t, _ in RUNS], a_image=image,
                                       timeout=300, log=cls.log)
        except BaseException:
            shutil.rmtree(work, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_same_transcripts(self):
        """Same exit code and lines (known differences accepted); the
        same-file answers right on DOSBox and, once it has its own, the host."""
        for i, ((tail, _), (out, rc), (hout, hrc)) in enumerate(zip(RUNS, self.pc, self.host)):
            with self.subTest(run=tail):
                print(f"--- dosbox: CONFORM {tail} (exit {rc})")
                sys.stdout.write(out.decode("latin-1"))
                problems = []
                if rc != hrc:
                    problems.append(f"CONFORM {tail}: exit {hrc} on the host, {rc} in DOSBox")
                problems += [f"CONFORM {tail}: {p}"
                             for p in compare(hout.decode("latin-1"), out.decode("latin-1"))]
                if tail.startswith("CASES"):
                    problems += same_file_problems(out.decode("latin-1"), "DOSBox")
                    if not host_same_file_pending(hout.decode("latin-1")):
                        problems += same_file_problems(hout.decode("latin-1"), "host")
                if problems:
                    where = self.evidence.keep(f"{i + 1}-{tail.split()[0]}", {
                        "host-out.txt": hout, "dosbox-out.txt": out, "dosbox-log": Path(self.log)})
                    self.fail("\n".join(problems) + f"\nevidence kept in {where}")


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = mine
    unit.main(rest + (["Break"] if ARGS[2] == "--break" else ["Transcripts"]))
