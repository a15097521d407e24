#!/usr/bin/python3
"""Reference Gram-Charlier displacement factors and structure factors, from cctbx.

Our convention (temp in src/refine/angular.cpp).  The third- and fourth-order
coefficients are those of the Miller-index monomials, one per distinct
monomial, stored times 10^3 (C) and 10^4 (D), in the monomial order

  C:  hhh kkk lll hhk hkk hhl hll kkl kll hkl
  D:  hhhh kkkk llll hhhk hkkk hhhl hlll kkkl klll hhkk hhll kkll hhkl hkkl hkll

and the factor of the transformed indices h' is

  T (1 + Sd) - i T Sc,  Sc = sum_k p3_k m3_k (4/3) pi^3 10^-3 C_k,
                        Sd = sum_k p4_k m4_k (2/3) pi^4 10^-4 D_k,

with p_k the monomial of h', m_k the number of distinct permutations of its
indices (1, 3 or 6 at order 3; 1, 4, 6 or 12 at order 4) and T the harmonic
factor exp(-2 pi^2 sum U_ij h'_i h'_j a*_i a*_j).

cctbx (cctbx.anharmonic.gram_charlier, scitbx tensors) stores the same
symmetric tensors, one value per distinct index triple / quadruple i <= j <=
k (<= l), in lexicographic order

  C:  000 001 002 011 012 022 111 112 122 222
  D:  0000 0001 0002 0011 0012 0022 0111 0112 0122 0222 1111 1112 1122 1222 2222

(0 = h, 1 = k, 2 = l), and gram_charlier.calculate(h) returns
1 + (2/3) pi^4 sum m D h^4 - i (4/3) pi^3 sum m C h^3, the multiplicities m
applied by the tensor itself.  So the mapping is

  C_ours[k] = 10^3 C_cctbx[CCTBX3[k]],  D_ours[k] = 10^4 D_cctbx[CCTBX4[k]]

with CCTBX3 = 0 6 9 1 3 2 5 7 8 4 and CCTBX4 = 0 10 14 1 6 2 9 11 13 3 5 12 4 7 8,
and no change of sign: our factor is T times cctbx's.  Both sum over the
symmetry operators with the Gram-Charlier factor taken at h' = h R, and both
use F = sum f exp(+2 pi i h.x).  The mapping is checked here against cctbx's
gradient coefficients, and every value written is checked against an
independent numpy evaluation (full 3x3x3 and 3x3x3x3 tensors, all operators of
the group) before it is written.

Outputs (run once with /usr/bin/python3 from the source tree; committed and
read by test_gc_reference, which needs no Python):

- data/gc_factors.txt: a triclinic cell, sets of U (as U_cif), C and D (our
  order and scale) and for each set reflections h k l with cctbx's harmonic
  factor T and Gram-Charlier factor (real, imaginary).  The last set has
  D = 0 (a third-order atom).
- data/sf_gc_<model>.txt: structure factors by cctbx.xray direct summation
  of small structures with Gram-Charlier atoms, in the layout of
  make_sf_reference.py (atom type 3: C only, 4: C and D) with a "gc" line of
  the 10 C and 15 D (our order and scale) after each such atom.
"""
import cmath
import itertools
import math
import os
import sys

import numpy as np
from cctbx import adptbx, anharmonic, crystal, miller, xray
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
from make_sf_reference import GAUSS  # noqa: E402  the same made-up form factors

OURS3 = ["000", "111", "222", "001", "011", "002", "022", "112", "122", "012"]
OURS4 = ["0000", "1111", "2222", "0001", "0111", "0002", "0222", "1112", "1222", "0011", "0022",
         "1122", "0012", "0112", "0122"]


def lexicographic(rank):
    return ["".join(str(i) for i in idx) for idx in itertools.combinations_with_replacement(range(3), rank)]


CCTBX3 = [lexicographic(3).index(s) for s in OURS3]
CCTBX4 = [lexicographic(4).index(s) for s in OURS4]
assert CCTBX3 == [0, 6, 9, 1, 3, 2, 5, 7, 8, 4]
assert CCTBX4 == [0, 10, 14, 1, 6, 2, 9, 11, 13, 3, 5, 12, 4, 7, 8]


