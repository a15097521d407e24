#!/usr/bin/python3
"""Reference numbers of the vqmaps tests on the thpp Fourier file
(tests/fixtures/maps/fourier: vq.fou, vq.res, thpp.mas), computed with numpy
alone.

The coefficients of every reflection in the sin(theta)/lambda window that
P2_1/n does not forbid (h R = h with h.t no whole number for some operator:
h0l with h + l odd, 0k0 with k odd) are expanded over its four operators by the textbook rule
F(h R) = F(h) exp(-2 pi i h.t) (F(000) halved); the distinct indices of one
Friedel half and their octant classes are counted.  The maps are float64
direct sums rho(x) = 2/V sum Re(F(h) exp(-2 pi i h.x)) over these P1 terms
at grid points placed in Cartesian space from the atoms of vq.res, and the
crystal-axes grid a fast Fourier transform of the same coefficients.

Output: the counts, then per map a block
  map <name> <code> <nx> <ny> <nz>
  <the lines of the VQMAPS section that asks vqmaps for this map>
  values
  <nx*ny*nz values, x fastest, then y, then z>
and the minimum, maximum and RMS of the whole default crystal-axes grid.

Run: /usr/bin/python3 tests/maps/make_thpp_reference.py > tests/maps/thpp_reference.txt
"""
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, "..", "fixtures", "maps", "fourier")

# vq.fou: records of 40 bytes framed by their length.
rec = np.dtype([("n0", "<i4"), ("hkl", "<i4", 3), ("v", "<f4", 7), ("n1", "<i4")])
data = np.fromfile(os.path.join(fixture, "vq.fou"), dtype=rec)
assert (data["n0"] == 40).all() and (data["n1"] == 40).all()
hkl = data["hkl"].astype(np.int64)
v = data["v"].astype(np.float64)

# Cell and the reciprocal metric.
for line in open(os.path.join(fixture, "thpp.mas")):
    if line.split()[:1] == ["CELL"]:
        a, b, c, al, be, ga = (float(x) for x in line.split()[1:7])
ca, cb, cg = (np.cos(np.radians(x)) for x in (al, be, ga))
G = np.array([[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca], [a * c * cb, b * c * ca, c * c]])
Gs = np.linalg.inv(G)
volume = np.sqrt(np.linalg.det(G))

# P2_1/n: x,y,z; 1/2-x,1/2+y,1/2-z; and their inverses.
ops = []
for R, t in [(np.diag([1, 1, 1]), [0, 0, 0]), (np.diag([-1, 1, -1]), [0.5, 0.5, 0.5])]:
    ops.append((R, np.array(t)))
    ops.append((-R, -np.array(t)))


def stol(h):
    return 0.5 * np.sqrt(h @ Gs @ h)


def half(k):
    """The index of the Friedel half (l > 0, or l = 0 and k > 0, or ...)
    along the axes a, c, b (the order of increasing cell length) and
    whether it was inverted."""
    p = (k[0], k[2], k[1])
    for x in reversed(p):
        if x != 0:
            return (p, False) if x > 0 else (tuple(-y for y in p), True)
    return p, False


fobs = v[:, 0] * np.exp(1j * v[:, 2])
fmod1 = v[:, 3] + 1j * v[:, 4]
fmod2 = v[:, 5] + 1j * v[:, 6]
f000 = max((vals[0] for h, vals in zip(hkl, v) if not h.any()), default=0.0)


def forbidden(h):
    """A systematic absence: an operator maps h onto itself with a phase shift."""
    return any((h @ R == h).all() and abs(h @ t - round(h @ t)) > 1e-6 for R, t in ops)


