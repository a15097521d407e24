#!/usr/bin/python3
"""Reference for the lattice-energy tests: water-like point-charge molecules
(O -0.834 e, H +0.417 e) in two crystals, the lattice energy of one
molecule by the direct sum over every copy made by the space-group
operators and cell translations whose centre (the geometric centre of the
three atoms) lies within [Rmin, Rmax] of the molecule's own centre, each
pair counted with the factor 1/2; and, as a second opinion, the Ewald sum of
the whole (neutral, dipole-free) crystal less the molecules' own energies,
per molecule, which the spherical sums approach as Rmax grows.

Output, one block per crystal:
  CELL a b c alpha beta gamma
  OPS n, then n lines of 12 numbers (rotation rows, then translation)
  ATOM x y z (Cartesian, Angstrom) three times (O H H)
  SUM Rmin Rmax copies E(kJ/mol)        for a few ranges
  FIELD V Ex Ey Ez at each nucleus (e/A, e/A^2) of the copies within 8 A
  EWALD E(kJ/mol)
Lengths in Angstrom, 0.529177249 A per bohr, 2625.5 kJ/mol per hartree.

Usage: make_lattice_reference.py > lattice_reference.txt
"""
import numpy as np
from scipy.special import erfc

BOHR = 0.529177249
KJ = 2625.5
CHARGE = np.array([-0.834, 0.417, 0.417])
WATER = np.array([[0.0, 0.0, 0.0], [0.9572, 0.0, 0.0], [-0.2400, 0.9266, 0.0]])


def cell_matrix(a, b, c, al, be, ga):
    al, be, ga = np.radians([al, be, ga])
    v = np.sqrt(1 - np.cos(al) ** 2 - np.cos(be) ** 2 - np.cos(ga) ** 2 + 2 * np.cos(al) * np.cos(be) * np.cos(ga))
    # columns: a along x, b in the xy plane
    return np.array([[a, b * np.cos(ga), c * np.cos(be)],
                     [0, b * np.sin(ga), c * (np.cos(al) - np.cos(be) * np.cos(ga)) / np.sin(ga)],
                     [0, 0, c * v / np.sin(ga)]])


def rotation(axis, angle):
    a = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def copies(M, ops, frac, rmin, rmax):
    """Every copy (cell, operator) of the molecule with its centre in range."""
    c0 = (M @ frac.T).T.mean(axis=0)
    ncel = [int(rmax / np.linalg.norm(M[:, i])) + 1 for i in range(3)]
    out = []
    for kx in range(-ncel[0], ncel[0] + 1):
        for ky in range(-ncel[1], ncel[1] + 1):
            for kz in range(-ncel[2], ncel[2] + 1):
                for s, (R, t) in enumerate(ops):
                    if (kx, ky, kz, s) == (0, 0, 0, 0):
                        continue
                    f = frac @ R.T + t + [kx, ky, kz]
                    x = (M @ f.T).T
                    d = np.linalg.norm(x.mean(axis=0) - c0)
                    if rmin <= d <= rmax and d > 1e-3:
                        out.append(x)
    return out


def direct(M, ops, frac, rmin, rmax):
    x0 = (M @ frac.T).T
    e = 0.0
    cs = copies(M, ops, frac, rmin, rmax)
    for x in cs:
        r = np.linalg.norm(x0[:, None, :] - x[None, :, :], axis=2) / BOHR
        e += 0.5 * np.sum(CHARGE[:, None] * CHARGE[None, :] / r)
    return len(cs), e * KJ


