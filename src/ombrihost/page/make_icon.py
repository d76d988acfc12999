#!/usr/bin/env python3
"""Draws the settings page's icon: a white printer on a blue square with
soft corners, 72 x 72 pixels, 8-bit RGBA PNG.

    python3 src/ombrihost/page/make_icon.py src/ombrihost/page/icon.png

Only the standard library (zlib, struct): each pixel is the average of
5 x 5 samples, which smooths the edges."""
import struct
import sys
import zlib

SIZE = 72
SAMPLES = 5

BLUE_TOP = (0x2A, 0x86, 0xD1)
BLUE_BOTTOM = (0x1A, 0x6F, 0xB5)
WHITE = (0xFF, 0xFF, 0xFF)
PAPER_LINE = (0xB8, 0xCF, 0xE6)


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def background(y):
    t = y / SIZE
    return tuple(round(a + (b - a) * t) for a, b in zip(BLUE_TOP, BLUE_BOTTOM))


def sample(x, y):
    """The colour (r, g, b, a) at a point of the 72 x 72 square."""
    if not in_round_rect(x, y, 0, 0, SIZE, SIZE, 15):
        return (0, 0, 0, 0)
    blue = background(y)
    # The sheet coming out at the bottom, with two lines of print on it.
    if 22 <= x <= 50 and 40 <= y <= 60:
        if 26 <= x <= 46 and (48 <= y <= 50 or 53 <= y <= 55):
            return PAPER_LINE + (255,)
        return WHITE + (255,)
    # The slot between the body and the sheet.
    if 18 <= x <= 54 and 37 <= y <= 40:
        return blue + (255,)
    # The body, with a status light.
    if in_round_rect(x, y, 12, 25, 60, 48, 6):
        if in_circle(x, y, 51, 31.5, 2.4):
            return blue + (255,)
        return WHITE + (255,)
    # The paper waiting on top.
    if 23 <= x <= 49 and 11 <= y <= 22:
        return WHITE + (255,)
    return blue + (255,)


def pixel(px, py):
    acc = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            r, g, b, a = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    if acc[3] == 0:
        return (0, 0, 0, 0)
    n = SAMPLES * SAMPLES
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
            round(acc[3] / n))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT.png")
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
