#!/usr/bin/env python3
"""Checks that every #include between the folders of src/ follows the layers
table of docs/layout.md: a folder may include its own headers and those of
the folders it uses, directly or through them, and nothing else. The table
must name every folder of src/ and hold no cycle.

usage: check_layers.py SRC_DIR LAYOUT_MD
"""
import re
import sys
from pathlib import Path

TABLE_START = "<!-- layers table -->"
TABLE_END = "<!-- end of layers table -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def read_table(layout):
    text = layout.read_text()
    if TABLE_START not in text or TABLE_END not in text:
        sys.exit(f"{layout}: no '{TABLE_START}' ... '{TABLE_END}' block")
    block = text.split(TABLE_START, 1)[1].split(TABLE_END, 1)[0]
    uses = {}
    for line in block.splitlines():
        cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0] or cells[0] == "folder" or set(cells[0]) <= set("-: "):
            continue
        uses[cells[0]] = {u.strip().strip("`") for u in cells[1].split(",") if u.strip() not in ("", "-", "—")}
    return uses


def closure(uses, folder, seen=()):
    if folder in seen:
        raise ValueError(" -> ".join(seen + (folder,)))
    below = set()
    for used in uses.get(folder, ()):
        below |= {used} | closure(uses, used, seen + (folder,))
    return below


def main():
    src, layout = Path(sys.argv[1]), Path(sys.argv[2])
    uses = read_table(layout)
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    problems = [f"{layout}: the layers table has no row for src/{f}" for f in folders if f not in uses]
    problems += [f"{layout}: the layers table names {u}, which is no folder of src/"
                 for f in uses for u in sorted(uses[f] | {f}) if u not in folders]
    allowed = {}
    for f in uses:
        try:
            allowed[f] = closure(uses, f) | {f}
        except ValueError:
            problems.append(f"{layout}: the layers table has a cycle through {f}")
    for f in folders:
        if f not in allowed:
            continue
        for path in sorted((src / f).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text().splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) in folders and m.group(1) not in allowed[f]:
                    problems.append(f"{path}:{number}: src/{f} includes src/{m.group(1)}, "
                                    f"which is not below it in the layers table")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
