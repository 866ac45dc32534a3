#!/usr/bin/env python3
"""The web page, served by dev/serve-web and opened in headless Chromium:
it installs the floppy and runs the show on DOSBox-X (turbo) and, after "run
again", on DOSBox; each run's canvas at the end equals the host intro's
final.png from the same floppy, and the DOSBox run, at the PC's own speed,
showed the host's logo screen.
Any other floppy runs the same way: one with pictures of its own given
through the file picker ends on the host's final screen of that floppy, and
"run again" runs it again; the sample's files on a 360 KB floppy with an odd
name, dropped on the screen, end on the sample's; a page whose floppy.json
names another image runs that one, and one without floppy.json runs
KESTRANO.IMG.  Files that are no floppy image (empty, huge, a picture, a
damaged boot sector) are refused with the reason, during a run too, and the
page keeps its floppy.  A floppy without INSTALL.COM, and a damaged one the
installer cannot copy whole, are never reported as installed.
The page loads nothing from anywhere but its own server, offers the image
for download (the same bytes) and shows the engine's licence; opened as a
file it says to use kestrano-floppy serve.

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
from disks import file, make_floppy, read_file
import unit
import web_floppies

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "floppy"))
import handmade  # noqa: E402

FLOPPY = 1474560  # bytes of a 1.44 MB floppy
DROPPED = "Sample copy (1) \u00e9\u2713.ima"  # the name the 360 KB floppy is dropped under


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


def patched(source, path, at, data):
    """A copy of the image source with data written at offset at."""
    image = bytearray(read_file(source))
    image[at:at + len(data)] = data
    with open(path, "wb") as f:
        f.write(image)
    return path


def serve(source, folder):
    server = subprocess.Popen([sys.executable, os.path.join(source, "dev", "serve-web"), "--port", "0",
                               "--dir", folder], stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    if not url.startswith("http://127.0.0.1:"):
        server.terminate()
        raise AssertionError(f"serve-web printed {url!r}")
    return server, url


def stop(server):
    """Ends a server that serve started (None: nothing to end)."""
    if server:
        server.terminate()
        server.wait(timeout=10)
        server.stdout.close()


def site(web, folder, leave, add):
    """A page folder of links to the built page's files, but for those in
    leave, and with the files of add ({name: bytes})."""
    os.makedirs(folder)
    for name in os.listdir(web):
        if name not in leave:
            os.symlink(os.path.abspath(os.path.join(web, name)), os.path.join(folder, name))
    for name, data in add.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return folder


ARGS = None  # the command line, parsed below


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = ARGS
        node = shutil.which("node")
        web = os.path.join(a.build, "web")
        unit.skip_without_browser(a.source, a.chromium, web=web, also=[
            ("mtools and dosfstools", shutil.which("mcopy") and shutil.which("mkfs.fat"))])
        cls.top = top = tempfile.mkdtemp(prefix="ship-web-")
        servers = []
        try:
            host = host_run(a.build, top)
            cls.final = read_rgb(os.path.join(host["screens"], "final.png"))
            logo = logo_screen(host["screens"])
            cls.logo_hashes = {(w, h, fnv(rgb)) for w, h, rgb in (logo, doubled(*logo))}

            # A product floppy with pictures of its own, and the host's final
            # screen of it; the sample's files on a 360 KB floppy.
            j = lambda *p: os.path.join(top, *p)
            mygame, mygame_dir = web_floppies.product(a.build, a.source, top, "MYGAME.IMG")
            cls.mygame_final = web_floppies.host_final(a.build, mygame_dir, j("host-mygame"))
            if cls.mygame_final == cls.final:
                raise AssertionError("the floppy with pictures of its own ends on the sample's screen")
            os.makedirs(j("drop"))
            small = web_floppies.sized(a.build, a.source, j("drop", "SMALL.IMG"), 360)
            # No INSTALL.COM; a DATA file whose cluster chain ends after one cluster.
            bare_floppy = j("NOINST.IMG")
            subprocess.run(["mkfs.fat", "-C", bare_floppy, "720"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["mcopy", "-i", bare_floppy, os.path.join(mygame_dir, "README.TXT"), "::/README.TXT"],
                           check=True, env=web_floppies.MTOOLS)
            damaged = patched(mygame, j("DAMAGED.IMG"), 0, b"")
            web_floppies.set_cluster(damaged, web_floppies.first_cluster(damaged, "DATA/OFFICE.APK"), 0xFFF)
            # Floppies floppy check knows INSTALL stops on (a DATA whose chain
            # loops, a device name), and one whose INSTALL.COM never ends.
            handmade.ARGS = argparse.Namespace(build=a.build)
            looping = handmade.looping_data(j("LOOPING.IMG"))
            device = handmade.nul_txt(j("DEVICE.IMG"))
            endless = j("ENDLESS.IMG")
            usual = handmade.standard([])  # README.TXT, INSTALL.COM, INTRO.COM, DATA
            make_floppy(endless, [usual[0], file("INSTALL.COM", b"\xeb\xfe")] + usual[2:])
            # What floppy check says of the two on the page's PC.
            cls.checks = {n: subprocess.run([os.path.join(a.build, "tools", "floppy", "floppy"), "check", n,
                                             "--pc", "dosbox-x"], cwd=top, stdout=subprocess.PIPE,
                                            encoding="latin-1") for n in ("LOOPING.IMG", "DEVICE.IMG")}

            # Files that are no floppy image: (name, file, what the page must say).
            os.makedirs(j("bad"))
            def bad(name, data):
                with open(j("bad", name), "wb") as f:
                    f.write(data)
                return j("bad", name)
            fat16 = j("bad", "FAT16.IMG")
            subprocess.run(["mkfs.fat", "-C", "-F", "16", "-s", "1", fat16, "2880"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            huge = j("bad", "HUGE.IMG")
            with open(huge, "wb") as f:
                f.truncate(3 << 30)  # sparse: 3 GiB that take no room
            cls.refusals = [
                ("EMPTY.IMG", bad("EMPTY.IMG", b""), "the file is empty"),
                ("HUGE.IMG", huge, "it holds 3,221,225,472 bytes"),
                ('<b>photo & "me".IMG', bad('<b>photo & "me".IMG', read_file(j("own-art", "logo.png"))),
                 "it is a PNG picture"),
                ("LONGER.IMG", bad("LONGER.IMG", read_file(mygame) + b"\0"), "it holds 1,474,561 bytes"),
                ("ZEROS.IMG", bad("ZEROS.IMG", bytes(FLOPPY)), "boot sector mark 55AAh"),
                ("SECTOR.IMG", patched(mygame, j("bad", "SECTOR.IMG"), 11, b"\x00\x04"), "sectors of 1024 bytes"),
                ("CLUSTER.IMG", patched(mygame, j("bad", "CLUSTER.IMG"), 13, b"\x03"),
                 "clusters of 3 sectors, not a power of two"),
                ("FATS.IMG", patched(mygame, j("bad", "FATS.IMG"), 16, b"\x03"), "3 FATs, not 1 or 2"),
                ("TOTAL.IMG", patched(mygame, j("bad", "TOTAL.IMG"), 19, (1440).to_bytes(2, "little")),
                 "gives 1,440 sectors (737,280 bytes), and the file holds 1,474,560"),
                ("NOFAT.IMG", patched(mygame, j("bad", "NOFAT.IMG"), 22, b"\x00\x00"), "no FAT"),
                ("FAT16.IMG", fat16, "it is not FAT12"),
                # The same file again is a choice again.
                ("EMPTY.IMG", j("bad", "EMPTY.IMG"), "the file is empty"),
            ]

            # The built page, and beside it pages as `floppy web` makes them:
            # floppy.json naming another image, and none at all.
            server, url = serve(a.source, web)
            servers.append(server)
            cls.url = url
            cls.image = urllib.request.urlopen(url + "KESTRANO.IMG").read()
            root = site(web, j("site"), {"KESTRANO.IMG", "floppy.json"}, {})
            site(web, j("site", "named"), {"KESTRANO.IMG", "floppy.json"}, {
                "MYGAME.IMG": read_file(mygame),
                "floppy.json": json.dumps({"image": "MYGAME.IMG", "bytes": FLOPPY}).encode()})
            site(web, j("site", "bare"), {"floppy.json"}, {})
            server, other = serve(a.source, root)
            servers.append(server)
            cls.other = other

            # run= (none): the show alone, as a page without a product plays it.
            turbo = "?engine=dosbox-x&turbo=1&run="
            steps = [
                {"label": "x", "open": url + turbo, "wait": "done", "canvas": True},
                {"select": "dosbox"},
                {"label": "dosbox", "click": "#again", "wait": "done", "canvas": True},
                {"label": "dosbox again", "click": "#again", "wait": "done"},
                {"select": "dosbox-x"},
            ] + [{"label": f"refused {i}", "upload": path, "wait": "notice"}
                 for i, (_, path, _) in enumerate(cls.refusals)] + [
                {"label": "mygame started", "upload": mygame, "wait": "started"},
                {"label": "dropped in a run", "drop": j("bad", "ZEROS.IMG"), "name": "ZEROS.IMG",
                 "wait": "notice"},
                {"label": "mygame", "wait": "stage", "stage": "done", "canvas": True},
                {"label": "mygame again", "click": "#again", "wait": "done", "canvas": True},
                {"label": "dropped", "drop": small, "name": DROPPED, "wait": "done", "canvas": True},
                {"label": "two dropped", "drop": [small, mygame], "wait": "notice"},
                {"label": "no install", "upload": bare_floppy, "wait": "done"},
                {"label": "damaged", "upload": damaged, "wait": "done"},
                {"label": "looping", "upload": looping, "wait": "done"},
                {"label": "device", "upload": device, "wait": "done"},
                {"label": "endless", "upload": endless, "wait": "done", "timeout": 240},
                {"label": "file", "open": "file://" + os.path.abspath(os.path.join(web, "index.html")),
                 "watch": False, "wait": "stage", "stage": "failed", "timeout": 10},
                {"label": "named", "open": other + "named/" + turbo, "wait": "done", "canvas": True},
                {"label": "bare", "open": other + "bare/" + turbo, "wait": "done", "canvas": True},
            ]
            with open(j("plan.json"), "w") as f:
                json.dump({"steps": steps}, f)
            out = j("page.json")
            subprocess.run([node, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_page.js"),
                            a.chromium, j("plan.json"), out], timeout=270, check=True)
            with open(out) as f:
                cls.seen = json.load(f)
            cls.at = {s["step"]["label"]: s for s in cls.seen["steps"] if "label" in s["step"]}
        finally:
            for server in servers:
                stop(server)
            shutil.rmtree(top, ignore_errors=True)

    def step(self, label):
        if label not in self.at:
            self.fail(f"the page never got to {label!r}: {self.seen['errors']}")
        return self.at[label]

    def ended_on(self, label, engine, name, final):
        """What is wrong with the run of a step: it ended with exit codes 0,
        the install complete, the status naming the floppy, and the canvas on
        the screen final."""
        run = self.step(label)
        k = run["state"]
        where = f"{label} ({engine} in the page, {name})"
        if k["stage"] != "done":
            return [f"{where}: {k['stage']} ({run['waited']}), {run['status']!r}, {k['error']}"]
        failures = []
        if k["codes"] != {"INSTALL": 0, "INTRO": 0}:
            failures.append(f"{where}: exit codes {k['codes']}")
        if not (k["install"] or "").startswith("complete") or "install is complete" not in run["status"]:
            failures.append(f"{where}: install {k['install']!r}, status {run['status']!r}")
        if k["floppy"] != name or not run["status"].startswith(name + ": ") or "ended" not in run["status"]:
            failures.append(f"{where}: floppy {k['floppy']!r}, status {run['status']!r}")
        rgb = base64.b64decode(run["rgb"])
        if (run["width"], run["height"], rgb) != final:
            failures.append(f"{where}: the canvas ({run['width']} x {run['height']}) differs from the host's "
                            "final.png of the floppy: " + first_difference(rgb, final[2], run["width"]))
        if not run["again"]:
            failures.append(f"{where}: run again is not offered at the end")
        print(f"{where}: done in {run['seconds']:.1f} s, {len(k['frames'])} pictures")
        return failures

    def test_download_is_the_built_image(self):
        self.assertTrue(self.image == read_file(os.path.join(ARGS.build, "KESTRANO.IMG")),
                        "the page's KESTRANO.IMG is not the built image")
        self.assertEqual(self.step("x")["download"][:2], ["KESTRANO.IMG", "KESTRANO.IMG"])

    def test_page(self):
        """No page errors, nothing loaded from elsewhere; opened as a file it
        says to use kestrano-floppy serve."""
        seen = self.seen
        with self.subTest("errors"):
            self.assertEqual([f"page error: {e}" for e in seen["errors"]], [])
        with self.subTest("as a file"):
            f = self.step("file")
            self.assertFalse(f["state"]["stage"] != "failed" or "kestrano-floppy serve" not in f["status"],
                             f"opened as a file, the page says {f['status']!r}")
        with self.subTest("requests"):
            outside = [r for r in seen["requests"] if not (r.startswith(self.url) or r.startswith(self.other)
                                                           or r.startswith("data:") or r.startswith("blob:"))]
            self.assertFalse(outside, f"the page loaded from elsewhere: {outside}")

    def test_runs(self):
        """Each engine's run of the page's own floppy ends on the host's final screen."""
        failures = []
        for label, engine in (("x", "DOSBox-X"), ("dosbox", "DOSBox")):
            failures += self.ended_on(label, engine, "KESTRANO.IMG", self.final)
            run = self.step(label)
            # DOSBox-X with turbo draws only now and then, and may draw no
            # picture during the logo's pause: the logo is looked for in the
            # runs at the PC's own speed.  A machine loaded by other work may
            # starve the engine's pictures for a whole pause: one of two runs
            # must show it.
            if engine == "DOSBox":
                shown = [(f["width"], f["height"], f["hash"]) for again in (run, self.step("dosbox again"))
                         for f in again["state"]["frames"]]
                if not self.logo_hashes & set(shown):
                    failures.append(f"{engine}: never showed the host's logo screen in two runs "
                                    f"(pictures {[(w, h) for w, h, _ in shown]})")
            w, h = run["shown"]
            if abs(w * 3 - h * 4) > 4:
                failures.append(f"{engine}: the screen is shown {w} x {h}, not 4:3")
            if "GNU GENERAL PUBLIC LICENSE" not in run["licence"]:
                failures.append(f"{engine}: no engine licence")
        self.assertEqual(failures, [])

    def test_other_floppies(self):
        """A floppy from the picker, again, one dropped, one named by floppy.json,
        and KESTRANO.IMG without floppy.json: each ends on its own final screen."""
        failures = []
        for label, name, final in (("mygame", "MYGAME.IMG", self.mygame_final),
                                   ("mygame again", "MYGAME.IMG", self.mygame_final),
                                   ("dropped", DROPPED, self.final),
                                   ("named", "MYGAME.IMG", self.mygame_final),
                                   ("bare", "KESTRANO.IMG", self.final)):
            failures += self.ended_on(label, "DOSBox-X", name, final)
        started = self.step("mygame started")
        if started["state"]["floppy"] != "MYGAME.IMG" or started["state"]["stage"] in ("done", "failed"):
            failures.append(f"chosen, MYGAME.IMG did not start at once: {started['state']}, {started['status']!r}")
        if self.step("dropped")["dragged"] != {"shown": True, "after": False}:
            failures.append(f"a file dragged over the screen is not shown as taken: {self.step('dropped')['dragged']}")
        if self.step("dropped")["notice"] is not None:
            failures.append(f"after a floppy is taken the page still says {self.step('dropped')['notice']!r}")
        for label, name in (("named", "MYGAME.IMG"), ("bare", "KESTRANO.IMG")):
            href, download, text = self.step(label)["download"]
            if href != name or download != name or f"({name}, 1.44 MB)" not in text:
                failures.append(f"{label}: the download link is {href!r} {download!r} {text!r}")
        self.assertEqual(failures, [])

    def test_refused(self):
        """Files that are no floppy image get the reason, and the page keeps
        its floppy: not run, the status as it was, run again offered."""
        before = self.step("dosbox again")  # the last run before the refusals
        for i, (name, path, why) in enumerate(self.refusals):
            with self.subTest(name=name):
                r = self.step(f"refused {i}")
                k = r["state"]
                self.assertEqual(r["waited"], "ok", f"{name}: no message")
                notice = r["notice"] or ""
                self.assertTrue(notice.startswith(f"{name} is not a floppy image: ") and why in notice and
                                notice.endswith(". The page keeps KESTRANO.IMG."), notice)
                self.assertLess(r["seconds"], 5, f"{name}: refused only after {r['seconds']:.1f} s")
                self.assertEqual((k["floppy"], k["run"], k["stage"], r["status"], r["again"]),
                                 ("KESTRANO.IMG", before["state"]["run"], "done", before["status"], True))
        with self.subTest("dropped during a run"):
            r = self.step("dropped in a run")
            self.assertIn("ZEROS.IMG is not a floppy image", r["notice"] or "")
            self.assertIn("The page keeps MYGAME.IMG", r["notice"] or "")
            self.assertEqual(r["state"]["run"], self.step("mygame started")["state"]["run"])
        with self.subTest("two dropped"):
            r = self.step("two dropped")
            self.assertIn("one floppy image at a time", r["notice"] or "")
            self.assertEqual((r["state"]["floppy"], r["state"]["run"]),
                             (DROPPED, self.step("dropped")["state"]["run"]))

    def test_warned_and_stopped(self):
        """Before a floppy runs the page says what floppy check says of it on
        its PC, and warns of a looping DATA and a device name; an install
        found incomplete stops the run there, INSTALL's text on the screen;
        an INSTALL that never ends is stopped, saying why."""
        for label, image, said in (("looping", "LOOPING.IMG", "loops back"),
                                   ("device", "DEVICE.IMG", "DOS device name")):
            with self.subTest(label):
                r = self.step(label)
                k = r["state"]
                notice = r["notice"] or ""
                self.assertIn(f"{image}: on DOSBox-X, INSTALL will not finish", notice)
                self.assertIn(said, notice)
                check = self.checks[image]
                self.assertEqual((k["check"]["exit"], k["check"]["report"]), (check.returncode, check.stdout))
                self.assertEqual(k["stage"], "done", r["status"])
                self.assertTrue(k["install"].startswith("INCOMPLETE: "), k["install"])
                self.assertIn("The run is stopped here, with INSTALL's own text on the screen", r["status"])
                self.assertNotIn("INTRO", k["codes"])
        r = self.step("endless")
        self.assertEqual((r["state"]["stage"], r["state"]["install"]), ("done", "INCOMPLETE: INSTALL did not end"))
        self.assertIn("past what the floppy allows: floppy check says it copies", r["status"])
        self.assertIn("The PC is stopped", r["status"])

    def test_never_installed(self):
        """A floppy without INSTALL.COM, and one whose DATA file ends early,
        are never reported as installed."""
        r = self.step("no install")
        k = r["state"]
        self.assertEqual((k["stage"], k["floppy"], k["codes"]), ("done", "NOINST.IMG", {}), r["status"])
        self.assertIn("NOINST.IMG: the floppy holds no INSTALL.COM", r["status"])
        r = self.step("damaged")
        k = r["state"]
        self.assertEqual(k["stage"], "done", r["status"])
        self.assertTrue(k["install"].startswith("INCOMPLETE: ") and "DATA\\OFFICE.APK" in k["install"],
                        k["install"])
        self.assertIn("install is INCOMPLETE", r["status"])
        self.assertNotIn("complete:", r["status"].replace("INCOMPLETE:", ""))


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source(chromium=True).parse_args(mine)
    unit.main(rest)