def ewald(M, ops, frac):
    """Ewald energy of the cell's point charges (bohr, hartree), less the
    intramolecular pairs, per molecule."""
    Mb = M / BOHR
    pos, q, mol = [], [], []
    for s, (R, t) in enumerate(ops):
        f = frac @ R.T + t
        pos.extend((Mb @ f.T).T)
        q.extend(CHARGE)
        mol.extend([s] * 3)
    pos, q, mol = np.array(pos), np.array(q), np.array(mol)
    vol = abs(np.linalg.det(Mb))
    alpha = 0.35
    recip = 2 * np.pi * np.linalg.inv(Mb).T
    e_real = 0.0
    nr = 6
    for n in np.ndindex(2 * nr + 1, 2 * nr + 1, 2 * nr + 1):
        L = Mb @ (np.array(n) - nr)
        d = pos[:, None, :] - pos[None, :, :] + L
        r = np.linalg.norm(d, axis=2)
        if np.all(np.array(n) == nr):
            np.fill_diagonal(r, np.inf)
        e_real += 0.5 * np.sum(q[:, None] * q[None, :] * erfc(alpha * r) / r)
    e_rec = 0.0
    nk = 8
    for n in np.ndindex(2 * nk + 1, 2 * nk + 1, 2 * nk + 1):
        k = recip @ (np.array(n) - nk)
        k2 = k @ k
        if k2 == 0:
            continue
        sk = np.sum(q * np.exp(1j * pos @ k))
        e_rec += 2 * np.pi / vol * np.exp(-k2 / (4 * alpha ** 2)) / k2 * abs(sk) ** 2
    e_self = -alpha / np.sqrt(np.pi) * np.sum(q ** 2)
    e = e_real + e_rec + e_self
    for s in range(len(ops)):
        idx = np.where(mol == s)[0]
        for i in idx:
            for j in idx:
                if i < j:
                    e -= q[i] * q[j] / np.linalg.norm(pos[i] - pos[j])
    return e / len(ops) * KJ


def op(rows, t):
    return np.array(rows, float), np.array(t, float)


CRYSTALS = [
    ("P-1", (6.1, 7.3, 8.2, 95.0, 103.0, 88.0),
     [op([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 0, 0]), op([[-1, 0, 0], [0, -1, 0], [0, 0, -1]], [0, 0, 0])],
     rotation([0.3, 1, 0.2], 0.7), [0.21, 0.33, 0.27]),
    ("P21/c", (5.9, 6.8, 7.4, 90.0, 104.0, 90.0),
     [op([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 0, 0]), op([[-1, 0, 0], [0, 1, 0], [0, 0, -1]], [0, 0.5, 0.5]),
      op([[-1, 0, 0], [0, -1, 0], [0, 0, -1]], [0, 0, 0]), op([[1, 0, 0], [0, -1, 0], [0, 0, 1]], [0, 0.5, 0.5])],
     rotation([1, -0.4, 0.6], 1.1), [0.23, 0.14, 0.31]),
]

RANGES = [(0.0, 8.0), (4.0, 12.0), (0.0, 25.0)]


def main():
    print("# lattice energies of point-charge waters: see make_lattice_reference.py")
    for name, cell, ops, rot, shift in CRYSTALS:
        M = cell_matrix(*cell)
        x = WATER @ rot.T
        x = x - x.mean(axis=0) + M @ np.array(shift)
        frac = np.linalg.solve(M, x.T).T
        print("CRYSTAL", name)
        print("CELL", " ".join(f"{v:.4f}" for v in cell))
        print("OPS", len(ops))
        for R, t in ops:
            print(" ".join(f"{v:g}" for v in list(R.ravel()) + list(t)))
        for a in x:
            print("ATOM", " ".join(f"{v:.12f}" for v in a))
        for rmin, rmax in RANGES:
            n, e = direct(M, ops, frac, rmin, rmax)
            print(f"SUM {rmin:.1f} {rmax:.1f} {n} {e:.12e}")
        x0 = (M @ frac.T).T
        for i in range(3):
            v, f = 0.0, np.zeros(3)
            for y in copies(M, ops, frac, 0.0, 8.0):
                d = x0[i] - y
                r = np.linalg.norm(d, axis=1)
                v += np.sum(CHARGE / r)
                f += np.sum(CHARGE[:, None] * d / r[:, None] ** 3, axis=0)
            print("FIELD", " ".join(f"{w:.12e}" for w in [v, *f]))
        print(f"EWALD {ewald(M, ops, frac):.10e}")


if __name__ == "__main__":
    main()
