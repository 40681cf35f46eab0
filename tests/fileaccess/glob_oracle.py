#!/usr/bin/env python3
"""Oracle of the wildcard walker: Python's glob with recursive=True, hidden
names included, and the walker's case rule (components that hold a wildcard
and the last component match without regard to ASCII case; the literal
folders before them are taken as they are).

Usage: glob_oracle.py ROOT PATTERNS OUTPUT
PATTERNS: lines "<f|d> <pattern>" (d: folders reported too).
OUTPUT: per pattern the sorted matches (relative to ROOT), then an empty line."""
import glob
import os
import sys


def fold(component):
    out = []
    for c in component:
        if c.isascii() and c.isalpha():
            out.append("[%s%s]" % (c.lower(), c.upper()))
        else:
            out.append(c)
    return "".join(out)


def case_pattern(pattern):
    parts = pattern.split("/")
    first = next((i for i, p in enumerate(parts) if "*" in p or "?" in p), len(parts) - 1)
    return "/".join(fold(p) if i >= first and p != "**" else p for i, p in enumerate(parts))


def main():
    root, patterns, output = sys.argv[1:4]
    with open(patterns, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    prefix = glob.escape(root) + "/"
    with open(output, "w", encoding="utf-8", errors="surrogateescape") as out:
        for line in lines:
            kind, pattern = line.split(" ", 1)
            found = set()
            for m in glob.glob(prefix + case_pattern(pattern), recursive=True, include_hidden=True):
                rel = m[len(prefix):].rstrip("/")
                # "x/**" stands for what lies below x, not x itself.
                if not rel or (pattern.endswith("/**") and rel.lower() == pattern[:-3].lower()):
                    continue
                if kind == "f" and os.path.isdir(m):
                    continue
                found.add(rel)
            for rel in sorted(found):
                out.write(rel + "\n")
            out.write("\n")


main()
