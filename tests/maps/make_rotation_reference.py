#!/usr/bin/python3
"""Rotation parts of the operators of every space-group setting of the
suite's table (tools/spacegroup/settings.txt), built from the Hall symbols
by cctbx (Debian's python3-cctbx).  Written once; the test of the index
operators of vqmaps reads the output, rotation_reference.txt.

Lines: "H|<number>|<hall>|<r>;<r>;..." for the settings of the hexagonal
family (numbers 143 to 194), each r the nine integers of one rotation row by
row (x' = R x); then "O|<r>" once for every distinct rotation of the other
settings.

Run: /usr/bin/python3 tests/maps/make_rotation_reference.py > tests/maps/rotation_reference.txt
"""
import os
import re
import sys

from cctbx import sgtbx

here = os.path.dirname(os.path.abspath(__file__))
table = os.path.join(here, "..", "..", "tools", "spacegroup", "settings.txt")


def rotations(hall):
    # The rotations do not depend on an origin shift ("(004)").
    # nor on screw translations, which cctbx does not read in the form
    # "2y1" (a 2_1 axis along y).
    hall = re.sub(r"([xyz])1\b", r"\1", hall.split("(")[0].strip())
    group = sgtbx.space_group(hall)
    seen = []
    for op in group.all_ops():
        assert op.r().den() == 1
        r = tuple(int(x) for x in op.r().num())
        if r not in seen:
            seen.append(r)
    return seen


def text(r):
    return ",".join(str(x) for x in r)


other = []
out = sys.stdout
for line in open(table):
    fields = line.rstrip("\n").split("|")
    number, hall = int(fields[0]), fields[2]
    rots = rotations(hall)
    if 143 <= number <= 194:
        out.write("H|%d|%s|%s\n" % (number, hall, ";".join(text(r) for r in rots)))
    else:
        for r in rots:
            if r not in other:
                other.append(r)
for r in other:
    out.write("O|%s\n" % text(r))
