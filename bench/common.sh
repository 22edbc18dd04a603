# Helpers shared by the benchmark scripts; sourced, not run. Each script
# sets "root" (the source tree) before sourcing this file.

# Prints the comment block at the top of script $1 (up to "set -euo") as
# its help.
print_help() {
  sed -n '2,/^set -euo/p' "$1" | sed '$d; s/^# \{0,1\}//'
}

# Sets timer to GNU time, or stops with a message naming script $1.
require_gnu_time() {
  timer=/usr/bin/time
  if [ ! -x "$timer" ] || ! "$timer" -v true >/dev/null 2>&1; then
    echo "$1: GNU time is needed at $timer (Debian package 'time'; see scripts/deps.sh)" >&2
    exit 1
  fi
}

# Configures $root/build as a release build with the given cmake options
# (before "--") and builds the targets after it with $jobs jobs.
build_release() {
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
  cmake --build "$root/build" -j"$jobs" --target "$@" >/dev/null
}
