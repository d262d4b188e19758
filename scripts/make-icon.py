#!/usr/bin/env python3
"""Draws the application icon: a 256 x 256 RGBA PNG.

A red chassis tile (the window's gradient and sheen) holding a dark record with
faint grooves, a red label and the word mark's logo bar on it, so the icon and
the top bar's logo dot read as one mark. Every edge is anti-aliased from exact
distances, so the picture is the same on every machine and needs nothing beyond
Python's standard library (it runs at build time).

Usage: make-icon.py OUT.png
"""

import math
import os
import struct
import sys
import zlib

SIZE = 256

# The program's palette (ui/Theme.cpp), as (r, g, b).
CHASSIS = (0xD6, 0x12, 0x17)
CHASSIS_DARK = (0x85, 0x08, 0x0D)
CHASSIS_LIGHT = (0xFF, 0x5C, 0x57)
FACE = (0x14, 0x14, 0x17)

# Geometry, in pixels.
TILE_INSET = 12.0
TILE_RADIUS = 52.0
CENTRE = 128.0
RECORD_RADIUS = 90.0
LABEL_RADIUS = 38.0
GROOVES = (52.0, 62.0, 72.0, 82.0)
BAR_HALF_WIDTH = 5.5
BAR_TOP = CENTRE - LABEL_RADIUS + 11.0
BAR_BOTTOM = CENTRE - 4.0


def coverage(distance):
    """Share of a pixel inside a shape whose signed edge distance (negative
    inside) is measured at the pixel's centre."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_box(x, y, left, top, right, bottom, radius):
    """Signed distance to a rounded rectangle."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0) - radius


def over(dst, rgb, alpha):
    """Source-over of a colour with `alpha` onto a premultiplied (r, g, b, a)."""
    r, g, b, a = dst
    return (rgb[0] * alpha + r * (1 - alpha), rgb[1] * alpha + g * (1 - alpha),
            rgb[2] * alpha + b * (1 - alpha), alpha + a * (1 - alpha))


def mix(c0, c1, t):
    return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))


def chassis_colour(t):
    """The chassis gradient: light at the top, red at 0.33 and 0.66, dark at the bottom."""
    if t < 0.33:
        return mix(CHASSIS_LIGHT, CHASSIS, t / 0.33)
    if t < 0.66:
        return CHASSIS
    return mix(CHASSIS, CHASSIS_DARK, (t - 0.66) / 0.34)


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    colour = (0.0, 0.0, 0.0, 0.0)

    tile = coverage(rounded_box(x, y, TILE_INSET, TILE_INSET, SIZE - TILE_INSET, SIZE - TILE_INSET, TILE_RADIUS))
    if tile <= 0.0:
        return colour

    t = (y - TILE_INSET) / (SIZE - 2 * TILE_INSET)
    colour = over(colour, chassis_colour(t), tile)
    if t < 0.25:
        colour = over(colour, (255, 255, 255), tile * (0x1F / 255) * (1 - t / 0.25))

    r = math.hypot(x - CENTRE, y - CENTRE)

    # The record's soft shadow, as the chassis draws under a panel: black, 4 px down.
    shadow_r = math.hypot(x - CENTRE, y - CENTRE - 4.0)
    shadow = min(1.0, max(0.0, (RECORD_RADIUS + 14.0 - shadow_r) / 28.0))
    colour = over(colour, (0, 0, 0), tile * (0x73 / 255) * shadow * shadow)

    record = coverage(r - RECORD_RADIUS)
    if record > 0.0:
        colour = over(colour, FACE, record)
        for groove in GROOVES:
            colour = over(colour, (255, 255, 255), record * 0.07 * coverage(abs(r - groove) - 0.6))
        # A faint highlight on the rim, top left, like light across vinyl.
        rim = coverage(abs(r - (RECORD_RADIUS - 1.0)) - 0.5)
        light = max(0.0, ((CENTRE - x) + (CENTRE - y)) / (2 * RECORD_RADIUS))
        colour = over(colour, (255, 255, 255), record * rim * 0.25 * light)

    label = coverage(r - LABEL_RADIUS)
    if label > 0.0:
        colour = over(colour, CHASSIS, label)
        bar = coverage(rounded_box(x, y, CENTRE - BAR_HALF_WIDTH, BAR_TOP, CENTRE + BAR_HALF_WIDTH, BAR_BOTTOM,
                                   BAR_HALF_WIDTH))
        colour = over(colour, FACE, bar)

    return colour


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r, g, b, a = pixel(px, py)
            if a <= 0.0:
                row += [0, 0, 0, 0]
            else:
                # PNG stores straight (not premultiplied) colour.
                row += [round(min(255.0, r / a)), round(min(255.0, g / a)), round(min(255.0, b / a)),
                        round(a * 255)]
        rows.append(row)
    out = sys.argv[1]
    with open(out + ".tmp", "wb") as f:
        f.write(png(SIZE, SIZE, rows))
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
