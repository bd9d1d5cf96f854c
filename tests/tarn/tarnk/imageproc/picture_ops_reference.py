"""Reference picture operations for the picture tests, written with numpy
(and scipy's Gaussian) from the rules the kernel's operations follow.

usage: picture_ops_reference.py OP W H IN OUT [args...]
IN holds W x H 4-byte pixels (blue, green, red, alpha), top row first;
OUT receives the result in the same layout (or as stated per op).
"""
import sys

import numpy as np


def fields(px, keep):
    h = px.shape[0]
    out = px.copy()
    for line in range(h):
        if (line % 2 == 0) == (keep == 1):
            continue
        up = line - 1 if line > 0 else (line + 1 if line + 1 < h else line)
        down = line + 1 if line + 1 < h else (line - 1 if line > 0 else line)
        out[line] = ((px[up].astype(np.int32) + px[down].astype(np.int32)) >> 1).astype(np.uint8)
    return out


def gauss(px, sigma_x, sigma_y):
    from scipy.ndimage import gaussian_filter
    f = gaussian_filter(px.astype(np.float64), sigma=(sigma_y, sigma_x, 0), mode="nearest", truncate=8.0)
    return np.clip(np.rint(f), 0, 255).astype(np.uint8)


def tdiv(a, b):
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    q = np.abs(a) // np.abs(b)
    return np.where((a >= 0) == (b > 0), q, -q)


def blend(dst, src, mode, wide, key, tol, amt):
    """One blend mode on the 8-bit path, or on the 16-bit path with 8-bit
    pixels read times 256 and written back shifted by 8."""
    full = 65535 if wide else 255
    scale = 256 if wide else 1
    d = dst.astype(np.int64) * scale
    s = src.astype(np.int64) * scale
    k = np.array([int(c * full) for c in key], dtype=np.int64)
    a = int(amt * full)
    t = int(tol * full)

    def mix(x, y, f):
        return x + ((y - x) * f >> 16) if wide else x + tdiv((y - x) * f, 256)
    if mode == 0:
        out = s
    elif mode == 1:
        out = mix(d, s, s[..., 3:4])
    elif mode == 3:
        if wide:
            out = mix(d, s, a)
        else:
            kk = a >> 4
            out = (d >> 4) * (15 - kk) + (s >> 4) * kk
    elif mode == 4:
        match = np.abs(s[..., :3] - k).sum(axis=-1, keepdims=True) <= t
        out = np.where(match, d, s)
    elif mode == 8:
        out = np.abs(d - s)
    elif mode == 12:
        out = mix(d, full - s, a)
    elif mode == 19:
        out = (d + (s * a >> 8)) & 0xFF if not wide else (d + tdiv(s * a, 65536)) & 0xFFFF
    else:
        raise SystemExit("mode %d not modelled" % mode)
    return (out >> 8 if wide else out).astype(np.uint8)


K3 = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], dtype=np.int64)
K5 = np.array([[1, 2, 3, 2, 1], [2, 7, 11, 7, 2], [3, 11, 17, 11, 3], [2, 7, 11, 7, 2], [1, 2, 3, 2, 1]],
              dtype=np.int64)


def blur_pass(m, kernel):
    out = m.copy()
    r = kernel.shape[0] // 2
    h, w = m.shape
    for y in range(r, h - r):
        for x in range(r, w - r):
            if m[y, x] == 0:
                continue
            out[y, x] = (m[y - r:y + r + 1, x - r:x + r + 1] * kernel).sum() // kernel.sum()
    return out


def soften(m, softness):
    if softness <= 0.499:
        return m
    for _ in range(int(softness)):
        m = blur_pass(m, K5)
    if softness - int(softness) >= 0.499:
        m = blur_pass(m, K3)
    return m


def key_matte(src, kind, key, threshold):
    """Matte of the 16-bit path (channels read times 256); `threshold` makes
    the curve a step (0 below it, 65535 from it on), 0 means no curve."""
    s = src[..., :3].astype(np.int64) * 256
    if kind == 0:
        k = np.array([int(c * 65535) for c in key], dtype=np.int64)
        dist = np.sqrt(((s - k).astype(np.float64) ** 2).sum(axis=-1))
        e = np.minimum(65535, (dist / np.sqrt(3.0)).astype(np.int64))
        if threshold:
            e = np.where(e < threshold, 0, 65535)
        return e
    return s.sum(axis=-1) // 3


def keying(dst, src, kind, key, threshold, softness, show):
    m = soften(key_matte(src, kind, key, threshold), softness)
    if show:
        g = (m >> 8).astype(np.uint8)
        out = np.stack([g, g, g, np.full_like(g, 255)], axis=-1)
        return out
    f = (m >> 8)[..., None]
    d = dst.astype(np.int64)
    return (d + tdiv((src.astype(np.int64) - d) * f, 256)).astype(np.uint8)


def feather_key_mask(src, key, tol, width):
    k = np.array([int(c * 255) for c in key], dtype=np.int64)
    t = int(tol * 255)
    hard = np.where(np.abs(src[..., :3].astype(np.int64) - k).sum(axis=-1) <= t, 0, 65535)
    m = blur_pass(hard, K3 if width < 3 else K5).astype(np.float64)
    soft = (m > 0) & (m < 65535)
    m[soft] = np.trunc(m[soft] * (m[soft] / 65536.0) ** 2)
    g = (m.astype(np.int64) >> 8).astype(np.uint8)
    return np.stack([g, g, g, np.full_like(g, 255)], axis=-1)


