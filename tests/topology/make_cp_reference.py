#!/usr/bin/python3
"""Every critical point of the crystal density of a spherical-atom model, by
a search of its own: the density of the fixture's model (core and valence
densities of the free atoms from the databank's Slater orbitals, the valence
scaled by Pv / Nval, every atom whole) summed over the atoms within the
cut-off of a point, as the topology program sums it; the gradient on a grid
over the unit cell; a Newton search from every node where |grad rho| is
smallest among its 26 neighbours; the points found grouped into their sets
of symmetry images.  The output lists each set once: its type, density and
Laplacian, and the fractional coordinates of its images in the cell; then
the counts n (nuclei), b, r and c of the cell, for which n - b + r - c = 0.

The model must be spherical (no multipole populations, every kappa 1), as
the set-up of tests/fixtures/topology/* leaves it.

Run with Debian's python3 (python3-numpy, python3-gemmi) from the checkout:
    /usr/bin/python3 tests/topology/make_cp_reference.py ferrocene > tests/topology/ferrocene_cps.txt
    /usr/bin/python3 tests/topology/make_cp_reference.py magnesite > tests/topology/magnesite_cps.txt
"""
import math
import os
import re
import sys

import gemmi
import numpy as np

A0 = 0.529177249  # Angstrom per bohr
CUTOFF = 4.0  # Angstrom, the template's MPAR rcut
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, '..', '..')
ORBITALS = ['1S', '2S', '3S', '4S', '2P', '3P', '4P', '3D', '4D', '4F', '5S', '5P', '6S', '6P', '5D', '7S',
            '6D', '5F']


# ---------------------------------------------------------------- input --

def read_master(path):
    cell, symm, latt, scat = None, [], None, {}
    in_scat = False
    for line in open(path, encoding='latin-1'):
        w = line.split()
        if not w or w[0].startswith('!'):
            continue
        if w[0] == 'CELL':
            cell = [float(x) for x in w[1:7]]
        elif w[0] == 'SYMM':
            symm.append(''.join(w[1:]))
        elif w[0] == 'LATT':
            latt = (w[1], w[2])
        elif w[0] == 'SCAT':
            in_scat = True
        elif w[0] == 'END' and len(w) > 1 and w[1] == 'SCAT':
            in_scat = False
        elif in_scat:
            scat[w[0].upper()] = [int(x) for x in w[4:4 + len(ORBITALS)]]
    return cell, symm, latt, scat


def read_parameters(path):
    """Atoms (element, fractional xyz, Pv of the whole atom) of vq.inp."""
    lines = open(path, encoding='latin-1').read().split('\n')
    head = re.compile(r'^([A-Za-z]+)\([0-9A-Za-z]+\)\s+((?:-?\d+\s+){11})(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$')
    kappa = re.compile(r'^\s*\d+(\s+-?\d+\.\d+){6}\s*$')
    atoms, kappas = [], []
    i = 0
    while i < len(lines):
        m = head.match(lines[i])
        if m:
            occ = float(m.group(6))
            pops = []
            j = i + 2  # after the displacement line
            while j < len(lines) and not head.match(lines[j]) and not kappa.match(lines[j]):
                pops += [float(x) for x in lines[j].split()]
                j += 1
            if any(abs(p) > 0 for p in pops[1:]):
                sys.exit('%s: %s has multipole populations; the reference is for spherical atoms' % (path, m.group(1)))
            atoms.append((m.group(1).upper(), [float(m.group(k)) for k in (3, 4, 5)], pops[0] / occ))
            i = j
            continue
        if kappa.match(lines[i]):
            kappas += [float(x) for x in lines[i].split()[1:]]
        i += 1
    if any(abs(k - 1) > 1e-9 for k in kappas):
        sys.exit('%s: a kappa other than 1' % path)
    return atoms


