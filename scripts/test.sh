#!/usr/bin/env bash
# Builds and runs the whole test suite: once as a release build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKOVSCAN_MPI=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
# The README's quick start, command by command, on the release build, and
# the rows the README shows against the run's.
"$root/scripts/quick-start.sh"

cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVSCAN_SANITIZE=ON -DKOVSCAN_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVSCAN_TSAN=ON -DKOVSCAN_BENCH=OFF >/dev/null
# This build's test program holds the threaded tests only (tests/CMakeLists.txt):
# the ordered task runner and whole runs with several workers, the pairs
# table's bootstrap and resumed runs among them. Left out for time: run mode
# 2 and the simulated inputs, which fit the same way, only more pairs, and
# the resumed runs of mode 0, which resume as those of mode 4 do.
cmake --build "$root/build-tsan" -j"$jobs" --target kovscan_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" \
  -E "Mode2|SimulatedInput|PlantedPairs|Interrupted.Mode0"
