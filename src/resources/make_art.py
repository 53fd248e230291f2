#!/usr/bin/env python3
"""Draws the module's artwork: the side bitmap of the dialogs (a deep-blue
gradient with an open box and an arrow leaving it) and the icon (the same box
on a rounded square). Run once; the results are committed."""
import struct


def lerp(a, b, t):
    return int(a + (b - a) * t)


def side_bitmap(scale=2):
    """At twice the size the dialogs show it at 96 DPI: the module scales it
    down to the control with smoothing, so it stays sharp up to 192 DPI.
    The shapes are laid out on the 1x grid and drawn at the given scale."""
    width, height = 92 * scale, 302 * scale
    rows = []
    top, bottom = (18, 52, 110), (8, 20, 48)
    bx, by, s = 22 * scale, 170 * scale, 48 * scale
    ax = bx + s // 2
    for y in range(height):
        t = y / (height - 1)
        base = tuple(lerp(top[i], bottom[i], t) for i in range(3))
        row = []
        for x in range(width):
            r, g, b = base
            # An open box: outline of a parallelogram lid and a front square.
            border = 3 * scale
            inside_front = bx <= x < bx + s and by <= y < by + s
            edge_front = inside_front and (x < bx + border or x >= bx + s - border or
                                           y >= by + s - border)
            lid = (by - 14 * scale <= y < by and
                   bx - 6 * scale + (by - y) // 2 <= x < bx + s - 6 * scale + (by - y) // 2)
            if edge_front or (inside_front and y < by + border):
                r, g, b = 240, 196, 64
            elif inside_front:
                r, g, b = 200, 150, 40
            elif lid:
                r, g, b = 250, 214, 96
            # An arrow rising out of the box: the shaft, then the head.
            if 90 * scale <= y < 150 * scale and abs(2 * x + 1 - 2 * ax) <= 11 * scale:
                r, g, b = 250, 250, 250
            if 70 * scale <= y < 90 * scale and abs(2 * x + 1 - 2 * ax) <= 2 * (y - 70 * scale) + 1:
                r, g, b = 250, 250, 250
            row.append((b, g, r))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    """8-bit palette, RLE8-compressed: the module carries it, so it stays small."""
    height, width = len(rows), len(rows[0])
    palette = []
    index = {}
    for row in rows:
        for p in row:
            if p not in index:
                index[p] = len(palette)
                palette.append(p)
    assert len(palette) <= 256, len(palette)
    data = bytearray()
    for row in reversed(rows):
        x = 0
        while x < width:
            run = 1
            while x + run < width and run < 255 and row[x + run] == row[x]:
                run += 1
            data += bytes((run, index[row[x]]))
            x += run
        data += b"\0\0"
    data[-2:] = b"\0\1"
    pal = b"".join(bytes((b, g, r, 0)) for b, g, r in palette)
    offset = 54 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(data), 2835, 2835,
                       len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + data)


def write_bmp24(path, rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for b, g, r in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def icon_image(size):
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = x / (size - 1), y / (size - 1)
            corner = min(u, 1 - u, v, 1 - v)
            if corner < 0.08 and ((min(u, 1 - u) < 0.08) and (min(v, 1 - v) < 0.08)):
                row.append((0, 0, 0, 0))
                continue
            r, g, b = lerp(30, 10, v), lerp(80, 30, v), lerp(160, 70, v)
            if 0.22 <= u <= 0.78 and 0.45 <= v <= 0.85:
                r, g, b = (240, 196, 64) if (u < 0.28 or u > 0.72 or v > 0.79 or v < 0.51) else (200, 150, 40)
            if abs(u - 0.5) < 0.07 and 0.22 <= v < 0.45:
                r, g, b = 250, 250, 250
            if 0.1 <= v < 0.22 and abs(u - 0.5) <= (v - 0.1) * 1.2:
                r, g, b = 250, 250, 250
            row.append((b, g, r, 255))
        px.append(row)
    xor = bytearray()
    for row in reversed(px):
        for b, g, r, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(px):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def write_ico(path, sizes=(16, 32)):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    write_bmp("side.bmp", side_bitmap())
    write_ico("kavsfx.ico")
