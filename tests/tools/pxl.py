#!/usr/bin/env python3
"""Printer data as a driver makes it: PCL XL rendered by ghostscript from
generated pages of text and shapes.

Usage: tests/tools/pxl.py OUT [PAGES]  (needs gs)
"""
import os
import subprocess
import sys
import tempfile


def pxl_block(tmp, pages=40):
    ps = os.path.join(tmp, "pages.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/Helvetica findfont 9 scalefont setfont\n")
        for page in range(pages):
            f.write("0.%d 0.3 0.6 setrgbcolor\n" % (page % 10))
            for i in range(80):
                f.write("36 %d moveto (Invoice %d line %d: %s) show\n"
                        % (760 - i * 9, page, i, "quantity price total " * 2))
            f.write("100 100 %d 200 rectfill\n" % (50 + page * 5))
            f.write("showpage\n")
    out = os.path.join(tmp, "pages.pxl")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pxlcolor", "-r300",
                    "-sOutputFile=" + out, ps], check=True)
    with open(out, "rb") as f:
        return f.read()


def main():
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    with tempfile.TemporaryDirectory() as tmp:
        data = pxl_block(tmp, pages)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    sys.exit(main())
