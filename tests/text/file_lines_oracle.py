#!/usr/bin/env python3
"""Line oracle for the line-reader tests: Python's own decoding of each file.

Reads "PATH ENCODING" lines from standard input. For each file it prints the
number of lines, then one line per text line: the line's UTF-8 bytes and its
UTF-16LE bytes in hexadecimal, separated by a blank. A line ends after each
'\n', which it keeps; every '\r' is dropped, as the reader does. ENCODING is
a Python codec name; "utf-8-sig" and "utf-16" take their byte-order marks.
"""
import sys


def main():
    out = []
    for request in sys.stdin:
        request = request.split()
        if not request:
            continue
        path, encoding = request
        with open(path, "rb") as f:
            text = f.read().decode(encoding)
        text = text.replace("\r", "")
        lines = []
        start = 0
        while start < len(text):
            end = text.find("\n", start)
            end = len(text) if end < 0 else end + 1
            lines.append(text[start:end])
            start = end
        out.append(str(len(lines)))
        for line in lines:
            out.append(line.encode("utf-8", "surrogatepass").hex() + " " +
                       line.encode("utf-16-le", "surrogatepass").hex())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
