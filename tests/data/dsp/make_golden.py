#!/usr/bin/python3
"""Writes the golden vectors of the copy and mix kernel tests.

An independent scalar model of the sample arithmetic, written with numpy from
the rules (normalise by full scale, scale by the gain in double precision,
truncate toward zero and limit; exact shifts at a gain of exactly 1.0; the
float pairs the vector kernels serve in single precision). Run it
once with Debian's python3-numpy; the outputs are committed and the tests read
them without numpy:

    /usr/bin/python3 tests/data/dsp/make_golden.py tests/data/dsp

copy_golden.bin, one record after another, little-endian:
    i32 destination type, i32 source type, f32 gain, i32 samples,
    source bytes, expected destination bytes
mix_golden.bin:
    i32 destination type, i32 source type, i32 channels, i32 samples,
    f64 gains[channels], source bytes, destination bytes before,
    expected destination bytes after
"""
import struct
import sys

import numpy as np

INT_BITS = {16: 8, 49: 8, 17: 16, 64: 16, 18: 24, 65: 24, 48: 24, 19: 32, 66: 32}
BYTES = {16: 1, 49: 1, 17: 2, 64: 2, 18: 3, 65: 3, 19: 4, 66: 4, 48: 4, 32: 4, 33: 8}
COPY_TYPES = [16, 17, 18, 19, 32, 33, 48, 49, 64, 65, 66]
MIX_TYPES = [16, 17, 18, 19, 32, 33, 48, 49]
NO_COPY = {(64, 48), (64, 66), (65, 48), (65, 66)}
# Integer pairs whose gain-1.0 conversion uses the scaling formula.
UNITY_FORMULA = {
    16: {64, 65, 66}, 49: {64, 65, 66}, 17: {66}, 18: {64, 66}, 48: {64, 66},
    19: {64}, 64: {16, 18, 49, 65}, 65: {16, 49, 64},
    66: {16, 17, 18, 48, 49, 64, 65},
}


# Float sources into these destinations scale in single precision.
SINGLE_COPY_DESTINATIONS = {16, 17, 18}
# Sources mixed into a float destination in single precision.
SINGLE_MIX_SOURCES = {32, 17}


def is_float(t):
    return t in (32, 33)


def full_scale(t):
    return 1.0 if is_float(t) else float(2 ** (INT_BITS[t] - 1))


def limits(t):
    b = INT_BITS[t]
    return -(2 ** (b - 1)), 2 ** (b - 1) - 1


def encode(t, values):
    out = bytearray()
    for v in values:
        if t == 32:
            out += struct.pack('<f', v)
        elif t == 33:
            out += struct.pack('<d', v)
        else:
            v = int(v)
            if t == 16:
                out += struct.pack('<B', (v + 128) & 0xFF)
            elif t == 49:
                out += struct.pack('<B', v & 0xFF)
            elif t == 17:
                out += struct.pack('<H', v & 0xFFFF)
            elif t == 64:
                out += struct.pack('>H', v & 0xFFFF)
            elif t == 18:
                out += (v & 0xFFFFFF).to_bytes(3, 'little')
            elif t == 65:
                out += (v & 0xFFFFFF).to_bytes(3, 'big')
            elif t in (19, 48):
                out += struct.pack('<I', v & 0xFFFFFFFF)
            elif t == 66:
                out += struct.pack('>I', v & 0xFFFFFFFF)
    return bytes(out)


def trunc_limit(y, lo, hi):
    y = float(y)
    if y != y:
        return 0
    if y >= hi:
        return hi
    if y <= lo:
        return lo
    return int(np.trunc(y))


def store(t, y):
    """y already on the destination's scale."""
    if t == 32:
        return float(np.float32(y))
    if t == 33:
        return float(y)
    lo, hi = limits(t)
    return trunc_limit(y, lo, hi)


def normal(t, v):
    if is_float(t):
        return np.float64(v)
    return np.float64(v) * (np.float64(1.0) / np.float64(full_scale(t)))


def repack(d, s, v):
    if s == 48:
        v = max(-8388608, min(8388607, v))
    shift = INT_BITS[d] - INT_BITS[s]
    return v << shift if shift >= 0 else v >> -shift


def copy_sample(d, s, v, gain):
    g = np.float64(np.float32(gain))
    if g == 1.0:
        if d == s:
            return v
        if is_float(d) or is_float(s) or s in UNITY_FORMULA.get(d, ()):
            return store(d, normal(s, v) * np.float64(full_scale(d)))
        return repack(d, s, v)
    if (d, s) == (64, 19):
        return trunc_limit(np.float64(v) * g, -2 ** 31, 2 ** 31 - 1) >> 16
    if s == 32 and d in SINGLE_COPY_DESTINATIONS:
        # Product in single precision: the float times (gain times full scale).
        factor = np.float32(np.float32(gain) * np.float32(full_scale(d)))
        return store(d, np.float64(np.float32(v) * factor))
    return store(d, (normal(s, v) * g) * np.float64(full_scale(d)))


