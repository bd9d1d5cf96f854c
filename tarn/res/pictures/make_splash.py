#!/usr/bin/env python3
"""Writes splash.png: the start-up picture, a dark blue field with rising
ridges (the program's texts are drawn over its lower right part at run
time). Run again after changing the picture here."""
import struct
import sys
import zlib

W, H = 480, 280

def colour(x, y):
    # Ridges: three layered lines of hills, lighter toward the back.
    ridges = [(150, 40, 0.021, (46, 72, 112)), (185, 30, 0.033, (34, 54, 88)), (220, 22, 0.047, (22, 36, 62))]
    r, g, b = 10 + y // 14, 18 + y // 10, 40 + y // 6
    for base, amp, freq, c in ridges:
        top = base - amp * abs(((x * freq) % 2.0) - 1.0)
        if y >= top:
            r, g, b = c
    # A thin horizon rule above the texts.
    if y == 180 and 285 <= x < W - 20:
        r, g, b = (200, 210, 230)
    return r, g, b

rows = bytearray()
for y in range(H):
    rows.append(0)
    for x in range(W):
        rows.extend(colour(x, y))

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
png += chunk(b"IEND", b"")
out = sys.argv[1] if len(sys.argv) > 1 else "splash.png"
with open(out, "wb") as f:
    f.write(png)
