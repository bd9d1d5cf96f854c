"""Reference region filters for the picture tests, written with numpy from
the integer rules of the kernel's 8-bit paths.

usage: filter_reference.py JOBS IN OUT
IN holds a source of W x H 4-byte pixels (W H on the first line of JOBS).
Each further line is "op args..."; OUT gets each result (the destination
size is in the line for the resampling copies).
"""
import sys

import numpy as np

ONE = 16384


def tdiv(a, b):
    a = np.asarray(a, dtype=np.int64)
    q = np.abs(a) // abs(b)
    return np.where((a >= 0) == (b > 0), q, -q)


def taps(src):
    h, w, _ = src.shape
    p = np.pad(src, ((1, 1), (1, 1), (0, 0)), mode="edge").astype(np.int64)
    return [p[1 + dy:1 + dy + h, 1 + dx:1 + dx + w] for dy in (-1, 0, 1) for dx in (-1, 0, 1)]


def conv(src, kernel, divisor, shift4):
    s = sum(k * t for k, t in zip(kernel, taps(src)))
    return (s >> 4) if shift4 else np.clip(tdiv(s, divisor), 0, 255)


def interlace(src):
    s = src.astype(np.int64)
    up = np.concatenate([s[:1], s[:-1]])
    down = np.concatenate([s[1:], s[-1:]])
    return (up + 2 * s + down) >> 2


def desaturate(src):
    s = src.astype(np.int64).copy()
    g = np.minimum((s[..., 0] + s[..., 1] + s[..., 2]) // 3, s[..., 3])
    s[..., 0] = s[..., 1] = s[..., 2] = g
    return s


def dither(src, dst):
    s = src.astype(np.int64)
    out = dst.astype(np.int64).copy()
    h, w, _ = s.shape
    grey = (s[..., 0] + s[..., 1] + s[..., 2]) // 3
    cur = grey[0].copy()
    for k in range(h - 1):
        nxt = grey[k + 1].copy()
        for x in range(1, w - 1):
            v = int(cur[x])
            white = v >= 127
            e = v - 255 if white else v
            out[k, x, :] = 255 if white else 0
            r, ll, lo = int(7 * e / 16), int(3 * e / 16), int(5 * e / 16)
            cur[x + 1] += r
            nxt[x - 1] += ll
            nxt[x] += lo
            nxt[x + 1] += e - r - ll - lo
        cur = nxt
    return out


def keys(t):
    f = lambda u: -0.5 * u * u * u + 2.5 * u * u - 4.0 * u + 2.0
    g = lambda u: 1.5 * u * u * u - 2.5 * u * u + 1.0
    return [int(ONE * f(1 + t)), int(ONE * g(t)), int(ONE * g(1 - t)), int(ONE * f(2 - t))]


def bicubic(src, dw, dh):
    s = src.astype(np.int64)
    h, w, _ = s.shape
    sx, sy = (w << 14) // dw, (h << 14) // dh
    out = np.zeros((dh, dw, 4), np.int64)
    for j in range(dh):
        y = 8192 + j * sy
        n, t = y >> 14, y & (ONE - 1)
        wy = keys(t / ONE)
        col = sum(wy[k] * s[min(max(n - 2 + k, 0), h - 1)] for k in range(4))
        col = tdiv(col + 8192, ONE)
        for i in range(dw):
            x = 8192 + i * sx
            m, u = x >> 14, x & (ONE - 1)
            wx = keys(u / ONE)
            v = sum(wx[k] * col[min(max(m - 2 + k, 0), w - 1)] for k in range(4))
            out[j, i] = np.clip(tdiv(v + 8192, ONE), 0, 255)
    return out


def pixelate(src, dw, dh):
    s = src.astype(np.int64)
    h, w, _ = s.shape
    sx, sy = int(w / dw * ONE), int(h / dh * ONE)
    bx, by = sx >> 14, sy >> 14
    out = np.zeros((dh, dw, 4), np.int64)
    for j in range(dh):
        for i in range(dw):
            r0, c0 = (j * sy) >> 14, (i * sx) >> 14
            box = s[r0:r0 + by, c0:c0 + bx].reshape(-1, 4).sum(axis=0)
            out[j, i] = (box * (1.0 / (bx * by))).astype(np.int64)
    return out


def downsample(src, dw, dh):
    s = src.astype(np.int64)
    h, w, _ = s.shape
    sx, sy = int(w / dw * ONE), int(h / dh * ONE)
    area = sx * sy * 2.0 ** -28
    out = np.zeros((dh, dw, 4), np.int64)
    for j in range(dh):
        y0, y1 = j * sy, (j + 1) * sy
        for i in range(dw):
            x0, x1 = i * sx, (i + 1) * sx
            whole = np.zeros(4, np.int64)
            part = np.zeros(4, np.int64)
            for py in range(y0 >> 14, h):
                if py * ONE >= y1:
                    break
                ch = min(y1, (py + 1) * ONE) - max(y0, py * ONE)
                for px in range(x0 >> 14, w):
                    if px * ONE >= x1:
                        break
                    cw = min(x1, (px + 1) * ONE) - max(x0, px * ONE)
                    if cw == ONE and ch == ONE:
                        whole += s[py, px]
                    else:
                        part += s[py, px] * ((cw * ch) // ONE)
            total = whole + part // ONE
            out[j, i] = np.minimum(255, (total * (1.0 / area)).astype(np.int64))
    return out


def main(jobs, inp, out):
    lines = open(jobs).read().split("\n")
    w, h = (int(v) for v in lines[0].split())
    src = np.frombuffer(open(inp, "rb").read(), np.uint8).reshape(h, w, 4)
    with open(out, "wb") as o:
        for line in lines[1:]:
            if not line.strip():
                continue
            op, *args = line.split()
            a = [int(v) for v in args]
            if op == "blur":
                r = conv(src, [1, 2, 1, 2, 4, 2, 1, 2, 1], 16, True)
            elif op == "conv":
                r = conv(src, a[:9], a[9], False)
            elif op == "interlace":
                r = interlace(src)
            elif op == "desaturate":
                r = desaturate(src)
            elif op == "dither":
                r = dither(src, np.full(src.shape, 77, np.uint8))
            elif op == "bicubic":
                r = bicubic(src, a[0], a[1])
            elif op == "pixelate":
                r = pixelate(src, a[0], a[1])
            elif op == "downsample":
                r = downsample(src, a[0], a[1])
            else:
                raise SystemExit("unknown op " + op)
            o.write((np.asarray(r) & 255).astype(np.uint8).tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:4])
