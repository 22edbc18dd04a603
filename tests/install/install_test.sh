#!/usr/bin/env bash
# cmake --install of a build into a fresh prefix: every program in PREFIX/bin
# runs from there, and every one has a manual page in PREFIX/share/man/man1
# that man renders without a warning and that lists the program's options.
#   install_test.sh BUILD_DIR VERSION PROGRAM...
set -uo pipefail
# Text is searched with here-strings, not through pipes: with pipefail, a
# grep -q that stops at its first match would fail the pipe whenever the
# writer meets the closed pipe (SIGPIPE), so a check could fail by timing.
build="$1"
version="$2"
shift 2
programs=("$@")
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log" >&2
  rm -f "$prefix.log"
  echo "FAILED: cmake --install $build --prefix $prefix" >&2
  exit 1
fi
rm -f "$prefix.log"

# Every program the build writes beside kovscan is one of those installed: a
# new program without an install rule fails here.
for built in "$build"/kovscan "$build"/kovscan-*; do
  [ -f "$built" ] && [ -x "$built" ] || continue
  name="$(basename "$built")"
  grep -qx -- "$name" <<<"$(printf '%s\n' "${programs[@]}")" || fail "$name is built but not among the installed programs"
done

# kovscan itself names the version of the project.
first="$("$prefix/bin/kovscan" --version 2>&1 | head -n 1)"
[ "$first" = "kovscan $version" ] || fail "$prefix/bin/kovscan --version says '$first', not 'kovscan $version'"

for program in "${programs[@]}"; do
  bin="$prefix/bin/$program"
  page="$prefix/share/man/man1/$program.1"
  if [ ! -x "$bin" ]; then
    fail "$bin is not installed"
    continue
  fi
  help="$("$bin" --help 2>&1)" || fail "$bin --help ends with status $?"
  "$bin" --version >/dev/null 2>&1 || fail "$bin --version ends with status $?"
  if [ ! -f "$page" ]; then
    fail "$page is not installed"
    continue
  fi
  # Wide enough that no line is broken (and no option hyphenated).
  rendered="$(LC_ALL=C MANWIDTH=400 MANPAGER=cat man --warnings -l "$page" 2>"$prefix/warnings")" ||
    fail "man -l $page ends with status $?"
  if [ -s "$prefix/warnings" ]; then
    fail "man -l $page warns: $(cat "$prefix/warnings")"
  fi
  upper="$(printf '%s' "$program" | tr 'a-z' 'A-Z')"
  grep -q "^$upper(1)" <<<"${rendered%%$'\n'*}" || fail "$page: the page's title is not $upper(1)"
  grep -Eq "^ +$program - [a-z]" <<<"$rendered" || fail "$page: no NAME line '$program - ...'"
  grep -q -- "$program" <<<"$(grep -A3 '^SYNOPSIS' <<<"$rendered")" || fail "$page: the synopsis does not name $program"
  # The page is this build's --help: every option the program lists is on it.
  for option in $(printf '%s\n' "$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -q -- "$option" <<<"$rendered" || fail "$page: no $option, which $program --help lists"
  done
done

if ((failures)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "installed into a scratch prefix and checked: ${programs[*]}"
