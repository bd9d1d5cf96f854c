#!/usr/bin/python3
"""Writes iir_response.csv: magnitude responses of reference IIR designs from
scipy.signal, for the IIR design tests (which read the table and need no scipy).

Each design uses the bilinear transform at fs = 1 with pre-warped edges, like
the filters under test. Chebyshev designs have 0.5 dB ripple, Bessel designs
are phase-normalised. The kernel's filters are normalised to unity at a
reference frequency (low-pass: 0 Hz; high-pass: Nyquist; band-pass: the
arithmetic middle of the band edges; band-stop: the geometric mean of the gains
at 0 Hz and Nyquist), so the table divides scipy's magnitude by its own value
at that reference.

Run with /usr/bin/python3 (Debian's python3-scipy) from this folder.
"""
import math
import numpy as np
from scipy import signal

FAMILIES = [("butter", 0), ("cheby1", 1), ("bessel", 2)]
TYPES = [("lowpass", 0), ("highpass", 1), ("bandstop", 2), ("bandpass", 3)]
POINTS = [0.001, 0.01, 0.02, 0.04, 0.06, 0.08, 0.09, 0.1, 0.11, 0.12, 0.15, 0.2, 0.25, 0.3, 0.4, 0.49]


def design(family, btype, order, freq, octaves):
    if btype in ("bandpass", "bandstop"):
        k = math.sqrt(2.0 ** octaves)
        wn = [freq / k, min(freq * k, 0.5)]
    else:
        wn = freq
    if family == "butter":
        return signal.butter(order, wn, btype=btype, output="sos", fs=1.0), wn
    if family == "cheby1":
        return signal.cheby1(order, 0.5, wn, btype=btype, output="sos", fs=1.0), wn
    return signal.bessel(order, wn, btype=btype, norm="phase", output="sos", fs=1.0), wn


def mag(sos, f):
    _, h = signal.sosfreqz(sos, worN=np.array([f]), fs=1.0)
    return abs(h[0])


def reference(sos, btype, wn):
    if btype == "lowpass":
        return mag(sos, 0.0)
    if btype == "highpass":
        return mag(sos, 0.5)
    if btype == "bandpass":
        return mag(sos, (wn[0] + wn[1]) / 2)
    return math.sqrt(mag(sos, 0.0) * mag(sos, 0.5))


def main():
    rows = ["family,type,order,frequency,octaves,f,magnitude"]
    cases = []
    for _, fam in FAMILIES:
        for order in (1, 2, 3, 4, 5, 8):
            for freq in (0.1, 0.02):
                cases.append((fam, 0, order, freq, 0.0))
                cases.append((fam, 1, order, freq, 0.0))
        for order in (1, 2, 3, 4):
            cases.append((fam, 3, order, 0.1, 1.0))
            cases.append((fam, 2, order, 0.1, 1.0))
    for fam, typ, order, freq, octaves in cases:
        family = [n for n, v in FAMILIES if v == fam][0]
        btype = [n for n, v in TYPES if v == typ][0]
        sos, wn = design(family, btype, order, freq, octaves)
        ref = reference(sos, btype, wn)
        for f in POINTS:
            rows.append("%d,%d,%d,%g,%g,%g,%.9e" % (fam, typ, order, freq, octaves, f, mag(sos, f) / ref))
    with open("iir_response.csv", "w") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
