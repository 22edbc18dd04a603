#!/usr/bin/env bash
# Pair fits per second of kovscan-mpi with 1, 2 and 4 ranks of one thread
# each, the hand-out's messages, bytes and chunk size, and what that
# extrapolates to for a large scan on many cores.
#
#   bench/mpi_scaling.sh [--ranks "1 2 4"] [--seqs N] [--cols M] [--seed S] [--keep]
#
# Builds kovscan-mpi (-DKOVSCAN_MPI=ON) in build/, writes a simulated input
# with kovscan_make_scan_input (run mode 2, defaults 40 sequences and 40
# columns) and runs "mpirun -np R kovscan-mpi --threads 1 --stats
# --bootstrap 0" in a fresh copy of it for every R (with --oversubscribe:
# on a machine with fewer cores than ranks the ranks share them, and the
# efficiency shows it). The pairs table is on, so each pair fit holds the
# refinement of the pair. Reports per R the scan's wall seconds and pair fits
# per second (from the scan statistics line), the speedup and efficiency
# against one rank, and from the hand-out report (KOVSCAN_MPI_REPORT) the
# chunks sent to other ranks, messages and bytes per chunk, the mean chunk
# and the size the cost model chose last (before the end of the stage cut
# chunks down), the measured overhead per chunk and the thread-seconds per
# pair; then IDENTICAL or DIFFERENT for corrs.out,
# pairs.tsv and standard output against one rank, and the extrapolation.
# --keep leaves the temporary folder in place and prints its name.
# Exit status: 0, or 3 when the runs differ, 1 or 2 on other failures.
# Needs cmake, a C++ compiler, OpenMPI and awk (scripts/deps.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common.sh"
ranks_list="1 2 4"
keep=0
gen_args=(--seqs 40 --cols 40)
while (($#)); do
  case "$1" in
    --keep) keep=1 ;;
    --ranks)
      (($# >= 2)) || { echo "mpi_scaling.sh: $1 needs a value" >&2; exit 2; }
      ranks_list="$2"
      shift
      ;;
    --seqs | --cols | --seed)
      (($# >= 2)) || { echo "mpi_scaling.sh: $1 needs a value" >&2; exit 2; }
      gen_args+=("$1" "$2")
      shift
      ;;
    -h | --help)
      print_help "$0"
      exit 0
      ;;
    *) echo "mpi_scaling.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done

command -v mpirun >/dev/null || { echo "mpi_scaling.sh: mpirun is needed (Debian package openmpi-bin)" >&2; exit 1; }
jobs="$(nproc)"
build_release -DKOVSCAN_MPI=ON -- kovscan-mpi kovscan_make_scan_input
generate="$root/build/bench/kovscan_make_scan_input"

work="$(mktemp -d "${TMPDIR:-/tmp}/kovscan-mpi-scaling.XXXXXX")"
if ((keep)); then
  echo "folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
"$generate" "${gen_args[@]}" --mode 2 "$work/input" >/dev/null
echo "cores: $(nproc); input: ${gen_args[*]}, run mode 2, pairs table on, no bootstrap; one thread per rank"
printf '%5s %9s %12s %8s %10s %7s %9s %10s %10s %11s %11s %9s\n' ranks scan_s pair_fits/s speedup efficiency \
  chunks msgs/chunk bytes/chunk mean_chunk model_chunk overhead_ms pair_ms
status=0
base_rate=""
for ranks in $ranks_list; do
  run="$work/np$ranks"
  cp -r "$work/input" "$run"
  report="$run/.handout"
  (cd "$run" && KOVSCAN_MPI_REPORT="$report" mpirun -np "$ranks" --oversubscribe --allow-run-as-root \
    -x KOVSCAN_MPI_REPORT "$root/build/kovscan-mpi" --threads 1 --stats --bootstrap 0 </dev/null \
    >"$run/.stdout" 2>"$run/.stderr") || { echo "mpi_scaling.sh: the run on $ranks ranks failed:" >&2; tail -5 "$run/.stderr" >&2; exit 1; }
  read -r pairs seconds < <(awk '/^scan statistics:/ { print $4, $10 }' "$run/.stderr")
  rate=$(awk -v p="$pairs" -v s="$seconds" 'BEGIN { printf "%.2f", p / s }')
  [ -n "$base_rate" ] || base_rate="$rate"
  hand_out=$(awk '/^stage 1 / { for (i = 1; i < NF; i += 2) v[$i] = $(i + 1);
                     printf "%s %s %s %s %s %s %s", v["remote_chunks"], v["messages_per_chunk"], v["bytes_per_chunk"],
                            v["mean_chunk"], v["model_chunk"], v["overhead_ms"], v["task_ms"] }' "$report" 2>/dev/null || true)
  [ -n "$hand_out" ] || hand_out="0 - - - - - -"
  read -r chunks messages bytes mean model overhead pair_ms <<<"$hand_out"
  awk -v r="$ranks" -v s="$seconds" -v rate="$rate" -v base="$base_rate" -v c="$chunks" -v m="$messages" \
    -v b="$bytes" -v n="$mean" -v l="$model" -v o="$overhead" -v t="$pair_ms" \
    'BEGIN { printf "%5d %9.3f %12.2f %8.2f %10.2f %7s %9s %10s %10s %11s %11s %9s\n", r, s, rate, rate / base,
             rate / base / r, c, m, b, n, l, o, t }'
  if [ "$ranks" != "${ranks_list%% *}" ]; then
    first="$work/np${ranks_list%% *}"
    for name in corrs.out pairs.tsv .stdout; do
      if cmp -s "$first/$name" "$run/$name"; then verdict=IDENTICAL; else verdict=DIFFERENT; status=3; fi
      echo "      $name on $ranks ranks: $verdict"
    done
  fi
  [ "$ranks" = "${ranks_list%% *}" ] && single_run="$run"
