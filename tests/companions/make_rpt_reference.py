#!/usr/bin/python3
"""Reference values of the archive test (test_vqrpt.cpp).

The expected content of vq_archive.cif is worked out here from the source
CIFs of tests/fixtures/companions/rpt, read with gemmi: each requested item
from the first source (in the order vq_dat, vq_rsd, vq_fit, vq_dis, vq_maps,
vq_eval; blocks in file order) that holds a value other than "?", "." or a
blank under either name of its obsolete/current pair, written under the
current name, each loop whole from the first block holding any of its
names (the names requested first, then the others of the source loop),
plus the values typed in the dialogue.  The archive that the built vqrpt writes for the same dialogue is
then read with gemmi and with PyCifRW and compared with that expectation; the
reference table (name, row, kind, value) goes to standard output, the
result of the comparison into its header.

    /usr/bin/python3 tests/companions/make_rpt_reference.py build/bin/vqrpt \
        > tests/companions/rpt_reference.txt
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import CifFile
import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "fixtures", "companions", "rpt")
SOURCES = ["vq_dat.cif", "vq_rsd.cif", "vq_fit.cif", "vq_dis.cif", "vq_maps.cif", "vq_eval.cif"]

# The obsolete names of the request list and their current names (core CIF
# dictionary 2.3).
CURRENT = {
    "_symmetry_cell_setting": "_space_group_crystal_system",
    "_symmetry_space_group_name_h-m": "_space_group_name_H-M_alt",
    "_symmetry_int_tables_number": "_space_group_IT_number",
    "_symmetry_equiv_pos_as_xyz": "_space_group_symop_operation_xyz",
}

# The dialogue of the test (answers file) and what it puts into the archive.
ANSWERS = open(os.path.join(FIXTURE, "answers.txt")).read()
TYPED = {
    "_chemical_melting_point": ("numb", "401.3(2)"),
    "_exptl_crystal_colour": ("char", "pale yellow"),
    "_refine_special_details": ("text", "Multipole refinement\n  second line"),
}
AUDIT = ["_audit_creation_date", "_audit_creation_method", "_audit_conform_dict_name",
         "_audit_conform_dict_version", "_audit_conform_dict_location"]
PUBL_FLAGS = {"_geom_angle_publ_flag", "_geom_bond_publ_flag", "_geom_contact_publ_flag",
              "_geom_hbond_publ_flag", "_geom_torsion_publ_flag"}
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?(\(\d+\))?$")


def current(name):
    return CURRENT.get(name.lower(), name)


def names_of(name):
    """The names a source may hold a requested item under: the name as
    requested, then the other names of its pair."""
    cur = current(name).lower()
    out = [name, cur] + [old for old, c in CURRENT.items() if c.lower() == cur]
    return list(dict.fromkeys(out))


def found_value(block, name):
    """The first value that is not null under any name of the item."""
    return next((block.find_value(n) for n in names_of(name) if not is_null(block.find_value(n))), None)


def found_loop(block, name):
    """The name of the item's loop (or single value) in the block, or None."""
    return next((n for n in names_of(name) if block.find_loop(n) or block.find_value(n) is not None), None)


def kind(raw):
    if raw.startswith(";"):
        return "text"
    return "numb" if NUMBER.match(raw) else "char"


def text(raw):
    """The value of a raw CIF token; the null values ? and . as they stand."""
    return raw if raw in ("?", ".") else gemmi.cif.as_string(raw)


def is_null(raw):
    return raw is None or raw in ("?", ".") or gemmi.cif.as_string(raw).strip() == ""


def number(text):
    """Value and standard uncertainty of a CIF number."""
    m = re.match(r"^([^()]+)(?:\((\d+)\))?$", text)
    v = m.group(1)
    su = 0.0
    if m.group(2):
        decimals = len(v.split(".")[1].split("e")[0].split("E")[0]) if "." in v else 0
        su = int(m.group(2)) * 10.0 ** (-decimals)
    return float(v), su


def requests(path):
    """Single items (name, type) and loops [(name, type)...] in list order."""
    out, loop = [], None
    for line in open(path):
        line = line.strip()
        if not line or line[0] in "$#":
            continue
        words = line.replace(",", " ").split()
        name, typ = words[0], (words[1] if len(words) > 1 else "null")
        if loop is None and name.lower() == "_loop":
            loop = []
        elif loop is not None and name == "_endloop":
            out.append(("loop", loop))
            loop = None
        elif loop is not None:
            loop.append((name, typ))
        else:
            out.append(("item", (name, typ)))
    return out


