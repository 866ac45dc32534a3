#!/usr/bin/env python3
"""The show on the reference PC and on the host model, over the same files:
INTRO.COM in DOSBox followed by VGADUMP.COM, and the host `intro` with
PCM_VGA_DUMP.  For every case the exit codes must be the expected one and the
two adapter dumps the same bytes.

    reference.py --group show|band|stop --host build/intro/intro --picture build/tools/picture/picture
                 [--pc build/pc [--engine dosbox-x]]    (without --pc only the host side runs)

The reference PC is Debian's DOSBox 0.74; with --engine dosbox-x it is
DOSBox-X compiled to WebAssembly, run under Node (tests/harness/wasm_dos.py),
which must give the same bytes.  Exit code 77 when that engine is missing.
A failed case keeps its dumps, their pictures, the host's screens, both
console outputs and the engine's log under the build's Testing/evidence.
Arguments after --unittest go to unittest (e.g. -k GOOD).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))

# Host heap for the direct band path: the working buffer fits, and what is
# left beside it is below the 40960 bytes of the scratch buffer.  On the PC
# HOLDMEM leaves INTRO.COM 120 KiB: its image, data and stack, then the heap.
DIRECT_HOST_MEMORY = 100000
DIRECT_PC_KIB = 120


def le32(n):
    return struct.pack("<I", n)


def logo_beyond_its_bytes(files):
    """A logo whose codes run past the 8751 bytes that are read: the file is
    cut at 8755 bytes, its header gives the true count."""
    pixels = bytes((x * 7 + y * 13 + (x * y) % 5) & 0xFF for y in range(200) for x in range(320))
    codes = bytearray()
    for i in range(0, len(pixels), 127):  # literals only
        chunk = pixels[i:i + 127]
        codes += bytes([len(chunk)]) + chunk
    files["TALVIREN.APK"] = (le32(len(codes)) + bytes(codes))[:8755]


def band_cut_short(files):
    """A title band whose codes end after about half its 26240 bytes: the
    rest of the band's window keeps the office scene on both band paths."""
    band = files["KESTRANO.APK"]
    codes, i, made = band[4:], 0, 0
    while made < 13000:
        c = codes[i]
        if c >= 0x80:
            made, i = made + 256 - c, i + 2
        else:
            made, i = made + c, i + 1 + c
    files["KESTRANO.APK"] = le32(i) + codes[:i]


def band_header_too_big(files):
    band = files["KESTRANO.APK"]
    files["KESTRANO.APK"] = le32(64997) + band[4:] + bytes(64997 - (len(band) - 4))


def encode(raw):
    """Run-length codes for raw bytes: runs of 3 and more, literals of at most
    127 bytes between them."""
    out, lit, i = bytearray(), bytearray(), 0
    while i < len(raw):
        n = 1
        while i + n < len(raw) and n < 128 and raw[i + n] == raw[i]:
            n += 1
        if n >= 3 or len(lit) == 127:
            if lit:
                out += bytes([len(lit)]) + lit
                lit = bytearray()
        if n >= 3:
            out += bytes([256 - n, raw[i]])
            i += n
        else:
            lit.append(raw[i])
            i += 1
    if lit:
        out += bytes([len(lit)]) + lit
    return bytes(out)


