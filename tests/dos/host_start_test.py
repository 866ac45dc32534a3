#!/usr/bin/env python3
"""What the host start code and the host DOS layer add for a Linux user,
tried on the host programs as a user runs them: --help and --version answered
before the DOS program starts, a command line DOS cannot pass refused, the
reason for a stop on standard error (standard output and the exit code stay
the DOS program's), and the DOS calls in the PCM_TRACE file.

    host_start_test.py HARNESS INTRO INSTALL VGADUMP CONFORM
"""

import os
import subprocess
import sys
import tempfile
import unittest

HARNESS, INTRO, INSTALL, VGADUMP, CONFORM = sys.argv[1:6]
sys.path.insert(0, HARNESS)
import disks  # noqa: E402

PROGRAMS = {"intro": INTRO, "install": INSTALL, "vgadump": VGADUMP, "conform": CONFORM}

ENTRIES = [
    {"path": "FILE10.TXT", "data": b"0123456789"},
    {"path": "MIX", "dir": True},
    {"path": "MIX/PLAIN.TXT", "data": b"plain"},
    {"path": "MIX/RDONLY.TXT", "data": b"read-only", "attrs": "r"},
]


class HostStart(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="host-start-")
        self.base = self._tmp.name
        self.c = os.path.join(self.base, "c")
        self.a = os.path.join(self.base, "a")
        os.makedirs(self.c)
        disks.make_host_tree(self.a, ENTRIES)

    def tearDown(self):
        self._tmp.cleanup()

    def run_program(self, program, args, **settings):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
        env.update(PCM_DRIVE_A=self.a, PCM_DRIVE_C=self.c, PCM_CLOCK="virtual")
        env.update(settings)
        p = subprocess.run([program] + args, cwd=self.c, env=env, capture_output=True, timeout=30)
        return p.stdout, p.stderr, p.returncode

    def test_help_and_version_before_the_dos_program(self):
        for name, program in PROGRAMS.items():
            with self.subTest(name):
                # A malformed setting would stop the model: the answer comes first.
                out, err, rc = self.run_program(program, ["--help"], PCM_FREE_MEMORY="lots")
                text = out.decode()
                self.assertEqual((rc, err), (0, b""))
                self.assertTrue(text.startswith(f"Usage: {name}"), text)
                self.assertIn("PCM_DRIVE_A", text)
                self.assertIn("docs/host-platform.md", text)
                self.assertNotIn("\r", text)
                out, err, rc = self.run_program(program, ["--version"])
                self.assertEqual((out, err, rc), (f"{name} (KESTRANO) 1.0\n".encode(), b"", 0))
                # Nothing made on any drive: no "--HELP" directory or dump.
                self.assertEqual(os.listdir(self.c), [])
                self.assertEqual(sorted(os.listdir(self.a)), ["FILE10.TXT", "MIX"])
        # An answer that cannot be written is no success.
        with open("/dev/full", "wb") as full:
            p = subprocess.run([INSTALL, "--help"], stdout=full, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((p.returncode, p.stderr), (1, b"install: standard output could not be written\n"))
        out, _, _ = self.run_program(INTRO, ["--help"])
        self.assertIn(b"PCM_SCREENS", out)
        out, _, _ = self.run_program(INSTALL, ["--help"])
        self.assertNotIn(b"PCM_SCREENS", out)

    def test_other_arguments_reach_the_dos_program(self):
        cases = [
            (["--help", "x"], 2, ["--help", "x"]),
            (["--HELP"], 1, ["--HELP"]),
            (["-h"], 1, ["-h"]),
            (["--version="], 1, ["--version="]),
        ]
        for args, count, shown in cases:
            with self.subTest(args):
                out, err, rc = self.run_program(CONFORM, ["ARGS"] + args)
                lines = out.decode().split("\r\n")
                self.assertEqual(lines[0], f"count: {count + 1}")
                self.assertEqual(lines[2:2 + count], [f"{i + 2}: [{a}]" for i, a in enumerate(shown)])
                self.assertEqual((err, rc), (b"", 0))
        # The installer takes two arguments as the wrong count: its usage block.
        out, _, rc = self.run_program(INSTALL, ["--help", "C:\\X"])
        self.assertIn(b"Usage : INSTALL <destination>", out)
        self.assertEqual(rc, 0)
        self.assertEqual(os.listdir(self.c), [])

    def test_a_command_line_dos_cannot_pass_is_refused(self):
        # "ARGS" and a blank take 5 of the 127 characters DOS holds.
        cases = [
            (["ARGS", "x" * 122], True),
            (["ARGS", "x" * 123], False),
            (["ARGS", "x" * 60, "y" * 61], True),
            (["ARGS", "x" * 60, "y" * 62], False),  # the second one would lose its end
            (["ARGS", "x" * 500], False),
        ]
        for args, passes in cases:
            with self.subTest(len(" ".join(args))):
                out, err, rc = self.run_program(CONFORM, args)
                if passes:
                    self.assertEqual((err, rc), (b"", 0))
                    shown = out.decode().split("\r\n")
                    self.assertEqual(shown[2:len(args) + 1],
                                     [f"{i + 2}: [{a}]" for i, a in enumerate(args[1:])])
                else:
                    self.assertEqual((out, rc), (b"", 1))
                    self.assertEqual(err.decode(), f"conform: the command line has "
                                     f"{len(' '.join(args))} characters; DOS passes at most 127\n")
        # An install whose second argument would have vanished does not go ahead.
        out, err, rc = self.run_program(INSTALL, ["C:\\KESTRANO", "x" * 120])
        self.assertEqual((out, rc), (b"", 1))
        self.assertIn(b"at most 127", err)
        self.assertEqual(os.listdir(self.c), [])

    def test_a_fatal_stop_says_why_on_standard_error(self):
        out, err, rc = self.run_program(INTRO, [])
        self.assertEqual((out, rc), (b"Runtime error 003 at 0001:0001.\r\n", 3))
        self.assertEqual(err, b"intro: open DATA\\KESTRANO.APK: path not found (3)\n")
        os.makedirs(os.path.join(self.c, "DATA"))
        out, err, rc = self.run_program(INTRO, [])
        self.assertEqual((out, rc), (b"Runtime error 002 at 0001:0001.\r\n", 2))
        self.assertEqual(err, b"intro: open DATA\\KESTRANO.APK: file not found (2)\n")
        out, err, rc = self.run_program(CONFORM, ["CHECKED", "A:"])
        self.assertEqual((out, rc), (b"before\r\nRuntime error 002 at 0010:0002.\r\n", 2))
        self.assertEqual(err, b"conform: open A:\\NOFILE.TXT: file not found (2)\n")

    def test_explained_stops(self):
        out, err, rc = self.run_program(CONFORM, ["EXPLAIN", "A:"])
        # Standard output is the DOS program's (compared with a PC's by
        # dos_conform_reference).
        self.assertEqual(out.decode().split("\r\n"), [
            "group with a failed create: 103",
            "open missing file: 2",
            "then a success: 0",
            "find in a missing directory: 3",
            "make over a file: 5",
            "then a failed search: 3",
            "read 11 bytes of 10: 100",
            "a short copy the program found: 100",
            "Runtime error 103 at 0010:0003.",
            "",
        ])
        self.assertEqual(rc, 103)
        self.assertEqual(err.decode().splitlines(), [
            # the first failure of the group, not the 103s it caused
            "conform: copy A:\\FILE10.TXT: create A:\\NODIR\\X.TXT: path not found (3)",
            # a failure taken and followed by a success is over
            "conform: after a success",
            "conform: find A:\\NODIR\\*.*: find A:\\NODIR\\*.*: path not found (3)",
            "conform: make directory A:\\MIX\\PLAIN.TXT: make directory A:\\MIX\\PLAIN.TXT: "
            "access denied (5)",
            "conform: read A:\\FILE10.TXT: short read (100)",
            "conform: copy A:\\FILE10.TXT: short read (100)",
            # the fatal stop's code is the read's 103; the open caused it
            "conform: open A:\\MIX\\RDONLY.TXT: access denied (5)",
        ])

    def test_trace_holds_the_dos_calls(self):
        trace = os.path.join(self.base, "trace.txt")
        self.run_program(CONFORM, ["EXPLAIN", "A:"], PCM_TRACE=trace)
        with open(trace) as f:
            dos = [line.rstrip("\n") for line in f if line.startswith("dos ")]
        for line in ["dos create A:\\NODIR\\X.TXT = 3",
                     "dos write A:\\NODIR\\X.TXT = 103",
                     "dos close A:\\NODIR\\X.TXT = 103",
                     "dos open A:\\FILE10.TXT = 0",
                     "dos find A:\\NODIR\\*.* = 3",
                     "dos read A:\\FILE10.TXT = 100",
                     "dos write to standard output = 0"]:
            self.assertIn(line, dos)
        self.assertEqual(dos[0], "dos create A:\\NODIR\\X.TXT = 3")
        self.run_program(INTRO, [], PCM_TRACE=trace)
        with open(trace) as f:
            dos = [line.rstrip("\n") for line in f if line.startswith("dos ")]
        self.assertEqual(dos[-1], "dos open DATA\\KESTRANO.APK = 3")
        self.assertIn("dos open DATA\\TALVIREN.APK = 3", dos)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
