#!/usr/bin/env bash
# The Potts model's fit beside an outside contact predictor on the same
# columns and sequences: Debian's freecontact with its evfold profile
# (`freecontact --parprof evfold`, one thread), on two real families:
#
#   proteases  the 172 serine proteases of t-coffee-examples with their guide
#              tree (kovscan-prep's folder);
#   kinases    hmmer's tutorial seed of protein kinases (Pkinase.sto), its
#              tree built by FastTree.
#
#   bench/potts_peer.sh [build folder] [--rounds N]
#
# For each family: kovscan-prep writes the folder, one kovscan run (run
# mode 3, the climb's fits, no null, no bootstrap, one thread, --stats) gives the Potts
# phase's processor seconds (potts_seconds) and the modelled columns (those
# in use whose single-column fit has both states, from SiteL.out); the
# modelled alignment is written one sequence a line for freecontact
# (kovscan_potts_fit --flat), and kovscan_potts_fit's plm_apc is checked
# against the run's. Then N rounds (default 5) run the fit alone
# (build/bench/kovscan_potts_fit, one thread) and freecontact back to back,
# alternating which goes first, each under GNU time: processor time (user +
# system) of each round, then min and median of each program and the ratio
# of the medians.
#
# Processor time, not wall time: on a shared machine it is the steadier
# measure. Needs the release build with KOVSCAN_BENCH (the default) and the
# packages of scripts/deps.sh (freecontact, fasttree, t-coffee-examples,
# hmmer-examples, GNU time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
rounds=5
while (($#)); do
  case "$1" in
    --rounds) rounds="$2"; shift ;;
    -*) echo "potts_peer.sh: unknown argument $1" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done
build="$(cd "$build" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/deps.sh"
examples=/usr/share/doc/t-coffee/examples
kinases="$(ls /usr/share/doc/hmmer*/examples/tutorial/Pkinase.sto 2>/dev/null | head -n 1)"
[ -n "$kinases" ] || { echo "potts_peer.sh: Pkinase.sto not found under /usr/share/doc/hmmer*" >&2; exit 1; }

# cpu FILE: user + system seconds of a GNU time -f '%U %S' file.
cpu() { awk '{ printf "%.2f", $1 + $2 }' "$1"; }

# stats NAME VALUES...: min and median of the values.
stats() {
  local name="$1"
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "  %-28s min %6.2f s  median %6.2f s\n", name, v[1], m; print m > "/dev/stderr" }'
}

# family NAME PREP-ARGUMENTS...: the comparison on one family.
family() {
  local name="$1"
  shift
  local dir="$work/$name"
  "$build/kovscan-prep" "$@" "$dir" >"$work/$name.prep.log"
  sed -i '$ s/.*/3/' "$dir/control_file"  # run mode 3: the neighbouring pairs
  (cd "$dir" && "$build/kovscan" --threads 1 --stats --no-refine --null-pairs 0 --bootstrap 0 >stdout 2>stderr)
  local potts
  potts="$(sed -n 's/.*potts_seconds \([0-9.]*\).*/\1/p' "$dir/stderr")"
  # The modelled columns: in use, and fitted with both states.
  local columns
  columns="$(awk '/^Site/ { c = $2; sub(";", "", c); match($0, /Freq [0-9.]+/); f = substr($0, RSTART + 5, RLENGTH - 5)
                            if (f + 0 != 0 && f + 0 != 1) printf "%s%s", (n++ ? "," : ""), c }' "$dir/SiteL.out")"
  "$build/bench/kovscan_potts_fit" --threads 1 --columns "$columns" --out "$dir/plm.tsv" --flat "$dir/flat.txt" \
    "$dir/alignment.pir" >"$dir/fit.txt"
  local rows cols
  rows="$(wc -l <"$dir/flat.txt")"
  cols="$(head -n 1 "$dir/flat.txt" | tr -d '\n' | wc -c)"
  # The fit alone must give the run's plm_apc on the run's pairs.
  local mismatched
  mismatched="$(awk -F'\t' 'FNR == 1 { for (k = 1; k <= NF; k++) at[$k] = k; next }
      FILENAME == ARGV[1] { plm[$1 "," $2] = $3; next }
      { p = $(at["plm_apc"]); q = plm[$1 "," $2]; n++
        if (q == "" || (p - q > 1e-9 * (1 + (q < 0 ? -q : q))) || (q - p > 1e-9 * (1 + (q < 0 ? -q : q)))) bad++ }
      END { printf "%d of %d", bad, n }' "$dir/plm.tsv" "$dir/pairs.tsv")"
  echo "== $name: $rows sequences x $cols columns; the run's potts_seconds $potts (one thread)," \
    "its plm_apc and the fit alone's differ on $mismatched pairs"
  local ours=() theirs=()
  for ((k = 1; k <= rounds; k++)); do
    local order=(kovscan freecontact)
    ((k % 2)) || order=(freecontact kovscan)
    for program in "${order[@]}"; do
      if [ "$program" = kovscan ]; then
        /usr/bin/time -f '%U %S' -o "$work/time" "$build/bench/kovscan_potts_fit" --threads 1 --columns "$columns" \
          "$dir/alignment.pir" >/dev/null
        ours+=("$(cpu "$work/time")")
      else
        /usr/bin/time -f '%U %S' -o "$work/time" freecontact --parprof evfold -a 1 <"$dir/flat.txt" >"$dir/fc.txt" \
          2>/dev/null
        theirs+=("$(cpu "$work/time")")
      fi
    done
    printf '  round %d: kovscan_potts_fit %s s, freecontact %s s\n' "$k" "${ours[-1]}" "${theirs[-1]}"
  done
  stats "kovscan_potts_fit" "${ours[@]}" 2>"$work/ours.median"
  stats "freecontact --parprof evfold" "${theirs[@]}" 2>"$work/theirs.median"
  awk -v a="$(cat "$work/ours.median")" -v b="$(cat "$work/theirs.median")" \
    'BEGIN { printf "  median kovscan_potts_fit / freecontact: %.2f\n", a / b }'
}

echo "processor seconds (user + system) of each program, $rounds rounds, alternating which runs first"
family proteases "$examples/proteases_large.aln.gz" "$examples/proteases_large.dnd.gz"
family kinases --tree-builder fasttree "$kinases"
