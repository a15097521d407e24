#!/usr/bin/env bash
# Makes tests/fixtures/companions/thpp from the refinement of the shipped
# example (tools/example.sh: thpp set up by vqseteng and refined by vqfit),
# keeping the master file, the result file and every tenth reflection of
# vq.fco with the header lines of the file.  Run from the top of the
# checkout after a build.
set -euo pipefail
tools/example.sh > /dev/null
run=examples/thpp-run
out=tests/fixtures/companions/thpp
mkdir -p "$out"
cp "$run/vq.mas" "$run/vq.res" "$out/"
awk 'body { if (n++ % 10 == 0) print; next } { print } /_refln_VQ_refine_code/ { body = 1 }' "$run/vq.fco" > "$out/vq.fco"
# The refinement items of vq_fit.cif that vqwgts ties to vq.fco and vq.res,
# for the reflections kept: used (code 0) in vq.fco, the variables and R
# factors of vq.res.
awk -v out="$out/vq_fit.cif" '
  FILENAME ~ /vq.res$/ && $1 == "USAGE" { npar = $12; getline; rall = $1; r1 = $3; r2 = $4; next }
  FILENAME ~ /vq.fco$/ && /_refln_VQ_refine_code/ { body = 1; next }
  FILENAME ~ /vq.fco$/ && body && NF == 8 && $8 == 0 { used++ }
  END {
    print "# The refinement items of vq_fit.cif for the reflections kept in vq.fco" > out
    print "# (every tenth of the refinement'"'"'s): the reflections used are those of" > out
    print "# vq.fco of code 0, the parameters the variables of vq.res (its USAGE line)," > out
    print "# the R factors those of vq.res (see tests/companions/make_thpp_fixture.sh)." > out
    print "data_THPP" > out
    printf "_refine_ls_R_factor_gt             %.4f\n", r1 > out
    printf "_refine_ls_R_factor_all            %.4f\n", rall > out
    printf "_refine_ls_R_Fsqd_factor           %.4f\n", r2 > out
    printf "_refine_ls_number_reflns           %d\n", used > out
    printf "_refine_ls_number_parameters       %d\n", npar > out
  }' "$out/vq.res" "$out/vq.fco"
