"""The second reference PC: DOSBox-X (or DOSBox) compiled to WebAssembly,
from the npm package `emulators`, run headless under Node by wasm_dos.js.

    results = run_wasm(c_dir, ["INSTALL.COM D:\\X", ...], a_image=img)

The same calls and results as dosbox.run_dosbox: each command's standard
output and exit code, "@" lines run as they are.  The engine holds its own
copies of the folders: they are loaded before the run and written back to
the host folders after it (files that were there are replaced, new ones
added), so the caller reads the trees as it does after DOSBox.

available() says why the engine cannot run here, or None when it can.
"""

import json
import os
import shutil
import subprocess
import tempfile

from disks import read_file
from dosbox import rc_batch, run_batch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NODE = shutil.which("node")
DIST = os.path.join(ROOT, "node_modules", "emulators", "dist")

# DOSBox-X as a VGA PC; turbo runs the emulated processor as fast as it goes
# and the show's 12 s pass in about 2.
_CONF = {
    "dosbox-x": """[dosbox]
machine=svga_s3
[cpu]
turbo=true
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
""",
    "dosbox": """[dosbox]
machine=svga_s3
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
""",
}

# An empty folder has no file to carry it into the engine: it gets this one,
# deleted from DOS before the commands run.
_KEEP = "KEEP$$$$.TMP"


def available():
    if not NODE:
        return "node is not installed"
    if not os.path.exists(os.path.join(DIST, "wdosbox-x.wasm")):
        return f"the npm package emulators is missing ({DIST}): run npm ci"
    return None


def _load(host_dir, inner, files, keeps):
    """The files below host_dir as engine files under `inner`; empty folders
    get the placeholder, listed in keeps as a DOS path below the drive."""
    for dirpath, dirnames, filenames in os.walk(host_dir):
        rel = os.path.relpath(dirpath, host_dir)
        rel = "" if rel == "." else rel.replace(os.sep, "/")
        at = inner + ("/" + rel if rel else "")
        for fn in filenames:
            files.append({"path": f"{at}/{fn}", "host": os.path.join(dirpath, fn)})
        if not filenames and not dirnames:
            keeps.append((rel.replace("/", "\\") + "\\" if rel else "") + _KEEP)
            files.append({"path": f"{at}/{_KEEP}", "host": os.devnull})


def _copy_back(engine_dir, host_dir):
    """The host folder becomes what the engine's folder holds: files the DOS
    programs deleted go too."""
    for name in os.listdir(host_dir):
        p = os.path.join(host_dir, name)
        shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)
    for dirpath, dirnames, filenames in os.walk(engine_dir):
        rel = os.path.relpath(dirpath, engine_dir)
        target = host_dir if rel == "." else os.path.join(host_dir, rel)
        os.makedirs(target, exist_ok=True)
        for fn in filenames:
            if fn == _KEEP:
                continue
            shutil.copyfile(os.path.join(dirpath, fn), os.path.join(target, fn))


def run_wasm(c_dir, commands, a_image=None, b_image=None, d_dir=None, timeout=300,
             mounts=None, engine="dosbox-x", frame=None, log=None, config=""):
    """Runs commands on the engine with c_dir as C: (and the current drive).

    a_image, b_image: floppy images for A: and B:; d_dir and mounts: more
    drives, as run_dosbox takes them.  frame: a host file for the last frame
    the engine drew (8 bytes of width and height, then RGB).  log: a host
    folder that receives Node's and the engine's output (engine.log) and the
    engine's configuration.  config: configuration lines after the engine's
    own ("[cpu]\ncputype=286"): a key given again takes the later value.
    Returns one
    (stdout bytes, exit code) per captured command; the exit code is None when
    the command did not finish.
    """
    work = tempfile.mkdtemp(prefix="wasm-dos-")
    try:
        drives = [("c", os.path.abspath(c_dir))]
        drives += [("d", os.path.abspath(d_dir))] if d_dir else []
        drives += [(l.lower(), os.path.abspath(p)) for l, p in (mounts or [])]
        files, mounted, deletes, images = [], [], [], []
        for letter, path in drives:
            keeps = []
            _load(path, f"drive_{letter}", files, keeps)
            mounted.append((letter, f"drive_{letter}"))
            deletes += [f"@DEL {letter}:\\{k} > NUL" for k in keeps]
        for letter, image in (("a", a_image), ("b", b_image)):
            if image:
                files.append({"path": f"image_{letter}.img", "host": os.path.abspath(image)})
                images.append((letter, f"image_{letter}.img"))
        y = os.path.join(work, "y")
        os.makedirs(y)
        with open(os.path.join(y, "RC.BAT"), "w", newline="") as f:
            f.write(rc_batch())
        files.append({"path": "drive_y/RC.BAT", "host": os.path.join(y, "RC.BAT")})
        # The marker last (DONE.TXT); then the batch waits, so that the
        # shell's prompt is never drawn over the last picture.
        bat, captured = run_batch(mounted + [("y", "drive_y")], images, deletes + ["@C:"] + list(commands),
                                  end="pause")
        conf = _CONF[engine] + config + "\n[autoexec]\n" + "\n".join(bat) + "\n"
        out = os.path.join(work, "out")
        job = {"engine": engine, "conf": conf, "files": files, "marker": "drive_y/DONE.TXT",
               "out": out, "timeout": int(timeout * 1000)}
        if frame:
            job["frame"] = os.path.abspath(frame)
        job_path = os.path.join(work, "job.json")
        with open(job_path, "w") as f:
            json.dump(job, f)
        # DOSBox-X of this package now and then traps when a program ends
        # with a file it wrote still open (DOS_Terminate closing it calls
        # through a null function); a program's output redirected to a file
        # (command_lines' "> Y:\OUTi.TXT") is such a file, so every captured
        # command can meet it, about once in several hundred program ends.
        # A file only read, or closed by the program, never traps it.  The
        # host folders are written only after a run that finished, so a
        # trapped run is simply run again, and said so: on a loaded machine
        # one run in five traps (once three in a row), so it is tried up to
        # eight times.
        if log:
            os.makedirs(log, exist_ok=True)
            with open(os.path.join(log, "engine.conf"), "w") as f:
                f.write(conf)
        for attempt in range(8):
            p = subprocess.run([NODE, os.path.join(HERE, "wasm_dos.js"), job_path],
                               timeout=timeout + 30, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            if log:
                with open(os.path.join(log, "engine.log"), "ab") as f:
                    f.write(f"--- run {attempt + 1}, exit code {p.returncode}\n".encode()
                            + p.stdout + p.stderr)
            if p.returncode != 2 or b"wasm-function" not in p.stderr:
                break
            print(f"{engine} trapped ({p.stderr.decode(errors='replace').splitlines()[0][:120]}); "
                  "running the batch again")
        if p.returncode not in (0, 3) or not os.path.isdir(out):
            # Node quotes the engine's one-line script: keep the short lines.
            why = "\n".join(l[:300] for l in p.stderr.decode(errors="replace").splitlines()[-30:])
            raise RuntimeError(f"wasm_dos.js failed ({p.returncode}):\n{why}")
        for letter, path in drives:
            engine_dir = os.path.join(out, f"drive_{letter}")
            if os.path.isdir(engine_dir):
                _copy_back(engine_dir, path)
        results = []
        for i in range(len(captured)):
            out_path = os.path.join(out, "drive_y", f"OUT{i}.TXT")
            rc_path = os.path.join(out, "drive_y", f"OUT{i}.RC")
            stdout = read_file(out_path)
            rc = int(read_file(rc_path).strip()) if os.path.exists(rc_path) else None
            results.append((stdout, rc))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)
