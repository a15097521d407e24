#!/usr/bin/env python3
"""Extract the space-group settings list from a text document into settings.txt.

The input holds one line per space-group number, of the form

  - 14, `C2h^5`: `-P 2ybc` = `P 1 21/c 1` (b1); `-P 2ybc` = `P 21/c` (b1); ...

i.e. the number, its Schoenflies symbol, then every setting row in table order
as Hall symbol = long Hermann-Mauguin symbol with an optional setting code.
The output has one setting per line, in the same order:

  number|schoenflies|hall|hm_long|code

Usage: extract_settings.py INPUT.md > settings.txt
"""
import re
import sys

LINE = re.compile(r"^- (\d+), `([^`]*)`: (.*)$")
ROW = re.compile(r'^`([^`]+)` = `([^`]+)`(?: \(([^)]*)\))?$')


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rows = []
    seen = set()
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            num = int(m.group(1))
            if num in seen or not 1 <= num <= 230:
                continue
            # Only the settings list has exactly this shape; stop at the first
            # gap so that other numbered bullet lists are not picked up.
            if num != len(seen) + 1:
                continue
            seen.add(num)
            for part in m.group(3).split("; "):
                r = ROW.match(part.strip())
                if not r:
                    raise SystemExit(f"cannot read row {part!r} of number {num}")
                rows.append((num, m.group(2), r.group(1), r.group(2), r.group(3) or ""))
    if len(seen) != 230:
        raise SystemExit(f"found {len(seen)} space-group numbers, expected 230")
    for num, schoen, hall, hm, code in rows:
        print(f"{num}|{schoen}|{hall}|{hm}|{code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