def expected(blocks):
    rows = []
    for what, req in requests(os.path.join(FIXTURE, "request.dat")):
        if what == "item":
            name, _ = req
            raw = next((found_value(b, name) for b in blocks if found_value(b, name) is not None), None)
            if raw is not None:
                rows.append((current(name), 0, kind(raw), gemmi.cif.as_string(raw).strip("\n")))
            elif name in TYPED:
                rows.append((name, 0) + TYPED[name])
            continue
        block = next((b for b in blocks if any(found_loop(b, n) for n, _ in req)), None)
        if block is None:
            continue
        names = [(n, found_loop(block, n)) for n, _ in req if found_loop(block, n)]
        # The loop is copied whole: the names of the source loop that the
        # request does not give follow, in the source's order.
        given = {held.lower() for _, held in names}
        loop = block.find_loop(names[0][1]).get_loop()
        if loop is not None:
            names += [(t, t) for t in loop.tags if t.lower() not in given]
        for n, held in names:
            for i, raw in enumerate(block.find_loop(held), start=1):
                value = text(raw)
                if n.lower() in PUBL_FLAGS and value.strip() == "":
                    value, raw = "?", "?"
                rows.append((current(n), i, kind(raw), value))
    return rows


def same(k, a, b):
    if k == "numb":
        return number(a) == number(b) or all(abs(x - y) < 1e-12 for x, y in zip(number(a), number(b)))
    return a.strip("\n") == b.strip("\n")


def main():
    vqrpt = os.path.abspath(sys.argv[1])
    blocks = []
    for s in SOURCES:
        path = os.path.join(FIXTURE, s)
        if os.path.exists(path):
            blocks.extend(gemmi.cif.read_file(path))
    rows = expected(blocks)

    work = tempfile.mkdtemp()
    os.mkdir(os.path.join(work, "data"))
    shutil.copy(os.path.join(FIXTURE, "request.dat"), os.path.join(work, "data"))
    for s in SOURCES:
        if os.path.exists(os.path.join(FIXTURE, s)):
            shutil.copy(os.path.join(FIXTURE, s), work)
    env = dict(os.environ, VQ_DATADIR=os.path.join(work, "data"))
    subprocess.run([vqrpt, "THPP"], cwd=work, env=env, input=ANSWERS, text=True, capture_output=True,
                   check=True)
    archive = os.path.join(work, "vq_archive.cif")
    gblock = gemmi.cif.read_file(archive).sole_block()
    pblock = CifFile.ReadCif(archive)["THPP"]

    checks = {"gemmi": 0, "PyCifRW": 0}
    for name, row, k, value in rows:
        g = text(gblock.find_value(name) if row == 0 else gblock.find_loop(name)[row - 1])
        p = pblock[name] if row == 0 else pblock[name][row - 1]
        for tool, got in (("gemmi", g), ("PyCifRW", p)):
            if not same(k, value, got):
                sys.exit(f"{tool}: {name} row {row}: archive {got!r}, sources {value!r}")
            checks[tool] += 1
    names = {n.lower() for n, _, _, _ in rows} | {a.lower() for a in AUDIT}
    archived = {n.lower() for n in pblock.keys()}
    if archived != names:
        sys.exit(f"archive items differ: extra {sorted(archived - names)}, missing {sorted(names - archived)}")
    shutil.rmtree(work)

    print("# Expected values of vq_archive.cif made from tests/fixtures/companions/rpt with the dialogue of")
    print("# answers.txt: data name, row (0 for a single item, else the loop row), kind, value (\\n in text).")
    print(f"# The archive of the built vqrpt agrees: gemmi {gemmi.__version__} {checks['gemmi']} values,"
          f" PyCifRW {checks['PyCifRW']} values, and holds no other items than these and the audit items.")
    for name, row, k, value in rows:
        print(f"{name}\t{row}\t{k}\t{value.strip(chr(10)).replace(chr(10), chr(92) + 'n')}")


if __name__ == "__main__":
    main()
