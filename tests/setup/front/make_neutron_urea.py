#!/usr/bin/python3
# Noise-free neutron data of urea, CO(NH2)2 in P -4 21 m, and of fully
# deuterated urea, made once with cctbx's neutron scattering lengths (Debian
# python3-cctbx; V. F. Sears, Neutron News 3, 29 (1992)) and committed:
#   /usr/bin/python3 tests/setup/front/make_neutron_urea.py
# writes tests/fixtures/setup/neutron/:
# - urea.hkl: F squared of the true model (SHELX HKLF 4), sigma 1 % + 0.5;
# - urea_neut.ins (a NEUT card) and urea.ins (none, for a keyword file's
#   NEUTRON): the start model of a set-up, every atom anisotropic, the H
#   atoms where an X-ray refinement puts them (N-H 0.90 A along the bond)
#   and their displacements 30 % off;
# - urea_d.cif (_diffrn_radiation_probe neutron) and urea_d.fcf: the same for
#   (ND2)2CO, its own data;
# - reference.txt: the true models, as the suite labels the atoms: x y z
#   and U11 U22 U33 U12 U13 U23, to which a refinement of either data set
#   must come back.
# C and O lie on the sites mm2 (0,1/2,z), N and H on the mirrors
# (x,x+1/2,z); positions of the published neutron structure, displacements
# of room temperature made to fit each site by cctbx.
import math
import os

from cctbx import adptbx, crystal, miller, xray
from cctbx.array_family import flex

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "fixtures", "setup", "neutron"))
CELL = (5.565, 5.565, 4.684, 90.0, 90.0, 90.0)
WAVE = 1.0
D_MIN = 0.55  # sin(theta)/lambda 0.91

SYMM = ["-X, -Y, Z", "Y, -X, -Z", "-Y, X, -Z", "1/2-X, 1/2+Y, -Z", "1/2+X, 1/2-Y, -Z", "1/2-Y, 1/2-X, Z",
        "1/2+Y, 1/2+X, Z"]

# label, element, site, U11 U22 U33 U12 U13 U23 (A^2), site occupation factor
TRUE = [
    ("C1", "C", (0.0, 0.5, 0.3260), (0.018, 0.018, 0.010, 0.0005, 0.0, 0.0), 0.25),
    ("O1", "O", (0.0, 0.5, 0.5953), (0.025, 0.025, 0.009, 0.004, 0.0, 0.0), 0.25),
    ("N1", "N", (0.1459, 0.6459, 0.1766), (0.030, 0.030, 0.012, -0.014, -0.002, -0.002), 0.5),
    ("H1", "H", (0.2575, 0.7575, 0.2827), (0.045, 0.045, 0.025, -0.025, -0.005, -0.005), 0.5),
    ("H2", "H", (0.1441, 0.6441, -0.0380), (0.050, 0.050, 0.015, -0.020, 0.004, 0.004), 0.5),
]


def symmetry():
    return crystal.symmetry(unit_cell=CELL, space_group_symbol="P -4 21 m")


def structure(atoms, deuterated):
    cs = symmetry()
    scs = flex.xray_scatterer()
    for lab, el, site, u, _ in atoms:
        if deuterated and el == "H":
            lab, el = "D" + lab[1:], "D"
        ucif = (u[0], u[1], u[2], u[3], u[4], u[5])
        ustar = adptbx.u_cif_as_u_star(cs.unit_cell(), ucif)
        scs.append(xray.scatterer(label=lab, scattering_type=el, site=site, u=ustar))
    xs = xray.structure(crystal_symmetry=cs, scatterers=scs)
    # Each tensor as its site allows it.
    sps = xs.site_symmetry_table()
    for i, sc in enumerate(xs.scatterers()):
        sc.u_star = sps.get(i).average_u_star(sc.u_star)
    xs.switch_to_neutron_scattering_dictionary()
    return xs


def u_cif(xs, sc):
    return adptbx.u_star_as_u_cif(xs.unit_cell(), sc.u_star)


def start_model():
    """The H atoms at 0.90 A from N along the bond, every U of H 30 % larger."""
    uc = symmetry().unit_cell()
    n = uc.orthogonalize(TRUE[2][2])
    atoms = []
    for lab, el, site, u, sof in TRUE:
        if el == "H":
            h = uc.orthogonalize(site)
            d = math.sqrt(sum((h[k] - n[k]) ** 2 for k in range(3)))
            site = uc.fractionalize(tuple(n[k] + (h[k] - n[k]) * 0.90 / d for k in range(3)))
            u = tuple(1.3 * v for v in u)
        atoms.append((lab, el, site, u, sof))
    return atoms


def f_squared(xs):
    f = xs.structure_factors(d_min=D_MIN, algorithm="direct").f_calc()
    return f.intensities().sort(by_value="packed_indices")


