#!/usr/bin/python3
"""The Cash-Karp Runge-Kutta pair checked against its order conditions.

Cash and Karp, ACM Trans. Math. Software 16, 201 (1990): six stages, a
fifth-order and an embedded fourth-order solution.  With sympy's exact
rationals this script checks that the stage nodes are the row sums of the
stage weights, that the fifth-order weights satisfy all 17 order conditions
of the rooted trees up to order 5 and the fourth-order weights the 8 up to
order 4 (and not all of order 5), and writes the tableau as exact fractions
to cashkarp_reference.txt.  The test compares the integrator's table with
these fractions.
"""
import os

from sympy import Matrix, Rational as R, zeros

A = Matrix([
    [0, 0, 0, 0, 0, 0],
    [R(1, 5), 0, 0, 0, 0, 0],
    [R(3, 40), R(9, 40), 0, 0, 0, 0],
    [R(3, 10), R(-9, 10), R(6, 5), 0, 0, 0],
    [R(-11, 54), R(5, 2), R(-70, 27), R(35, 27), 0, 0],
    [R(1631, 55296), R(175, 512), R(575, 13824), R(44275, 110592), R(253, 4096), 0],
])
c = Matrix([0, R(1, 5), R(3, 10), R(3, 5), 1, R(7, 8)])
b5 = Matrix([R(37, 378), 0, R(250, 621), R(125, 594), 0, R(512, 1771)])
b4 = Matrix([R(2825, 27648), 0, R(18575, 48384), R(13525, 55296), R(277, 14336), R(1, 4)])
one = Matrix([1] * 6)
assert A * one == c, "stage nodes are not the row sums"


def hadamard(u, v):
    return Matrix([u[i] * v[i] for i in range(6)])


c2 = hadamard(c, c)
c3 = hadamard(c2, c)
Ac = A * c
# (order, elementary weight vector Phi, 1/gamma) of every rooted tree to order 5.
trees = [
    (1, one, R(1)),
    (2, c, R(1, 2)),
    (3, c2, R(1, 3)), (3, Ac, R(1, 6)),
    (4, c3, R(1, 4)), (4, hadamard(c, Ac), R(1, 8)), (4, A * c2, R(1, 12)), (4, A * Ac, R(1, 24)),
    (5, hadamard(c3, c), R(1, 5)), (5, hadamard(c2, Ac), R(1, 10)), (5, hadamard(Ac, Ac), R(1, 20)),
    (5, hadamard(c, A * c2), R(1, 15)), (5, hadamard(c, A * Ac), R(1, 30)), (5, A * c3, R(1, 20)),
    (5, A * hadamard(c, Ac), R(1, 40)), (5, A * (A * c2), R(1, 60)), (5, A * (A * Ac), R(1, 120)),
]
ok5 = [t for t in trees if (b5.T * t[1])[0] == t[2]]
ok4 = [t for t in trees if (b4.T * t[1])[0] == t[2]]
assert len(ok5) == 17, "fifth-order weights fail an order condition"
assert len([t for t in ok4 if t[0] <= 4]) == 8, "fourth-order weights fail an order condition"
assert len([t for t in ok4 if t[0] == 5]) < 9, "the embedded solution is of order 5"

out = ["# Cash-Karp tableau as exact fractions (make_cashkarp_reference.py, sympy):",
       "# conditions met: fifth-order weights %d of 17 (orders 1-5), fourth-order weights %d of 8 (orders 1-4),"
       % (len(ok5), len([t for t in ok4 if t[0] <= 4])),
       "# fourth-order weights %d of 9 of order 5" % len([t for t in ok4 if t[0] == 5])]
for i in range(6):
    out.append("c %d %s" % (i + 1, c[i]))
for i in range(6):
    for j in range(i):
        out.append("a %d %d %s" % (i + 1, j + 1, A[i, j]))
for i in range(6):
    out.append("b5 %d %s" % (i + 1, b5[i]))
for i in range(6):
    out.append("b4 %d %s" % (i + 1, b4[i]))
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "cashkarp_reference.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
print("\n".join(out[:3]))