def multiplicity(s):
    m = math.factorial(len(s))
    for c in "012":
        m //= math.factorial(s.count(c))
    return m


def to_cctbx(c_ours, d_ours):
    c = [0.0] * 10
    d = [0.0] * 15
    for k, j in enumerate(CCTBX3):
        c[j] = c_ours[k] * 1e-3
    for k, j in enumerate(CCTBX4):
        d[j] = d_ours[k] * 1e-4
    return anharmonic.gram_charlier(flex.double(c), flex.double(d))


def warm_up():
    """cctbx fills the index multiplicities of its tensors on first use, and the
    first gram_charlier.calculate of a process reads some of them before they
    are set (it returns 1 for h = (1, 0, 0) and C_000 != 0), as do
    gradient_coefficients before any calculate.  One throwaway call sets them
    up; the numpy checks below would catch a wrong value anyway."""
    to_cctbx([1.0] * 10, [1.0] * 15).calculate((1, 1, 1))


def check_mapping():
    """cctbx's gradient coefficients are monomial times multiplicity, in its order."""
    gc = to_cctbx([0.0] * 10, [0.0] * 15)
    h = (2, -3, 5)
    g = gc.gradient_coefficients(h)
    f3 = -4.0 / 3.0 * math.pi ** 3
    f4 = 2.0 / 3.0 * math.pi ** 4
    for k, s in enumerate(OURS3):
        want = multiplicity(s) * math.prod(h[int(c)] for c in s) * f3
        got = g[CCTBX3[k]]
        assert abs(got.real) == 0 and abs(got.imag - want) < 1e-9 * abs(want), (s, got, want)
    for k, s in enumerate(OURS4):
        want = multiplicity(s) * math.prod(h[int(c)] for c in s) * f4
        got = g[10 + CCTBX4[k]]
        assert abs(got.imag) == 0 and abs(got.real - want) < 1e-9 * abs(want), (s, got, want)


def full_tensor(vals, names, scale):
    rank = len(names[0])
    t = np.zeros((3,) * rank)
    for v, s in zip(vals, names):
        for perm in set(itertools.permutations(s)):
            t[tuple(int(c) for c in perm)] = v * scale
    return t


def numpy_gc(c_ours, d_ours, h):
    """1 + (2 pi i)^3/3! C h h h + (2 pi i)^4/4! D h h h h, full tensors."""
    h = np.array(h, dtype=float)
    c = full_tensor(c_ours, OURS3, 1e-3)
    d = full_tensor(d_ours, OURS4, 1e-4)
    s3 = np.einsum("ijk,i,j,k", c, h, h, h)
    s4 = np.einsum("ijkl,i,j,k,l", d, h, h, h, h)
    return 1.0 + (2j * math.pi) ** 3 / 6.0 * s3 + (2j * math.pi) ** 4 / 24.0 * s4


def close(a, b, tol=1e-12):
    return abs(a - b) <= tol * max(1.0, abs(b))


# ------------------------------------------------------------ the factors --

