#!/usr/bin/env bash
# Builds the libFuzzer targets of the input readers and runs each in turn for
# the given number of seconds (default 300), starting from its corpus in
# tests/fuzz-corpus/. New inputs go to build-fuzz/corpus/<reader>/, findings to
# build-fuzz/findings/<reader>/; the last line of each log gives the
# executions per second.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
"$root/scripts/deps.sh" --fuzz
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVSCAN_FUZZ=ON -DKOVSCAN_TESTS=OFF -DKOVSCAN_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j"$(nproc)"
for reader in newick pir control splitdef crypt; do
  corpus="$root/build-fuzz/corpus/$reader"
  findings="$root/build-fuzz/findings/$reader"
  mkdir -p "$corpus" "$findings"
  cp "$root/tests/fuzz-corpus/$reader/"* "$corpus/"
  echo "fuzz_$reader for $seconds s"
  "$root/build-fuzz/fuzz/fuzz_$reader" -max_total_time="$seconds" -close_fd_mask=3 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" "$corpus" >"$root/build-fuzz/$reader.log" 2>&1
  tail -n 1 "$root/build-fuzz/$reader.log"
done
