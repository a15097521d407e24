#!/usr/bin/env python3
"""Builds tests/common/data/fortran_write_table.txt from gfortran's own output.

Writes write_table.f90 (one WRITE statement per case, a marker line after
each), compiles it with gfortran, runs it and merges the records it wrote with
the cases.  Run from anywhere:  tools/fortran-format/make_write_table.py

Table layout, one block per case:
  F <format text, or * for list-directed>
  I <type> <value>     one line per item; type d real(8), r real(4),
                       i integer(4), j integer(8), a character, l logical
  R <record>           one line per record written (trailing blanks kept)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(ROOT, "tests", "common", "data", "fortran_write_table.txt")

# ------------------------------------------------------------------ values --
REALS = [
    "0", "-0.0", "0.5", "-0.5", "0.05", "0.005", "0.125", "0.375", "-0.125", "2.5", "3.5", "1.5", "0.15",
    "0.25", "0.95", "0.095", "9.9995", "9.99949", "99.95", "999.5", "0.99995", "0.999", "1", "-1", "10",
    "100", "1000", "1e5", "1e10", "-1e10", "1e-10", "-1e-10", "1e-3", "0.001234", "1e100", "1e-100",
    "1e300", "1e-300", "4.9406564584124654e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
    "123.456", "-123.456", "12345.678", "0.3333333333333333", "0.6666666666666666", "3.141592653589793",
    "-2.718281828459045", "6.02214076e23", "1.602176634e-19", "0.1", "0.2", "0.3", "-0.0001",
    "-0.004", "-0.006", "99999.5", "0.0999", "0.09999", "nan", "inf", "-inf",
]
FLOATS = ["0", "-0.0", "0.1", "0.5", "1", "-1.5", "3.1415927", "1e10", "1e-10", "1e30", "-1e-30",
          "1.17549435e-38", "3.4028235e38", "123.456", "0.125", "2.5", "99999.5", "nan", "inf", "-inf"]
INTS = ["0", "1", "-1", "7", "42", "-42", "123", "-123", "12345", "-12345", "99999", "100000", "2147483647",
        "-2147483647"]
INT8S = ["9223372036854775807", "-9223372036854775807", "4294967296", "-4294967297"]
STRINGS = ["", "a", "abc", "Hello world", "it's", "123456789012345"]
LOGICALS = [".true.", ".false."]

REAL_FORMATS = [
    "(f5.2)", "(f8.3)", "(f10.5)", "(f12.7)", "(f4.1)", "(f3.0)", "(f6.0)", "(f1.0)", "(f2.1)", "(f4.3)",
    "(f20.10)", "(f0.3)", "(f0.0)", "(f0.1)", "(F10.3)", "(f40.20)", "(f6.4)",
    "(e12.4)", "(e10.3)", "(e9.2)", "(e15.7)", "(e13.5)", "(e12.4e3)", "(e10.3e1)", "(e8.1)",
    "(e20.12)", "(e11.4)", "(e10.4)", "(e25.17)", "(E14.6E2)", "(e7.1e4)",
    "(d12.4)", "(d25.16)", "(d10.3)", "(D8.1)",
    "(es12.4)", "(es10.2)", "(es15.6e3)", "(es9.0)", "(ES24.16)",
    "(en12.3)", "(en15.5)", "(en10.1)", "(en14.4e3)",
    "(g12.4)", "(g10.3)", "(g15.7)", "(g14.5e3)", "(g8.1)", "(g0)", "(g0.3)", "(g25.17)",
    "(g11.4)", "(G9.2)",
    "(1pe12.4)", "(2pe12.4)", "(-1pe12.4)", "(3pe12.4)", "(1pf8.3)", "(-1pf8.3)", "(2pf10.2)",
    "(-3pf12.4)", "(1pg12.4)", "(2pd14.5)", "(1pe12.4e3)", "(-2pe13.4e1)", "(1pg0)",
    "(sp,f8.3)", "(sp,e12.4)", "(sp,g12.4)", "(sp,es12.4)", "(sp,f0.2)",
    "(-5pf10.2)", "(-3pf8.0)", "(5pf14.2)", "(0pe12.4)", "(5pe12.4)", "(2pg12.4)", "(-1pg12.4)", "(1pd12.4)",
]
FLOAT_FORMATS = ["(g0)", "(e15.8)", "(f12.7)", "(g15.8)", "(es12.4)", "(f20.10)"]
INT_FORMATS = ["(i1)", "(i2)", "(i3)", "(i5)", "(i5.3)", "(i5.0)", "(i0)", "(i3.3)", "(i12)", "(i0.4)",
               "(b8)", "(b0)", "(o6)", "(z4)", "(z8.8)", "(sp,i5)", "(sp,i0)", "(g8.3)", "(g4.0)", "(g0)", "(I 1 2)"]
INT8_FORMATS = ["(i20)", "(i0)", "(i19)", "(z16)"]
STRING_FORMATS = ["(a)", "(a1)", "(a3)", "(a5)", "(a10)", "(g8.2)", "(g0)"]
LOGICAL_FORMATS = ["(l)", "(l1)", "(l3)", "(g5.1)", "(g0)"]

# Formats with several items and the control edit descriptors.
MULTI = [
    ("(i6,11x,3f8.4,'   ',3f12.7)", [("i", "12"), ("d", "0.1234567"), ("d", "-0.5"), ("d", "1"),
                                     ("d", "12.3456789"), ("d", "-0.00000005"), ("d", "1e-8")]),
    ("(/a/)", [("a", "Title line")]),
    ("(/a/)", []),
    ("(8F10.5)", [("d", str(0.1 * k - 0.35)) for k in range(11)]),
    ("(1x,66('>'))", []),
    ("(5h(D30.,i2,1h))", [("i", "7")]),
    ("(80('!')/'!',18x,' <<< V Q F I T >>>',A41,' !'/80('!')/      ' Compound ID: ',a8,'Model ID: ',a8,6x,a9,3x,a8)",
     [("a", "x"), ("a", "CPD1"), ("a", "MOD1"), ("a", "16-Dec-26"), ("a", "21:00:00")]),
    ("(3i4)", [("i", str(k)) for k in range(1, 8)]),
    ("(3i4)", []),
    ("(1x,2(i2,1x),i3)", [("i", str(k)) for k in range(1, 8)]),
    ("(a,2(i3,:,','))", [("a", "x"), ("i", "1"), ("i", "2"), ("i", "3")]),
    ("(a,2(i3,:,','))", [("a", "x"), ("i", "1")]),
    ("(3(i3,:,','))", [("i", "1"), ("i", "2")]),
    ("(3(i3,','))", [("i", "1"), ("i", "2")]),
    ("(i3,' end')", [("i", "1")]),
    ("('a',i3,' b',i3,' c')", [("i", "1")]),
    ("(i2,2(' [',i2,2(f5.1),']'),/,'x')", [("i", "1"), ("i", "2"), ("d", "1"), ("d", "2"), ("i", "3"),
                                            ("d", "3"), ("d", "4"), ("i", "5"), ("d", "5"), ("d", "6"), ("i", "6"), ("d", "7")]),
    ("(1x,i2,3(1x,f4.1))", [("i", "1"), ("d", "1"), ("d", "2"), ("d", "3"), ("d", "4"), ("d", "5")]),
    ("(2x,2(i2,'|'),(a,'#'))", [("i", "1"), ("i", "2"), ("a", "p"), ("a", "q"), ("a", "r")]),
    ("(i3,2(2(i2)))", [("i", str(k)) for k in range(1, 12)]),
    ("(a,t20,a)", [("a", "left"), ("a", "at 20")]),
    ("(a,t3,a)", [("a", "abcdef"), ("a", "XY")]),
    ("(a,tl2,a)", [("a", "abcdef"), ("a", "XY")]),
    ("(a,tr3,a)", [("a", "ab"), ("a", "cd")]),
    ("(t5,a,t1,a)", [("a", "late"), ("a", "in")]),
    ("(a,10x)", [("a", "trail")]),
    ("(a,t30)", [("a", "trail")]),
    ("(a,10x,a)", [("a", "a"), ("a", "b")]),
    ("(a,3/,a)", [("a", "one"), ("a", "two")]),
    ("(a//)", [("a", "one")]),
    ("(2pf8.2,f8.2,0pf8.2)", [("d", "1.5"), ("d", "1.5"), ("d", "1.5")]),
    ("(1pe12.4,f8.3,e12.4)", [("d", "1.5"), ("d", "1.5"), ("d", "1.5")]),
    ("(1p,2e12.4)", [("d", "1.5"), ("d", "-2.5"), ("d", "3.5")]),
    ("(sp,i4,ss,i4,sp,f6.2,s,f6.2)", [("i", "5"), ("i", "5"), ("d", "1"), ("d", "1")]),
    ("(bn,i4,bz,i4)", [("i", "5"), ("i", "6")]),
    ("('it''s',\"say \"\"hi\"\"\",a)", [("a", "!")]),
    ("( I 6 , 1 1X, 3F 8 . 4 )", [("i", "3"), ("d", "1"), ("d", "2"), ("d", "3")]),
    ("(I3.2,A4,L3,F6.2)", [("i", "5"), ("a", "ab"), ("l", ".true."), ("d", "2.25")]),
    ("(4hAB C,i2)", [("i", "9")]),
    ("(2(a,i1))", [("a", "x"), ("i", "1"), ("a", "y"), ("i", "2"), ("a", "z"), ("i", "3")]),
    ("(a,i5/(3f6.1))", [("a", "n="), ("i", "7")] + [("d", str(k + 0.5)) for k in range(7)]),
    ("(a:,' never')", [("a", "x")]),
    ("(a,' always')", [("a", "x")]),
    ("(g10.3,g10.3,g10.3,g5.1)", [("i", "3"), ("a", "str"), ("l", ".false."), ("d", "2.5")]),
    ("(f8.3,1x,e10.3)", [("r", "1.1"), ("r", "1.1")]),
    ("(a10,a3)", [("a", "short"), ("a", "longer")]),
    ("(10i3)", [("i", str(k)) for k in range(25)]),
    ("(1x,a,i0,a,f0.3,a,g0)", [("a", "n="), ("i", "-12"), ("a", " x="), ("d", "-0.25"), ("a", " g="), ("d", "2")]),
]

# List-directed output records.
LISTS = [[("i", v)] for v in INTS] + [[("d", v)] for v in REALS] + [[("r", v)] for v in FLOATS] + \
        [[("a", v)] for v in STRINGS] + [[("l", v)] for v in LOGICALS] + [
    [("i", "1"), ("d", "1"), ("r", "1"), ("a", "abc"), ("a", "def"), ("l", ".true."), ("i", "2"), ("d", "-1.5e-10")],
    [("a", "Elapsed"), ("d", "12.5")],
    [("a", "n ="), ("i", "3"), ("a", "x ="), ("r", "2.5")],
    [("l", ".true."), ("l", ".false."), ("a", "x"), ("l", ".true.")],
    [("d", "1"), ("d", "2"), ("d", "3")],
    [("r", "1"), ("r", "-2"), ("i", "3"), ("a", "")],
    [("a", ""), ("a", ""), ("i", "0")],
    [("j", "4294967296"), ("j", "-9223372036854775807"), ("i", "-2147483647")],
    [("a", " lead"), ("l", ".false."), ("a", "trail "), ("d", "-0.0"), ("r", "-0.0")],
    [],
]

# The single-item cases: every format of a group with every value of its kind.
MATRICES = [("d", REAL_FORMATS, REALS), ("r", FLOAT_FORMATS, FLOATS), ("i", INT_FORMATS, INTS),
            ("j", INT8_FORMATS, INT8S), ("a", STRING_FORMATS, STRINGS), ("l", LOGICAL_FORMATS, LOGICALS)]
DECL = {"d": "real(8)", "r": "real(4)", "i": "integer(4)", "j": "integer(8)", "a": "character(len=40)",
        "l": "logical"}

CASES = []
for t, fmts, values in MATRICES:
    for f in fmts:
        CASES += [(f, [(t, v)]) for v in values]
CASES += MULTI
CASES += [("*", items) for items in LISTS]


# ------------------------------------------------------- Fortran program --
def real_literal(v, kind):
    low = v.lower()
    if low in ("nan", "inf", "-inf"):
        return {"nan": "qnan", "inf": "pinf", "-inf": "-pinf"}[low] + ("8" if kind == "d" else "4")
    t = low
    if "e" not in t and "." not in t:
        t += ".0"
    if kind == "d":
        return t.replace("e", "d") if "e" in t else t + "d0"
    return t if "e" in t else t + "e0"


def literal(t, v):
    if t in ("d", "r"):
        return real_literal(v, t)
    if t == "i":
        return v if not v.startswith("-") else "(" + v + ")"
    if t == "j":
        return "(" + v + "_8)"
    if t == "a":
        return "'" + v.replace("'", "''") + "'"
    return v


def fortran_string(s):
    return "'" + s.replace("'", "''") + "'"


def program():
    lines = [
        "! Generated by make_write_table.py: the cases of the table, a marker line after each.",
        "program write_table",
        "  use, intrinsic :: ieee_arithmetic",
        "  implicit none",
        "  real(8) :: qnan8, pinf8",
        "  real(4) :: qnan4, pinf4",
        "  integer :: i, j",
    ]
    for t, fmts, values in MATRICES:
        lines.append("  character(len=40) :: fmt_%s(%d)" % (t, len(fmts)))
        lines.append("  %s :: val_%s(%d)" % (DECL[t], t, len(values)))
    lines.append("  integer :: len_a(%d)" % len(STRINGS))
    lines += [
        "  qnan8 = ieee_value(1d0, ieee_quiet_nan); pinf8 = ieee_value(1d0, ieee_positive_inf)",
        "  qnan4 = ieee_value(1e0, ieee_quiet_nan); pinf4 = ieee_value(1e0, ieee_positive_inf)",
    ]
    for t, fmts, values in MATRICES:
        for i, f in enumerate(fmts):
            lines.append("  fmt_%s(%d) = %s" % (t, i + 1, fortran_string(f)))
        for i, v in enumerate(values):
            lines.append("  val_%s(%d) = %s" % (t, i + 1, literal(t, v)))
    for i, v in enumerate(STRINGS):
        lines.append("  len_a(%d) = %d" % (i + 1, len(v)))
    lines.append("  open(10, file='write_table.out', status='replace', form='formatted')")
    for t, fmts, values in MATRICES:
        item = "val_a(j)(1:len_a(j))" if t == "a" else "val_%s(j)" % t
        lines += [
            "  do i = 1, %d" % len(fmts),
            "    do j = 1, %d" % len(values),
            "      write(10, trim(fmt_%s(i))) %s" % (t, item),
            "      write(10, '(a)') '@@@'",
            "    end do",
            "  end do",
        ]
    for fmt, items in MULTI + [("*", items) for items in LISTS]:
        args = ", ".join(literal(t, v) for t, v in items)
        f = "*" if fmt == "*" else fortran_string(fmt)
        lines.append("  write(10, %s) %s" % (f, args))
        lines.append("  write(10, '(a)') '@@@'")
    lines += ["  close(10)", "end program write_table", ""]
    return "\n".join(lines)


def main():
    src = program()
    f90 = os.path.join(HERE, "write_table.f90")
    with open(f90, "w") as fh:
        fh.write(src)
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "write_table")
        subprocess.run(["gfortran", "-O0", "-ffree-line-length-none", "-o", exe, f90], check=True)
        subprocess.run([exe], cwd=tmp, check=True)
        with open(os.path.join(tmp, "write_table.out")) as fh:
            text = fh.read()
    blocks = text.split("@@@\n")
    assert blocks[-1] == "" and len(blocks) == len(CASES) + 1, (len(blocks), len(CASES))
    version = subprocess.run(["gfortran", "-dumpfullversion"], capture_output=True, text=True).stdout.strip()
    out = ["# Records written by gfortran %s; made by tools/fortran-format/make_write_table.py" % version]
    for (fmt, items), block in zip(CASES, blocks):
        out.append("F " + fmt)
        for t, v in items:
            if t == "l":
                v = "T" if v == ".true." else "F"
            out.append("I %s %s" % (t, v))
        recs = block.split("\n")[:-1]
        out += ["R " + r for r in recs]
    with open(OUT, "w") as fh:
        fh.write("\n".join(out) + "\n")
    print("%d cases -> %s" % (len(CASES), OUT))


if __name__ == "__main__":
    sys.exit(main())
