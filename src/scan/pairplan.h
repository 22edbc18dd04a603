// The pairs a run will fit, known before the run from its alignment and
// property vector alone: the run's own rules decide (the columns in use,
// the columns of one state only, which are never fitted, and the scan's pair
// list with its neighbour span, correlation filter and random draws), so the
// counts are the ones the scan lists. For a program that plans a run
// without running it (kovscan-prep).
#pragma once

#include <vector>

#include "alignment/masks.h"
#include "alignment/pirread.h"

// Run modes planned: 0 to PLANNED_MODES - 1.
constexpr int PLANNED_MODES = 5;

struct PairPlan_ {
  int sequences = 0;
  int columns = 0;          // of the alignment
  int inUse = 0;            // columns in use (no gap or X, residues of different value)
  int oneState = 0;         // columns in use of one state only: not fitted, in no pair
  int scanned = 0;          // columns in use fitted with both states
  long long pairs[PLANNED_MODES] = {};  // pairs the scan fits in run modes 0 to 4
  NoColumnInUse noneInUse = NoColumnInUse::OneValue;  // why, when inUse is 0
};

// The plan of a run over alignment, every sequence of which is on the run's
// tree, with the property vector splitDef (NUMRES + 1 values indexed as
// AA_List) and seed, control_file's random seed (the draws of run mode 4
// are the scan's own, made after srandom(seed) as the run seeds them).
// Sets the alignment's counts of alignstate.h (NumSeqs, NumSites,
// SeqsInTree) as a run reading it would, and reseeds random(): call it only
// in a process that runs no scan.
PairPlan_ PlanPairs(const PirAlignment_& alignment, const double* splitDef, int seed);
