#!/usr/bin/env bash
# Times the pair scan of kovscan on a simulated input, with one thread and
# with every processor, and checks that both runs give the same results.
#
#   bench/scan_bench.sh [--largest] [--seqs N] [--cols M] [--seed S] [--keep]
#
# Builds the release binaries in build/, writes the input with
# kovscan_make_scan_input (run mode 2) into a temporary folder and runs
# "kovscan --threads T --stats --no-table" (the pair scan alone) in a fresh copy of it for T = 1 and
# T = $(nproc), each under /usr/bin/time -v. Reports pairs fitted, pair fits
# and likelihood evaluations per second of the scan, nanoseconds per branch
# per evaluation, peak memory, wall and processor time, the thread speedup of
# the scan, and IDENTICAL or DIFFERENT for corrs.out, standard output and
# standard error (without the statistics line) of the two runs.
#
# --largest also runs the largest input kovscan accepts (300 sequences, 1000
# columns) in run mode 3, which fits at most five partners per column, and
# reports its peak memory.
# --seqs, --cols and --seed are passed to the generator (defaults: its own).
# --keep leaves the temporary folder in place and prints its name.
# Exit status: 0, or 3 when the two runs differ, 1 or 2 on other failures.
# Needs cmake, a C++ compiler, awk and GNU time (scripts/deps.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common.sh"
largest=0
keep=0
gen_args=()
while (($#)); do
  case "$1" in
    --largest) largest=1 ;;
    --keep) keep=1 ;;
    --seqs | --cols | --seed)
      (($# >= 2)) || { echo "scan_bench.sh: $1 needs a value" >&2; exit 2; }
      gen_args+=("$1" "$2")
      shift
      ;;
    -h | --help)
      print_help "$0"
      exit 0
      ;;
    *) echo "scan_bench.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done

require_gnu_time scan_bench.sh

jobs="$(nproc)"
build_release -- kovscan kovscan_make_scan_input
kovscan="$root/build/kovscan"
generate="$root/build/bench/kovscan_make_scan_input"

work="$(mktemp -d "${TMPDIR:-/tmp}/kovscan-scan-bench.XXXXXX")"
if ((keep)); then
  echo "work folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi

STATS_PREFIX='scan statistics: '

# run NAME INPUT THREADS: runs kovscan in a fresh copy of INPUT as
# $work/NAME/run, with its streams and the timer's report beside it.
run() {
  local name="$1" input="$2" threads="$3"
  local dir="$work/$name"
  mkdir -p "$dir"
  cp -r "$input" "$dir/run"
  local args=(--threads "$threads" --stats --no-table)
  local status=0
  (cd "$dir/run" && "$timer" -v -o "$dir/time.txt" "$kovscan" "${args[@]}" \
    </dev/null >"$dir/stdout" 2>"$dir/stderr") || status=$?
  if ((status != 0)); then
    echo "scan_bench.sh: kovscan failed with status $status in $dir/run; the end of its standard error:" >&2
    tail -n 5 "$dir/stderr" >&2
    trap - EXIT
    echo "scan_bench.sh: work folder kept: $work" >&2
    exit 1
  fi
  grep -v "^$STATS_PREFIX" "$dir/stderr" >"$dir/stderr.nostats" || true
  local count
  count="$(grep -c "^$STATS_PREFIX" "$dir/stderr" || true)"
  if [ "$count" != 1 ]; then
    echo "scan_bench.sh: expected one '${STATS_PREFIX}...' line on kovscan's standard error, found $count." >&2
    exit 1
  fi
}

# peak_mb NAME and wall_seconds NAME read the timer's report of a run.
peak_mb() {
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/$1/time.txt"
}
wall_seconds() {
  awk -F': ' '/Elapsed \(wall clock\) time/ {
    n = split($2, part, ":"); s = 0
    for (i = 1; i <= n; i++) s = s * 60 + part[i]
    printf "%.2f", s
  }' "$work/$1/time.txt"
}

