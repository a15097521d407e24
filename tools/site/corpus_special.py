#!/usr/bin/python3
"""Atoms on special positions in the SHELX files of the corpus, by cctbx.

Reads tests/fixtures/site/corpus_ins.txt (written by make_corpus.py) and, for
every atom that cctbx's site_symmetry (0.05 Angstrom) finds on a special
position, writes one line to tests/setup/site/corpus_special.txt (and the
same for the urea fixture to tests/setup/site/urea_special.txt):

  <path>|<x y z as in the file>|<free coordinates>|<free Uij>|<exact site>|<Uij>

with the numbers of independent parameters of site_constraints and
adp_constraints, the exact special position, and a generic U_cif averaged
over the site symmetry (average_u_star), so that a test can check that the
constraints of another program hold for them and leave as many parameters
free.

Run: /usr/bin/python3 tools/site/corpus_special.py
"""
import pathlib

from cctbx import adptbx, crystal, sgtbx

TOP = pathlib.Path(__file__).resolve().parents[2]
LATT = {1: "P", 2: "I", 3: "R", 4: "F", 5: "A", 6: "B", 7: "C"}
CENTRING = {"P": [], "I": ["x+1/2,y+1/2,z+1/2"], "R": ["x+2/3,y+1/3,z+1/3", "x+1/3,y+2/3,z+2/3"],
            "F": ["x,y+1/2,z+1/2", "x+1/2,y,z+1/2", "x+1/2,y+1/2,z"], "A": ["x,y+1/2,z+1/2"],
            "B": ["x+1/2,y,z+1/2"], "C": ["x+1/2,y+1/2,z"]}


def structures(path):
    name, lines = None, []
    for line in path.read_text().splitlines():
        if line.startswith("#### "):
            if name:
                yield name, lines
            name, lines = line[5:], []
        else:
            lines.append(line)
    if name:
        yield name, lines


def special(structures):
    out = ["# path | x y z | free coordinates | free Uij (cctbx) | exact site | averaged U_cif"]
    for name, lines in structures:
        cell = None
        group = sgtbx.space_group()
        atoms = []
        for l in lines:
            w = l.split()
            if not w:
                continue
            if w[0] == "CELL":
                cell = tuple(float(x) for x in w[2:8])
            elif w[0] == "LATT":
                n = int(w[1])
                for t in CENTRING[LATT[abs(n)]]:
                    group.expand_smx(sgtbx.rt_mx(t))
                if n > 0:
                    group.expand_smx(sgtbx.rt_mx("-x,-y,-z"))
            elif w[0] == "SYMM":
                group.expand_smx(sgtbx.rt_mx(l[5:].replace(" ", "")))
            elif len(w) == 7 and w[0] not in ("ZERR", "UNIT", "SFAC"):
                atoms.append((w[2], w[3], w[4]))
        cs = crystal.symmetry(unit_cell=cell, space_group=group, assert_is_compatible_unit_cell=False)
        uc = cs.unit_cell()
        for a in atoms:
            site = tuple(float(x) for x in a)
            ss = crystal.special_position_settings(cs, min_distance_sym_equiv=0.05).site_symmetry(site)
            if ss.is_point_group_1():
                continue
            u_cif = (0.0213, 0.0317, 0.0419, 0.0031, 0.0057, 0.0073)
            u_star = ss.average_u_star(adptbx.u_cif_as_u_star(uc, u_cif))
            u = adptbx.u_star_as_u_cif(uc, u_star)
            out.append("%s|%s %s %s|%d|%d|%s|%s" % (name, a[0], a[1], a[2], ss.site_constraints().n_independent_params(),
                                                     ss.adp_constraints().n_independent_params(),
                                                     " ".join("%.10f" % x for x in ss.exact_site()),
                                                     " ".join("%.10f" % x for x in u)))
    return "\n".join(out) + "\n"


def main():
    (TOP / "tests/setup/site/corpus_special.txt").write_text(
        special(structures(TOP / "tests/fixtures/site/corpus_ins.txt")))
    urea = (TOP / "tests/fixtures/site/urea.ins").read_text().splitlines()
    (TOP / "tests/setup/site/urea_special.txt").write_text(special([("urea", urea)]))


if __name__ == "__main__":
    main()
