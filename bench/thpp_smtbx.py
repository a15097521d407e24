#!/usr/bin/python3
"""Independent refinement of thpp with smtbx (Debian python3-cctbx).

The model is the one vqfit refines after vqseteng's set-up of
tests/fixtures/thpp (bench/thpp_compare.sh):
  - the atoms of thpp.ins, spherical neutral atoms, anisotropic U for all
    but N3 and C3 (isotropic), f' and f'' from the set-up's SCAT table;
  - occupancies fixed at the instruction file's values (C7a/C7b 0.87977 /
    0.12023, N3/C3 0.5 each); no hydrogen atoms in the file;
  - N3 and C3 share one site and one U (x y z and U of C3 are those of N3);
  - one scale factor, no extinction; refinement on F^2 with the instruction
    file's WGHT 0.1: w = 1/[sigma^2(Fo^2) + (0.1 P)^2], P = (max(Fo^2,0) + 2 Fc^2)/3;
  - the reflections of thpp.hkl merged once here (Laue class 2/m) and written
    to bench/thpp_merged.hkl, which both programs read; reflections with
    Fo^2 < 0 are left out (vqfit's SKIP card rejects them).

  /usr/bin/python3 bench/thpp_smtbx.py [--cycles N] > bench/thpp_smtbx.out
"""
import argparse
import math
import os
import sys
import time

from cctbx import adptbx, xray
from cctbx.array_family import flex
from iotbx.reflection_file_reader import any_reflection_file
import iotbx.shelx
import smtbx.refinement
from smtbx.refinement import constraints
from smtbx.refinement.constraints import adp as adp_constraints
from smtbx.refinement.constraints import site as site_constraints
from smtbx.refinement import least_squares

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)
fixture = os.path.join(top, "tests", "fixtures", "thpp")

# f' and f'' of the set-up's SCAT table (Mo K-alpha)
DISPERSION = {"F": (0.0136, 0.0103), "N": (0.0041, 0.0033), "C": (0.0021, 0.0016)}


