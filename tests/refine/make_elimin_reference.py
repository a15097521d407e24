#!/usr/bin/python3
# Reference for the constraint elimination: rank, minimum-norm particular
# solution and null-space projector of small constraint systems Q x = z,
# from numpy's SVD.  Run once with /usr/bin/python3; the output
# elimin_reference.txt is committed and read by test_elimin.cpp.
#
# Format per case: "case <name> <nv> <ncon> <ecut>", ncon lines "q" with nv
# numbers, a line "z" with ncon numbers, "rank <r>", "x0" with nv numbers,
# then nv lines "p" with the rows of the projector I - pinv(Q) Q.
import numpy as np

rng = np.random.default_rng(20261216)


def case(name, q, z, ecut=1e-12):
    q = np.asarray(q, float)
    z = np.asarray(z, float)
    ncon, nv = q.shape
    u, w, vt = np.linalg.svd(q)
    wmax = w.max() if w.size else 0.0
    keep = w > ecut * wmax
    r = int(keep.sum())
    x0 = vt[:r].T @ ((u[:, :r].T @ z) / w[:r]) if r else np.zeros(nv)
    vr = vt[:r].T
    proj = np.eye(nv) - vr @ vr.T
    out = [f"case {name} {nv} {ncon} {ecut:.3e}"]
    for row in q:
        out.append("q " + " ".join(f"{x:.17g}" for x in row))
    out.append("z " + " ".join(f"{x:.17g}" for x in z))
    out.append(f"rank {r}")
    out.append("x0 " + " ".join(f"{x:.17g}" for x in x0))
    for row in proj:
        out.append("p " + " ".join(f"{x:.17g}" for x in row))
    return out


lines = []
# Dependent rows: row 3 = row 1 + 2 row 2 (with a consistent right-hand side),
# row 4 on other variables; two variables untouched.
q = np.zeros((4, 10))
q[0, [0, 1, 2]] = [1.0, -1.0, 0.5]
q[1, [1, 3]] = [2.0, 1.0]
q[2] = q[0] + 2.0 * q[1]
q[3, [6, 7, 8]] = [1.0, 1.0, 1.0]
z = np.array([0.3, -0.2, 0.3 - 0.4, 4.0])
lines += case("dependent", q, z)
# Two identical rows.
q = np.zeros((2, 5))
q[0, [0, 4]] = [1.0, 1.0]
q[1] = q[0]
lines += case("identical", q, [2.0, 2.0])
# More rows than constrained variables (charge-like rows on three variables).
q = np.zeros((4, 7))
q[0, [1, 2]] = [1.0, 1.0]
q[1, [2, 5]] = [1.0, -1.0]
q[2, [1, 5]] = [1.0, 1.0]
q[3, [1, 2, 5]] = [2.0, 2.0, 0.0]
lines += case("tall", q, [1.0, 0.0, 1.0, 2.0])
# Random dense rows, full rank, with tiny variation.
q = rng.normal(size=(3, 9))
lines += case("random", q, rng.normal(size=3))
# All-zero matrix.
lines += case("zero", np.zeros((2, 4)), [0.0, 0.0])

with open("elimin_reference.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
