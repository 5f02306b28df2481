#!/usr/bin/env python3
"""Checks that no include runs up the house.

floors.txt at the root lists the floors, lowest first: each line names the
folders that stand on one floor, and "#" starts a comment. A file stands on
the floor of the deepest listed folder that holds it. It may include headers
of its own floor and of the floors below, never one of a floor above: each
floor's library links only what is below it. Every source of the program must
stand on a floor; tests, benchmarks, fuzz targets, scripts and build folders
are outside the house.

    scripts/floors.py [ROOT]    (default: the checkout this script is in)

Prints each include that runs up and each source on no floor, then a count.
Exits 0 when there are none, 1 when there are, 2 when floors.txt is missing or
names a folder twice.
"""
import os
import re
import sys

OUTSIDE = ("tests", "bench", "fuzz", "scripts", "cmake", ".ci", ".git")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".mm")
INCLUDE_LINE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)


def read_floors(root):
    table = os.path.join(root, "floors.txt")
    if not os.path.isfile(table):
        print(f"{table}: missing")
        sys.exit(2)
    level_of = {}
    level = 0
    with open(table, encoding="utf-8") as lines:
        for line in lines:
            folders = line.split("#", 1)[0].split()
            if not folders:
                continue
            for folder in folders:
                folder = folder.strip("/")
                if folder in level_of:
                    print(f"floors.txt: {folder} is listed twice")
                    sys.exit(2)
                level_of[folder] = level
            level += 1
    return level_of


def floor(path, level_of):
    """The deepest listed folder holding path, with its level; (None, None)."""
    folder = os.path.dirname(path)
    while folder:
        if folder in level_of:
            return folder, level_of[folder]
        folder = os.path.dirname(folder)
    return None, None


def sources(root):
    for here, folders, files in os.walk(root):
        relative = os.path.relpath(here, root)
        top = relative.split(os.sep)[0]
        if relative != "." and (top in OUTSIDE or top.startswith("build")):
            folders[:] = []
            continue
        folders.sort()
        for name in sorted(files):
            if name.endswith(SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name)).replace(os.sep, "/")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    level_of = read_floors(root)
    files = list(sources(root))
    known = set(files)
    upward = 0
    homeless = 0
    for path in files:
        home, level = floor(path, level_of)
        if home is None:
            if "/" in path:
                print(f"{path}: on no floor of floors.txt")
                homeless += 1
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        for name in INCLUDE_LINE.findall(text):
            target = name if name in known else os.path.normpath(
                os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
            if target not in known:
                continue
            there, target_level = floor(target, level_of)
            if there is not None and target_level > level:
                print(f"{path} ({home}) includes {target} ({there}), {target_level - level} floor(s) up")
                upward += 1
    print(f"{upward} includes run up, {homeless} files on no floor, {len(set(level_of.values()))} floors")
    return 1 if upward or homeless else 0


if __name__ == "__main__":
    sys.exit(main())
