#!/usr/bin/env bash
# The README's quick start, checked: runs its commands (the lines starting
# with "$ " between the "quick start" markers) from the top folder, in order,
# stopping at the first that fails and saying how long each took; then
# checks that the rows the README shows (between the "quick start rows"
# markers, which name the file they come from) are that file as this run
# wrote it, and fails when they differ. Needs the programs built in build/.
#
#   scripts/quick-start.sh               run the commands, then check the rows
#   scripts/quick-start.sh --check-rows  check the rows against the files of the last run only
#   scripts/quick-start.sh --print-rows  print the last run's rows as the README shows them, to
#                                        paste between the rows markers when the run's output changes
#   --readme FILE                        read FILE instead of README.md (a copy to try an edit on)
#
# Standard output of the commands is left out; standard error (kovscan's
# progress line and summary among it) is shown.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode=run
readme=README.md
while (($#)); do
  case "$1" in
    --check-rows) mode=check ;;
    --print-rows) mode=print ;;
    --readme)
      [ $# -ge 2 ] || { echo "quick-start.sh: --readme needs a file" >&2; exit 2; }
      readme="$2"
      shift
      ;;
    *) echo "quick-start.sh: unknown argument '$1' (--check-rows, --print-rows, --readme FILE)" >&2; exit 2 ;;
  esac
  shift
done
[ -f "$readme" ] || { echo "quick-start.sh: $readme: no such file" >&2; exit 2; }

# The rows block: "<!-- quick start rows: FILE -->", the rows indented by
# four spaces, "<!-- end of quick start rows -->".
rows_file="$(sed -n 's/^<!-- quick start rows: \(.*\) -->$/\1/p' "$readme")"
if [ -z "$rows_file" ] || [ "$(printf '%s\n' "$rows_file" | wc -l)" -ne 1 ]; then
  echo "quick-start.sh: $readme needs one '<!-- quick start rows: FILE -->' marker" >&2
  exit 1
fi
shown_rows() {
  sed -n '/^<!-- quick start rows: .* -->$/,/^<!-- end of quick start rows -->$/{/^<!--/d;p;}' "$readme" |
    sed -e '/^$/d' -e 's/^    //'
}

print_rows() {
  [ -f "$rows_file" ] || { echo "quick-start.sh: $rows_file is missing: run scripts/quick-start.sh first" >&2; exit 1; }
  sed 's/^/    /' "$rows_file"
}

check_rows() {
  if [ ! -f "$rows_file" ]; then
    echo "quick-start.sh: $rows_file is missing: run scripts/quick-start.sh first" >&2
    return 1
  fi
  if [ -z "$(shown_rows)" ]; then
    echo "quick-start.sh: no rows between the quick start rows markers of $readme" >&2
    return 1
  fi
  if ! diff -u --label "rows shown in $readme" --label "$rows_file of this run" <(shown_rows) "$rows_file" >&2; then
    echo "quick-start.sh: the rows $readme shows are not the run's $rows_file (above);" \
      "scripts/quick-start.sh --print-rows prints the run's rows to paste between the markers" >&2
    return 1
  fi
  echo "quick-start.sh: the rows $readme shows are the run's $rows_file"
}

# The page ranks contacts by plm_apc: its precision table must be filled,
# the top L/5 pairs over every separation above the background.
check_page() {
  local page=scratch/proteases/report.html
  if ! python3 - "$page" <<'PY'; then
import re, sys
page = open(sys.argv[1]).read()
table = re.search(r'<table class="grid" id="precision">(.*?)</table>', page, re.S)
row = table and re.search(r'<tr><td class="text" data-v="top L/5">(.*?)</tr>', table.group(1), re.S)
cells = row and re.findall(r'<td data-v="(\d+)/(\d+)"( class="above")?>', row.group(1))
sys.exit(0 if cells and len(cells) == 4 and cells[-1][2] else 1)
PY
    echo "quick-start.sh: $page has no precision table whose top L/5 pairs are above the background" >&2
    return 1
  fi
  echo "quick-start.sh: the page's top L/5 pairs by plm_apc are above the background"
}

case "$mode" in
  print) print_rows; exit 0 ;;
  check) check_rows && check_page; exit $? ;;
esac

commands="$(sed -n '/^<!-- quick start -->$/,/^<!-- end of quick start -->$/s/^    \$ //p' "$readme")"
if [ -z "$commands" ]; then
  echo "quick-start.sh: no commands found between the quick start markers of $readme" >&2
  exit 1
fi
# The README's commands run after run-example.sh, which makes scratch/.
rm -rf scratch/proteases
mkdir -p scratch
# Each command, then the seconds it took, on standard error.
script=""
while IFS= read -r command; do
  script+="printf '+ %s\\n' $(printf '%q' "$command") >&2; qs_started=\$(date +%s%N)"$'\n'
  script+="$command"$'\n'
  script+="qs_ms=\$(( (\$(date +%s%N) - qs_started) / 1000000 )); printf '  (%d.%d s)\\n' \$((qs_ms / 1000)) \$((qs_ms % 1000 / 100)) >&2"$'\n'
done <<<"$commands"
started=$(date +%s)
bash -euo pipefail -c "$script" </dev/null >/dev/null
echo "quick-start.sh: every command of the README's quick start ran in $(($(date +%s) - started)) s;" \
  "the page is scratch/proteases/report.html"
check_rows && check_page
