"""What a failed case saw, kept for a person to look at: adapter dumps and
their pictures, screens, console outputs and the engine's log, in one folder
per case under the build tree,

    build/host/Testing/evidence/<test>/<case>/

The folder of a test is emptied when the test starts, so only the failures of
its last run are there; a passing run leaves nothing behind.

    ev = Evidence("intro_reference_show")
    ...
    path = ev.keep("GOOD", {"host.bin": Path(dump_path), "dosbox-out.txt": b"..."})
    self.fail(f"... (evidence in {path})")
"""

import os
import re
import shutil
import subprocess
import tempfile


def build_root():
    """The build tree the test runs in (CTest runs it in a folder below the
    one holding CMakeCache.txt), or None."""
    d = os.path.abspath(os.getcwd())
    while True:
        if os.path.exists(os.path.join(d, "CMakeCache.txt")):
            return d
        parent = os.path.dirname(d)
        if parent == d:
            return None
        d = parent


def _safe(name):
    return re.sub(r"[^A-Za-z0-9._-]+", "_", name).strip("_") or "case"


class Evidence:
    def __init__(self, test):
        self.test = test
        base = os.environ.get("KESTRANO_EVIDENCE")
        build = build_root()
        if not base:
            base = (os.path.join(build, "Testing", "evidence") if build
                    else os.path.join(tempfile.gettempdir(), "kestrano-evidence"))
        self.build = build
        self.root = os.path.join(base, _safe(test))
        shutil.rmtree(self.root, ignore_errors=True)
        try:
            os.rmdir(base)  # only when no other test left anything there
        except OSError:
            pass

    def _folder(self, case):
        where = os.path.join(self.root, _safe(case))
        for attempt in range(3):
            try:
                os.makedirs(where, exist_ok=True)
                break
            except FileNotFoundError:  # another test starting removed the empty base
                continue
        return where

    def keep(self, case, items):
        """Writes items into the case's folder, by name: bytes and text as
        they are, a Path's file or folder copied (one that does not exist is
        noted in missing.txt).  Returns the folder."""
        where = self._folder(case)
        missing = []
        for name, item in items.items():
            target = os.path.join(where, name)
            try:
                if isinstance(item, bytes):
                    with open(target, "wb") as f:
                        f.write(item)
                elif isinstance(item, str):
                    with open(target, "w") as f:
                        f.write(item)
                elif os.path.isdir(item):
                    shutil.copytree(item, target, dirs_exist_ok=True, symlinks=True)
                elif os.path.exists(item):
                    shutil.copyfile(item, target)
                else:
                    missing.append(f"{name}: {item} was not written")
            except (OSError, shutil.Error) as e:  # a FIFO or device in a tree, say
                missing.append(f"{name}: not kept whole: {e}")
        if missing:
            with open(os.path.join(where, "missing.txt"), "w") as f:
                f.write("\n".join(missing) + "\n")
        return where

    def picture(self, case, dump, name):
        """A PNG of an adapter dump in the case's folder, drawn by the
        build's dumppng; nothing when the tool or the dump is missing or the
        dump holds no graphics mode."""
        tool = os.path.join(self.build or "", "tools", "floppy", "dumppng")
        if not (self.build and os.path.exists(tool) and dump and os.path.exists(dump)):
            return
        where = self._folder(case)
        subprocess.run([tool, dump, os.path.join(where, name)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
