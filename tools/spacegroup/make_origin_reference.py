#!/usr/bin/python3
"""Reference cases of space groups in other origins, from independent packages.

Run once under Debian's /usr/bin/python3 (python3-cctbx, python3-gemmi); the
output is committed as tests/spacegroup/origin_reference.txt so that the tests
do not need these packages.

Every setting of settings.txt (number|schoenflies|hall|hm_long|code), each
group once (rows of the table that give the same operators are one case), is
moved to two origins of a fixed list, the first and the fourth after the
setting's place in the list, so that every origin of the list comes with
settings of every crystal system; a centrosymmetric setting whose inversion
does not lie at its origin (origin choice 1) is given once more as it is.
The operators are gemmi's reading of the Hall symbol, moved by cctbx's change
of basis x' = x + v, which puts the setting's origin at v; cctbx names the
moved group with its change of basis and gives its number.

One line per case:

  row|v|number|centric|centre|name|ops

  row      the first row of settings.txt that gives the setting's group
  v        the origin given to the setting, as x,y,z fractions
  number   cctbx's space-group number of the moved group
  centric  1 when the group holds an inversion (cctbx is_centric)
  centre   1 when the moved list holds the inversion at its origin
  name     cctbx's symbol of the moved group with its change of basis and
           number, "P 32 2 1 (a,b,c-1/3) (No. 154)"
  ops      every operator of the moved list (cctbx all_ops), ';'-separated

Usage: make_origin_reference.py settings.txt > ../../tests/spacegroup/origin_reference.txt
"""
import re
import sys
from fractions import Fraction

import gemmi
from cctbx import sgtbx

T_DEN = 72

# Origins given to the settings: denominators 2, 3, 4, 6, 8 and 12, along one,
# two and three axes.
ORIGINS = [
    (Fraction(1, 4), Fraction(0), Fraction(1, 8)),
    (Fraction(0), Fraction(0), Fraction(1, 3)),
    (Fraction(1, 2), Fraction(1, 4), Fraction(0)),
    (Fraction(1, 8), Fraction(1, 8), Fraction(1, 8)),
    (Fraction(1, 3), Fraction(2, 3), Fraction(1, 6)),
    (Fraction(0), Fraction(1, 2), Fraction(5, 12)),
]


def cctbx_hall(hall: str) -> str:
    # Origin shifts are written without blanks in the table: (00-1) -> (0 0 -1).
    m = re.search(r"\(([^)]*)\)", hall)
    if not m:
        return hall
    comps = re.findall(r"-?\d", m.group(1))
    return hall[: m.start()] + "(" + " ".join(comps) + ")"


def group_of(hall: str) -> sgtbx.space_group:
    g = gemmi.symops_from_hall(cctbx_hall(hall))
    # Translations in 72nds: a moved origin of 1/8 along a three-fold axis
    # gives 24ths, which cctbx's default of 12ths cannot hold.
    sg = sgtbx.space_group("P 1", t_den=T_DEN)
    for op in g.sym_ops:
        sg.expand_smx(sgtbx.rt_mx(op.triplet(), "", 1, T_DEN))
    for c in g.cen_ops:
        sg.expand_ltr(sgtbx.tr_vec([v * (T_DEN // gemmi.Op.DEN) for v in c], T_DEN))
    return sg


def fraction(x: Fraction) -> str:
    return str(x.numerator) if x.denominator == 1 else f"{x.numerator}/{x.denominator}"


def centre_at_origin(sg: sgtbx.space_group) -> bool:
    for op in sg.all_ops(mod=1):
        r = op.r().num()
        t = op.t().as_double()
        if list(r) == [-1, 0, 0, 0, -1, 0, 0, 0, -1] and all(abs(v - round(v)) < 1e-9 for v in t):
            return True
    return False


def case(row: int, sg: sgtbx.space_group, v) -> str:
    shift = f"x+{fraction(v[0])},y+{fraction(v[1])},z+{fraction(v[2])}"
    moved = sg.change_basis(sgtbx.change_of_basis_op(shift, "", 12, 2 * T_DEN)) if any(v) else sg
    info = sgtbx.space_group_info(group=moved)
    ops = ";".join(op.as_xyz() for op in moved.all_ops(mod=1))
    return "|".join([str(row), ",".join(fraction(x) for x in v), str(info.type().number()),
                     "1" if moved.is_centric() else "0", "1" if centre_at_origin(moved) else "0",
                     str(info.symbol_and_number()), ops])


def main() -> int:
    rows = [l.rstrip("\n").split("|") for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    seen = set()
    place = 0
    for i, (_num, _sch, hall, _hm, _code) in enumerate(rows, 1):
        sg = group_of(hall)
        key = tuple(sorted(op.as_xyz() for op in sg.all_ops()))
        if key in seen:
            continue
        seen.add(key)
        if sg.is_centric() and not centre_at_origin(sg):
            print(case(i, sg, (Fraction(0), Fraction(0), Fraction(0))))
        for k in (0, 3):
            print(case(i, sg, ORIGINS[(place + k) % len(ORIGINS)]))
        place += 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
