#!/usr/bin/env python3
"""Checks that audio a ReWire host received equals a render of the same
project once aligned: argv[1] the rendered WAV (16-bit PCM or 32-bit float,
stereo), argv[2] the host's frames (interleaved little-endian 32-bit floats,
left and right). The offset is searched within +-2048 frames on the first
sounding frames; every received frame must then lie within one 16-bit step
of a 16-bit render (its own rounding), or equal a float render."""
import struct
import sys


def read_wav(path):
    data = open(path, 'rb').read()
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack_from('<HHIIHH', body)
        elif tag == b'data':
            samples = body
        at += 8 + size + (size & 1)
    tag, channels, bits = fmt[0], fmt[1], fmt[5]
    if channels != 2:
        sys.exit('the render is not stereo')
    if tag == 3 and bits == 32:
        return list(struct.unpack('<%df' % (len(samples) // 4), samples)), 0.0
    if tag == 1 and bits == 16:
        return [v / 32768.0 for v in struct.unpack('<%dh' % (len(samples) // 2), samples)], 1.0 / 32768
    sys.exit('the render is neither 16-bit PCM nor 32-bit float')


def main():
    ref, step = read_wav(sys.argv[1])
    raw = open(sys.argv[2], 'rb').read()
    got = struct.unpack('<%df' % (len(raw) // 4), raw)
    first = next((i & ~1 for i, v in enumerate(got) if abs(v) > 1e-3), None)
    if first is None:
        sys.exit('the host received silence')
    window = min(2048, len(got) - first)
    best = None
    for offset in range(-2048, 2049):
        start = first + 2 * offset
        if start < 0 or start + window > len(ref):
            continue
        err = sum(abs(got[first + k] - ref[start + k]) for k in range(0, window, 8))
        if best is None or err < best[0]:
            best = (err, offset)
    offset = best[1]
    worst, frames = 0.0, 0
    for k in range(first, len(got)):
        j = k + 2 * offset
        if j >= len(ref):
            break
        worst = max(worst, abs(got[k] - ref[j]))
        frames = (k - first) // 2 + 1
    limit = step + 1e-6
    print('offset %d frames %d worst %.3g' % (offset, frames, worst))
    if worst > limit:
        sys.exit('the host received %.3g away from the render' % worst)


main()
