"""Checks a folder written by kovscan-prep against the user's alignment as
Biopython reads it.

  check_columns.py ALIGNMENT FORMAT FOLDER [REFERENCE]

Every column of the folder's alignment.pir must hold, in every sequence
(names.tsv gives the user's name), the characters of the user's column that
columns.tsv names; with REFERENCE, columns.tsv's residue number must be the
count of REFERENCE's letters up to that column (NA at its gaps); the columns
left out must be at least as gappy as every column kept. Prints a summary;
exit status 1 on the first difference.
"""
import gzip
import sys

from Bio import AlignIO


def fail(message):
    print(message)
    sys.exit(1)


path, fmt, folder = sys.argv[1:4]
reference = sys.argv[4] if len(sys.argv) > 4 else None
with (gzip.open if path.endswith('.gz') else open)(path, 'rt') as f:
    alignment = AlignIO.read(f, fmt)
user = {r.id: str(r.seq).upper().replace('.', '-') for r in alignment}
names = dict(line.rstrip('\n').split('\t') for line in open(folder + '/names.tsv').readlines()[1:])

rows, name, title = {}, None, False
for line in open(folder + '/alignment.pir').read().splitlines():
    if line.startswith('>P1;'):
        name, title = line[4:], True
        rows[name] = ''
    elif title:
        title = False
    else:
        rows[name] += line.rstrip('*')

columns = [line.rstrip('\n').split('\t') for line in open(folder + '/columns.tsv').readlines()[1:]]
width = len(next(iter(rows.values())))
if len(columns) != width:
    fail('columns.tsv has %d lines for %d columns' % (len(columns), width))
for k, (column, user_column, residue) in enumerate(columns):
    if int(column) != k:
        fail('line %d of columns.tsv names column %s' % (k + 2, column))
    c = int(user_column) - 1
    for short, row in rows.items():
        if row[k] != user[names[short]][c]:
            fail('column %d, sequence %s: %r, user column %d holds %r' % (k, short, row[k], c + 1,
                                                                           user[names[short]][c]))
    if reference:
        ref_row = user[reference]
        expected = 'NA' if ref_row[c] == '-' else str(sum(a != '-' for a in ref_row[:c + 1]))
        if residue != expected:
            fail('column %d: residue %s, expected %s' % (k, residue, expected))

kept = {int(u) - 1 for _, u, _ in columns}
gaps = [sum(user[names[s]][c] == '-' for s in rows) for c in range(alignment.get_alignment_length())]
dropped = [c for c in range(len(gaps)) if c not in kept]
if dropped and min(gaps[c] for c in dropped) < max(gaps[c] for c in kept):
    fail('a column left out has fewer gaps than a column kept')
print('%d sequences, %d of %d columns checked, %d left out' % (len(rows), width, len(gaps), len(dropped)))
