#!/usr/bin/env bash
# kovscan-prep's estimate of a run's processor time against the run itself.
# For each input: kovscan-prep makes the folder and prints its estimate for
# the folder's run mode; kovscan then runs there twice on one thread, by
# default (scan and table) and with --no-table (the scan alone), under
# /usr/bin/time with --stats. The scan measured is the --no-table run's
# processor time (user + system), the table the default run's less that.
# Prints, per input, the pairs and the estimate beside the measurement with
# their ratio, then the values of the cost constants (src/prep/runcost.h,
# kRunCost) that these runs measure: to re-calibrate after a stage's work
# changes, run this script and copy them there.
#
#   bench/prep_estimate.sh [--out DIR] [--only NAME]... [--remeasure]
#
# The inputs (NAME):
#   example    the bundled example, given to kovscan-prep as FASTA with its
#              tree (the folder is the example's own; run mode 0)
#   fn3        hmmer's tutorial fn3.sto, tree by FastTree (run mode 0)
#   proteases  the 172 serine proteases of t-coffee-examples with their
#              guide tree, run mode 2: about 15 processor minutes
# --out: where the folders and measurements are kept (default
# scratch/prep-estimate). A measurement is kept there and used again while
# the folder kovscan-prep writes and the kovscan program are the same (their
# checksums): a second run of the script with new constants re-runs only
# kovscan-prep, and a changed kovscan is measured again. --remeasure runs
# kovscan again regardless. The machine may be shared:
# processor time, not wall time, is what is compared.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common.sh"
out="$root/scratch/prep-estimate"
only=()
remeasure=0
while (($#)); do
  case "$1" in
    --out | --only)
      (($# >= 2)) || { echo "prep_estimate.sh: $1 needs a value" >&2; exit 2; }
      if [ "$1" = --out ]; then out="$2"; else only+=("$2"); fi
      shift
      ;;
    --remeasure) remeasure=1 ;;
    -h | --help)
      print_help "$0"
      exit 0
      ;;
    *) echo "prep_estimate.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
((${#only[@]})) || only=(example fn3 proteases)
for name in "${only[@]}"; do
  case "$name" in
    example | fn3 | proteases) ;;
    *) echo "prep_estimate.sh: no input '$name' (example, fn3 or proteases)" >&2; exit 2 ;;
  esac
done

require_gnu_time prep_estimate.sh
jobs=1
build_release -- kovscan kovscan-prep
prep="$root/build/kovscan-prep"
kovscan="$root/build/kovscan"
mkdir -p "$out"

# prepare NAME: kovscan-prep writes $out/NAME/folder (again, each time).
prepare() {
  local name="$1" dir="$out/$1"
  mkdir -p "$dir"
  rm -rf "$dir/folder"
  case "$name" in
    example)
      # The example's PIR records as FASTA: the header's title is the FASTA
      # description, as kovscan-prep writes it back.
      awk '/^>P1;/ { if (seq != "") print seq; seq = ""; name = substr($0, 5); getline; print ">" name " " $0; next }
           { sub(/\*$/, ""); seq = seq $0 }
           END { if (seq != "") print seq }' "$root/examples/alignment.pir" >"$dir/example.fasta"
      "$prep" "$dir/example.fasta" "$root/examples/tree.txt" "$dir/folder" >/dev/null
      ;;
    fn3)
      "$prep" --tree-builder fasttree /usr/share/doc/hmmer/examples/tutorial/fn3.sto "$dir/folder" >/dev/null
      ;;
    proteases)
      local e=/usr/share/doc/t-coffee/examples
      "$prep" --run-mode 2 "$e/proteases_large.aln.gz" "$e/proteases_large.dnd.gz" "$dir/folder" >/dev/null
      ;;
  esac
}

# The checksums of the files kovscan reads in the folder, and of kovscan.
inputs_sum() { (cd "$1" && md5sum alignment.pir tree.txt splitdef control_file) && md5sum <"$kovscan"; }

# run NAME LABEL [OPTIONS...]: kovscan on one thread with --stats in a copy
# of the folder as $out/NAME/LABEL; the timer writes "user system".
run() {
  local name="$1" label="$2" dir="$out/$1"
  shift 2
  rm -rf "${dir:?}/$label"
  cp -r "$dir/folder" "$dir/$label"
  (cd "$dir/$label" && "$timer" -f '%U %S' -o time.txt "$kovscan" --threads 1 --stats "$@" \
    </dev/null >stdout 2>stderr) || {
    echo "prep_estimate.sh: kovscan failed in $dir/$label:" >&2
    tail -n 5 "$dir/$label/stderr" >&2
    exit 1
  }
}

for name in "${only[@]}"; do
  prepare "$name"
  dir="$out/$name"
  sum="$(inputs_sum "$dir/folder")"
  if ((remeasure)) || [ ! -f "$dir/measured.sum" ] || [ "$(cat "$dir/measured.sum")" != "$sum" ]; then
    echo "prep_estimate.sh: running kovscan on $name (default, then --no-table)" >&2
    rm -f "$dir/measured.sum"
    run "$name" table
    run "$name" notable --no-table
    printf '%s\n' "$sum" >"$dir/measured.sum"
  fi
done

python3 "$root/bench/prep_estimate.py" "$out" "${only[@]}"
