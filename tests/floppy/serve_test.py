#!/usr/bin/env python3
"""floppy serve as a maker uses it: a folder on 127.0.0.1 with the types a
browser needs, compressed as the request accepts, only the folder's own
files (.., hidden names and links out refused, no listing), Ctrl+C and kill
ending it with exit code 0, a port in use refused with exit code 1; and the
sample page served to headless Chromium, which starts the floppy's run.

    serve_test.py --build build/host --source . [--chromium PATH]
"""

import gzip
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import unit  # noqa: E402

ARGS = None


def floppy_tool():
    return os.path.join(ARGS.build, "tools", "floppy", "floppy")


def start(folder, port="0"):
    """A server on folder: (process, port)."""
    p = subprocess.Popen([floppy_tool(), "serve", folder, "--port", port], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    m = re.match(r"http://127\.0\.0\.1:(\d+)/ serves ", line)
    if not m:
        p.kill()
        raise AssertionError(f"serve printed {line!r}, {p.communicate(timeout=30)}")
    return p, int(m.group(1))


def end(p, sig=signal.SIGINT):
    p.send_signal(sig)
    try:
        out, err = p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        raise
    return p.returncode, err


def get(port, path, **headers):
    """(status, headers with lower-case names, body as sent)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        c.request("GET", path, headers=headers)  # the path as it is: http.client does not resolve ..
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


class Serve(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="floppy-serve-")
        cls.site = site = os.path.join(cls.top, "site")
        os.makedirs(os.path.join(site, "emulators"))
        cls.files = {
            "index.html": b"<!DOCTYPE html><title>page</title>" + b"<p>text</p>" * 400,
            "kestrano.js": b"'use strict';\n" + b"console.log(1);\n" * 400,
            "style.css": b"body{margin:0}\n" * 200,
            "floppy.json": b'{"image": "MY.IMG"}',
            "NOTE.txt": b"note\n" * 200,
            "emulators/wdosbox.wasm": b"\0asm\1\0\0\0" + bytes(60000),
            "emulators/emulators.mjs": b"export default 1;\n" * 100,
            "MY.IMG": b"\xeb\x3c\x90" + bytes(100000),
            "page.zip": b"PK\3\4" + bytes(2000),
            "MY.jsdos": b"PK\3\4" + bytes(2000),
            "saves.gz": gzip.compress(b"x" * 1000),
            "data.bin": bytes(range(256)) * 10,
        }
        for name, data in cls.files.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        with open(os.path.join(site, ".hidden"), "wb") as f:
            f.write(b"hidden")
        with open(os.path.join(site, "HUGE.IMG"), "wb") as f:
            f.truncate(300 << 20)  # sparse: larger than a page's file, never read whole
        with open(os.path.join(cls.top, "secret.txt"), "wb") as f:
            f.write(b"secret")
        os.symlink(os.path.join(cls.top, "secret.txt"), os.path.join(site, "out.txt"))
        os.symlink(cls.top, os.path.join(site, "up"))
        os.symlink("index.html", os.path.join(site, "same.html"))
        cls.server, cls.port = start(site)

    @classmethod
    def tearDownClass(cls):
        if cls.server.poll() is None:
            cls.server.kill()
            cls.server.communicate()
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_types_and_bodies(self):
        types = {
            "index.html": "text/html", "kestrano.js": "text/javascript", "style.css": "text/css",
            "floppy.json": "application/json", "NOTE.txt": "text/plain", "emulators/wdosbox.wasm": "application/wasm",
            "emulators/emulators.mjs": "text/javascript", "MY.IMG": "application/octet-stream",
            "page.zip": "application/zip", "MY.jsdos": "application/zip", "saves.gz": "application/gzip",
            "data.bin": "application/octet-stream",
        }
        for name, want in types.items():
            with self.subTest(name):
                status, headers, body = get(self.port, "/" + name)
                self.assertEqual((status, headers["content-type"].split(";")[0]), (200, want))
                self.assertNotIn("content-encoding", headers)
                self.assertEqual(body, self.files[name])
        # The folder's page, by its folder's name; a link inside the folder.
        self.assertEqual(get(self.port, "/")[2], self.files["index.html"])
        self.assertEqual(get(self.port, "/same.html")[2], self.files["index.html"])
        # A link that leads back inside the folder is the folder's own file.
        self.assertEqual(get(self.port, "/up/site/index.html")[2], self.files["index.html"])
        status, headers, _ = get(self.port, "/emulators")
        self.assertEqual((status, headers.get("location")), (301, "/emulators/"))

    def test_compressed_as_accepted(self):
        def unpack(coding, body):
            return gzip.decompress(body) if coding == "gzip" else zlib.decompress(body)

        # Text by the HTTP library (brotli first where it is taken), the
        # engines and the floppy here.
        for name, text in (("index.html", True), ("kestrano.js", True), ("emulators/wdosbox.wasm", False),
                           ("MY.IMG", False)):
            for accept, coding in (("gzip, deflate", "gzip"), ("gzip;q=1.0", "gzip"),
                                   ("gzip, deflate, br", "br" if text else "gzip")):
                with self.subTest(name=name, accept=accept):
                    status, headers, body = get(self.port, "/" + name, **{"Accept-Encoding": accept})
                    self.assertEqual((status, headers.get("content-encoding")), (200, coding))
                    self.assertLess(len(body), len(self.files[name]))
                    if coding != "br":
                        self.assertEqual(unpack(coding, body), self.files[name])
        # deflate alone, for what the server compresses itself; a coding
        # refused with q=0, or none asked for: the body as it is.
        status, headers, body = get(self.port, "/emulators/wdosbox.wasm", **{"Accept-Encoding": "deflate"})
        self.assertEqual((headers.get("content-encoding"), unpack("deflate", body)),
                         ("deflate", self.files["emulators/wdosbox.wasm"]))
        for accept in ("gzip;q=0", "identity", "compress"):
            with self.subTest(accept=accept):
                status, headers, body = get(self.port, "/emulators/wdosbox.wasm", **{"Accept-Encoding": accept})
                self.assertEqual((headers.get("content-encoding"), body),
                                 (None, self.files["emulators/wdosbox.wasm"]))
        # What is compressed already is sent as it is.
        status, headers, body = get(self.port, "/page.zip", **{"Accept-Encoding": "gzip"})
        self.assertEqual((headers.get("content-encoding"), body), (None, self.files["page.zip"]))

    def test_only_the_folders_own_files(self):
        for path, status in (("/../secret.txt", 403), ("/emulators/../../secret.txt", 403),
                             ("/%2e%2e/secret.txt", 403), ("/..%2fsecret.txt", 403), ("/out.txt", 403),
                             ("/up/secret.txt", 403), ("/.hidden", 404),
                             ("/emulators/", 404), ("/no-such-file", 404), ("/index.html%00.txt", 404),
                             ("/HUGE.IMG", 413)):
            with self.subTest(path):
                got, _, body = get(self.port, path)
                self.assertEqual(got, status, body)
                self.assertNotIn(b"secret", body)
        self.assertEqual(self.server.poll(), None, "the server ended")


class Lifetime(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="floppy-serve-end-")
        with open(os.path.join(self.top, "index.html"), "wb") as f:
            f.write(b"<title>x</title>")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def test_signals_end_it_cleanly(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                p, port = start(self.top)
                self.assertEqual(get(port, "/")[0], 200)
                self.assertEqual(end(p, sig), (0, ""))
                with self.assertRaises(OSError):
                    get(port, "/")

    def test_port_in_use_and_bad_arguments(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        try:
            port = taken.getsockname()[1]
            r = subprocess.run([floppy_tool(), "serve", self.top, "--port", str(port)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stdout), (1, ""))
            self.assertIn(f"127.0.0.1:{port} cannot be listened on", r.stderr)
            self.assertIn("--port 0", r.stderr)
        finally:
            taken.close()
        # A second server on a port another serves: refused, not shared.
        p, port = start(self.top)
        try:
            r = subprocess.run([floppy_tool(), "serve", self.top, "--port", str(port)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
        finally:
            self.assertEqual(end(p)[0], 0)
        no_page = os.path.join(self.top, "no page")
        os.makedirs(no_page)
        for args, code in (([os.path.join(self.top, "index.html")], 1), ([os.path.join(self.top, "none")], 1),
                           ([no_page], 1),
                           ([self.top, "--port", "65536"], 2), ([self.top, "--port", "-1"], 2), ([], 2)):
            with self.subTest(args=args):
                r = subprocess.run([floppy_tool(), "serve", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, timeout=60)
                self.assertEqual(r.returncode, code, r.stderr)


class InChromium(unittest.TestCase):
    """The sample's page, made by floppy web and served by floppy serve,
    opened in headless Chromium: it loads without an error and starts the
    floppy's run."""

    def test_page_starts(self):
        a = ARGS
        missing = unit.browser_missing(a.source, a.chromium)
        if missing:
            self.skipTest("missing " + missing)
        top = tempfile.mkdtemp(prefix="floppy-serve-page-")
        server = None
        try:
            page = os.path.join(top, "page")
            r = subprocess.run([floppy_tool(), "web", os.path.join(a.build, "KESTRANO.IMG"), page],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            server, port = start(page)
            plan = os.path.join(top, "plan.json")
            with open(plan, "w") as f:
                # The install stage: the engine has been fetched and runs the batch.
                json.dump({"steps": [{"open": f"http://127.0.0.1:{port}/", "wait": "stage", "stage": "install",
                                      "timeout": 120}]}, f)
            out = os.path.join(top, "seen.json")
            subprocess.run([shutil.which("node"), os.path.join(a.source, "tests", "ship", "web_page.js"), a.chromium, plan, out],
                           timeout=200, check=True)
            with open(out) as f:
                seen = json.load(f)
            self.assertEqual(seen["errors"], [])
            step = seen["steps"][0]
            self.assertEqual(step["waited"], "ok", step["status"])
            self.assertNotIn(step["state"]["stage"], ("loading", "failed"), step["status"])
            # An engine fetched, raw or in the gzipped copy beside it.
            self.assertTrue(any(u.endswith(("/emulators/wdosbox.wasm", "/emulators/wdosbox-x.wasm",
                                            "/emulators/wdosbox.wasm.gz", "/emulators/wdosbox-x.wasm.gz"))
                                for u in seen["requests"]), seen["requests"])
            # Nothing from elsewhere: the server's own files, and blobs the page made of them.
            self.assertTrue(all(u.startswith((f"http://127.0.0.1:{port}/", f"blob:http://127.0.0.1:{port}/"))
                                for u in seen["requests"]), seen["requests"])
        finally:
            if server:
                end(server)
            shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    mine, rest = unit.split()
    ARGS = unit.build_and_source(chromium=True).parse_args(mine)
    unit.main(rest)
