#!/usr/bin/env python3
"""The floors check (scripts/floors.py) on small trees of its own: an include
that runs up, one that runs down, a source outside every floor and a table
that names a folder twice."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FLOORS = os.path.join(HERE, "..", "..", "scripts", "floors.py")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, FLOORS, root], capture_output=True, text=True)
        return done.returncode, done.stdout


TABLE = "# lowest first\ncore\ndomain domain/sub\nui\n"


class FloorsTest(unittest.TestCase):
    def test_includes_down_and_across_pass(self):
        code, out = run({
            "floors.txt": TABLE,
            "core/a.h": "#pragma once\n",
            "domain/b.h": '#include "core/a.h"\n',
            "domain/sub/c.cpp": '#include "domain/b.h"\n#include "c.h"\n',
            "domain/sub/c.h": "",
            "ui/d.cpp": '#include "domain/sub/c.h"\n#include <QtCore/QString>\n',
            "tests/t.cpp": '#include "ui/d.h"\n',
        })
        self.assertEqual(code, 0, out)
        self.assertIn("0 includes run up, 0 files on no floor, 3 floors", out)

    def test_include_up_fails_and_is_named(self):
        code, out = run({
            "floors.txt": TABLE,
            "core/a.cpp": '#include "core/a.h"\n  #  include "ui/w.h"\n',
            "core/a.h": "",
            "ui/w.h": "",
        })
        self.assertEqual(code, 1)
        self.assertIn("core/a.cpp (core) includes ui/w.h (ui), 2 floor(s) up", out)

    def test_relative_include_up_is_found(self):
        code, out = run({
            "floors.txt": TABLE,
            "domain/sub/x.cpp": '#include "../../ui/w.h"\n',
            "ui/w.h": "",
        })
        self.assertEqual(code, 1)
        self.assertIn("includes ui/w.h (ui)", out)

    def test_source_on_no_floor_fails(self):
        code, out = run({"floors.txt": TABLE, "stray/s.cpp": ""})
        self.assertEqual(code, 1)
        self.assertIn("stray/s.cpp: on no floor", out)

    def test_table_naming_a_folder_twice_is_refused(self):
        code, out = run({"floors.txt": "core\ncore/\n", "core/a.h": ""})
        self.assertEqual(code, 2)
        self.assertIn("listed twice", out)


if __name__ == "__main__":
    unittest.main()
