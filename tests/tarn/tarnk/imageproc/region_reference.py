"""Reference region operations for the picture tests, written with numpy
from the same integer and float rules as the kernel's.

usage: region_reference.py JOBS IN OUT
IN holds an 8-bit destination and source (W x H x 4 bytes each, W and H on
the first line of JOBS) and a float destination and source (float32). Each
further line of JOBS is "op kind args..." (kind 8 or f); OUT gets each
operation's destination, in order.
"""
import sys

import numpy as np


def trunc_div(a, b):
    return np.trunc(np.asarray(a, dtype=np.float64) / b).astype(np.int64)


def unit_to_byte(v):
    x = v * 255.0
    return 0 if x <= 0 else (255 if x >= 255 else int(x))


def lut8():
    return np.array([(i * 7 + 3) & 255 for i in range(256)], dtype=np.int64)


def lut16():
    return np.array([(i * 3 + 11) & 0xFFFF for i in range(65536)], dtype=np.int64)


def channel_blur(dch, sch, amount, s):
    h, w, _ = s.shape
    f = 1.0 - amount
    kw, kh = max(2, int(w * f)), max(2, int(h * f))
    d = np.zeros((h, w, 4), np.int64)
    d[..., 3] = 255
    if kw >= w and kh >= h:
        return d.astype(np.uint8)
    sx, sy = int(w / kw * 16384.0), int(h / kh * 16384.0)
    bx, by = max(1, sx >> 14), max(1, sy // 16384)
    gx, gy = sx // bx, sy // by
    buf = np.zeros((kh, kw), np.int64)
    for j in range(kh):
        for i in range(kw):
            total = 0
            for v in range(by):
                row = min((j * sy + v * gy) >> 14, h - 1)
                for u in range(bx):
                    col = min((i * sx + u * gx) >> 14, w - 1)
                    total += int(s[row, col, sch])
            buf[j, i] = int(total * (1.0 / (bx * by)))
    ex, ey = ((kw << 14) - 16384) // w, ((kh << 14) - 16384) // h
    for y in range(h):
        py = y * ey
        iy, fy = py >> 14, py & 16383
        iy1 = iy + 1 if iy + 1 < kh else iy
        for x in range(w):
            px = x * ex
            ix, fx = px >> 14, px & 16383
            ix1 = ix + 1 if ix + 1 < kw else ix
            w11, w01 = fx * fy // 16384, (16384 - fx) * fy // 16384
            w10, w00 = (16384 - fy) * fx // 16384, (16384 - fy) * (16384 - fx) // 16384
            d[y, x, dch] = (w11 * buf[iy1, ix1] + w01 * buf[iy1, ix] + w10 * buf[iy, ix1] + w00 * buf[iy, ix]) >> 14
    return d.astype(np.uint8)


def op8(op, args, d, s):
    d = d.astype(np.int64).copy()
    s = s.astype(np.int64)
    sa = s[..., 3:4]
    da = d[..., 3:4]
    if op == "premultiply":
        d[..., :3] = (d[..., :3] * da) >> 8
    elif op == "patch":
        d[..., :3] = np.minimum(d[..., :3], da)
    elif op == "prepalpha":
        k = np.array([unit_to_byte(float(a)) for a in args[:3]])
        v = d[..., :3] - k + ((k * da) >> 8)
        d[..., :3] = np.clip(v, 0, da)
    elif op == "over":
        d = d + trunc_div((s - d) * sa, 256)
    elif op == "overmatte":
        k = np.array([unit_to_byte(float(a)) for a in args[:3]])
        d[..., :3] = np.clip(d[..., :3] + s[..., :3] - k + trunc_div((k - d[..., :3]) * sa, 256), 0, 255)
    elif op == "under":
        d = s + trunc_div((d - s) * da, 256)
    elif op == "absolute":
        q = int(float(args[0]) * 255.0 + 0.5) & 255
        d = d + trunc_div((s - d) * q, 256)
    elif op == "relative":
        q = int(255.0 * float(args[0])) & 255
        w = ((sa * q) >> 8) & 255
        d = d + trunc_div((s - d) * w, 256)
    elif op == "crossfade":
        wd, ws = int(16384.0 * float(args[0])), int(16384.0 * float(args[1]))
        v = trunc_div(s * ws + d * wd, 16384)
        d = np.minimum(v, 255) if ws + wd > 16384 else v
    elif op == "blendcolor":
        k = np.array([unit_to_byte(float(a)) for a in args[:3]])
        a = unit_to_byte(float(args[3]))
        d[..., :3] = d[..., :3] + trunc_div((k - d[..., :3]) * a, 256)
    elif op == "singlelut":
        t = lut8()
        d[..., 3] = t[d[..., 3]]
        d[..., :3] = np.minimum(t[d[..., :3]], d[..., 3:4])
    elif op == "channelblur":
        return channel_blur(int(args[0]), int(args[1]), float(args[2]), s)
    elif op == "channelset":
        d[..., int(args[0])] = unit_to_byte(float(args[1]))
    else:
        raise SystemExit("unknown op " + op)
    return (d & 255).astype(np.uint8)


def opf(op, args, d, s):
    f = np.float32
    d = d.copy()
    sa = s[..., 3:4]
    da = d[..., 3:4].copy()
    if op == "premultiply":
        d[..., :3] = d[..., :3] * da
    elif op == "patch":
        d[..., :3] = np.minimum(d[..., :3], da)
    elif op == "over":
        d = d + (s - d) * sa
    elif op == "overmatte":
        m = np.array([float(a) for a in args[:3]])
        v = (d[..., :3] + s[..., :3]).astype(np.float64) - m + (m - d[..., :3].astype(np.float64)) * sa.astype(np.float64)
        d[..., :3] = np.clip(v, 0.0, 1.0).astype(f)
    elif op == "under":
        d = s + (d - s) * da
    elif op == "absolute":
        d = d + (s - d) * f(float(args[0]))
    elif op == "crossfade":
        wd, ws = float(args[0]), float(args[1])
        v = (ws * s.astype(np.float64) + wd * d.astype(np.float64)).astype(f)
        d = np.minimum(v, f(1.0))
    elif op == "lut16":
        t = lut16()
        idx = (np.clip(d.astype(np.float64), 0.0, 1.0) * 65535.0).astype(np.int64)
        d = (t[idx] / 65535.0).astype(f)
    else:
        raise SystemExit("unknown op " + op)
    return d.astype(f)


def main(jobs, inp, out):
    lines = open(jobs).read().split("\n")
    w, h = (int(v) for v in lines[0].split())
    raw = open(inp, "rb").read()
    n8 = w * h * 4
    d8 = np.frombuffer(raw[:n8], np.uint8).reshape(h, w, 4)
    s8 = np.frombuffer(raw[n8:2 * n8], np.uint8).reshape(h, w, 4)
    df = np.frombuffer(raw[2 * n8:6 * n8], np.float32).reshape(h, w, 4)
    sf = np.frombuffer(raw[6 * n8:10 * n8], np.float32).reshape(h, w, 4)
    with open(out, "wb") as o:
        for line in lines[1:]:
            if not line.strip():
                continue
            op, kind, *args = line.split()
            r = op8(op, args, d8, s8) if kind == "8" else opf(op, args, df, sf)
            o.write(r.tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:4])
