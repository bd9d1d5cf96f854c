#!/usr/bin/env python3
"""Writes the kernel's monochrome cursor files from the pictures below.

'X' is black, '.' white, anything else transparent; '*' marks the hot spot
(drawn black). Run it after changing a picture: python3 make_cursors.py
"""
import os
import struct

SIZE = 32

# The arrow with a left-right double arrow beside it (kernel cursor 17).
ARROW_LEFTRIGHT = """
*
XX
X.X
X..X
X...X
X....X
X.....X
X......X
X.......X
X........X
X.....XXXXX
X..X..X
X.X X..X
XX  X..X
X    X..X
     X..X
      XX

         X         X
        XX         XX
       X.X         X.X
      X..XXXXXXXXXXX..X
     X.................X
      X..XXXXXXXXXXX..X
       X.X         X.X
        XX         XX
         X         X
"""


def blank():
    return [[" "] * SIZE for _ in range(SIZE)]


def as_picture(grid):
    return "\n".join("".join(r).rstrip() for r in grid)


def arrow_head(grid, cx, cy, dx, dy, length=7):
    """A filled head pointing (dx, dy) with its tip at (cx, cy): white inside,
    black outline."""
    if dx and dy:
        # Diagonal: a right-angled corner whose point is the tip.
        for i in range(length + 2):
            for j in range(length + 2 - i):
                x, y = cx - dx * i, cy - dy * j
                if 0 <= x < SIZE and 0 <= y < SIZE:
                    edge = i == 0 or j == 0 or i + j == length + 1
                    grid[y][x] = "X" if edge else "."
        return
    for step in range(length):
        half = step // 1
        # Across the direction of travel.
        px, py = -dy, dx
        bx, by = cx - dx * step, cy - dy * step
        for k in range(-half, half + 1):
            x, y = bx + px * k, by + py * k
            if 0 <= x < SIZE and 0 <= y < SIZE:
                edge = abs(k) == half or step == length - 1
                grid[y][x] = "X" if edge else "."


def ring(grid, cx, cy, r):
    for y in range(SIZE):
        for x in range(SIZE):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if abs(d - r) < 0.6:
                grid[y][x] = "X"
            elif d < r - 0.6 and grid[y][x] == " ":
                grid[y][x] = "."


def direction_cursor(directions, centre_ring=True):
    """Wheel auto-scroll cursors: the origin ring with heads toward each
    direction; the hot spot in the middle."""
    grid = blank()
    c = 15
    if centre_ring:
        ring(grid, c, c, 3)
    for dx, dy in directions:
        reach = 13 if dx == 0 or dy == 0 else 11
        arrow_head(grid, c + dx * reach, c + dy * reach, dx, dy, 6)
    grid[c][c] = "*"
    return as_picture(grid)


def marker(directions):
    """The origin marker: a white disc, a black rim and heads on its axes;
    the hot spot in the middle."""
    grid = blank()
    ring(grid, 15, 15, 13)
    for dx, dy in directions:
        arrow_head(grid, 15 + dx * 11, 15 + dy * 11, dx, dy, 5)
    grid[15][15] = "*"
    return as_picture(grid)


def fader_channel(first):
    """A vertical double arrow with the grabbed channel's half of a box
    filled: first channel left, second right."""
    grid = blank()
    arrow_head(grid, 15, 2, 0, -1, 6)
    arrow_head(grid, 15, 28, 0, 1, 6)
    for y in range(8, 23):
        grid[y][14] = grid[y][16] = "X"
        grid[y][15] = "."
    for y in range(11, 20):
        for x in range(6, 25):
            on_edge = y in (11, 19) or x in (6, 24, 15)
            filled = (x < 15) == first
            grid[y][x] = "X" if on_edge or filled else "."
    grid[15][15] = "*"
    return as_picture(grid)


UP, DOWN, LEFT, RIGHT = (0, -1), (0, 1), (-1, 0), (1, 0)
# Kernel cursor id: file name, picture.
NUMBERED = {
    27: ("fader_first.cur", lambda: fader_channel(True)),
    28: ("fader_second.cur", lambda: fader_channel(False)),
    39: ("scroll_up.cur", lambda: direction_cursor([UP])),
    40: ("scroll_right.cur", lambda: direction_cursor([RIGHT])),
    41: ("scroll_down.cur", lambda: direction_cursor([DOWN])),
    42: ("scroll_left.cur", lambda: direction_cursor([LEFT])),
    43: ("scroll_upright.cur", lambda: direction_cursor([(1, -1)])),
    44: ("scroll_downright.cur", lambda: direction_cursor([(1, 1)])),
    45: ("scroll_upleft.cur", lambda: direction_cursor([(-1, -1)])),
    46: ("scroll_downleft.cur", lambda: direction_cursor([(-1, 1)])),
    47: ("scroll_vertical.cur", lambda: direction_cursor([UP, DOWN])),
    48: ("scroll_horizontal.cur", lambda: direction_cursor([LEFT, RIGHT])),
    49: ("scroll_all.cur", lambda: direction_cursor([UP, DOWN, LEFT, RIGHT])),
    50: ("marker_vertical.cur", lambda: marker([UP, DOWN])),
    51: ("marker_horizontal.cur", lambda: marker([LEFT, RIGHT])),
    52: ("marker_all.cur", lambda: marker([UP, DOWN, LEFT, RIGHT])),
}


def rows_of(picture):
    lines = picture.strip("\n").split("\n")
    lines += [""] * (SIZE - len(lines))
    return [line.ljust(SIZE)[:SIZE] for line in lines[:SIZE]]


def pack(bits):
    out = bytearray()
    for i in range(0, SIZE, 8):
        byte = 0
        for b in bits[i:i + 8]:
            byte = byte << 1 | b
        out.append(byte)
    return bytes(out)


def cursor_file(picture):
    rows = rows_of(picture)
    hot = next((x, y) for y, r in enumerate(rows) for x, c in enumerate(r) if c == "*")
    colour = b"".join(pack([1 if c == "." else 0 for c in r]) for r in reversed(rows))
    mask = b"".join(pack([0 if c in "X.*" else 1 for c in r]) for r in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(colour) + len(mask), 0, 0, 2, 2)
    table = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + table + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, hot[0], hot[1], len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "arrow_leftright.cur"), "wb") as f:
        f.write(cursor_file(ARROW_LEFTRIGHT))
    for name, picture in NUMBERED.values():
        with open(os.path.join(here, name), "wb") as f:
            f.write(cursor_file(picture()))


if __name__ == "__main__":
    main()
