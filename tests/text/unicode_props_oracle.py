#!/usr/bin/env python3
"""Character properties of every BMP unit against Python's unicodedata.

Usage: unicode_props_oracle.py <libvostrel> <DerivedAge.txt>
Compares the code points of age 11.0 or older; exits 77 (skipped) when the
age file is missing. Differences are allowed only where a later Unicode
version (Python's own) changed the property.
"""
import ctypes
import os
import sys
import unicodedata

# Properties of characters of age 11.0 or older that a later version changed.
CHANGED = {("bidi", 0x1734), ("bidi", 0xA9BD)}

BIDI = {"L": 0, "R": 1, "AL": 2, "EN": 3, "ES": 4, "ET": 5, "AN": 6, "CS": 7, "NSM": 8,
        "BN": 9, "B": 10, "S": 11, "WS": 12, "ON": 13, "LRE": 14, "RLE": 14, "LRO": 14,
        "RLO": 14, "PDF": 14, "LRI": 15, "RLI": 15, "FSI": 15, "PDI": 15}


def ages(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, age = [x.strip() for x in line.split(";")]
            a = cps.split("..")
            v = tuple(int(x) for x in age.split("."))
            for cp in range(int(a[0], 16), min(int(a[-1], 16), 0xFFFF) + 1):
                out[cp] = v
    return out


def main():
    lib_path, age_path = sys.argv[1], sys.argv[2]
    if not os.path.exists(age_path):
        print("skipped: no %s (Debian package unicode-data)" % age_path)
        return 77
    lib = ctypes.CDLL(lib_path)
    for name, res in (("tolower_uni", ctypes.c_uint16), ("isupper_uni", ctypes.c_bool),
                      ("islower_uni", ctypes.c_bool), ("isdigit_uni", ctypes.c_bool),
                      ("tovalue_uni", ctypes.c_int), ("isspace_uni", ctypes.c_bool),
                      ("bidiclass_uni", ctypes.c_int), ("ismirror_uni", ctypes.c_int)):
        f = getattr(lib, name)
        f.restype = res
        f.argtypes = [ctypes.c_uint16] + ([ctypes.c_int] if name == "tolower_uni" else [])
    age = ages(age_path)
    bad = []
    compared = 0

    def check(prop, cp, ours, theirs):
        if (ours != theirs) != ((prop, cp) in CHANGED):
            bad.append("%s U+%04X: ours %r, unicodedata %r" % (prop, cp, ours, theirs))

    for cp in range(0x10000):
        if age.get(cp, (99,)) > (11, 0):
            continue
        ch = chr(cp)
        cat = unicodedata.category(ch)
        if cat == "Cn":
            continue
        compared += 1
        check("upper", cp, lib.isupper_uni(cp), cat == "Lu")
        check("lower", cp, lib.islower_uni(cp), cat == "Ll")
        if cat == "Nd":
            check("digit", cp, lib.isdigit_uni(cp), True)
            check("value", cp, lib.tovalue_uni(cp), unicodedata.decimal(ch))
        check("space", cp, lib.isspace_uni(cp), cat == "Zs")
        low = ch.lower()
        if len(low) == 1:
            check("tolower", cp, lib.tolower_uni(cp, 0), ord(low))
        if cat not in ("Cs", "Co"):
            check("bidi", cp, lib.bidiclass_uni(cp), BIDI[unicodedata.bidirectional(ch)])
        if lib.ismirror_uni(cp):
            check("mirrored", cp, 1, unicodedata.mirrored(ch))
    print("unicodedata %s: %d code points compared" % (unicodedata.unidata_version, compared))
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