def read_bank(path, elements):
    """Per element, per orbital label: the Slater functions (c, zeta, n)."""
    lines = [l for l in open(path, encoding='latin-1') if not l.startswith('!')]
    bank = {}
    i = 0
    while i < len(lines):
        l = lines[i]
        if len(l) > 4 and l[4] == ':' and l[:4].strip().upper() in elements:
            el = l[:4].strip().upper()
            i += 2  # SPH
            while lines[i].rstrip().endswith('='):  # SZ, continued
                i += 1
            i += 1
            spec = lines[i].replace('=', ' ').split()
            while lines[i].rstrip().endswith('='):
                i += 1
                spec += lines[i].replace('=', ' ').split()
            i += 1
            orbitals = [(spec[k], int(spec[k + 2])) for k in range(0, len(spec), 3)]
            funcs = {}
            for label, count in orbitals:
                f = []
                while len(f) < count:
                    v = lines[i].split()
                    f += [(float(v[k]), float(v[k + 1]), int(v[k + 2])) for k in range(0, len(v), 3)]
                    i += 1
                funcs[label] = f
            bank[el] = funcs
            continue
        i += 1
    return bank


# ------------------------------------------------------ radial densities --

class Atom:
    """The spherical density of one element: rho(r), rho'(r), rho''(r) in
    electrons per bohr^3 (r in bohr)."""

    def __init__(self, funcs, occupations, pv):
        self.terms = []  # (weight, [(c N, zeta, n)])
        nval = -sum(o for o in occupations if o < 0)
        for label, occ in zip(ORBITALS, occupations):
            if occ == 0:
                continue
            weight = occ if occ > 0 else -occ * pv / nval
            sto = [(c * (2 * z) ** (n + 0.5) / math.sqrt(math.factorial(2 * n)), z, n) for c, z, n in funcs[label]]
            self.terms.append((weight / (4 * math.pi), sto))

    def radial(self, r):
        rho = np.zeros_like(r)
        d1 = np.zeros_like(r)
        d2 = np.zeros_like(r)
        for w, sto in self.terms:
            R = np.zeros_like(r)
            R1 = np.zeros_like(r)
            R2 = np.zeros_like(r)
            for cn, z, n in sto:
                e = cn * np.exp(-z * r)
                R += e * r ** (n - 1)
                R1 += e * ((n - 1) * r ** (n - 2) - z * r ** (n - 1))
                R2 += e * ((n - 1) * (n - 2) * r ** (n - 3) - 2 * z * (n - 1) * r ** (n - 2) + z * z * r ** (n - 1))
            rho += w * R * R
            d1 += w * 2 * R * R1
            d2 += w * 2 * (R1 * R1 + R * R2)
        return rho, d1, d2


# -------------------------------------------------------------- crystal --

def operators(symm, latt):
    ops = [gemmi.Op('x,y,z')] + [gemmi.Op(s.lower()) for s in symm]
    if latt[0].upper() == 'C':
        inversion = gemmi.Op('-x,-y,-z')
        ops += [inversion * op for op in list(ops)]
    centring = {'P': [], 'A': ['0,1/2,1/2'], 'B': ['1/2,0,1/2'], 'C': ['1/2,1/2,0'], 'I': ['1/2,1/2,1/2'],
                'F': ['0,1/2,1/2', '1/2,0,1/2', '1/2,1/2,0'], 'R': ['2/3,1/3,1/3', '1/3,2/3,2/3']}[latt[1].upper()]
    for t in centring:
        shift = [gemmi.Op('x+%s,y+%s,z+%s' % tuple(t.split(',')))]
        ops += [s * op for s in shift for op in list(ops)]
    seen, out = set(), []
    for op in ops:
        key = op.wrap().triplet()
        if key not in seen:
            seen.add(key)
            out.append(op.wrap())
    return [(np.array(op.rot, float) / op.DEN, np.array(op.tran, float) / op.DEN) for op in out]


def metric(cell):
    a, b, c = cell[:3]
    al, be, ga = (math.radians(x) for x in cell[3:])
    m23 = c * (math.cos(al) - math.cos(be) * math.cos(ga)) / math.sin(ga)
    m = np.array([[a, b * math.cos(ga), c * math.cos(be)],
                  [0, b * math.sin(ga), m23],
                  [0, 0, math.sqrt(c * c - (c * math.cos(be)) ** 2 - m23 ** 2)]])
    return m / A0  # fractional -> Cartesian bohr


