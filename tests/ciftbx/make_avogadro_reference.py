#!/usr/bin/python3
"""Reference values of the Avogadro crystal corpus, read with gemmi.

Run once with Debian's python3-gemmi (/usr/bin/python3) and commit the output:

    /usr/bin/python3 tests/ciftbx/make_avogadro_reference.py > tests/ciftbx/avogadro_reference.txt

For every CIF under /usr/share/avogadro2/crystals (libavogadro-data) and every
data block in it: the block name, the six cell constants and every atom site
with its label and fractional coordinates.  Each number is written as its value
and its standard uncertainty (-1 when none is given); "-" stands for an item
that is absent or not a number.  A file gemmi cannot parse gets the line of
its syntax error instead ("ERROR line").  The su is taken from the parentheses of the
text as written, independently of the toolbox under test.
"""
import math
import os
import re
import sys

import gemmi

ROOT = "/usr/share/avogadro2/crystals"
NUM = re.compile(r"^[+-]?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?\((\d+)\)$")


def number(raw):
    if raw is None:
        return "-"
    v = gemmi.cif.as_number(raw)
    if math.isnan(v):
        return "-"
    su = -1.0
    m = NUM.match(raw)
    if m:
        decimals = len(m.group(2) or "")
        exp = int(m.group(3) or 0)
        su = int(m.group(4)) * 10.0 ** (exp - decimals)
    return "%r %r" % (v, su)


def main():
    files = []
    for d, _, names in os.walk(ROOT):
        files += [os.path.relpath(os.path.join(d, n), ROOT) for n in names if n.endswith(".cif")]
    out = sys.stdout
    for rel in sorted(files):
        out.write("FILE %s\n" % rel)
        try:
            doc = gemmi.cif.read_file(os.path.join(ROOT, rel))
        except ValueError as e:
            # A malformed file: the line of the syntax error.
            m = re.search(r":(\d+):\d+: ", str(e))
            out.write("ERROR %s\n" % (m.group(1) if m else "0"))
            continue
        for block in doc:
            out.write("BLOCK %s\n" % block.name)
            cell = [number(block.find_value("_cell_" + k)) for k in
                    ("length_a", "length_b", "length_c", "angle_alpha", "angle_beta", "angle_gamma")]
            out.write("CELL %s\n" % " ".join(cell))
            table = block.find("_atom_site_", ["label", "?fract_x", "?fract_y", "?fract_z"])
            for row in table:
                xyz = [number(row[i]) if row.has(i) else "-" for i in (1, 2, 3)]
                label = row[0] if gemmi.cif.is_null(row[0]) else gemmi.cif.as_string(row[0])
                out.write("ATOM %s %s\n" % (label, " ".join(xyz)))


if __name__ == "__main__":
    main()
