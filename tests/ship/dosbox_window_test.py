#!/usr/bin/env python3
"""tools/dosbox-run --run in a DOSBox window, under Xvfb: after the show the
sample product takes keys typed into the window (xdotool, through DOSBox's
own keyboard), its save file follows each one (the BIOS word of the key last
pressed, the count), Esc ends it, DOSBox closes by itself, and dosbox-run
reports every exit code 0 with the save in save/.

The X server is this test's own.  One that stops answering while the test
runs (seen on a busy machine) takes the DOSBox window with it: the run is
then made once more on a new server, and the test says so.

    dosbox_window_test.py --build build/host --source .
"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from ship import read_tree  # (ship puts the harness on the path)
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


def stop(tool):
    """dosbox-run and its DOSBox: the process group of its session."""
    try:
        os.killpg(tool.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    tool.wait()


class DisplayLost(Exception):
    pass


class Display:
    """An Xvfb of our own; alive() tells whether it still answers.

    Servers started at the same moment with -displayfd all try display 0
    upwards, and one that loses the race has been seen to leave the winner
    unreachable (DOSBox: "Couldn't open X11 display").  So the number is
    drawn at random from far above where they start, and a server that does
    not answer is replaced by another."""

    def __init__(self):
        for _ in range(10):
            number = str(random.randint(200, 3000))
            self.xvfb = subprocess.Popen(["Xvfb", ":" + number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
            self.env.update(DISPLAY=":" + number, SDL_AUDIODRIVER="dummy",
                            KESTRANO_BUILD=os.path.abspath(ARGS.build))
            if wait_for(self.alive, 10):
                return
            self.close()
        raise unittest.SkipTest("no Xvfb could be started")

    def alive(self):
        return self.xvfb.poll() is None and subprocess.run(
            ["xwininfo", "-root"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            timeout=10).returncode == 0

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=10)

    def close(self):
        # Asked to end, the server takes its socket and lock file with it.
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()


class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("Xvfb", "xdotool", "xwininfo"):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} is not installed")
        cls.top = tempfile.mkdtemp(prefix="ship-window-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def play(self, display, out):
        """One run: the keys typed once the product is up.  Returns the
        tool's exit code and output; DisplayLost when X stopped answering."""
        tool = subprocess.Popen([sys.executable, os.path.join(ARGS.source, "tools", "dosbox-run"),
                                 "--run", "KESTRANO.COM", "--out", out, "--timeout", "120"],
                                env=display.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                start_new_session=True)
        try:
            save = os.path.join(out, "c", "KESTRANO", "SAVE", "KESTRANO.SAV")
            # The product writes its save as it starts: then it reads keys.
            started = wait_for(lambda: len(read_file(save)) == 16 or tool.poll() is not None, 90)
            if not display.alive():
                raise DisplayLost()
            if not started or tool.poll() is not None:
                stop(tool)
                self.fail("the product did not start; dosbox-run said: " + tool.communicate()[0]
                          + "; the run's folder holds " + str(sorted(read_tree(out))))
            window = wait_for(lambda: display.xdotool("search", "--class", "dosbox").stdout.split()
                              or display.xdotool("search", "--name", "DOSBox").stdout.split(), 30)
            if not window and not display.alive():
                raise DisplayLost()
            self.assertTrue(window, "no DOSBox window")

            def focus():
                # No window manager: the keyboard goes to the window under the
                # pointer, and to the one given the focus.
                display.xdotool("mousemove", "--window", window[-1], "20", "20")
                display.xdotool("windowfocus", "--sync", window[-1])

            focus()
            for n, (key, word) in enumerate(KEYS, 1):
                want = b"KSAV" + struct.pack("<IIHH", 1, n, word, 0)
                before = read_file(save)
                display.xdotool("key", key)
                got = wait_for(lambda: read_file(save) if read_file(save) == want else None, 5)
                if got is None and read_file(save) == before:
                    # Not taken at all (the window not yet given the
                    # keyboard): the same key once more.
                    focus()
                    display.xdotool("key", key)
                    got = wait_for(lambda: read_file(save) if read_file(save) == want else None, 10)
                if got is None and not display.alive():
                    raise DisplayLost()
                self.assertEqual(read_file(save).hex(), want.hex(), f"the save after {key}")
            text, _ = tool.communicate(timeout=30)
            return tool.returncode, text
        finally:
            stop(tool)

    def test_play_in_the_window(self):
        for attempt in range(2):
            display = Display()
            out = os.path.join(self.top, f"out{attempt}")
            try:
                rc, text = self.play(display, out)
                break
            except DisplayLost:
                if attempt == 1:
                    raise
                print("the X server stopped answering; the run is made again on a new one")
            finally:
                display.close()
        self.assertEqual(rc, 0, text)
        self.assertEqual(read_file(os.path.join(out, "exit-codes.txt")),
                         b"INSTALL 0\nINTRO 0\nVGADUMP 0\nTEXTSCR 0\nKESTRANO.COM 0\n")
        self.assertEqual(read_file(os.path.join(out, "save", "KESTRANO.SAV")),
                         read_file(os.path.join(out, "c", "KESTRANO", "SAVE", "KESTRANO.SAV")))


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source().parse_args(mine)
    unit.main(rest)
