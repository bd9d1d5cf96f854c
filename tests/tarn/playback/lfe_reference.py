# Magnitude responses of Butterworth low-passes, as the LFE test asks:
#   lfe_reference.py RATE N F1..FN ORDER1 CUTOFF1 [ORDER2 CUTOFF2 ...]
# prints, per filter, one |H| per frequency, one per line.
import sys

from scipy.signal import butter, sosfreqz

args = sys.argv[1:]
rate = float(args[0])
n = int(args[1])
freqs = [float(f) for f in args[2:2 + n]]
rest = args[2 + n:]
for i in range(0, len(rest), 2):
    sos = butter(int(rest[i]), float(rest[i + 1]), btype="low", fs=rate, output="sos")
    _, h = sosfreqz(sos, worN=freqs, fs=rate)
    for value in h:
        print(repr(abs(value)))
