#!/usr/bin/env python3
"""The host intro in a real window under Xvfb: with PCM_WINDOW=hold the window
shows exactly the final screen (final.png, each pixel a whole block) and stays
until a key; Ctrl+C in the window during a pause ends the show with 255."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

p = argparse.ArgumentParser()
p.add_argument("--intro", required=True)
p.add_argument("--samples", required=True)
args = p.parse_args()
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def rgb(png_or_xwd, fmt=""):
    return subprocess.run(["convert", fmt + "-", "-depth", "8", "rgb:-"], input=png_or_xwd,
                          capture_output=True, check=True).stdout


r, w = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                        pass_fds=(w,), stderr=subprocess.DEVNULL)
os.close(w)
display = ":" + os.read(r, 16).decode().strip()
os.close(r)
xenv = {k: v for k, v in os.environ.items()
        if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER") and not k.startswith("PCM_")}
xenv["DISPLAY"] = display


def window_id():
    for _ in range(100):
        r = subprocess.run(["xdotool", "search", "--name", "^KESTRANO$"], env=xenv, capture_output=True, text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.05)
    return None


def geometry(win):
    r = subprocess.run(["xwininfo", "-id", win], env=xenv, capture_output=True, text=True)
    get = lambda key: int(next(l for l in r.stdout.splitlines() if key in l).split(":")[1])
    return get("Width"), get("Height")


try:
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copytree(args.samples, os.path.join(tmp, "DATA"))
        screens = os.path.join(tmp, "screens")

        # hold: the final picture stays, exactly, until a key
        prog = subprocess.Popen([args.intro], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(xenv, PCM_WINDOW="hold", PCM_CLOCK="virtual", PCM_SCREENS=screens))
        final = os.path.join(screens, "final.png")
        for _ in range(200):
            if os.path.exists(final) or prog.poll() is not None:
                break
            time.sleep(0.05)
        time.sleep(0.5)  # the window thread draws the last picture
        win = window_id()
        check("hold", win is not None and prog.poll() is None, "no window holding the final picture")
        if win is not None and os.path.exists(final):
            with open(final, "rb") as f:
                want = rgb(f.read())
            ww, wh = geometry(win)
            check("hold size", (ww, wh) == (1280, 960), f"{ww}x{wh}, wanted 640x480 doubled")
            shot = rgb(subprocess.run(["xwd", "-id", win, "-silent"], env=xenv, capture_output=True).stdout, "xwd:")
            bad = 0
            for y in range(wh):
                for x in range(0, ww):
                    i, j = (y * ww + x) * 3, ((y // 2) * 640 + x // 2) * 3
                    if shot[i:i + 3] != want[j:j + 3]:
                        bad += 1
            check("hold picture", len(shot) == ww * wh * 3 and bad == 0,
                  f"{bad} window pixels differ from final.png")
            subprocess.run(["xdotool", "key", "--window", win, "space"], env=xenv)
        try:
            out, err = prog.communicate(timeout=10)
            check("hold end", prog.returncode == 0 and out == b"" and err == b"",
                  f"exit {prog.returncode}, stdout {out!r}, stderr {err!r}")
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.communicate()
            check("hold end", False, "a key did not end the hold")

        # Ctrl+C in the window during the logo's pause, on the real clock
        prog = subprocess.Popen([args.intro], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(xenv, PCM_WINDOW="1"))
        win = window_id()
        check("break", win is not None, "no window")
        if win is not None:
            time.sleep(0.5)
            t0 = time.monotonic()
            subprocess.run(["xdotool", "key", "--window", win, "ctrl+c"], env=xenv)
        try:
            out, err = prog.communicate(timeout=10)
            took = time.monotonic() - t0 if win is not None else 0
            check("break", prog.returncode == 255 and out == b"" and err == b"" and took < 2,
                  f"exit {prog.returncode} after {took:.1f} s, stdout {out!r}, stderr {err!r}")
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.communicate()
            check("break", False, "Ctrl+C in the window did not end the show")
finally:
    xvfb.terminate()
    xvfb.wait()

for f in failures:
    print("FAIL", f)
print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