def histograms(px):
    """Red, green, blue, alpha, sum and average histograms (256 x uint32
    each) and the twelve statistics (float32) of a 32-bit picture."""
    chans = [px[..., 2], px[..., 1], px[..., 0], px[..., 3]]
    hists = [np.bincount(c.ravel(), minlength=256).astype(np.uint32) for c in chans]
    total = hists[0] + hists[1] + hists[2]
    avg = np.bincount(((chans[0].astype(np.int64) + chans[1] + chans[2]) // 3).ravel(), minlength=256)
    stats = []
    for c in chans:
        v = c.ravel().astype(np.float32) / np.float32(255)
        stats += [v.min(), v.max(), v.astype(np.float64).mean()]
    parts = hists + [total.astype(np.uint32), avg.astype(np.uint32)]
    return np.frombuffer(np.concatenate(parts).tobytes() + np.array(stats, dtype=np.float32).tobytes(), np.uint8)


def equalize(px16):
    """Histogram equalization of four 16-bit channels (B, G, R, A)."""
    h, w, _ = px16.shape
    c = px16.astype(np.int64)
    level = (c[..., 0] + c[..., 1] + c[..., 2]) // 3
    hist = np.bincount(level.ravel(), minlength=65536)
    table = np.cumsum(hist) * 65536 // (h * w + 1)
    out = px16.copy()
    for y in range(h):
        for x in range(w):
            lv = int(level[y, x])
            g = int(table[min(lv + 1, 65535)])
            b, gr, r = (int(v) * g // (lv + 1) for v in c[y, x, :3])
            if r + gr + b > 3 * 65535:
                r = gr = b = 65535
            else:
                if r > 65535:
                    half = (r - 65535) // 2
                    gr, b, r = gr + half, b + half, 65535
                if gr > 65535:
                    half = (gr - 65535) // 2
                    r, b, gr = r + half, b + half, 65535
                    if r > 65535:
                        b, r = b + r - 65535, 65535
                if b > 65535:
                    half = (b - 65535) // 2
                    r, gr, b = r + half, gr + half, 65535
                    if r > 65535:
                        gr, r = gr + r - 65535, 65535
                    gr = min(gr, 65535)
            out[y, x, :3] = (b, gr, r)
    return np.frombuffer(out.astype("<u2").tobytes(), np.uint8)


def area3x3(px, operation):
    """3 x 3 area operations with weights 1 (divisor 9 for the sum) on the
    16-bit path: channels read times 256, written back shifted by 8. Window
    order: the lower row on screen first (stored rows run bottom-up), left to
    right; edges repeat."""
    h, w, _ = px.shape
    p = np.pad(px.astype(np.int64) * 256, ((1, 1), (1, 1), (0, 0)), mode="edge")
    out = np.zeros_like(px)
    white = 3 * 65535
    for y in range(h):
        for x in range(w):
            win = [p[y + 1 + dy, x + 1 + dx] for dy in (1, 0, -1) for dx in (-1, 0, 1)]
            newest = win[-1]
            bright = [int(v[:3].sum()) for v in win]
            if operation == 0:
                res = np.clip(np.trunc(np.sum(win, axis=0).astype(np.float64) * (1.0 / 9.0)), 0, 65535)
            elif operation in (1, 3):
                pick = None
                best = 0 if operation == 3 else 196608
                for k, b in enumerate(bright):
                    if (b > best) if operation == 3 else (b < best):
                        best, pick = b, k
                res = newest if pick is None else win[pick]
            else:
                lower, upper, remembered = 0, white, None
                while True:
                    cand = [(b, k) for k, b in enumerate(bright) if 0 < b < white]
                    hi = max([b for b, _ in cand if b < upper], default=0)
                    above = [(b, k) for b, k in cand if b > lower]
                    lo = min([b for b, _ in above], default=white)
                    if above:
                        remembered = next(k for b, k in above if b == lo)
                    upper, lower = hi, lo
                    if lo >= hi:
                        break
                res = newest if remembered is None else win[remembered]
            out[y, x] = (np.asarray(res, dtype=np.int64) >> 8).astype(np.uint8)
    return out


def run_one(op, w, h, src, args):
    px = np.fromfile(src, dtype=np.uint8).reshape(-1, w, 4)
    # Two-picture ops: the destination's h rows, then the source's.
    dst_px, src_px = px[:h], px[h:]
    if op == "fields":
        out = fields(px, int(args[0]))
    elif op == "gauss":
        out = gauss(px, float(args[0]), float(args[1]))
    elif op == "hist":
        out = histograms(px)
    elif op == "equalize":
        out = equalize(np.fromfile(src, dtype="<u2").reshape(h, -1, 4))
    elif op == "area":
        out = area3x3(px, int(args[0]))
    elif op == "blend":
        mode, wide, b, g, r, tol, amt = int(args[0]), int(args[1]), *map(float, args[2:7])
        out = blend(dst_px, src_px, mode, wide == 1, (b, g, r), tol, amt)
    elif op == "key":
        kind, b, g, r, threshold, softness, show = int(args[0]), *map(float, args[1:4]), int(args[4]), \
            float(args[5]), int(args[6])
        out = keying(dst_px, src_px, kind, (b, g, r), threshold, softness, show == 1)
    elif op == "featherkey":
        b, g, r, tol, width = *map(float, args[0:4]), int(args[4])
        out = feather_key_mask(src_px, (b, g, r), tol, width)
    else:
        raise SystemExit("unknown op " + op)
    return out


def main():
    op, w, h, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    # Several jobs may be joined by "/": their results are concatenated.
    jobs = " ".join(sys.argv[6:]).split("/")
    results = [run_one(op, w, h, src, job.split()) for job in jobs]
    np.concatenate([r.astype(np.uint8).ravel() for r in results]).tofile(dst)


if __name__ == "__main__":
    main()
