#!/usr/bin/env python3
"""What the DOS layer may include of the machine below it: dos/dos.h and the
real-mode layer only machine/machine.h; the host layer besides that only its
hooks (machine/host/dos_hooks.h) and the settings, never the window, the
adapter or the rest of the PC model.

    layering_test.py SOURCE_ROOT
"""

import glob
import os
import re
import sys
import unittest

ROOT = sys.argv[1]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The machine headers each part of dos/ may name.
ALLOWED = {
    "dos": {"machine/machine.h"},
    "dos/pc": {"machine/machine.h"},
    "dos/host": {"machine/machine.h", "machine/host/dos_hooks.h", "machine/host/settings.h"},
}


def includes(folder):
    for path in sorted(glob.glob(os.path.join(ROOT, folder, "*.[ch]*"))):
        with open(path, encoding="utf-8") as f:
            for name in INCLUDE.findall(f.read()):
                yield os.path.relpath(path, ROOT), name


class Layering(unittest.TestCase):
    def test_the_dos_layer_reaches_the_machine_only_through_its_headers(self):
        for folder, allowed in ALLOWED.items():
            seen = list(includes(folder))
            self.assertTrue(seen, folder)
            for source, name in seen:
                # The layer's own headers, sys_note.h of the platform's
                # folder and the project's generated version, found through
                # the include path; anything else (a model header by its
                # bare name too) must be allowed.
                if name.startswith("dos/") or name in ("sys_note.h", "kestrano_version.h"):
                    continue
                with self.subTest(source=source, header=name):
                    self.assertIn(name, allowed)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
