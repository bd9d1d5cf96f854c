#!/usr/bin/env python3
"""Writes the program's pictures: splash.png, the start-up picture (a dark
blue field with rising ridges; the program's texts are drawn over its lower
right part at run time), and about.png, the about box's picture (the same
ridges in a small square). Run again after changing a picture here."""
import struct
import sys
import zlib


def splash_colour(x, y):
    # Ridges: three layered lines of hills, lighter toward the back.
    ridges = [(150, 40, 0.021, (46, 72, 112)), (185, 30, 0.033, (34, 54, 88)), (220, 22, 0.047, (22, 36, 62))]
    r, g, b = 10 + y // 14, 18 + y // 10, 40 + y // 6
    for base, amp, freq, c in ridges:
        top = base - amp * abs(((x * freq) % 2.0) - 1.0)
        if y >= top:
            r, g, b = c
    # A thin horizon rule above the texts.
    if y == 180 and 285 <= x < 480 - 20:
        r, g, b = (200, 210, 230)
    return r, g, b

def about_colour(x, y):
    ridges = [(34, 12, 0.11, (46, 72, 112)), (46, 10, 0.17, (34, 54, 88)), (58, 8, 0.23, (22, 36, 62))]
    r, g, b = 10 + y // 4, 18 + y // 3, 40 + y // 2
    for base, amp, freq, c in ridges:
        top = base - amp * abs(((x * freq) % 2.0) - 1.0)
        if y >= top:
            r, g, b = c
    return r, g, b

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, colour):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(colour(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


folder = sys.argv[1] if len(sys.argv) > 1 else "."
write_png(folder + "/splash.png", 480, 280, splash_colour)
write_png(folder + "/about.png", 80, 80, about_colour)
