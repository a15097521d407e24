# The helpers the example scripts share (sourced by tools/example.sh and
# tools/theory-example.sh): the step banner and the convergence check of a
# vqfit run.

step() {
  echo
  echo "=============================================================================="
  echo " $*"
  echo "=============================================================================="
}

# The largest shift/su of the last cycle of a vqfit run (its console output):
# the number after "Max(shift/su)", wherever an R of 100 % or more (which
# F6.2 writes against the word) puts it.
largest_shift() { awk '/Final R-Factor/ {for (i = 1; i < NF; i++) if ($i == "Max(shift/su)") print $(i + 1)}' "$1"; }
# Stops the script unless the vqfit run whose console output is the file $1
# ended with a largest shift/su below 0.05; $2 names the run.
converged() {
  local s
  s=$(largest_shift "$1")
  if awk -v s="$s" 'BEGIN {exit !(s != "" && s + 0 < 0.05)}'; then
    echo " >>> $2 converged: largest shift/su in the last cycle $s"
  else
    echo " >>> $2 did not converge: largest shift/su in the last cycle ${s:-(none)}" >&2
    exit 1
  fi
}