def merge(ins, hkl, out):
    builder = iotbx.shelx.parse_smtbx_refinement_model(filename=ins, strictly_shelxl=False)
    cs = builder.structure.crystal_symmetry()
    raw = any_reflection_file("%s=hklf4" % hkl).as_miller_arrays(crystal_symmetry=cs)[0]
    merging = raw.merge_equivalents()
    merged = merging.array().sort(by_value="packed_indices")
    with open(out, "w") as f:
        for (h, k, l), i, s in zip(merged.indices(), merged.data(), merged.sigmas()):
            f.write("%4d%4d%4d%8.2f%8.2f\n" % (h, k, l, i, s))
        f.write("%4d%4d%4d%8.2f%8.2f\n" % (0, 0, 0, 0.0, 0.0))
    return raw.size(), merged.size(), merging.r_int()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cycles", type=int, default=20)
    ap.add_argument("--merged", default=os.path.join(here, "thpp_merged.hkl"))
    args = ap.parse_args()
    ins = os.path.join(fixture, "thpp.ins")
    nraw, nmerged, rint = merge(ins, os.path.join(fixture, "thpp.hkl"), args.merged)
    print("thpp: %d reflections merged to %d in 2/m, R_int = %.4f, written to %s"
          % (nraw, nmerged, rint, os.path.relpath(args.merged, top)))

    builder = iotbx.shelx.parse_smtbx_refinement_model(filename=ins, strictly_shelxl=False)
    xs = builder.structure
    # the same reflections as vqfit: the merged file as written, Fo^2 >= 0
    fo_sq = any_reflection_file("%s=hklf4" % args.merged).as_miller_arrays(
        crystal_symmetry=xs.crystal_symmetry())[0]
    fo_sq = fo_sq.select(fo_sq.data() >= 0)
    print("reflections used (Fo^2 >= 0): %d" % fo_sq.size())
    fo_sq = fo_sq.as_xray_observations()

    xs.scattering_type_registry(table="it1992")
    for sc in xs.scatterers():
        sc.fp, sc.fdp = DISPERSION[sc.scattering_type]
        sc.flags.set_use_fp_fdp(True)
        sc.flags.set_grad_site(True)
        sc.flags.set_grad_occupancy(False)
        if sc.flags.use_u_aniso():
            sc.flags.set_grad_u_aniso(True)
            sc.flags.set_grad_u_iso(False)
        else:
            sc.flags.set_grad_u_iso(True)
    labels = [sc.label for sc in xs.scatterers()]
    # N3 and C3 on one site (EXYZ) with one U: refined apart, the two U of
    # a half N and a half C on one site are all but singular.  Occupancies
    # stay fixed, so the free-variable ties of the instruction file are
    # not used.
    pair = (labels.index("N3"), labels.index("C3"))
    cons = [site_constraints.shared_site(pair), adp_constraints.shared_u(pair)]
    model = smtbx.refinement.model(
        fo_sq=fo_sq, xray_structure=xs, constraints=cons,
        restraints_manager=smtbx.refinement.restraints.manager(),
        weighting_scheme=least_squares.mainstream_shelx_weighting(a=0.1, b=0.0),
        wavelength=builder.wavelength_in_angstrom)
    ls = model.least_squares()

    print("parameters: %d (with the scale factor)" % (ls.n_parameters + 1))
    print("%5s %9s %9s %9s %12s %9s" % ("cycle", "R1", "wR2", "GoF", "max|sh/su|", "s/cycle"))
    times = []
    for cycle in range(1, args.cycles + 1):
        t0 = time.perf_counter()
        ls.build_up()
        ls.solve()
        shifts = ls.step()
        cov = ls.covariance_matrix(normalised_by_goof=True)
        dim = ls.n_parameters
        diag = [cov[i * dim - i * (i - 1) // 2] for i in range(dim)]
        ratios = [abs(s) / math.sqrt(d) if d > 0 else 0.0 for s, d in zip(shifts, diag)]
        shsu = max(ratios)
        worst = ls.reparametrisation.component_annotations[ratios.index(shsu)]
        ls.step_forward()
        times.append(time.perf_counter() - t0)
        r1, wr2, gof, n = stats(ls)
        print("%5d %9.5f %9.5f %9.4f %12.4f %9.3f  %s" % (cycle, r1, wr2, gof, shsu, times[-1], worst))
        if shsu < 0.01:
            break
    # final statistics of the refined model
    ls.build_up(objective_only=True)
    r1, wr2, gof, n = stats(ls)
    print("final (after %d cycles): R1 = %.5f  wR2 = %.5f  GoF = %.4f  n = %d  p = %d  scale = %.6f"
          % (cycle, r1, wr2, gof, n, ls.n_parameters + 1, ls.scale_factor()))
    print("time per cycle: %.3f s (mean of %d; build-up of the normal equations and solution)"
          % (sum(times) / len(times), len(times)))
    for sc in xs.scatterers():
        u = sc.u_iso if not sc.flags.use_u_aniso() else adptbx.u_star_as_u_cif(xs.unit_cell(), sc.u_star)
        print("  %-4s %9.5f %9.5f %9.5f  %s" % (sc.label, sc.site[0], sc.site[1], sc.site[2],
                                                 " ".join("%.5f" % x for x in (u if isinstance(u, tuple) else (u,)))))


def stats(ls):
    """R1 = sum|Fo - Fc| / sum Fo with Fo = sqrt(Fo^2), Fc = sqrt(k Fc^2);
    wR2 = sqrt(sum w (Fo^2 - k Fc^2)^2 / sum w Fo^4); GoF = sqrt(sum w d^2 / (n - p))."""
    fo2 = ls.observations.fo_sq.data()
    fc2 = ls.fc_sq.data() * ls.scale_factor()
    w = ls.weights
    fo = flex.sqrt(fo2)
    fc = flex.sqrt(fc2)
    r1 = flex.sum(flex.abs(fo - fc)) / flex.sum(fo)
    d = fo2 - fc2
    wr2 = math.sqrt(flex.sum(w * d * d) / flex.sum(w * fo2 * fo2))
    n, p = fo2.size(), ls.n_parameters + 1
    gof = math.sqrt(flex.sum(w * d * d) / (n - p))
    return r1, wr2, gof, n


if __name__ == "__main__":
    main()
