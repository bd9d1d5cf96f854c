#!/usr/bin/env python3
"""Writes a 2-second, 44.1 kHz mono 16-bit WAV file of a 1 kHz tone that
carries cue points the way other programs store them: a "cue " chunk and a
LIST "adtl" of "ltxt" region lengths, "labl" names and a "note".

  intro   cue 1, frame 0,     region of 22050 frames
  drop    cue 2, frame 44100, plain marker
  (none)  cue 3, frame 66150, region of 11025 frames

An odd-sized "JUNK" chunk with its pad byte stands before the cue points.

    python3 make_region_wav.py out.wav
"""
import math
import struct
import sys
import wave


def chunk(fcc, body):
    return fcc + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def main(path):
    rate = 44100
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * i / rate)))
                               for i in range(2 * rate)))
    points = [(1, 0), (2, 44100), (3, 66150)]
    cue = struct.pack("<I", len(points)) + b"".join(
        struct.pack("<II4sIII", cid, frame, b"data", 0, 0, frame) for cid, frame in points)
    adtl = (b"adtl"
            + chunk(b"ltxt", struct.pack("<II4sHHHH", 1, 22050, b"rgn ", 0, 0, 0, 0))
            + chunk(b"ltxt", struct.pack("<II4sHHHH", 3, 11025, b"rgn ", 0, 0, 0, 0))
            + chunk(b"labl", struct.pack("<I", 1) + b"intro\0")
            + chunk(b"labl", struct.pack("<I", 2) + b"drop\0")
            + chunk(b"note", struct.pack("<I", 2) + b"a note\0"))
    extra = chunk(b"JUNK", b"abc") + chunk(b"cue ", cue) + chunk(b"LIST", adtl)
    with open(path, "r+b") as f:
        f.seek(0, 2)
        f.write(extra)
        size = f.tell() - 8
        f.seek(4)
        f.write(struct.pack("<I", size))


if __name__ == "__main__":
    main(sys.argv[1])
