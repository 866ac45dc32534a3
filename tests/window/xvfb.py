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
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import unit  # noqa: E402

args = None  # the command line, parsed below
xenv = None  # the environment of the programs: the Xvfb display


def rgb(png_or_xwd, fmt=""):
    return subprocess.run(["convert", fmt + "-", "-depth", "8", "rgb:-"], input=png_or_xwd,
                          capture_output=True, check=True).stdout


def window_id():
    """The program's window once it is shown and has kept its identity for a
    moment; a loaded machine may take long to start the program."""
    seen, since = None, 0.0
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KESTRANO$"], env=xenv,
                           capture_output=True, text=True)
        found = r.stdout.split()[0] if r.stdout.split() else None
        if found != seen:
            seen, since = found, time.monotonic()
        elif found is not None and time.monotonic() - since >= 0.3:
            return found
        time.sleep(0.05)
    return None


def geometry(win):
    r = subprocess.run(["xwininfo", "-id", win], env=xenv, capture_output=True, text=True)
    get = lambda key: int(next(l for l in r.stdout.splitlines() if key in l).split(":")[1])
    return get("Width"), get("Height")


class RealWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global xenv
        r, w = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24",
                                     "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        # The server writes its number and the newline apart, and ends when the
        # newline finds the pipe closed: read up to the newline.
        got = b""
        while not got.endswith(b"\n"):
            part = os.read(r, 16)
            if not part:
                break
            got += part
        os.close(r)
        display = ":" + got.decode().strip()
        xenv = {k: v for k, v in os.environ.items()
                if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER") and not k.startswith("PCM_")}
        xenv["DISPLAY"] = display
        cls._tmp = tempfile.TemporaryDirectory()
        cls.tmp = cls._tmp.name
        shutil.copytree(args.samples, os.path.join(cls.tmp, "DATA"))

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()
        cls.xvfb.terminate()
        cls.xvfb.wait()

    def test_hold(self):
        """hold: the final picture stays, exactly, until a key."""
        tmp = self.tmp
        screens = os.path.join(tmp, "screens")
        prog = subprocess.Popen([args.intro], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(xenv, PCM_WINDOW="hold", PCM_CLOCK="virtual", PCM_SCREENS=screens))
        try:
            final = os.path.join(screens, "final.png")
            for _ in range(200):
                if os.path.exists(final) or prog.poll() is not None:
                    break
                time.sleep(0.05)
            time.sleep(0.5)  # the window thread draws the last picture
            win = window_id()
            self.assertTrue(win is not None and prog.poll() is None, "hold: no window holding the final picture")
            self.assertTrue(os.path.exists(final), "hold: no final.png")
            with open(final, "rb") as f:
                want = rgb(f.read())
            ww, wh = geometry(win)
            with self.subTest("size"):
                self.assertEqual((ww, wh), (1280, 960), f"{ww}x{wh}, wanted 640x480 doubled")
            shot = rgb(subprocess.run(["xwd", "-id", win, "-silent"], env=xenv, capture_output=True).stdout, "xwd:")
            bad = 0
            for y in range(wh):
                for x in range(0, ww):
                    i, j = (y * ww + x) * 3, ((y // 2) * 640 + x // 2) * 3
                    if shot[i:i + 3] != want[j:j + 3]:
                        bad += 1
            with self.subTest("picture"):
                self.assertTrue(len(shot) == ww * wh * 3 and bad == 0,
                                f"{bad} window pixels differ from final.png")
            subprocess.run(["xdotool", "key", "--window", win, "space"], env=xenv, stderr=subprocess.DEVNULL)
            try:
                out, err = prog.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                self.fail("hold end: a key did not end the hold")
            self.assertTrue(prog.returncode == 0 and out == b"" and err == b"",
                            f"hold end: exit {prog.returncode}, stdout {out!r}, stderr {err!r}")
        finally:
            if prog.poll() is None:
                prog.kill()
            prog.communicate()

    def test_break(self):
        """Ctrl+C in the window during the logo's pause, on the real clock."""
        prog = subprocess.Popen([args.intro], cwd=self.tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(xenv, PCM_WINDOW="1"))
        try:
            win = window_id()
            if win is None:
                prog.kill()
                out, err = prog.communicate()
                self.fail(f"break: no window; exit {prog.returncode}, stderr {err!r}")
            time.sleep(0.5)
            t0 = time.monotonic()
            subprocess.run(["xdotool", "key", "--window", win, "ctrl+c"], env=xenv, stderr=subprocess.DEVNULL)
            try:
                out, err = prog.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                self.fail("break: Ctrl+C in the window did not end the show")
            took = time.monotonic() - t0
            self.assertTrue(prog.returncode == 255 and out == b"" and err == b"" and took < 2,
                            f"break: exit {prog.returncode} after {took:.1f} s, stdout {out!r}, stderr {err!r}")
        finally:
            if prog.poll() is None:
                prog.kill()
            prog.communicate()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--intro", required=True)
    p.add_argument("--samples", required=True)
    mine, rest = unit.split()
    args = p.parse_args(mine)
    unit.main(rest)