def expand(coef):
    """Terms of one Friedel half: index (along a, b, c) -> coefficients."""
    independent = 0
    terms = {}
    for h, f, vals in zip(hkl, coef, v):
        origin = not h.any()
        if not (origin and vals[0] > 0) and not (0.001 <= stol(h) <= 2.0):
            continue
        if forbidden(h):
            continue
        if f == 0:
            continue
        independent += 1
        if origin:
            f = f / 2
        seen = set()
        for R, t in ops:
            k = h @ R
            fk = f * np.exp(-2j * np.pi * (h @ t))
            p, inverted = half(k)
            if p in seen:
                continue
            seen.add(p)
            k = (p[0], p[2], p[1])
            terms.setdefault(k, []).append(np.conj(fk) if inverted else fk)
    return independent, terms


def arrays(terms):
    h = np.array(list(terms.keys()), dtype=np.float64)
    f = np.array([np.mean(x) for x in terms.values()])
    return h, f


def direct(terms, frac):
    """rho at the fractional positions frac (n x 3)."""
    h, f = arrays(terms)
    out = np.empty(len(frac))
    for i in range(0, len(frac), 2000):
        phase = np.exp(-2j * np.pi * (frac[i:i + 2000] @ h.T))
        out[i:i + 2000] = 2.0 / volume * (phase @ f).real
    return out


independent, terms = expand(fobs - fmod1)
nterms = sum(len(x) for x in terms.values())
octants = {(abs(p[0]), abs(p[2]), p[1]) for p in terms}
print("volume %.6f" % volume)
print("f000 %.2f" % f000)
print("absent %d" % sum(1 for h in hkl if forbidden(h) and 0.001 <= stol(h) <= 2.0))
print("independent %d" % independent)
print("terms %d" % nterms)
print("octant %d" % len(octants))

# Atoms of vq.res (label, fractional position).
atoms = {}
for line in open(os.path.join(fixture, "vq.res")):
    w = line.split()
    if len(w) >= 16 and "(" in w[0] and w[0][0].isalpha():
        atoms[w[0]] = np.array([float(x) for x in w[12:15]])

# Orthogonalisation: a along x, b in the x-y plane.
sg = np.sin(np.radians(ga))
M = np.array([[a, b * cg, c * cb], [0, b * sg, c * (ca - cb * cg) / sg], [0, 0, volume / (a * b * sg)]])
Mi = np.linalg.inv(M)


def unit(x):
    return x / np.linalg.norm(x)


def plane_axes(p1, p2, p3, perp=False, nocenter=False):
    """Origin (Cartesian) and the rows X, Y, Z of a three-point grid."""
    P1, P2, P3 = (M @ p for p in (p1, p2, p3))
    X = unit(P2 - P1)
    Z = unit(np.cross(X, P3 - P1))
    Y = np.cross(Z, X)
    origin = P1 if nocenter else (P1 + P2 + P3) / 3
    if perp:
        return P1, np.array([Y, Z, X]), P2 - P1
    return origin, np.array([X, Y, Z]), None


def rotate(axes, angle, i, j):
    c, s = np.cos(np.radians(angle)), np.sin(np.radians(angle))
    axes = axes.copy()
    axes[i], axes[j] = c * axes[i] + s * axes[j], c * axes[j] - s * axes[i]
    return axes


def points(origin, axes, lim):
    """Fractional positions of the grid, x fastest."""
    (x0, x1, nx), (y0, y1, ny), (z0, z1, nz) = lim
    xs = np.linspace(x0, x1, nx)
    ys = np.linspace(y0, y1, ny)
    zs = np.linspace(z0, z1, nz) if nz > 1 else np.array([z0])
    Z, Y, X = np.meshgrid(zs, ys, xs, indexing="ij")
    cart = origin + X[..., None] * axes[0] + Y[..., None] * axes[1] + Z[..., None] * axes[2]
    return (cart.reshape(-1, 3)) @ Mi.T


def block(name, code, lim, section, values):
    print("map %s %d %d %d %d" % (name, code, lim[0][2], lim[1][2], lim[2][2]))
    print(section.strip("\n"))
    print("values")
    for i in range(0, len(values), 6):
        print(" ".join("%.7e" % x for x in values[i:i + 6]))


