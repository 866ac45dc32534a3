#!/usr/bin/env python3
"""The host installer never writes outside its destination, whatever the
floppy or the destination holds: host names that are not DOS names, links,
FIFOs and devices on the disk; links in the destination; ".." in the
argument; and a console that cannot be written.

    safety_test.py path/to/install
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from floppies import file, directory  # noqa: E402
from disks import make_host_tree, read_tree  # noqa: E402
from scenarios import USAGE, complete  # noqa: E402

INSTALL = None
SECRET = b"outside the drives"


class Installer(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="install-safety-")
        self.base = self._tmp.name
        self.floppy = os.path.join(self.base, "floppy")
        self.dest = os.path.join(self.base, "dest")
        self.outside = os.path.join(self.base, "outside")
        for d in (self.floppy, self.dest, self.outside):
            os.makedirs(d)
        self.secret = os.path.join(self.outside, "SECRET.TXT")
        with open(self.secret, "wb") as f:
            f.write(SECRET)
        make_host_tree(self.floppy, [file("README.TXT", b"readme"), directory("DATA"),
                                     file("DATA/X.DAT", b"x")])

    def tearDown(self):
        self._tmp.cleanup()

    def run_install(self, arg="D:\\KESTRANO", stdout=subprocess.PIPE):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
        env.update(PCM_DRIVE_A=self.floppy, PCM_DRIVE_C=self.base, PCM_DRIVE_D=self.dest)
        p = subprocess.run([INSTALL, arg], env=env, stdout=stdout, timeout=20)
        return p.stdout, p.returncode

    def assert_outside_untouched(self):
        self.assertEqual(sorted(os.listdir(self.base)), ["dest", "floppy", "outside"])
        self.assertEqual(read_tree(self.outside), {"SECRET.TXT": SECRET})

    def installed(self):
        return read_tree(os.path.join(self.dest, "KESTRANO"))

    def test_host_names_that_are_not_dos_names(self):
        # Separators, "..", drive colons and long names never reach a path:
        # the disk shows them as short names, and they are copied as such.
        for name in ["..\\..\\EVIL.TXT", "C:EVIL.TXT", "a-very-long-name.text", "sp ace.txt"]:
            with open(os.path.join(self.floppy, name), "wb") as f:
                f.write(b"odd name")
        out, rc = self.run_install()
        self.assertEqual((out, rc), (complete(6), 0))
        tree = self.installed()
        odd = {k: v for k, v in tree.items() if v == b"odd name"}
        self.assertEqual(len(odd), 4, tree)
        for k in odd:
            self.assertRegex(k, r"^[-A-Z0-9_~]{1,8}(\.[-A-Z0-9_~]{1,3})?$")
        self.assert_outside_untouched()

    def test_links_fifos_and_devices_on_the_disk_are_not_copied(self):
        os.symlink(self.secret, os.path.join(self.floppy, "LINK.TXT"))
        os.symlink(self.outside, os.path.join(self.floppy, "DATA", "LINKDIR"))
        os.mkfifo(os.path.join(self.floppy, "PIPE.DAT"))  # an open would wait forever
        try:
            os.mknod(os.path.join(self.floppy, "DATA", "ZERO.DAT"), 0o644 | stat.S_IFCHR,
                     os.makedev(1, 5))
        except OSError:
            pass  # no device nodes in this sandbox; the FIFO stands for them
        out, rc = self.run_install()
        self.assertEqual(rc, 0)
        tree = self.installed()
        self.assertNotIn(SECRET, tree.values())
        self.assertNotIn("LINK.TXT", tree)
        self.assertEqual(tree.get("README.TXT"), b"readme")
        for special in ("PIPE.DAT", "DATA/ZERO.DAT"):
            self.assertIn(tree.get(special), (None, b""), special)  # never opened for its bytes
        self.assert_outside_untouched()

    def test_a_link_in_the_destination_is_not_written_through(self):
        os.makedirs(os.path.join(self.dest, "KESTRANO"))
        os.symlink(self.secret, os.path.join(self.dest, "KESTRANO", "README.TXT"))
        out, rc = self.run_install()
        self.assertEqual((out, rc), (b"Installing : " + USAGE, 0))
        self.assertTrue(os.path.islink(os.path.join(self.dest, "KESTRANO", "README.TXT")))
        self.assert_outside_untouched()

    def test_a_linked_data_directory_is_not_filled(self):
        os.makedirs(os.path.join(self.dest, "KESTRANO"))
        os.symlink(self.outside, os.path.join(self.dest, "KESTRANO", "DATA"))
        out, rc = self.run_install()
        self.assertEqual(rc, 0)
        self.assertTrue(out.endswith(USAGE), out)
        self.assert_outside_untouched()

    def test_dot_dot_in_the_argument_stays_on_the_drive(self):
        for arg in ["D:\\..\\ESCAPE", "D:..\\..\\ESCAPE", "D:\\KESTRANO\\..\\..\\ESCAPE"]:
            out, rc = self.run_install(arg)
            self.assertEqual((out, rc), (USAGE, 0), arg)
            self.assert_outside_untouched()

    def test_a_console_that_cannot_be_written_ends_in_the_fatal_stop(self):
        with open("/dev/full", "wb") as full:
            _, rc = self.run_install(stdout=full)
        self.assertNotEqual(rc, 0)
        # "Installing : " failed before any copy: the destination is made, empty.
        self.assertEqual(self.installed(), {})
        self.assert_outside_untouched()


if __name__ == "__main__":
    INSTALL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2, warnings="ignore")  # the harness leaves files to the collector