def distinct(points, m, tol):
    """The fractional points reduced into [0, 1), each distinct one once."""
    out = []
    for p in points:
        p = p - np.floor(p)
        p[p > 1.0 - 1e-9] = 0.0
        if not any(np.linalg.norm(m @ ((p - q) - np.round(p - q))) < tol for q in out):
            out.append(p)
    return out


# ---------------------------------------------------------------- search --

class Density:
    def __init__(self, fixture):
        base = os.path.join(TOP, 'tests', 'fixtures', 'topology', fixture)
        self.cell, symm, latt, scat = read_master(os.path.join(base, 'vq.mas'))
        asym = read_parameters(os.path.join(base, 'vq.inp'))
        elements = sorted({a[0] for a in asym})
        bank = read_bank(os.path.join(TOP, 'data', 'vq.bnk_RHF_CR'), elements)
        self.m = metric(self.cell)
        self.minv = np.linalg.inv(self.m)
        self.ops = operators(symm, latt)
        self.rc = CUTOFF / A0
        kinds = {}
        sites, kind_of = [], []
        for el, xyz, pv in asym:
            key = (el, round(pv, 6))
            if key not in kinds:
                kinds[key] = Atom(bank[el], scat[el], pv)
            images = distinct([r @ np.array(xyz) + t for r, t in self.ops], self.m, 1e-3)
            sites += images
            kind_of += [kinds[key]] * len(images)
        self.cell_sites = np.array(sites)
        # The atoms within the cut-off of any point of the cell.
        heights = 1.0 / np.linalg.norm(self.minv, axis=1)  # bohr
        reach = [int(math.ceil(self.rc / h)) + 1 for h in heights]
        pos, kind = [], []
        for s, k in zip(sites, kind_of):
            for t in np.ndindex(*(2 * r + 1 for r in reach)):
                f = s + np.array(t) - np.array(reach)
                if all(-self.rc / h - 1e-9 <= x <= 1 + self.rc / h + 1e-9 for x, h in zip(f, heights)):
                    pos.append(self.m @ f)
                    kind.append(k)
        self.pos = np.array(pos)
        self.kinds = list(kinds.values())
        self.kind = np.array([self.kinds.index(k) for k in kind])

    def to_cell(self, x):
        f = self.minv @ x
        return self.m @ (f - np.floor(f))

    def at(self, x):
        """rho, gradient, Hessian (atomic units) at the Cartesian point x (bohr)."""
        x = self.to_cell(x)
        d = x - self.pos
        r = np.linalg.norm(d, axis=1)
        near = r < self.rc
        rho, g, h = 0.0, np.zeros(3), np.zeros((3, 3))
        for k, atom in enumerate(self.kinds):
            sel = near & (self.kind == k)
            if not sel.any():
                continue
            rr = r[sel]
            u = d[sel] / rr[:, None]
            f0, f1, f2 = atom.radial(rr)
            rho += f0.sum()
            g += (f1[:, None] * u).sum(axis=0)
            h += np.einsum('i,ij,ik->jk', f2 - f1 / rr, u, u) + np.eye(3) * (f1 / rr).sum()
        return rho, g, h

    def gradient_grid(self, n):
        """|grad rho| on the n0 x n1 x n2 grid of fractional nodes i / n."""
        axes = [np.arange(k) / k for k in n]
        frac = np.stack(np.meshgrid(*axes, indexing='ij'), axis=-1).reshape(-1, 3)
        pts = frac @ self.m.T
        g = np.zeros_like(pts)
        block = 2048
        # rho'(r) / r from a fine table: only the starts of the searches come from it.
        table_r = np.linspace(1e-4, self.rc, 40001)
        for k, atom in enumerate(self.kinds):
            table = atom.radial(table_r)[1] / table_r
            apos = self.pos[self.kind == k]
            for s in range(0, len(pts), block):
                p = pts[s:s + block]
                d = p[:, None, :] - apos[None, :, :]
                r = np.linalg.norm(d, axis=2)
                w = np.where(r < self.rc, np.interp(r, table_r, table), 0.0)
                g[s:s + block] += np.einsum('pa,pac->pc', w, d)
        return frac, np.linalg.norm(g, axis=1).reshape(n)

    def newton(self, x):
        for _ in range(200):
            with np.errstate(all='ignore'):
                rho, g, h = self.at(x)
            if not (np.isfinite(rho) and np.isfinite(g).all() and np.isfinite(h).all()):
                return None
            if np.linalg.norm(g) < 1e-11:
                return x, rho, g, h
            try:
                step = np.linalg.solve(h, g)
            except np.linalg.LinAlgError:
                return None
            length = np.linalg.norm(step)
            if length > 0.1:
                step *= 0.1 / length
            x = x - step
        return None


