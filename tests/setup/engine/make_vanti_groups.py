#!/usr/bin/python3
"""vanti_groups.txt: operator lists as a VANTI file gives them, with gemmi's
space group of each.

Run once under Debian's /usr/bin/python3 (python3-gemmi) in this folder; the
output is committed and read by test_xtal_vanti.cpp.

A VANTI file has no lattice field: its list holds every centring copy as an
operator of its own, and either every operator of the group (the count
line's centrosymmetry flag 0) or, for a group with the inversion at the
origin, the proper ones (flag 1).  For each group the file gives:

  GROUP <name> <number> <centring letter> <C: centrosymmetric, A: not> <flag> <cell>
  LIST <t1 r11 r12 r13 t2 r21 r22 r23 t3 r31 r32 r33>   (one per listed operator, the identity first)
  FULL <triplet>                                        (every operator of the group)
"""
import gemmi

# name, symbol, the list as given (proper: the proper operators with flag 1;
# full: every operator, flag 0), cell
GROUPS = [
    ("NaCl", "F m -3 m", "proper", (5.64, 5.64, 5.64, 90, 90, 90)),
    ("NaCl-full", "F m -3 m", "full", (5.64, 5.64, 5.64, 90, 90, 90)),
    ("Fe3O4", "F d -3 m :2", "proper", (8.394, 8.394, 8.394, 90, 90, 90)),
    ("I-42d", "I -4 2 d", "full", (5.5, 5.5, 10.8, 90, 90, 90)),
    ("R-3c", "R -3 c :H", "proper", (4.76, 4.76, 12.99, 90, 90, 120)),
    ("Cc", "C 1 c 1", "full", (5.1, 8.9, 14.4, 90, 97, 90)),
    ("Amm2", "A m m 2", "full", (4.0, 5.0, 6.0, 90, 90, 90)),
    ("Pnma", "P n m a", "full", (8.48, 5.40, 6.96, 90, 90, 90)),
]


def main() -> None:
    den = gemmi.Op.DEN
    out = ["# Made by make_vanti_groups.py (python3-gemmi), which describes the layout."]
    for name, symbol, kind, cell in GROUPS:
        sg = gemmi.SpaceGroup(symbol)
        ops = sg.operations()
        listed = [op for op in ops if kind == "full" or op.det_rot() > 0]
        listed.sort(key=lambda op: op.triplet() != "x,y,z")
        centric = "C" if ops.is_centrosymmetric() else "A"
        out.append(f"GROUP {name} {sg.number} {sg.centring_type()} {centric} {1 if kind == 'proper' else 0} "
                   + " ".join(f"{v:g}" for v in cell))
        for op in listed:
            row = []
            for i in range(3):
                row.append(f"{op.tran[i] / den:.10f}")
                row += [str(op.rot[i][k] // den) for k in range(3)]
            out.append("LIST " + " ".join(row))
        out += ["FULL " + op.triplet() for op in ops]
    with open("vanti_groups.txt", "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
