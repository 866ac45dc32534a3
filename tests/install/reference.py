#!/usr/bin/env python3
"""Runs the rows of one group of the scenario table (scenarios.py) on the
host `install` and, with --pc, on INSTALL.COM in DOSBox, and compares each
platform with the row and the two platforms with each other: console bytes,
exit code, the row's destination tree, and C: left as it was.

    reference.py --group standard --host build/install/install [--pc INSTALL.COM [--engine dosbox-x]]

The reference PC is Debian's DOSBox 0.74; with --engine dosbox-x it is
DOSBox-X compiled to WebAssembly under Node (tests/harness/wasm_dos.py), held
to the same rows and the same results as the host.  Exit code 77 when that
engine is missing.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import floppies  # noqa: E402  (puts the harness on the path)
from dosbox import run_dosbox  # noqa: E402
import wasm_dos  # noqa: E402
from disks import make_host_tree, read_tree  # noqa: E402
from scenarios import GROUPS, ROWS  # noqa: E402

HOST_TIMEOUT = 30


def prepare_drives(top, rows):
    """One directory per row drive, with the row's `before` entries; C: empty."""
    drives = {"C": os.path.join(top, "C")}
    os.makedirs(drives["C"])
    for r in rows:
        letter = r.get("drive") or r.get("current")
        for l in {r.get("drive"), r.get("current")} - {None, "C"}:
            d = os.path.join(top, l)
            os.makedirs(d, exist_ok=True)
            drives[l] = d
        if r.get("before"):
            make_host_tree(drives[letter], r["before"])
    return drives


def run_host(binary, group, rows, top):
    a_layout, b_layout = GROUPS[group]
    drives = prepare_drives(top, rows)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_")}
    for letter, layout in (("A", a_layout), ("B", b_layout)):
        if layout:
            env[f"PCM_DRIVE_{letter}"] = floppies.floppy_tree(os.path.join(top, "floppy" + letter),
                                                              layout)
    for letter, d in drives.items():
        env[f"PCM_DRIVE_{letter}"] = d
    floppies_before = {l: read_tree(env[f"PCM_DRIVE_{l}"]) for l in "AB" if f"PCM_DRIVE_{l}" in env}
    results = []
    for r in rows:
        row_env = dict(env, PCM_DRIVE=r.get("current", "C"), **r.get("env", {}))
        p = subprocess.run([binary] + r["args"].split(), env=row_env, cwd=drives["C"],
                           stdout=subprocess.PIPE, timeout=HOST_TIMEOUT)
        results.append((p.stdout, p.returncode))
    for l, tree in floppies_before.items():
        if read_tree(env[f"PCM_DRIVE_{l}"]) != tree:
            raise SystemExit(f"host: the disk in {l}: was changed")
    return drives, results


def run_pc(com, group, rows, top, engine="dosbox"):
    a_layout, b_layout = GROUPS[group]
    drives = prepare_drives(top, rows)
    images = {}
    for letter, layout in (("A", a_layout), ("B", b_layout)):
        if layout:
            images[letter] = floppies.floppy_image(os.path.join(top, f"floppy{letter}.img"), layout)
    program_dir = os.path.join(top, "PROGRAM")
    os.makedirs(program_dir)
    shutil.copy(com, os.path.join(program_dir, "INSTALL.COM"))
    # DOSBox takes only so many start commands (12 or more hang it at start,
    # seen with 0.74), so the rows' drives are mounted from the batch file.
    # The program lives on W:, so that C: holds nothing but what the
    # installer makes there.
    mounts = [(l, d) for l, d in sorted(drives.items()) if l != "C"] + [("W", program_dir)]
    commands = []
    for r in rows:
        current = r.get("current", "C")
        commands.append(f"@{current}:")
        commands.append(f"W:\\INSTALL.COM {r['args']}".rstrip())
        commands.append("@C:")
    digest = {l: hashlib.sha256(open(i, "rb").read()).hexdigest() for l, i in images.items()}
    run = run_dosbox if engine == "dosbox" else wasm_dos.run_wasm
    results = run(drives["C"], commands, a_image=images.get("A"), b_image=images.get("B"),
                  timeout=300, mounts=mounts)
    for l, i in images.items():
        if hashlib.sha256(open(i, "rb").read()).hexdigest() != digest[l]:
            raise SystemExit(f"pc: the image in {l}: was changed")
    return drives, results


def outcome(drives, rows, results):
    out = []
    for r, (stdout, rc) in zip(rows, results):
        tree = read_tree(drives[r["drive"]]) if r.get("drive") else None
        out.append({"out": stdout, "rc": rc, "tree": tree})
    return out, read_tree(drives["C"])