done

# The extrapolation: the measured processor seconds per pair fit and per
# column fit of one rank, the measured overhead per chunk, and the chunk
# size the cost model would choose from them.
awk -v pairs=500000 -v share=0.02 '
  /^scan statistics:/ { scanned = $4; seconds = $10 }
  /^phase statistics: column_fits/ { columns = $7 }
  /^stage 1 / { for (i = 1; i < NF; i += 2) v[$i] = $(i + 1) }
  END {
    per_pair = seconds / scanned
    overhead = (v["overhead_ms"] != "" ? v["overhead_ms"] : 1) / 1e3
    chunk = int(overhead * (1 - share) / (share * per_pair)) + 1
    printf "\nextrapolation to %d pairs with the table, from %.4f s per pair fit (one rank, this input),\n", pairs, per_pair
    printf "%.3f s of column fits and %.1f ms of overhead per chunk (chunk size chosen: %d pairs):\n",
           columns, overhead * 1e3, chunk
    for (k = 1; k <= 2; k++) {
      cores = k == 1 ? 64 : 512
      fits = pairs * per_pair / cores * (1 + share)
      printf "  %3d cores: %.0f s of pair fits, %.0f chunks (%.0f messages) through rank 0\n", cores, fits,
             pairs / chunk, 2 * pairs / chunk
    }
    printf "  at 0.15 s per pair (172 proteases, refined): %.0f s on 64 cores, %.0f s on 512 cores\n",
           pairs * 0.15 / 64 * (1 + share), pairs * 0.15 / 512 * (1 + share)
    printf "limits: rank 0 alone decodes and writes every line (corrs.out, its fingerprint, the checkpoint)\n"
    printf "and answers every chunk; every rank fits all the columns before the scan; each stage ends with\n"
    printf "its slowest chunk, and the bootstrap of the best pairs has only --bootstrap-top tasks.\n"
  }' "$single_run/.stderr" "$work/np${ranks_list##* }/.handout"
exit "$status"
