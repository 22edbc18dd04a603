// The refinement stage of the pairs table: the columns' refined fits, made
// once before the scan, and each pair's record, refined on the scan's
// worker that fitted the pair (MakePairRecord). A record depends only on
// the pair and the data, never on the thread that made it.
#pragma once

#include <cstdint>
#include <vector>

#include "pairmodel/pairmodel.h"
#include "stats/fastlike.h"
#include "stats/refine.h"
#include "table/record.h"

struct TreeNode_;

// Work and processor time of one phase of the run, for its statistics
// (--stats).
struct PhaseStats_ {
  long long evaluations = 0;  // likelihood evaluations
  double seconds = 0.0;       // processor seconds, of every thread
  void Add(const PhaseStats_& other) {
    evaluations += other.evaluations;
    seconds += other.seconds;
  }
};

// Per-column data the workers read: the flattened tree, each column's tip
// codes and its (refined) single-column fit.
struct TableColumns_ {
  FastTree_ tree;
  std::vector<std::vector<std::uint8_t>> states;
  std::vector<SiteFit_> fits;
  bool refine = true;
  PhaseStats_ refinement;  // the refinement of the column fits
};

// Whether a column's fitted state-1 frequency is exactly 0 or 1: such a
// column holds one state only, and neither the scan nor the table pairs it.
bool OneStateOnly(double freq);

// Fills columns for every column of useMask whose fitted frequency lies
// strictly between 0 and 1: tip codes, and the climb's fit refined (or
// copied when refine is off).
void PrepareTableColumns(TableColumns_& columns, TreeNode_* root, const int* useMask, int** siteSplit,
                         double** siteFreq, const double* siteRate, const double* siteLnL, bool refine);

// A worker's scratch for MakePairRecord.
struct TableWork_ {
  FastTree_ tree;
  std::vector<std::uint8_t> joint, shared;
  PhaseStats_ refinement;  // the refinement of the pairs made with this work
};
void MakeTableWork(TableWork_& work, const TableColumns_& columns);

// The record of pair (i, j) after its climb: fitted holds the climb's best
// parameters, combo and climbLnL the climb's start and best log
// likelihoods. Refines the pair when the columns are refined; the
// independent model is then the product of the two columns' fits on the
// tips known in both, the tips the pair model sees.
PairRecord_ MakePairRecord(const TableColumns_& columns, TableWork_& work, int i, int j, double basicR, double gobR,
                           const Model_& fitted, double combo, double climbLnL, const int* restrictions);

// The record as it stands before refinement: the climb's values.
PairRecord_ ClimbPairRecord(int i, int j, double basicR, double gobR, const PairParams_& climb, double combo,
                            double climbLnL);

// Checks a record read back (a saved copy of MakePairRecord's result)
// against the data: with refined columns, lnlIndependent must be the sum of
// the two columns' fits on the shared tips, recomputed, and lnlDependent
// the pair likelihood at params (or the climb's own value and point, when
// the refinement kept them) and never below climbLnL. Returns the name of
// the first field that fails, or nullptr.
const char* CheckRefinedRecord(const TableColumns_& columns, TableWork_& work, const PairRecord_& record,
                               const PairParams_& climb, double climbLnL);
