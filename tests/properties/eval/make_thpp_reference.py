#!/usr/bin/python3
"""Density of thpp's refined spherical-atom model, summed independently.

The model of tests/fixtures/properties/thpp (vq.res of the README example,
refined with spherical atoms, kappa 1) is the sum over atoms of
rho_core(r) + Pv/Nval rho_val(r), each shell the occupation-weighted sum of
squared Slater-type orbitals of the databank (data/vq.bnk_RHF_CR) divided by
4 pi, the core/valence split and the occupations taken from the SCAT table of
vq.mas; populations of the parameter file are per occupied site, the model
holds full atoms (Pv / occupancy); atoms farther than the cut-off radius
(3 A) add nothing.  Only interatomic distances enter, so the orthogonal frame
chosen here need not be the program's.

Writes thpp_reference.txt: for each atom the density at its nucleus (e/A^3)
and, for 11 points from C(1) + 1e-4 d to F(1) + 1e-4 d (d the tenth of the
bond), the distance from the first point and the density; then the net
charges Z - core - Pv of the spherical atoms, their sum and the length of
their dipole about the centre of mass (atomic masses of the databank), in
debye (2.54175 D per e bohr).
"""
import math
import os
import re

import numpy as np

A0 = 0.529177249
RCUT = 3.0
here = os.path.dirname(os.path.abspath(__file__))
top = os.path.normpath(os.path.join(here, "..", "..", ".."))
fixture = os.path.join(top, "tests", "fixtures", "properties", "thpp")

# Cell and SCAT table of the master file.
cell = None
scat = {}
order = []
with open(os.path.join(fixture, "vq.mas")) as f:
    in_scat = False
    for line in f:
        w = line.split()
        if not w or w[0].startswith("!"):
            continue
        if w[0] == "CELL":
            cell = [float(v) for v in w[1:7]]
        elif w[0] == "SCAT":
            in_scat = True
            order = w[4:]
        elif in_scat and w[0] == "END":
            in_scat = False
        elif in_scat:
            occ = [int(v) for v in w[4:4 + 18] if re.fullmatch(r"-?\d+", v)]
            scat[w[0].upper()] = dict(zip(order, occ))

# Parameter file: atoms (label, fractional xyz, occupancy, Pv).
atoms = []
with open(os.path.join(fixture, "vq.res")) as f:
    lines = [l for l in f if not l.startswith("!")]
i = 0
while i < len(lines):
    w = lines[i].split()
    if len(w) == 16 and re.match(r"[A-Z][a-z]?\(", w[0]):
        frac = [float(v) for v in w[12:15]]
        occ = float(w[15])
        pv = float(lines[i + 2].split()[0])
        atoms.append((w[0], frac, occ, pv / occ))
        i += 3
        continue
    i += 1

a, b, c, al, be, ga = cell
al, be, ga = (math.radians(v) for v in (al, be, ga))
v = a * b * c * math.sqrt(1 - math.cos(al) ** 2 - math.cos(be) ** 2 - math.cos(ga) ** 2
                          + 2 * math.cos(al) * math.cos(be) * math.cos(ga))
M = np.array([[a, b * math.cos(ga), c * math.cos(be)],
              [0, b * math.sin(ga), c * (math.cos(al) - math.cos(be) * math.cos(ga)) / math.sin(ga)],
              [0, 0, v / (a * b * math.sin(ga))]])
pos = {lab: M @ np.array(fr) for lab, fr, _, _ in atoms}


# Databank orbitals: element -> {orbital: [(coefficient, exponent, n)]}.
MASS = {}


def read_bank(elements):
    text = open(os.path.join(top, "data", "vq.bnk_RHF_CR")).read().splitlines()
    text = [l for l in text if not l.startswith("!")]
    out = {}
    k = 0
    while k < len(text):
        m = re.match(r"^(\S+)\s*:", text[k])
        if m and m.group(1).upper() in elements:
            el = m.group(1).upper()
            MASS[el] = float(text[k].split(":")[1].split()[1])
            k += 3  # element, SPH, SZ lines
            orbline = text[k]
            while orbline.rstrip().endswith("="):
                k += 1
                orbline = orbline.rstrip()[:-1] + " " + text[k]
            w = orbline.split()
            orbs = [(w[j], int(w[j + 1]), int(w[j + 2])) for j in range(0, len(w), 3)]
            k += 1
            funcs = {}
            for name, _, nf in orbs:
                vals = []
                while len(vals) < 3 * nf:
                    vals += [float(x) for x in text[k].split()]
                    k += 1
                funcs[name] = [(vals[3 * j], vals[3 * j + 1], int(vals[3 * j + 2])) for j in range(nf)]
            out[el] = funcs
            continue
        k += 1
    return out


bank = read_bank({"C", "N", "F"})


def orbital(funcs, r):
    s = 0.0
    for coef, zeta, n in funcs:
        norm = (2 * zeta) ** (n + 0.5) / math.sqrt(math.factorial(2 * n))
        s += coef * norm * r ** (n - 1) * math.exp(-zeta * r)
    return s


def atom_density(el, pv, r_ang):
    """e/A^3 at r Angstrom: core plus Pv/Nval times the valence shell."""
    r = r_ang / A0
    core = val = 0.0
    nval = 0
    for name, occ in scat[el].items():
        if occ == 0:
            continue
        rho = abs(occ) * orbital(bank[el][name], r) ** 2 / (4 * math.pi)
        if occ > 0:
            core += rho
        else:
            val += rho
            nval += -occ
    return (core + pv / nval * val) / A0 ** 3


def density(p):
    s = 0.0
    for lab, _, _, pv in atoms:
        d = float(np.linalg.norm(p - pos[lab]))
        if d > RCUT:
            continue
        s += atom_density(re.match(r"[A-Z][a-z]?", lab).group(0).upper(), pv, max(d, 1e-9))
    return s


with open(os.path.join(here, "thpp_reference.txt"), "w") as out:
    out.write("# ATOM label rho(nucleus) e/A^3, in the order of vq.res\n")
    for lab, _, _, _ in atoms:
        out.write(f"ATOM {lab:8s} {density(pos[lab]):.12e}\n")
    out.write("# LINE C(1) F(1) 11: distance (A) from the first point, rho e/A^3\n")
    c1, f1 = pos["C(1)"], pos["F(1)"]
    d = (f1 - c1) / 10
    p = c1 + 1e-4 * d
    for m in range(11):
        out.write(f"LINE {m * np.linalg.norm(d):.8f} {density(p + m * d):.12e}\n")

    zs = {"C": 6, "N": 7, "F": 9}
    total = 0.0
    mass = 0.0
    centre = np.zeros(3)
    for lab, _, _, pv in atoms:
        el = re.match(r"[A-Z][a-z]?", lab).group(0).upper()
        mass += MASS[el]
        centre += MASS[el] * pos[lab]
    centre /= mass
    dip = np.zeros(3)
    for lab, _, _, pv in atoms:
        el = re.match(r"[A-Z][a-z]?", lab).group(0).upper()
        core = sum(o for o in scat[el].values() if o > 0)
        q = zs[el] - core - pv
        total += q
        dip += q * (pos[lab] - centre) / A0
    out.write(f"CHARGE {total:.10f}\n")
    out.write(f"DIPOLE {2.54175 * np.linalg.norm(dip):.10f}\n")
