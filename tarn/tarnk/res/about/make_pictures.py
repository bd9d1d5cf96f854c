#!/usr/bin/env python3
"""Draws the kernel's small pictures as 4-bit BMP files: the tip of the
day's light bulb (25 x 34, key colour in the corner pixel) and the about
box's two pictures (48 x 48). Run it again after changing a drawing."""
import struct

# The 16-colour palette (blue, green, red order is written below).
PALETTE = [
    (255, 0, 255),  # 0 key colour, replaced on screen
    (0, 0, 0),  # 1 black
    (128, 128, 128),  # 2 grey
    (192, 192, 192),  # 3 light grey
    (255, 255, 255),  # 4 white
    (255, 255, 0),  # 5 yellow
    (255, 224, 128),  # 6 pale yellow
    (0, 64, 128),  # 7 deep blue
    (0, 128, 192),  # 8 blue
    (64, 192, 255),  # 9 light blue
    (0, 128, 64),  # 10 green
    (128, 64, 0),  # 11 brown
    (192, 0, 0),  # 12 red
    (255, 128, 0),  # 13 orange
    (32, 32, 32),  # 14 near black
    (224, 224, 224),  # 15 pale grey
]


def write_bmp(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    stride = ((w * 4 + 31) // 32) * 4
    rows = b""
    for row in reversed(pixels):  # bottom-up
        data = bytearray(stride)
        for x, v in enumerate(row):
            if x % 2 == 0:
                data[x // 2] |= v << 4
            else:
                data[x // 2] |= v
        rows += bytes(data)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(rows), 2835, 2835, 16, 0)
    offset = 14 + len(header) + len(palette)
    filehead = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(filehead + header + palette + rows)


def bulb():
    w, h = 25, 34
    px = [[0] * w for _ in range(h)]
    cx, cy, r = 12, 11, 9
    for y in range(h):
        for x in range(w):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 <= r * r:
                px[y][x] = 1 if d2 > (r - 1) ** 2 else (6 if (x - cx + 3) ** 2 + (y - cy + 3) ** 2 < 10 else 5)
    for y in range(19, 24):  # the neck
        for x in range(8, 17):
            if px[y][x] == 0:
                px[y][x] = 1 if x in (8, 16) else 5
    for y in range(24, 31):  # the screw base
        for x in range(8, 17):
            px[y][x] = 1 if x in (8, 16) else (2 if y % 2 else 3)
    for x in range(10, 15):
        px[31][x] = 1
        px[32][x] = 14
    px[0][0] = 0
    return px


def about(variant):
    w = h = 48
    px = [[4] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if x in (0, w - 1) or y in (0, h - 1):
                px[y][x] = 2
    # a loop's wave across the picture, with beat marks below it
    import math
    colour = 8 if variant == 0 else 10
    for x in range(3, w - 3):
        y = int(20 + 10 * math.sin((x - 3) / 6.0) * math.exp(-(x - 3) / 60.0))
        for dy in (-1, 0, 1):
            px[y + dy][x] = colour
    for x in range(6, w - 3, 8):
        for y in range(36, 44):
            px[y][x] = 7 if variant == 0 else 11
    for x in range(3, w - 3):
        px[44][x] = 2
    return px


if __name__ == "__main__":
    write_bmp("tip.bmp", bulb())
    write_bmp("about0.bmp", about(0))
    write_bmp("about1.bmp", about(1))
