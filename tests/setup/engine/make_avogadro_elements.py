#!/usr/bin/python3
"""Elements of the atoms of the Avogadro crystal corpus that have no type symbol.

For every CIF under /usr/share/avogadro2/crystals/ (Debian's libavogadro-data)
whose atom sites give no _atom_site_type_symbol, the element each reader of
the field takes from the label alone:

    FILE <path relative to the corpus>
    SITE <label> <gemmi element> <cctbx scattering type>

gemmi's small-structure reader gives "X" where the first letters of a label
name no element it takes (OW1, Wat1); cctbx (iotbx.cif) gives the
scattering type it builds, with a charge where the label carries one
(Fe3+, O1-) and "-" for a file it does not read.  Sites in file order.  The
output is committed as avogadro_elements.txt so that the test needs no
Python package.

Run: /usr/bin/python3 tests/setup/engine/make_avogadro_elements.py > tests/setup/engine/avogadro_elements.txt
"""
import pathlib

import gemmi
import iotbx.cif

ROOT = pathlib.Path("/usr/share/avogadro2/crystals")


def main():
    print("# Elements of labels without type symbols in the Avogadro crystal corpus (gemmi "
          + gemmi.__version__ + ", cctbx)")
    for path in sorted(ROOT.rglob("*.cif")):
        rel = path.relative_to(ROOT).as_posix()
        try:
            block = gemmi.cif.read(str(path)).sole_block()
            st = gemmi.read_small_structure(str(path))
        except Exception:  # the corpus test names the files gemmi cannot read
            continue
        if not block.find_values("_atom_site_label") or block.find_values("_atom_site_type_symbol"):
            continue
        types = {}
        try:
            for xs in iotbx.cif.reader(file_path=str(path)).build_crystal_structures().values():
                for sc in xs.scatterers():
                    types.setdefault(sc.label, sc.scattering_type)
        except Exception:
            types = {}
        print("FILE", rel)
        for s in st.sites:
            if not s.label:
                continue
            print("SITE", s.label, s.element.name, types.get(s.label, "-"))


if __name__ == "__main__":
    main()
