#!/usr/bin/env bash
# Times kovscan on trees of many tips: the bundled example's alignment with a
# random tree of N tips, fifteen of them named as the example's sequences
# (the other tips are pruned away), for each N given (default 10000 40000).
#
#   bench/tree_read_bench.sh [--kovscan PATH] [N ...]
#
# Prints, per N, the wall time of the whole run (run mode 1, no pairs
# table, one thread), which for so small an alignment is mostly the reading
# and pruning of the tree. The same trees (seed 1) are used for every
# binary, so figures of two builds compare.
# --kovscan: the binary to time (default: build/kovscan, built in Release).
# Needs bash 5, cmake, a C++ compiler, awk and python3.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common.sh"
kovscan=""
sizes=()
while (($#)); do
  case "$1" in
    --kovscan)
      (($# >= 2)) || { echo "tree_read_bench.sh: --kovscan needs a path" >&2; exit 2; }
      kovscan="$2"
      shift
      ;;
    -h | --help)
      print_help "$0"
      exit 0
      ;;
    *[!0-9]* | "") echo "tree_read_bench.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
((${#sizes[@]})) || sizes=(10000 40000)

if [ -z "$kovscan" ]; then
  jobs="$(nproc)"
  build_release -- kovscan
  kovscan="$root/build/kovscan"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kovscan-tree-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A random rooted tree: tips joined two at a time in random order, the
# example's fifteen names given to fifteen random tips.
random_tree() {
  python3 - "$1" "$root/examples/alignment.pir" <<'EOF'
import random, sys
tips = int(sys.argv[1])
names = [line[4:].strip() for line in open(sys.argv[2]) if line.startswith(">P1;")]
rng = random.Random(1)
labels = ["t%d" % k for k in range(tips)]
for name, at in zip(names, rng.sample(range(tips), len(names))):
    labels[at] = name
groups = ["%s:%.3f" % (label, rng.uniform(0.01, 0.2)) for label in labels]
while len(groups) > 2:
    a = groups.pop(rng.randrange(len(groups)))
    b = groups.pop(rng.randrange(len(groups)))
    groups.append("(%s,%s):%.3f" % (a, b, rng.uniform(0.01, 0.2)))
print("(%s,%s);" % (groups[0], groups[1]))
EOF
}

printf '%8s %10s\n' tips "run (s)"
for tips in "${sizes[@]}"; do
  dir="$work/$tips"
  mkdir -p "$dir"
  cp "$root/examples/alignment.pir" "$root/examples/splitdef" "$dir/"
  printf 'tree.txt alignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n1\n' >"$dir/control_file"
  random_tree "$tips" >"$dir/tree.txt"
  start=$EPOCHREALTIME
  (cd "$dir" && "$kovscan" --threads 1 --no-table >/dev/null 2>"$dir/stderr") ||
    { echo "tree_read_bench.sh: kovscan failed on $tips tips:" >&2; tail -3 "$dir/stderr" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v tips="$tips" -v s="$start" -v e="$end" 'BEGIN { printf "%8d %10.2f\n", tips, e - s }'
done