# The processor seconds (user and system) of a run: on a shared machine a
# steadier figure than its wall time.
cpu_seconds() {
  awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { printf "%.2f", s }' \
    "$work/$1/time.txt"
}

# report NAME LABEL: prints the figures of one run.
report() {
  local name="$1" label="$2"
  local dir="$work/$name"
  local wall peak lines
  wall="$(wall_seconds "$name")"
  peak="$(peak_mb "$name")"
  lines="$(wc -l <"$dir/run/corrs.out")"
  echo "$label"
  grep "^$STATS_PREFIX" "$dir/stderr" | awk -v lines="$lines" '{
      # scan statistics: pairs P evaluations E branches B seconds S threads T
      for (i = 3; i < NF; i += 2) v[$i] = $(i + 1)
      p = v["pairs"]; e = v["evaluations"]; b = v["branches"]; s = v["seconds"]; t = v["threads"]
      printf "  threads used                             %d\n", t
      printf "  pairs fitted                             %d (corrs.out lines %d)\n", p, lines
      printf "  scan seconds                             %.3f\n", s
      printf "  pair fits per second                     %.1f\n", (s > 0 ? p / s : 0)
      printf "  evaluations per second                   %.0f\n", (s > 0 ? e / s : 0)
      if (e > 0 && b > 0) {
        printf "  ns per branch per evaluation, per core   %.2f  (scan seconds x threads / (evaluations x branches))\n", s * 1e9 * t / (e * b)
        printf "  ns per branch per evaluation, wall       %.2f  (scan seconds / (evaluations x branches))\n", s * 1e9 / (e * b)
      }
    }'
  echo "  peak memory (MB)                         $peak"
  echo "  wall time of the whole run (s)           $wall"
  echo "  processor time of the whole run (s)      $(cpu_seconds "$name")"
}

scan_seconds() {
  grep "^$STATS_PREFIX" "$work/$1/stderr" | awk '{ for (i = 3; i < NF; i += 2) if ($i == "seconds") print $(i + 1) }'
}

"$generate" "${gen_args[@]}" --mode 2 "$work/input" >"$work/generator.txt"
head -n 1 "$work/generator.txt" | sed "s|$work/input|the input folder|"
echo "kovscan: $kovscan"
echo

run one "$work/input" 1
report one "1 thread:"
run all "$work/input" "$jobs"
report all "$jobs threads:"
echo

awk -v one="$(scan_seconds one)" -v all="$(scan_seconds all)" -v n="$jobs" 'BEGIN {
    if (all > 0) printf "speedup of the scan with %d threads: %.2f (scan seconds %.3f / %.3f)\n", n, one / all, one, all
    else print "speedup of the scan: n/a (scan seconds 0)"
  }'

differ=()
cmp -s "$work/one/run/corrs.out" "$work/all/run/corrs.out" || differ+=(corrs.out)
cmp -s "$work/one/stdout" "$work/all/stdout" || differ+=("standard output")
cmp -s "$work/one/stderr.nostats" "$work/all/stderr.nostats" || differ+=("standard error")
if ((${#differ[@]})); then
  printf 'results of the two runs: DIFFERENT (%s)\n' "$(IFS=,; echo "${differ[*]}")"
else
  echo "results of the two runs: IDENTICAL (corrs.out, standard output, standard error without the statistics line)"
fi

if ((largest)); then
  echo
  "$generate" --seqs 300 --cols 1000 --mode 3 "$work/largest-input" >/dev/null
  threads="$jobs"
  run largest "$work/largest-input" "$threads"
  echo "largest input (300 sequences, 1000 columns, run mode 3, threads: $threads):"
  echo "  pairs fitted (lines of corrs.out)        $(wc -l <"$work/largest/run/corrs.out")"
  echo "  peak memory (MB)                         $(peak_mb largest)"
  echo "  wall time of the whole run (s)           $(wall_seconds largest)"
  echo "  processor time of the whole run (s)      $(cpu_seconds largest)"
fi

if ((${#differ[@]})); then
  exit 3
fi
