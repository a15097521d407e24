#!/usr/bin/python3
"""Validates CIF files against DDL1 dictionaries (the committed extracts of
the core and cif_rho dictionaries), read with gemmi:

    /usr/bin/python3 tests/companions/check_dictionary.py DIC [DIC...] -- CIF [CIF...]

Every data item of every block must be defined; a numb item holds a number
(an s.u. only where _type_conditions allows it) or ? or .; values lie in
_enumeration and _enumeration_range (an occupancy within 3 s.u. of its
range, as the core dictionary reads it) and match _type_construct; a
_list no item stands alone and a _list yes item in a loop; the items of one
loop are of one category and hold every item of their _list_reference;
every value of an item with a _list_link_parent is a value of the parent
item in the block.  The populations of the multipole loop are those of the
atom, as cif_rho defines them (Pc + Pv + P00 = Z for a neutral atom): the net
charge Z - Pc - Pv - P00 of each atom, with Pc the electrons of the noble-gas
core of its element (from the atom-site type symbol, else the label), lies
within 2 e of 0 (a population scaled by a site factor, Pv of an atom on the
origin of Fm-3m over 48, lies far outside).  Prints one line per file and
each fault, and exits with status 1 on any fault.
"""
import re
import sys

import gemmi

NUM = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?(\((\d+)\))?$")
CONSTRUCT = {"_chronology_year": r"\d{4}", "_chronology_month": r"(0[1-9]|1[0-2])",
             "_chronology_day": r"(0[1-9]|[12]\d|3[01])",
             "_symmetry_equiv_pos_site_id": r"\d+", "_lattice_translation": r"\d\d\d"}


def definitions(paths):
    defs = {}
    for path in paths:
        for b in gemmi.cif.read_file(path):
            name = b.find_value("_name")
            if name is None:
                continue
            d = {"name": gemmi.cif.as_string(name)}
            for key in ("_category", "_type", "_list", "_type_conditions", "_enumeration_range", "_type_construct",
                        "_list_link_parent", "_list_mandatory"):
                v = b.find_value(key)
                d[key] = None if v is None else gemmi.cif.as_string(v)
            d["_enumeration"] = [gemmi.cif.as_string(v) for v in b.find_values("_enumeration")]
            d["_list_reference"] = [gemmi.cif.as_string(v).lower() for v in b.find_values("_list_reference")]
            defs[d["name"].lower()] = d
    return defs


def construct_regex(text):
    return re.compile("^" + re.sub(r"\((_[a-z_]+)\)", lambda m: CONSTRUCT[m.group(1)], text) + "$")


def in_range(value, su, rng):
    lo, hi = rng.split(":")
    tol = 3.0 * su
    return (lo == "" or value >= float(lo) - tol) and (hi == "" or value <= float(hi) + tol)


def check_value(d, raw, where, faults):
    if raw in ("?", "."):
        return 0
    text = gemmi.cif.as_string(raw)
    if d["_type"] == "numb":
        m = NUM.match(raw)
        if not m:
            faults.append(f"{where}: {raw!r} is no number")
            return 1
        if m.group(3) and d["_type_conditions"] != "esd":
            faults.append(f"{where}: {raw} has an s.u., which the item does not take")
        value = float(raw.split("(")[0])
        su = 0.0
        if m.group(4):
            decimals = len(raw.split("(")[0].split(".")[1].split("e")[0].split("E")[0]) if "." in raw else 0
            su = int(m.group(4)) * 10.0 ** -decimals
        if d["_enumeration_range"] and not in_range(value, su, d["_enumeration_range"]):
            faults.append(f"{where}: {raw} outside {d['_enumeration_range']}")
    elif d["_enumeration_range"]:
        pass
    if d["_enumeration"] and text not in d["_enumeration"]:
        faults.append(f"{where}: {text!r} is none of {', '.join(d['_enumeration'])}")
    if d["_type_construct"] and not construct_regex(d["_type_construct"]).match(text):
        faults.append(f"{where}: {text!r} is not of the form {d['_type_construct']}")
    return 1


def check_block(block, defs, file, faults):
    count = 0
    values = {}  # name -> list of raw values
    for item in block:
        if item.pair is not None:
            name, raw = item.pair
            d = defs.get(name.lower())
            where = f"{file} {name}"
            if d is None:
                faults.append(f"{where}: not defined")
                continue
            if d["_list"] == "yes":
                faults.append(f"{where}: a looped item given alone")
            count += check_value(d, raw, where, faults)
            values[name.lower()] = [raw]
        elif item.loop is not None:
            loop = item.loop
            tags = [t.lower() for t in loop.tags]
            cats = set()
            for k, tag in enumerate(loop.tags):
                d = defs.get(tag.lower())
                if d is None:
                    faults.append(f"{file} {tag}: not defined")
                    continue
                cats.add(d["_category"])
                if d["_list"] == "no":
                    faults.append(f"{file} {tag}: an item that stands alone given in a loop")
                for ref in d["_list_reference"]:
                    if ref not in tags:
                        faults.append(f"{file} {tag}: its loop lacks {ref}, the item that identifies its rows")
                column = [loop.val(r, k) for r in range(loop.length())]
                values[tag.lower()] = column
                for r, raw in enumerate(column, start=1):
                    count += check_value(d, raw, f"{file} {tag} row {r}", faults)
            if len(cats) > 1:
                faults.append(f"{file} loop of {loop.tags[0]}: items of the categories {', '.join(sorted(cats))}")
    for name, column in values.items():
        d = defs.get(name)
        parent = d and d["_list_link_parent"]
        if not parent:
            continue
        known = {gemmi.cif.as_string(v) for v in values.get(parent.lower(), [])}
        for raw in column:
            if raw in ("?", "."):
                continue
            if gemmi.cif.as_string(raw) not in known:
                faults.append(f"{file} {d['name']}: {gemmi.cif.as_string(raw)} is no value of {parent}")
    return count


NOBLE = (0, 2, 10, 18, 36, 54, 86)


def element_of(label, types):
    symbol = types.get(label) or re.match(r"[A-Za-z]+", label).group(0)
    symbol = re.match(r"[A-Z][a-z]?", symbol.capitalize())
    return gemmi.Element(symbol.group(0)) if symbol else None


def check_charges(block, file, faults):
    """The net charge of each atom of the multipole loop from its populations."""
    labels = block.find_values("_atom_rho_multipole_atom_label")
    if not labels:
        return
    types = {}
    for row in block.find("_atom_site_", ["label", "?type_symbol"]):
        types[row[0]] = row[1] if row.has(1) else None
    pv = block.find_values("_atom_rho_multipole_coeff_Pv")
    p00 = block.find_values("_atom_rho_multipole_coeff_P00")
    for k, label in enumerate(labels):
        el = element_of(gemmi.cif.as_string(label), types)
        if el is None or el.atomic_number == 0:
            continue
        z = el.atomic_number
        core = max(n for n in NOBLE if n < z)
        q = z - core - gemmi.cif.as_number(pv[k]) - gemmi.cif.as_number(p00[k])
        if abs(q) > 2.0:
            faults.append(f"{file} {gemmi.cif.as_string(label)}: Pv {pv[k]} and P00 {p00[k]} give the atom a charge "
                          f"{q:+.3f}: not the populations of the atom")


def main():
    args = sys.argv[1:]
    sep = args.index("--")
    defs = definitions(args[:sep])
    bad = 0
    for path in args[sep + 1:]:
        faults = []
        doc = gemmi.cif.read_file(path)
        count = sum(check_block(b, defs, path.rsplit("/", 1)[-1], faults) for b in doc)
        for b in doc:
            check_charges(b, path.rsplit("/", 1)[-1], faults)
        print(f"{path.rsplit('/', 1)[-1]}: {count} values checked against {len(defs)} definitions, "
              f"{len(faults)} faults")
        for f in faults:
            print("  " + f)
        bad += len(faults)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
