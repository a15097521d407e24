"""The thpp Fourier file of tests/fixtures/maps/rsd/thpp for the reference scripts beside it.

vq.fou holds one unformatted record per reflection, h k l as 4-byte integers and Fobs, sigma,
phase, A1, B1, A2, B2 as 4-byte reals.  p1_grid puts coefficients of the asymmetric unit, expanded
to P1 by cctbx (Friedel mates as complex conjugates), on a grid ready for numpy's FFT.
"""
import os
import struct

import numpy as np
from cctbx import miller
from cctbx.array_family import flex

THPP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "maps", "rsd", "thpp")
CELL = (6.9196, 14.5749, 9.7248, 90.000, 90.637, 90.000)
SYMBOL = "P 1 21/n 1"


def read_fou(path):
    data = open(path, "rb").read()
    pos, recs = 0, []
    while pos < len(data):
        (n,) = struct.unpack_from("<i", data, pos)
        recs.append(struct.unpack_from("<3i7f", data, pos + 4))
        pos += n + 8
    return recs


def write_fou(path, recs):
    with open(path, "wb") as f:
        for r in recs:
            f.write(struct.pack("<i3i7fi", 40, *r, 40))


def p1_coefficients(symm, hkl, coef):
    ma = miller.array(miller.set(symm, flex.miller_index(hkl), anomalous_flag=False),
                      data=flex.complex_double(coef))
    return ma.expand_to_p1()


def p1_grid(symm, hkl, coef, f000, grid):
    """The coefficients on the grid (F(000) at its origin) and the P1 miller array."""
    p1 = p1_coefficients(symm, hkl, coef)
    g = np.zeros(grid, dtype=complex)
    for (h, k, l), f in zip(p1.indices(), p1.data()):
        g[h % grid[0], k % grid[1], l % grid[2]] = f
        g[-h % grid[0], -k % grid[1], -l % grid[2]] = np.conj(f)
    g[0, 0, 0] = f000
    return g, p1
