#!/usr/bin/env bash
# Runs fuzz harnesses (all when none is named), at most three at a time:
#   fuzz/run.sh [harness ...]      e.g. fuzz/run.sh cif hall  (PARALLEL=n: at most n at a time)
# Each runs 10^6 inputs or 30 minutes, whichever comes first, from the seeds
# under fuzz/seeds/<harness>/ and the project's own fixtures; its corpus grows
# in build-fuzz/corpus/<harness>/, findings land in build-fuzz/artifacts/ and
# the log in build-fuzz/logs/<harness>.log.  RUNS and SECONDS_MAX override.
# FORK=1 runs each harness in libFuzzer's fork mode for the whole time, where
# a timeout is kept as an artifact and the campaign goes on: for programs
# whose work grows with what the input asks (a map grid, a search radius),
# where a large but sound request can take longer than the timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD  # the harnesses change directory: every path handed over is absolute
runs=${RUNS:-1000000}
secs=${SECONDS_MAX:-1800}
names=("$@")
if ((${#names[@]} == 0)); then
  for f in fuzz/fuzz_*.cpp; do n=$(basename "$f" .cpp); names+=("${n#fuzz_}"); done
fi
mkdir -p build-fuzz/artifacts build-fuzz/logs
# The harnesses write their files in a private directory under TMPDIR.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}

one() {
  local name=$1 maxlen=4096 seeds=("$root/fuzz/seeds/$1")
  case $name in
    cif) seeds+=("$root/tests/fixtures/cif"); [ -d /usr/share/avogadro2/crystals ] && seeds+=(/usr/share/avogadro2/crystals)
         maxlen=4096 ;;
    parmio|size) seeds+=("$root/tests/fixtures/parfile") ;;
    rline|freefm|fortran_read|symm) seeds+=("$root/tests/common/data") ;;
    dict) seeds+=("$root/tests/fixtures/cif"); maxlen=8192 ;;
    shelx|nefa|site|fou|setcif) maxlen=8192 ;;
    wana|prb|mod2) maxlen=8192 ;;
    rsd|mod1|wgts|rpt|chain|setfront) maxlen=16384 ;;
  esac
  [ "$name" = rline ] && maxlen=16384
  mkdir -p "build-fuzz/corpus/$name"
  "$root/build-fuzz/fuzz/fuzz_$name" "$root/build-fuzz/corpus/$name" "${seeds[@]}" \
    -runs="$runs" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$root/build-fuzz/artifacts/$name-" \
    ${FORK:+-fork=1 -ignore_timeouts=1} > "build-fuzz/logs/$name.log" 2>&1
}
export -f one
export runs secs root FORK
printf '%s\n' "${names[@]}" | xargs -P"${PARALLEL:-3}" -I{} bash -c 'one {} && echo "{}: done" || echo "{}: FINDING (see build-fuzz/logs/{}.log)"'
