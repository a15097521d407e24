#!/usr/bin/python3
"""Reference numbers of the vqmaps tests on the thpp Fourier file
(tests/fixtures/maps/fourier: vq.fou, thpp.mas), computed with numpy alone.

The coefficients Fobs exp(i phase) - Fmod1 of every reflection in the
sin(theta)/lambda window are expanded over the four operators of P2_1/n by
the textbook rule F(h R) = F(h) exp(-2 pi i h.t) (F(000) halved); the
distinct indices of one Friedel half and their octant classes are counted.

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
coef = fobs - fmod1
f000 = 0.0
independent = 0
terms = {}
for h, f, vals in zip(hkl, coef, v):
    origin = not h.any()
    if origin and vals[0] > 0:
        f000 = vals[0]
    elif not (0.001 <= stol(h) <= 2.0):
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
        terms.setdefault(p, []).append(np.conj(fk) if inverted else fk)

nterms = sum(len(x) for x in terms.values())
octants = {(abs(p[0]), abs(p[1]), p[2]) for p in terms}
print("volume %.6f" % volume)
print("f000 %.2f" % f000)
print("independent %d" % independent)
print("terms %d" % nterms)
print("octant %d" % len(octants))
