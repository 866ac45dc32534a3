"""Running the real-mode programs in DOSBox, the reference PC, and laying out
the same files for the host programs.

    results = run_dosbox(c_dir, ["INSTALL.COM D:\\X", ...], a_image=img)
    for out, rc in results: ...

Each command runs from a batch file on C: with its standard output sent to a
file; its exit code is read with IF ERRORLEVEL from a second batch file, one
label per code, since DOSBox opens a redirection even where IF is false.
Commands that start with "@" are batch lines run as they are, not captured.
"""

import os
import shutil
import stat
import subprocess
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


def rc_batch():
    """RC.BAT N: writes the exit code of the command before it to Y:\\RCN.TXT.
    One label per code, since a redirection is opened even where its IF is
    false."""
    lines = [f"IF ERRORLEVEL {c} GOTO R{c}" for c in range(255, 0, -1)]
    lines += ["ECHO 0 > Y:\\RC%1.TXT", "GOTO END"]
    for c in range(255, 0, -1):
        lines += [f":R{c}", f"ECHO {c} > Y:\\RC%1.TXT", "GOTO END"]
    lines.append(":END")
    return "\r\n".join(lines) + "\r\n"


def command_lines(commands):
    """The batch lines that run `commands`: each one's output to Y:\\OUTi.TXT
    and its exit code through RC.BAT; one that starts with "@" is a batch
    line run as it is.  Returns (lines, the captured commands)."""
    lines, captured = [], []
    for cmd in commands:
        if cmd.startswith("@"):
            lines.append(cmd[1:])
            continue
        i = len(captured)
        captured.append(cmd)
        lines += [f"{cmd} > Y:\\OUT{i}.TXT", f"CALL Y:\\RC.BAT {i}"]
    return lines, captured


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
        bat = ["@ECHO OFF"]
        # Further drives are mounted from the batch file: DOSBox 0.74 has
        # been seen to hang at start when given a dozen -c commands.
        extra = ([("d", d_dir)] if d_dir else []) + list(mounts or [])
        for letter, path in extra:
            bat.append(f'MOUNT {letter} "{os.path.abspath(path)}" > NUL')
        lines, captured = command_lines(commands)
        bat += lines
        bat.append("EXIT")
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
            rc_path = os.path.join(work, f"RC{i}.TXT")
            out = read_file(out_path)
            rc = int(read_file(rc_path).strip()) if os.path.exists(rc_path) else None
            results.append((out, rc))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)
