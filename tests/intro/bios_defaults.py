#!/usr/bin/env python3
"""The adapter after the video BIOS's mode sets, on the reference PC and on
the host model: VGADUMP.COM in DOSBox and the host `vgadump` set the same
modes in turn and dump the adapter; the dumps must be the same bytes.  This
keeps the model's BIOS tables (machine/host/vga_bios_tables.cpp) honest.

    bios_defaults.py --host build/tools/vgadump/vgadump --pc build/pc --harness tests/harness
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from reference import describe_difference

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from disks import read_file  # noqa: E402
import unit  # noqa: E402

# The modes each dump sets first: none (the adapter as the machine starts),
# each mode alone, and mode sets that keep DAC registers 64 to 255.
CASES = [("START", []), ("M03", ["3"]), ("M12", ["12"]), ("M13", ["13"]),
         ("M13T03", ["13", "3"]), ("M13T12", ["13", "12"]), ("M12T13", ["12", "13"])]


ARGS = None  # the command line, parsed below


class BiosModes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.abspath(ARGS.harness))
        from dosbox import run_dosbox
        import evidence
        cls.evidence = evidence.Evidence("intro_reference_bios")
        cls.top = tempfile.mkdtemp(prefix="vga-bios-")
        cls.c = os.path.join(cls.top, "c")
        os.makedirs(cls.c)
        cls.log = os.path.join(cls.top, "dosbox-log")
        try:
            shutil.copy(os.path.join(ARGS.pc, "tools/vgadump/VGADUMP.COM"), cls.c)
            cls.results = run_dosbox(cls.c, [" ".join(["VGADUMP.COM", f"{n}.BIN"] + m) for n, m in CASES],
                                     timeout=120, log=cls.log)
        except BaseException:
            shutil.rmtree(cls.top, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_same_dump(self):
        """After each row's mode sets, the same adapter dump on both."""
        top = self.top
        for (name, modes), (out, rc) in zip(CASES, self.results):
            with self.subTest(case=name):
                # A DOS name: C: is the current directory.
                host_file = os.path.join(top, f"{name}.HST")
                env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
                r = subprocess.run([ARGS.host, f"{name}.HST"] + modes, cwd=top, env=env, capture_output=True,
                                   timeout=30)
                pc_file = os.path.join(self.c, f"{name}.BIN")
                problem = None
                if rc != 0 or r.returncode != 0 or not os.path.exists(pc_file) or not os.path.exists(host_file):
                    problem = f"{name}: VGADUMP exit code {rc}, host vgadump {r.returncode}"
                else:
                    pc, host = read_file(pc_file), read_file(host_file)
                    if pc != host:
                        problem = (f"{name} (modes {modes}): dumps differ, reference PC vs host: "
                                   + describe_difference(pc, host))
                    else:
                        print(f"{name}: same ({len(pc)} bytes)")
                if problem:
                    where = self.evidence.keep(name, {
                        "host.bin": Path(host_file), "dosbox.bin": Path(pc_file),
                        "host-out.txt": r.stdout + r.stderr, "dosbox-out.txt": out,
                        "dosbox-log": Path(self.log)})
                    self.evidence.picture(name, host_file, "host.png")
                    self.evidence.picture(name, pc_file, "dosbox.png")
                    self.fail(f"{problem}\nevidence kept in {where}")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--pc", required=True)
    ap.add_argument("--harness", required=True)
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)


if __name__ == "__main__":
    main()
