#!/usr/bin/env python3
"""The tools as a Linux user installs them, each way tried as a user would:

  Install   cmake --install into a prefix with spaces, the tree then moved
  Packages  cpack: the .deb (its fields, its files, extracted into a scratch
            root, installed and removed with dpkg --root) and the tarball
            unpacked in a folder of its own
  Release   the release folder twice from the same sources: the same bytes;
            the gzipped manual pages and the changelog made twice: the same
            bytes

In each installed tree: exactly the expected files, every command under a
kestrano- name with a gzipped manual page groff renders without a warning,
the project's version from every command and its help, each naming the
command as called, the licences (share/doc/kestrano/copyright, in Debian's
copyright format) and the changelog, and the commands at work there: the
host installer and intro on the installed sample floppy's files, the
picture tool on its DATA, dosbox-run without DOSBox and (when DOSBox is
there) on the installed sample floppy, and the floppy command on a folder
elsewhere.  The .deb also passes lintian without an error or a warning.
Nothing is written outside a scratch folder.

    package_test.py --build build/host --source . --version 1.0 [--floppy] [--unittest ...]
"""

import email.utils
import fnmatch
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import unit  # noqa: E402

DATA_FILES = ["KESTRANO.APK", "OFFICE.APK", "OFFICE.PAL", "TALVIREN.APK", "TALVIREN.PAL"]
ENGINES = ["emulators.js", "wdosbox.js", "wdosbox.wasm", "wdosbox-x.js", "wdosbox-x.wasm"]
# Names a command installed on PATH must never take.
SYSTEM_NAMES = {"install", "intro", "picture", "floppy", "dosbox-run", "dumppng"}
MAN_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"]
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")


def commands():
    names = ["kestrano-intro", "kestrano-install", "kestrano-picture", "kestrano-dosbox-run"]
    return names + (["kestrano-floppy"] if ARGS.floppy else [])


def expected_files():
    """Every file of an installed tree, relative to its prefix."""
    files = {f"bin/{c}" for c in commands()} | {f"share/man/man1/{c}.1.gz" for c in commands()}
    files |= {"libexec/kestrano/dumppng"}
    share = ["INSTALL.COM", "INTRO.COM", "KESTRANO.COM", "VGADUMP.COM", "TEXTSCR.COM", "KESTRANO.IMG", "README.TXT"]
    share += [f"DATA/{f}" for f in DATA_FILES]
    share += ["sample/KESTRANO.COM", "sample/README.TXT"] + [f"sample/DATA/{f}" for f in DATA_FILES]
    page = [f for f in os.listdir(os.path.join(ARGS.source, "web")) if f.endswith((".html", ".js", ".css"))]
    share += [f"web/{f}" for f in page + ["ENGINE-LICENSE.txt", "fflate.js", "FFLATE-LICENSE.txt",
                                          "KESTRANO-LICENSE.txt"]]
    share += [f"web/emulators/{f}" for f in ENGINES]
    files |= {f"share/kestrano/{f}" for f in share}
    files |= {"share/doc/kestrano/README.md", "share/doc/kestrano/ENGINE-LICENSE.txt",
              "share/doc/kestrano/copyright", "share/doc/kestrano/changelog.gz"}
    files |= {"share/doc/kestrano/docs/" + os.path.basename(f)
              for f in glob.glob(os.path.join(ARGS.source, "docs", "*.md"))}
    return files


def tree_files(top):
    out = set()
    for dirpath, _, filenames in os.walk(top):
        for f in filenames:
            out.add(os.path.relpath(os.path.join(dirpath, f), top))
    return out


def gzip_fault(data):
    """What is wrong with a file gzip -n made (None when nothing): no name
    and no time in its header, so that the same page gives the same bytes."""
    if data[:3] != b"\x1f\x8b\x08":
        return "not gzip"
    if data[3] & 0x08:
        return "the header holds the file's name"
    if data[4:8] != bytes(4):
        return "the header holds a time"
    return None


def copyright_paragraphs(text):
    """The paragraphs of a file in Debian's copyright format, each {field:
    value}, a continued value's lines joined with newlines."""
    paragraphs = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith(" "):
                fields[name] += "\n" + ("" if line == " ." else line[1:])
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def read(path):
    with open(path, "rb") as f:
        return f.read()


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PCM_") and k != "KESTRANO_BUILD"}
    env.update(extra)
    return env


