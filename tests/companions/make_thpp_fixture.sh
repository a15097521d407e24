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
