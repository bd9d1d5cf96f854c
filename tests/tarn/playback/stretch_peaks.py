# The strongest frequency of every channel of raw float32 files, as the
# stretch test asks:
#   stretch_peaks.py RATE PATH1 CHANNELS1 SKIP1 [PATH2 CHANNELS2 SKIP2 ...]
# prints, file after file, one frequency in Hz per channel, one per line
# (Hann window, parabolic interpolation between FFT bins).
import sys

import numpy as np

rate = float(sys.argv[1])
rest = sys.argv[2:]
for i in range(0, len(rest), 3):
    path, channels, skip = rest[i], int(rest[i + 1]), int(rest[i + 2])
    data = np.fromfile(path, dtype="<f4").reshape(-1, channels)[skip:]
    n = data.shape[0]
    window = np.hanning(n)
    for c in range(channels):
        spectrum = np.abs(np.fft.rfft(data[:, c] * window))
        k = int(np.argmax(spectrum[1:-1])) + 1
        a, b, g = np.log(spectrum[k - 1 : k + 2] + 1e-30)
        offset = 0.5 * (a - g) / (a - 2 * b + g)
        print(repr((k + offset) * rate / n))
