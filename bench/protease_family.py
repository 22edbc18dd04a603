"""The serine-protease family of Debian's t-coffee-examples (172 sequences,
guide tree, and PDB entry 2ZKS of granzyme M) as a kovscan test case.

  protease_family.py convert EXAMPLES OUT
      writes OUT/alignment.pir, OUT/tree.txt and OUT/structure-alignment.pir
      (the alignment with granzyme M's row cut to the residues of 2ZKS chain
      A, so that kovscan-structure can match the chain to it).
  protease_family.py contacts PAIRS_TSV CONTACTS_TABLE STRUCTURE_ALIGNMENT
      the fraction of the top L/5 pairs (at least 6 residues apart) whose
      closest heavy atoms are within 8 A, ranked four ways, beside the
      fraction over all such pairs.
"""
import gzip, re, sys


def convert(examples, out):
    MAXSITES = 1000
    rows, order = {}, []
    for line in gzip.open(examples + '/proteases_large.aln.gz', 'rt'):
        p = line.split()
        if len(p) == 2 and '|' in p[0]:
            if p[0] not in rows: order.append(p[0]); rows[p[0]] = ''
            rows[p[0]] += p[1]

    def short(name):
        kind, acc, rest = name.split('|')
        return rest if kind == 'sp' else acc.replace('-', '_')

    names = {n: short(n) for n in order}
    assert len(set(names.values())) == len(order)
    # The structure's chain: CA atoms of 2ZKS chain A, first location.
    three = dict(ALA='A', ARG='R', ASN='N', ASP='D', CYS='C', GLN='Q', GLU='E', GLY='G', HIS='H', ILE='I', LEU='L',
                 LYS='K', MET='M', PHE='F', PRO='P', SER='S', THR='T', TRP='W', TYR='Y', VAL='V')
    chain, seen = [], set()
    for line in gzip.open(examples + '/2ZKSA.pdb.gz', 'rt', errors='replace'):
        if line.startswith('ATOM') and line[12:16].strip() == 'CA' and line[21] == 'A' and line[22:27] not in seen:
            seen.add(line[22:27]); chain.append(three[line[17:20]])
    chain = ''.join(chain)
    gram = next(n for n in order if n.endswith('|GRAM_HUMAN'))
    ungapped = rows[gram].replace('-', '')
    start = ungapped.index(chain)
    # Alignment columns of the chain's residues in granzyme M's row.
    residue, keep_struct = 0, set()
    for c, a in enumerate(rows[gram]):
        if a != '-':
            if start <= residue < start + len(chain): keep_struct.add(c)
            residue += 1
    # Too long for kovscan: leave out the columns with the most gaps (never one
    # of the chain's) until the alignment fits.
    width = len(rows[gram])
    gaps = sorted(((sum(rows[n][c] == '-' for n in order), c) for c in range(width) if c not in keep_struct), reverse=True)
    drop = {c for _, c in gaps[:max(0, width - MAXSITES)]}
    cols = [c for c in range(width) if c not in drop]

    def write_pir(path, row_of):
        with open(path, 'w') as f:
            for n in order:
                s = ''.join(row_of(n)[c] for c in cols)
                f.write('>P1;%s\n%s\n' % (names[n], n))
                for i in range(0, len(s), 60): f.write(s[i:i + 60] + ('*' if i + 60 >= len(s) else '') + '\n')

    write_pir(out + '/alignment.pir', lambda n: rows[n])
    write_pir(out + '/structure-alignment.pir',
              lambda n: rows[n] if n != gram else ''.join(a if c in keep_struct else '-' for c, a in enumerate(rows[n])))
    # The guide tree, names shortened; negative branch lengths (a trait of
    # neighbour joining) become 0.
    tree = ''.join(gzip.open(examples + '/proteases_large.dnd.gz', 'rt').read().split())
    tree = re.sub(r'(s[p_vs]+\|[^|:,()]+\|[^:,()]+)', lambda m: names[m.group(1)], tree)
    tree = re.sub(r':-[0-9.eE-]+', ':0', tree)
    open(out + '/tree.txt', 'w').write(tree + '\n')
    print('%d sequences, %d of %d columns, %s residues %d-%d is 2ZKS chain A (%d residues)' %
          (len(order), len(cols), width, names[gram], start + 1, start + len(chain), len(chain)))


def contacts(pairs_path, table_path, alignment_path):
    # Residue number of each column in the structure's row (the sequence
    # separation is counted along the chain, whatever the PDB numbering).
    rows, name = {}, None
    for line in open(alignment_path):
        if line.startswith('>P1;'):
            name, skip = line[4:].strip(), True
        elif name and skip:
            skip = False
        elif name:
            rows[name] = rows.get(name, '') + line.strip().rstrip('*')
    row = rows['GRAM_HUMAN']
    residue, index = 0, {}
    for c, a in enumerate(row):
        if a != '-':
            residue += 1
            index[c] = residue
    length = residue
    distance = {}
    for line in open(table_path):
        f = line.rstrip('\n').split('\t')
        if len(f) < 9 or not f[0].isdigit() or f[7] == '-':
            continue
        distance[(int(f[0]), int(f[1]))] = float(f[7])
    lines = open(pairs_path).read().split('\n')
    header = lines[0].split('\t')
    table = [dict(zip(header, l.split('\t'))) for l in lines[1:] if l]
    usable = []
    for r in table:
        i, j = int(r['col_i']), int(r['col_j'])
        if (i, j) in distance and i in index and j in index and abs(index[i] - index[j]) >= 6:
            usable.append((r, distance[(i, j)]))
    top = length // 5
    within = lambda chosen: sum(d <= 8.0 for _, d in chosen) / len(chosen)
    print('chain of %d residues; %d pairs at least 6 apart with both residues in the structure; top L/5 = %d'
          % (length, len(usable), top))
    print('  all such pairs                 %.3f within 8 A' % within(usable))
    number = lambda v: float('-inf') if v == 'NA' else float(v)
    rankings = [('delta_lnl', lambda r: -number(r['delta_lnl'])),
                ('delta_lnl_apc', lambda r: -number(r['delta_lnl_apc'])),
                ('p_chisq', lambda r: (number(r['p_chisq']), -number(r['delta_lnl']))),
                ('mi_apc', lambda r: -number(r['mi_apc']))]
    for label, key in rankings:
        chosen = sorted(usable, key=lambda x: key(x[0]))[:top]
        print('  top %d by %-14s %6.3f within 8 A' % (top, label, within(chosen)))


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'convert':
        convert(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == 'contacts':
        contacts(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)
