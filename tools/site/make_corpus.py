#!/usr/bin/python3
"""SHELX files of the Avogadro crystal corpus and their space groups.

Reads every CIF under /usr/share/avogadro2/crystals/ (Debian's
libavogadro-data, COD structures) with gemmi and writes

  tests/fixtures/site/corpus_ins.txt   the structures as SHELX .ins texts,
                                       each after a line '#### <path>'
  tests/setup/site/corpus_groups.txt   one line per structure:
      <path>|<number>|<Hall symbol>|<H-M symbol>|<gemmi number>|<gemmi Hall>|<gemmi H-M>|<operators>
      from cctbx's space_group_info of the file's operators (number, Hall
      and H-M symbols of the reference setting with the change of basis,
      and every operator of the group, translations in [0, 1)) and from
      gemmi's find_spacegroup_by_ops (the tabulated setting with exactly
      these operators; number 0 when no table has it)

The .ins text carries the cell, LATT (negative for a group without an
inversion centre at the origin), one SYMM card per operator that the
lattice and the inversion do not generate, SFAC and UNIT, and every atom of
the file's asymmetric unit with its Uiso and its occupancy times the site
factor (1 / number of operators that leave the site in place), as SHELX
writes them.  A file without operators or atoms, or with a centring that
SHELX cannot state, is left out with a note on standard error.

Run: /usr/bin/python3 tools/site/make_corpus.py
"""
import pathlib
import sys

import gemmi
from cctbx import sgtbx

ROOT = pathlib.Path("/usr/share/avogadro2/crystals")
TOP = pathlib.Path(__file__).resolve().parents[2]
OPS_TAGS = ["_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"]
LATT = {"P": 1, "I": 2, "R": 3, "F": 4, "A": 5, "B": 6, "C": 7}


def operators(block):
    for t in OPS_TAGS:
        col = block.find_values(t)
        if len(col) > 0:
            return [gemmi.cif.as_string(v).replace(" ", "") for v in col]
    return []


def element_of(site):
    """The site's element; water oxygens and the like are named by label only."""
    if site.element.name not in ("X", ""):
        return site.element.name
    label = site.label
    if label.lower().startswith("wat"):
        return "O"
    for n in (2, 1):
        name = label[:n].capitalize()
        if len(name) == n and gemmi.Element(name).name != "X":
            return name
    return None


def key(op, cen):
    """The operator modulo the lattice translations."""
    return min((tuple(op.rot[0] + op.rot[1] + op.rot[2]), tuple((t + c) % 24 for t, c in zip(op.tran, cv)))
               for cv in cen)


def shelx_text(name, cell, ops, atoms):
    cen = [list(c) for c in ops.cen_ops]
    letter = ops.find_centering()
    if letter not in LATT:
        raise ValueError("centring " + letter)
    inv = gemmi.Op("-x,-y,-z")
    centric = any(key(op, cen) == key(inv, cen) for op in ops.sym_ops)
    ident = gemmi.Op("x,y,z")
    covered = {key(ident, cen)}
    if centric:
        covered.add(key(inv, cen))
    cards = []
    for op in ops.sym_ops:
        k = key(op, cen)
        if k in covered:
            continue
        cards.append(op.triplet().upper())
        covered.add(k)
        if centric:
            covered.add(key(op.combine(inv), cen))
    elements = []
    for a in atoms:
        if a[1] not in elements:
            elements.append(a[1])
    lines = ["TITL " + name,
             "CELL 0.71073 %.5f %.5f %.5f %.4f %.4f %.4f" % tuple(cell),
             "ZERR 1 0.001 0.001 0.001 0.01 0.01 0.01",
             "LATT %d" % (LATT[letter] * (1 if centric else -1))]
    lines += ["SYMM " + c for c in cards]
    lines.append("SFAC " + " ".join(elements))
    lines.append("UNIT " + " ".join("1" for _ in elements))
    for label, el, xyz, sof, uiso in atoms:
        lines.append("%-5s %2d %10.6f %10.6f %10.6f %10.5f %8.5f" % (label, elements.index(el) + 1, xyz[0], xyz[1],
                                                                    xyz[2], 10.0 + sof, uiso))
    lines += ["HKLF 4", "END"]
    return "\n".join(lines) + "\n"


def main():
    ins_out = []
    ref_out = ["# Avogadro crystal corpus: file | number | Hall | H-M (cctbx) | number | Hall | H-M (gemmi %s)"
               " | operators (cctbx)" % gemmi.__version__]
    for path in sorted(ROOT.rglob("*.cif")):
        rel = path.relative_to(ROOT).as_posix()
        try:
            block = gemmi.cif.read(str(path)).sole_block()
            small = gemmi.make_small_structure_from_block(block)
            triplets = operators(block)
            if not triplets and small.spacegroup_hm:
                # No operator list: the operators of the named group, in the
                # setting of the cell (rhombohedral or hexagonal axes).
                sg = small.find_spacegroup()
                if sg is not None:
                    triplets = [op.triplet() for op in sg.operations()]
            if not triplets:
                raise ValueError("no operators")
            ops = gemmi.GroupOps([gemmi.Op(t) for t in triplets])
            cell = small.cell
            atoms = []
            counts = {}
            for site in small.sites:
                el = element_of(site)
                if el is None:
                    raise ValueError("atom without element: " + site.label)
                counts[el] = counts.get(el, 0) + 1
                label = "%s%d" % (el, counts[el])
                if len(label) > 4:
                    raise ValueError("too many atoms of " + el)
                # The site factor: operators (lattice translations included)
                # that leave the site where it is, modulo whole cells.
                order = 0
                for op in ops:
                    d = [a - b for a, b in zip(op.apply_to_xyz(site.fract.tolist()), site.fract.tolist())]
                    d = [x - round(x) for x in d]
                    if cell.orthogonalize(gemmi.Fractional(*d)).length() < 0.02:
                        order += 1
                uiso = site.u_iso if site.u_iso > 0 else 0.01
                atoms.append((label, el, site.fract.tolist(), site.occ / order, uiso))
            if not atoms:
                raise ValueError("no atoms")
            text = shelx_text(rel, [cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma], ops, atoms)
            group = sgtbx.space_group()
            for t in triplets:
                group.expand_smx(sgtbx.rt_mx(t))
            info = sgtbx.space_group_info(group=group)
            g = gemmi.find_spacegroup_by_ops(ops)
            all_ops = ";".join(sorted(op.mod_positive().as_xyz() for op in group.all_ops()))
            ref_out.append("%s|%d|%s|%s|%d|%s|%s|%s" % (rel, info.type().number(), info.type().hall_symbol().strip(),
                                                       info.type().lookup_symbol(), g.number if g else 0,
                                                       g.hall if g else "", g.hm if g else "", all_ops))
            ins_out.append("#### " + rel + "\n" + text)
        except Exception as e:  # a file the corpus cannot use
            print("left out %s: %s" % (rel, e), file=sys.stderr)
    (TOP / "tests/fixtures/site/corpus_ins.txt").write_text("".join(ins_out))
    (TOP / "tests/setup/site/corpus_groups.txt").write_text("\n".join(ref_out) + "\n")


if __name__ == "__main__":
    main()
