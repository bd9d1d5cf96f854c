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


def main():
    op, w, h, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    args = sys.argv[6:]
    px = np.fromfile(src, dtype=np.uint8).reshape(h, w, 4)
    if op == "fields":
        out = fields(px, int(args[0]))
    elif op == "gauss":
        out = gauss(px, float(args[0]), float(args[1]))
    else:
        raise SystemExit("unknown op " + op)
    out.astype(np.uint8).tofile(dst)


if __name__ == "__main__":
    main()
