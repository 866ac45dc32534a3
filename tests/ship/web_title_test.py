#!/usr/bin/env python3
"""A maker's title on the page: `floppy web --title` with quotes, angle
brackets, an ampersand, markup and text beyond ASCII, opened in headless
Chromium, is the page's title and heading as that very text: no element is
made of it, and nothing it holds runs.  A page whose floppy.json has no
title (one made before titles were kept) keeps the page's own heading.

    web_title_test.py --build build/host --source .     (exit code 77: no node, npm packages or chromium)
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from web_test import serve, stop
import unit

TITLE = 'Pelikan\u00e5 "Gold" <b>2</b> & <img src=x onerror="document.title=1"> \u5927\u5bcc\u7fc1 \U0001f3ae'
DEFAULT = "KESTRANO install floppy"
ARGS = None


class Title(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        node = shutil.which("node")
        unit.skip_without_browser(a.source, a.chromium)
        cls.top = top = tempfile.mkdtemp(prefix="ship-title-")
        server = None
        try:
            # The titled page at the server's top, the plain one below it.
            site = titled = os.path.join(top, "site")
            p = subprocess.run([os.path.join(a.build, "tools", "floppy", "floppy"), "web",
                                os.path.join(a.build, "KESTRANO.IMG"), titled, "--title", TITLE],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            if p.returncode != 0:
                raise AssertionError(f"floppy web --title: {p.stderr}")
            # The same page with a floppy.json of before: no title.
            plain = os.path.join(site, "plain")
            shutil.copytree(titled, os.path.join(top, "plain"))
            os.rename(os.path.join(top, "plain"), plain)
            with open(os.path.join(plain, "floppy.json"), "w") as f:
                json.dump({"image": "KESTRANO.IMG", "bytes": 1474560}, f)
            server, url = serve(a.source, site)
            steps = [{"label": "titled", "open": url, "wait": "started"},
                     {"label": "plain", "open": url + "plain/", "wait": "started"}]
            with open(os.path.join(top, "plan.json"), "w") as f:
                json.dump({"steps": steps}, f)
            out = os.path.join(top, "page.json")
            subprocess.run([node, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_page.js"),
                            a.chromium, os.path.join(top, "plan.json"), out], timeout=180, check=True)
            with open(out) as f:
                cls.seen = json.load(f)
            cls.at = {s["step"]["label"]: s for s in cls.seen["steps"]}
        finally:
            stop(server)
            shutil.rmtree(top, ignore_errors=True)

    def step(self, label):
        if label not in self.at:
            self.fail(f"the page never got to {label!r}: {self.seen['errors']}")
        return self.at[label]

    def test_title_is_text(self):
        titled, plain = self.step("titled"), self.step("plain")
        self.assertEqual(self.seen["errors"], [])
        self.assertEqual(titled["waited"], "ok", titled["status"])
        self.assertEqual((titled["title"], titled["heading"]), (TITLE, {"text": TITLE, "elements": 0}))
        self.assertTrue(titled["description"].startswith(TITLE + ": "), titled["description"])
        # The title made no element of the page: it has as many as the plain one.
        self.assertEqual(titled["elements"], plain["elements"])

    def test_page_without_title_keeps_its_heading(self):
        plain = self.step("plain")
        self.assertEqual((plain["title"], plain["heading"]), (DEFAULT, {"text": DEFAULT, "elements": 0}))


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source(chromium=True).parse_args(mine)
    unit.main(rest)
