#!/usr/bin/env python3
"""Writes examples/vibrio_alpha.pdb: an idealised model of the sequence
Vibrio_alpha of examples/alignment.pir (backbone N, CA, C, O and CB), built
from ideal bond lengths and angles with helical and loop backbone angles.
The loop angles are chosen by a Monte Carlo search with a fixed seed that
makes the model compact and brings together the residues of the example's
three planted column pairs (10, 45), (23, 88) and (60, 97). It is a
synthetic structure for the example, not an experimental one."""
import math
import random
import sys

SEQ = ("MSKGEELFTGVVPGLVELDGDVNGHKFSVRGEGMGDETYGKLTLKFICTTGKLPVPWFTL"
       "VTTLTYGVQCFSRYPDHTKRHDFFKCAMPEGYVQVRLIFFKDDGNYKTRAEV")
THREE = {"A": "ALA", "R": "ARG", "N": "ASN", "D": "ASP", "C": "CYS", "Q": "GLN", "E": "GLU",
         "G": "GLY", "H": "HIS", "I": "ILE", "L": "LEU", "K": "LYS", "M": "MET", "F": "PHE",
         "P": "PRO", "S": "SER", "T": "THR", "W": "TRP", "Y": "TYR", "V": "VAL"}
# Helices (1-based first and last residue) and the loops between them.
# Residues (from 0) of the columns planted as correlated pairs in the example.
PLANTED = [(10, 45), (23, 88), (60, 97)]
HELICES = [(3, 18), (23, 38), (43, 58), (63, 78), (83, 98), (102, 110)]


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def add(a, b): return [a[i] + b[i] for i in range(3)]
def scale(a, s): return [x * s for x in a]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def norm(a): return scale(a, 1.0 / math.sqrt(dot(a, a)))
def dist(a, b): return math.sqrt(dot(sub(a, b), sub(a, b)))


def place(a, b, c, bond, angle, torsion):
    """The atom d with |cd| = bond, angle bcd and torsion abcd (degrees)."""
    angle, torsion = math.radians(angle), math.radians(torsion)
    bc = norm(sub(c, b))
    n = norm(cross(sub(b, a), bc))
    m = cross(n, bc)
    d2 = [-bond * math.cos(angle), bond * math.sin(angle) * math.cos(torsion), bond * math.sin(angle) * math.sin(torsion)]
    return add(c, add(scale(bc, d2[0]), add(scale(m, d2[1]), scale(n, d2[2]))))


def build(phipsi):
    atoms = []  # per residue: dict name -> xyz
    n, ca = [0.0, 0.0, 0.0], [1.458, 0.0, 0.0]
    c = place([0.0, 1.0, 0.0], n, ca, 1.525, 111.2, -60.0)
    for i, (phi, psi) in enumerate(phipsi):
        if i > 0:
            prev = atoms[-1]
            n = place(prev["N"], prev["CA"], prev["C"], 1.329, 116.2, phipsi[i - 1][1])
            ca = place(prev["CA"], prev["C"], n, 1.458, 121.7, 180.0)
            c = place(prev["C"], n, ca, 1.525, 111.2, phi)
        res = {"N": n, "CA": ca, "C": c}
        res["O"] = place(n, ca, c, 1.231, 120.5, psi + 180.0)
        if SEQ[i] != "G":
            res["CB"] = place(c, n, ca, 1.530, 110.5, -122.5)
        atoms.append(res)
    return atoms


def radius_of_gyration(atoms):
    cas = [r["CA"] for r in atoms]
    centre = scale([sum(p[k] for p in cas) for k in range(3)], 1.0 / len(cas))
    return math.sqrt(sum(dot(sub(p, centre), sub(p, centre)) for p in cas) / len(cas))


def clashes(atoms):
    """Pairs of atoms of residues two or more apart closer than 2.5 A."""
    count = 0
    for i in range(len(atoms)):
        for j in range(i + 2, len(atoms)):
            if dist(atoms[i]["CA"], atoms[j]["CA"]) > 9.0:
                continue
            count += sum(1 for a in atoms[i].values() for b in atoms[j].values() if dist(a, b) < 2.5)
    return count


def score(atoms):
    planted = sum(dist(atoms[i]["CA"], atoms[j]["CA"]) for i, j in PLANTED) / len(PLANTED)
    return planted + 0.5 * radius_of_gyration(atoms) + 10.0 * clashes(atoms)


LOOP_ANGLES = [(-70.0, 140.0), (-90.0, 0.0), (60.0, 40.0), (-120.0, 130.0), (-65.0, -40.0), (-80.0, 80.0),
               (80.0, 0.0), (-150.0, 160.0)]


def main(out):
    helix = set()
    for first, last in HELICES:
        helix.update(range(first, last + 1))
    loops = [k for k in range(len(SEQ)) if k + 1 not in helix]
    rng = random.Random(20261215)
    phipsi = [(-57.0, -47.0) if k + 1 in helix else rng.choice(LOOP_ANGLES) for k in range(len(SEQ))]
    atoms = build(phipsi)
    current = score(atoms)
    # Monte Carlo over the loop angles: one loop residue changes at a time and
    # the change is kept when the score does not grow (rarely also when it does).
    for step in range(3000):
        k = rng.choice(loops)
        old = phipsi[k]
        phipsi[k] = rng.choice(LOOP_ANGLES)
        trial = build(phipsi)
        s = score(trial)
        if s <= current or rng.random() < math.exp(-(s - current) / max(0.05, 2.0 * (1 - step / 3000))):
            atoms, current = trial, s
        else:
            phipsi[k] = old
    if clashes(atoms):
        sys.exit("the model has clashing atoms; change the seed")
    best = (current, atoms)
    lines = ["HEADER    SYNTHETIC MODEL                                                   ",
             "TITLE     IDEALISED MODEL OF VIBRIO_ALPHA FROM THE KOVSCAN EXAMPLE           "]
    for k, (first, last) in enumerate(HELICES, 1):
        lines.append("HELIX  %3d %3d %3s A %4d  %3s A %4d  1%31s%5d    " %
                     (k, k, THREE[SEQ[first - 1]], first, THREE[SEQ[last - 1]], last, "", last - first + 1))
    serial = 0
    for i, res in enumerate(atoms):
        for name in ("N", "CA", "C", "O", "CB"):
            if name not in res:
                continue
            serial += 1
            x, y, z = res[name]
            lines.append("ATOM  %5d  %-3s %3s A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  " %
                         (serial, name, THREE[SEQ[i]], i + 1, x, y, z, 1.0, 20.0, name[0]))
    serial += 1
    lines.append("TER   %5d      %3s A%4d%54s" % (serial, THREE[SEQ[-1]], len(SEQ), ""))
    lines.append("END" + " " * 77)
    with open(out, "w") as f:
        f.write("\n".join(line.rstrip() for line in lines) + "\n")
    print("score %.1f A, %d atoms" % (best[0], serial - 1), file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "vibrio_alpha.pdb")
