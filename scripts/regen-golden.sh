#!/usr/bin/env bash
# Rewrites the golden outputs of the bundled example from the current build.
# Regenerating them is a deliberate act: say why in the commit message.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
golden="$root/tests/golden/example"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/* "$work"/
(cd "$work" && "$root/build/kovscan" </dev/null >stdout 2>stderr) || true
mkdir -p "$golden"
for f in tree.out seq.out stdout stderr SiteL.out SiteL.crypt corrs.out; do
  [ -f "$work/$f" ] && cp "$work/$f" "$golden/$f"
done
ls -l "$golden"
