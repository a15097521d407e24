#!/usr/bin/python3
"""Prints, as gemmi reads them, the R factors and the atom sites' U values of
refinement, geometry and archive CIFs:

    /usr/bin/python3 tests/refine/cif_figures_gemmi.py vq_fit.cif vq_dis.cif ...

One line "R file tag value" per R factor present, and "U file label text
value su" per atom site (text as written; su "-" when none).  Run by
test_roundtrip.
"""
import re
import sys

import gemmi

for path in sys.argv[1:]:
    block = gemmi.cif.read(path).sole_block()
    for tag in ("_refine_ls_R_factor_gt", "_refine_ls_R_factor_all", "_refine_ls_wR_factor_ref"):
        v = block.find_value(tag)
        if v is not None:
            print("R", path, tag, gemmi.cif.as_number(v))
    table = block.find("_atom_site_", ["label", "U_iso_or_equiv"])
    for row in table:
        text = row[1]
        m = re.match(r"^[-+]?[0-9.]+\(([0-9]+)\)$", text)
        decimals = len(text.split("(")[0].split(".")[1]) if "." in text else 0
        su = int(m.group(1)) * 10.0 ** -decimals if m else None
        print("U", path, gemmi.cif.as_string(row[0]), text, gemmi.cif.as_number(text),
              "-" if su is None else repr(su))
