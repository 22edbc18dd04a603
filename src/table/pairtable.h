// The results table of a pair scan, pairs.tsv: per fitted pair the climb's
// and the refined DeltaLnL, the likelihood ratio p-value and its
// Benjamini-Hochberg q-value, an optional parametric bootstrap p-value,
// DeltaLnL and mutual information with the average-product correction, the
// property correlations and the refined parameters, and the Potts model's
// corrected coupling score.
//
// The table is made in stages, each in this folder: the scan fills one
// compact PairRecord_ per pair on its workers (record.h, refinement.h); the
// run-level null (nullpairs.h) and the bootstrap (bootstrap.h) follow the
// scan; the values of the table are derived from the records in scan order
// (derive.h). Everything depends only on the pair and the seed, never on
// the thread or process that computed it. This header holds the table's
// settings and the statistics of its stages; the files and the summary are
// written by the scan (scan/tablefile.h).
#pragma once

#include <functional>

#include "base/parallel.h"
#include "potts/plm.h"
#include "table/record.h"
#include "table/refinement.h"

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
