#!/usr/bin/env python3
"""The host intro with the window on, as a user runs it: the same exit code,
console bytes and PNG screens as without the window; without a display one
line on standard error and the show goes on; a bad PCM_WINDOW stops it.

    program.py --intro build/host/intro/intro --samples samples/DATA
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import unit  # noqa: E402

DISPLAY_VARS = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")
ARGS = None  # the command line, parsed below

# name, the settings, what standard error must hold (None: one line saying
# there is no window).
CASES = [
    ("PCM_WINDOW=1 dummy", dict(PCM_WINDOW="1", SDL_VIDEODRIVER="dummy"), b""),
    ("PCM_WINDOW=on dummy", dict(PCM_WINDOW="on", SDL_VIDEODRIVER="dummy"), b""),
    # dummy shows nothing: hold has nobody to wait for
    ("PCM_WINDOW=hold dummy", dict(PCM_WINDOW="hold", SDL_VIDEODRIVER="dummy"), b""),
    ("PCM_WINDOW=off", dict(PCM_WINDOW="off"), b""),
    ("PCM_WINDOW=hold no display", dict(PCM_WINDOW="hold"),
     b"pc model: no window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n"),
    ("PCM_WINDOW=1 unknown driver", dict(PCM_WINDOW="1", SDL_VIDEODRIVER="nonesuch"), None),
]


def run(cwd, **env):
    """Runs the intro in cwd with its screens in cwd/screens; returns exit
    code, stdout, stderr and the screens as {name: bytes}."""
    e = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARS and not k.startswith("PCM_")}
    e.update(PCM_CLOCK="virtual", PCM_SCREENS=os.path.join(cwd, "screens"))
    e.update(env)
    screens = os.path.join(cwd, "screens")
    shutil.rmtree(screens, ignore_errors=True)
    r = subprocess.run([ARGS.intro], cwd=cwd, env=e, capture_output=True, timeout=30)
    files = {}
    if os.path.isdir(screens):
        for n in sorted(os.listdir(screens)):
            with open(os.path.join(screens, n), "rb") as f:
                files[n] = f.read()
    return r.returncode, r.stdout, r.stderr, files


class WindowSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        tmp = cls._tmp.name
        cls.show = os.path.join(tmp, "show")
        os.mkdir(cls.show)
        shutil.copytree(ARGS.samples, os.path.join(cls.show, "DATA"))
        cls.nodata = os.path.join(tmp, "nodata")
        os.mkdir(cls.nodata)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_same_show_with_the_window(self):
        """Each setting against the same show without the window."""
        for cwd, label in ((self.show, "samples"), (self.nodata, "no DATA")):
            base = run(cwd)
            if cwd == self.show:
                with self.subTest(label=label, case="base"):
                    self.assertTrue(base[0] == 0 and base[3] and "final.png" in base[3],
                                    f"exit {base[0]}, screens {list(base[3])}")
            for name, env, err in CASES:
                with self.subTest(label=label, case=name):
                    got = run(cwd, **env)
                    self.assertEqual(got[0], base[0], f"exit {got[0]}, without the window {base[0]}")
                    self.assertEqual(got[1], base[1], f"stdout {got[1]!r}, without the window {base[1]!r}")
                    self.assertTrue(got[3] == base[3],
                                    f"screens {sorted(got[3])} differ from {sorted(base[3])} without the window")
                    if cwd == self.nodata:
                        # No graphics picture is ever shown: no window, so nothing to say.
                        self.assertEqual(got[2], base[2], f"stderr {got[2]!r}, without the window {base[2]!r}")
                    elif err is None:
                        lines = got[2].decode(errors="replace").splitlines()
                        self.assertTrue(len(lines) == 1 and lines[0].startswith("pc model: no window: "),
                                        f"stderr {got[2]!r}")
                    else:
                        self.assertEqual(got[2], err, f"stderr {got[2]!r}")

    def test_bad_setting_stops(self):
        for bad in ("yes", "2", "hold "):
            with self.subTest(PCM_WINDOW=bad):
                code, out, err, files = run(self.show, PCM_WINDOW=bad, SDL_VIDEODRIVER="dummy")
                self.assertTrue(code == 1 and b"PCM_WINDOW" in err and not files,
                                f"exit {code}, stderr {err!r}, screens {sorted(files)}")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--intro", required=True)
    p.add_argument("--samples", required=True)
    mine, rest = unit.split()
    ARGS = p.parse_args(mine)
    unit.main(rest)
