#!/usr/bin/env python3
"""Draws the kernel's small pictures as 4-bit BMP files: the tip of the
day's light bulb (25 x 34, key colour in the corner pixel), the about
box's two pictures (48 x 48) and the explorer's fourteen 16 x 16 node
pictures in one strip (magenta is transparent). Run it again after
changing a drawing."""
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


def explorer_nodes():
    """Desktop, My Computer, Network Neighborhood, Entire Network, provider,
    domain, computer, CD-ROM drive, favourite closed and open, shared
    folder, an item without an icon, (spare), the row being previewed."""
    n, s = 14, 16
    px = [[0] * (n * s) for _ in range(s)]

    def put(i, x, y, c):
        if 0 <= x < s and 0 <= y < s:
            px[y][i * s + x] = c

    def box(i, x0, y0, x1, y1, edge, fill=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if x in (x0, x1) or y in (y0, y1):
                    put(i, x, y, edge)
                elif fill is not None:
                    put(i, x, y, fill)

    def screen(i, fill=9):
        box(i, 2, 2, 13, 10, 1, fill)
        box(i, 5, 12, 10, 13, 1, 2)

    def folder(i, fill=5, edge=11):
        box(i, 1, 4, 14, 13, edge, fill)
        for x in range(1, 7):
            put(i, x, 3, edge)

    def globe(i, colour):
        for y in range(s):
            for x in range(s):
                d2 = (x - 7.5) ** 2 + (y - 7.5) ** 2
                if d2 <= 36:
                    put(i, x, y, 1 if d2 > 25 else colour)
        for k in range(3, 13):
            put(i, k, 7, 4)
            put(i, 7, k, 4)

    def star(i, fill):
        for k in range(6):
            for x in range(7 - k, 9 + k):
                put(i, x, 3 + 2 * k, fill)
                put(i, x, 4 + 2 * k, fill)

    # 0 Desktop: a screen with a blue desk.
    screen(0, 8)
    # 1 My Computer: a screen on a box.
    screen(1)
    box(1, 1, 14, 14, 15, 1, 3)
    # 2 Network Neighborhood: two screens joined.
    box(2, 1, 2, 7, 7, 1, 9)
    box(2, 8, 8, 14, 13, 1, 9)
    put(2, 4, 9, 1); put(2, 4, 10, 1); put(2, 5, 10, 1); put(2, 6, 10, 1); put(2, 7, 10, 1)
    # 3 Entire Network: a globe.
    globe(3, 8)
    # 4 network provider: a green globe.
    globe(4, 10)
    # 5 domain or workgroup: three small screens.
    for x0, y0 in ((1, 1), (9, 1), (5, 9)):
        box(5, x0, y0, x0 + 5, y0 + 4, 1, 9)
    # 6 computer on the network: a screen with a cable.
    screen(6)
    for x in range(0, 16):
        put(6, x, 15, 7)
    # 7 CD-ROM drive: a disc.
    for y in range(s):
        for x in range(s):
            d2 = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d2 <= 42:
                put(7, x, y, 1 if d2 > 34 else (2 if d2 < 4 else 15))
    # 8 and 9 favourite, closed and open: a folder with a star.
    folder(8)
    star(8, 13)
    folder(9, 6)
    star(9, 12)
    # 10 shared folder: a folder held by a hand.
    folder(10)
    box(10, 3, 12, 9, 15, 1, 8)
    # 11 an item without an icon: a blank page.
    box(11, 3, 1, 12, 14, 1, 4)
    # 12 spare: left clear.
    # 13 the row being previewed: a speaker.
    box(13, 2, 5, 5, 10, 1, 2)
    for k in range(5):
        for y in range(5 - k, 11 + k):
            put(13, 6 + k, y, 1)
    return px


if __name__ == "__main__":
    write_bmp("tip.bmp", bulb())
    write_bmp("about0.bmp", about(0))
    write_bmp("about1.bmp", about(1))
    write_bmp("explorer_nodes.bmp", explorer_nodes())
