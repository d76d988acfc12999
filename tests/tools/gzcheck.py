#!/usr/bin/env python3
"""Reads gzip files with Python's gzip module and writes what they hold.
A file that is not exactly one gzip member (one header, one deflate stream,
one trailer, nothing after it) is named on standard output, and the exit
status is then 1.

Usage: tests/tools/gzcheck.py IN.gz OUT [IN.gz OUT ...]
"""
import gzip
import sys
import zlib


def check(src, dst):
    with open(src, "rb") as f:
        gz = f.read()
    data = gzip.decompress(gz)
    one = zlib.decompressobj(16 + zlib.MAX_WBITS)
    first = one.decompress(gz) + one.flush()
    if not one.eof or one.unused_data or first != data:
        print("%s: not one gzip member (%d bytes after the first)" % (src, len(one.unused_data)))
        return False
    with open(dst, "wb") as f:
        f.write(data)
    return True


def main():
    args = sys.argv[1:]
    ok = True
    for i in range(0, len(args), 2):
        try:
            ok = check(args[i], args[i + 1]) and ok
        except (OSError, EOFError, zlib.error) as e:
            print("%s: %s" % (args[i], e))
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
