#!/usr/bin/env python3
"""Builds tests/common/data/fortran_read_table.txt from gfortran's own READs.

Writes read_table.f90 (per case: the records go to a file, one READ takes the
items back with IOSTAT=), compiles it with gfortran, runs it and writes the
table.  Run from anywhere:  tools/fortran-format/make_read_table.py

Table layout, one block per case:
  F <format text, or * for list-directed>
  T <item types> <length of the character items>
                       types: i integer(4), d real(8), r real(4), a character, l logical
  R <record>           the input records (trailing blanks kept)
  S OK|EOF|ERR         how the READ ended (IOSTAT zero, negative, positive)
  V <value>            each item after the READ: integers in I0, real(8) in
                       ES26.17E3, real(4) in ES16.8E2, character as [text], logical T/F.
                       Items start as -999 (numbers), '?' (character) and T (logical).
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(ROOT, "tests", "common", "data", "fortran_read_table.txt")

# (format, records, item types, length of character items)
FORMATTED = [
    ("(i5)", ["   12"], "i", 1), ("(i5)", [" 1 2 "], "i", 1), ("(i5)", ["-12  "], "i", 1),
    ("(i5)", ["     "], "i", 1), ("(i5)", [""], "i", 1), ("(i5)", ["  +7"], "i", 1), ("(i5)", [" 1.5 "], "i", 1),
    ("(i5)", ["12a  "], "i", 1), ("(i3)", ["12345"], "i", 1), ("(bz,i5)", [" 1 2 "], "i", 1),
    ("(2i5)", ["1,2"], "ii", 1), ("(2i5)", ["   1"], "ii", 1), ("(i12)", [" 99999999999"], "i", 1),
    ("(i5)", ["  - 3"], "i", 1), ("(i5)", ["   -"], "i", 1), ("(i5.3)", ["   42"], "i", 1),
    ("(f10.4)", ["  123.456 "], "d", 1), ("(f10.4)", ["   1234567"], "d", 1), ("(f10.4)", ["   1.0E+03"], "d", 1),
    ("(f10.4)", ["     1.0D3"], "d", 1), ("(f10.4)", ["    1.0+03"], "d", 1), ("(f10.4)", ["       -.5"], "d", 1),
    ("(f10.4)", [""], "d", 1), ("(f10.4)", ["      1.5e"], "d", 1), ("(f10.4)", ["       abc"], "d", 1),
    ("(f10.4)", [" 1 . 5    "], "d", 1), ("(f10.4)", ["     1e-2"], "d", 1), ("(f10.4)", ["       nan"], "d", 1),
    ("(f10.4)", ["       inf"], "d", 1), ("(f10.4)", [" -Infinity"], "d", 1), ("(f10.4)", ["     1.0q2"], "d", 1),
    ("(f25.0)", ["     12345678901234567890"], "d", 1), ("(f10.3)", ["     12345"], "d", 1),
    ("(f10.3)", ["      -1 5"], "d", 1), ("(bz,f10.3)", ["    12 4  "], "d", 1), ("(bz,f10.3)", ["   1.2  "], "d", 1),
    ("(2pf10.3)", ["       1.5"], "d", 1), ("(2pf10.3)", ["     1.5e0"], "d", 1), ("(-1pf10.3)", ["       1.5"], "d", 1),
    ("(2pf10.3)", ["        15"], "d", 1), ("(e12.4)", ["        1234"], "d", 1), ("(d10.2)", ["    1.25d1"], "d", 1),
    ("(g10.3)", ["     2.5e1"], "d", 1), ("(es10.2)", ["      -125"], "d", 1), ("(en10.2)", ["    12.5e3"], "d", 1),
    ("(f10.4)", ["0.1"], "r", 1), ("(f10.4)", ["16777217"], "r", 1), ("(f20.4)", ["0.1000000000000000055511"], "d", 1),
    ("(f30.4)", ["2.4703282292062327e-324"], "d", 1), ("(f10.4)", ["   1.0e-2 "], "d", 1),
    ("(f10.4)", ["1.0e+ 2"], "d", 1), ("(f10.4)", ["+"], "d", 1), ("(f10.4)", ["."], "d", 1),
    ("(f10.4)", ["1.2.3"], "d", 1), ("(f6.2,f6.2)", ["1.5,2.5"], "dd", 1), ("(f5.1)", ["1e400"], "d", 1),
    ("(a5)", ["abc"], "a", 5), ("(a3)", ["abcdef"], "a", 3), ("(a8)", ["C(1)    x"], "a", 8),
    ("(a4,a4)", ["ab"], "aa", 4), ("(a2,1x,a2)", ["ab,cd"], "aa", 2),
    ("(l5)", ["    T"], "l", 1), ("(l5)", [" .true."], "l", 1), ("(l5)", ["  F  "], "l", 1), ("(l5)", ["  .f"], "l", 1),
    ("(l5)", ["     "], "l", 1), ("(l5)", ["  x  "], "l", 1), ("(l1)", ["t"], "l", 1), ("(l7)", ["fal,"], "l", 1),
    ("(a8,3f10.5)", ["C(1)       0.12345  -1.00000    2.5"], "addd", 8),
    ("(i5/2f10.3)", ["    3", "     1.250     2.500"], "idd", 1), ("(3i3)", ["  1  2  3", "  4  5"], "iiiii", 1),
    ("(2x,i3,t1,i2,tr2,i1)", ["1234567"], "iii", 1), ("(i3,:,i3)", ["  1  2"], "i", 1), ("(5x,a3)", ["12345abc"], "a", 3),
    ("(i5/i5)", ["    1"], "ii", 1), ("(i3,/,/,i3)", ["  1", "  2", "  3"], "ii", 1), ("(2(i2,1x),i2)", ["1 2 3", "4 5 6"], "iiiiii", 1),
    ("(1x,2(i2),(f4.1))", ["  1 2 1.5", " 2.5", " 3.5"], "iiddd", 1), ("(tl3,i3)", ["123"], "i", 1),
    ("(t3,i2,t1,i2)", ["12345"], "ii", 1), ("(i3,x,f5.2,x,a2,x,l1)", ["  7 1.25 xy T"], "idal", 2),
    ("(g5.0,g5.0,g3.0)", ["   12  2.5  T"], "idl", 1), ("(8f10.5)", ["   0.10000   0.20000", "   0.30000"], "ddd", 1),
    ("(i3,' x',i3)", ["  1 x  2"], "ii", 1), ("(b8,o4,z4)", ["  101101 777  fF"], "iii", 1),
    # blanks before a sign under BZ, missing mantissas, exponent limits
    ("(bz,f10.3)", ["    -1 2 "], "d", 1), ("(bz,f10.0)", ["   +7  "], "d", 1), ("(bz,i6)", ["  -1 2"], "i", 1),
    ("(f10.3)", ["         -"], "d", 1), ("(f10.3)", ["        -."], "d", 1), ("(f10.3)", ["     +e128"], "d", 1),
    ("(f10.3)", ["     -E252"], "d", 1), ("(f10.0)", ["1e9999"], "d", 1), ("(f10.0)", ["1e10000"], "d", 1),
    ("(f10.2)", ["1e10001"], "d", 1), ("(f10.2)", ["1e-9999"], "d", 1), ("(f10.0)", ["1.e-9999"], "d", 1),
    ("(f10.0)", ["1.e10000"], "d", 1), ("(2pf10.0)", ["1e10000"], "d", 1),
    ("(i4)", [" -  "], "i", 1), ("(i7)", ["+"], "i", 1), ("(i7)", ["-  "], "i", 1),
]

LISTED = [
    (["1 2 3"], "iii"), (["1,2,3"], "iii"), (["1 , 2 ,3"], "iii"), (["1,,3"], "iii"), ([",2,3"], "iii"),
    (["1 2/"], "iii"), (["1/ 5 6"], "iii"), (["3*7"], "iii"), (["2*,9"], "iii"), (["2* 9"], "iii"),
    (["1 2"], "iii"), (["1 2,"], "iii"), (["1.5"], "i"), (["1.5d3"], "d"), (["1.5+3"], "d"), (["-.5e-3"], "d"),
    (["1"], "d"), (["'it''s' \"a b\""], "aa"), (["abc,def ghi"], "aaa"), (["T .false. .t. F"], "llll"),
    (["true false"], "ll"), (["2*'x y'"], "aa"), (["1 2", "3"], "iii"), (["1", ",", "3"], "iii"),
    (["1,", ",3"], "iii"), (["", "5"], "i"), (["1", "2"], "ii"), (["1 2 3 4"], "ii"), (["  "], "i"),
    (["x"], "i"), (["1e400"], "d"), (["nan"], "d"), (["inf"], "d"), (["-Infinity"], "d"), (["3*"], "iii"),
    (["1 2 3", "4"], "iii"), (["abc/def"], "aa"), (["1,2,,"], "iiii"), (["5,"], "ii"), ([",,"], "iii"),
    (["1 ,, 3"], "iii"), (["  , 3"], "ii"), (["1e3"], "i"), (["+5 -7"], "ii"), (["0.1"], "r"), (["0.1"], "d"),
    (["1,"], "i"), (["  7  "], "i"), (["2*3.5 1"], "ddd"), (["'a,b/c' x"], "aa"), (["'abc'def"], "a"),
    (["12 34"], "a"), (["1.5 2"], "di"), (["3.0d0"], "i"), (["'5'"], "i"), (["1 'x' T"], "ial"),
    (["F,T"], "ll"), ([".TRUE.,.FALSE."], "ll"), (["t1 fred"], "ll"), (["2"], "l"), (["1\t2"], "ii"),
    (["'multi", "line'"], "a"), (["1 2 /", "3"], "iii"), (["0*5"], "i"), (["1.0+3"], "d"), (["1.0q2"], "d"),
    (["1;;3"], "iii"), (["1 ; 2 ,3"], "iii"), (["ab;cd 5"], "ai"),
]

CASES = [(f, recs, types, n) for f, recs, types, n in FORMATTED] + \
        [("*", recs, types, 10) for recs, types in LISTED]

PRINT = {"i": "'(i0)'", "d": "'(es26.17e3)'", "r": "'(es16.8e2)'", "a": "'(\"[\",a,\"]\")'", "l": "'(l1)'"}
POOL = {"i": "iv", "d": "dv", "r": "rv", "a": "cv", "l": "lv"}


def fortran_string(s):
    return "'" + s.replace("'", "''") + "'"


def program():
    lines = [
        "! Generated by make_read_table.py: per case, the records go to a file and one READ takes them back.",
        "program read_table",
        "  implicit none",
        "  integer :: iv(10), ios",
        "  real(8) :: dv(10)",
        "  real(4) :: rv(10)",
        "  logical :: lv(10)",
        "  character(len=:), allocatable :: cv(:)",
        "  open(10, file='read_table.out', status='replace', form='formatted')",
    ]
    for fmt, recs, types, clen in CASES:
        lines += [
            "  iv = -999; dv = -999d0; rv = -999e0; lv = .true.",
            "  if (allocated(cv)) deallocate(cv)",
            "  allocate(character(len=%d) :: cv(10)); cv = '?'" % clen,
            "  open(11, file='in.txt', status='replace', form='formatted')",
        ]
        for r in recs:
            lines.append("  write(11, '(a)') %s" % fortran_string(r))
        count = {}
        items = []
        for t in types:
            count[t] = count.get(t, 0) + 1
            items.append("%s(%d)" % (POOL[t], count[t]))
        f = "*" if fmt == "*" else fortran_string(fmt)
        lines += [
            "  close(11)",
            "  open(11, file='in.txt', status='old', form='formatted')",
            "  read(11, %s, iostat=ios) %s" % (f, ", ".join(items)),
            "  close(11)",
            "  if (ios == 0) write(10, '(a)') 'S OK'",
            "  if (ios < 0) write(10, '(a)') 'S EOF'",
            "  if (ios > 0) write(10, '(a)') 'S ERR'",
        ]
        for t, it in zip(types, items):
            lines.append("  write(10, %s) %s" % (PRINT[t], it))
        lines.append("  write(10, '(a)') '@@@'")
    lines += ["  close(10)", "end program read_table", ""]
    return "\n".join(lines)


def main():
    f90 = os.path.join(HERE, "read_table.f90")
    with open(f90, "w") as fh:
        fh.write(program())
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "read_table")
        subprocess.run(["gfortran", "-O0", "-ffree-line-length-none", "-o", exe, f90], check=True)
        subprocess.run([exe], cwd=tmp, check=True)
        with open(os.path.join(tmp, "read_table.out")) as fh:
            text = fh.read()
    blocks = text.split("@@@\n")
    assert blocks[-1] == "" and len(blocks) == len(CASES) + 1, (len(blocks), len(CASES))
    version = subprocess.run(["gfortran", "-dumpfullversion"], capture_output=True, text=True).stdout.strip()
    out = ["# READs done by gfortran %s; made by tools/fortran-format/make_read_table.py" % version]
    for (fmt, recs, types, clen), block in zip(CASES, blocks):
        out.append("F " + fmt)
        out.append("T %s %d" % (types, clen))
        out += ["R " + r for r in recs]
        res = block.split("\n")[:-1]
        out.append(res[0])
        out += ["V " + v.strip() if not v.startswith("[") else "V " + v for v in res[1:]]
    with open(OUT, "w") as fh:
        fh.write("\n".join(out) + "\n")
    print("%d cases -> %s" % (len(CASES), OUT))


if __name__ == "__main__":
    sys.exit(main())
