"""Checks the precision table of a kovscan-report page against pairs.tsv and
the structure table, computed here: pairs ranked by plm_apc (largest first),
or by q_bh (smallest first) for a table without plm_apc values, ties by the
larger delta_lnl (delta_lnl_climb when not refined); only pairs the
structure measures; a contact when the closest heavy atoms are under 8 A;
each range of sequence separation (by the residues' PDB numbers: short
6-11, medium 12-23, long 24 and more, all 6 and more) takes its own best
pairs; L the columns in pairs.

  report_precision.py REPORT_HTML PAIRS_TSV STRUCTURE_TABLE

Prints both tables and exits with status 1 when they differ.
"""
import html.parser, math, re, sys

RANGES = [('short', 6, 11), ('medium', 12, 23), ('long', 24, math.inf), ('all', 6, math.inf)]


def number(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def expected(pairs_path, structure_path):
    lines = [l for l in open(structure_path).read().split('\n') if l and not l.startswith('#')]
    head = lines[0].split('\t')
    measured = {}
    for line in lines[1:]:
        r = dict(zip(head, line.split('\t')))
        if not re.match(r'-?\d', r['res_i']) or not re.match(r'-?\d', r['res_j']):
            continue
        d = number(r['min_heavy_dist'])
        if math.isnan(d):
            continue
        separation = abs(int(re.match(r'-?\d+', r['res_i']).group()) - int(re.match(r'-?\d+', r['res_j']).group()))
        measured[(r['col_i'], r['col_j'])] = (separation, d < 8.0)
    lines = [l for l in open(pairs_path).read().split('\n') if l]
    head = lines[0].split('\t')
    rows = [dict(zip(head, l.split('\t'))) for l in lines[1:]]

    def delta(r):
        d = number(r['delta_lnl'])
        return number(r['delta_lnl_climb']) if math.isnan(d) else d

    by_plm = 'plm_apc' in head and any(not math.isnan(number(r['plm_apc'])) for r in rows)
    score = 'plm_apc' if by_plm else 'q_bh'

    def key(r):
        v = number(r[score])
        return (math.isnan(v), 0 if math.isnan(v) else (-v if by_plm else v), -delta(r))

    judged = [measured[(r['col_i'], r['col_j'])] for r in sorted(rows, key=key)
              if (r['col_i'], r['col_j']) in measured]
    L = len({r['col_i'] for r in rows} | {r['col_j'] for r in rows})
    table = {}
    for label, k in [('top 10', 10), ('top L/10', max(1, L // 10)), ('top L/5', max(1, L // 5)),
                     ('top L/2', max(1, L // 2)), ('background', math.inf)]:
        cells = []
        for _, low, high in RANGES:
            chosen = [contact for separation, contact in judged if low <= separation <= high]
            chosen = chosen[:k] if k != math.inf else chosen
            cells.append('%d/%d' % (sum(chosen), len(chosen)))
        table[label] = cells
    return score, L, table


class PrecisionTable(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside, self.rows = False, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'table':
            self.inside = a.get('id') == 'precision'
        elif tag == 'tr' and self.inside:
            self.rows.append([])
        elif tag == 'td' and self.inside:
            self.rows[-1].append(a.get('data-v'))

    def handle_endtag(self, tag):
        if tag == 'table':
            self.inside = False


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    parser = PrecisionTable()
    parser.feed(open(sys.argv[1], encoding='utf-8').read())
    page = {r[0]: r[1:] for r in parser.rows if r}
    score, L, want = expected(sys.argv[2], sys.argv[3])
    print('  by %s, L = %d; contacts/pairs of each range (%s), on the page and computed here'
          % (score, L, ', '.join(name for name, _, _ in RANGES)))
    same = True
    for label, cells in want.items():
        got = page.get(label)
        same &= got == cells
        print('  %-12s page %-40s here %s' % (label, ' '.join(got) if got else 'missing', ' '.join(cells)))
    print('  the page and the computation %s' % ('agree' if same else 'DIFFER'))
    sys.exit(0 if same else 1)


if __name__ == '__main__':
    main()
