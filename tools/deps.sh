#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build and test, skipping
# those already present.  Run as root (or through sudo).  With --tests also
# the packages only the tests use (gemmi, which reads back the CIF archive).
set -euo pipefail
pkgs=(cmake make g++ libgtest-dev libgmock-dev liblapack-dev libopenblas-dev
      libcifpp-data libavogadro-data povray ghostscript python3)
if [ "${1:-}" = --tests ]; then pkgs+=(python3-gemmi); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi
