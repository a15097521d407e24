#!/usr/bin/python3
"""Reference numbers of the weighting-analysis test (test_vqwgts.cpp).

The analysis of vqwgts worked out with numpy, straight from its definition
(each reflection's weighted residual as the refinement forms it), for the
reflections of tests/fixtures/companions/thpp/vq.fco (every tenth
reflection of thpp's refinement) under three weighting schemes: the one of
the fixture's master file, a scheme on F^2 with c > 0, and one on F with
c < 0 and the d and e terms.  For all reflections and for those used in the
refinement (code 0): n, S, the discrepant count, the discrepancy classes and
the groups by index value, index parity, Fo and sin(theta)/lambda with their
limits.

    /usr/bin/python3 tests/companions/make_wgts_reference.py > tests/companions/wgts_reference.txt
"""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "fixtures", "companions", "thpp")

# name: (a, b, c, d, e, f), refinement on F^2
CASES = {
    "master": None,
    "f2_c_positive": ((0.05, 0.5, 1.5, 0.0, 0.0, 1.0 / 3.0), True),
    "f_c_negative": ((0.02, 0.1, -2.0, 0.01, 0.05, 0.5), False),
}
THRESHOLD = 3.0


def read_fco():
    rows, body = [], False
    for line in open(os.path.join(FIXTURE, "vq.fco")):
        if body:
            w = line.split()
            if len(w) == 8:
                rows.append([float(x) for x in w])
        elif "_refln_VQ_refine_code" in line:
            body = True
    a = np.array(rows)
    return np.rint(a[:, :3]).astype(int), a[:, 3], a[:, 4], a[:, 5], a[:, 6], a[:, 7].astype(int)


def master():
    weights, wave, f2 = None, 0.71073, False
    for line in open(os.path.join(FIXTURE, "vq.mas")):
        u = line.upper().split()
        if not u:
            continue
        if u[0].startswith("WEIG"):
            weights = tuple(float(x) for x in u[1:7])
        elif u[0].startswith("WAVE"):
            wave = float(u[1])
        elif u[0].startswith("SELE") and "BASED_ON" in u and "F^2" in u:
            f2 = True
        if "END VQFIT" in line.upper():
            break
    return weights, wave, f2


def parameters():
    """The variables of the USAGE line (the fixture has no vq_fit.cif) and the
    scale factors that close vq.res."""
    words = open(os.path.join(FIXTURE, "vq.res")).read().split()
    for i, w in enumerate(words):
        if w == "USAGE":
            npar, nscale = int(words[i + 11]), int(words[i + 6])
            return npar, [float(x) for x in words[-nscale:]]


def weighted_residual(fo2, fc2, sig2, stl, wt, wave, f2, k):
    """The refinement's weighted residual |sw (Y_o - Y_c)| of Y = F^2 or F on
    its own scale (vq.fco holds the values divided by k^2): a = -1 unit
    weights, a < -1 1/sigma^2, a > -1 the SHELXL scheme, on F the weight
    that corresponds to it; sigma(F) = sigma(F^2) / 2|F|, half sigma(F^2)
    for F = 0."""
    a, b, c, d, e, f = wt
    fo2, fc2, sfo2 = k * k * fo2, k * k * np.maximum(fc2, 0.0), k * k * sig2
    fo = np.copysign(np.sqrt(np.abs(fo2)), fo2)
    fc = np.sqrt(fc2)
    sfo = np.where(fo == 0, sfo2 / 2, sfo2 / (2 * np.abs(np.where(fo == 0, 1.0, fo))))
    one = np.ones_like(fo)
    if a == -1:
        sw1, sw2 = one, one
    elif a < -1:
        sw1 = np.where(sfo != 0, 1 / np.where(sfo == 0, 1, sfo), 1)
        sw2 = np.where(sfo2 != 0, 1 / np.where(sfo2 == 0, 1, sfo2), 1)
    else:
        q = one if c == 0 else (np.exp(c * stl**2) if c > 0 else 1 - np.exp(c * stl**2))
        p = f * np.maximum(fo2, 0) + (1 - f) * fc2 if (a != 0 or b != 0) else 0 * fo
        t = (a * p) ** 2 + sfo2**2 + b * p + d + e * stl * wave
        w2 = np.where(t != 0, q / np.where(t == 0, 1, t), 1.0)
        sw2 = np.sqrt(np.abs(w2))
        u = sw2 + w2 * fo2
        sw1 = np.where(u > 0, fo * sw2 + np.sqrt(np.maximum(u, 0)), fo * sw2)
    return np.abs(sw2 * (fo2 - fc2)) if f2 else np.abs(sw1 * (fo - fc))


