#!/usr/bin/env bash
# The cost of the pairs table: a default run (refinement, bootstrap,
# pairs.tsv) against a --no-table run (the scan alone), one thread each, on
# the generated benchmark input (kovscan_make_scan_input, 60 sequences x 400
# columns by default) and on the 172 serine proteases of Debian's
# t-coffee-examples as bench/protease_family.sh prepares them. For each
# input: the processor time (user + system) of both runs and their ratio,
# every phase of the default run as --stats reports it (evaluations and
# processor seconds), the peak memory of both runs and the table's memory
# per pair ((peak with the table - peak without) / pairs).
#
#   bench/table_bench.sh [--mode M] [--seqs N] [--cols M] [--seed S] [--only generated|proteases]
#
# --mode: the run mode of both inputs (default 0); --seqs, --cols, --seed go
# to the generator. Builds the release binaries in build/. The figures are
# processor time: on a machine shared with other work, wall time says little.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common.sh"
mode=0
only=""
gen_args=()
while (($#)); do
  case "$1" in
    --mode | --only)
      (($# >= 2)) || { echo "table_bench.sh: $1 needs a value" >&2; exit 2; }
      if [ "$1" = --mode ]; then mode="$2"; else only="$2"; fi
      shift
      ;;
    --seqs | --cols | --seed)
      (($# >= 2)) || { echo "table_bench.sh: $1 needs a value" >&2; exit 2; }
      gen_args+=("$1" "$2")
      shift
      ;;
    -h | --help)
      print_help "$0"
      exit 0
      ;;
    *) echo "table_bench.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done

require_gnu_time table_bench.sh
jobs="$(nproc)"
build_release -- kovscan kovscan_make_scan_input
kovscan="$root/build/kovscan"
work="$(mktemp -d "${TMPDIR:-/tmp}/kovscan-table-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# run INPUT NAME [OPTIONS...]: kovscan on one thread with --stats in a copy
# of INPUT as $work/NAME; the timer writes "user system peak-kB".
run() {
  local input="$1" name="$2"
  shift 2
  cp -r "$input" "$work/$name"
  sed -i "\$s/.*/$mode/" "$work/$name/control_file"
  (cd "$work/$name" && "$timer" -f '%U %S %M' -o time.txt "$kovscan" --threads 1 --stats "$@" \
    </dev/null >stdout 2>stderr) || {
    echo "table_bench.sh: kovscan failed in $work/$name:" >&2
    tail -n 5 "$work/$name/stderr" >&2
    exit 1
  }
}
cpu() { awk '{ printf "%.2f", $1 + $2 }' "$work/$1/time.txt"; }
peak_kb() { awk '{ print $3 }' "$work/$1/time.txt"; }

# compare INPUT LABEL: both runs and their figures.
compare() {
  local input="$1" label="$2"
  run "$input" "$label-table"
  run "$input" "$label-notable" --no-table
  local pairs with without
  pairs="$(wc -l <"$work/$label-table/corrs.out")"
  with="$(cpu "$label-table")"
  without="$(cpu "$label-notable")"
  echo "== $label: run mode $mode, $pairs pairs, one thread"
  echo "  processor seconds, default run    $with"
  echo "  processor seconds, --no-table     $without"
  awk -v a="$with" -v b="$without" 'BEGIN { printf "  ratio                             %.2f\n", (b > 0 ? a / b : 0) }'
  echo "  phases of the default run (processor seconds of every thread):"
  grep '^phase statistics: ' "$work/$label-table/stderr" | sed 's/^phase statistics: /    /'
  local peakWith peakWithout
  peakWith="$(peak_kb "$label-table")"
  peakWithout="$(peak_kb "$label-notable")"
  echo "  peak memory (kB): default $peakWith, --no-table $peakWithout"
  awk -v a="$peakWith" -v b="$peakWithout" -v n="$pairs" 'BEGIN {
    printf "  table memory per pair             %.0f B ((peak with - peak without) / pairs)\n", (n > 0 ? (a - b) * 1024 / n : 0)
  }'
}

if [ "$only" != proteases ]; then
  "$root/build/bench/kovscan_make_scan_input" "${gen_args[@]}" --mode "$mode" "$work/generated" >"$work/generator.txt"
  head -n 1 "$work/generator.txt" | sed "s|$work/generated|the generated input|"
  compare "$work/generated" generated
fi
if [ "$only" != generated ]; then
  "$root/scripts/deps.sh" >/dev/null
  mkdir -p "$work/proteases"
  python3 "$root/bench/protease_family.py" convert /usr/share/doc/t-coffee/examples "$work/proteases" >/dev/null
  cp "$root/examples/splitdef" "$work/proteases/"
  printf 'tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n%s\n' "$mode" >"$work/proteases/control_file"
  compare "$work/proteases" proteases
fi
