// The long options of kovscan, declared once in one table. They may stand
// anywhere on the command line and are taken out before the four positional
// integers are read, so those keep their meaning and their order.
#pragma once

#include <string>
#include <vector>

#include "table/pairtable.h"

// Most worker threads a run uses; a larger --threads is capped, with a notice.
constexpr int MAX_THREADS = 256;

struct Options_ {
  int threads = 0;     // worker threads; 0 until set (the default is every hardware thread)
  bool stats = false;  // write the scan statistics line at the end of the pair scan
  bool resume = false; // go on after the complete lines of corrs.out and the checkpoint
  bool table = true;    // write pairs.tsv and its summary after the pair scan
  bool refine = true;   // refine the fits for pairs.tsv
  int bootstrap = 100;  // bootstrap replicates per pair (0: none)
  int bootstrapTop = 0;  // pairs bootstrapped (0: none)
  int nullPairs = -1;  // pairs of the run-level null (0: none; -1: NullPairsFor the run's pairs)
  bool potts = true;      // fit the Potts model for pairs.tsv
  PottsSettings_ plm;     // its penalties and reweighting threshold
  SummaryRank rank = SummaryRank::QValue;  // the summary's ranking
};

// Reads the options of argv into options and returns the other words, the
// positional values. --help and --version print their text and end the
// process with status 0; an unknown option or a bad value is a usage error
// (message on standard error, status 2).
std::vector<std::string> TakeOptions(int argc, char** argv, Options_& options);

// The command line that resumes a run started with argv: the same words
// with --resume added (once), quoted for a POSIX shell where needed.
std::string ResumeCommand(int argc, char** argv);