FACTOR_CELL = (6.41, 7.83, 9.17, 81.3, 76.9, 68.4)
# U_cif, C (x 10^3) and D (x 10^4) of the Miller-index monomials, our order.
# Sizes give Gram-Charlier corrections of a few to some tens of per cent at
# the largest indices used, as refined in heavy-atom structures.
FACTOR_SETS = [
    ((0.0132, 0.0157, 0.0119, 0.0021, -0.0034, 0.0012),
     [2.1e-3, -1.3e-3, 0.7e-3, 0.9e-3, -0.6e-3, 1.4e-3, -0.35e-3, 0.45e-3, -0.8e-3, 1.1e-3],
     [3.2e-5, 1.1e-5, 0.6e-5, -1.4e-5, 0.9e-5, 2.1e-5, -0.5e-5, 0.75e-5, -1.2e-5, 1.7e-5, -0.8e-5,
      0.4e-5, 1.3e-5, -0.65e-5, 0.95e-5]),
    ((0.0214, 0.0189, 0.0251, -0.0043, 0.0061, -0.0027),
     [-4.6e-3, 3.1e-3, -2.2e-3, 1.9e-3, 2.7e-3, -1.5e-3, 0.85e-3, -2.4e-3, 1.2e-3, -3.3e-3],
     [-6.1e-5, 4.3e-5, 2.8e-5, 3.6e-5, -2.9e-5, -4.4e-5, 1.8e-5, -2.2e-5, 3.1e-5, 5.2e-5, 2.6e-5,
      -1.7e-5, -3.9e-5, 2.4e-5, -1.3e-5]),
    # third order only
    ((0.0098, 0.0111, 0.0104, 0.0009, 0.0018, -0.0007),
     [1.6e-3, 2.4e-3, -1.9e-3, -0.7e-3, 1.3e-3, 0.55e-3, -1.1e-3, 0.95e-3, 0.4e-3, -1.75e-3],
     [0.0] * 15),
]
FACTOR_HKL = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (2, -1, 3), (-3, 4, -2), (5, 2, -1), (0, -6, 4), (7, -3, 5),
              (-4, -5, 6), (8, 1, -7), (3, 9, 2), (-6, 7, 8), (10, -4, 3), (-2, -8, -9), (6, 6, 6),
              (-9, 5, 10), (4, -10, -5), (11, 3, -8), (1, 1, 12), (-12, 7, 2)]


def write_factors(path):
    cs = crystal.symmetry(unit_cell=FACTOR_CELL, space_group_symbol="P 1")
    uc = cs.unit_cell()
    with open(path, "w") as out:
        out.write("# Gram-Charlier factors by cctbx.anharmonic.gram_charlier (tests/refine/make_gc_reference.py)\n")
        out.write("# set: n U11 U22 U33 U12 U13 U23 (U_cif) C1..C10 (x 10^3) D1..D15 (x 10^4), our order\n")
        out.write("# fac: h k l T ReGC ImGC; the whole factor is T (ReGC + i ImGC)\n")
        out.write("cell %s\n" % " ".join("%.6f" % v for v in FACTOR_CELL))
        for n, (u, c, d) in enumerate(FACTOR_SETS, 1):
            gc = to_cctbx(c, d)
            ustar = adptbx.u_cif_as_u_star(uc, u)
            out.write("set %d %s %s %s\n" % (n, " ".join("%.6f" % v for v in u),
                                             " ".join("%.17g" % v for v in c), " ".join("%.17g" % v for v in d)))
            biggest = 0.0
            for h in FACTOR_HKL:
                t = adptbx.debye_waller_factor_u_star(h, ustar)
                g = gc.calculate(h)
                assert close(g, numpy_gc(c, d, h)), (n, h, g)
                biggest = max(biggest, abs(g - 1.0))
                out.write("fac %d %d %d %.17g %.17g %.17g\n" % (h + (t, g.real, g.imag)))
            print("set %d: largest |GC - 1| %.3f" % (n, biggest))


# --------------------------------------------------------- the structures --


def atom(label, kind, site, u, fp=0.0, fdp=0.0, c=None, d=None):
    return dict(label=label, kind=kind, site=site, u=u, fp=fp, fdp=fdp, c=c, d=d)


C_FE = [2.3e-3, -1.6e-3, 0.9e-3, 1.2e-3, -0.75e-3, 1.5e-3, -0.45e-3, 0.6e-3, -1.05e-3, 1.35e-3]
D_FE = [3.6e-5, 1.4e-5, 0.8e-5, -1.6e-5, 1.1e-5, 2.3e-5, -0.7e-5, 0.9e-5, -1.3e-5, 1.9e-5, -0.9e-5,
        0.5e-5, 1.5e-5, -0.8e-5, 1.0e-5]
C_S = [-1.4e-3, 2.2e-3, -0.8e-3, 0.65e-3, 1.7e-3, -1.2e-3, 0.5e-3, -0.95e-3, 1.1e-3, -0.6e-3]

