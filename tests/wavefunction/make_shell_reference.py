#!/usr/bin/python3
"""Reference lists of the unique reflections of resolution shells in cells of
every lattice, by cctbx.

Run once with Debian's python3-cctbx (/usr/bin/python3); its output
shell_reference.txt is committed and read by the tests.

cctbx builds the reflections of space group P1 without anomalous pairs (one
of each Friedel pair) to the shell's d_min; numpy keeps those with
smin <= sin(theta)/lambda <= smax, from cctbx's d spacings (s = 1 / (2 d)).
Each kept index is written as the member of its Friedel pair whose first
non-zero index is positive, so the list can be compared with any choice of
the half; 0 0 0, which cctbx leaves out, is not written either.  No
reflection of a case lies within 1e-9 of a limit, so rounding cannot move
one in or out.

Lines:
  case NAME a b c alpha beta gamma smin smax N
  h k l            (N lines, sorted)
"""
import os

import numpy as np
from cctbx import crystal, miller

HERE = os.path.dirname(os.path.abspath(__file__))

CASES = [
    ("triclinic", (7.1, 8.3, 9.7, 77.0, 84.0, 101.0), 0.0, 0.45),
    ("triclinic-acute", (9.0, 9.0, 9.0, 20.0, 25.0, 30.0), 0.1, 0.6),
    ("monoclinic", (10.0, 12.0, 14.0, 90.0, 120.0, 90.0), 0.0, 0.33),
    ("hexagonal", (9.0, 9.0, 12.0, 90.0, 90.0, 120.0), 0.0, 0.4),
    ("rhombohedral", (6.0, 6.0, 6.0, 100.0, 100.0, 100.0), 0.2, 0.5),
    ("cubic", (30.0, 30.0, 30.0, 90.0, 90.0, 90.0), 0.0, 0.105),
    ("cubic-ring", (30.0, 30.0, 30.0, 90.0, 90.0, 90.0), 0.055, 0.105),
]


def first_of_pair(h):
    for x in h:
        if x != 0:
            return tuple(h) if x > 0 else tuple(-v for v in h)
    return tuple(h)


def main():
    out = []
    for name, cell, smin, smax in CASES:
        sym = crystal.symmetry(unit_cell=cell, space_group_symbol="P1")
        ms = miller.build_set(sym, anomalous_flag=False, d_min=0.99 / (2.0 * smax))
        idx = np.array(list(ms.indices()), dtype=int)
        s = 0.5 / np.array(list(ms.d_spacings().data()))
        near = np.minimum(np.abs(s - smax), np.abs(s - smin) if smin > 0 else np.inf)
        if np.any(near < 1e-9):
            raise SystemExit(f"{name}: a reflection lies on a limit")
        keep = idx[(s >= smin) & (s <= smax)]
        rows = sorted(first_of_pair(h) for h in keep)
        if len(set(rows)) != len(rows):
            raise SystemExit(f"{name}: cctbx gave a Friedel pair twice")
        out.append("case %s %s %s %s %d" % (name, " ".join("%g" % c for c in cell), "%g" % smin, "%g" % smax,
                                              len(rows)))
        out += ["%d %d %d" % h for h in rows]
    with open(os.path.join(HERE, "shell_reference.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