def groups(key, fo, df, r2, n):
    """av Fo, R (sum |D| when sum Fo is 0), av w D sq and N for key values 0..n-1."""
    out = []
    for g in range(n):
        m = key == g
        k = int(m.sum())
        if k == 0:
            out.append((0.0, 0.0, 0.0, 0))
            continue
        sfo, sdf = fo[m].sum(), df[m].sum()
        out.append((sfo / k, sdf / sfo if sfo != 0 else sdf, r2[m].sum() / k, k))
    return out


def analysis(hkl, fc2, fo2, sig2, stl, code, wt, wave, f2, npar, scale, selection):
    m = np.ones(len(code), bool) if selection == 1 else code == 0
    hkl, fc2, fo2, sig2, stl = hkl[m], fc2[m], fo2[m], sig2[m], stl[m]
    fo, fc = np.sqrt(np.abs(fo2)), np.sqrt(np.maximum(fc2, 0.0))
    t = weighted_residual(fo2, fc2, sig2, stl, wt, wave, f2, scale)
    df = np.abs(fo - fc)
    n = len(fo)
    s = np.sqrt((t**2).sum() / (n - npar))
    r = t / s
    r2 = r**2
    out = [("n", n), ("S", s), ("discrepant", int((r > THRESHOLD).sum()))]
    cls = np.minimum(np.floor(r + 0.5).astype(int) + 1, 6)
    out += [(f"class {k}", int((cls == k).sum())) for k in range(1, 7)]
    for j, axis in enumerate("hkl"):
        rows = np.minimum(np.abs(hkl[:, j]), 24)
        for row, g in enumerate(groups(rows, fo, df, r2, int(rows.max()) + 1)):
            out.append((f"{axis} {row}", g))
    h, k, l = hkl[:, 0], hkl[:, 1], hkl[:, 2]
    combo = 4 * (h % 2 != 0) + 2 * (k % 2 != 0) + (l % 2 != 0)
    for c, g in zip("EEE EEO EOE EOO OEE OEO OOE OOO".split(), groups(combo, fo, df, r2, 8)):
        out.append((f"parity {c}", g))
    for name, total in (("H", h), ("K", k), ("L", l), ("H+K", h + k), ("H+L", h + l), ("K+L", k + l),
                        ("H+K+L", h + k + l)):
        odd = (total % 2 != 0).astype(int)
        for parity, g in zip(("even", "odd"), groups(odd, fo, df, r2, 2)):
            out.append((f"sum {name} {parity}", g))
    out.append(("all", groups(np.zeros(n, int), fo, df, r2, 1)[0]))
    # Fo limits: the 10 Fo of equal-count groups, in single precision.
    ifo = np.sort(np.floor(10.0 * fo + 0.5).astype(int))
    step = n // 10
    flim = [np.float32(0.1) * np.float32(ifo[kk * step]) for kk in range(10)] + [np.float32(0.1) * np.float32(ifo[-1])]
    # sin(theta)/lambda limits: shells of equal volume.
    third = float(np.float32(0.333333))
    v = stl.max() ** 3
    slim = [None] + [(kk * v / 10.0) ** third for kk in range(1, 10)] + [(v + float(np.float32(0.001))) ** third]
    gf = np.full(n, 10)
    gs = np.full(n, 10)
    for kk in range(10, 0, -1):
        gf = np.where(fo <= float(flim[kk]), kk, gf)
        gs = np.where(stl < slim[kk], kk, gs)
    for kk, g in enumerate(groups(gf, fo, df, r2, 11)[1:], start=1):
        out.append((f"fo {kk}", (float(flim[kk - 1]), float(flim[kk])) + g))
    for kk, g in enumerate(groups(gs, fo, df, r2, 11)[1:], start=1):
        out.append((f"stl {kk}", (slim[kk],) + g))
    return out


def main():
    hkl, fc2, fo2, sig2, stl, code = read_fco()
    weights, wave, f2 = master()
    npar, scales = parameters()
    assert len(scales) == 1
    print("# " + __doc__.strip().splitlines()[0])
    print("# case selection key values (groups: av Fo, R, av w D sq, N; fo: lower, upper limit first; stl: upper limit)")
    for case, spec in CASES.items():
        wt, isf2 = (weights, f2) if spec is None else spec
        for selection in (1, 2):
            for key, value in analysis(hkl, fc2, fo2, sig2, stl, code, wt, wave, isf2, npar, scales[0], selection):
                values = value if isinstance(value, tuple) else (value,)
                text = " ".join(repr(int(x)) if isinstance(x, (int, np.integer)) else repr(float(x)) for x in values)
                print(f"{case} {selection} {key.replace(' ', '_')} {text}")


if __name__ == "__main__":
    main()
