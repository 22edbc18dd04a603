#!/usr/bin/env bash
# Times kovscan-prep, the making of a working folder:
#   1. the largest input kovscan takes (300 sequences, 1000 columns, written by
#      kovscan_make_scan_input) as aligned FASTA, and the same compressed with
#      gzip;
#   2. an input beyond kovscan's limits (1200 sequences, 3000 columns, random
#      residues and gaps on a random tree), reduced to 300 sequences spread
#      over the tree and 1000 columns;
#   3. the serine-protease family of Debian's t-coffee-examples (Clustal,
#      172 x 1068, gzip), when the package is installed.
# Each is run 5 times; the script prints the fastest and slowest wall time
# and the peak memory (GNU time).
#
#   bench/prep_bench.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# timed LABEL ARGS...: kovscan-prep ARGS run 5 times into fresh folders.
timed() {
  local label="$1"
  shift
  for k in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/time.$k" "$build/kovscan-prep" "$@" "$work/out.$k" >"$work/report" ||
      { echo "prep_bench.sh: kovscan-prep failed on $label" >&2; exit 1; }
    rm -rf "$work/out.$k"
  done
  cat "$work"/time.* | sort -n | awk -v label="$label" '
    NR == 1 { fast = $1 } { slow = $1; if ($2 > peak) peak = $2 }
    END { printf "%-52s wall %.2f to %.2f s, peak %d kB\n", label, fast, slow, peak }'
}

"$build/bench/kovscan_make_scan_input" --seqs 300 --cols 1000 --seed 1 "$work/scan" >/dev/null
awk '/^>P1;/ { name = substr($0, 5); getline; print ">" name; next } { gsub(/\*/, ""); print }' \
  "$work/scan/alignment.pir" >"$work/largest.fasta"
gzip -c "$work/largest.fasta" >"$work/largest.fasta.gz"
timed "300 x 1000, aligned FASTA" "$work/largest.fasta" "$work/scan/tree.txt"
timed "300 x 1000, aligned FASTA, gzip" "$work/largest.fasta.gz" "$work/scan/tree.txt"

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rng = random.Random(7)
n, width = 1200, 3000
names = ['seq_%04d' % k for k in range(n)]
nodes = ['%s:%.4f' % (x, rng.uniform(0.01, 0.3)) for x in names]
while len(nodes) > 3:
    a, b = sorted(rng.sample(range(len(nodes)), 2), reverse=True)
    joined = '(%s,%s):%.4f' % (nodes[a], nodes[b], rng.uniform(0.01, 0.3))
    del nodes[a], nodes[b]
    nodes.append(joined)
open(work + '/big.nwk', 'w').write('(%s);\n' % ','.join(nodes))
with open(work + '/big.fasta', 'w') as f:
    for x in names:
        row = ''.join('-' if rng.random() < 0.1 else rng.choice('GAVLIMFPSTCNQYWDEHKR') for _ in range(width))
        f.write('>%s\n%s\n' % (x, row))
PY
timed "1200 x 3000 to 300 x 1000 (--max-seqs 300)" --max-seqs 300 "$work/big.fasta" "$work/big.nwk"

examples=/usr/share/doc/t-coffee/examples
if [ -e "$examples/proteases_large.aln.gz" ]; then
  timed "proteases_large, Clustal 172 x 1068, gzip" "$examples/proteases_large.aln.gz" "$examples/proteases_large.dnd.gz"
else
  echo "t-coffee-examples is not installed: the protease family is left out"
fi
