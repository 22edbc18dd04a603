"""Checks the precision table of a kovscan-report page against pairs.tsv and
the structure table, computed here: pairs ranked by q_bh (smallest first,
ties by the larger delta_lnl, or delta_lnl_climb when not refined), only
pairs whose residues (PDB numbers) are at least 6 apart, a contact when the
closest heavy atoms are under 8 A, L the residues of the measured pairs.

  report_precision.py REPORT_HTML PAIRS_TSV STRUCTURE_TABLE

Prints both tables and exits with status 1 when they differ.
"""
import html.parser, math, re, sys


def number(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def expected(pairs_path, structure_path):
    lines = [l for l in open(structure_path).read().split('\n') if l and not l.startswith('#')]
    head = lines[0].split('\t')
    measured, residues = {}, set()
    for line in lines[1:]:
        r = dict(zip(head, line.split('\t')))
        if not re.match(r'-?\d', r['res_i']) or not re.match(r'-?\d', r['res_j']):
            continue
        d = number(r['min_heavy_dist'])
        if math.isnan(d):
            continue
        measured[(r['col_i'], r['col_j'])] = (int(re.match(r'-?\d+', r['res_i']).group()),
                                              int(re.match(r'-?\d+', r['res_j']).group()), d)
        residues.update([r['res_i'], r['res_j']])
    lines = [l for l in open(pairs_path).read().split('\n') if l]
    head = lines[0].split('\t')
    rows = [dict(zip(head, l.split('\t'))) for l in lines[1:]]

    def delta(r):
        d = number(r['delta_lnl'])
        return number(r['delta_lnl_climb']) if math.isnan(d) else d

    def key(r):
        q = number(r['q_bh'])
        return (math.isnan(q), 0 if math.isnan(q) else q, -delta(r))

    contacts = []
    for r in sorted(rows, key=key):
        m = measured.get((r['col_i'], r['col_j']))
        if m and abs(m[0] - m[1]) >= 6:
            contacts.append(m[2] < 8.0)
    L = len(residues)
    table = {}
    for label, k in [('top 10', 10), ('top L/10', max(1, L // 10)), ('top L/5', max(1, L // 5)), ('top L', L)]:
        taken = min(k, len(contacts))
        table[label] = (taken, sum(contacts[:taken]))
    table['background'] = (len(contacts), sum(contacts))
    return L, table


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
    page = {r[0]: (int(r[1]), int(r[2])) for r in parser.rows if r}
    L, want = expected(sys.argv[2], sys.argv[3])
    print('  L = %d; %-12s %14s %14s' % (L, 'pairs', 'page', 'computed here'))
    same = True
    for label, (taken, hits) in want.items():
        got = page.get(label)
        same &= got == (taken, hits)
        show = lambda t: '%d/%d = %.3f' % (t[1], t[0], t[1] / t[0] if t[0] else math.nan) if t else 'missing'
        print('  %-20s %14s %14s' % (label, show(got), show((taken, hits))))
    print('  the page and the computation %s' % ('agree' if same else 'DIFFER'))
    sys.exit(0 if same else 1)


if __name__ == '__main__':
    main()
