#!/usr/bin/env bash
# A PNG of a kovscan-report page taken by headless Chromium (the pictures in
# the README were made this way from the bundled example's page with its
# structure table).
#
#   scripts/report-screenshot.sh PAGE.html OUT.png [WIDTH,HEIGHT] [SCALE] [SECTION]
#
# WIDTH,HEIGHT in CSS pixels (default 1150,3400: the example's whole page),
# SCALE the device scale (default 0.5), SECTION the id of one section heading
# of the page (run, top-pairs-title, map, distributions, structure) to show
# alone: the page is copied with every other section hidden.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PAGE.html OUT.png [WIDTH,HEIGHT] [SCALE] [SECTION]" >&2; exit 2; }
page="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -f "$page" ] || { echo "$0: $1: no such page" >&2; exit 1; }
size="${3:-1150,3400}"
scale="${4:-0.5}"
section="${5:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -n "$section" ]; then
  case "$section" in *[!a-z-]*) echo "$0: $section: not a section id" >&2; exit 2 ;; esac
  grep -q "<h2 id=\"$section\"" "$page" || { echo "$0: $1 has no section $section" >&2; exit 1; }
  # The section is its heading and what follows up to the next heading.
  style="<style>body > * { display: none !important; } #$section, #$section ~ * { display: revert !important; }
#$section ~ h2, #$section ~ h2 ~ * { display: none !important; }</style>"
  awk -v style="$style" '{ if (!done && sub(/<\/head>/, style "</head>")) done = 1; print }' "$page" >"$work/page.html"
  page="$work/page.html"
fi
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --force-device-scale-factor="$scale" --window-size="$size" --screenshot="$2" "file://$page" 2>/dev/null
