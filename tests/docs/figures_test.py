#!/usr/bin/env python3
"""The figures the README and docs quote from the build hold the build's own
values: each real-mode image's size budget (`BUDGET` in its CMakeLists.txt,
which the link enforces) wherever a document names it.  A document that
quotes a budget in a sentence not listed here, or drops one listed here,
fails, so a figure cannot drift from the link unseen.

    figures_test.py SOURCE-DIR
"""

import pathlib
import re
import sys
import unittest

SOURCE = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()

# program name in kestrano_program(...) -> image name
PROGRAM = re.compile(r"kestrano_program\(\s*\w+\s+\w+\s+(\w+)\s+(\d+)\s+BUDGET\s+(\d+)")


def budgets():
    found = {}
    for cmake in sorted(SOURCE.glob("*/CMakeLists.txt")):
        for m in PROGRAM.finditer(cmake.read_text()):
            found[m.group(1) + ".COM"] = int(m.group(3))
    return found


# Where the documents quote a budget: a pattern whose groups are the figures,
# and the images they stand for, in order.
QUOTES = [
    ("README.md",
     r"`INTRO\.COM` exceeds (\d+) bytes, `INSTALL\.COM` (\d+) or the sample product `KESTRANO\.COM` (\d+)",
     ["INTRO.COM", "INSTALL.COM", "KESTRANO.COM"]),
]

# Other ways a document may quote a budget ("`INTRO.COM` 6304 of its 7168
# bytes", "`INSTALL.COM`'s budget of 6400"): each must give the link's figure
# (docs/performance.md is written by perf-report from the build itself).
LOOSE = [re.compile(r"`(INTRO|INSTALL|KESTRANO)\.COM`\s+\d+\s+of\s+(?:its\s+)?(\d+)"),
         re.compile(r"`(INTRO|INSTALL|KESTRANO)\.COM`[^.]{0,40}?budget[^.\d]{0,20}(\d{4,5})")]


class Figures(unittest.TestCase):
    def test_budgets_found(self):
        self.assertEqual(sorted(budgets()), ["INSTALL.COM", "INTRO.COM", "KESTRANO.COM"])

    def test_quoted_budgets_are_the_links(self):
        b = budgets()
        for name, pattern, images in QUOTES:
            with self.subTest(doc=name):
                m = re.search(pattern, (SOURCE / name).read_text(), re.S)
                self.assertIsNotNone(m, f"{name} no longer quotes the budgets as expected: {pattern}")
                for image, figure in zip(images, m.groups()):
                    self.assertEqual(int(figure), b[image], f"{name} quotes {image}'s budget as {figure}")

    def test_other_quotes_give_the_links(self):
        b = budgets()
        docs = [SOURCE / "README.md"] + sorted((SOURCE / "docs").glob("*.md"))
        for doc in docs:
            if doc.name == "performance.md":
                continue
            text = re.sub(r"\s+", " ", doc.read_text())
            for loose in LOOSE:
                for m in loose.finditer(text):
                    with self.subTest(doc=doc.name, at=m.group(0)):
                        self.assertEqual(int(m.group(2)), b[m.group(1) + ".COM"],
                                         f"{doc.name} quotes a budget the link does not hold: {m.group(0)!r}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
