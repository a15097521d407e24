#!/usr/bin/python3
"""Reference structure factors of independent-atom models, from cctbx.

Each model has anisotropic (and some isotropic) displacements, f' and f''
on some atoms, partial occupancies and scattering factors given as six
Gaussians plus a constant, f(s) = c + sum a_k exp(-b_k s^2), s = sin(theta)/
lambda.  cctbx.xray computes F(hkl) by direct summation over every symmetry
operator of the space group with the same 13 coefficients
(eltbx.xray_scattering.gaussian registered as a custom scattering type).

For every model the file lists the cell, whether the group is centric, the
number of lattice points, the operators with the inversion and centring
copies left out (cctbx's smx list: one operator of each pair related by the
inversion, inversion centre at the origin), the atoms with the weight that
multiplies their scattering factor (occupancy times site multiplicity over
the order of the group) and the reflections h k l, s, Re F, Im F.

Run once with the Debian interpreter (/usr/bin/python3) from the source
tree; the outputs tests/refine/data/sf_<model>.txt are committed and read by
test_cal, which needs no Python.
"""
import os

from cctbx import adptbx, crystal, miller, xray
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering

# 6 Gaussians + constant (a1 b1 ... a6 b6 c); made-up but realistic shapes.
GAUSS = {
    "Fe": ([8.12, 5.47, 3.91, 2.68, 2.22, 1.05], [3.21, 0.41, 11.8, 38.5, 0.12, 95.0], 0.52),
    "S": ([5.41, 3.72, 2.33, 1.88, 1.02, 0.61], [1.52, 22.4, 0.31, 56.1, 5.3, 0.05], 0.02),
    "O": ([2.96, 2.45, 1.30, 0.68, 0.42, 0.17], [13.2, 5.60, 0.41, 32.5, 1.05, 0.11], 0.01),
    "N": ([2.55, 2.21, 1.10, 0.71, 0.27, 0.15], [16.8, 6.91, 0.53, 41.0, 1.60, 0.07], 0.005),
    "C": ([2.31, 1.62, 1.02, 0.87, 0.12, 0.06], [20.8, 10.2, 0.57, 51.6, 2.10, 0.09], 0.002),
}


def atom(label, kind, site, u, occ=1.0, fp=0.0, fdp=0.0, iso=False):
    return dict(label=label, kind=kind, site=site, u=u, occ=occ, fp=fp, fdp=fdp, iso=iso)


MODELS = {
    # non-centrosymmetric, monoclinic: anomalous Fe and S, one isotropic atom
    "p21": dict(
        cell=(7.12, 9.34, 11.56, 90.0, 104.3, 90.0),
        symbol="P 1 21 1",
        dmin=0.75,
        atoms=[
            atom("FE1", "Fe", (0.1234, 0.2500, 0.3877), (0.0121, 0.0153, 0.0112, 0.0012, 0.0031, -0.0008),
                 fp=0.345, fdp=0.844),
            atom("S1", "S", (0.4411, 0.0732, 0.1618), (0.0189, 0.0211, 0.0176, -0.0021, 0.0044, 0.0017),
                 fp=0.110, fdp=0.124),
            atom("O1", "O", (0.7320, 0.4120, 0.0930), (0.0251, 0.0302, 0.0223, 0.0034, 0.0061, -0.0043)),
            atom("N1", "N", (0.2770, 0.6610, 0.5530), (0.0215,), occ=0.75, iso=True),
            atom("C1", "C", (0.9050, 0.8420, 0.7310), (0.0288, 0.0241, 0.0309, -0.0052, 0.0071, 0.0029),
                 fp=0.003, fdp=0.002),
        ]),
    # centrosymmetric; the only anomalous scatterer sits on the inversion
    # centre, so B = 0 exactly for k + l odd
    "p21c_centre": dict(
        cell=(8.03, 6.71, 12.88, 90.0, 97.6, 90.0),
        symbol="P 1 21/c 1",
        dmin=0.8,
        atoms=[
            atom("FE1", "Fe", (0.0, 0.0, 0.0), (0.0143, 0.0122, 0.0167, 0.0, 0.0029, 0.0), fp=0.345, fdp=0.844),
            atom("O1", "O", (0.2210, 0.1370, 0.0480), (0.0231, 0.0282, 0.0205, 0.0031, 0.0052, -0.0036)),
            atom("N1", "N", (0.3810, 0.7120, 0.2230), (0.0199, 0.0245, 0.0211, -0.0022, 0.0041, 0.0018)),
            atom("C1", "C", (0.6230, 0.4470, 0.3610), (0.0262,), occ=0.8, iso=True),
        ]),
    # the same structure without anomalous dispersion
    "p21c_plain": None,
    # centrosymmetric with an anomalous atom in a general position as well
    "p21c_general": None,
}


