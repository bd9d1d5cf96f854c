#!/usr/bin/env python3
"""Prints where a 1 kHz tone lies in a 16-bit PCM WAV file, as "first last"
in seconds: the start of the first and the end of the last 50 ms window whose
1 kHz level on the first channel stands at least 10 dB above the same window
of a reference file (silence where the reference is shorter or missing) and
above -50 dBFS. Prints "none" when no window does.

usage: tone_span.py FILE [REFERENCE]"""
import math
import struct
import sys
import wave


def levels(path):
    """The 1 kHz level in dBFS of each 50 ms window, and the window's length in seconds."""
    w = wave.open(path, 'rb')
    frames, channels, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
    assert width == 2, '16-bit PCM expected'
    first = struct.unpack('<%dh' % (frames * channels), w.readframes(frames))[::channels]
    size = rate // 20
    coefficient = 2 * math.cos(2 * math.pi * 1000.0 / rate)
    out = []
    for start in range(0, len(first) - size + 1, size):
        # Goertzel over the window: the 1 kHz bin's power.
        s1 = s2 = 0.0
        for x in first[start:start + size]:
            s1, s2 = x / 32768.0 + coefficient * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
        amplitude = 2 * math.sqrt(max(power, 0.0)) / size
        out.append(20 * math.log10(amplitude) if amplitude > 0 else -1000.0)
    return out, size / float(rate)


tone, seconds = levels(sys.argv[1])
reference = levels(sys.argv[2])[0] if len(sys.argv) > 2 else []
loud = [i for i, level in enumerate(tone)
        if level > -50 and level > (reference[i] if i < len(reference) else -1000.0) + 10]
print('none' if not loud else '%.3f %.3f' % (loud[0] * seconds, (loud[-1] + 1) * seconds))
