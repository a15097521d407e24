#!/usr/bin/python3
"""Rigid-bond fixture and reference values for the DMSDA report.

Run once with Debian's Python (numpy; cctbx as a cross-check when present).
It writes two committed files under tests/fixtures/refine/checks/, read by
test_dmsda.cpp, which needs neither package:

  dmsda_rigid.txt      a triclinic cell and a molecule whose anisotropic
                       displacements come from a rigid-body TL motion
                       (U_i = T + A_i L A_i^t, A_i the skew matrix of the
                       atom's position about the libration centre), so every
                       pair of its atoms satisfies the rigid-bond condition
                       (Hirshfeld, Acta Cryst. A32 (1976) 239); one terminal
                       atom gets an extra vibration along its bond, and one
                       hydrogen stays isotropic.  U values are those of the
                       reciprocal-length scaled basis (as in a CIF).
  dmsda_reference.txt  Cartesian positions and tensors, and for each pair of
                       anisotropic atoms between 1.1 and 1.8 Angstrom the
                       distance, the mean-square displacements along the bond
                       and their difference, computed here independently:
                       the direct and reciprocal basis vectors are built from
                       the cell constants, U_cart = sum_ij U_ij |a*_i||a*_j|
                       a_i a_j^t, and z = n^t U_cart n.
"""
import math
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures", "refine", "checks")

CELL = (7.512, 9.234, 11.307, 86.21, 104.53, 97.18)
WINDOW = (1.100000023841858, 1.7999999523162842)


def basis(cell):
    """Direct basis vectors as columns: a along x, b in the xy plane."""
    a, b, c = cell[:3]
    al, be, ga = (math.radians(x) for x in cell[3:])
    av = np.array([a, 0.0, 0.0])
    bv = np.array([b * math.cos(ga), b * math.sin(ga), 0.0])
    cx = c * math.cos(be)
    cy = c * (math.cos(al) - math.cos(be) * math.cos(ga)) / math.sin(ga)
    cv = np.array([cx, cy, math.sqrt(c * c - cx * cx - cy * cy)])
    return np.column_stack([av, bv, cv])


def u_cart(cell, u6):
    """U_cart from the six U_ij through the reciprocal basis lengths."""
    A = basis(cell)
    V = np.linalg.det(A)
    recip = [np.cross(A[:, 1], A[:, 2]) / V, np.cross(A[:, 2], A[:, 0]) / V, np.cross(A[:, 0], A[:, 1]) / V]
    rl = [np.linalg.norm(r) for r in recip]
    u11, u22, u33, u12, u13, u23 = u6
    U = np.array([[u11, u12, u13], [u12, u22, u23], [u13, u23, u33]])
    out = np.zeros((3, 3))
    for i in range(3):
        for j in range(3):
            out += U[i, j] * rl[i] * rl[j] * np.outer(A[:, i], A[:, j])
    return out


def skew(r):
    x, y, z = r
    return np.array([[0.0, z, -y], [-z, 0.0, x], [y, -x, 0.0]])


def make_structure():
    """Cartesian model: a six-ring with O and C substituents, a carbonyl O
    with extra motion along its bond, an isotropic H."""
    ring = []
    for k in range(6):
        t = math.radians(60.0 * k + 10.0)
        ring.append(np.array([1.39 * math.cos(t), 1.39 * math.sin(t), 0.05 * (-1) ** k]))
    c1, c4 = ring[0], ring[3]
    o1 = c1 + 1.36 * (c1 / np.linalg.norm(c1))
    c7 = c4 + 1.50 * (c4 / np.linalg.norm(c4))
    u = np.array([0.3, 0.9, 0.2])
    u /= np.linalg.norm(u)
    o2 = c7 + 1.23 * u
    h = ring[1] + 1.08 * (ring[1] / np.linalg.norm(ring[1]))
    h2 = ring[2] + 1.45 * (ring[2] / np.linalg.norm(ring[2]))  # isotropic, inside the window
    names = ["C1", "C2", "C3", "C4", "C5", "C6", "O1", "C7", "O2", "H2", "X3"]
    pos = ring + [o1, c7, o2, h, h2]
    T = np.array([[0.021, 0.002, -0.001], [0.002, 0.017, 0.003], [-0.001, 0.003, 0.025]])
    L = np.radians(np.array([[4.0, 0.5, -0.3], [0.5, 3.0, 0.4], [-0.3, 0.4, 5.0]])) * np.radians(1.0)
    Uc = [T + skew(r) @ L @ skew(r).T for r in pos]
    n = (o2 - c7) / 1.23
    Uc[8] = Uc[8] + 0.006 * np.outer(n, n)  # O2 vibrates along its bond on its own
    aniso = [2] * 9 + [1, 1]
    rcv = [0.77] * 6 + [0.66, 0.77, 0.66, 0.37, 0.37]
    return names, pos, Uc, aniso, rcv


