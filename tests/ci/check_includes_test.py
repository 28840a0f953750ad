#!/usr/bin/python3
"""The include check on small trees of its own: each case is one file with
one include, and whether the check lets it through. A check that passed
everything would hold no floor, so the refusals matter as much as the tree's
own pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".ci",
                     "check-includes.py")

EDGES = """
[rooms]
low       low/*
seam      mid/seam.*
mid       mid/*
top       top/*
[arrows]
seam -> low
mid  -> seam low
top  -> mid seam low
"""

HEADERS = ["low/a.h", "mid/seam.h", "mid/m.h", "top/t.h"]

CASES = [
    # file, include, passes
    ("mid/m.cpp", "low/a.h", True),
    ("mid/m.cpp", "mid/m.h", True),
    ("mid/m.cpp", "m.h", True),  # beside the file
    ("top/t.cpp", "mid/seam.h", True),
    ("low/a.cpp", "mid/m.h", False),  # up a floor
    ("mid/seam.cpp", "mid/m.h", False),  # the seam's low half above its own folder
    ("mid/seam.cpp", "top/t.h", False),
    ("low/a.cpp", "low/missing.h", False),  # not a file of the tree
    ("other/o.cpp", "low/a.h", False),  # a file in no room
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def make_tree(root, edges=EDGES):
    os.makedirs(os.path.join(root, ".ci"))
    with open(os.path.join(root, ".ci", "include-edges"), "w") as f:
        f.write(edges)
    for h in HEADERS:
        os.makedirs(os.path.join(root, os.path.dirname(h)), exist_ok=True)
        open(os.path.join(root, h), "w").close()
    subprocess.run(["git", "init", "-q", root], check=True)


class IncludeCheck(unittest.TestCase):
    def test_each_include_passes_or_is_refused_by_its_floor(self):
        for path, include, passes in CASES:
            with self.subTest(path=path, include=include), tempfile.TemporaryDirectory() as root:
                make_tree(root)
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(f'#include <vector>\n#include "{include}"\n')
                result = run_check(root)
                self.assertEqual(result.returncode == 0, passes, result.stderr)
                if not passes:
                    self.assertIn(path, result.stderr)

    def test_arrows_that_form_a_circle_are_refused(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, EDGES + "low -> top\n")
            result = run_check(root)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("circle", result.stderr)


if __name__ == "__main__":
    unittest.main()
