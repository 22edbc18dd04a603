#!/usr/bin/env bash
# kovscan on a real family: the 172 serine proteases of Debian's
# t-coffee-examples with their guide tree, and the structure of granzyme M
# (PDB 2ZKS chain A) and chymase (PDB 1NN6 chain A) from the same package.
#
#   bench/protease_family.sh [build folder] [threads]
#
# 1. A full scan (run mode 2) with the pairs table and its default bootstrap:
#    time, pairs, the summary, and the distributions of refined - climb for
#    the pair model's maximum (lnl_dependent - New LnL of corrs.out), the
#    independent model's (lnl_independent - Combo LnL) and DeltaLnL.
# 2. Contacts on each chain (aligned to its sequence in the alignment): the
#    fraction of the top L/5, L/10 and 10 pairs (at least 6 residues apart)
#    whose closest heavy atoms are within 8 A when ranked by delta_lnl,
#    delta_lnl_apc, mi_apc and plm_apc, beside the fraction over
#    all such pairs (gemmi and Biopython, Debian's python3-gemmi and
#    python3-biopython).
# 3. The dense check of the refined maxima on every pair of run mode 3
#    (kovscan_refine_check: 20 random starts of a different optimiser).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
threads="${2:-$(nproc)}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The family and its structures come from the Debian package t-coffee-examples.
"$root/scripts/deps.sh"
examples=/usr/share/doc/t-coffee/examples

mkdir -p "$work/in"
python3 "$root/bench/protease_family.py" convert "$examples" "$work/in"
cp "$root/examples/splitdef" "$work/in/"
zcat "$examples/2ZKSA.pdb.gz" >"$work/in/2zks.pdb"

# scan NAME MODE [OPTIONS...]: runs kovscan in a copy of the input.
scan() {
  local name="$1" mode="$2"
  shift 2
  cp -r "$work/in" "$work/$name"
  printf 'tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n%s\n' "$mode" >"$work/$name/control_file"
  (cd "$work/$name" && /usr/bin/time -f '%e s wall, %U s user, %M kB peak' -o time.txt \
    "$build/kovscan" --threads "$threads" "$@" >stdout 2>stderr)
}

echo "== full scan, run mode 2, $threads threads, pairs table with the default bootstrap"
scan full 2
echo "  $(cat "$work/full/time.txt"); $(($(wc -l <"$work/full/pairs.tsv") - 1)) pairs"
grep -A11 "^pairs.tsv: " "$work/full/stderr" | sed 's/^/  /'
# distribution LABEL: quantiles of the numbers on standard input.
distribution() {
  sort -g | awk -v label="$1" '
    { v[NR] = $1; below += ($1 < -1e-6); big += ($1 > 1e-4); huge += ($1 > 0.1) }
    END { printf "  %s: min %.3g median %.3g p90 %.3g p99 %.3g max %.4g; < -1e-6: %d, > 1e-4: %d, > 0.1: %d of %d\n",
          label, v[1], v[int((NR + 1) / 2)], v[int(0.9 * NR)], v[int(0.99 * NR)], v[NR], below, big, huge, NR }'
}
# The table's rows follow corrs.out line by line.
paste <(tail -n +2 "$work/full/pairs.tsv" | cut -f3-6) \
  <(sed 's/.*Combo LnL \([-0-9.]*\); New LnL \([-0-9.]*\);.*/\1\t\2/' "$work/full/corrs.out") >"$work/full/both.tsv"
awk -F'\t' '{ print $4 - $6 }' "$work/full/both.tsv" | distribution "refined - climb, pair model (lnl_dependent - New LnL)"
awk -F'\t' '{ print $3 - $5 }' "$work/full/both.tsv" | distribution "refined - climb, independent model (lnl_independent - Combo LnL)"
awk -F'\t' '{ print $2 - $1 }' "$work/full/both.tsv" | distribution "refined - climb, DeltaLnL (delta_lnl - delta_lnl_climb)"

echo "== contacts: precision of each ranking of pairs.tsv on two chains of the family"
zcat "$examples/1NN6.pdb.gz" >"$work/in/1nn6.pdb"
for chain in "2zks.pdb A GRAM_HUMAN" "1nn6.pdb A MCPT1_HUMAN"; do
  set -- $chain
  /usr/bin/python3 "$root/bench/protease_family.py" precision "$work/full/pairs.tsv" "$work/in/alignment.pir" \
    "$work/in/$1" "$2" "$3"
done

echo "== dense check of the refined maxima, every pair of run mode 3"
"$build/bench/kovscan_refine_check" "$work/in"
