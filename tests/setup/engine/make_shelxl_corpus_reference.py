#!/usr/bin/python3
"""Occupancies of the atoms of the SHELXL corpus (tests/fixtures/shelxl-corpus)
as an independent SHELX reader (iotbx.shelx of python3-cctbx) reads them.

Run once with Debian's python (/usr/bin/python3) from the repository root:
    /usr/bin/python3 tests/setup/engine/make_shelxl_corpus_reference.py
It writes tests/fixtures/shelxl-corpus/shelxl_corpus_occupancies.txt, which
the corpus test compares the set-up's vq.inp against; the test needs no cctbx.

A line FILE name count opens the atoms of each file iotbx.shelx reads (it
reads 21 of the 29: not those with RESI classes or restraints continued over
lines); then one line per atom in the order of the file: label, element and
the site occupation factor (free variables and PART factors applied), as
SHELX and vq.inp hold it: cctbx's occupancy (the chemical one) times the
multiplicity of the atom's site over the order of the space group.
"""
import glob
import os

import iotbx.shelx

here = os.path.join("tests", "fixtures", "shelxl-corpus")
out = ["# the .res/.ins files of " + here + " read by iotbx.shelx (python3-cctbx);"
       " written by tests/setup/engine/make_shelxl_corpus_reference.py"]
for path in sorted(glob.glob(os.path.join(here, "*.res")) + glob.glob(os.path.join(here, "*.ins"))):
    try:
        with open(path) as f:
            xs = iotbx.shelx._cctbx_xray_structure_from(file=f)
    except Exception:  # noqa: BLE001 - a file iotbx.shelx cannot read has no line
        continue
    sites = xs.site_symmetry_table()
    order = xs.space_group().order_z()
    out.append("FILE %s %d" % (os.path.basename(path), xs.scatterers().size()))
    for i, sc in enumerate(xs.scatterers()):
        out.append("ATOM %-8s %-2s %.6f" % (sc.label, sc.scattering_type, sc.occupancy * sites.get(i).multiplicity() / order))
with open(os.path.join(here, "shelxl_corpus_occupancies.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
