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

from reference import describe_difference

# The modes each dump sets first: none (the adapter as the machine starts),
# each mode alone, and mode sets that keep DAC registers 64 to 255.
CASES = [("START", []), ("M03", ["3"]), ("M12", ["12"]), ("M13", ["13"]),
         ("M13T03", ["13", "3"]), ("M13T12", ["13", "12"]), ("M12T13", ["12", "13"])]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--pc", required=True)
    ap.add_argument("--harness", required=True)
    args = ap.parse_args()
    sys.path.insert(0, os.path.abspath(args.harness))
    from dosbox import run_dosbox

    top = tempfile.mkdtemp(prefix="vga-bios-")
    failures = []
    try:
        c = os.path.join(top, "c")
        os.makedirs(c)
        shutil.copy(os.path.join(args.pc, "tools/vgadump/VGADUMP.COM"), c)
        results = run_dosbox(c, [" ".join(["VGADUMP.COM", f"{n}.BIN"] + m) for n, m in CASES], timeout=120)
        for (name, modes), (out, rc) in zip(CASES, results):
            # A DOS name: C: is the current directory.
            host_file = os.path.join(top, f"{name}.HST")
            env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
            r = subprocess.run([args.host, f"{name}.HST"] + modes, cwd=top, env=env, capture_output=True,
                               timeout=30)
            pc_file = os.path.join(c, f"{name}.BIN")
            if rc != 0 or r.returncode != 0 or not os.path.exists(pc_file) or not os.path.exists(host_file):
                failures.append(f"{name}: VGADUMP exit code {rc}, host vgadump {r.returncode}")
                continue
            pc, host = open(pc_file, "rb").read(), open(host_file, "rb").read()
            if pc != host:
                failures.append(f"{name} (modes {modes}): dumps differ, reference PC vs host: "
                                + describe_difference(pc, host))
            else:
                print(f"{name}: same ({len(pc)} bytes)")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
