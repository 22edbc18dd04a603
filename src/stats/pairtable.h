// The results table of a pair scan, pairs.tsv: per fitted pair the climb's
// and the refined DeltaLnL, the likelihood ratio p-value and its
// Benjamini-Hochberg q-value, an optional parametric bootstrap p-value,
// DeltaLnL and mutual information with the average-product correction, the
// property correlations and the refined parameters, and the Potts model's
// corrected coupling score.
//
// The scan fills one compact PairRecord_ per pair on its workers
// (MakePairRecord); the values of the table are derived from the records
// in scan order (DerivePairTable). Everything here depends only on the pair
// and the seed, never on the thread that computed it. The files and the
// summary are written by the scan (scan/tablefile.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/parallel.h"
#include "pairmodel/pairmodel.h"
#include "potts/plm.h"
#include "runfiles/pairstsv.h"
#include "stats/fastlike.h"
#include "stats/refine.h"

struct TreeNode_;

constexpr const char* PAIRS_TABLE_NAME = PAIRS_FILE;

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

// The work of the table after the scan: the bootstrap (its pairs,
// replicates drawn and replicates refined fully) and the writing of the
// table (the corrections, of which the Potts model's fit, and the files).
struct TableStats_ {
  PhaseStats_ null;
  long long nullPairs = 0, nullDraws = 0;
  double bootstrapMargin = 0.0;
  PhaseStats_ bootstrap;
  long long bootPairs = 0, bootReplicates = 0, bootFullFits = 0;
  PhaseStats_ writing;
  double pottsSeconds = 0.0;
};

// The ranking of the summary's pairs.
// Retired names a ranking that pairs.tsv no longer has (combined, which
// plm_apc alone outranks as a contact predictor).
enum class SummaryRank { QValue, PlmApc, Retired, Unknown };
// The ranking of a name (q_bh, plm_apc); Retired for combined, Unknown for
// any other.
SummaryRank SummaryRankNamed(const char* name);

// One fitted pair, as the table needs it.
struct PairRecord_ {
  std::uint16_t i = 0, j = 0;
  std::int32_t bootReps = 0;
  double basicR = 0.0, gobR = 0.0;  // property correlations of kinds 0 and 1
  double deltaClimb = 0.0;          // the climb's New LnL - Combo LnL
  double lnlIndependent = 0.0;      // refined: sum of the columns' refined fits; else Combo LnL
  double lnlDependent = 0.0;        // refined pair maximum; else New LnL
  double pBoot = 0.0;
  PairParams_ params{};             // refined (or the climb's) parameters
};

// One fitted pair of the run-level null (stats/nullpairs.h).
struct NullRecord_ {
  int i = 0, j = 0;    // the columns it was simulated from (equal: no pair was found)
  double delta = 0.0;  // its DeltaLnL
  double rise = 0.0;   // how far the full refinement rose above the product start's own search
};

struct PairTableSettings_ {
  bool enabled = false;   // write pairs.tsv and the summary (the program turns it on)
  bool refine = true;     // refine the fits; otherwise the table holds the climb's values
  int nullPairs = -1;     // null pairs of the run-level null (0: none; -1: NullPairsFor the run's pairs)
  int bootstrap = 100;    // bootstrap replicates per pair (0: none)
  int bootstrapTop = 0;   // pairs bootstrapped, the best by refined DeltaLnL (0: none)
  // How far a bootstrap replicate's full fit may rise above its cheap fit:
  // set from the null's measured rises when there is a null.
  double bootstrapMargin = 10.0;
  long seed = 0;          // the control file's seed
  double startRate = 1.0; // the control file's starting rate (bootstrap column fits)
  int threads = 1;
  ParallelContext* parallel = &SingleProcess();  // the processes that share the bootstrap
  bool potts = true;              // fit the Potts model for plm_apc
  PottsSettings_ pottsSettings;   // its regularisation and reweighting (threads: the table's)
  SummaryRank rank = SummaryRank::QValue;
  // Called on the run's thread with the bootstrapped pairs done of all to
  // bootstrap: at the start, as each pair finishes, and about every half
  // second in between. May be empty.
  std::function<void(long long done, long long total)> bootstrapProgress;
  // Called on the run's thread with each record whose bootstrap has just
  // been computed, in the order of the bootstrap. May be empty.
  std::function<void(const PairRecord_& record)> bootstrapDone;
  // The same for the null pairs: fitted of all, and each new record in
  // order.
  std::function<void(long long done, long long total)> nullProgress;
  std::function<void(const NullRecord_& record)> nullDone;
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
bool one_state_only(double freq);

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

// What the table derives from the records, one entry per record: DeltaLnL
// (refined, or the climb's), the test's p-value and q-value and the three
// corrected scores. deltaApc is filled only when
// deltaApcValid: runMode 2 fits every pair of the scan's columns, the only
// scan that gives each column's mean. seqs and the tree's sequences give the
// mutual information; pottsSeconds receives the processor seconds of the
// Potts model's fit.
// With a null model (one with strata), pNull holds each pair's p-value by
// it and q the Benjamini-Hochberg q-values of those; otherwise pNull is NaN
// throughout and q comes from the chi-squared p-values.
struct PairTableValues_ {
  std::vector<double> delta, p, q, pNull, deltaApc, miApc, plmApc;
  bool deltaApcValid = false;
};
struct NullModel_;
PairTableValues_ DerivePairTable(const std::vector<PairRecord_>& records, const TableColumns_& columns, char** seqs,
                                 int numSeqs, const int* inTree, int runMode, const PairTableSettings_& settings,
                                 const NullModel_& null, double& pottsSeconds);
