#!/usr/bin/env bash
# Calibration of the pair tests of pairs.tsv, with alignments simulated by
# kovscan-simulate: the fraction of independent pairs with p_chisq below
# 0.05 and 0.01 (every pair of 100 simulated columns per tree), the same for
# p_boot (B = 100 on every pair of 24 columns), and the power at q < 0.05
# for planted pairs of three strengths.
# Trees: the bundled example's (15 tips) and a random 60-tip tree.
#
#   bench/calibrate.sh [build folder] [threads] [trees...]   (default trees: tree15 tree60)
# BOOT=0 in the environment leaves out the bootstrap part.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
threads="${2:-2}"
shift $(($# < 2 ? $# : 2))
trees=("${@:-tree15 tree60}")
trees=(${trees[*]})
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A random 60-tip tree (fixed seed), branch lengths between 0.02 and 0.2.
awk 'BEGIN { srand(60); n = 60;
  for (i = 1; i <= n; i++) node[i] = sprintf("T%d:%.3f", i, 0.02 + 0.18 * rand());
  while (n > 3) { a = int(rand() * n) + 1; b = a % n + 1;
    node[a] = sprintf("(%s,%s):%.3f", node[a], node[b], 0.02 + 0.18 * rand());
    for (i = b; i < n; i++) node[i] = node[i + 1]; n--; }
  printf("(%s,%s,%s);\n", node[1], node[2], node[3]) }' >"$work/tree60.txt"
cp "$root/examples/tree.txt" "$work/tree15.txt"

# run NAME TREE RUNMODE BOOT BOOTTOP SIMULATE-ARGS...: simulates, scans, leaves pairs.tsv in $work/NAME.
run() {
  local name="$1" tree="$2" mode="$3" boot="$4" top="$5"
  shift 5
  mkdir -p "$work/$name"
  cp "$work/$tree" "$work/$name/tree.txt"
  cp "$root/examples/splitdef" "$work/$name/"
  printf 'tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n%s\n' "$mode" >"$work/$name/control_file"
  "$build/kovscan-simulate" --tree "$work/$name/tree.txt" --out "$work/$name/alignment.pir" "$@"
  (cd "$work/$name" && "$build/kovscan" --threads "$threads" --bootstrap "$boot" --bootstrap-top "$top" \
    >/dev/null 2>stderr)
}

# Fractions of a column of pairs.tsv below 0.05 and 0.01 (rows where it is not NA).
fractions() {
  awk -F'\t' -v c="$2" 'NR > 1 && $c != "NA" { n++; a += ($c < 0.05); b += ($c < 0.01) }
    END { printf("%d pairs, < 0.05: %.4f, < 0.01: %.4f\n", n, a / n, b / n) }' "$1"
}

for tree in "${trees[@]}"; do
  echo "== $tree"
  # Null pairs: independent columns of varied rates, every pair (run mode 2);
  # columns that come out invariant take no part.
  awk 'BEGIN { srand(7); for (c = 0; c < 100; c++) printf("%.3f %.3f\n", 0.3 + 2.7 * rand(), 0.25 + 0.5 * rand()) }' \
    >"$work/models-$tree.txt"
  run "null-$tree" "$tree.txt" 2 0 0 --models "$work/models-$tree.txt" --seed 11
  printf 'p_chisq, independent pairs: '
  fractions "$work/null-$tree/pairs.tsv" 8
  # p_boot on every pair of a 24-column alignment (up to 276 pairs).
  if [ "${BOOT:-1}" != 0 ]; then
  head -24 "$work/models-$tree.txt" >"$work/models24-$tree.txt"
  run "boot-$tree" "$tree.txt" 2 100 100000 --models "$work/models24-$tree.txt" --seed 12
  printf 'p_boot (B = 100), independent pairs: '
  fractions "$work/boot-$tree/pairs.tsv" 10
  fi
  # Planted pairs: 20 per strength among 200 columns, columns (10k, 10k + 1).
  for strength in 0.15 0.08 0.03; do
    pairs=()
    for k in $(seq 0 19); do
      a=$((10 * k)); b=$((a + 1)); s=$strength; h=$(awk -v s="$s" 'BEGIN { printf("%.4f", 0.5 - s) }')
      pairs+=(--pair "$a $b $h $s $s $h 4 4 4 4")
    done
    run "planted-$tree-$strength" "$tree.txt" 3 0 0 --columns 200 --rate 1.5 --freq 0.5 --seed 13 "${pairs[@]}"
    awk -F'\t' -v s="$strength" 'NR > 1 && $1 % 10 == 0 && $2 == $1 + 1 { n++; hit += ($9 < 0.05) }
      END { printf("planted pairs (off-diagonal frequency %s): power at q < 0.05: %d of %d\n", s, hit, n) }' \
      "$work/planted-$tree-$strength/pairs.tsv"
  done
done