def planes_crossed(plane, planes, extra=0):
    """Plane contents whose every plane end lies inside a code: a run across
    the first and third, a literal across the second and fourth; `extra`
    bytes more after the last."""
    raw = bytearray((k * 37 + k // 640) & 0xFF for k in range(plane * planes + extra))
    for p in range(1, planes + 1):
        end = p * plane
        raw[end - 40:end + 40] = bytes([0x5A]) * 80 if p % 2 else bytes((7 * k) & 0xFF for k in range(80))
    return bytes(raw[:plane * planes + extra])


def picture(raw):
    codes = encode(raw)
    return le32(len(codes)) + codes


def codes_across_planes(files):
    """The office scene and the title band with codes that cross their plane
    ends, runs and literals alike."""
    files["OFFICE.APK"] = picture(planes_crossed(38400, 4))
    files["KESTRANO.APK"] = picture(planes_crossed(6560, 4))


def codes_past_the_end(files):
    """Pictures that decode to more than their screens: the logo past its
    64000 bytes, the office scene past its four planes, the band past the
    40960-byte scratch buffer."""
    logo = files["TALVIREN.APK"]
    n = struct.unpack("<I", logo[:4])[0]
    more = bytes([0x80, 0x11]) * 60  # 7680 bytes
    files["TALVIREN.APK"] = le32(n + len(more)) + logo[4:4 + n] + more + logo[4 + n:]
    files["OFFICE.APK"] = picture(planes_crossed(38400, 4, extra=5000))
    files["KESTRANO.APK"] = picture(planes_crossed(6560, 4, extra=45000 - 26240))


# name (a DOS directory), how the files differ from the samples, band path
# (scratch / direct), expected exit code, and what the case shows.
CASES = {
    "show": [
        ("GOOD", None, "scratch", 0, "all files good, the scratch path"),
        ("DIRECT", None, "direct", 0, "all files good, the direct path"),
        ("NOLOGO", lambda f: f.pop("TALVIREN.PAL"), "scratch", 0,
         "the logo group fails: the start-up mode turns black, the office shows"),
        # The band lands in the 13h memory through single-plane Map Masks:
        # DOSBox stores every byte (a chain-4 VGA would keep one in four), and
        # the model follows the reference PC.  DOSBox-X keeps one in four, as
        # the hardware does (ENGINE_DIFFERENCES).
        ("NOOFFICE", lambda f: f.update({"OFFICE.PAL": f["OFFICE.PAL"][:40]}), "scratch", 0,
         "the office group fails: the band is drawn into black"),
        ("LOGOHDR", logo_beyond_its_bytes, "scratch", 0,
         "a logo header above 8751: decoded as far as the bytes that were read"),
    ],
    "band": [
        ("HALFBAND", band_cut_short, "scratch", 0, "a short title band, the scratch path"),
        ("HALFDIR", band_cut_short, "direct", 0, "a short title band, the direct path"),
    ],
    "codes": [
        ("ACROSS", codes_across_planes, "scratch", 0, "runs and literals across plane ends"),
        ("ACROSSD", codes_across_planes, "direct", 0, "the same, the direct band path"),
        ("PASTEND", codes_past_the_end, "scratch", 0, "codes past the end of each screen"),
        ("PASTENDD", codes_past_the_end, "direct", 0, "the same, the direct band path"),
    ],
    "stop": [
        ("NODATA", "no DATA", "scratch", 3, "DATA missing: all colours black, exit 3"),
        ("SHORTBND", lambda f: f.update({"KESTRANO.APK": f["KESTRANO.APK"][:-10]}), "scratch", 100,
         "a title band shorter than 4 + N: exit 100"),
        ("NOBAND", lambda f: f.pop("KESTRANO.APK"), "scratch", 2, "no title band: exit 2"),
        ("BIGBAND", band_header_too_big, "scratch", 100,
         "a title band whose 4 + N exceeds the working buffer is not read: exit 100"),
    ],
}


# Where DOSBox-X answers otherwise than DOSBox 0.74 and the model, by case:
# what differs, which of them follows a real VGA, and the dump offsets that
# may differ (everything else must still be the same bytes).

def _band_13h_not_last_plane(i):
    """Video memory of the title band's window (rows 372 to 453 of the
    planes, 80 bytes a row) at addresses whose low two bits are not 3."""
    a = i - 816
    return 372 * 80 <= a < 454 * 80 and a % 4 != 3


ENGINE_DIFFERENCES = {
    # The band is drawn with Map Masks of one plane each while mode 13h is
    # on.  DOSBox-X keeps a byte only from the pass whose plane is the
    # address's low two bits, as a chain-4 VGA does (the Map Mask gates the
    # plane the address picks); DOSBox 0.74 keeps every byte of every pass,
    # so the last pass (plane 3) shows everywhere, and the model follows
    # DOSBox 0.74.  DOSBox-X is the one that follows the hardware here; the
    # addresses of plane 3 are the same on all three.
    ("dosbox-x", "NOOFFICE"): _band_13h_not_last_plane,
}


def same_but(a, b, may_differ):
    return len(a) == len(b) and all(x == y or may_differ(i) for i, (x, y) in enumerate(zip(a, b)))


def sample_files(picture, top):
    d = os.path.join(top, "samples")
    os.makedirs(d)
    subprocess.run([picture, "samples", d], check=True)
    from disks import read_file
    return {n: read_file(os.path.join(d, n)) for n in os.listdir(d)}


def lay_out(case_dir, samples, change):
    os.makedirs(case_dir)
    if change == "no DATA":
        return
    files = dict(samples)
    if change:
        change(files)
    os.makedirs(os.path.join(case_dir, "DATA"))
    for name, data in files.items():
        with open(os.path.join(case_dir, "DATA", name), "wb") as f:
            f.write(data)


def describe_difference(a, b):
    if a[:16] != b[:16]:
        names = ["mode", "paging mode", "page", "Map Mask", "Read Map Select"]
        return "; ".join(f"{n} {a[5 + i]:02X} vs {b[5 + i]:02X}"
                         for i, n in enumerate(names) if a[5 + i] != b[5 + i]) or "header"
    if len(a) != len(b):
        return f"length {len(a)} vs {len(b)}"
    for lo, hi, what in ((16, 784, "DAC"), (784, 801, "palette registers"), (816, len(a), "video memory")):
        for i in range(lo, hi):
            if a[i] != b[i]:
                return f"{what} first differs at dump offset {i}: {a[i]:02X} vs {b[i]:02X}"
    return "same"


def run_host(host, case_dir, path, dump, screens):
    env = dict(os.environ, PCM_CLOCK="virtual", PCM_VGA_DUMP=dump, PCM_SCREENS=screens)
    for k in ("PCM_DRIVE", "PCM_DRIVE_C", "PCM_TRACE"):
        env.pop(k, None)
    if path == "direct":
        env["PCM_FREE_MEMORY"] = str(DIRECT_HOST_MEMORY)
    else:
        env.pop("PCM_FREE_MEMORY", None)
    r = subprocess.run([host], cwd=case_dir, env=env, capture_output=True, timeout=30)
    return r.returncode, r.stdout


ARGS = None  # the command line, parsed by main()


def read(path):
    from disks import read_file
    return read_file(path)


class Show(unittest.TestCase):
    """The group's cases on the host and, with --pc, on the reference PC:
    one run of each side serves every case, each case is a subTest."""

    @classmethod
    def setUpClass(cls):
        a = ARGS
        sys.path.insert(0, os.path.abspath(a.harness))
        import evidence
        cls.engine, cls.run_pc = "DOSBox", None
        if a.pc and a.engine == "dosbox":
            from dosbox import run_dosbox
            cls.run_pc = run_dosbox
        elif a.pc:
            import wasm_dos
            if wasm_dos.available():
                raise unittest.SkipTest(wasm_dos.available())
            cls.run_pc, cls.engine = wasm_dos.run_wasm, "DOSBox-X"
        prefix = "intro_program" if not a.pc else \
            "intro_reference" + ("_x" if a.engine == "dosbox-x" else "")
        cls.evidence = evidence.Evidence(f"{prefix}_{a.group}")
        cls.cases = CASES[a.group]
        cls.top = tempfile.mkdtemp(prefix="intro-ref-")
        try:
            cls._run_both()
        except BaseException:
            shutil.rmtree(cls.top, ignore_errors=True)
            raise

    @classmethod
    def _run_both(cls):
        a, top = ARGS, cls.top
        samples = sample_files(a.picture, top)
        host_top = os.path.join(top, "host")
        pc_top = os.path.join(top, "pc")
        os.makedirs(pc_top)
        cls.host = {}
        for name, change, path, want, what in cls.cases:
            case_dir = os.path.join(host_top, name)
            lay_out(case_dir, samples, change)
            lay_out(os.path.join(pc_top, name), samples, change)
            screens = os.path.join(top, "screens", name)
            os.makedirs(screens)
            dump = os.path.join(top, f"{name}.host.bin")
            rc, out = run_host(a.host, case_dir, path, dump, screens)
            cls.host[name] = dict(rc=rc, out=out, dump=read(dump), dump_path=dump, screens=screens)
        cls.pc = None
        if cls.run_pc:
            for tool in ("intro/INTRO.COM", "tools/vgadump/VGADUMP.COM", "dev/holdmem/HOLDMEM.COM"):
                shutil.copy(os.path.join(a.pc, tool), pc_top)
            commands = []
            for name, change, path, want, what in cls.cases:
                commands.append(f"@CD \\{name}")
                if path == "direct":
                    commands.append(f"C:\\HOLDMEM.COM {DIRECT_PC_KIB} C:\\INTRO.COM")
                else:
                    commands.append("C:\\INTRO.COM")
                commands.append("C:\\VGADUMP.COM DUMP.BIN")
            cls.log = os.path.join(top, "engine-log")
            results = cls.run_pc(pc_top, commands, timeout=400, log=cls.log)
            cls.pc = {}
            for k, (name, change, path, want, what) in enumerate(cls.cases):
                (out, rc), (_, dump_rc) = results[2 * k], results[2 * k + 1]
                dump = os.path.join(pc_top, name, "DUMP.BIN")
                cls.pc[name] = dict(out=out, rc=rc, dump_rc=dump_rc, dump=read(dump), dump_path=dump)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def fail_with_evidence(self, name, problems):
        """Keeps what the case saw on both sides and fails with the problems
        and where that is."""
        host, side = self.host[name], self.engine.lower()
        items = {"host.bin": Path(host["dump_path"]), "host-screens": Path(host["screens"]),
                 "host-out.txt": host["out"]}
        pc = (self.pc or {}).get(name)
        if pc:
            items.update({f"{side}.bin": Path(pc["dump_path"]), f"{side}-out.txt": pc["out"],
                          f"{side}-log": Path(self.log)})
        where = self.evidence.keep(name, items)
        self.evidence.picture(name, host["dump_path"], "host.png")
        if pc:
            self.evidence.picture(name, pc["dump_path"], f"{side}.png")
        self.fail("\n".join(problems) + f"\nevidence kept in {where}")

    def test_host(self):
        """Exit code as expected; a show that ends in mode 12h leaves final.png."""
        for name, change, path, want, what in self.cases:
            with self.subTest(case=name):
                h = self.host[name]
                problems = []
                if h["rc"] != want:
                    problems.append(f"{name} ({what}): host exit code {h['rc']}, expected {want}; "
                                    f"output {h['out']!r}")
                if want == 0 and h["dump"][5:6] == b"\x12" and \
                        not os.path.exists(os.path.join(h["screens"], "final.png")):
                    problems.append(f"{name}: the host wrote no final.png")
                if problems:
                    self.fail_with_evidence(name, problems)

    def test_reference_pc(self):
        """The reference PC prints what the host prints, ends with the
        expected exit code and leaves the same adapter dump, but for the
        known differences beside the cases."""
        if self.pc is None:
            self.skipTest("no --pc: the host side alone")
        engine = self.engine
        for name, change, path, want, what in self.cases:
            with self.subTest(case=name):
                h, p = self.host[name], self.pc[name]
                problems = []
                if p["out"] != h["out"]:
                    problems.append(f"{name} ({what}): {engine} printed {p['out']!r}, the host {h['out']!r}")
                if p["rc"] != want:
                    problems.append(f"{name} ({what}): INTRO.COM exit code {p['rc']}, expected {want}; "
                                    f"output {p['out']!r}")
                if p["dump_rc"] != 0 or not p["dump"]:
                    problems.append(f"{name}: VGADUMP.COM failed (exit code {p['dump_rc']})")
                elif (ARGS.engine, name) in ENGINE_DIFFERENCES and \
                        same_but(p["dump"], h["dump"], ENGINE_DIFFERENCES[(ARGS.engine, name)]):
                    print(f"{name}: same adapter state on {engine} and the host, but for the "
                          f"known difference beside the case, exit code {p['rc']}")
                elif p["dump"] != h["dump"]:
                    problems.append(f"{name} ({what}): adapter differs, {engine} vs host: "
                                    + describe_difference(p["dump"], h["dump"]))
                else:
                    print(f"{name}: same adapter state on {engine} and the host ({len(p['dump'])} bytes), "
                          f"exit code {p['rc']}")
                if problems:
                    self.fail_with_evidence(name, problems)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True, choices=sorted(CASES))
    ap.add_argument("--host", required=True)
    ap.add_argument("--picture", required=True)
    ap.add_argument("--pc")
    ap.add_argument("--harness", default=os.path.join(HERE, "..", "harness"))
    ap.add_argument("--engine", choices=["dosbox", "dosbox-x"], default="dosbox")
    sys.path.insert(0, os.path.join(HERE, "..", "harness"))
    import unit
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    # The programs run in the cases' folders: paths as given by hand hold there too.
    ARGS.host, ARGS.picture = os.path.abspath(ARGS.host), os.path.abspath(ARGS.picture)
    ARGS.pc = ARGS.pc and os.path.abspath(ARGS.pc)
    unit.main(rest, module=sys.modules[__name__])


if __name__ == "__main__":
    main()
