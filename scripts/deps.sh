#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and bench/scan_bench.sh
# need, when missing.
set -euo pipefail
# rasmol, python3-gemmi and python3-biopython are outside checks of the
# structure tools: the tests run RasMol's scripts in rasmol-classic, read
# written PDB files with gemmi and compare the alignment of chains to rows
# with Biopython's (also used by bench/protease_family.sh). libnlopt-dev is
# the optimiser of the refined pair fits and of the Potts model.
# chromium loads the pages of kovscan-report in the tests (headless).
# kovscan-prep and kovscan-structure read gzip-compressed inputs with zlib
# (zlib1g-dev), which the tests' support also uses to write gzip files; prep's tests
# read real alignments from t-coffee-examples and hmmer-examples, check them
# with Biopython and build a tree with fasttree (optional for users at run
# time). OpenMPI (libopenmpi-dev, openmpi-bin) builds and runs kovscan-mpi
# and its tests (KOVSCAN_MPI); the plain build does not need it.
# help2man writes each program's manual page from its --help and --version
# at build time (the install copies them into share/man/man1); man-db's man
# renders an installed page in the install test.
# python3 runs the tests' check of the layers table (tests/layers/), which
# the build looks for (find_package(Python3)).
# freecontact is an outside reference for the benchmarks only: another
# contact predictor that bench/potts_peer.sh times beside the Potts model's
# fit on the same columns and sequences.
needed=(cmake g++ make libgtest-dev libbenchmark-dev libeigen3-dev time rasmol python3-gemmi python3-biopython
        libnlopt-dev pkg-config chromium zlib1g-dev t-coffee-examples hmmer-examples fasttree libopenmpi-dev
        openmpi-bin help2man man-db freecontact python3)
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
