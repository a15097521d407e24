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
import struct

import numpy as np
from cctbx import crystal, miller
from cctbx.array_family import flex

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "fixtures", "maps", "rsd", "thpp")
CELL = (6.9196, 14.5749, 9.7248, 90.000, 90.637, 90.000)
GRID = (24, 50, 32)
BOX = (7, 6, 5)


def read_fou(path):
    data = open(path, "rb").read()
    pos, recs = 0, []
    while pos < len(data):
        (n,) = struct.unpack_from("<i", data, pos)
        recs.append(struct.unpack_from("<3i7f", data, pos + 4))
        pos += n + 8
    return recs


def main():
    symm = crystal.symmetry(unit_cell=CELL, space_group_symbol="P 1 21/n 1")
    uc = symm.unit_cell()
    hkl, coef, f000 = [], [], 0.0
    for h, k, l, fobs, sig, phase, a1, b1, a2, b2 in read_fou(os.path.join(FIXTURE, "vq.fou")):
        fo = abs(fobs) * np.exp(1j * phase)
        if (h, k, l) == (0, 0, 0):
            f000 = fo.real
            continue
        hkl.append((h, k, l))
        coef.append(fo)
    ma = miller.array(miller.set(symm, flex.miller_index(hkl), anomalous_flag=False),
                      data=flex.complex_double(coef))
    p1 = ma.expand_to_p1()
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