def mix_sample(d, s, dv, v, g):
    if d == 32 and s in SINGLE_MIX_SOURCES:
        # Single precision: the product and the sum each rounded to a float.
        x = np.float32(v) if s == 32 else np.float32(np.float32(v) * np.float32(1.0 / full_scale(s)))
        return float(np.float32(np.float32(x * np.float32(g)) + np.float32(dv)))
    g = np.float64(g)
    if is_float(d):
        return store(d, (normal(s, v) * g) + np.float64(dv))
    if d in (18, 19):
        x = ((normal(s, v) * g) + np.float64(dv) * (1.0 / full_scale(d))) * np.float64(full_scale(d))
        return store(d, x)
    lo, hi = limits(d)
    if not is_float(s) and g == 1.0:
        c = v if d == s else repack(d, s, v)
    elif is_float(s):
        c = trunc_limit((np.float64(v) * g) * np.float64(full_scale(d)), lo, hi)
    else:
        c = trunc_limit(((np.float64(v) * (1.0 / full_scale(s))) * g) * np.float64(full_scale(d)), lo, hi)
    return max(lo, min(hi, dv + c))


def source_values(t, rng):
    if is_float(t):
        vals = [0.0, -0.0, 1.0, -1.0, 0.99999, -0.00001, 0.5, -0.5, 0.75, 1.5, -1.5, 2.0, -2.0,
                1 / 32768, -1 / 32768, 0.00002, 0.00004, 100.0, -100.0, 70000.0, -70000.0,
                float('inf'), float('-inf')]
        # Products that land just below or above an integer.
        for f in (128.0, 32768.0, 8388608.0):
            vals += [(5 + 0.9999999) / f, -(5 + 0.9999999) / f, (7 + 1e-7) / f]
        if t == 33:
            vals += [1e300, -1e300, 1e-300]
        vals += list(rng.uniform(-1.1, 1.1, 16))
        if t == 32:
            vals = [float(np.float32(x)) for x in vals]
        return vals
    lo, hi = limits(t)
    vals = [0, 1, -1, 2, -2, 3, -3, 127, -128, 255, -256, -257, 16384, -16384, 30000, -30000,
            0x123456, 0x12345678, hi, lo, hi - 1, lo + 1]
    vals = [v for v in vals if lo <= v <= hi]
    if t == 48:
        vals += [9000000, -9000000, 2 ** 30, -2 ** 30, 2 ** 31 - 1, -2 ** 31]
    vals += [int(x) for x in rng.integers(lo, hi, 16, endpoint=True)]
    return vals


def destination_values(t, n, rng):
    if is_float(t):
        vals = list(rng.uniform(-1.0, 1.0, n))
        vals[:4] = [0.9, -0.9, 0.0, 1.0][:n]
        return [float(np.float32(x)) for x in vals] if t == 32 else vals
    lo, hi = limits(t)
    vals = [int(x) for x in rng.integers(lo, hi, n, endpoint=True)]
    edge = [hi, lo, 0, hi - 3, lo + 3, 1, -1]
    if t == 48:
        edge += [9000000, -9000000]
    for i, e in enumerate(edge[:n]):
        vals[i] = e
    return vals


COPY_GAINS = [1.0, 0.5, 1.0000001, 2.0, -0.75, 0.3, 0.0]
MIX_GAIN_SETS = [[1.0], [0.5], [1.0, 0.25], [0.3, 1.0, -1.5], [2.0, 1.0000001]]


def main(outdir):
    rng = np.random.default_rng(20261213)
    out = bytearray()
    for d in COPY_TYPES:
        for s in COPY_TYPES:
            if (d, s) in NO_COPY:
                continue
            src = source_values(s, rng)
            for gain in COPY_GAINS:
                exp = [copy_sample(d, s, v, gain) for v in src]
                out += struct.pack('<iifi', d, s, gain, len(src))
                out += encode(s, src) + encode(d, exp)
    with open(f'{outdir}/copy_golden.bin', 'wb') as f:
        f.write(out)

    out = bytearray()
    for d in MIX_TYPES:
        for s in MIX_TYPES:
            for gains in MIX_GAIN_SETS:
                ch = len(gains)
                src = source_values(s, rng)
                n = len(src) - len(src) % ch
                src = src[:n]
                dst = destination_values(d, n, rng)
                exp = [mix_sample(d, s, dst[i], src[i], gains[i % ch]) for i in range(n)]
                out += struct.pack('<iiii', d, s, ch, n)
                out += b''.join(struct.pack('<d', g) for g in gains)
                out += encode(s, src) + encode(d, dst) + encode(d, exp)
    with open(f'{outdir}/mix_golden.bin', 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    np.seterr(all='ignore')  # infinities and NaN are part of the tables
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
