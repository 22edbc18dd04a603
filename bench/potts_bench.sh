#!/usr/bin/env bash
# Times the Potts model's fit of pairs.tsv alone (build/bench/kovscan_potts_fit)
# on the largest input kovscan accepts: a simulated alignment of 300
# sequences and 1000 columns (kovscan_make_scan_input), every column in use
# and modelled. Reports the fit's seconds and the program's wall time,
# processor time and peak memory (GNU time -v).
#
#   bench/potts_bench.sh [build folder] [threads] [--seqs N] [--cols M]
#
# Needs the release build with KOVSCAN_BENCH (the default) and GNU time
# (scripts/deps.sh installs it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
threads="${2:-$(nproc)}"
shift $(($# < 2 ? $# : 2))
seqs=300
cols=1000
while (($#)); do
  case "$1" in
    --seqs) seqs="$2"; shift ;;
    --cols) cols="$2"; shift ;;
    *) echo "potts_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/bench/kovscan_make_scan_input" --seqs "$seqs" --cols "$cols" "$work" >/dev/null
echo "== Potts fit, $seqs sequences x $cols columns (all modelled), $threads threads"
/usr/bin/time -v -o "$work/time.txt" "$build/bench/kovscan_potts_fit" --threads "$threads" "$work/alignment.pir" |
  sed 's/^/  /'
awk -F': ' '/Elapsed \(wall clock\)/ { wall = $2 } /User time/ { user = $2 } /Maximum resident set size/ { kb = $2 }
            END { printf "  wall %s, user %s s, peak memory %.1f MB\n", wall, user, kb / 1024 }' "$work/time.txt"