def describe_tree(tree):
    if tree is None:
        return "-"
    return "{" + ", ".join(f"{k}: " + ("dir" if v is None else f"{len(v)} bytes")
                           for k, v in sorted(tree.items())) + "}"


def compare(label, row, got, failures):
    want = {"out": row["out"], "rc": 0, "tree": row.get("tree") if row.get("drive") else None}
    for key in ("out", "rc", "tree"):
        if got[key] != want[key]:
            show = describe_tree if key == "tree" else repr
            failures.append(f"[{row['name']}] {label} {key}:\n    got  {show(got[key])}\n"
                            f"    want {show(want[key])}")


def hidden_and_system_as_plain(layouts):
    """The layouts with the hidden and system marks of their files dropped."""
    def plain_entry(e):
        if e.get("dir") or not set(e.get("attrs", "")) & {"h", "s"}:
            return e
        e = dict(e, attrs="".join(c for c in e["attrs"] if c not in "hs"))
        return e if e["attrs"] else {k: v for k, v in e.items() if k != "attrs"}
    return {name: [plain_entry(e) for e in entries] for name, entries in layouts.items()}


def host_as_dosbox_x(binary, group, rows, top):
    """What the host gives on the group's disks with hidden and system files
    made plain: the result expected of DOSBox-X on the true disks.

    DOSBox-X's find (int 21h 4Eh/4Fh) on a FAT image yields hidden and
    system files for the installer's mask 20h; DOS yields them only when
    the mask holds those bits (DIR shows them only with /A, ATTRIB sees the
    marks), so DOSBox 0.74 and the host follow DOS and DOSBox-X does not.
    Everything else of every row must still be what the host does."""
    saved = floppies.LAYOUTS
    floppies.LAYOUTS = hidden_and_system_as_plain(saved)
    try:
        drives, results = run_host(binary, group, rows, top)
    finally:
        floppies.LAYOUTS = saved
    return outcome(drives, rows, results)[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True, choices=sorted(GROUPS))
    ap.add_argument("--host", required=True)
    ap.add_argument("--pc")
    ap.add_argument("--engine", choices=["dosbox", "dosbox-x"], default="dosbox")
    a = ap.parse_args()
    if a.engine != "dosbox" and wasm_dos.available():
        print("SKIP:", wasm_dos.available())
        return 77
    engine = {"dosbox": "DOSBox", "dosbox-x": "DOSBox-X"}[a.engine]

    rows = [r for r in ROWS if r["group"] == a.group]
    pc_rows = [r for r in rows if not r.get("host_only")]
    failures = []
    top = tempfile.mkdtemp(prefix=f"install-{a.group}-")
    try:
        drives, results = run_host(a.host, a.group, rows, os.path.join(top, "host"))
        host, host_c = outcome(drives, rows, results)
        for r, got in zip(rows, host):
            compare("host", r, got, failures)
        if host_c:
            failures.append(f"host: C: is no longer empty: {describe_tree(host_c)}")
        if a.pc and pc_rows:
            drives, results = run_pc(a.pc, a.group, pc_rows, os.path.join(top, "pc"), a.engine)
            pc, pc_c = outcome(drives, pc_rows, results)
            by_name = {r["name"]: g for r, g in zip(rows, host)}
            if a.engine == "dosbox-x":
                expected = host_as_dosbox_x(a.host, a.group, pc_rows, os.path.join(top, "host-x"))
                by_name = {r["name"]: g for r, g in zip(pc_rows, expected)}
            for r, got in zip(pc_rows, pc):
                if a.engine == "dosbox":
                    compare("pc", r, got, failures)
                want = by_name[r["name"]]
                if got != want:
                    failures.append(f"[{r['name']}] the host and {engine} differ: "
                                    + "; ".join(f"{k}: {engine} {describe_tree(got[k]) if k == 'tree' else repr(got[k])}, "
                                                f"host {describe_tree(want[k]) if k == 'tree' else repr(want[k])}"
                                                for k in ("out", "rc", "tree") if got[k] != want[k]))
            if pc_c:
                failures.append(f"pc: C: is no longer empty: {describe_tree(pc_c)}")
    finally:
        shutil.rmtree(top, ignore_errors=True)

    ran = f"{len(rows)} rows on the host" + (f", {len(pc_rows)} in {engine}" if a.pc else "")
    if failures:
        print("\n".join(failures))
        print(f"FAILED: {len(failures)} differences ({ran})")
        return 1
    print(f"ok: {ran}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
