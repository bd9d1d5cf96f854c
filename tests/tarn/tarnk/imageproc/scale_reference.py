"""Reference scalers for the picture tests: the same integer rules as the
kernel's plain bilinear, plain bicubic and two-axis area kernels, written
with numpy over whole-pixel rectangles that cover both pictures.

usage: scale_reference.py KIND SRC_W SRC_H DST_W DST_H IN.raw OUT.raw
KIND is bilinear, bicubic or area; pixels are 4 bytes, rows top-down.
"""
import sys

import numpy as np

ONE = 16384


def fixdiv(a, b):
    q = abs(a) * ONE // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def fixmul(a, b):
    return (a * b) >> 14


def prepare(sw, sh, dw, dh):
    sc = (0, 0, sw * ONE, sh * ONE)
    d = (0, 0, dw * ONE, dh * ONE)
    rx = fixdiv(sc[2] - sc[0], d[2] - d[0])
    ry = fixdiv(sc[3] - sc[1], d[3] - d[1])
    mapped = (0, 0, min(fixdiv(sc[2], rx), d[2]), min(fixdiv(sc[3], ry), d[3]))
    region = (fixmul(mapped[0], rx), fixmul(mapped[1], ry),
              min(fixmul(mapped[2], rx), sc[2]), min(fixmul(mapped[3], ry), sc[3]))
    def endpoint(span, dspan):
        if dspan < 2 * ONE:
            return 0
        return max(0, fixdiv(span - ONE, dspan - ONE))
    sx = endpoint(region[2] - region[0], d[2])
    sy = endpoint(region[3] - region[1], d[3])
    return rx, ry, sx, sy, region


def ceil_px(v):
    return -((-v) // ONE)


def cubic_table():
    def k(x):
        x = abs(x)
        if x < 1:
            return np.longdouble(1.5) * x * x * x - np.longdouble(2.5) * x * x + 1
        if x < 2:
            return np.longdouble(-0.5) * x * x * x + np.longdouble(2.5) * x * x - 4 * x + 2
        return np.longdouble(0)
    table = np.zeros((4096, 4), dtype=np.int64)
    step = np.float32(0.00024414063)
    for n in range(4096):
        t = np.longdouble(np.float32(n) * step)
        w = [k(1 + t), k(t), k(1 - t), k(2 - t)]
        table[n, 0] = int(w[0] * 16384)
        for j in range(1, 4):
            table[n, j] = int(np.float32(w[j]) * np.float32(16384))
    return table


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def bilinear(src, dw, dh):
    sh, sw = src.shape[:2]
    _, _, sx, sy, region = prepare(sw, sh, dw, dh)
    last_col, last_row = ceil_px(region[2]) - 1, ceil_px(region[3]) - 1
    out = np.zeros((dh, dw, 4), dtype=np.int64)
    for j in range(dh):
        y = region[1] + j * sy
        y0 = min(y >> 14, last_row)
        fy = y & (ONE - 1)
        y1 = y0 if y0 >= last_row else y0 + 1
        for i in range(dw):
            x = region[0] + i * sx
            x0 = min(x >> 14, last_col)
            fx = x & (ONE - 1)
            x1 = x0 if x0 >= last_col else x0 + 1
            w00 = (ONE - fy) * (ONE - fx) // ONE
            w10 = (ONE - fy) * fx // ONE
            w01 = fy * (ONE - fx) // ONE
            w11 = fx * fy // ONE
            out[j, i] = (w00 * src[y0, x0] + w10 * src[y0, x1] + w01 * src[y1, x0] + w11 * src[y1, x1]) >> 14
    return out


def bicubic(src, dw, dh):
    sh, sw = src.shape[:2]
    rx, ry, _, _, region = prepare(sw, sh, dw, dh)
    table = cubic_table()
    rows = (region[1] // ONE, ceil_px(region[3]) - 1)
    cols = (region[0] // ONE, ceil_px(region[2]) - 1)
    out = np.zeros((dh, dw, 4), dtype=np.int64)
    for j in range(dh):
        py = region[1] + ry // 2 + 8192 + j * ry
        cy, wy = py >> 14, table[(py & (ONE - 1)) >> 2]
        ys = [min(max(cy - 2 + k, rows[0]), rows[1]) for k in range(4)]
        for i in range(dw):
            px = region[0] + rx // 2 + 8192 + i * rx
            cx, wx = px >> 14, table[(px & (ONE - 1)) >> 2]
            inside = cx - 2 >= 0 and cx + 2 <= sw
            xs = [cx - 2 + k if inside else min(max(cx - 2 + k, cols[0]), cols[1]) for k in range(4)]
            for c in range(4):
                total = 8192
                for k in range(4):
                    v = 8192 + sum(int(wy[m]) * int(src[ys[m], xs[k], c]) for m in range(4))
                    total += int(wx[k]) * trunc_div(v, ONE)
                out[j, i, c] = min(max(trunc_div(total, ONE), 0), 255)
    return out


def area(src, dw, dh):
    sh, sw = src.shape[:2]
    rx, ry, _, _, region = prepare(sw, sh, dw, dh)
    recip = 1.0 / float((rx * ry) >> 14)
    out = np.zeros((dh, dw, 4), dtype=np.int64)

    def footprint(start, length):
        end = start + length
        px = start // ONE
        while px * ONE < end:
            lo, hi = max(start, px * ONE), min(end, (px + 1) * ONE)
            if hi > lo:
                yield px, hi - lo
            px += 1

    for j in range(dh):
        for i in range(dw):
            s = np.zeros(4, dtype=np.int64)
            for y, oy in footprint(region[1] + j * ry, ry):
                for x, ox in footprint(region[0] + i * rx, rx):
                    s += ((ox * oy) >> 14) * src[min(y, sh - 1), min(x, sw - 1)]
            out[j, i] = np.rint(s.astype(np.float64) * recip).astype(np.int64)
    return out


def main():
    kind = sys.argv[1]
    sw, sh, dw, dh = (int(v) for v in sys.argv[2:6])
    src = np.fromfile(sys.argv[6], dtype=np.uint8).reshape(sh, sw, 4).astype(np.int64)
    out = {"bilinear": bilinear, "bicubic": bicubic, "area": area}[kind](src, dw, dh)
    np.clip(out, 0, 255).astype(np.uint8).tofile(sys.argv[7])


if __name__ == "__main__":
    main()
