#!/usr/bin/python3
"""Prints every value of a CIF as gemmi reads it, for the toolbox's writer test.

    /usr/bin/python3 tests/ciftbx/read_with_gemmi.py FILE

One line per value, tab-separated: block, data name (lower case), position in
its loop (0 for a single item), the value as text (backslash, newline and
tab escaped as \\, \\n and \\t), and for a number its value
and standard uncertainty (-1 when none); "-" for a value that is not a number.
"""
import math
import re
import sys

import gemmi

NUM = re.compile(r"^[+-]?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?\((\d+)\)$")


def fields(raw):
    text = gemmi.cif.as_string(raw).replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
    v = gemmi.cif.as_number(raw) if not gemmi.cif.is_null(raw) else float("nan")
    if math.isnan(v):
        return text, "-", "-"
    su = -1.0
    m = NUM.match(raw)
    if m:
        su = int(m.group(4)) * 10.0 ** (int(m.group(3) or 0) - len(m.group(2) or ""))
    return text, repr(v), repr(su)


def main():
    doc = gemmi.cif.read_file(sys.argv[1])
    for block in doc:
        for item in block:
            if item.pair is not None:
                tag, raw = item.pair
                print("\t".join([block.name, tag.lower(), "0", *fields(raw)]))
            elif item.loop is not None:
                loop = item.loop
                for r in range(loop.length()):
                    for c, tag in enumerate(loop.tags):
                        print("\t".join([block.name, tag.lower(), str(r + 1), *fields(loop.val(r, c))]))


if __name__ == "__main__":
    main()
