#!/usr/bin/env python3
"""The host intro with the window on, as a user runs it: the same exit code,
console bytes and PNG screens as without the window; without a display one
line on standard error and the show goes on; a bad PCM_WINDOW stops it."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

p = argparse.ArgumentParser()
p.add_argument("--intro", required=True)
p.add_argument("--samples", required=True)
args = p.parse_args()

DISPLAY_VARS = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")
failures = []


def run(cwd, **env):
    """Runs the intro in cwd with its screens in cwd/screens; returns exit
    code, stdout, stderr and the screens as {name: bytes}."""
    e = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARS and not k.startswith("PCM_")}
    e.update(PCM_CLOCK="virtual", PCM_SCREENS=os.path.join(cwd, "screens"))
    e.update(env)
    screens = os.path.join(cwd, "screens")
    shutil.rmtree(screens, ignore_errors=True)
    r = subprocess.run([args.intro], cwd=cwd, env=e, capture_output=True, timeout=30)
    files = {}
    if os.path.isdir(screens):
        for n in sorted(os.listdir(screens)):
            with open(os.path.join(screens, n), "rb") as f:
                files[n] = f.read()
    return r.returncode, r.stdout, r.stderr, files


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


with tempfile.TemporaryDirectory() as tmp:
    show = os.path.join(tmp, "show")
    os.mkdir(show)
    shutil.copytree(args.samples, os.path.join(show, "DATA"))
    nodata = os.path.join(tmp, "nodata")
    os.mkdir(nodata)

    for cwd, label in ((show, "samples"), (nodata, "no DATA")):
        base = run(cwd)
        if cwd == show:
            check("base", base[0] == 0 and base[3] and "final.png" in base[3],
                  f"exit {base[0]}, screens {list(base[3])}")
        cases = [
            ("PCM_WINDOW=1 dummy", dict(PCM_WINDOW="1", SDL_VIDEODRIVER="dummy"), b""),
            ("PCM_WINDOW=on dummy", dict(PCM_WINDOW="on", SDL_VIDEODRIVER="dummy"), b""),
            # dummy shows nothing: hold has nobody to wait for
            ("PCM_WINDOW=hold dummy", dict(PCM_WINDOW="hold", SDL_VIDEODRIVER="dummy"), b""),
            ("PCM_WINDOW=off", dict(PCM_WINDOW="off"), b""),
            ("PCM_WINDOW=hold no display", dict(PCM_WINDOW="hold"),
             b"pc model: no window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n"),
            ("PCM_WINDOW=1 unknown driver", dict(PCM_WINDOW="1", SDL_VIDEODRIVER="nonesuch"), None),
        ]
        for name, env, err in cases:
            got = run(cwd, **env)
            what = f"{label}, {name}"
            check(what, got[0] == base[0], f"exit {got[0]}, without the window {base[0]}")
            check(what, got[1] == base[1], f"stdout {got[1]!r}, without the window {base[1]!r}")
            check(what, got[3] == base[3],
                  f"screens {sorted(got[3])} differ from {sorted(base[3])} without the window")
            if cwd == nodata:
                # No graphics picture is ever shown: no window, so nothing to say.
                check(what, got[2] == base[2], f"stderr {got[2]!r}, without the window {base[2]!r}")
            elif err is None:
                lines = got[2].decode(errors="replace").splitlines()
                check(what, len(lines) == 1 and lines[0].startswith("pc model: no window: "),
                      f"stderr {got[2]!r}")
            else:
                check(what, got[2] == err, f"stderr {got[2]!r}")

    for bad in ("yes", "2", "hold "):
        code, out, err, files = run(show, PCM_WINDOW=bad, SDL_VIDEODRIVER="dummy")
        check(f"PCM_WINDOW={bad!r}", code == 1 and b"PCM_WINDOW" in err and not files,
              f"exit {code}, stderr {err!r}, screens {sorted(files)}")

for f in failures:
    print("FAIL", f)
print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
