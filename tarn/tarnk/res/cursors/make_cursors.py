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


if __name__ == "__main__":
    main()
