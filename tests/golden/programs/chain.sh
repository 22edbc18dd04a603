#!/usr/bin/env bash
# Every program of a build on one small family, each reading what the one
# before it wrote, the way a user goes from their own files to a page:
# kovscan-prep (a FASTA with a long name, a gappy column and a gap in the
# reference sequence), kovscan in the prepared folder (with a small null and
# bootstrap), kovscan-structure on the bundled example's model (every pair,
# and the top 5 by q_bh), kovscan-report with the structure table, and
# kovscan-simulate on the prepared tree. Their outputs are copied into OUT
# under one flat name each (the page with its folder and run time masked).
#
#   chain.sh BIN OUT [--compare EXPECTED]
#     BIN       folder of the programs (a build folder)
#     OUT       folder for the outputs (made anew)
#     EXPECTED  with --compare, the outputs must equal these files byte for byte
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)"
out="$2"
rm -rf "$out"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
expected=""
if [ "${3:-}" = --compare ]; then expected="$(cd "$4" && pwd)"; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Inputs are copied in and named relatively, so no output holds a path of
# this machine.
cp "$here/input/family.fasta" "$here/input/family.tree" "$here/../../../examples/vibrio_alpha.pdb" "$work/"
cd "$work"
"$bin/kovscan-prep" --max-gap 0.3 --reference Vibrio_alpha_strain_of_the_bundled_example \
  family.fasta family.tree run >"$out/prep.stdout" 2>"$out/prep.stderr"
for f in alignment.pir tree.txt splitdef control_file names.tsv columns.tsv prep.log; do cp "run/$f" "$out/prep.$f"; done

cd run
"$bin/kovscan" --null-pairs 60 --bootstrap 5 --bootstrap-top 3 --threads 2 </dev/null \
  >"$out/kovscan.stdout" 2>"$out/kovscan.stderr"
for f in corrs.out pairs.tsv SiteL.out SiteL.crypt tree.out seq.out; do cp "$f" "$out/kovscan.$f"; done

pdb=../vibrio_alpha.pdb
"$bin/kovscan-structure" --out all "$pdb" alignment.pir corrs.out >structure.tsv 2>"$out/structure-all.stderr"
"$bin/kovscan-structure" --score q_bh --top 5 --out top5 "$pdb" alignment.pir corrs.out \
  >top5.tsv 2>"$out/structure-top5.stderr"
for f in structure.tsv all.pdb all.ras top5.tsv top5.pdb top5.ras; do cp "$f" "$out/structure-$f"; done

"$bin/kovscan-report" --structure structure.tsv . 2>"$out/report.stderr"
# The page names the run's folder and its time from the file times.
sed -e "s|$work/run|RUN_FOLDER|g" -e 's|about [0-9.]* s, from the first result file|about T s, from the first result file|' \
  report.html >"$out/report.html"

"$bin/kovscan-simulate" --tree tree.txt --out sim.pir --columns 20 --seed 3 \
  >"$out/simulate.stdout" 2>"$out/simulate.stderr"
cp sim.pir "$out/simulate.sim.pir"

if [ -n "$expected" ]; then
  diff -r "$expected" "$out" >&2 || { echo "chain.sh: the programs' outputs differ from $expected (above)" >&2; exit 1; }
  echo "chain.sh: every output equals $expected"
fi
