#!/usr/bin/env bash
# Builds the programs and runs the whole path on the bundled example in
# scratch/example: kovscan, the pairs measured on the example's structure
# (kovscan-structure, every pair), and the page of the results
# (kovscan-report). Ends by saying where the results are and showing the
# run's best pairs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kovscan kovscan-prep kovscan-structure kovscan-report kovscan-simulate
build="$root/build"
scratch="$root/scratch/example"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$root"/examples/* "$scratch"/
cd "$scratch"
"$build/kovscan" </dev/null >stdout.txt 2>stderr.txt
cd "$root"
example=scratch/example
"$build/kovscan-structure" --out $example/contacts $example/vibrio_alpha.pdb $example/alignment.pir $example/corrs.out \
  >$example/structure.tsv 2>$example/structure-stderr.txt
"$build/kovscan-report" --structure $example/structure.tsv $example 2>/dev/null

echo "Results of the bundled example are in $scratch:"
echo "  corrs.out    every fitted pair (the climb's DeltaLnL)"
echo "  pairs.tsv    every pair with refined maxima, p, q, bootstrap p, APC scores"
echo "  structure.tsv  every pair on the structure vibrio_alpha.pdb"
echo "  contacts.pdb, contacts.ras  the structure with the pairs' residues marked, a RasMol script"
echo "  report.html  the page of the run (open it in a browser)"
echo "  stdout.txt, stderr.txt  the run's own output"
echo
echo "The run's best pairs (from its summary on standard error):"
sed -n '/^pairs.tsv: /,$p' $example/stderr.txt
