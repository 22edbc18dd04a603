#!/usr/bin/env bash
# Calibration and power of the pair tests of pairs.tsv, with alignments
# simulated by kovscan-simulate.
#
# For each tree: the fraction of independent pairs with p_chisq and with
# p_null (the run-level null) below 0.05, 0.01 and 0.001 (every pair of 100
# simulated columns of varied rates and frequencies, run mode 2, in each of
# REPS simulations), overall and in each third of the pairs by the smaller
# expected number of changes of their two columns; then planted dependent
# pairs (20 per strength among 200 columns, run mode 3, in each of REPS
# simulations): how many are found at q < 0.05 by q_bh (over p_null) and by
# Benjamini-Hochberg over p_chisq, and the share of independent pairs among
# the discoveries. With BOOT=1, also p_boot (B = 100) on every pair of 24
# columns.
# Trees: the bundled example's (15 tips), random trees of 35 and 60 tips
# and the 172-tip guide tree of the serine proteases (t-coffee-examples).
#
#   bench/calibrate.sh [build folder] [threads] [trees...]
#   (default trees: tree15 tree35 tree60 tree172)
# NULL_PAIRS in the environment sets --null-pairs (default: kovscan's);
# REPS the number of simulations per tree and kind (default 1), each of its
# own seed (and, for the null, its own column models), pooled: the pairs of
# one simulation share their columns, so one alone measures a fraction with
# more spread than its count of pairs suggests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
threads="${2:-2}"
shift $(($# < 2 ? $# : 2))
trees=("${@:-tree15 tree35 tree60 tree172}")
trees=(${trees[*]})
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
reps="${REPS:-1}"
null_args=()
[ -n "${NULL_PAIRS:-}" ] && null_args=(--null-pairs "$NULL_PAIRS")

# Random trees (fixed seeds), branch lengths between 0.02 and 0.2.
random_tree() {
  awk -v n="$1" 'BEGIN { srand(n);
    for (i = 1; i <= n; i++) node[i] = sprintf("T%d:%.3f", i, 0.02 + 0.18 * rand());
    while (n > 3) { a = int(rand() * n) + 1; b = a % n + 1;
      node[a] = sprintf("(%s,%s):%.3f", node[a], node[b], 0.02 + 0.18 * rand());
      for (i = b; i < n; i++) node[i] = node[i + 1]; n--; }
    printf("(%s,%s,%s);\n", node[1], node[2], node[3]) }'
}
random_tree 35 >"$work/tree35.txt"
random_tree 60 >"$work/tree60.txt"
cp "$root/examples/tree.txt" "$work/tree15.txt"
if [[ " ${trees[*]} " == *" tree172 "* ]]; then
  E=/usr/share/doc/t-coffee/examples
  "$build/kovscan-prep" "$E/proteases_large.aln.gz" "$E/proteases_large.dnd.gz" "$work/prot" >/dev/null
  cp "$work/prot/tree.txt" "$work/tree172.txt"
fi

# run NAME TREE RUNMODE KOVSCAN-ARGS -- SIMULATE-ARGS...: simulates, scans,
# leaves pairs.tsv in $work/NAME.
run() {
  local name="$1" tree="$2" mode="$3"
  shift 3
  local kov=()
  while [ "$1" != -- ]; do kov+=("$1"); shift; done
  shift
  mkdir -p "$work/$name"
  cp "$work/$tree" "$work/$name/tree.txt"
  cp "$root/examples/splitdef" "$work/$name/"
  printf 'tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n%s\n' "$mode" >"$work/$name/control_file"
  "$build/kovscan-simulate" --tree "$work/$name/tree.txt" --out "$work/$name/alignment.pir" "$@"
  (cd "$work/$name" && "$build/kovscan" --threads "$threads" "${null_args[@]}" "${kov[@]}" >/dev/null 2>stderr)
}

# Reads pairs.tsv files and prints the tables (python3, standard library).
analyse() {
  python3 - "$@" <<'EOF'
import sys, re

def table(path):
    with open(path) as f:
        head = f.readline().rstrip('\n').split('\t')
        return [dict(zip(head, line.rstrip('\n').split('\t'))) for line in f]

def tree_length(path):
    text = open(path).read()
    return sum(float(x) for x in re.findall(r':\s*([-+0-9.eE]+)', text))

def bh(p):
    n = len(p)
    order = sorted(range(n), key=lambda k: p[k])
    q = [1.0] * n
    running = 1.0
    for r in range(n - 1, -1, -1):
        running = min(running, p[order[r]] * n / (r + 1))
        q[order[r]] = min(1.0, running)
    return q

def fractions(rows, col):
    ps = [float(r[col]) for r in rows if r[col] != 'NA']
    n = len(ps)
    if n == 0:
        return 'no pairs'
    return '%5d pairs  < 0.05: %.4f  < 0.01: %.4f  < 0.001: %.5f' % (
        n, sum(p < 0.05 for p in ps) / n, sum(p < 0.01 for p in ps) / n, sum(p < 0.001 for p in ps) / n)

kind = sys.argv[1]
if kind == 'null':
    # tree, then a pairs.tsv and its column models per replicate.
    tree, runs = sys.argv[2], sys.argv[3:]
    L = tree_length(tree)
    rows = []
    for rep in range(len(runs) // 2):
        pairs, models = runs[2 * rep], runs[2 * rep + 1]
        part = table(pairs)
        cols = [tuple(map(float, line.split()[:2])) for line in open(models)]
        def changes(c):
            rate, f = cols[c]
            return 2 * f * (1 - f) * rate * L
        for r in part:
            r['changes'] = min(changes(int(r['col_i'])), changes(int(r['col_j'])))
        if len(runs) > 2:
            print('  replicate %d p_null  %s' % (rep + 1, fractions(part, 'p_null')))
        rows += part
    print('  all pairs   p_chisq %s' % fractions(rows, 'p_chisq'))
    print('  all pairs   p_null  %s' % fractions(rows, 'p_null'))
    rows.sort(key=lambda r: r['changes'])
    n = len(rows)
    for t in range(3):
        part = rows[n * t // 3: n * (t + 1) // 3]
        lo, hi = part[0]['changes'], part[-1]['changes']
        print('  third %d (%.2f-%.2f changes)  p_chisq %s' % (t + 1, lo, hi, fractions(part, 'p_chisq')))
        print('  third %d (%.2f-%.2f changes)  p_null  %s' % (t + 1, lo, hi, fractions(part, 'p_null')))
elif kind == 'planted':
    # pairs.tsv files of planted-TREE-STRENGTH-REPLICATE folders, pooled by strength.
    found = {}
    for path in sys.argv[2:]:
        rows = table(path)
        strength = path.split('/')[-2].split('-')[2]
        planted = [int(r['col_i']) % 10 == 0 and int(r['col_j']) == int(r['col_i']) + 1 for r in rows]
        q_null = [float(r['q_bh']) for r in rows]
        q_chisq = bh([float(r['p_chisq']) for r in rows])
        counts = found.setdefault(strength, {'planted': 0, 'p_null': [0, 0], 'p_chisq': [0, 0]})
        counts['planted'] += sum(planted)
        for name, q in (('p_null', q_null), ('p_chisq', q_chisq)):
            hits = [planted[k] for k in range(len(rows)) if q[k] < 0.05]
            counts[name][0] += sum(hits)
            counts[name][1] += len(hits) - sum(hits)
    def report(name, planted, hits, false):
        share = false / (hits + false) if hits + false else 0.0
        return '%s: %2d of %d planted, %d independent among %d discoveries (%.3f)' % (
            name, hits, planted, false, hits + false, share)
    for strength, c in found.items():
        print('  planted, off-diagonal frequency %s: %s; %s' % (
            strength, report('q_bh (p_null)', c['planted'], *c['p_null']),
            report('BH over p_chisq', c['planted'], *c['p_chisq'])))
elif kind == 'boot':
    print('  p_boot %s' % fractions(table(sys.argv[2]), 'p_boot'))
EOF
}

for tree in "${trees[@]}"; do
  echo "== $tree"
  # Null pairs: independent columns of varied rates, every pair (run mode 2);
  # columns that come out invariant take no part.
  # Each replicate draws its own column models and alignment.
  null_runs=()
  for rep in $(seq 1 "$reps"); do
    models="$work/models-$tree-$rep.txt"
    awk -v seed=$((6 + rep)) 'BEGIN { srand(seed);
      for (c = 0; c < 100; c++) printf("%.3f %.3f\n", 0.3 + 2.7 * rand(), 0.25 + 0.5 * rand()) }' >"$models"
    run "null-$tree-$rep" "$tree.txt" 2 -- --models "$models" --seed $((10 + rep))
    null_runs+=("$work/null-$tree-$rep/pairs.tsv" "$models")
  done
  analyse null "$work/$tree.txt" "${null_runs[@]}"
  if [ "${BOOT:-0}" != 0 ]; then
    head -24 "$work/models-$tree-1.txt" >"$work/models24-$tree.txt"
    run "boot-$tree" "$tree.txt" 2 --null-pairs 0 --bootstrap 100 --bootstrap-top 100000 -- \
      --models "$work/models24-$tree.txt" --seed 12
    analyse boot "$work/boot-$tree/pairs.tsv"
  fi
  # Planted pairs: 20 per strength among 200 columns, columns (10k, 10k + 1),
  # in each of REPS simulations.
  planted=()
  for strength in 0.15 0.08 0.03; do
    pairs=()
    for k in $(seq 0 19); do
      a=$((10 * k)); b=$((a + 1)); s=$strength; h=$(awk -v s="$s" 'BEGIN { printf("%.4f", 0.5 - s) }')
      pairs+=(--pair "$a $b $h $s $s $h 4 4 4 4")
    done
    for rep in $(seq 1 "$reps"); do
      run "planted-$tree-$strength-$rep" "$tree.txt" 3 -- --columns 200 --rate 1.5 --freq 0.5 --seed $((12 + rep)) \
        "${pairs[@]}"
      planted+=("$work/planted-$tree-$strength-$rep/pairs.tsv")
    done
  done
  analyse planted "${planted[@]}"
done
