// Going on with an interrupted scan: the complete lines of corrs.out and
// the complete records of the checkpoint are read back and every one is
// checked against what this run computes, before anything is written.
#pragma once

#include <string>
#include <vector>

#include "scan/scaninput.h"

// A bootstrap p-value read back: the record it belongs to (index in scan
// order) and its values.
struct KeptBoot_ {
  size_t index;
  double pBoot;
  int reps;
};

// What a resumed scan keeps.
struct Resumed_ {
  std::vector<ScanRecord_> restored;  // the pairs kept, in scan order
  size_t linesInFile = 0;             // complete lines of corrs.out
  size_t recordsInFile = 0;           // pair records of the checkpoint
  long corrsBytes = 0;                // bytes of those lines
  long checkpointBytes = 0;           // bytes of the header and records (0: the checkpoint starts afresh)
  // With a table, the lines of corrs.out beyond the records: the scan fits
  // those pairs again and compares its lines with them.
  std::vector<std::string> unrecorded;
  std::vector<NullRecord_> nulls;  // the null pairs kept, in order
  std::vector<KeptBoot_> boots;
  // The fingerprint file: its checksums of the kept lines (the lines beyond
  // them were checked by fitting them again) and its bytes up to them.
  size_t sumsInFile = 0;
  long sumsBytes = 0;
};

// Reads and checks corrs.out and, when in.table is set, the checkpoint
// (whose header must name the options of table). When anything is kept, the
// fingerprint file must hold fingerprintHeader, and each kept line of
// corrs.out the checksum written with it; a line beyond the checksums is
// fitted again whole. Each kept pair is checked
// with one evaluation or two: a record's correlations, starting likelihood,
// best likelihood at its point and refined values (recomputed); a line of
// corrs.out against its record or, without one and without a table, its
// correlations, Combo LnL, DeltaLnL as New LnL - Combo LnL to the printed
// digits and New LnL as the pair likelihood at its printed frequencies and
// rates (the last line is fitted again whole). Any difference stops the
// run with status 1, naming the file, line and field, with both files
// untouched.
Resumed_ ReadResumed(const ScanInput_& in, const std::vector<PairTask_>& pairs, const PairTableSettings_& table,
                     const std::string& fingerprintHeader, int threads);

// Line k of corrs.out, kept without a record, against the line the scan
// wrote now for its pair: a difference stops the run as above.
void RequireSameLine(const Resumed_& resumed, size_t k, const std::string& line);

// The corrs.out field where line first differs from expected ("" when the
// two are the same): the columns, fstp, secp, Distance, BASIC, GOB,
// DeltaLnL, Combo LnL, New LnL, Freqs or Rates.
std::string CorrsFieldDiffering(const std::string& expected, const std::string& line);
