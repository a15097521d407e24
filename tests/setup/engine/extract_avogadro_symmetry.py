#!/usr/bin/python3
"""Space-group numbers and operator lists of the Avogadro crystal corpus.

Reads every CIF under /usr/share/avogadro2/crystals/ (Debian's
libavogadro-data) with gemmi and writes one line per file:

    <path relative to the corpus>|<number>|<gemmi>|<op>;<op>;...

with the space-group number and the operator triplets as the file gives
them, and the number of the setting that gemmi's own table finds for those
operators (0 when none of its settings has exactly these operators: a few
files use origin shifts that no table lists).
A file without a number or without an operator list is written with the
number 0 and a note after '#'.  The output is committed as
avogadro_symmetry.txt so that the test needs no Python package.

Run: /usr/bin/python3 tests/setup/engine/extract_avogadro_symmetry.py > tests/setup/engine/avogadro_symmetry.txt
"""
import pathlib
import sys

import gemmi

ROOT = pathlib.Path("/usr/share/avogadro2/crystals")
NUMBER_TAGS = ["_space_group_IT_number", "_symmetry_Int_Tables_number"]
OPS_TAGS = ["_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"]


def first_value(block, tags):
    for t in tags:
        v = block.find_value(t)
        if v is not None and v not in ("?", "."):
            return gemmi.cif.as_string(v)
    return None


def operators(block):
    for t in OPS_TAGS:
        col = block.find_values(t)
        if len(col) > 0:
            return [gemmi.cif.as_string(v).replace(" ", "") for v in col]
    return []


def main():
    print("# Avogadro crystal corpus: file | space-group number | gemmi's number | operators (gemmi "
          + gemmi.__version__ + ")")
    for path in sorted(ROOT.rglob("*.cif")):
        rel = path.relative_to(ROOT).as_posix()
        try:
            doc = gemmi.cif.read(str(path))
        except Exception as e:  # a file gemmi cannot read is listed, not skipped silently
            print(f"{rel}|0|0|# unreadable: {e}".replace("\n", " "))
            continue
        block = doc.sole_block()
        number = first_value(block, NUMBER_TAGS)
        ops = operators(block)
        if number is None or not ops:
            print(f"{rel}|0|0|# no number or no operator list")
            continue
        if any(";" in op or "|" in op for op in ops):
            print(f"{rel}|0|0|# operator text with a separator character")
            continue
        found = gemmi.find_spacegroup_by_ops(gemmi.GroupOps([gemmi.Op(op) for op in ops]))
        print(f"{rel}|{int(number)}|{found.number if found else 0}|{';'.join(ops)}")


if __name__ == "__main__":
    sys.exit(main())
