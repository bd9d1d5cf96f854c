"""The 32-bit BMP writer the glyph scripts share: rows of (r, g, b, a)
tuples, top row first, written bottom-up with alpha kept."""
import struct


def write_bmp(out, rows):
    h, w = len(rows), len(rows[0])
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        for (r, g, b, a) in rows[y]:
            data += bytes((b, g, r, a))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    with open(out, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)))
        f.write(header)
        f.write(data)