MODELS = {
    # non-centrosymmetric: a fourth-order anomalous Fe, a third-order S
    "p21": dict(
        cell=(7.12, 9.34, 11.56, 90.0, 104.3, 90.0),
        symbol="P 1 21 1",
        dmin=0.75,
        atoms=[
            atom("FE1", "Fe", (0.1234, 0.2500, 0.3877), (0.0121, 0.0153, 0.0112, 0.0012, 0.0031, -0.0008),
                 fp=0.345, fdp=0.844, c=C_FE, d=D_FE),
            atom("S1", "S", (0.4411, 0.0732, 0.1618), (0.0189, 0.0211, 0.0176, -0.0021, 0.0044, 0.0017),
                 fp=0.110, fdp=0.124, c=C_S),
            atom("O1", "O", (0.7320, 0.4120, 0.0930), (0.0251, 0.0302, 0.0223, 0.0034, 0.0061, -0.0043)),
            atom("C1", "C", (0.9050, 0.8420, 0.7310), (0.0288, 0.0241, 0.0309, -0.0052, 0.0071, 0.0029)),
        ]),
    # centrosymmetric without dispersion: the Gram-Charlier atoms in general
    # positions (their inversion partners carry -C)
    "p21c": dict(
        cell=(8.03, 6.71, 12.88, 90.0, 97.6, 90.0),
        symbol="P 1 21/c 1",
        dmin=0.8,
        atoms=[
            atom("FE1", "Fe", (0.1420, 0.3310, 0.4120), (0.0143, 0.0122, 0.0167, 0.0011, 0.0029, -0.0013),
                 c=C_FE, d=D_FE),
            atom("S1", "S", (0.2210, 0.1370, 0.0480), (0.0231, 0.0282, 0.0205, 0.0031, 0.0052, -0.0036),
                 c=C_S),
            atom("N1", "N", (0.3810, 0.7120, 0.2230), (0.0199, 0.0245, 0.0211, -0.0022, 0.0041, 0.0018)),
        ]),
    # the same with dispersion on the fourth-order atom
    "p21c_anom": None,
}


def derived():
    anom = dict(MODELS["p21c"])
    anom["atoms"] = [dict(a, fp=0.345, fdp=0.844) if a["label"] == "FE1" else a for a in anom["atoms"]]
    MODELS["p21c_anom"] = anom


def atom_type(a):
    return 2 if a["c"] is None else (3 if a["d"] is None else 4)


def coefficients(a):
    c = a["c"] or [0.0] * 10
    d = a["d"] or [0.0] * 15
    return c, d


def build(model):
    cs = crystal.symmetry(unit_cell=model["cell"], space_group_symbol=model["symbol"])
    uc = cs.unit_cell()
    scatterers = flex.xray_scatterer()
    for a in model["atoms"]:
        sc = xray.scatterer(label=a["label"], site=a["site"], occupancy=1.0, scattering_type=a["label"])
        sc.u_star = adptbx.u_cif_as_u_star(uc, a["u"])
        sc.flags.set_use_u_iso(False)
        sc.flags.set_use_u_aniso(True)
        sc.fp = a["fp"]
        sc.fdp = a["fdp"]
        if a["c"] is not None:
            sc.anharmonic_adp = to_cctbx(*coefficients(a))
        scatterers.append(sc)
    xs = xray.structure(crystal_symmetry=cs, scatterers=scatterers)
    custom = {}
    for a in model["atoms"]:
        aa, bb, c = GAUSS[a["kind"]]
        custom[a["label"]] = xray_scattering.gaussian(aa, bb, c)
    xs.scattering_type_registry(custom_dict=custom)
    return cs, xs


def numpy_f(cs, model, h):
    """F(h) summed over every operator of the group, independent of cctbx's sum."""
    uc = cs.unit_cell()
    s = uc.stol(h)
    total = 0j
    for a in model["atoms"]:
        aa, bb, c0 = GAUSS[a["kind"]]
        f = c0 + sum(ak * math.exp(-bk * s * s) for ak, bk in zip(aa, bb)) + a["fp"] + 1j * a["fdp"]
        ustar = adptbx.u_cif_as_u_star(uc, a["u"])
        c, d = coefficients(a)
        for op in cs.space_group().all_ops():
            r = np.array(op.r().as_double()).reshape(3, 3)
            t = np.array(op.t().as_double())
            hr = tuple(int(round(v)) for v in np.array(h) @ r)
            phase = 2 * math.pi * (np.dot(hr, a["site"]) + np.dot(h, t))
            total += f * cmath.exp(1j * phase) * adptbx.debye_waller_factor_u_star(hr, ustar) * numpy_gc(c, d, hr)
    return total


