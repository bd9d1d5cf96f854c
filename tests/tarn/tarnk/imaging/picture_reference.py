#!/usr/bin/env python3
"""Decodes PNGs with PIL and prints each one's pixels top-down, one line a file, as hex R, G, B, A
bytes (16-bit samples by their high byte), the form the loader tests bring
their DIBs to."""
import sys

from PIL import Image


def main(path):
    im = Image.open(path)
    im.load()
    w, h = im.size
    if im.mode in ("I;16", "I;16B", "I"):
        key = im.info.get("transparency")
        out = bytearray()
        for v in im.getdata():
            g = (v >> 8) & 0xFF
            out += bytes((g, g, g, 0 if key is not None and v == key else 255))
    else:
        out = im.convert("RGBA").tobytes()
    sys.stdout.write(f"{w} {h} {out.hex()}\n")


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        main(arg)
