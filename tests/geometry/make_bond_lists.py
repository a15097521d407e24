#!/usr/bin/python3
"""Bond lists of three COD structures for the covalent-radius bonds of vqdist.

    /usr/bin/python3 tests/geometry/make_bond_lists.py > tests/geometry/bond_lists.txt

The models are those of tests/fixtures/geometry/make_cod_models.py (atom n of
the CIF is labelled Element(n) there).  Per structure:

  BOND name label_i label_j d       a bond a chemist draws
  NOBOND name label_i label_j d     a distance that is no bond (1-3 contacts,
                                    hydrogen bonds, cation-cation distances)

- gypsum, CaSO4.2H2O (Henry, Weller & Wilson, J. Appl. Cryst. 42 (2009) 1176;
  COD 2300259): the published bond list of the CIF, distances as published.
  It lists every distance to 4 A around each atom; the bonds are S-O, the
  O-H of the water and Ca-O (eight around Ca, 2.36 to 2.56 A); the rest
  (Ca...S 3.14 A across the chelating sulfate, Ca...Ca, Ca...H, the hydrogen
  bonds O...H 1.82 and 1.95 A and H...H 1.56 A within the water) are not.
- gamma-sulfur, S8 (Acta Cryst. C49 (1993) 125): the published bond list of
  the CIF (the ten S-S bonds of the rings); no bond between rings and no
  1-3 contact (the shortest, S...S across a ring angle, listed as NOBOND
  from the coordinates).
- ferrocene, Fe(C5H5)2 (Acta Cryst. B53 (1997) 928; COD 2101932), whose CIF
  carries no bond loop: the bonds of the molecule, Fe to the ten ring
  carbons, the five C-C of the ring and the five C-H, with their distances
  from the coordinates (gemmi); NOBOND the shortest 1-3 contacts C...C, C...H
  and Fe...H.
"""
import itertools
import math
import os

import gemmi

ROOT = "/usr/share/avogadro2/crystals"


def model_labels(st):
    return {s.label: f"{s.element.name}({i})" for i, s in enumerate(st.sites, start=1)}


def distances(st, a, b):
    """Every distance from site a to the images of site b up to 4.5 A."""
    out = set()
    for op in st.find_spacegroup().operations():
        x = op.apply_to_xyz([b.fract.x, b.fract.y, b.fract.z])
        for t in itertools.product(range(-2, 3), repeat=3):
            d = st.cell.orthogonalize(gemmi.Fractional(x[0] + t[0] - a.fract.x, x[1] + t[1] - a.fract.y,
                                                       x[2] + t[2] - a.fract.z)).length()
            if 0.1 < d < 4.5:
                out.add(round(d, 4))
    return sorted(out)


def published(name, path, is_bond):
    st = gemmi.read_small_structure(os.path.join(ROOT, path))
    labels = model_labels(st)
    block = gemmi.cif.read(os.path.join(ROOT, path)).sole_block()
    loop = block.find("_geom_bond_", ["atom_site_label_1", "atom_site_label_2", "distance"])
    seen = set()
    rows = []
    for r in loop:
        a, b = labels[r[0]], labels[r[1]]
        d = float(r[2].split("(")[0])
        key = (min(a, b), max(a, b), d)
        if key in seen:
            continue
        seen.add(key)
        rows.append(("BOND" if is_bond(a, b, d) else "NOBOND", name, key[0], key[1], d))
    return st, rows


def element(label):
    return label.split("(")[0]


def gypsum_bond(a, b, d):
    pair = {element(a), element(b)}
    return pair in ({"S", "O"}, {"Ca", "O"}) or (pair == {"O", "H"} and d < 1.2)


def main():
    print("# " + __doc__.strip().splitlines()[0])
    rows = []
    _, r = published("gypsum", "sulfates/CaSO4-2(H2O)-Gypsum.cif", gypsum_bond)
    rows += r
    st, r = published("sulfur", "elements/S8-Sulfur-gamma.cif", lambda a, b, d: True)
    rows += r
    # The shortest S...S that is no bond: across a ring angle.
    short = min(d for a in st.sites for b in st.sites for d in distances(st, a, b) if d > 2.5)
    pair = next((a, b) for a in st.sites for b in st.sites if short in distances(st, a, b))
    labels = model_labels(st)
    rows.append(("NOBOND", "sulfur", *sorted((labels[pair[0].label], labels[pair[1].label])), short))

    st = gemmi.read_small_structure(os.path.join(ROOT, "other/C10H10Fe-Ferrocene.cif"))
    labels = model_labels(st)
    shortest = {}
    for a, b in itertools.combinations_with_replacement(st.sites, 2):
        ea, eb = sorted((a.element.name, b.element.name))
        la, lb = sorted((labels[a.label], labels[b.label]))
        for d in distances(st, a, b):
            bond = ((ea, eb) == ("C", "Fe") and d < 2.2) or ((ea, eb) == ("C", "C") and d < 1.5) or (
                (ea, eb) == ("C", "H") and d < 1.2)
            if bond:
                rows.append(("BOND", "ferrocene", la, lb, d))
            elif (ea, eb) in (("C", "C"), ("C", "H"), ("Fe", "H")) and d < shortest.get((ea, eb), (9.0,))[0]:
                shortest[(ea, eb)] = (d, la, lb)
    for d, la, lb in shortest.values():
        rows.append(("NOBOND", "ferrocene", la, lb, d))
    for kind, name, a, b, d in rows:
        print(f"{kind} {name} {a} {b} {d:.4f}")


if __name__ == "__main__":
    main()