def write_fixture(path):
    names, pos, Uc, aniso, rcv = make_structure()
    A = basis(CELL)
    D = np.diag([np.linalg.norm(x) for x in np.linalg.inv(A)])  # |a*|, |b*|, |c*| are the rows of A^-1
    MD_inv = np.linalg.inv(A @ D)
    centre = A @ np.array([0.31, 0.47, 0.62])
    with open(path, "w") as f:
        f.write("# Rigid-body (TL) displacements of a small molecule; written by tests/refine/make_dmsda_reference.py\n")
        f.write("# CELL a b c alpha beta gamma\n")
        f.write("CELL %.3f %.3f %.3f %.2f %.2f %.2f\n" % CELL)
        f.write("# ATOM label jtf rcv x y z U11 U22 U33 U12 U13 U23\n")
        for nm, r, U, jt, rc in zip(names, pos, Uc, aniso, rcv):
            x = np.linalg.solve(A, centre + r)
            if jt > 1:
                u = MD_inv @ U @ MD_inv.T
                u6 = (u[0, 0], u[1, 1], u[2, 2], u[0, 1], u[0, 2], u[1, 2])
            else:
                u6 = (np.trace(U) / 3.0, 0.0, 0.0, 0.0, 0.0, 0.0)
            f.write("ATOM %-4s %d %.2f %.8f %.8f %.8f %s\n" % (nm, jt, rc, *x, " ".join("%.8f" % v for v in u6)))


def read_fixture(path):
    cell, atoms = None, []
    for line in open(path):
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        if w[0] == "CELL":
            cell = tuple(float(v) for v in w[1:7])
        elif w[0] == "ATOM":
            atoms.append((w[1], int(w[2]), float(w[3]), np.array([float(v) for v in w[4:7]]),
                          [float(v) for v in w[7:13]]))
    return cell, atoms


def units(d):
    """Difference in 1e-4 A^2, rounded half away from zero."""
    return int(math.copysign(math.floor(abs(d) * 1e4 + 0.5), d))


def main():
    fixture = os.path.join(OUT, "dmsda_rigid.txt")
    write_fixture(fixture)
    cell, atoms = read_fixture(fixture)
    A = basis(cell)
    X = [A @ a[3] for a in atoms]
    Uc = [u_cart(cell, a[4]) if a[1] > 1 else None for a in atoms]
    try:
        from cctbx import adptbx, uctbx
        uc = uctbx.unit_cell(cell)
        for a, U in zip(atoms, Uc):
            if U is None:
                continue
            ref = adptbx.u_cif_as_u_cart(uc, tuple(a[4]))  # (11, 22, 33, 12, 13, 23)
            got = (U[0, 0], U[1, 1], U[2, 2], U[0, 1], U[0, 2], U[1, 2])
            assert max(abs(p - q) for p, q in zip(ref, got)) < 1e-12, (a[0], ref, got)
            xo = uc.orthogonalize(tuple(a[3]))
            assert max(abs(p - q) for p, q in zip(xo, A @ a[3])) < 1e-12
        checked = "U_cart and positions agree with cctbx's adptbx.u_cif_as_u_cart and orthogonalize"
    except ImportError:
        checked = "cctbx not available: no cross-check"
    lines = ["# DMSDA reference for dmsda_rigid.txt (tests/refine/make_dmsda_reference.py); " + checked]
    lines.append("# POS label X Y Z")
    lines.append("# UCART label U11 U22 U33 U12 U13 U23 (Cartesian, A^2)")
    lines.append("# PAIR i j label_i label_j dist z_i z_j z_j-z_i units(1e-4 A^2)")
    for a, x, U in zip(atoms, X, Uc):
        lines.append("POS %s %.10f %.10f %.10f" % (a[0], *x))
        if U is not None:
            lines.append("UCART %s %s" % (a[0], " ".join("%.10f" % v for v in
                                                       (U[0, 0], U[1, 1], U[2, 2], U[0, 1], U[0, 2], U[1, 2]))))
    for i in range(len(atoms)):
        for j in range(i + 1, len(atoms)):
            if Uc[i] is None or Uc[j] is None:
                continue
            d = X[i] - X[j]
            r = np.linalg.norm(d)
            if not WINDOW[0] <= r <= WINDOW[1]:
                continue
            n = d / r
            zi, zj = n @ Uc[i] @ n, n @ Uc[j] @ n
            diff = zj - zi
            frac = abs(diff) * 1e4 % 1.0
            assert abs(frac - 0.5) > 1e-3, "difference too close to a rounding boundary"
            lines.append("PAIR %d %d %s %s %.10f %.10f %.10f %.3e %d" % (i + 1, j + 1, atoms[i][0], atoms[j][0], r,
                                                                        zi, zj, diff, units(diff)))
    with open(os.path.join(OUT, "dmsda_reference.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
