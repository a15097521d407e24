#!/usr/bin/python3
"""Reference for the charge-fit tests: the potential of four point charges
(O, C, N, H of the test molecule, charges below, e/A) on the nodes of an
11^3 grid of edge 7 A centred on the atoms' centroid, kept where no atom is
nearer than its van der Waals radius plus 1.2 A (H 1.2, C 1.7, N 1.5,
O 1.6 A) and some atom is nearer than that plus the width 1 A; the charges
fitted with one charge shared by atoms 1 and 2 and one by atoms 3 and 4
under a zero total, by numpy.linalg.lstsq on the design matrix of the
neutral combinations.

Output: the number of points, the two fitted charges, the rms residual.
Usage: make_qfit_reference.py > qfit_reference.txt
"""
import numpy as np

ATOMS = np.array([[0.0, 0.0, 0.0], [1.16, 0.0, 0.0], [1.9, 1.1, 0.1], [-0.6, 0.75, -0.2]])
RVW = np.array([1.6, 1.7, 1.5, 1.2]) + 1.2
CHARGE = np.array([-0.4, 0.5, -0.3, 0.2])
N, L, W = 11, 7.0, 1.0


def main():
    g = ATOMS.mean(axis=0)
    axis = [g[i] - L / 2 + np.arange(N) * (L / (N - 1)) for i in range(3)]
    pts = np.array([[x, y, z] for z in axis[2] for y in axis[1] for x in axis[0]])
    d = np.linalg.norm(pts[:, None, :] - ATOMS[None, :, :], axis=2)
    keep = np.all(d >= RVW, axis=1) & np.any(d < RVW + W, axis=1)
    d = d[keep]
    v = np.sum(CHARGE / d, axis=1)
    s1 = 1 / d[:, 0] + 1 / d[:, 1]
    s2 = 1 / d[:, 2] + 1 / d[:, 3]
    # q2 = -q1 (two atoms each): V = q1 (S1 - S2)
    q1, *_ = np.linalg.lstsq((s1 - s2)[:, None], v, rcond=None)
    fit = q1[0] * (s1 - s2)
    rms = np.sqrt(np.mean((v - fit) ** 2))
    print(keep.sum(), f"{q1[0]:.15e}", f"{-q1[0]:.15e}", f"{rms:.15e}")


if __name__ == "__main__":
    main()
