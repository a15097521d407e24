#!/usr/bin/python3
"""A synthetic map for the peak search of vqrsd, and its local maxima by scipy.

    /usr/bin/python3 tests/maps/make_rsd_peaks_reference.py > tests/maps/rsd_peaks_reference.out

The map: a P1 cell of 8.0 x 9.6 x 6.4 A (90 degree angles) on a grid of
20 x 24 x 16 points (0.4 A), six Gaussian pseudo-atoms (sigma 0.45 A,
heights 300 to 900 map units, summed over the neighbouring cells) plus
uniform noise of -4 .. 4 units, rounded to integers; equal neighbouring
values are nudged apart so that no maximum depends on the tie rule.
Written to tests/fixtures/maps/rsd/peaks/map.txt: a line "na nb nc a b c"
and the values, a fastest, then c, then b (the order of the sections of
map.bin: b slowest).

The local maxima: grid points whose value is at least 0 and equal to
scipy.ndimage.maximum_filter over the 18-neighbour footprint (the 6 face
and 12 edge neighbours, no corners) with periodic boundaries, and strictly
above each of the 18.  Written to .../peaks/maxima.txt as "ia ib ic value"
lines, and the pseudo-atoms to .../peaks/atoms.txt as "x y z height".
"""
import os

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures", "maps", "rsd", "peaks")
CELL = np.array([8.0, 9.6, 6.4])
N = (20, 24, 16)


def main():
    rng = np.random.default_rng(2024)
    atoms = [(rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1), h) for h in (900, 800, 700, 600, 450, 300)]
    grid = np.stack(np.meshgrid(*(np.arange(n) / n for n in N), indexing="ij"), axis=-1)
    rho = np.zeros(N)
    sigma = 0.45
    for x, y, z, h in atoms:
        for shift in np.ndindex(3, 3, 3):
            d = (grid - np.array([x, y, z]) - np.array(shift) + 1) * CELL
            rho += h * np.exp(-0.5 * np.sum(d * d, axis=-1) / sigma ** 2)
    values = np.rint(rho + rng.uniform(-4, 4, N)).astype(int)

    foot = np.zeros((3, 3, 3), dtype=bool)
    for off in np.ndindex(3, 3, 3):
        nonzero = sum(o != 1 for o in off)
        foot[off] = nonzero in (1, 2)
    # No two neighbours equal: raise the later of an equal pair until none is left.
    while True:
        equal = np.zeros(N, dtype=bool)
        for off in zip(*np.nonzero(foot)):
            shifted = np.roll(values, tuple(1 - o for o in off), axis=(0, 1, 2))
            equal |= values == shifted
        if not equal.any():
            break
        values[equal & (rng.uniform(size=N) < 0.5)] += 1

    neigh = ndimage.maximum_filter(values, footprint=foot, mode="wrap")
    maxima = np.argwhere((values > neigh) & (values >= 0))

    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "map.txt"), "w") as f:
        f.write("%d %d %d %.1f %.1f %.1f\n" % (N + tuple(CELL)))
        flat = values.transpose(1, 2, 0).ravel()  # b slowest, then c, a fastest
        for i in range(0, flat.size, 20):
            f.write(" ".join(str(v) for v in flat[i:i + 20]) + "\n")
    with open(os.path.join(OUT, "maxima.txt"), "w") as f:
        for ia, ib, ic in maxima:
            f.write("%d %d %d %d\n" % (ia, ib, ic, values[ia, ib, ic]))
    with open(os.path.join(OUT, "atoms.txt"), "w") as f:
        for x, y, z, h in atoms:
            f.write("%.6f %.6f %.6f %d\n" % (x, y, z, h))
    print("map %d x %d x %d, values %d .. %d, %d local maxima at or above 0 (scipy %s maximum_filter, 18 neighbours)"
          % (N + (values.min(), values.max(), len(maxima), __import__("scipy").__version__)))
    for x, y, z, h in atoms:
        g = np.rint(np.array([x, y, z]) * N).astype(int) % N
        print("pseudo-atom %.4f %.4f %.4f height %d: nearest grid point %s value %d" % (x, y, z, h, tuple(g),
                                                                                        values[tuple(g)]))


if __name__ == "__main__":
    main()
