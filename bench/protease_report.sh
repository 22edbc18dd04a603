#!/usr/bin/env bash
# The report of a real family with a structure: the 172 serine proteases of
# Debian's t-coffee-examples (fetched and converted as bench/protease_family.sh
# does) scanned in run mode 2, every pair measured on 2ZKS chain A by
# kovscan-structure, and the page written by kovscan-report --structure.
# The page's precision figures are then computed again from pairs.tsv and
# the structure table by bench/report_precision.py and compared.
#
#   bench/protease_report.sh [build folder] [threads] [OUTDIR] [kovscan options...]
#
# With no kovscan options the scan is the full one (refined, bootstrap: about
# 30 min on one core); "--no-refine --bootstrap 0" gives a quicker page of the
# climb's values. The run folder with report.html is left in OUTDIR
# (default: scratch/protease-report).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
threads="${2:-$(nproc)}"
out="${3:-$root/scratch/protease-report}"
shift $(($# < 3 ? $# : 3))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The family and its structures come from the Debian package t-coffee-examples.
"$root/scripts/deps.sh"
examples=/usr/share/doc/t-coffee/examples

rm -rf "$out"
mkdir -p "$out"
python3 "$root/bench/protease_family.py" convert "$examples" "$out"
cp "$root/examples/splitdef" "$out/"
zcat "$examples/2ZKSA.pdb.gz" >"$out/2zks.pdb"
printf 'tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n2\n' >"$out/control_file"

cd "$out"
echo "== kovscan, run mode 2, $threads threads, options: ${*:-(none)}"
/usr/bin/time -f '%e s wall, %U s user, %M kB peak' -o time-scan.txt \
  "$build/kovscan" --threads "$threads" "$@" >stdout 2>stderr
echo "  $(cat time-scan.txt); $(wc -l <corrs.out) pairs"
echo "== kovscan-structure, every pair on 2ZKS chain A"
"$build/kovscan-structure" --chain A 2zks.pdb alignment.pir corrs.out >structure.tsv 2>structure.stderr
tail -1 structure.tsv | sed 's/^/  /'
echo "== kovscan-report"
/usr/bin/time -f '%e s wall, %M kB peak' -o time-report.txt "$build/kovscan-report" --structure structure.tsv .
echo "  $(cat time-report.txt); report.html $(stat -c %s report.html) bytes"
echo "== precision: the page against pairs.tsv and structure.tsv"
/usr/bin/python3 "$root/bench/report_precision.py" report.html pairs.tsv structure.tsv
echo "page: $out/report.html"