def main():
    fixture = sys.argv[1]
    dens = Density(fixture)
    m = dens.m
    # Nodes about 0.1 A apart, an even number along each edge, so that the
    # points with coordinates 0 and 1/2 (the inversion centres of most
    # settings, critical points of any density of the crystal) are nodes.
    n = [2 * int(math.ceil(np.linalg.norm(m[:, k]) * A0 / 0.2)) for k in range(3)]
    frac, gnorm = dens.gradient_grid(n)
    # Nodes where |grad rho| is lowest along each of the three grid lines
    # through them (a weaker test than among all 26 neighbours, so that two
    # critical points close together in a flat region both get a start).
    lowest = np.ones(n, bool)
    for axis in range(3):
        for shift in (1, -1):
            lowest &= gnorm <= np.roll(gnorm, shift, axis=axis)
    nuclei = dens.cell_sites

    def on_nucleus(fx):
        return any(np.linalg.norm(m @ ((fx - s) - np.round(fx - s))) * A0 < 0.01 for s in nuclei)

    starts = [f for f in frac[lowest.reshape(-1)] if not on_nucleus(f)]
    points = []  # (fractional in [0, 1), type, rho, lap)
    for f in starts:
        got = dens.newton(m @ f)
        if got is None:
            continue
        x, rho, g, h = got
        fx = dens.minv @ x
        fx -= np.floor(fx)
        # A search that ends on a nucleus has met its cusp.
        if on_nucleus(fx):
            continue
        ev = np.linalg.eigvalsh(h)
        if min(abs(ev)) < 1e-8:
            continue
        negative = int((ev < 0).sum())
        if any(np.linalg.norm(m @ ((fx - p[0]) - np.round(fx - p[0]))) * A0 < 1e-4 for p in points):
            continue
        points.append((fx, negative, rho, ev.sum()))
    # Sets of symmetry images.
    names = {3: '(3,-3)', 2: '(3,-1)', 1: '(3,+1)', 0: '(3,+3)'}
    orbits, used = [], [False] * len(points)
    for i, (fx, t, rho, lap) in enumerate(points):
        if used[i]:
            continue
        images = distinct([r @ fx + tr for r, tr in dens.ops], m, 1e-4 / A0)
        for j, q in enumerate(points):
            if not used[j] and any(np.linalg.norm(m @ ((q[0] - y) - np.round(q[0] - y))) * A0 < 1e-3 for y in images):
                used[j] = True
        orbits.append((t, rho, lap, images))
    orbits.sort(key=lambda o: (-o[0], -o[1]))
    count = {k: 0 for k in range(4)}
    for t, _, _, images in orbits:
        count[t] += len(images)
    nn = len(nuclei) + count[3]
    print('# Critical points of the crystal density of tests/fixtures/topology/%s (spherical free atoms, the' % fixture)
    print('# atoms within %.1f A of a point), each set of symmetry images once: type, rho (e/A^3), Laplacian' % CUTOFF)
    print('# (e/A^5), the number of images in the cell, then their fractional coordinates.  Made by')
    print('# tests/topology/make_cp_reference.py (numpy %s, gemmi %s) from %d starts on a %d x %d x %d grid.'
          % (np.__version__, gemmi.__version__, len(starts), n[0], n[1], n[2]))
    print('cell n %d b %d r %d c %d' % (nn, count[2], count[1], count[0]))
    for t, rho, lap, images in orbits:
        print('%s %.6f %.5f %d' % (names[t], rho / A0 ** 3, lap / A0 ** 5, len(images)))
        for y in sorted(images, key=lambda v: tuple(v)):
            print('  %.6f %.6f %.6f' % tuple(y))
    if nn - count[2] + count[1] - count[0] != 0:
        sys.exit('n - b + r - c is not 0: the search missed points')


if __name__ == '__main__':
    main()
