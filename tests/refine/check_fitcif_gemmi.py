#!/usr/bin/python3
"""Reads the refinement CIFs written by test_fitcif with gemmi (and PyCifRW)
and compares every number, with its standard uncertainty, with the model
values the test lists beside them.

    /usr/bin/python3 tests/refine/check_fitcif_gemmi.py > tests/refine/check_fitcif_gemmi.out

For each CASE, tests/fixtures/refine/fitcif/CASE.cif is the written CIF and
CASE_values.txt the model values (data name, row label or ".", value, su).
A printed value must lie within half a unit of its last printed digit of the
model value; a model su above 0 must be printed and lie within half a unit of
that digit of the model su; a model su of 0 must print no su.  Every number
of the checked loops must be one of the listed values (nothing extra).  The
script exits with status 1 on any difference.
"""
import os
import re
import sys

import gemmi

try:  # a second reader where it is installed
    import CifFile
except ImportError:
    CifFile = None

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "refine", "fitcif")
CASES = ["main", "nocycles"]
NUM = re.compile(r"^([+-]?)(\d*)(?:\.(\d*))?(?:\((\d+)\))?$")


def parse(text):
    """(value, su or None, decimals) of a number as written, via gemmi for the value."""
    m = NUM.match(text)
    if not m:
        return None
    decimals = len(m.group(3) or "")
    su = int(m.group(4)) * 10.0 ** -decimals if m.group(4) else None
    return gemmi.cif.as_number(text), su, decimals


def read_values(path):
    rows = []
    with open(path) as f:
        for line in f:
            tag, row, value, su = line.rstrip("\n").split("\t")
            rows.append((tag.lower(), row, float(value), float(su)))
    return rows


def cif_numbers(block):
    """{(tag, row): text} of every value, row '.' for single items."""
    out = {}
    for item in block:
        if item.pair is not None:
            out[(item.pair[0].lower(), ".")] = item.pair[1]
        elif item.loop is not None:
            loop = item.loop
            tags = [t.lower() for t in loop.tags]
            for r in range(loop.length()):
                label = gemmi.cif.as_string(loop.val(r, 0))
                for c in range(1, loop.width()):
                    out[(tags[c], label)] = loop.val(r, c)
    return out


def pycifrw_numbers(path):
    cf = CifFile.ReadCif(path)
    block = cf[cf.keys()[0]]
    out = {}
    for loop in block.loops.values():
        tags = [t.lower() for t in loop]
        labels = block[tags[0]]
        for t in tags[1:]:
            for label, v in zip(labels, block[t]):
                out[(t, label)] = v
    for t in block.keys():
        if not any(t in loop for loop in block.loops.values()):
            out[(t.lower(), ".")] = block[t]
    return out


def check(case):
    path = os.path.join(FIXTURES, case + ".cif")
    doc = gemmi.cif.read_file(path)
    block = doc.sole_block()
    numbers = cif_numbers(block)
    other = pycifrw_numbers(path) if CifFile else None
    expected = read_values(os.path.join(FIXTURES, case + "_values.txt"))
    bad = 0
    differ = 0
    checked_tags = set()
    for tag, row, value, su in expected:
        checked_tags.add(tag)
        text = numbers.get((tag, row))
        if text is None:
            print(f"{case}: {tag} {row}: missing")
            bad += 1
            differ += 1
            continue
        if other is not None and other.get((tag, row)) != text:
            print(f"{case}: {tag} {row}: gemmi reads {text!r}, PyCifRW {other.get((tag, row))!r}")
            bad += 1
        parsed = parse(text)
        if parsed is None:
            print(f"{case}: {tag} {row}: {text!r} is not a number")
            bad += 1
            continue
        v, s, d = parsed
        half = 0.5 * 10.0 ** -d + 1e-12
        ok = abs(v - value) <= half
        if su > 0:
            ok = ok and s is not None and abs(s - su) <= half
        else:
            ok = ok and s is None
        if not ok:
            print(f"{case}: {tag} {row}: written {text}, model {value!r} su {su!r}")
            bad += 1
            differ += 1
    listed = {(t, r) for t, r, _, _ in expected}
    extra = sorted(k for k in numbers if k[0] in checked_tags and k not in listed)
    for k in extra:
        print(f"{case}: {k[0]} {k[1]}: written but not in the model list")
        bad += 1
    readers = f"gemmi {gemmi.__version__}" + (" and PyCifRW" if CifFile else "")
    print(f"{case}.cif: {len(expected)} numbers read back by {readers}, "
          f"{len(expected) - differ} equal to the model, {bad} differences")
    return bad


def main():
    bad = sum(check(c) for c in CASES)
    print("OK" if bad == 0 else "FAILED")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
