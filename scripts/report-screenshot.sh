#!/usr/bin/env bash
# A PNG of a kovscan-report page taken by headless Chromium, at half scale
# (the picture in the README was made this way from the bundled example's
# page with its structure table).
#
#   scripts/report-screenshot.sh PAGE.html OUT.png [WIDTH,HEIGHT]   (default 1150,2700 CSS pixels)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PAGE.html OUT.png [WIDTH,HEIGHT]" >&2; exit 2; }
page="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars \
  --force-device-scale-factor=0.5 --window-size="${3:-1150,2700}" --screenshot="$2" "file://$page" 2>/dev/null
