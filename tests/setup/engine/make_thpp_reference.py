#!/usr/bin/python3
"""Expected atoms and reflections of the thpp data set, read by an independent
SHELX reader (iotbx.shelx of python3-cctbx).

Run once with Debian's python (/usr/bin/python3) from the repository root:
    /usr/bin/python3 tests/setup/engine/make_thpp_reference.py
It writes tests/fixtures/thpp/thpp_reference.txt, which the tests compare the
set-up engine's vq.inp and vq.hkl against; the tests themselves need no cctbx.

Atom lines: label as in the .ins, element, x y z, occupancy (free variables
applied), then U11 U22 U33 U12 U13 U23 (U_cif, A^2) for anisotropic atoms or
Uiso alone.  Reflection lines: the count of records before the terminating
0 0 0 record, then the first and the last of them (h k l F^2 sigma).
"""
import os

from cctbx import adptbx
import iotbx.shelx
from iotbx.shelx import hklf



def atom_lines(xs, digits=6):
    """The ATOM lines of a structure read by iotbx.shelx: positions and U to
    digits decimals, the occupancy to one fewer."""
    d = digits
    pos, occ, uf = "%%%d.%df" % (d + 4, d), "%%%d.%df" % (d + 2, d - 1), "%%%d.%df" % (d + 3, d)
    uc = xs.unit_cell()
    out = []
    for sc in xs.scatterers():
        head = ("%-6s %-2s " + " ".join([pos] * 3) + " " + occ) % (sc.label, sc.scattering_type, *sc.site,
                                                                   sc.occupancy)
        if sc.flags.use_u_aniso():
            u = adptbx.u_star_as_u_cif(uc, sc.u_star)  # U11 U22 U33 U12 U13 U23
            out.append("ATOM " + head + " ANISO " + " ".join(uf % v for v in u))
        else:
            out.append("ATOM " + head + " ISO " + uf % sc.u_iso)
    return out


def main():
    here = os.path.join("tests", "fixtures", "thpp")
    xs = iotbx.shelx._cctbx_xray_structure_from(file=open(os.path.join(here, "thpp.ins")))
    out = ["# thpp.ins read by iotbx.shelx (python3-cctbx); written by tests/setup/engine/make_thpp_reference.py"]
    out += atom_lines(xs)
    reader = hklf.reader(file_name=os.path.join(here, "thpp.hkl"))
    idx = list(reader.indices())
    data = list(reader.data())
    sig = list(reader.sigmas())
    out.append("NREF %d" % len(idx))
    for i in (0, len(idx) - 1):
        out.append("REFL %d %d %d %.2f %.2f" % (*idx[i], data[i], sig[i]))
    with open(os.path.join(here, "thpp_reference.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
