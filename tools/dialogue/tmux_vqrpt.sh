#!/usr/bin/env bash
# Drives vqrpt's dialogue in a terminal as a person would: a tmux session
# runs `vqrpt THPP` on the archive fixtures of the companion tests, the
# answers of tests/fixtures/companions/rpt/answers.txt are typed one line at
# a time once the program waits for them, and the screen is captured at the
# end.  The capture shows whether each prompt and the answer typed to it stay
# on one line.  Usage: tools/dialogue/tmux_vqrpt.sh <build dir> [capture file]
# vqrpt_screen.txt beside this script is the screen of one such run.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
capture=${2:-/dev/stdout}
command -v tmux > /dev/null || { echo "tmux is not installed" >&2; exit 1; }
work=$(mktemp -d)
session=vqrpt$$
trap 'tmux kill-session -t "$session" 2> /dev/null || true; rm -rf "$work"' EXIT
fix=$src/tests/fixtures/companions/rpt
cp "$fix/vq_dat.cif" "$fix/vq_fit.cif" "$fix/vq_dis.cif" "$work/"
mkdir "$work/data"
cp "$fix/request.dat" "$work/data/"
exe=$(find "$build" -type f -name vqrpt -perm -u+x | head -1)
[ -n "$exe" ] || { echo "no vqrpt under $build" >&2; exit 1; }
# A wide, tall window so that nothing wraps and the whole dialogue stays in
# the history; the program ends into a shell that keeps the pane open.
tmux new-session -d -s "$session" -x 160 -y 50 -c "$work" \
  "env VQ_DATADIR='$work/data' '$exe' THPP; echo \"[vqrpt ended with status \$?]\"; sleep 600"
tmux set-option -t "$session" history-limit 20000 > /dev/null
# Waits until the screen has not changed for half a second (the program is
# waiting for input), at most ten seconds.
settle() {
  local before now i
  before=$(tmux capture-pane -p -t "$session" -S - | md5sum)
  for i in $(seq 1 40); do
    sleep 0.25
    now=$(tmux capture-pane -p -t "$session" -S - | md5sum)
    if [ "$now" = "$before" ] && [ "$i" -ge 2 ]; then return; fi
    before=$now
  done
}
settle
while IFS= read -r answer || [ -n "$answer" ]; do
  tmux send-keys -t "$session" -l -- "$answer"
  tmux send-keys -t "$session" Enter
  settle
done < "$fix/answers.txt"
settle
tmux capture-pane -p -J -t "$session" -S - | sed -e 's/[[:space:]]*$//' | cat -s > "$capture"
