#!/usr/bin/env python3
"""Draws Pavixer's application icon (a small field of hexagonal pads, some lit
yellow and red, on a dark rounded tile) at 64, 128, 256 and 512 pixels and
writes them as 8-bit RGBA PNG files beside this script.

Uses only the standard library, so the icons can be rebuilt on any machine:
    python3 Resources/make_icons.py
"""
import math
import os
import struct
import zlib

SIZES = (64, 128, 256, 512)
SUPERSAMPLE = 4

BACKGROUND = (38, 42, 56)
PAD_OFF = (92, 100, 122)
YELLOW = (250, 204, 40)
RED = (226, 58, 52)

# Which pads are lit in the 4 x 4 field: a C major triad in yellow and its
# root in red, the way the isomorphic layout shows it on the controller.
LIT = {(0, 1): RED, (1, 2): YELLOW, (2, 1): YELLOW, (3, 2): RED, (1, 0): YELLOW, (2, 3): YELLOW}


def inside_rounded_square(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_hexagon(x, y, cx, cy, r):
    # Pointy-top hexagon of circumradius r.
    dx, dy = abs(x - cx), abs(y - cy)
    if dy > r or dx > r * math.sqrt(3) / 2:
        return False
    return dx * 0.5 + dy * (math.sqrt(3) / 2) <= r * math.sqrt(3) / 2


def pad_centres(size):
    rows, cols = 4, 4
    r = size / 10.0
    w = math.sqrt(3) * r
    step_y = 1.5 * r
    field_w = cols * w + w / 2
    field_h = (rows - 1) * step_y + 2 * r
    x0 = (size - field_w) / 2 + w / 2
    y0 = (size - field_h) / 2 + r
    for row in range(rows):
        for col in range(cols):
            cx = x0 + col * w + (w / 2 if row % 2 else 0)
            cy = y0 + (rows - 1 - row) * step_y
            yield row, col, cx, cy, r * 0.9


def render(size):
    big = size * SUPERSAMPLE
    pads = list(pad_centres(big))
    radius = big * 0.18
    acc = [[0, 0, 0, 0] for _ in range(size * size)]
    for py in range(big):
        for px in range(big):
            x, y = px + 0.5, py + 0.5
            if not inside_rounded_square(x, y, big, radius):
                continue
            colour = BACKGROUND
            for row, col, cx, cy, r in pads:
                if inside_hexagon(x, y, cx, cy, r):
                    colour = LIT.get((row, col), PAD_OFF)
                    break
            cell = acc[(py // SUPERSAMPLE) * size + px // SUPERSAMPLE]
            cell[0] += colour[0]
            cell[1] += colour[1]
            cell[2] += colour[2]
            cell[3] += 255
    n = SUPERSAMPLE * SUPERSAMPLE
    rows = []
    for y in range(size):
        line = bytearray([0])
        for x in range(size):
            r, g, b, a = acc[y * size + x]
            if a:
                # Store straight (not premultiplied) colour with coverage as alpha.
                cover = a / 255
                line += bytes((round(r / cover), round(g / cover), round(b / cover), round(a / n)))
            else:
                line += b"\0\0\0\0"
        rows.append(bytes(line))
    return b"".join(rows)


def write_png(path, size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        write_png(os.path.join(here, "pavixer%d.png" % size), size, render(size))


if __name__ == "__main__":
    main()
