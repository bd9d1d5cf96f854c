#!/usr/bin/python3
# Prints the strongest frequency (Hz) of a WAV file between two times (s),
# found by an FFT with parabolic interpolation around the peak.
import sys
import wave

import numpy

with wave.open(sys.argv[1]) as w:
    rate = w.getframerate()
    channels = w.getnchannels()
    frames = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.int16)
mono = frames.reshape(-1, channels).mean(axis=1)
part = mono[int(float(sys.argv[2]) * rate):int(float(sys.argv[3]) * rate)]
spectrum = numpy.abs(numpy.fft.rfft(part * numpy.hanning(len(part))))
k = int(numpy.argmax(spectrum[1:])) + 1
a, b, c = numpy.log(spectrum[k - 1:k + 2] + 1e-12)
offset = 0.5 * (a - c) / (a - 2 * b + c)
print("%.3f" % ((k + offset) * rate / len(part)))
