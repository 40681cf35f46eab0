#!/usr/bin/env python3
"""Oracle of the directory search: for each pattern (one per line of the
pattern file), the names of the folder that fnmatch matches with ASCII case
folding (the C library's case rule in the C locale), in byte order.

Usage: fnmatch_oracle.py FOLDER PATTERNS OUTPUT
Output: per pattern, the matched names one per line, then an empty line."""
import fnmatch
import os
import sys


def ascii_lower(b):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in b)


def main():
    folder, patterns, output = sys.argv[1:4]
    names = sorted(os.listdir(os.fsencode(folder)))
    with open(patterns, "rb") as f:
        pats = f.read().split(b"\n")[:-1]
    with open(output, "wb") as out:
        for p in pats:
            pl = ascii_lower(p)
            for n in names:
                if fnmatch.fnmatchcase(ascii_lower(n), pl):
                    out.write(n + b"\n")
            out.write(b"\n")


main()
