#!/usr/bin/env bash
# Runs the commands of the README's quick start (the lines starting with "$ "
# between its "quick start" markers) from the top folder, in order, and
# stops at the first that fails. Needs the programs built in build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
commands="$(sed -n '/^<!-- quick start -->$/,/^<!-- end of quick start -->$/s/^    \$ //p' README.md)"
if [ -z "$commands" ]; then
  echo "quick-start.sh: no commands found between the quick start markers of README.md" >&2
  exit 1
fi
# The README's commands run after run-example.sh, which makes scratch/.
rm -rf scratch/proteases
mkdir -p scratch
printf '%s\n' "$commands" | sed 's/^/+ /'
bash -euo pipefail -c "$commands" </dev/null >/dev/null
test -s scratch/proteases/report.html
echo "quick-start.sh: every command of the README's quick start ran; the page is scratch/proteases/report.html"
