#!/usr/bin/env bash
# Builds kovscan and runs it on the bundled example in scratch/example.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target kovscan -j"$(nproc)"
scratch="$root/scratch/example"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$root"/examples/* "$scratch"/
cd "$scratch"
"$root/build/kovscan" </dev/null >stdout.txt 2>stderr.txt
echo "kovscan finished; outputs are in $scratch:"
ls -l "$scratch"
