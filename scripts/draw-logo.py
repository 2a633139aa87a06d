#!/usr/bin/env python3
"""Draws the application logo: a square RGBA PNG (128 x 128 unless a size is given), standard
library only.

A dark rounded square with two light waves and a clear lens over them (water that is looked
through). Drawn at 4x and averaged down, so every edge is smooth.

    python3 scripts/draw-logo.py varlo-desktop/src/logo.png
    python3 scripts/draw-logo.py varlo-desktop/shell/icons/32x32.png 32     (the desktop icons)
"""
import math
import struct
import sys
import zlib

SIZE = 128
SS = 4                     # supersampling per axis
N = SIZE * SS

INK = (24, 24, 27)         # page ink
TEAL = (15, 118, 110)
WAVE = (236, 253, 245)
LENS = (253, 230, 138)


def rounded_square(x, y, r):
    """Inside test for a square 0..1 with corner radius r."""
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def wave_dist(x, y, base, amp):
    """Vertical distance to a sine wave across the square."""
    return abs(y - (base + amp * math.sin(x * 2 * math.pi * 1.15 + 0.6)))


def sample(x, y):
    """Colour (r, g, b, a) of one sub-pixel, coordinates in 0..1."""
    if not rounded_square(x, y, 0.23):
        return (0, 0, 0, 0)
    # Background: ink at the top, teal towards the bottom right.
    t = min(1.0, max(0.0, (x * 0.35 + y * 0.9) / 1.1))
    col = tuple(INK[i] * (1 - t) + TEAL[i] * t for i in range(3))

    # Two waves, the lower one a little fainter.
    for base, alpha in ((0.56, 1.0), (0.72, 0.55)):
        if wave_dist(x, y, base, 0.045) < 0.028 and 0.14 < x < 0.86:
            col = tuple(col[i] * (1 - alpha) + WAVE[i] * alpha for i in range(3))

    # The lens: a ring at the upper right with a short handle.
    lx, ly, lr = 0.60, 0.36, 0.17
    d = math.hypot(x - lx, y - ly)
    if abs(d - lr) < 0.034:
        col = LENS
    elif d < lr - 0.034:
        col = tuple(col[i] * 0.72 + 255 * 0.28 for i in range(3))
    hx0, hy0 = lx + lr * 0.72, ly + lr * 0.72
    hx1, hy1 = hx0 + 0.12, hy0 + 0.12
    vx, vy = hx1 - hx0, hy1 - hy0
    u = max(0.0, min(1.0, ((x - hx0) * vx + (y - hy0) * vy) / (vx * vx + vy * vy)))
    if math.hypot(x - (hx0 + u * vx), y - (hy0 + u * vy)) < 0.038:
        col = LENS
    return (*col, 255)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample((px * SS + sx + 0.5) / N, (py * SS + sy + 0.5) / N)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (SS * SS)
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)   # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: draw-logo.py OUTPUT.png [SIZE]")
    if len(sys.argv) == 3:
        SIZE = int(sys.argv[2])
        N = SIZE * SS
    with open(sys.argv[1], "wb") as f:
        f.write(png(render()))
