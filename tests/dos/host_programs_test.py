#!/usr/bin/env python3
"""The host programs on the host DOS layer's files: an install from a
read-only floppy mount, the intro from a read-only directory, and an install
of a large directory whose time grows with the number of files, no faster.

    host_programs_test.py path/to/install path/to/intro path/to/samples

The read-only mounts are made in a mount namespace of the test's own
(`unshare`); where none can be made, those tests are skipped.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

INSTALL = INTRO = SAMPLES = None

# Runs a command with its first argument, a directory, mounted read-only.
READ_ONLY = 'd=$1; shift; mount --bind "$d" "$d" && mount -o remount,bind,ro "$d" "$d" && exec "$@"'


def read_only_prefix():
    """The command prefix that runs a command over a read-only mount, or None."""
    for unshare in (["unshare", "-m"], ["unshare", "-rm"]):
        with tempfile.TemporaryDirectory(prefix="ro-probe-") as d:
            probe = unshare + ["sh", "-c", READ_ONLY, "sh", d, "sh", "-c", "! touch \"$0\"/x 2>/dev/null", d]
            try:
                if subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=20).returncode == 0:
                    return unshare + ["sh", "-c", READ_ONLY, "sh"]
            except (OSError, subprocess.TimeoutExpired):
                pass
    return None


def host_env(**drives):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    env.update(drives)
    return env


def tree(root):
    found = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def complete(dots):
    return b"Installing : " + b"." * dots + b"\r\n"


class Programs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.read_only = read_only_prefix()

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="host-programs-")
        self.base = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def floppy(self, files):
        root = os.path.join(self.base, "floppy")
        for name, data in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return root

    def test_install_from_a_read_only_floppy(self):
        if self.read_only is None:
            self.skipTest("no mount namespace here")
        files = {"README.TXT": b"readme\r\n", "INSTALL.COM": bytes(range(256)) * 20,
                 "DATA/SMALL.DAT": b"s" * 100, "DATA/LARGE.DAT": os.urandom(70001)}
        floppy = self.floppy(files)
        dest = os.path.join(self.base, "c")
        os.makedirs(dest)
        p = subprocess.run(self.read_only + [floppy, INSTALL, "C:\\KESTRANO"], stdout=subprocess.PIPE,
                           env=host_env(PCM_DRIVE_A=floppy, PCM_DRIVE_C=dest), timeout=60)
        self.assertEqual((p.stdout, p.returncode), (complete(4), 0))
        self.assertEqual(tree(os.path.join(dest, "KESTRANO")), files)
        self.assertTrue(os.path.isdir(os.path.join(dest, "KESTRANO", "SAVE")))
        self.assertEqual(tree(floppy), files)

    def test_intro_from_a_read_only_directory(self):
        if self.read_only is None:
            self.skipTest("no mount namespace here")
        shutil.copytree(SAMPLES, os.path.join(self.base, "show"))
        show = os.path.join(self.base, "show")
        screens = os.path.join(self.base, "screens")
        os.makedirs(screens)
        p = subprocess.run(self.read_only + [show, INTRO], cwd=show, stdout=subprocess.PIPE,
                           env=host_env(PCM_DRIVE_C=show, PCM_CLOCK="virtual", PCM_SCREENS=screens),
                           timeout=60)
        self.assertEqual((p.stdout, p.returncode), (b"", 0))
        self.assertIn("final.png", os.listdir(screens))

    def test_a_large_directory_installs_in_time_linear_in_its_files(self):
        # Two floppies of 1000 and 2000 files in DATA, timed in the same run,
        # each the best of five.  Linear time gives a ratio near 2; reading
        # the whole directory for each file gave more than 4.
        times = {}
        for count in (1000, 2000):
            floppy = os.path.join(self.base, "floppy%d" % count)
            os.makedirs(os.path.join(floppy, "DATA"))
            with open(os.path.join(floppy, "README.TXT"), "wb") as f:
                f.write(b"readme")
            for i in range(count):
                with open(os.path.join(floppy, "DATA", "F%d.DAT" % i), "wb") as f:
                    f.write(b"%d" % i)
            times[count] = []
        # A listing is kept once its directory has stood for a clock tick,
        # or 2 s where the file system keeps coarse times.
        time.sleep(2.1)
        for _ in range(5):
            for count in times:
                floppy = os.path.join(self.base, "floppy%d" % count)
                dest = os.path.join(self.base, "c%d" % count)
                shutil.rmtree(dest, ignore_errors=True)
                os.makedirs(dest)
                start = time.perf_counter()
                p = subprocess.run([INSTALL, "C:\\KESTRANO"], stdout=subprocess.PIPE,
                                   env=host_env(PCM_DRIVE_A=floppy, PCM_DRIVE_C=dest), timeout=120)
                times[count].append(time.perf_counter() - start)
                self.assertEqual((p.stdout, p.returncode), (complete(count + 1), 0))
                self.assertEqual(len(os.listdir(os.path.join(dest, "KESTRANO", "DATA"))), count)
        ratio = min(times[2000]) / min(times[1000])
        self.assertLess(ratio, 3.0, times)


if __name__ == "__main__":
    INSTALL, INTRO, SAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
