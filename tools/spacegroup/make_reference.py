#!/usr/bin/python3
"""Reference data for the space-group library tests, from independent packages.

Run once under Debian's /usr/bin/python3 (python3-cctbx, python3-gemmi and
python3-spglib); the output is committed as tests/spacegroup/reference_groups.txt
so that the tests do not need these packages.

For every row of settings.txt (number|schoenflies|hall|hm_long|code), in order:

  row|order|nltr|centric|number|hm|schoenflies|ops|wyckoff|centring|cctbx_hall

  order     number of general-position operators (cctbx order_z)
  nltr      number of lattice translations, the zero vector included
  centric   1 when the group contains the inversion (cctbx is_centric)
  number    space-group number of the group (cctbx)
  hm        1 when cctbx builds the same group from the row's Hermann-Mauguin
            symbol (with its origin or axes code), 0 when it builds another,
            - when cctbx does not know the symbol
  schoenflies  spglib's Schoenflies symbol for that number
  ops       the operators modulo lattice translations, sorted, ';'-separated;
            each is 9 rotation elements and 3 translation components in 24ths,
            the translation reduced to the smallest of its lattice-equivalent
            forms (lexicographic over 0..23)
  wyckoff   cctbx's Wyckoff positions, ';'-separated, each
            multiplicity:site point group:site group order:special op
  centring  the lattice translations in 24ths, sorted, ';'-separated
  cctbx_hall  1 when cctbx read the Hall symbol itself (and agreed with gemmi),
            0 when it does not read that form

The operators are taken from gemmi's Hall-symbol parser; the script checks that
cctbx's parser (where it reads the symbol) gives the same group.  gemmi reads
the screw-subscript forms ("P 2y1") that cctbx's does not.

Usage: make_reference.py settings.txt > ../../tests/spacegroup/reference_groups.txt
"""
import re
import sys

import gemmi
import spglib
from cctbx import sgtbx

DEN = 24


def cctbx_hall(hall: str) -> str:
    # Both parsers want the components blank-separated.
    # Origin shifts are written without blanks in the table: (00-1) -> (0 0 -1).
    m = re.search(r"\(([^)]*)\)", hall)
    if not m:
        return hall
    comps = re.findall(r"-?\d", m.group(1))
    return hall[: m.start()] + "(" + " ".join(comps) + ")"


def canonical(rot, tran, cens):
    best = None
    for c in cens:
        t = tuple((tran[i] + c[i]) % DEN for i in range(3))
        if best is None or t < best:
            best = t
    return tuple(v // DEN for row in rot for v in row) + best


def ops_key(ops):
    return ";".join(",".join(str(v) for v in op) for op in sorted(ops))


def main() -> int:
    schoen_of = {}
    for hn in range(1, 531):
        t = spglib.get_spacegroup_type(hn)
        num = t.number if hasattr(t, "number") else t["number"]
        sch = t.schoenflies if hasattr(t, "schoenflies") else t["schoenflies"]
        schoen_of.setdefault(num, sch)

    rows = [l.rstrip("\n").split("|") for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    for i, (num, _sch, hall, hm, code) in enumerate(rows, 1):
        g = gemmi.symops_from_hall(cctbx_hall(hall))
        assert gemmi.Op.DEN == DEN
        cens = [tuple(c) for c in g.cen_ops]
        ops = [canonical(op.rot, op.tran, cens) for op in g.sym_ops]
        sg = sgtbx.space_group()
        for op in g.sym_ops:
            sg.expand_smx(sgtbx.rt_mx(op.triplet()))
        for c in g.cen_ops:
            assert all(v % 2 == 0 for v in c)
            sg.expand_ltr(sgtbx.tr_vec([v // 2 for v in c], sg.t_den()))
        cctbx_read = "1"
        try:
            sg2 = sgtbx.space_group(cctbx_hall(hall))
        except RuntimeError:
            cctbx_read = "0"  # cctbx does not read screw subscripts after an axis letter
        else:
            assert sg2 == sg, f"cctbx and gemmi differ for {hall}"
        assert sg.order_z() == len(g.sym_ops) * len(g.cen_ops)
        sgi = sgtbx.space_group_info(group=sg)
        hm_ok = "-"
        sym = hm + (" :" + code[0].upper() if code[:1] in ("1", "2", "h", "r") else "")
        try:
            hm_ok = "1" if sgtbx.space_group_info(sym).group() == sg else "0"
        except RuntimeError:
            pass
        wt = sgi.wyckoff_table()
        uc = sgi.any_compatible_unit_cell(volume=1000)
        wy = []
        for k in range(wt.size()):
            p = wt.position(k)
            x = p.special_op() * (0.1234, 0.3456, 0.5678)
            ss = sgtbx.site_symmetry(uc, sg, x, min_distance_sym_equiv=0.01)
            wy.append(f"{p.multiplicity()}:{ss.point_group_type()}:{len(ss.matrices())}:{p.special_op()}")
        print("|".join([str(i), str(sg.order_z()), str(sg.n_ltr()), "1" if sg.is_centric() else "0",
                        str(sgi.type().number()), hm_ok, schoen_of[sgi.type().number()],
                        ops_key(ops), ";".join(wy),
                        ";".join(",".join(str(v) for v in c) for c in sorted(cens)), cctbx_read]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
