#!/usr/bin/python3
"""Standard uncertainties of the d-orbital populations of a half-occupied
iron atom, propagated from a covariance file.

Writes the covariance file of a refinement of the H2FE fixture
(tests/fixtures/properties/h2fe_half/vq.cov: five unformatted records, each
framed by its length in bytes, little-endian: n and the goodness of fit; the
upper triangle by rows, float32; per variable its atom, its slot code and the
kappa set of the atom, int32) with a random positive definite matrix (fixed
seed) over Fe(1)'s valence population, dipoles, quadrupoles, one octupole and
hexadecapoles, and the valence population of H(1); P00 is not refined.

The parameter file holds populations times the occupancy o = 0.5; those of
the full atom are P / o, and their covariance C / o^2.  The orbital
populations are d = A P with the coefficients of the orbital-population
method for d-shell multipoles (Holladay, Leung and Coppens, Acta Cryst. A39
(1983) 377; the three-decimal numbers as single-precision values), so their
covariance is A (C / o^2) A'.  Writes dpop_su_reference.txt: the s.u. of the
15 multipoles P00 (that of Pv), P20 .. P22-, P40 .. P44- of the full atom,
then those of the 15 orbital populations.  Run with Debian's /usr/bin/python3
(numpy).
"""
import os
import struct

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, "..", "..", "fixtures", "properties", "h2fe_half")

occupancy = 0.5
FE, H = 3, 1
# (atom, slot code): Pv, the dipole P11+, P20..P22-, an octupole, P40..P44-,
# then Pv of H(1).
variables = [(FE, 35), (FE, 37)] + [(FE, t) for t in range(40, 45)] + [(FE, 45)] + \
            [(FE, t) for t in range(52, 61)] + [(H, 35)]
kappa_set = {FE: 2, H: 1}
n = len(variables)

rng = np.random.default_rng(20261219)
r = rng.normal(size=(n, n))
cov = (r @ r.T + n * np.eye(n)) * 1.0e-5
upper = [np.float32(cov[i, j]) for i in range(n) for j in range(i, n)]


def record(payload):
    return struct.pack("<i", len(payload)) + payload + struct.pack("<i", len(payload))


os.makedirs(fixture, exist_ok=True)
with open(os.path.join(fixture, "vq.cov"), "wb") as f:
    f.write(record(struct.pack("<if", n, 1.0)))
    f.write(record(struct.pack("<%df" % len(upper), *upper)))
    f.write(record(struct.pack("<%di" % n, *[a for a, _ in variables])))
    f.write(record(struct.pack("<%di" % n, *[t for _, t in variables])))
    f.write(record(struct.pack("<%di" % n, *[kappa_set[a] for a, _ in variables])))

# The matrix as the file holds it.
c = np.zeros((n, n))
k = 0
for i in range(n):
    for j in range(i, n):
        c[i, j] = c[j, i] = float(upper[k])
        k += 1

# The multipole vector of the method: Pv (+ P00), P20 .. P22-, P40 .. P44-.
slot_of = {35: 0}
slot_of.update({t: t - 39 for t in range(40, 45)})
slot_of.update({t: t - 46 for t in range(52, 61)})
cp = np.zeros((15, 15))
for i, (ai, ti) in enumerate(variables):
    for j, (aj, tj) in enumerate(variables):
        if ai == FE and aj == FE and ti in slot_of and tj in slot_of:
            cp[slot_of[ti], slot_of[tj]] = c[i, j]
cp /= occupancy**2

f32 = lambda v: float(np.float32(v))
a = np.zeros((15, 15))
rows = {
    0: {0: 0.200, 1: 1.039, 6: 1.395},                                   # z2
    1: {0: 0.200, 1: 0.520, 4: 0.943, 6: -0.930, 9: 1.108},              # xz
    2: {0: 0.200, 1: 0.520, 4: -0.943, 6: -0.930, 9: -1.108},            # yz
    3: {0: 0.200, 1: -1.039, 6: 0.233, 13: 1.571},                       # x2-y2
    4: {0: 0.200, 1: -1.039, 6: 0.233, 13: -1.571},                      # xy
    5: {2: 1.088, 7: 2.752},                                             # z2/xz
    6: {3: 1.088, 8: 2.751},                                             # z2/yz
    7: {4: -2.176, 9: 1.919},                                            # z2/x2-y2
    8: {5: -2.176, 10: 1.919},                                           # z2/xy
    9: {5: 1.885, 10: 2.215},                                            # xz/yz
    10: {2: 1.885, 7: -0.794, 11: 2.094},                                # xz/x2-y2
    11: {3: 1.885, 8: -0.794, 12: 2.094},                                # xz/xy
    12: {3: -1.885, 8: 0.794, 12: 2.094},                                # yz/x2-y2
    13: {2: 1.885, 7: -0.794, 11: -2.094},                               # yz/xy
    14: {14: 3.142},                                                     # x2-y2/xy
}
for row, cols in rows.items():
    for col, v in cols.items():
        a[row, col] = f32(v)

su_p = np.sqrt(np.diag(cp))
su_d = np.sqrt(np.diag(a @ cp @ a.T))
with open(os.path.join(here, "dpop_su_reference.txt"), "w") as out:
    out.write("# s.u. of Fe(1) at occupancy 0.5 from ../../fixtures/properties/h2fe_half/vq.cov\n")
    out.write("# multipoles P00 P20 P21+ P21- P22+ P22- P40 P41+ P41- P42+ P42- P43+ P43- P44+ P44-\n")
    out.write(" ".join(f"{v:.8f}" for v in su_p) + "\n")
    out.write("# orbitals z2 xz yz x2-y2 xy z2/xz z2/yz z2/x2-y2 z2/xy xz/yz xz/x2-y2 xz/xy yz/x2-y2 yz/xy x2-y2/xy\n")
    out.write(" ".join(f"{v:.8f}" for v in su_d) + "\n")