def write_structure(name, model, out):
    cs, xs = build(model)
    uc = cs.unit_cell()
    sg = cs.space_group()
    ms = miller.build_set(crystal_symmetry=cs, anomalous_flag=True, d_min=model["dmin"])
    # every seventh reflection keeps the file small and still covers all classes
    ms = ms.select(flex.bool([i % 7 == 0 for i in range(ms.size())]))
    fc = ms.structure_factors_from_scatterers(xray_structure=xs, algorithm="direct").f_calc()
    out.write("# structure factors by cctbx.xray direct summation with Gram-Charlier atoms"
              " (tests/refine/make_gc_reference.py)\n")
    out.write("# atom: label x y z weight itype U11 U22 U33 U12 U13 U23 f' f'' a1 b1 .. a6 b6 c"
              " (itype 2 harmonic, 3 with C, 4 with C and D)\n")
    out.write("# gc: C1..C10 (x 10^3) D1..D15 (x 10^4) of the atom above, our order\n")
    out.write("# op: R11 R12 R13 R21 .. R33 t1 t2 t3, x' = R x + t\n")
    out.write("# refl: h k l sin(theta)/lambda ReF ImF\n")
    out.write("model %s\n" % name)
    out.write("cell %s\n" % " ".join("%.6f" % v for v in model["cell"]))
    out.write("centric %d\n" % (1 if sg.is_centric() else 0))
    out.write("latt %d\n" % sg.n_ltr())
    for i in range(sg.n_smx()):
        op = sg(0, 0, i)
        out.write("op %s %s\n" % (" ".join("%d" % v for v in op.r().num()),
                                  " ".join("%.6f" % v for v in op.t().as_double())))
    for sc, a in zip(xs.scatterers(), model["atoms"]):
        aa, bb, c = GAUSS[a["kind"]]
        coef = [v for k in range(6) for v in (aa[k], bb[k])] + [c]
        out.write("atom %s %.6f %.6f %.6f %.17g %d %s %.6f %.6f %s\n" % (
            a["label"], a["site"][0], a["site"][1], a["site"][2], sc.weight(), atom_type(a),
            " ".join("%.6f" % v for v in a["u"]), a["fp"], a["fdp"], " ".join("%.6f" % v for v in coef)))
        if a["c"] is not None:
            cc, dd = coefficients(a)
            out.write("gc %s %s\n" % (" ".join("%.17g" % v for v in cc), " ".join("%.17g" % v for v in dd)))
    # the Gram-Charlier terms must matter: compare with the harmonic model
    for sc in xs.scatterers():
        sc.anharmonic_adp = None
    harmonic = ms.structure_factors_from_scatterers(xray_structure=xs, algorithm="direct").f_calc()
    change = 0.0
    for hkl, f, f0 in zip(fc.indices(), fc.data(), harmonic.data()):
        ref = numpy_f(cs, model, hkl)
        assert abs(f - ref) <= 1e-10 * max(1.0, abs(ref)), (name, hkl, f, ref)
        change = max(change, abs(f - f0) / max(abs(f0), 1.0))
        out.write("refl %d %d %d %.17g %.17g %.17g\n" % (hkl[0], hkl[1], hkl[2], uc.stol(hkl), f.real, f.imag))
    print("%s: %d reflections, largest relative change by the Gram-Charlier terms %.3f"
          % (name, fc.size(), change))


def main():
    warm_up()
    check_mapping()
    path = os.path.join(HERE, "data", "gc_factors.txt")
    write_factors(path)
    print("wrote", path)
    derived()
    for name, model in MODELS.items():
        path = os.path.join(HERE, "data", "sf_gc_%s.txt" % name)
        with open(path, "w") as out:
            write_structure(name, model, out)
        print("wrote", path)


if __name__ == "__main__":
    main()
