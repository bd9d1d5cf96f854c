#!/usr/bin/env python3
"""Prints the frequency in Hz of the tone on a 16-bit PCM WAV file's first
channel, from its zero crossings: a clean sine gives its own frequency."""
import struct
import sys
import wave

w = wave.open(sys.argv[1], 'rb')
frames, channels, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
assert width == 2, '16-bit PCM expected'
first = struct.unpack('<%dh' % (frames * channels), w.readframes(frames))[::channels]
crossings = sum(1 for a, b in zip(first, first[1:]) if (a < 0) != (b < 0))
print('%.1f' % (crossings / 2.0 / (frames / float(rate))))
