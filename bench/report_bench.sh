#!/usr/bin/env bash
# kovscan-report on a large run: a synthetic finished run of every pair of
# 448 columns (100 128 pairs, bench/make_report_input.py) with a structure
# table of every pair. Prints the time and peak memory of kovscan-report,
# the page's size, and the time headless Chromium takes to load the page and
# run its script (--dump-dom), beside its time for an empty page; then takes
# a screenshot of the page.
#
#   bench/report_bench.sh [build folder] [OUTDIR]     (default: scratch/report-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/scratch/report-bench}"
rm -rf "$out"
mkdir -p "$out"
python3 "$root/bench/make_report_input.py" "$out/run"

echo "== kovscan-report on $(wc -l <"$out/run/corrs.out") pairs, with the structure table"
/usr/bin/time -f '%e s wall, %U s user, %M kB peak' -o "$out/time-report.txt" \
  "$build/kovscan-report" --structure "$out/run/structure.tsv" "$out/run" 2>/dev/null
echo "  $(cat "$out/time-report.txt"); report.html $(stat -c %s "$out/run/report.html") bytes"

chromium_run() {
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$out/profile" "$@" 2>>"$out/chromium.log"
}
seconds() { # seconds taken by the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
echo "<!DOCTYPE html><title>empty</title>" >"$out/empty.html"
chromium_run --dump-dom "file://$out/empty.html" >/dev/null  # first start fills the profile
echo "== headless Chromium, --dump-dom (start, load, script), three times each"
for page in empty.html run/report.html; do
  times=""
  for k in 1 2 3; do times="$times $(seconds chromium_run --dump-dom "file://$out/$page")"; done
  echo "  $page:$times s"
done
: >"$out/chromium.log"
chromium_run --enable-logging=stderr --v=0 --dump-dom "file://$out/run/report.html" |
  grep -c 'data-ready="yes"' | sed 's/^/  script finished: /'
echo "  console messages: $(grep -c ':CONSOLE' "$out/chromium.log" || true)"
chromium_run --screenshot="$out/report.png" --window-size=1200,2400 "file://$out/run/report.html" >/dev/null
echo "  screenshot: $out/report.png"
