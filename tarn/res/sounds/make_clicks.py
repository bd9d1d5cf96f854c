#!/usr/bin/env python3
"""Writes the metronome's two built-in ticks: canonical 44-byte WAVE headers
and 21,632 bytes of 16-bit mono PCM at 44,100 Hz each. The normal tick is a
short 1 kHz ping, the accent a louder 1.6 kHz one; both decay to silence."""
import math
import os
import struct

RATE = 44100
DATA_BYTES = 21632


def tick(frequency, level, decay):
    frames = DATA_BYTES // 2
    out = bytearray()
    for i in range(frames):
        t = i / RATE
        attack = min(1.0, i / 44.0)
        v = level * attack * math.exp(-t / decay) * math.sin(2 * math.pi * frequency * t)
        out += struct.pack('<h', int(round(v * 32767)))
    return bytes(out)


def wave(data):
    header = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE'
    header += b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b'data' + struct.pack('<I', len(data))
    return header + data


here = os.path.dirname(os.path.abspath(__file__))
for name, freq, level in (('tick_normal.wav', 1000.0, 0.5), ('tick_accent.wav', 1600.0, 0.8)):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(wave(tick(freq, level, 0.012)))
