#!/usr/bin/python3
"""The Fobs map of the thpp Fourier file on its absolute scale, independent of vqrsd and vqmaps.

    /usr/bin/python3 tests/maps/make_fobs_reference.py > tests/maps/fobs_reference.txt

Reads tests/fixtures/maps/rsd/thpp/vq.fou, takes every reflection's |Fobs| exp(i phase) (no
sigma cutoff, sin(theta)/lambda up to 2), expands them to P1 with cctbx (P 1 21/n 1, Friedel
mates as complex conjugates) and sums rho(x) = (1/V) (F(000) + sum_h F(h) exp(-2 pi i h.x)) with
F(000) = Fobs of the 0 0 0 record, at the points x = i/24, y = j/50, z = k/32 (i = 0..6, j = 0..5,
k = 0..4): points of vqrsd's 0.3 A grid of the cell and of a vqmaps box on the crystal axes.
Printed: F(000), the cell volume, F(000)/V, then one line per point "i j k rho" (e/A^3), i fastest.
"""
import os
import sys

import numpy as np
from cctbx import crystal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from thpp_fou import CELL, SYMBOL, THPP as FIXTURE, p1_coefficients, read_fou  # noqa: E402

GRID = (24, 50, 32)
BOX = (7, 6, 5)


def main():
    symm = crystal.symmetry(unit_cell=CELL, space_group_symbol=SYMBOL)
    uc = symm.unit_cell()
    hkl, coef, f000 = [], [], 0.0
    for h, k, l, fobs, sig, phase, a1, b1, a2, b2 in read_fou(os.path.join(FIXTURE, "vq.fou")):
        fo = abs(fobs) * np.exp(1j * phase)
        if (h, k, l) == (0, 0, 0):
            f000 = fo.real
            continue
        hkl.append((h, k, l))
        coef.append(fo)
    p1 = p1_coefficients(symm, hkl, coef)
    h = np.array(list(p1.indices()), dtype=float)
    f = np.array(list(p1.data()))
    print("f000 %.4f volume %.6f f000/V %.6f" % (f000, uc.volume(), f000 / uc.volume()))
    for k in range(BOX[2]):
        for j in range(BOX[1]):
            for i in range(BOX[0]):
                x = np.array([i / GRID[0], j / GRID[1], k / GRID[2]])
                rho = (f000 + 2.0 * np.sum((f * np.exp(-2j * np.pi * (h @ x))).real)) / uc.volume()
                print("%d %d %d %.7f" % (i, j, k, rho))


if __name__ == "__main__":
    main()
