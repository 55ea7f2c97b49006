#!/usr/bin/env python3
"""Draws Dotfold's shell icon and writes it as dotfold.ico.

The picture is a tiny network: four nodes, one per octet of an address, wired
to a hub, on a rounded blue tile. The file holds a single 32x32 image with the
16 standard console colours at 4 bits per pixel: an ICONDIR, one ICONDIRENTRY,
then a BITMAPINFOHEADER (height doubled for the AND mask), the palette, the
colour rows and the 1-bit transparency rows, both bottom-up.

Usage: make_icon.py [OUTPUT]   (default: dotfold.ico beside this script)
Standard library only; the output is byte-for-byte reproducible.
"""

import os
import struct
import sys

SIZE = 32

# The 16 console colours, as (red, green, blue), in palette order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_BLUE, GREY, LIGHT_GREY, YELLOW, CYAN, WHITE = 0, 4, 8, 7, 11, 14, 15
TRANSPARENT = None

# Octet nodes at the tile's four corners, the hub in the middle.
NODES = [(6.5, 6.5), (24.5, 6.5), (6.5, 24.5), (24.5, 24.5)]
HUB = (15.5, 15.5)


def inside_tile(x, y):
    """A 30x30 tile with corners rounded by 4 pixels, one pixel in from the edge."""
    lo, hi, r = 1, 30, 4
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, a, b, width):
    """True when pixel centre (x, y) lies within width/2 of the segment a-b."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (width / 2.0) ** 2


def pixel(x, y):
    """Palette index of pixel (x, y), top-left origin, or TRANSPARENT."""
    if not inside_tile(x, y):
        return TRANSPARENT
    d_hub = (x - HUB[0]) ** 2 + (y - HUB[1]) ** 2
    if d_hub <= 2.6 ** 2:
        return YELLOW
    if d_hub <= 3.6 ** 2:
        return BLACK
    for node in NODES:
        d = (x - node[0]) ** 2 + (y - node[1]) ** 2
        if d <= 2.6 ** 2:
            return WHITE
        if d <= 3.6 ** 2:
            return BLACK
    for node in NODES:
        if near_segment(x, y, node, HUB, 2.4):
            return CYAN
    if x == 1 or y == 1 or x == 30 or y == 30:
        return GREY
    return DARK_BLUE


def image_bytes():
    """BITMAPINFOHEADER, palette, 4-bit colour rows and 1-bit mask rows."""
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    colour_rows = bytearray()
    mask_rows = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up
        row = [pixel(x, y) for x in range(SIZE)]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else BLACK
            lo = row[x + 1] if row[x + 1] is not None else BLACK
            colour_rows.append((hi << 4) | lo)
        mask = 0
        for x in range(SIZE):
            if row[x] is None:
                mask |= 1 << (SIZE - 1 - x)
        mask_rows += struct.pack(">I", mask)  # 32 pixels: one DWORD, no padding
    return header + palette + bytes(colour_rows) + bytes(mask_rows)


def icon_file():
    image = image_bytes()
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, "dotfold.ico")
    with open(out, "wb") as f:
        f.write(icon_file())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
