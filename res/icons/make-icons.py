#!/usr/bin/env python3
"""Draws the program's icon: a rounded tile of the sixteen classic colours, the palette the
filter matches against. Writes tavrel.ico (48, 32 and 16 pixels, each at 4, 8 and 24 bits)
and PNGs for the desktop's icon theme. Only the sixteen colours are used and nothing is
blended, so every depth shows the same picture. Run it from anywhere; it writes beside itself."""

import os
import struct
import zlib

# The sixteen classic colours, by palette index, as (red, green, blue).
VGA = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
BLACK, WHITE = 0, 15
CELLS = [
    [12, 14, 10, 11],
    [4, 15, 7, 3],
    [13, 9, 1, 5],
    [6, 2, 8, 0],
]
TRANSPARENT = None


def draw(size):
    """Rows of palette indices (or None for transparent), top row first."""
    outline = max(1, round(size / 24))
    margin = max(0, size // 16)
    radius = max(1, size // 6)
    lo, hi = margin, size - 1 - margin
    inner_lo, inner_hi = lo + 2 * outline, hi - 2 * outline
    span = inner_hi - inner_lo + 1
    grid = outline if size >= 32 else 0

    def inside_rounded(x, y):
        cx = min(max(x, lo + radius), hi - radius)
        cy = min(max(y, lo + radius), hi - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 + radius * 0.5

    def ring(x, y, depth):
        return not inside_rounded_shrunk(x, y, depth)

    def inside_rounded_shrunk(x, y, depth):
        r = max(0, radius - depth)
        a, b = lo + depth, hi - depth
        cx = min(max(x, a + r), b - r)
        cy = min(max(y, a + r), b - r)
        return a <= x <= b and a <= y <= b and (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2 + r * 0.5

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if not inside_rounded_shrunk(x, y, 0):
                row.append(TRANSPARENT)
            elif not inside_rounded_shrunk(x, y, outline):
                row.append(BLACK)
            elif not (inner_lo <= x <= inner_hi and inner_lo <= y <= inner_hi):
                row.append(WHITE)
            else:
                cx = (x - inner_lo) * 4 // span
                cy = (y - inner_lo) * 4 // span
                edge_x = (x - inner_lo) * 4 % span < grid * 4 and cx > 0
                edge_y = (y - inner_lo) * 4 % span < grid * 4 and cy > 0
                row.append(BLACK if (edge_x or edge_y) else CELLS[cy][cx])
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b""
    for row in rows:
        raw += b"\0" + b"".join(bytes((0, 0, 0, 0)) if i is None else bytes(VGA[i] + (255,)) for i in row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(rows, bits):
    size = len(rows)
    colours = {4: 16, 8: 256, 24: 0}[bits]
    palette = b""
    for k in range(colours):
        r, g, b = VGA[k] if k < 16 else (0, 0, 0)
        palette += bytes((b, g, r, 0))

    def padded(data):
        return data + b"\0" * (-len(data) % 4)

    pixels = b""
    mask = b""
    for row in reversed(rows):  # Bottom-up, as every DIB.
        indices = [0 if i is None else i for i in row]
        if bits == 4:
            line = bytes((indices[x] << 4) | indices[x + 1] for x in range(0, size, 2))
        elif bits == 8:
            line = bytes(indices)
        else:
            line = b"".join(bytes(reversed(VGA[i])) for i in indices)
        pixels += padded(line)
        bitsrow = 0
        line = b""
        for x, i in enumerate(row):
            bitsrow = (bitsrow << 1) | (1 if i is None else 0)
            if x % 8 == 7:
                line += bytes((bitsrow,))
                bitsrow = 0
        mask += padded(line)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, len(pixels) + len(mask), 0, 0, colours, 0)
    return header + palette + pixels + mask


def ico(images):
    count = len(images)
    directory = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    body = b""
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in (48, 32, 16):
        rows = draw(size)
        for bits in (4, 8, 24):
            images.append((size, bits, dib(rows, bits)))
    with open(os.path.join(here, "tavrel.ico"), "wb") as out:
        out.write(ico(images))
    for size in (16, 24, 32, 48, 64, 128, 256):
        with open(os.path.join(here, "tavrel-%d.png" % size), "wb") as out:
            out.write(png(draw(size)))


if __name__ == "__main__":
    main()
