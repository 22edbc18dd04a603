"""Writes the serine-protease fixture of the structure tests from Debian's
t-coffee-examples (its examples folder, /usr/share/doc/t-coffee/examples):

  make_fixture.py EXAMPLES OUT

OUT/alignment.pir: ten rows of proteases_large.aln, only the columns where
one of them has a residue; OUT/1azz_b.pdb and OUT/1ppg_e.pdb: the HEADER,
COMPND, SEQRES, ATOM, TER and END records of 1AZZB.pdb and 1PPG.pdb.
"""
import gzip, sys

ROWS = ['COGS_UCAPU', 'CTRB1_PENVA', 'CTRB2_PENVA', 'ELNE_HUMAN', 'ELNE_MOUSE', 'PRTN3_HUMAN', 'CAP7_HUMAN',
        'GRAM_HUMAN', 'TRYP_PIG', 'CTRA_BOVIN']
KEPT_RECORDS = ('HEADER', 'COMPND', 'SEQRES', 'ATOM', 'TER', 'END')


def alignment(examples, out):
    rows = {}
    for line in gzip.open(examples + '/proteases_large.aln.gz', 'rt'):
        fields = line.split()
        if len(fields) == 2 and '|' in fields[0]:
            name = fields[0].split('|')[2]
            if name in ROWS:
                rows[name] = rows.get(name, '') + fields[1]
    width = len(rows[ROWS[0]])
    kept = [c for c in range(width) if any(rows[n][c] != '-' for n in ROWS)]
    with open(out + '/alignment.pir', 'w') as f:
        for name in ROWS:
            text = ''.join(rows[name][c] for c in kept)
            f.write('>P1;%s\n%s\n' % (name, name))
            for i in range(0, len(text), 60):
                f.write(text[i:i + 60] + ('*' if i + 60 >= len(text) else '') + '\n')


def structure(source, target):
    with open(target, 'w') as f:
        for line in gzip.open(source, 'rt'):
            if not line.startswith(KEPT_RECORDS):
                continue
            f.write(line)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    examples, out = sys.argv[1], sys.argv[2]
    alignment(examples, out)
    structure(examples + '/1AZZB.pdb.gz', out + '/1azz_b.pdb')
    structure(examples + '/1PPG.pdb.gz', out + '/1ppg_e.pdb')
