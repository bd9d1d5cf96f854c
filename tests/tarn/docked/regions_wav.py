#!/usr/bin/env python3
"""Writes a 1 s, 44.1 kHz, 16-bit stereo WAV of a 1 kHz tone with two named
regions in its "cue " and LIST "adtl" chunks: "Verse" at 0.5 s (0.3 s long)
and "Chorus" at 0.1 s (0.2 s long), in that order in the file.

usage: regions_wav.py OUT.wav
"""
import math
import struct
import sys

RATE = 44100


def chunk(fourcc, body):
    pad = b"\0" if len(body) % 2 else b""
    return fourcc + struct.pack("<I", len(body)) + body + pad


def main(path):
    frames = RATE
    samples = bytearray()
    for i in range(frames):
        v = int(12000 * math.sin(2 * math.pi * 1000 * i / RATE))
        samples += struct.pack("<hh", v, v)
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    regions = [(1, int(0.5 * RATE), int(0.3 * RATE), b"Verse"), (2, int(0.1 * RATE), int(0.2 * RATE), b"Chorus")]
    cue = struct.pack("<I", len(regions))
    for cue_id, start, _, _ in regions:
        cue += struct.pack("<II4sIII", cue_id, start, b"data", 0, 0, start)
    adtl = b"adtl"
    for cue_id, _, length, _ in regions:
        adtl += chunk(b"ltxt", struct.pack("<II4sHHHH", cue_id, length, b"rgn ", 0, 0, 0, 0))
    for cue_id, _, _, name in regions:
        adtl += chunk(b"labl", struct.pack("<I", cue_id) + name + b"\0")
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", bytes(samples)) + chunk(b"cue ", cue) + chunk(b"LIST", adtl)
    with open(path, "wb") as out:
        out.write(chunk(b"RIFF", body))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