def run(args, **kw):
    kw.setdefault("timeout", 120)
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


class InstalledTree:
    """The checks every installed tree must pass, on the tree at self.prefix."""

    def check_tree(self, prefix, scratch, dosbox=True):
        """dosbox: also run the installed floppy in DOSBox, when it is there."""
        self.check_files(prefix)
        self.check_man_pages(prefix)
        self.check_docs(prefix)
        self.check_versions(prefix)
        self.check_help(prefix)
        self.check_host_programs(prefix, scratch)
        self.check_dosbox_run(prefix, scratch, dosbox)
        if ARGS.floppy:
            self.check_floppy(prefix, scratch)

    def check_files(self, prefix):
        got = tree_files(prefix)
        want = expected_files()
        self.assertEqual((sorted(want - got), sorted(got - want)), ([], []), "(missing, unexpected)")
        bin_names = set(os.listdir(os.path.join(prefix, "bin")))
        self.assertFalse(bin_names & SYSTEM_NAMES, "a command under a bare name")
        for c in commands():
            self.assertTrue(os.access(os.path.join(prefix, "bin", c), os.X_OK), c)
        with open(os.path.join(prefix, "share/doc/kestrano/ENGINE-LICENSE.txt"), errors="replace") as f:
            self.assertIn("GNU GENERAL PUBLIC LICENSE", f.read())
        built_at = {"INSTALL.COM": "pc/install", "INTRO.COM": "pc/intro", "KESTRANO.COM": "pc/product",
                    "KESTRANO.IMG": "."}
        for name, at in built_at.items():
            with open(os.path.join(prefix, "share/kestrano", name), "rb") as f:
                built = os.path.join(ARGS.build, at, name)
                with open(built, "rb") as g:
                    self.assertEqual(f.read(), g.read(), f"share/kestrano/{name} is not the built one")

    def check_man_pages(self, prefix):
        for c in commands():
            with self.subTest(man=c):
                with open(os.path.join(prefix, "share/man/man1", c + ".1.gz"), "rb") as f:
                    data = f.read()
                self.assertIsNone(gzip_fault(data), f"{c}.1.gz")
                # The page the build made, compressed as it is installed.
                with open(os.path.join(ARGS.build, "man", c + ".1"), "rb") as f:
                    self.assertEqual(gzip.decompress(data), f.read(), f"{c}.1.gz is not the built page")
                p = run(["groff", "-man", "-ww", "-Tutf8"], input=gzip.decompress(data),
                        env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual((p.returncode, p.stderr.decode()), (0, ""), f"groff on {c}.1")
                text = re.sub(r".\x08", "", p.stdout.decode()).replace("\u2010", "-")
                parts = re.split(r"^([A-Z][A-Z ]+)$", text, flags=re.M)
                section = dict(zip(parts[1::2], parts[2::2]))
                self.assertEqual([s for s in parts[1::2] if s in MAN_SECTIONS], MAN_SECTIONS, parts[1::2])
                self.assertRegex(section["NAME"], rf"^\s+{c}\s+-\s+\S")
                self.assertRegex(section["SYNOPSIS"], rf"^\s+{c}\b")
                if c in ("kestrano-intro", "kestrano-install"):
                    env = section["ENVIRONMENT"]
                    for setting in ["PCM_DRIVE_A", "PCM_DRIVE", "PCM_FREE_MEMORY", "PCM_TRACE"]:
                        self.assertIn(setting, env)
                    self.assertEqual("PCM_SCREENS" in env, c == "kestrano-intro")

    def check_docs(self, prefix):
        """The licences in Debian's copyright format: the project's own (MIT)
        for its files, every file of the page that is not the page's own
        under a licence of its own (the engines' GPL-2), each licence with
        its text; and the changelog of this version."""
        doc = os.path.join(prefix, "share/doc/kestrano")
        with open(os.path.join(doc, "copyright")) as f:
            header, *paragraphs = copyright_paragraphs(f.read())
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        parts = [p for p in paragraphs if "Files" in p]
        texts = {p["License"].split("\n")[0]: p["License"] for p in paragraphs if "Files" not in p}
        self.assertEqual((parts[0]["Files"], parts[0]["License"]), ("*", "Expat"))
        with open(os.path.join(ARGS.source, "LICENSE")) as f:
            mit = f.read()
        self.assertIn("Copyright (c) 2026 The KESTRANO developers", mit)
        self.assertIn(texts["Expat"].split("\n", 1)[1].replace("\n", " "), " ".join(mit.split("\n")))
        for part in parts:
            for name in re.split(r" and | or ", part["License"]):
                self.assertIn(name, texts, f"no text for the licence {name}")
            self.assertTrue(part.get("Copyright"), part)
        self.assertIn("/usr/share/common-licenses/GPL-2", texts["GPL-2"])

        def paragraph(path):  # the last paragraph whose pattern matches, as the format has it
            found = [p for p in parts if any(fnmatch.fnmatchcase("usr/" + path, pat) for pat in p["Files"].split())]
            return found[-1]

        def licence(path):
            return paragraph(path)["License"]

        web = "share/kestrano/web/"
        # The page's own files, and the project's licence that goes with them.
        own = {os.path.basename(f) for f in glob.glob(os.path.join(ARGS.source, "web", "*"))}
        own.add("KESTRANO-LICENSE.txt")
        for path in sorted(tree_files(prefix)):
            if path.startswith(web) and path[len(web):] not in own:
                with self.subTest(third_party=path):
                    # Named in a paragraph of its own, whatever its licence
                    # (the page's zip library is MIT too), never the project's.
                    self.assertIsNot(paragraph(path), parts[0], f"{path} is not the project's own")
        for engine in ENGINES:
            self.assertEqual(licence(f"{web}emulators/{engine}"), "GPL-2")

        with open(os.path.join(doc, "changelog.gz"), "rb") as f:
            data = f.read()
        self.assertIsNone(gzip_fault(data), "changelog.gz")
        with open(os.path.join(ARGS.build, "doc", "changelog.gz"), "rb") as f:
            self.assertEqual(data, f.read(), "changelog.gz is not the built one")
        lines = gzip.decompress(data).decode().split("\n")
        self.assertEqual(lines[0], f"kestrano ({ARGS.version}) unstable; urgency=medium")
        signature = re.fullmatch(r" -- (.+ <[^ ]+@[^ ]+\.[^ ]+>)  (.+)", lines[-2])
        self.assertTrue(signature, lines[-2])
        self.assertIsNotNone(email.utils.parsedate_tz(signature[2]), signature[2])

    def check_versions(self, prefix):
        for c in commands():
            with self.subTest(version=c):
                p = run([os.path.join(prefix, "bin", c), "--version"], env=clean_env())
                self.assertEqual((p.returncode, p.stderr, p.stdout.decode()),
                                 (0, b"", f"{c} (KESTRANO) {ARGS.version}\n"))

    def check_help(self, prefix):
        """Each command's help, and its subcommands', names the command as
        called, never its name in the build tree; so do its messages."""
        built = {"kestrano-intro": "intro", "kestrano-install": "install", "kestrano-picture": "picture",
                 "kestrano-floppy": "floppy", "kestrano-dosbox-run": "dosbox-run"}
        subcommands = {"kestrano-picture": ["pack", "unpack", "info", "palette"],
                       "kestrano-floppy": ["build", "check", "web"]}
        for c in commands():
            for sub in [None] + subcommands.get(c, []):
                with self.subTest(help=c, subcommand=sub):
                    p = run([os.path.join(prefix, "bin", c)] + ([sub] if sub else []) + ["--help"], env=clean_env())
                    out = p.stdout.decode()
                    self.assertEqual((p.returncode, p.stderr), (0, b""))
                    self.assertRegex(out, rf"(?m)^Usage: {c}{' ' + sub if sub else ''}\b")
                    self.assertNotRegex(out, rf"(?m)^(Usage: )?{built[c]}\b")
        # check's 3: the file cannot be read (1 is "INSTALL would stop").
        for c, args, code in (("kestrano-picture", ["info", "no such file.apk"], 1),
                              ("kestrano-floppy", ["check", "no such floppy.img"], 3)):
            if c in commands():
                with self.subTest(message=c):
                    p = run([os.path.join(prefix, "bin", c)] + args, env=clean_env())
                    self.assertEqual(p.returncode, code)
                    self.assertTrue(p.stderr.startswith(f"{c}: ".encode()), p.stderr)

    def check_host_programs(self, prefix, scratch):
        """The installed installer and intro on the installed floppy's files,
        the picture tool on its DATA."""
        share = os.path.join(prefix, "share", "kestrano")
        floppy = os.path.join(scratch, "a floppy")
        os.makedirs(os.path.join(floppy, "DATA"))
        for f in ["INSTALL.COM", "INTRO.COM", "KESTRANO.COM", "README.TXT"] + [f"DATA/{d}" for d in DATA_FILES]:
            shutil.copy(os.path.join(share, f), os.path.join(floppy, f))
        c = os.path.join(scratch, "c drive")
        os.makedirs(c)
        p = run([os.path.join(prefix, "bin", "kestrano-install"), "C:\\KESTRANO"],
                env=clean_env(PCM_DRIVE_A=floppy, PCM_DRIVE_C=c))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        for f in ["INSTALL.COM", "INTRO.COM", "KESTRANO.COM", "README.TXT"] + [f"DATA/{d}" for d in DATA_FILES]:
            with open(os.path.join(floppy, f), "rb") as a, open(os.path.join(c, "KESTRANO", f), "rb") as b:
                self.assertEqual(a.read(), b.read(), f"installed {f}")
        screens = os.path.join(scratch, "screens")
        p = run([os.path.join(prefix, "bin", "kestrano-intro")], cwd=os.path.join(c, "KESTRANO"),
                env=clean_env(PCM_CLOCK="virtual", PCM_SCREENS=screens))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertTrue(os.path.isfile(os.path.join(screens, "final.png")))
        # A failure names the command as it was called.
        p = run([os.path.join(prefix, "bin", "kestrano-intro")], cwd=scratch, env=clean_env())
        self.assertNotEqual(p.returncode, 0)
        self.assertTrue(p.stderr.startswith(b"kestrano-intro: "), p.stderr)
        p = run([os.path.join(prefix, "bin", "kestrano-picture"), "info"]
                + [os.path.join(share, "DATA", d) for d in DATA_FILES], env=clean_env())
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn(b"fits the intro: yes", p.stdout)

    def check_dosbox_run(self, prefix, scratch, with_dosbox):
        cmd = os.path.join(prefix, "bin", "kestrano-dosbox-run")
        work = os.path.join(scratch, "dosbox run here")
        os.makedirs(work)
        # Without DOSBox: a message that says so, no Python trace, nothing made.
        p = run([cmd, "--dosbox", os.path.join(scratch, "no-dosbox"), "--headless"], cwd=work, env=clean_env())
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"DOSBox is missing", p.stderr)
        self.assertNotIn(b"Traceback", p.stderr)
        self.assertEqual(os.listdir(work), [])
        if not with_dosbox or not shutil.which("dosbox"):
            return
        # The installed sample floppy, VGADUMP.COM and dumppng, found from the
        # command's own place; the results in ./dosbox-run.
        env = clean_env(SDL_VIDEODRIVER="dummy")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        p = run([cmd, "--headless"], cwd=work, env=env, timeout=300)
        out = os.path.join(work, "dosbox-run")
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
        self.assertIn(b"install: complete", p.stdout)
        with open(os.path.join(out, "exit-codes.txt")) as f:
            self.assertEqual(f.read(), "INSTALL 0\nINTRO 0\nVGADUMP 0\n")
        with open(os.path.join(out, "final.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def check_floppy(self, prefix, scratch):
        """The installed floppy command on a product folder anywhere, on the
        installed sample (which gives the sample floppy), and its web page."""
        product = os.path.join(scratch, "my product")
        shutil.copytree(os.path.join(prefix, "share", "kestrano", "DATA"), os.path.join(product, "DATA"))
        shutil.copy(os.path.join(prefix, "share", "kestrano", "README.TXT"), product)
        image = os.path.join(scratch, "out dir", "MY.IMG")
        os.makedirs(os.path.dirname(image))
        floppy = os.path.join(prefix, "bin", "kestrano-floppy")
        p = run([floppy, "build", product, image], cwd=scratch, env=clean_env())
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
        self.assertEqual(os.path.getsize(image), 1474560)
        listing = run(["mdir", "-b", "-i", image, "::/"], env=MTOOLS).stdout.decode()
        for name in ["INSTALL.COM", "INTRO.COM", "README.TXT", "DATA"]:
            self.assertIn(f"::/{name}", listing)
        sample = os.path.join(scratch, "SAMPLE.IMG")
        p = run([floppy, "build", os.path.join(prefix, "share", "kestrano", "sample"), sample], env=clean_env())
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
        with open(sample, "rb") as a, open(os.path.join(ARGS.build, "KESTRANO.IMG"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the installed sample does not give the sample floppy")
        # The page from the installed template and engines.
        page = os.path.join(scratch, "the page")
        p = run([floppy, "web", image, page], env=clean_env())
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
        for f in ["index.html", "ENGINE-LICENSE.txt"] + [f"emulators/{e}" for e in ENGINES]:
            self.assertTrue(os.path.isfile(os.path.join(page, f)), f)
        with zipfile.ZipFile(page + ".zip") as z:
            self.assertIn("index.html", z.namelist())


class Install(InstalledTree, unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="package ")
        self.top = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def test_install_moved(self):
        """cmake --install into a prefix with spaces, then the tree moved
        elsewhere: everything found from the commands' own place."""
        prefix = os.path.join(self.top, "my prefix", "kestrano 1")
        p = run(["cmake", "--install", ARGS.build, "--prefix", prefix])
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        moved = os.path.join(self.top, "moved", "else where")
        os.makedirs(os.path.dirname(moved))
        os.rename(prefix, moved)
        scratch = os.path.join(self.top, "scratch")
        os.makedirs(scratch)
        self.check_tree(moved, scratch)


class Packages(InstalledTree, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="package ")
        cls.top = cls._tmp.name
        cls.out = os.path.join(cls.top, "packages")
        p = run(["cpack", "--config", os.path.join(ARGS.build, "CPackConfig.cmake"), "-G", "DEB;TGZ",
                 "-B", cls.out], timeout=600)
        cls.cpack = (p.returncode, (p.stdout + p.stderr).decode(errors="replace"))
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip() if shutil.which("dpkg") else "amd64"
        cls.deb = os.path.join(cls.out, f"kestrano_{ARGS.version}_{arch}.deb")
        cls.tgz = glob.glob(os.path.join(cls.out, f"kestrano-{ARGS.version}-*.tar.gz"))

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.cpack[0], 0, self.cpack[1])

    def scratch(self, name):
        path = os.path.join(self.top, name)
        os.makedirs(path)
        return path

    def need_dpkg(self):
        if not shutil.which("dpkg-deb"):
            self.skipTest("no dpkg-deb")

    def test_deb_fields(self):
        self.need_dpkg()
        self.assertTrue(os.path.isfile(self.deb), os.listdir(self.out))

        def field(name):
            return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

        self.assertEqual((field("Package"), field("Version")), ("kestrano", ARGS.version))
        depends = [d.split()[0] for d in field("Depends").split(", ")]
        recommends = [d.split()[0] for d in field("Recommends").split(", ")]
        for name in ["libpng16-16", "libgif7", "libimagequant0", "mtools", "dosfstools", "python3"]:
            self.assertIn(name, depends)
        self.assertEqual(sorted(recommends), ["dosbox", "libsdl2-2.0-0"])
        # The names are this system's packages: every one is installed here,
        # where the build and the tests ran.
        if shutil.which("dpkg-query"):
            for name in depends + recommends:
                with self.subTest(package=name):
                    p = run(["dpkg-query", "-W", "-f", "${Status}", name])
                    self.assertIn(b"install ok installed", p.stdout, f"{name}: {p.stderr!r}")
        # Every path under /usr, every command under a kestrano- name.
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.decode().splitlines()
        paths = [line.split()[-1] for line in listing]
        self.assertTrue(paths and all(p.startswith("./usr/") for p in paths), paths[:5])
        bins = [p for p in paths if p.startswith("./usr/bin/") and p != "./usr/bin/"]
        self.assertEqual(sorted(os.path.basename(b) for b in bins), sorted(commands()))
        # The summary does not start with the package's name; the long text
        # keeps within 80 columns.
        summary, *long = run(["dpkg-deb", "-f", self.deb, "Description"]).stdout.decode().rstrip("\n").split("\n")
        self.assertFalse(summary.lower().startswith("kestrano"), summary)
        self.assertTrue(long and all(len(line) <= 80 for line in long), long)
        # The changelog is signed by the Maintainer.
        root = self.scratch("fields root")
        self.assertEqual(run(["dpkg-deb", "-x", self.deb, root]).returncode, 0)
        with gzip.open(os.path.join(root, "usr", "share", "doc", "kestrano", "changelog.gz")) as f:
            self.assertIn(f" -- {field('Maintainer')}  ", f.read().decode())

    def test_lintian(self):
        """lintian on the .deb: not one error or warning.  (An override, if
        one is ever needed, goes into the package with a comment that says
        why the tag is wrong for it.)"""
        self.need_dpkg()
        lintian = shutil.which("lintian")
        self.assertTrue(lintian, "lintian is missing (tools/setup installs it)")
        p = run([lintian, "--fail-on", "error,warning", "--no-tag-display-limit", self.deb], timeout=600)
        tags = [line for line in p.stdout.decode().splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((tags, p.returncode), ([], 0), (p.stdout + p.stderr).decode(errors="replace"))

    def test_deb_extracted(self):
        """The .deb's files in a scratch root: the commands work there."""
        self.need_dpkg()
        root = self.scratch("extracted root")
        p = run(["dpkg-deb", "-x", self.deb, root])
        self.assertEqual(p.returncode, 0, p.stderr)
        # The same dosbox-run as the tarball's, which runs DOSBox.
        self.check_tree(os.path.join(root, "usr"), self.scratch("extracted scratch"), dosbox=False)
        self.assert_stripped(os.path.join(root, "usr"))

    def test_deb_installs_and_removes(self):
        """dpkg installs it into a scratch root and removes it without a
        trace (the machine's own dpkg database and /usr are not touched)."""
        self.need_dpkg()
        if not shutil.which("dpkg"):
            self.skipTest("no dpkg")
        root = self.scratch("dpkg root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for d in ["info", "updates", "triggers"]:
            os.makedirs(os.path.join(admin, d))
        for f in ["status", "available"]:
            open(os.path.join(admin, f), "w").close()
        dpkg = ["dpkg", f"--root={root}", f"--log={os.path.join(root, 'dpkg.log')}", "--force-not-root"]
        # The libraries are the machine's, not the scratch root's.
        p = run(dpkg + ["--force-depends", "-i", self.deb])
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
        p = run([os.path.join(root, "usr", "bin", "kestrano-install"), "--version"], env=clean_env())
        self.assertEqual((p.returncode, p.stdout), (0, f"kestrano-install (KESTRANO) {ARGS.version}\n".encode()))
        listed = run(dpkg + ["-L", "kestrano"]).stdout.decode().splitlines()
        self.assertIn("/usr/share/man/man1/kestrano-intro.1.gz", listed)
        p = run(dpkg + ["--purge", "kestrano"])
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
        self.assertEqual(tree_files(os.path.join(root, "usr")), set(), "files left after removal")
        self.assertNotEqual(run(dpkg + ["-s", "kestrano"]).returncode, 0, "still known to dpkg")

    def assert_stripped(self, prefix):
        """The packages' programs carry no symbol table."""
        for path in sorted(tree_files(prefix)):
            if path.startswith(("bin/", "libexec/")) and read(os.path.join(prefix, path))[:4] == b"\x7fELF":
                p = run(["readelf", "-S", "-W", os.path.join(prefix, path)])
                self.assertNotIn(" .symtab ", p.stdout.decode(), f"{path} is not stripped")

    def test_tarball_unpacked_anywhere(self):
        self.assertEqual(len(self.tgz), 1, os.listdir(self.out))
        here = self.scratch("unpacked here")
        with tarfile.open(self.tgz[0]) as t:
            names = t.getnames()
            self.assertTrue(all(not n.startswith("/") and ".." not in n.split("/") for n in names))
            t.extractall(here)
        tops = os.listdir(here)
        self.assertEqual(len(tops), 1, tops)
        self.check_tree(os.path.join(here, tops[0]), self.scratch("tarball scratch"))
        self.assert_stripped(os.path.join(here, tops[0]))


class Release(unittest.TestCase):
    """The release folder, made twice (a second apart, in two time zones):
    the same files, the same bytes, and SHA256SUMS that sha256sum accepts."""

    def setUp(self):
        if not ARGS.floppy:
            self.skipTest("no floppy command in this build")
        self._tmp = tempfile.TemporaryDirectory(prefix="release ")
        self.top = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def make(self, out, tz="UTC"):
        return run(["cmake", f"-DFLOPPY={ARGS.floppy}", f"-DIMAGE={os.path.join(ARGS.build, 'KESTRANO.IMG')}",
                    f"-DLICENSE={os.path.join(ARGS.source, 'LICENSE')}",
                    f"-DOUT={out}", f"-DVERSION={ARGS.version}",
                    "-P", os.path.join(ARGS.source, "cmake", "make_release.cmake")],
                   env=dict(os.environ, TZ=tz), timeout=300)

    def test_same_bytes_twice(self):
        zip_name = f"kestrano-{ARGS.version}-web.zip"
        made = []
        for i, tz in enumerate(["UTC", "Pacific/Auckland"]):
            out = os.path.join(self.top, f"release {i}")
            p = self.make(out, tz)
            self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))
            self.assertEqual(sorted(os.listdir(out)), sorted(["KESTRANO.IMG", zip_name, "LICENSE", "SHA256SUMS"]))
            c = run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=out)
            self.assertEqual(c.returncode, 0, c.stdout + c.stderr)
            made.append({f: open(os.path.join(out, f), "rb").read() for f in os.listdir(out)})
            time.sleep(1.1)
        self.assertEqual(made[0], made[1], "two releases from the same sources differ")
        with open(os.path.join(ARGS.build, "KESTRANO.IMG"), "rb") as f:
            self.assertEqual(made[0]["KESTRANO.IMG"], f.read())
        with zipfile.ZipFile(os.path.join(self.top, "release 0", zip_name)) as z:
            self.assertIsNone(z.testzip())
            names = [os.path.basename(n) for n in z.namelist()]
            for f in ["index.html", "KESTRANO.IMG", "ENGINE-LICENSE.txt", "wdosbox.wasm"]:
                self.assertIn(f, names)
        # Again into the same folder: it is an earlier release, so it is taken.
        p = self.make(os.path.join(self.top, "release 0"))
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_pages_and_changelog_same_bytes(self):
        """The gzipped manual pages and the changelog, made again as the build
        makes them, a second apart, in two time zones, from pages touched
        since: the bytes the build made."""
        for i, tz in enumerate(["UTC", "Pacific/Auckland"]):
            env = dict(os.environ, TZ=tz)
            for page in glob.glob(os.path.join(ARGS.build, "man", "*.1")):
                name = os.path.basename(page)
                with self.subTest(page=name, tz=tz):
                    copy = os.path.join(self.top, name)
                    shutil.copyfile(page, copy)
                    os.utime(copy, (time.time() + 3600 * i, time.time() + 3600 * i))
                    p = run(["cmake", f"-DIN={copy}", f"-DOUT={copy}.gz", "-P",
                             os.path.join(ARGS.source, "cmake", "gzip_n.cmake")], env=env)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertEqual(read(copy + ".gz"), read(page + ".gz"))
            with self.subTest(changelog=tz):
                built = read(os.path.join(ARGS.build, "doc", "changelog.gz"))
                text = gzip.decompress(built).decode()
                contact, date = re.search(r"^ -- (.+)  (.+)$", text, re.M).groups()
                epoch = int(email.utils.parsedate_to_datetime(date).timestamp())
                out = os.path.join(self.top, f"changelog {i}.gz")
                p = run(["cmake", f"-DVERSION={ARGS.version}", f"-DCONTACT={contact}", f"-DEPOCH={epoch}",
                         f"-DOUT={out}", "-P", os.path.join(ARGS.source, "cmake", "changelog.cmake")], env=env)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(read(out), built)
            time.sleep(1.1)

    def test_foreign_folder_refused(self):
        out = os.path.join(self.top, "mine")
        os.makedirs(out)
        with open(os.path.join(out, "notes.txt"), "w") as f:
            f.write("keep")
        p = self.make(out)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(os.listdir(out), ["notes.txt"])


if __name__ == "__main__":
    ap = unit.build_and_source()
    ap.add_argument("--version", required=True)
    ap.add_argument("--floppy", help="the built floppy command, when the build has it")
    mine, rest = unit.split()
    ARGS = ap.parse_args(mine)
    ARGS.build, ARGS.source = os.path.abspath(ARGS.build), os.path.abspath(ARGS.source)
    unit.main(rest)