def derived():
    plain = dict(MODELS["p21c_centre"])
    plain["atoms"] = [dict(a, fp=0.0, fdp=0.0) for a in plain["atoms"]]
    MODELS["p21c_plain"] = plain
    general = dict(MODELS["p21c_centre"])
    general["atoms"] = list(general["atoms"]) + [
        atom("S1", "S", (0.1420, 0.3310, 0.4120), (0.0173, 0.0192, 0.0158, 0.0019, 0.0037, -0.0022),
             fp=0.110, fdp=0.124)
    ]
    MODELS["p21c_general"] = general


def build(model):
    cs = crystal.symmetry(unit_cell=model["cell"], space_group_symbol=model["symbol"])
    uc = cs.unit_cell()
    scatterers = flex.xray_scatterer()
    for a in model["atoms"]:
        sc = xray.scatterer(label=a["label"], site=a["site"], occupancy=a["occ"], scattering_type=a["label"])
        if a["iso"]:
            sc.u_iso = a["u"][0]
            sc.flags.set_use_u_iso(True)
            sc.flags.set_use_u_aniso(False)
        else:
            sc.u_star = adptbx.u_cif_as_u_star(uc, a["u"])
            sc.flags.set_use_u_iso(False)
            sc.flags.set_use_u_aniso(True)
        sc.fp = a["fp"]
        sc.fdp = a["fdp"]
        scatterers.append(sc)
    xs = xray.structure(crystal_symmetry=cs, scatterers=scatterers)
    custom = {}
    for a in model["atoms"]:
        aa, bb, c = GAUSS[a["kind"]]
        custom[a["label"]] = xray_scattering.gaussian(aa, bb, c)
    xs.scattering_type_registry(custom_dict=custom)
    return cs, xs


def write(name, model, out):
    cs, xs = build(model)
    uc = cs.unit_cell()
    sg = cs.space_group()
    ms = miller.build_set(crystal_symmetry=cs, anomalous_flag=True, d_min=model["dmin"])
    # every seventh reflection keeps the file small and still covers all classes
    sel = flex.bool([i % 7 == 0 for i in range(ms.size())])
    ms = ms.select(sel)
    fc = ms.structure_factors_from_scatterers(xray_structure=xs, algorithm="direct").f_calc()
    out.write("# structure factors by cctbx.xray direct summation (tests/refine/make_sf_reference.py)\n")
    out.write("# atom: label x y z weight itype U11 U22 U33 U12 U13 U23 (itype 1: Uiso only) f' f'' a1 b1 .. a6 b6 c\n")
    out.write("# op: R11 R12 R13 R21 .. R33 t1 t2 t3, x' = R x + t\n")
    out.write("# refl: h k l sin(theta)/lambda ReF ImF\n")
    out.write("model %s\n" % name)
    out.write("cell %s\n" % " ".join("%.6f" % v for v in model["cell"]))
    out.write("centric %d\n" % (1 if sg.is_centric() else 0))
    out.write("latt %d\n" % sg.n_ltr())
    for i in range(sg.n_smx()):
        op = sg(0, 0, i)
        r = op.r().num()
        t = op.t().as_double()
        out.write("op %s %s\n" % (" ".join("%d" % v for v in r), " ".join("%.6f" % v for v in t)))
    for sc, a in zip(xs.scatterers(), model["atoms"]):
        aa, bb, c = GAUSS[a["kind"]]
        coef = []
        for k in range(6):
            coef += [aa[k], bb[k]]
        coef.append(c)
        u = a["u"] if a["iso"] else a["u"]
        out.write("atom %s %.6f %.6f %.6f %.17g %d %s %.6f %.6f %s\n" % (
            a["label"], a["site"][0], a["site"][1], a["site"][2], sc.weight(), 1 if a["iso"] else 2,
            " ".join("%.6f" % v for v in (list(u) + [0.0] * (6 - len(u)))), a["fp"], a["fdp"],
            " ".join("%.6f" % v for v in coef)))
    for hkl, f in zip(fc.indices(), fc.data()):
        s = uc.stol(hkl)
        out.write("refl %d %d %d %.17g %.17g %.17g\n" % (hkl[0], hkl[1], hkl[2], s, f.real, f.imag))


def main():
    derived()
    here = os.path.dirname(os.path.abspath(__file__))
    for name, model in MODELS.items():
        path = os.path.join(here, "data", "sf_%s.txt" % name)
        with open(path, "w") as out:
            write(name, model, out)
        print("wrote", path)


if __name__ == "__main__":
    main()
