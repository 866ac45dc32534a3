#!/usr/bin/env python3
"""tools/dosbox-run --run in a DOSBox window, under Xvfb: after the show the
sample product takes keys typed into the window (xdotool, through DOSBox's
own keyboard), its save file follows each one (the BIOS word of the key last
pressed, the count), Esc ends it, DOSBox closes by itself, and dosbox-run
reports every exit code 0 with the save in save/.

    dosbox_window_test.py --build build/host --source .
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from ship import read_tree  # noqa: F401  (ship puts the harness on the path)
from disks import read_file
import unit

ARGS = None

# xdotool's key name, and the BIOS word DOSBox gives the product for it
# (the arrow of the arrow block comes with E0h, as on an enhanced keyboard).
KEYS = [("a", 0x1E61), ("Up", 0x48E0), ("F1", 0x3B00), ("F12", 0x8600), ("shift+b", 0x3042), ("Escape", 0x011B)]


def wait_for(test, seconds):
    until = time.time() + seconds
    while time.time() < until:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    return None


class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("Xvfb", "xdotool"):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} is not installed")
        r, w = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = ":" + os.read(r, 16).decode().strip()
        os.close(r)
        cls.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        cls.env.update(DISPLAY=display, SDL_AUDIODRIVER="dummy", KESTRANO_BUILD=os.path.abspath(ARGS.build))
        cls.top = tempfile.mkdtemp(prefix="ship-window-")

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.kill()
        cls.xvfb.wait()
        shutil.rmtree(cls.top, ignore_errors=True)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, text=True, timeout=10)

    def test_play_in_the_window(self):
        out = os.path.join(self.top, "out")
        tool = subprocess.Popen([sys.executable, os.path.join(ARGS.source, "tools", "dosbox-run"),
                                 "--run", "KESTRANO.COM", "--out", out, "--timeout", "120"],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            save = os.path.join(out, "c", "KESTRANO", "SAVE", "KESTRANO.SAV")
            # The product writes its save as it starts: then it reads keys.
            self.assertTrue(wait_for(lambda: len(read_file(save)) == 16, 90), "the product did not start")
            window = wait_for(lambda: self.xdotool("search", "--class", "dosbox").stdout.split()
                              or self.xdotool("search", "--name", "DOSBox").stdout.split(), 30)
            self.assertTrue(window, "no DOSBox window; the display has: " + subprocess.run(
                ["xwininfo", "-root", "-tree"], env=self.env, stdout=subprocess.PIPE, text=True).stdout[-1500:])
            self.xdotool("windowfocus", "--sync", window[0])
            for n, (key, word) in enumerate(KEYS, 1):
                self.xdotool("key", key)
                want = b"KSAV" + struct.pack("<IIHH", 1, n, word, 0)
                got = wait_for(lambda: read_file(save) if read_file(save) == want else None, 10)
                self.assertEqual(read_file(save).hex() if got is None else got.hex(), want.hex(),
                                 f"the save after {key}")
            text, _ = tool.communicate(timeout=30)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(tool.returncode, 0, text)
        self.assertEqual(read_file(os.path.join(out, "exit-codes.txt")),
                         b"INSTALL 0\nINTRO 0\nVGADUMP 0\nKESTRANO.COM 0\n")
        self.assertEqual(read_file(os.path.join(out, "save", "KESTRANO.SAV")), read_file(save))


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)
