"""Writes a synthetic finished kovscan run for timing kovscan-report: every
pair of N columns (run mode 2) in the formats of corrs.out, pairs.tsv and
SiteL.out, the alignment and control file they belong to, and a structure
table in kovscan-structure's format with distances from a random-walk chain.
The numbers are drawn with a fixed seed; they are plausible, not fitted.

  make_report_input.py OUTDIR [COLUMNS]      (default 448: 100 128 pairs)
"""
import math, os, random, sys


def chi3_tail(x):
    # Upper tail of chi-squared with 3 degrees of freedom.
    if x <= 0:
        return 1.0
    return math.erfc(math.sqrt(x / 2)) + math.sqrt(2 * x / math.pi) * math.exp(-x / 2)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) == 3 else 448
    rng = random.Random(12345)
    os.makedirs(out, exist_ok=True)
    letters = 'GAVLIMFPSTCNQYWDEHKR'
    sequences = 100
    with open(os.path.join(out, 'alignment.pir'), 'w') as f:
        for s in range(sequences):
            row = ''.join(rng.choice(letters[:4] if c % 2 else letters) for c in range(n))
            f.write('>P1;seq%03d\nsynthetic\n' % s)
            for i in range(0, n, 60):
                f.write(row[i:i + 60] + ('*' if i + 60 >= n else '') + '\n')
    with open(os.path.join(out, 'control_file'), 'w') as f:
        f.write('tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n2\n')
    with open(os.path.join(out, 'SiteL.out'), 'w') as f:
        f.write('\n')
        for c in range(n):
            f.write('Site %d; Split GAV LIM; Rate %f; Freq %f; LnL %f;\n'
                    % (c, rng.uniform(0.2, 3), rng.uniform(0.1, 0.9), -rng.uniform(5, 40)))

    pairs = []
    for i in range(n):
        for j in range(i + 1, n):
            climb = rng.gammavariate(1.5, 1.0)
            refined = climb + abs(rng.gauss(0, 0.01))
            pairs.append([i, j, climb, refined, -rng.uniform(20, 60), rng.uniform(-0.5, 0.5),
                          rng.uniform(-0.5, 0.5), rng.gauss(0, 0.05)])
    p = [chi3_tail(2 * r[3]) for r in pairs]
    order = sorted(range(len(p)), key=lambda k: p[k])
    q, running = [0.0] * len(p), 1.0
    for rank in range(len(order) - 1, -1, -1):
        k = order[rank]
        running = min(running, p[k] * len(p) / (rank + 1))
        q[k] = running
    booted = set(sorted(range(len(pairs)), key=lambda k: -pairs[k][3])[:20])

    with open(os.path.join(out, 'corrs.out'), 'w') as corrs, open(os.path.join(out, 'pairs.tsv'), 'w') as table:
        table.write('col_i\tcol_j\tdelta_lnl_climb\tdelta_lnl\tlnl_independent\tlnl_dependent\tlrt\tp_chisq\tq_bh\t'
                    'p_boot\tboot_reps\tdelta_lnl_apc\tmi_apc\tbasic_r\tgob_r\tfreq_aa\tfreq_ab\tfreq_ba\tfreq_bb\t'
                    'rate_0\trate_1\trate_2\trate_3\n')
        for k, (i, j, climb, refined, combo, basic, gob, mi) in enumerate(pairs):
            corrs.write('%d %d fstp 0 0; secp 0 0; Distance 0.000000;BASIC %f %d; GOB %f %d; DeltaLnL %f; '
                        'Combo LnL %f; New LnL %f; Freqs: 0.250000 0.250000 0.250000 0.250000 ;'
                        'Rates: 1.000000 1.000000 1.000000 1.000000; \n'
                        % (i, j, basic, sequences, gob, sequences * sequences, climb, combo, combo + climb))
            boot = '%.17g\t100' % rng.uniform(0.01, 0.5) if k in booted else 'NA\t0'
            table.write('%d\t%d\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%s\t%.17g\t%.17g\t%.17g\t%.17g\t'
                        '0.25\t0.25\t0.25\t0.25\t1\t1\t1\t1\n'
                        % (i, j, climb, refined, combo, combo + refined, 2 * refined, p[k], q[k], boot,
                           refined - 1.5, mi, basic, gob))

    # A chain of n residues on a random walk of 3.8 A steps, folded back on
    # itself so that some pairs far apart in sequence are close.
    xyz, position = [], [0.0, 0.0, 0.0]
    for c in range(n):
        step = [rng.gauss(0, 1) for _ in range(3)]
        norm = math.sqrt(sum(s * s for s in step))
        position = [position[a] + 3.8 * step[a] / norm - 0.02 * position[a] for a in range(3)]
        xyz.append(position)
    rows = []
    for (i, j, climb, refined, *_rest) in pairs:
        d = math.dist(xyz[i], xyz[j])
        rows.append((climb, '%d\t%d\t%d\tALA\t%d\tGLY\t%.3f\t%.3f\t%.6f\n' % (i, j, i + 1, j + 1, d, max(0, d - 1.5), climb)))
    rows.sort(key=lambda r: -r[0])
    with open(os.path.join(out, 'structure.tsv'), 'w') as f:
        f.write('col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl\n')
        f.writelines(r[1] for r in rows)
        f.write('# top %d pairs: synthetic\n' % len(rows))
    print('%s: %d columns, %d pairs' % (out, n, len(pairs)))


if __name__ == '__main__':
    main()
