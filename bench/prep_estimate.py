#!/usr/bin/env python3
"""The comparison bench/prep_estimate.sh prints: kovscan-prep's estimate of
each run beside the run measured, then the cost constants the runs measure.

    prep_estimate.py OUT NAME...

OUT/NAME/folder/prep.log is kovscan-prep's report; OUT/NAME/table and
OUT/NAME/notable are kovscan's default and --no-table runs, each with
time.txt ("user system" seconds) and stderr (with --stats).
"""
import math
import os
import re
import sys

SECONDS = {"s": 1.0, "min": 60.0, "h": 3600.0}


def duration(text):
    if text == "under 0.1 s":
        return 0.05
    number, unit = text.split()
    return float(number) * SECONDS[unit]


def read_prep_log(path):
    """The shape of the prepared run and the estimate of its run mode."""
    log = {"modes": {}}
    with open(path) as f:
        for line in f:
            m = re.match(r"written: (\d+) sequences, (\d+) columns", line)
            if m:
                log["tips"] = int(m.group(1))
            m = re.search(r"in no pair: (\d+) columns in pairs", line)
            if m:
                log["scanned"] = int(m.group(1))
            m = re.match(r"  (\d): (\d+) pairs \(.*\); scan (.+?), table (.+?)(  <- .*)?$", line)
            if m:
                mode = int(m.group(1))
                log["modes"][mode] = int(m.group(2))
                if m.group(5):
                    log["mode"] = mode
                    log["pairs"] = int(m.group(2))
                    log["scan"] = duration(m.group(3))
                    log["table"] = duration(m.group(4))
    return log


def read_run(folder):
    """Processor seconds of the run, its phases from --stats, and the tree's branches."""
    with open(os.path.join(folder, "time.txt")) as f:
        user, system = f.read().split()[:2]
    run = {"cpu": float(user) + float(system), "phases": {}}
    with open(os.path.join(folder, "stderr")) as f:
        for line in f:
            m = re.match(r"phase statistics: (\w+) evaluations (\d+) seconds ([\d.]+)(.*)", line)
            if m:
                extra = dict(zip(m.group(4).split()[::2], map(float, m.group(4).split()[1::2])))
                run["phases"][m.group(1)] = dict(evaluations=int(m.group(2)), seconds=float(m.group(3)), **extra)
            m = re.search(r"scan statistics: pairs \d+ evaluations \d+ branches (\d+)", line)
            if m:
                run["branches"] = int(m.group(1))
    return run


def geometric_mean(values):
    values = [v for v in values if v > 0]
    return math.exp(sum(map(math.log, values)) / len(values)) if values else 0.0


def tips_fit(points):
    """at100, exponent of evaluations = at100 x (tips / 100)^exponent,
    closest in log over the points (tips, evaluations)."""
    points = [(math.log(t), math.log(e)) for t, e in points if t > 0 and e > 0]
    if not points:
        return 0.0, 0.0
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    exponent = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx > 0 else 0.0
    return math.exp(my + exponent * (math.log(100) - mx)), exponent


def median(values):
    values = sorted(values)
    n = len(values)
    return 0.0 if not n else (values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2)


def per_branch_fit(points):
    """a, b of seconds per evaluation = a + b x branches, closest in relative
    error over the points (branches, seconds per evaluation); a and b at
    least 0."""
    points = [(x, y) for x, y in points if y > 0]
    if not points:
        return 0.0, 0.0
    # Minimise sum (a u + b v - 1)^2 with u = 1/y, v = x/y.
    suu = sum(1 / y / y for x, y in points)
    svv = sum(x * x / y / y for x, y in points)
    suv = sum(x / y / y for x, y in points)
    su = sum(1 / y for x, y in points)
    sv = sum(x / y for x, y in points)
    det = suu * svv - suv * suv
    if len({x for x, _ in points}) > 1 and det > 0:
        a = (su * svv - sv * suv) / det
        b = (sv * suu - su * suv) / det
        if a >= 0 and b >= 0:
            return a, b
    return 0.0, sv / svv


def draw_seconds(points):
    """The seconds of a null draw that bring the null's estimate closest, in
    relative error, to the null measured: points are (seconds measured,
    seconds of its evaluations, draws estimated)."""
    num = sum(d / m * (1 - e / m) for m, e, d in points if m > 0)
    den = sum((d / m) ** 2 for m, e, d in points if m > 0)
    return max(0.0, num / den) if den > 0 else 0.0


def duration_text(seconds):
    if seconds < 0.1:
        return "under 0.1 s"
    if seconds < 10:
        return "%.1f s" % seconds
    if seconds < 120:
        return "%.0f s" % seconds
    if seconds < 7200:
        return "%.1f min" % (seconds / 60)
    return "%.1f h" % (seconds / 3600)


def compare(name, case):
    log, table, notable = case["log"], case["table"], case["notable"]
    measured_scan = notable["cpu"]
    measured_table = table["cpu"] - notable["cpu"]
    print("== %s: %d tips (%d branches), %d columns in pairs, run mode %d, %d pairs"
          % (name, log["tips"], case["branches"], log["scanned"], log["mode"], log["pairs"]))
    print("  %-8s %10s %10s %7s" % ("", "estimate", "measured", "ratio"))
    for label, estimate, measured in (("scan", log["scan"], measured_scan),
                                      ("table", log["table"], measured_table),
                                      ("run", log["scan"] + log["table"], table["cpu"])):
        ratio = estimate / measured if measured > 0 else float("nan")
        print("  %-8s %10s %10s %7.2f" % (label, duration_text(estimate), duration_text(measured), ratio))
    null = table["phases"].get("null", {})
    if null.get("pairs"):
        print("  null draws per null pair: %.2f (estimated %.2f)" % (null["draws"] / null["pairs"], case["draws"]))
    print("  processor seconds by phase (default run): " +
          ", ".join("%s %.1f" % (p, v["seconds"]) for p, v in table["phases"].items() if v["seconds"] > 0))


