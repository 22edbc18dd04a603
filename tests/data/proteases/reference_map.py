"""The column -> residue map of a structure and a PIR alignment, computed
independently of kovscan-structure for its tests: gemmi reads the PDB file and
Biopython's PairwiseAligner aligns each chain to each row (gaps left out),
global over the chain and free at the row's ends, BLOSUM62, a gap of n
positions costing 11 + n.

  reference_map.py PDB ALIGNMENT [ROW]

Prints "match ROW CHAIN IDENTICAL ALIGNED CHAIN_LENGTH" for the chain and row
with the most identical residues (then the highest score; only ROW when
named), then one line per column: "COLUMN RESIDUE X Y Z" with the residue
number (and insertion code) and its alpha carbon, or "COLUMN NA".
"""
import sys
import gemmi
from Bio import Align
from Bio.Align import substitution_matrices


def read_pir(path):
    rows, name, title = {}, None, False
    for line in open(path):
        if line.startswith('>P1;'):
            name, title = line[4:].strip(), True
            rows[name] = ''
        elif title:
            title = False
        elif name:
            rows[name] += line.strip()
    return {n: r.split('*')[0] for n, r in rows.items()}


def aligner():
    a = Align.PairwiseAligner()
    a.mode = 'global'
    a.substitution_matrix = substitution_matrices.load('BLOSUM62')
    a.open_gap_score, a.extend_gap_score = -12, -1
    # Target: the chain; query: the row. The row's residues beyond either end
    # of the chain are gaps in the target at its ends, and cost nothing.
    a.target_end_gap_score = 0
    return a


def main():
    pdb, pir = sys.argv[1], sys.argv[2]
    named = sys.argv[3] if len(sys.argv) > 3 else None
    structure = gemmi.read_pdb(pdb)
    rows = read_pir(pir)
    al = aligner()
    best = None
    for chain in structure[0]:
        residues = [r for r in chain if gemmi.find_tabulated_residue(r.name) and
                    gemmi.find_tabulated_residue(r.name).is_amino_acid()]
        sequence = gemmi.one_letter_code([r.name for r in residues]).upper()
        for name, row in rows.items():
            if named and name != named:
                continue
            residues_of_row = row.replace('-', '').replace('~', '')
            alignment = al.align(sequence, residues_of_row)[0]
            pairs = [(t0 + k, q0 + k) for (t0, t1), (q0, _) in zip(*alignment.aligned) for k in range(t1 - t0)]
            identical = sum(sequence[t] == residues_of_row[q] for t, q in pairs)
            key = (identical, alignment.score)
            if best is None or key > best[0]:
                best = (key, name, chain.name, residues, pairs, len(pairs), len(sequence))
    (identical, _), name, chain_name, residues, pairs, aligned, length = best
    print('match', name, chain_name, identical, aligned, length)
    chain_of_row = {q: t for t, q in pairs}
    k = 0
    for column, letter in enumerate(rows[name]):
        if letter in '-~':
            print(column, 'NA')
            continue
        t = chain_of_row.get(k)
        k += 1
        if t is None:
            print(column, 'NA')
            continue
        residue = residues[t]
        label = str(residue.seqid.num) + (residue.seqid.icode if residue.seqid.icode != ' ' else '')
        ca = residue.find_atom('CA', '*')
        print(column, label, *(['%.3f' % v for v in (ca.pos.x, ca.pos.y, ca.pos.z)] if ca else ['NA']))


main()
