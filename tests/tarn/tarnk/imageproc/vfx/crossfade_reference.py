#!/usr/bin/python3
"""Checks cross-faded frames against numpy's a + (b - a) * progress * amount.

Arguments: the folder holding a.bin and b.bin (BGRA rows of the two
frames) and cases.txt, one case a line: "<output file> <progress> <amount>".
Prints the largest difference of blue, green and red per case; exits 1
when any is above one level.
"""
import os
import sys

import numpy as np


def main():
    folder = sys.argv[1]
    a = np.fromfile(os.path.join(folder, "a.bin"), dtype=np.uint8).reshape(-1, 4)[:, :3].astype(np.float64)
    b = np.fromfile(os.path.join(folder, "b.bin"), dtype=np.uint8).reshape(-1, 4)[:, :3].astype(np.float64)
    worst = 0.0
    with open(os.path.join(folder, "cases.txt")) as cases:
        for line in cases:
            name, progress, amount = line.split()
            ours = np.fromfile(os.path.join(folder, name), dtype=np.uint8).reshape(-1, 4)[:, :3]
            want = a + (b - a) * float(progress) * float(amount)
            diff = float(np.max(np.abs(ours.astype(np.float64) - want)))
            print(f"{name} {progress} {amount} {diff:.3f}")
            worst = max(worst, diff)
    return 0 if worst <= 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