# 1. The difference map on the plane of the six-membered ring.
lim = ((-3.0, 3.0, 41), (-3.0, 3.0, 41), (0.0, 0.0, 1))
origin, axes, _ = plane_axes(atoms["C(4)"], atoms["C(2)"], atoms["C(10)"])
block("ring", 25, lim, """
SELECT   *fobs *fmod1
GRID     *3-points
ATOM     label C(4) *mark
ATOM     label C(2) *mark
ATOM     label C(10) *mark
LIMITS   xmin -3.0 xmax 3.0 nx 41
LIMITS   ymin -3.0 ymax 3.0 ny 41
LIMITS   zmin 0.0 zmax 0.0 nz 1
""", direct(terms, points(origin, axes, lim)))

# 2. The deformation map Fobs - Fmod2 in a box around the molecule, turned
#    about z by 30 degrees and moved along x.
_, terms2 = expand(fobs - fmod2)
lim = ((-5.0, 5.0, 31), (-5.0, 5.0, 31), (-1.0, 1.0, 5))
origin, axes, _ = plane_axes(atoms["C(4)"], atoms["C(2)"], atoms["C(10)"])
axes = rotate(axes, 30.0, 0, 1)
origin = origin + 0.5 * axes[0]
block("box", 26, lim, """
SELECT   *fobs *fmod2
GRID     *3-points
ATOM     label C(4)
ATOM     label C(2)
ATOM     label C(10)
ROTA     Z 30
TRAN     0.5 0 0
LIMITS   xmin -5.0 xmax 5.0 nx 31
LIMITS   ymin -5.0 ymax 5.0 ny 31
LIMITS   zmin -1.0 zmax 1.0 nz 5
""", direct(terms2, points(origin, axes, lim)))

# 3. The plane perpendicular to the bond C(4)-C(9), 0.3 of the bond from C(4).
lim = ((-2.0, 2.0, 21), (-2.0, 2.0, 21), (0.0, 0.0, 1))
origin, axes, p12 = plane_axes(atoms["C(4)"], atoms["C(9)"], atoms["N(3)"], perp=True)
origin = origin + 0.3 * p12
block("perp", 25, lim, """
SELECT   *fobs *fmod1
GRID     *perp
ATOM     label C(4)
ATOM     label C(9)
ATOM     label N(3)
TRAN     0 0 0.3
LIMITS   xmin -2.0 xmax 2.0 nx 21
LIMITS   ymin -2.0 ymax 2.0 ny 21
LIMITS   zmin 0.0 zmax 0.0 nz 1
""", direct(terms, points(origin, axes, lim)))

# 4. The crystal-axes grid (41 x 41 points on a and b, sections at c = k/40)
#    from a fast Fourier transform: every term and its Friedel mate put on a
#    40 x 40 x 40 grid of coefficients, folded by the period of the grid.
n = 40
grid = np.zeros((n, n, n), dtype=complex)
h, f = arrays(terms)
for k, fk in zip(h.astype(int), f):
    grid[tuple(k % n)] += fk
    grid[tuple(-k % n)] += np.conj(fk)
rho = np.fft.fftn(grid).real / volume  # rho[i, j, k] at (i, j, k) / 40
full = rho[np.arange(41) % n][:, np.arange(41) % n]  # x = 0 .. 1 inclusive
# The default grid: x fastest, then y, sections k = 0 .. 39.
values = np.transpose(full, (2, 1, 0))
block("crystal", 25, ((0.0, 1.0, 41), (0.0, 1.0, 41), (0.25, 0.35, 5)), """
SELECT   *fobs *fmod1
GRID     *crystal
LIMITS   zmin 0.25 zmax 0.35 nz 5
""", values[10:15].reshape(-1))
print("crystal_grid_min %.7e" % values.min())
print("crystal_grid_max %.7e" % values.max())
print("crystal_grid_rms %.7e" % np.sqrt(np.mean(values ** 2)))