def shelx_ins(xs, neut):
    lines = ["TITL urea, start model of a neutron refinement",
             "CELL %.5f %.4f %.4f %.4f %.2f %.2f %.2f" % ((WAVE,) + CELL),
             "ZERR 2 0.001 0.001 0.001 0 0 0", "LATT -1"]
    lines += ["SYMM " + s for s in SYMM]
    if neut:
        lines.append("NEUT")
    lines += ["SFAC C H N O", "UNIT 2 8 4 2", "FVAR 1.0"]
    sfac = {"C": 1, "H": 2, "N": 3, "O": 4}
    for sc, (_, el, _, _, sof) in zip(xs.scatterers(), TRUE):
        u = u_cif(xs, sc)
        x = sc.site
        lines.append("%-4s %d %10.6f %10.6f %10.6f %9.5f %9.5f %9.5f =" % (sc.label, sfac[el], x[0], x[1], x[2],
                                                                       10.0 + sof, u[0], u[1]))
        lines.append("     %9.5f %9.5f %9.5f %9.5f" % (u[2], u[5], u[4], u[3]))  # U33 U23 U13 U12
    lines += ["HKLF 4", "END"]
    return "\n".join(lines) + "\n"


def hkl(i):
    out = []
    for (h, k, l), v in zip(i.indices(), i.data()):
        out.append("%4d%4d%4d%8.2f%8.2f" % (h, k, l, v, 0.01 * v + 0.5))
    out.append("%4d%4d%4d%8.2f%8.2f" % (0, 0, 0, 0.0, 0.0))
    return "\n".join(out) + "\n"


def cif(xs):
    lines = ["data_urea", "_chemical_formula_sum 'C O N2 D4'",
             "_cell_length_a %.4f" % CELL[0], "_cell_length_b %.4f" % CELL[1], "_cell_length_c %.4f" % CELL[2],
             "_cell_angle_alpha 90", "_cell_angle_beta 90", "_cell_angle_gamma 90",
             "_diffrn_radiation_probe neutron", "_diffrn_radiation_wavelength %.5f" % WAVE,
             "loop_", "_space_group_symop_operation_xyz", "'x,y,z'"]
    lines += ["'%s'" % s.lower().replace(" ", "") for s in SYMM]
    lines += ["loop_", "_atom_site_label", "_atom_site_type_symbol", "_atom_site_fract_x", "_atom_site_fract_y",
              "_atom_site_fract_z", "_atom_site_U_iso_or_equiv", "_atom_site_occupancy"]
    for sc in xs.scatterers():
        x = sc.site
        lines.append("%-3s %s %.6f %.6f %.6f %.5f 1" % (sc.label, sc.scattering_type, x[0], x[1], x[2],
                                                       adptbx.u_star_as_u_iso(xs.unit_cell(), sc.u_star)))
    lines += ["loop_", "_atom_site_aniso_label", "_atom_site_aniso_U_11", "_atom_site_aniso_U_22",
              "_atom_site_aniso_U_33", "_atom_site_aniso_U_12", "_atom_site_aniso_U_13", "_atom_site_aniso_U_23"]
    for sc in xs.scatterers():
        u = u_cif(xs, sc)
        lines.append("%-3s %.5f %.5f %.5f %.5f %.5f %.5f" % ((sc.label,) + tuple(u)))
    return "\n".join(lines) + "\n"


def fcf(i):
    lines = ["data_urea", "loop_", "_refln_index_h", "_refln_index_k", "_refln_index_l", "_refln_F_squared_meas",
             "_refln_F_squared_sigma"]
    for (h, k, l), v in zip(i.indices(), i.data()):
        lines.append("%d %d %d %.2f %.2f" % (h, k, l, v, 0.01 * v + 0.5))
    return "\n".join(lines) + "\n"


def suite_label(label):
    return label[0] + "(" + label[1:] + ")"


def main():
    os.makedirs(OUT, exist_ok=True)
    truth_h, truth_d = structure(TRUE, False), structure(TRUE, True)
    start_h, start_d = structure(start_model(), False), structure(start_model(), True)
    # The model that makes the data must be what reference.txt says: the
    # data from the rounded numbers.
    files = {
        "urea.hkl": hkl(f_squared(truth_h)),
        "urea_neut.ins": shelx_ins(start_h, True),
        "urea.ins": shelx_ins(start_h, False),
        "urea_d.cif": cif(start_d),
        "urea_d.fcf": fcf(f_squared(truth_d)),
    }
    ref = ["# label x y z U11 U22 U33 U12 U13 U23: the models that made urea.hkl and urea_d.fcf"]
    for xs in (truth_h, truth_d):
        for sc in xs.scatterers():
            ref.append("%-6s %9.6f %9.6f %9.6f %9.6f %9.6f %9.6f %9.6f %9.6f %9.6f" % (
                (suite_label(sc.label),) + tuple(sc.site) + tuple(u_cif(xs, sc))))
    files["reference.txt"] = "\n".join(ref) + "\n"
    for name, text in files.items():
        with open(os.path.join(OUT, name), "w") as fh:
            fh.write(text)


if __name__ == "__main__":
    main()
