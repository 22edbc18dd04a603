#!/usr/bin/env bash
# Rewrites the golden outputs of the bundled example (run modes 0 and 2), of
# kovscan-structure on it, and of every program on one small family
# (tests/golden/programs) from the current build. Regenerating them is a
# deliberate act: say why in the commit message.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

regen() {  # regen RUN_MODE GOLDEN_FOLDER
  rm -rf "$work"/*
  cp "$root"/examples/* "$work"/
  sed -i "\$s/.*/$1/" "$work/control_file"
  (cd "$work" && "$root/build/kovscan" </dev/null >stdout 2>stderr)
  mkdir -p "$2"
  for f in tree.out seq.out stdout stderr SiteL.out SiteL.crypt corrs.out; do
    cp "$work/$f" "$2/$f"
  done
  ls -l "$2"
}

regen 0 "$root/tests/golden/example"
regen 2 "$root/tests/golden/example-mode2"

# kovscan-structure on the example's model with the corrs.out of both runs:
# every pair of run mode 0, and the top 5 of run mode 2.
structure() {  # structure GOLDEN_RUN PREFIX [OPTIONS...]
  local run="$1" prefix="$2"
  shift 2
  rm -rf "$work"/*
  cp "$root"/examples/* "$work"/
  cp "$root/tests/golden/$run/corrs.out" "$work/"
  (cd "$work" && "$root/build/kovscan-structure" --out "$prefix" "$@" vibrio_alpha.pdb alignment.pir corrs.out \
    >"$prefix.stdout" 2>"$prefix.stderr")
  mkdir -p "$root/tests/golden/structure"
  for f in stdout stderr pdb ras; do cp "$work/$prefix.$f" "$root/tests/golden/structure/$prefix.$f"; done
}
structure example all
structure example-mode2 top5 --top 5
ls -l "$root/tests/golden/structure"

# Every program on one small family (the chain of tests/golden/programs).
"$root/tests/golden/programs/chain.sh" "$root/build" "$root/tests/golden/programs/expected"
