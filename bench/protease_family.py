"""The serine-protease family of Debian's t-coffee-examples (172 sequences,
guide tree, and PDB entry 2ZKS of granzyme M) as a kovscan test case.

  protease_family.py convert EXAMPLES OUT
      writes OUT/alignment.pir and OUT/tree.txt.
  protease_family.py precision PAIRS_TSV ALIGNMENT PDB CHAIN ROW
      the fraction of the top L/5, L/10 and 10 pairs (at least 6 residues
      apart in the chain) whose closest heavy atoms are within 8 A, for each
      ranking of the pairs table, beside the fraction over all such pairs;
      the chain is aligned to the alignment's sequence ROW (needs gemmi and
      Biopython).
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
    # The guide tree, names shortened; negative branch lengths (a trait of
    # neighbour joining) become 0.
    tree = ''.join(gzip.open(examples + '/proteases_large.dnd.gz', 'rt').read().split())
    tree = re.sub(r'(s[p_vs]+\|[^|:,()]+\|[^:,()]+)', lambda m: names[m.group(1)], tree)
    tree = re.sub(r':-[0-9.eE-]+', ':0', tree)
    open(out + '/tree.txt', 'w').write(tree + '\n')
    print('%d sequences, %d of %d columns, %s residues %d-%d is 2ZKS chain A (%d residues)' %
          (len(order), len(cols), width, names[gram], start + 1, start + len(chain), len(chain)))


def chain_contacts(pdb_path, chain_name, row):
    """Residue contacts of a chain mapped to alignment columns: returns the
    chain length, the column -> residue index (along the chain) map and the
    closest heavy-atom distance of every residue pair. The chain's sequence is
    aligned to the row's residues (BLOSUM62, global), so a chain that differs
    a little from the alignment's sequence still maps."""
    import gemmi
    from Bio import Align
    from Bio.Align import substitution_matrices
    structure = gemmi.read_structure(pdb_path)
    structure.remove_hydrogens()
    chain = [r for r in structure[0][chain_name] if r.het_flag == 'A']
    sequence = gemmi.one_letter_code([r.name for r in chain])
    columns = [c for c, a in enumerate(row) if a != '-']
    aligner = Align.PairwiseAligner()
    aligner.substitution_matrix = substitution_matrices.load('BLOSUM62')
    aligner.open_gap_score, aligner.extend_gap_score = -10, -0.5
    aligner.end_gap_score = 0
    alignment = aligner.align(row.replace('-', ''), sequence)[0]
    index = {}
    for (a0, a1), (b0, b1) in zip(*alignment.aligned):
        for k in range(a1 - a0):
            index[columns[a0 + k]] = b0 + k
    atoms = [[(a.pos.x, a.pos.y, a.pos.z) for a in r] for r in chain]
    distance = {}
    for i in range(len(chain)):
        for j in range(i + 6, len(chain)):
            distance[(i, j)] = min(((x[0] - y[0]) ** 2 + (x[1] - y[1]) ** 2 + (x[2] - y[2]) ** 2)
                                   for x in atoms[i] for y in atoms[j]) ** 0.5
    return len(chain), index, distance


def read_pir(path):
    rows, name, skip = {}, None, False
    for line in open(path):
        if line.startswith('>P1;'):
            name, skip = line[4:].strip(), True
            rows[name] = ''
        elif skip:
            skip = False
        elif name:
            rows[name] += line.strip().rstrip('*')
    return rows


def precision(pairs_path, alignment_path, pdb_path, chain_name, row_name):
    """Fraction in contact (closest heavy atoms < 8 A) of the top L/5, L/10
    and 10 pairs at least 6 residues apart in the chain, for each ranking of
    the pairs table, beside the fraction over all such pairs."""
    length, index, distance = chain_contacts(pdb_path, chain_name, read_pir(alignment_path)[row_name])
    lines = open(pairs_path).read().split('\n')
    header = lines[0].split('\t')
    usable = []
    for line in lines[1:]:
        if not line: continue
        r = dict(zip(header, line.split('\t')))
        i, j = int(r['col_i']), int(r['col_j'])
        if i in index and j in index:
            key = (min(index[i], index[j]), max(index[i], index[j]))
            if key in distance: usable.append((r, distance[key] < 8.0))
    number = lambda v: float('-inf') if v == 'NA' else float(v)
    rankings = [(name, lambda r, name=name: -number(r[name]))
                for name in ('delta_lnl', 'delta_lnl_apc', 'mi_apc', 'plm_apc') if name in header]
    tops = [('L/5', length // 5), ('L/10', length // 10), ('10', 10)]
    print('%s chain %s (%s), L = %d; %d pairs at least 6 apart with both residues in the chain; '
          'background %.3f in contact' % (pdb_path.split('/')[-1], chain_name, row_name, length, len(usable),
                                          sum(c for _, c in usable) / max(1, len(usable))))
    print('  %-14s %s' % ('ranking', ' '.join('%8s' % ('top ' + label) for label, _ in tops)))
    for label, key in rankings:
        ordered = [c for _, c in sorted(usable, key=lambda x: key(x[0]))]
        print('  %-14s %s' % (label, ' '.join('%8.3f' % (sum(ordered[:n]) / n) for _, n in tops)))


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'convert':
        convert(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 7 and sys.argv[1] == 'precision':
        precision(*sys.argv[2:])
    else:
        sys.exit(__doc__)
