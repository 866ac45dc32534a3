#!/usr/bin/env python3
"""The web page, served by tools/serve-web and opened in headless Chromium:
it installs the floppy and runs the show on DOSBox-X (turbo) and, after "run
again", on DOSBox; each run's canvas at the end equals the host intro's
final.png from the same floppy, and the DOSBox run, at the PC's own speed,
showed the host's logo screen.
The page loads nothing from anywhere but its own server, offers the image
for download (the same bytes) and shows the engine's licence; opened as a
file it says to use tools/serve-web.

    web_test.py --build build/host --source .     (exit code 77: no node, npm packages or chromium)
"""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from ship import first_difference, host_run, logo_screen, read_rgb
from disks import read_file
import unit


def fnv(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def doubled(w, h, rgb):
    """The picture with every pixel twice across and every row twice."""
    rows = []
    for y in range(h):
        row = b"".join(rgb[i:i + 3] * 2 for i in range(y * w * 3, (y + 1) * w * 3, 3))
        rows += [row, row]
    return 2 * w, 2 * h, b"".join(rows)


ARGS = None  # the command line, parsed below


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        node = shutil.which("node")
        missing = [what for what, ok in (
            ("node", node),
            ("the npm package puppeteer-core (npm ci)",
             os.path.isdir(os.path.join(a.source, "node_modules", "puppeteer-core"))),
            ("chromium", os.path.exists(a.chromium)),
            ("the web page (target web)", os.path.exists(os.path.join(a.build, "web", "index.html"))),
        ) if not ok]
        if missing:
            raise unittest.SkipTest("missing " + ", ".join(missing))
        cls.top = top = tempfile.mkdtemp(prefix="ship-web-")
        server = subprocess.Popen([sys.executable, os.path.join(a.source, "tools", "serve-web"), "--port", "0",
                                   "--dir", os.path.join(a.build, "web")],
                                  stdout=subprocess.PIPE, text=True)
        try:
            host = host_run(a.build, top)
            cls.final = read_rgb(os.path.join(host["screens"], "final.png"))
            logo = logo_screen(host["screens"])
            cls.logo_hashes = {(w, h, fnv(rgb)) for w, h, rgb in (logo, doubled(*logo))}

            cls.url = url = server.stdout.readline().strip()
            if not url.startswith("http://127.0.0.1:"):
                raise AssertionError(f"serve-web printed {url!r}")
            cls.image = urllib.request.urlopen(url + "KESTRANO.IMG").read()

            out = os.path.join(top, "page.json")
            subprocess.run([node, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_page.js"),
                            url, a.chromium, out,
                            "file://" + os.path.abspath(os.path.join(a.build, "web", "index.html"))],
                           timeout=300, check=True)
            with open(out) as f:
                cls.seen = json.load(f)
        finally:
            server.terminate()
            server.wait(timeout=10)
            server.stdout.close()
            shutil.rmtree(top, ignore_errors=True)

    def test_download_is_the_built_image(self):
        self.assertTrue(self.image == read_file(os.path.join(ARGS.build, "KESTRANO.IMG")),
                        "the page's KESTRANO.IMG is not the built image")

    def test_page(self):
        """No page errors, nothing loaded from elsewhere; opened as a file it
        says to use serve-web."""
        seen, url = self.seen, self.url
        with self.subTest("errors"):
            self.assertEqual([f"page error: {e}" for e in seen["errors"]], [])
        with self.subTest("as a file"):
            self.assertFalse(seen.get("file", [None])[0] != "failed" or "serve-web" not in seen["file"][1],
                             f"opened as a file, the page says {seen.get('file')}")
        with self.subTest("requests"):
            outside = [r for r in seen["requests"] if not (r.startswith(url) or r.startswith("data:")
                                                           or r.startswith("blob:"))]
            self.assertFalse(outside, f"the page loaded from elsewhere: {outside}")

    def test_runs(self):
        """Each engine's run in the page ends on the host's final screen."""
        final = self.final
        for run, engine in zip(self.seen["runs"], ("DOSBox-X", "DOSBox")):
            label = f"{engine} in the page"
            with self.subTest(engine=engine):
                failures = []
                if run["stage"] != "done":
                    self.fail(f"{label}: {run['stage']}, {run['status']!r}, {run['error']}")
                if run["codes"] != {"INSTALL": 0, "INTRO": 0}:
                    failures.append(f"{label}: exit codes {run['codes']}")
                rgb = base64.b64decode(run["rgb"])
                if (run["width"], run["height"], rgb) != final:
                    failures.append(f"{label}: the canvas ({run['width']} x {run['height']}) differs from the "
                                    "host's final.png: " + first_difference(rgb, final[2], run["width"]))
                # DOSBox-X with turbo draws only now and then, and may draw no
                # picture during the logo's pause: the logo is looked for in the
                # run at the PC's own speed.
                if engine == "DOSBox" and \
                        not self.logo_hashes & {(f["width"], f["height"], f["hash"]) for f in run["frames"]}:
                    failures.append(f"{label}: never showed the host's logo screen "
                                    f"(pictures {[(f['width'], f['height']) for f in run['frames']]})")
                w, h = run["shown"]
                if abs(w * 3 - h * 4) > 4:
                    failures.append(f"{label}: the screen is shown {w} x {h}, not 4:3")
                if not run["again"] or "ended" not in run["status"]:
                    failures.append(f"{label}: at the end: status {run['status']!r}, "
                                    f"run again offered: {run['again']}")
                if "GNU GENERAL PUBLIC LICENSE" not in run["licence"] or run["download"] != "KESTRANO.IMG":
                    failures.append(f"{label}: no engine licence or no download link")
                self.assertEqual(failures, [])
                print(f"{label}: done in {run['seconds']:.1f} s, {len(run['frames'])} pictures")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    unit.main(rest)
