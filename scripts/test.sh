#!/usr/bin/env bash
# Builds and runs the whole test suite: once as a release build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVSCAN_SANITIZE=ON -DKOVSCAN_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVSCAN_TSAN=ON -DKOVSCAN_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$jobs"
# The threaded stages: the ordered task runner and whole runs with several
# workers (run modes 0 and 4; mode 2 fits the same way, only more pairs).
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" \
  -R "RunOrdered|ThreadCounts.*Mode[04]|LongOptions"
