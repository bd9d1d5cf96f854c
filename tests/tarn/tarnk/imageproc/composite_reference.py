"""Reference composite modes and overlay compositors for the picture tests,
written with numpy from the per-pixel rules.

usage: composite_reference.py JOBS IN OUT
IN holds a destination and a source of N 4-byte pixels (N on the first line
of JOBS). Each further line is "mode M Q" (composite mode M at strength Q in
1/16384) or "overlay I A" (compositor I at amount A); OUT gets each result.
"""
import sys

import numpy as np


def tdiv(a, b):
    a = np.asarray(a, dtype=np.int64)
    return np.where(a >= 0, a // b, -((-a) // b))


def div255(x):
    return ((x + 128) + ((x + 128) >> 8)) >> 8


def clamp8(x):
    return np.clip(x, 0, 255)


def mode(m, q, d, s):
    d = d.copy()
    full = q == 16384
    sa, da = s[:, 3], d[:, 3].copy()
    if m == 0:
        if full:
            d = s.copy()
        else:
            f = (q * 255) // 16384
            d = d + tdiv((s - d) * f, 256)
    elif m == 1:
        d = np.minimum(255, d + s) if full else clamp8(d + tdiv(s * q, 16384))
    elif m == 2:
        d[:, :3] = np.maximum(0, d[:, :3] - s[:, :3]) if full else clamp8(d[:, :3] - tdiv(s[:, :3] * q, 16384))
    elif m == 3:
        d = div255(s * d) if full else div255(tdiv(s * q, 16384) * d)
    elif m == 4:
        if full:
            mixed = np.minimum(255, div255(d * (255 - sa[:, None])) + s)
            d = np.where(sa[:, None] == 255, s, np.where(sa[:, None] == 0, d, mixed))
        else:
            k = ((q * 255) // 16384) & 255
            inv = 255 - (tdiv(sa * q, 16384) & 255)
            x = np.minimum(s[:, :3], sa[:, None])
            d[:, :3] = (tdiv(d[:, :3] * inv[:, None] + 127, 256) + tdiv(x * k, 256)) & 255
            d[:, 3] = (tdiv(da * inv + 127, 256) + tdiv(sa * k, 256)) & 255
    else:
        W = {5: 255 - sa, 6: da, 7: 255 - da, 8: div255(sa * da), 9: 255 - div255(sa * da),
             10: np.maximum(sa, da), 11: np.minimum(sa, da)}[m]
        w = W if full else tdiv(W * q, 16384)
        safe = np.where(w == 0, 1, w)
        t = np.where(w[:, None] == 0, d[:, :3], np.minimum(255, tdiv(s[:, :3] * 255, safe[:, None])))
        d[:, :3] = d[:, :3] + tdiv((t - d[:, :3]) * w[:, None], 256)
        d[:, 3] = clamp8(w + da)
    return d & 255


def overlay(i, a, d, s):
    d = d.copy()
    dc, sc = d[:, :3], s[:, :3]
    da, sa = d[:, 3], s[:, 3]

    def mix(t):
        return tdiv((255 - a) * dc + a * t, 255)

    up = 255 + tdiv(2 * (255 - sc) * (dc - 255), 255)
    low = tdiv(2 * sc * dc, 255)
    add_alpha = np.minimum(255, da + sa)
    if i == 0:
        na = np.maximum(0, da - sa)
        c = np.minimum(mix(np.maximum(0, dc - sc)), na[:, None])
    elif i == 1:
        c, na = mix(sc + tdiv((255 - sc) * dc, 255)), add_alpha
    elif i == 2:
        c, na = mix(np.where(dc >= 128, up, low)), add_alpha
    elif i == 3:
        c, na = mix(np.where(sc >= 128, up, low)), add_alpha
    elif i == 4:
        c, na = np.minimum(255, dc + (tdiv(sc * dc * a, 511 - a - sc) >> 8)), add_alpha
    elif i == 5:
        c, na = np.maximum(0, dc - (tdiv((255 - sc) * (255 - dc) * a, 256 - a + sc) >> 8)), da
    elif i == 6:
        c, na = mix(np.minimum(dc, sc)), np.minimum(da, sa)
    elif i == 7:
        c, na = mix(np.maximum(dc, sc)), np.maximum(da, sa)
    elif i == 8:
        c, na = mix(np.abs(dc - sc)), add_alpha
    else:
        c, na = mix(tdiv((dc - sc) ** 2, 255)), add_alpha
    d[:, :3] = c
    d[:, 3] = na
    return d & 255


def main(jobs, inp, out):
    lines = open(jobs).read().split("\n")
    n = int(lines[0])
    raw = np.frombuffer(open(inp, "rb").read(), np.uint8).astype(np.int64)
    d, s = raw[:n * 4].reshape(n, 4), raw[n * 4:n * 8].reshape(n, 4)
    with open(out, "wb") as o:
        for line in lines[1:]:
            if not line.strip():
                continue
            kind, a, b = line.split()
            r = mode(int(a), int(b), d, s) if kind == "mode" else overlay(int(a), int(b), d, s)
            o.write(r.astype(np.uint8).tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:4])
