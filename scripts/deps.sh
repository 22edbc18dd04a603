#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and bench/scan_bench.sh
# need, when missing.
set -euo pipefail
# rasmol and python3-gemmi are outside checks of the structure tools: the
# tests run RasMol's scripts in rasmol-classic and read written PDB files
# with gemmi. libnlopt-dev is the optimiser of the refined pair fits and of
# the Potts model. python3-biopython aligns the chains of
# bench/protease_family.sh to their sequences.
needed=(cmake g++ make libgtest-dev libbenchmark-dev libeigen3-dev time rasmol python3-gemmi libnlopt-dev pkg-config
        python3-biopython)
# With --fuzz, also clang for the libFuzzer targets (fuzz/, KOVSCAN_FUZZ).
[ "${1:-}" = "--fuzz" ] && needed+=(clang)
missing=()
# Installed means unpacked and configured: a package removed but not purged
# still answers dpkg -s, with nothing of it on the machine.
for pkg in "${needed[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi
