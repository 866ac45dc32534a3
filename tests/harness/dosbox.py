"""Running the real-mode programs in DOSBox, the reference PC, and laying out
the same files for the host programs.

    results = run_dosbox(c_dir, ["INSTALL.COM D:\\X", ...], a_image=img)
    for out, rc in results: ...

Each command runs from a batch file on C: with its standard output sent to a
file; its exit code is read with IF ERRORLEVEL from a second batch file, one
label per code, since DOSBox opens a redirection even where IF is false.  Both
batch files are the floppy tool's (`floppy batch`).
Commands that start with "@" are batch lines run as they are, not captured.
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

from disks import read_file

DOSBOX = shutil.which("dosbox") or "/usr/bin/dosbox"

_CONF = """[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
"""


def _floppy():
    """The floppy tool, whose `floppy batch` writes every batch that runs on
    DOSBox: KESTRANO_FLOPPY when set, else the build tree the driver was
    given (--build), else the host preset's."""
    tool = os.environ.get("KESTRANO_FLOPPY")
    if tool:
        return tool
    build = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                         "build", "host")
    argv = sys.argv[1:]
    for i, arg in enumerate(argv):
        if arg == "--build" and i + 1 < len(argv):
            build = argv[i + 1]
        elif arg.startswith("--build="):
            build = arg[len("--build="):]
    return os.path.join(build, "tools", "floppy", "floppy")


def floppy_batch(*args):
    """The lines `floppy batch ARGS` prints."""
    p = subprocess.run([_floppy(), "batch", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       check=False)
    if p.returncode != 0:
        raise RuntimeError(f"floppy batch {' '.join(args)}: {p.stderr.decode(errors='replace').strip()}")
    return p.stdout.decode("ascii").splitlines()


def rc_batch():
    """RC.BAT NAME: writes the exit code of the command before it to
    Y:\\NAME.RC."""
    return "\r\n".join(floppy_batch("--rc")) + "\r\n"


def run_batch(mounts=(), images=(), commands=(), end="exit"):
    """The batch lines that mount `mounts` (letter, folder) and `images`
    (letter, image) and run `commands`: each one's output to Y:\\OUTi.TXT and
    its exit code to Y:\\OUTi.RC; one that starts with "@" is a batch line
    run as it is.  Returns (lines, the captured commands)."""
    args = ["--no-install", "--no-intro", "--end", end]
    args += [f"--mount={letter}={path}" for letter, path in mounts]
    args += [f"--imgmount={letter}={path}" for letter, path in images]
    args += [f"--command={c}" for c in commands]
    return floppy_batch(*args), [c for c in commands if not c.startswith("@")]


def run_dosbox(c_dir, commands, a_image=None, b_image=None, d_dir=None, timeout=600,
               mounts=None, log=None, config=""):
    """Runs commands in DOSBox with c_dir as C: (and the current drive).

    a_image, b_image: 1.44 MB floppy images for A: and B: (imgmount).
    d_dir: a host directory for D:.  mounts: more (letter, dir) pairs.
    log: a host folder that receives DOSBox's own output (dosbox.log), its
    configuration and the batch files, for a look after a failure.
    config: configuration lines after the usual ones ("[dosbox]\nmachine=ega"):
    a key given again takes the later value.
    Returns one (stdout bytes, exit code) per captured command; the exit
    code is None when the command did not finish.
    """
    c_dir = os.path.abspath(c_dir)
    work = tempfile.mkdtemp(prefix="dosbox-")
    try:
        # Further drives are mounted from the batch file: DOSBox 0.74 has
        # been seen to hang at start when given a dozen -c commands.
        extra = ([("d", d_dir)] if d_dir else []) + list(mounts or [])
        bat, captured = run_batch([(letter, os.path.abspath(path)) for letter, path in extra],
                                  commands=commands)
        with open(os.path.join(work, "RUN.BAT"), "w", newline="") as f:
            f.write("\r\n".join(bat) + "\r\n")
        with open(os.path.join(work, "RC.BAT"), "w", newline="") as f:
            f.write(rc_batch())
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(_CONF + config)
        args = [DOSBOX, "-conf", conf, "-c", f'mount c "{c_dir}"',
                "-c", f'mount y "{work}"']
        if a_image:
            args += ["-c", f'imgmount a "{os.path.abspath(a_image)}" -t floppy']
        if b_image:
            args += ["-c", f'imgmount b "{os.path.abspath(b_image)}" -t floppy']
        # The batch files, the captured output and exit codes live on Y:.
        args += ["-c", "c:", "-c", "Y:\\RUN.BAT"]
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        engine_log = os.path.join(work, "dosbox.log")
        try:
            with open(engine_log, "wb") as f:
                subprocess.run(args, env=env, cwd=work, timeout=timeout,
                               stdout=f, stderr=subprocess.STDOUT)
        finally:
            if log:
                os.makedirs(log, exist_ok=True)
                for name in ("dosbox.log", "dosbox.conf", "RUN.BAT"):
                    shutil.copyfile(os.path.join(work, name), os.path.join(log, name))
        results = []
        for i in range(len(captured)):
            out_path = os.path.join(work, f"OUT{i}.TXT")
            rc_path = os.path.join(work, f"OUT{i}.RC")
            out = read_file(out_path)
            rc = int(read_file(rc_path).strip()) if os.path.exists(rc_path) else None
            results.append((out, rc))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)
