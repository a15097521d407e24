#!/usr/bin/python3
"""Expected atoms of the two SHELXL result files of tests/fixtures/shelxl-real,
read by an independent SHELX reader (iotbx.shelx of python3-cctbx).

Run once with Debian's python (/usr/bin/python3) from the repository root:
    /usr/bin/python3 tests/setup/engine/make_shelxl_real_reference.py
It writes tests/fixtures/shelxl-real/shelxl_real_reference.txt, which the
tests compare the set-up's vq.inp against; the tests themselves need no cctbx.

A line FIXTURE folder count opens the atoms of each file.  Atom lines as
make_thpp_reference.py writes them, to 8 decimals: label as in the file,
element, x y z, occupancy (free variables applied), then U11 U22 U33 U12
U13 U23 (U_cif, A^2) for anisotropic atoms or Uiso alone (riding hydrogen
atoms: the multiple of their parent's Ueq, as cctbx resolves it).
"""
import os
import sys

import iotbx.shelx

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_thpp_reference import atom_lines  # noqa: E402

here = os.path.join("tests", "fixtures", "shelxl-real")
out = ["# the shelx.ins files of " + here + " read by iotbx.shelx (python3-cctbx);"
       " written by tests/setup/engine/make_shelxl_real_reference.py"]
for folder in ("p21n-cf3", "sh2185-cu"):
    with open(os.path.join(here, folder, "shelx.ins")) as f:
        xs = iotbx.shelx._cctbx_xray_structure_from(file=f)
    out.append("FIXTURE %s %d" % (folder, xs.scatterers().size()))
    out += atom_lines(xs, digits=8)
with open(os.path.join(here, "shelxl_real_reference.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
