#!/usr/bin/python3
"""A flat residual map for the peak search of vqrsd, and its peaks and holes by cctbx, numpy and scipy.

    /usr/bin/python3 tests/maps/make_rsd_flat_reference.py > tests/maps/rsd_flat_reference.txt

The thpp Fourier file of tests/fixtures/maps/rsd/thpp (spherical atoms, residual map -0.34 .. 0.85
e/A^3) with its residual coefficients D = Fobs exp(i phase) - Fmod1 made smaller: each record gets
Fobs' exp(i phase') = Fmod1 + e D (FOBS and PHASE rewritten as 4-byte reals, sigma and the models
kept), e = 0.03 (a map within +-0.03 e/A^3, as a good refinement leaves it) and e = 0.3 (the same
amplitudes times 10).  The test makes the same files from the fixture (rsd_test_util.hpp,
flattened_fou).

For each e and the grid steps 0.3 and 0.1 A, the map is synthesised from the values as written:
the reflections that vqrsd's defaults keep (Fobs >= 3 sigma, F(000) always), the coefficients
expanded to P1 with cctbx (P 1 21/n 1) and summed by numpy's FFT on the grid the step gives
(counts with no prime factor above 5, the one along c even).  Its local maxima are the grid points
above each of their 18 face and edge neighbours (scipy maximum_filter, periodic), the minima
likewise.  Each is placed by the quadratic fit over those neighbours that vqrsd's page describes
(curvature C = (30 h0 + 11 F - 8 E) / 63 from the centre, the 6 face and the 12 edge values; along
each axis the 5 values on the + side less the 5 on the - side, over 10 C; no shift when one exceeds
a grid step), and one within 0.85 A of a higher one or of one of its symmetry images is left out,
taken in order of height, as the search merges them.  Printed: per e and step a line "case <e>
<step> <na> <nb> <nc> <max> <min>", then the ten highest peaks ("peak") and the ten deepest holes
("hole"): the grid point (fractions), the fitted position and the height in e/A^3; and the smallest
height difference between neighbours in either list (so that the order does not hang on rounding).
"""
import os
import sys
import tempfile

import numpy as np
from cctbx import crystal
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from thpp_fou import CELL, SYMBOL, THPP, p1_grid, read_fou, write_fou  # noqa: E402

NLIST = 10
MERGE = 0.85


def flattened(recs, e):
    out = []
    for h, k, l, fobs, sig, phase, a1, b1, a2, b2 in recs:
        fo = abs(fobs) * np.exp(1j * phase)
        m1 = complex(a1, b1)
        fn = m1 + e * (fo - m1)
        out.append((h, k, l, abs(fn), sig, float(np.angle(fn)), a1, b1, a2, b2))
    return out


def grid_count(length, step, even):
    n = int(length / step + 0.5)
    if even and n % 2:
        n += 1
    while True:
        m = n
        for d in (2, 3, 4, 5):
            while m % d == 0:
                m //= d
        if m == 1:
            return n
        n += 2 if even else 1


def synthesis(recs, grid):
    symm = crystal.symmetry(unit_cell=CELL, space_group_symbol=SYMBOL)
    uc = symm.unit_cell()
    hkl, coef, f000 = [], [], 0.0
    for h, k, l, fobs, sig, phase, a1, b1, a2, b2 in recs:
        fo = abs(fobs) * np.exp(1j * phase)
        if (h, k, l) == (0, 0, 0):
            f000 = fo - complex(a1, b1)
            continue
        if (fobs if fobs != 0 else 0.001) < 3.0 * sig:
            continue
        hkl.append((h, k, l))
        coef.append(fo - complex(a1, b1))
    g, _ = p1_grid(symm, hkl, coef, f000, grid)
    return np.fft.fftn(g).real / uc.volume(), symm


def images(symm):
    """Rotation and translation of every operator of the group (inversion included)."""
    out = []
    for op in symm.space_group().all_ops():
        r = np.array(op.r().as_double()).reshape(3, 3)
        t = np.array(op.t().as_double())
        out.append((r, t))
    return out


def fitted(v, i):
    """The position of the maximum of v at grid point i by the quadratic fit over 18 neighbours."""
    n = np.array(v.shape)

    def at(*d):
        return v[tuple((i + np.array(d)) % n)]

    faces = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    edges = [d for d in np.ndindex(3, 3, 3) if sum(o != 1 for o in d) == 2]
    edges = [tuple(o - 1 for o in d) for d in edges]
    h0 = at(0, 0, 0)
    f = sum(at(*d) for d in faces)
    e = sum(at(*d) for d in edges)
    c = (30.0 * h0 + 11.0 * f - 8.0 * e) / 63.0
    shift = np.zeros(3)
    for axis in range(3):
        plus = sum(at(*d) for d in faces + edges if d[axis] == 1)
        minus = sum(at(*d) for d in faces + edges if d[axis] == -1)
        shift[axis] = (plus - minus) / 10.0 / c
    if np.any(np.abs(shift) > 1.0):
        shift[:] = 0.0
    return (i + shift) / n


def extremes(rho, symm, sign):
    grid = rho.shape
    v = sign * rho
    foot = np.zeros((3, 3, 3), dtype=bool)
    for off in np.ndindex(3, 3, 3):
        foot[off] = sum(o != 1 for o in off) in (1, 2)
    neigh = ndimage.maximum_filter(v, footprint=foot, mode="wrap")
    at = np.argwhere(v > neigh)
    order = np.argsort(-v[tuple(at.T)], kind="stable")
    uc = symm.unit_cell()
    ops = images(symm)
    kept = []
    for i in order:
        x = fitted(v, at[i])
        near = False
        for _, y, _ in kept:
            for r, t in ops:
                d = y - (r @ x + t)
                d -= np.rint(d)
                if uc.length(tuple(d)) <= MERGE:
                    near = True
                    break
            if near:
                break
        if not near:
            kept.append((at[i] / np.array(grid, dtype=float), x, float(rho[tuple(at[i])])))
        if len(kept) == NLIST:
            break
    return kept


def main():
    recs = read_fou(os.path.join(THPP, "vq.fou"))
    work = tempfile.mkdtemp()
    print("# thpp residual coefficients times e; reflections with Fobs >= 3 sigma; %s; merge %.2f A" %
          (SYMBOL, MERGE))
    for e in (0.03, 0.3):
        path = os.path.join(work, "vq.fou")
        write_fou(path, flattened(recs, e))
        written = read_fou(path)
        for step in (0.3, 0.1):
            grid = (grid_count(CELL[0], step, False), grid_count(CELL[1], step, False),
                    grid_count(CELL[2], step, True))
            rho, symm = synthesis(written, grid)
            print("case %.2f %.1f %d %d %d %.6f %.6f" % ((e, step) + grid + (rho.max(), rho.min())))
            for kind, sign in (("peak", 1.0), ("hole", -1.0)):
                found = extremes(rho, symm, sign)
                gaps = [abs(a[2] - b[2]) for a, b in zip(found, found[1:])]
                for g, x, h in found:
                    print("%s %.6f %.6f %.6f %.6f %.6f %.6f %.6f" % ((kind,) + tuple(g) + tuple(x) + (h,)))
                print("# %s: smallest height difference of neighbours in the list %.2e e/A^3" % (kind, min(gaps)))
        os.remove(path)
    os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
