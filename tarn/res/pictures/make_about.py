#!/usr/bin/env python3
"""Writes about.png: the about box's picture, the splash's ridges in a small
square. Run again after changing the picture here."""
import struct
import sys
import zlib

W = H = 80

def colour(x, y):
    ridges = [(34, 12, 0.11, (46, 72, 112)), (46, 10, 0.17, (34, 54, 88)), (58, 8, 0.23, (22, 36, 62))]
    r, g, b = 10 + y // 4, 18 + y // 3, 40 + y // 2
    for base, amp, freq, c in ridges:
        top = base - amp * abs(((x * freq) % 2.0) - 1.0)
        if y >= top:
            r, g, b = c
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
out = sys.argv[1] if len(sys.argv) > 1 else "about.png"
with open(out, "wb") as f:
    f.write(png)
