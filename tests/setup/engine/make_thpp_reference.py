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

here = os.path.join("tests", "fixtures", "thpp")
xs = iotbx.shelx._cctbx_xray_structure_from(file=open(os.path.join(here, "thpp.ins")))
uc = xs.unit_cell()
out = []
out.append("# thpp.ins read by iotbx.shelx (python3-cctbx); written by tests/setup/engine/make_thpp_reference.py")
for sc in xs.scatterers():
    head = "%-6s %-2s %10.6f %10.6f %10.6f %8.5f" % (sc.label, sc.scattering_type, *sc.site, sc.occupancy)
    if sc.flags.use_u_aniso():
        u = adptbx.u_star_as_u_cif(uc, sc.u_star)  # U11 U22 U33 U12 U13 U23
        out.append("ATOM " + head + " ANISO " + " ".join("%9.6f" % v for v in u))
    else:
        out.append("ATOM " + head + " ISO " + "%9.6f" % sc.u_iso)
reader = hklf.reader(file_name=os.path.join(here, "thpp.hkl"))
idx = list(reader.indices())
data = list(reader.data())
sig = list(reader.sigmas())
out.append("NREF %d" % len(idx))
for i in (0, len(idx) - 1):
    out.append("REFL %d %d %d %.2f %.2f" % (*idx[i], data[i], sig[i]))
with open(os.path.join(here, "thpp_reference.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
