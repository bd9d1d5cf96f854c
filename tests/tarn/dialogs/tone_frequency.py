#!/usr/bin/env python3
"""Prints the frequency in Hz of the tone on a 16-bit PCM WAV file's first
channel, from its rising zero crossings between the first and the last one.
Silence before and after the tone (a take's latency padding) does not count;
a gap inside it lowers the result."""
import struct
import sys
import wave

w = wave.open(sys.argv[1], 'rb')
frames, channels, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
assert width == 2, '16-bit PCM expected'
first = struct.unpack('<%dh' % (frames * channels), w.readframes(frames))[::channels]
# Where each rising crossing falls between two samples, interpolated; a
# crossing counts only after the signal went well below zero, so dither or
# noise on silence makes none.
rising, armed = [], False
for i, (a, b) in enumerate(zip(first, first[1:])):
    if a < -1000:
        armed = True
    if armed and a < 0 <= b:
        rising.append(i + a / float(a - b))
        armed = False
if len(rising) < 2:
    print('0.0')
else:
    print('%.1f' % ((len(rising) - 1) / ((rising[-1] - rising[0]) / float(rate))))
