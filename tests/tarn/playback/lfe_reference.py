# Magnitude response of a Butterworth low-pass, as the LFE test asks for it:
#   lfe_reference.py ORDER CUTOFF RATE F1 F2 ...  -> one |H| per line
import sys

from scipy.signal import butter, sosfreqz

order, cutoff, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
freqs = [float(f) for f in sys.argv[4:]]
sos = butter(order, cutoff, btype="low", fs=rate, output="sos")
_, h = sosfreqz(sos, worN=freqs, fs=rate)
for value in h:
    print(repr(abs(value)))