def estimated_draws(log):
    """Null pairs drawn per null pair kept, as kovscan-prep estimates them."""
    mode, modes = log["mode"], log["modes"]
    if mode not in (0, 1):
        return 1.0
    candidates = modes[3] if mode == 1 else modes[2]
    return candidates / log["pairs"] if log["pairs"] else 1.0


def constants(cases):
    """The cost constants these runs measure, as src/prep/runcost.h writes them."""
    site, pair, refined = [], [], []
    column_evals, climb_evals, refined_evals, null_evals = [], [], [], []
    draw_costs, potts, scan_fixed, table_fixed = [], [], [], []
    for case in cases.values():
        log, table, notable, branches = case["log"], case["table"], case["notable"], case["branches"]
        fits, scan = notable["phases"]["column_fits"], notable["phases"]["scan"]
        if fits["evaluations"]:
            site.append((branches, fits["seconds"] / fits["evaluations"]))
            column_evals.append((log["tips"], fits["evaluations"] / log["scanned"]))
        if scan["evaluations"]:
            pair.append((branches, scan["seconds"] / scan["evaluations"]))
            climb_evals.append((log["tips"], scan["evaluations"] / log["pairs"]))
        refinement = table["phases"]["refinement"]
        if refinement["evaluations"]:
            refined.append((branches, refinement["seconds"] / refinement["evaluations"]))
            refined_evals.append((log["tips"], refinement["evaluations"] / log["pairs"]))
        scan_fixed.append(notable["cpu"] - fits["seconds"] - scan["seconds"])
    a_site, b_site = per_branch_fit(site)
    a_pair, b_pair = per_branch_fit(pair)
    a_ref, b_ref = per_branch_fit(refined)
    draw_fit = []  # per input: the null's seconds, those of its evaluations, and its draws estimated
    for case in cases.values():
        log, table, branches = case["log"], case["table"], case["branches"]
        null = table["phases"]["null"]
        writing = table["phases"]["table_writing"]
        if null.get("pairs"):
            null_evals.append((log["tips"], null["evaluations"] / null["pairs"]))
            evaluated = null["evaluations"] * (a_ref + b_ref * branches)
            draw_fit.append((null["seconds"], evaluated, null["pairs"] * case["draws"]))
            draw_costs.append((null["seconds"] - evaluated) / (null["pairs"] * case["draws"]))
        potts.append(writing["potts_seconds"] / (log["tips"] * log["scanned"] ** 2))
        measured_table = table["cpu"] - case["notable"]["cpu"]
        table_fixed.append(measured_table - table["phases"]["refinement"]["seconds"] - null["seconds"] -
                           writing["potts_seconds"])
    print("Cost constants these runs measure (src/prep/runcost.h):")
    print("inline constexpr RunCostConstants_ kRunCost = {")
    print("    /*siteEvaluation*/ %.2e, /*siteEvaluationPerBranch*/ %.2e," % (a_site, b_site))
    print("    /*pairEvaluation*/ %.2e, /*pairEvaluationPerBranch*/ %.2e," % (a_pair, b_pair))
    print("    /*refinedEvaluation*/ %.2e, /*refinedEvaluationPerBranch*/ %.2e," % (a_ref, b_ref))
    for name, points in (("columnFit", column_evals), ("pairClimb", climb_evals),
                         ("refinedPair", refined_evals), ("nullPair", null_evals)):
        at100, exponent = tips_fit(points)
        print("    /*%sEvaluations*/ %.0f, /*%sTipsExponent*/ %.2f," % (name, at100, name, round(exponent, 2) + 0.0))
    print("    /*nullDrawSeconds*/ %.2e," % draw_seconds(draw_fit))
    print("    /*pottsPerSequenceColumn2*/ %.2e," % geometric_mean(potts))
    print("    /*scanFixed*/ %.2f, /*tableFixed*/ %.2f," % (max(0.0, median(scan_fixed)), max(0.0, median(table_fixed))))
    print("};")
    print("(per input: tips and climb evaluations per pair %s; refined %s; null seconds per draw beyond its "
          "evaluations %s)" % (", ".join("%d %.0f" % v for v in climb_evals),
                               ", ".join("%d %.0f" % v for v in refined_evals),
                               ", ".join("%.2e" % v for v in draw_costs)))


def main():
    out, names = sys.argv[1], sys.argv[2:]
    cases = {}
    for name in names:
        case = {"log": read_prep_log(os.path.join(out, name, "folder", "prep.log")),
                "table": read_run(os.path.join(out, name, "table")),
                "notable": read_run(os.path.join(out, name, "notable"))}
        case["branches"] = case["table"].get("branches", 2 * case["log"]["tips"] - 3)
        case["draws"] = estimated_draws(case["log"])
        cases[name] = case
        compare(name, case)
    print()
    constants(cases)


if __name__ == "__main__":
    main()
