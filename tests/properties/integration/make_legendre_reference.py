#!/usr/bin/python3
"""Gauss-Legendre nodes and weights from scipy.special.roots_legendre, the
reference of the radial-rule test (legendre_reference.txt).

Each block: a line "n <n>", then n lines "node weight" (repr, 17 digits),
nodes in descending order.

Run:  /usr/bin/python3 make_legendre_reference.py > legendre_reference.txt
"""
from scipy.special import roots_legendre

for n in (1, 2, 3, 4, 5, 8, 13, 20, 50, 75, 100, 137, 200):
    x, w = roots_legendre(n)
    print(f"n {n}")
    for xi, wi in sorted(zip(x, w), reverse=True):
        print(f"{xi!r} {wi!r}")
